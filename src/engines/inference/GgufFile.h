#pragma once

#include <ggml-backend.h>
#include <ggml.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

struct gguf_context;

namespace glimmerdeck::inference {

// A GGUF file opened for our own ggml graphs: metadata readable by key, every tensor loaded into a
// CPU backend buffer. Throws InferenceError for unreadable files, missing keys or wrong shapes.
class GgufFile {
public:
    // Metadata only (no tensor data): enough to validate a package cheaply.
    static GgufFile openMetadata(const std::filesystem::path& path);
    // Metadata and all tensors, loaded into a CPU buffer. The F16 and BF16 tensors that `widened` names
    // are held as F32, which both convert to exactly.
    static GgufFile load(const std::filesystem::path& path,
                         const std::function<bool(const std::string& name)>& widened = {});

    GgufFile(GgufFile&& other) noexcept;
    GgufFile& operator=(GgufFile&& other) noexcept;
    GgufFile(const GgufFile&) = delete;
    GgufFile& operator=(const GgufFile&) = delete;
    ~GgufFile();

    bool has(const std::string& key) const;
    std::string string(const std::string& key) const;
    uint32_t u32(const std::string& key) const;
    uint32_t u32(const std::string& key, uint32_t fallback) const;
    float f32(const std::string& key) const;
    float f32(const std::string& key, float fallback) const;
    bool boolean(const std::string& key, bool fallback) const;
    std::vector<std::string> strings(const std::string& key) const;
    std::vector<float> floats(const std::string& key) const;
    std::vector<int32_t> i32s(const std::string& key) const;
    std::optional<int32_t> optionalI32(const std::string& key) const;

    // The F32 tensor `name` with exactly this shape (ggml order; -1 accepts any extent); throws when
    // absent, shaped otherwise or stored as another type (widened or not).
    ggml_tensor* tensor(const std::string& name, std::vector<int64_t> shape) const;
    // The same for a weight matrix, which may also be stored as F16, BF16 or Q8_0: the types that
    // ggml_mul_mat and ggml_get_rows take as their first operand.
    ggml_tensor* matrix(const std::string& name, std::vector<int64_t> shape) const;
    int64_t tensorCount() const;
    uint64_t tensorBytes() const;

private:
    GgufFile() = default;
    int64_t keyOrThrow(const std::string& key) const;
    ggml_tensor* shaped(const std::string& name, const std::vector<int64_t>& shape) const;
    void reset() noexcept;

    gguf_context* m_gguf = nullptr;
    ggml_context* m_tensors = nullptr;
    ggml_backend_buffer_t m_buffer = nullptr;
    std::unordered_set<std::string> m_widened;
};

} // namespace glimmerdeck::inference
