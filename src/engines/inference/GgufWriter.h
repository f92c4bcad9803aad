#pragma once

#include <ggml.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct gguf_context;

namespace glimmerdeck::inference {

// Builds a GGUF file: metadata first, tensor values streamed at write time, so that a model of
// several gigabytes never has to sit in memory whole. Shapes are in ggml order (fastest dimension first).
class GgufWriter {
public:
    // Produces `count` values of a tensor in memory order; called once, at write time.
    using Fill = std::function<void(float* out, int64_t count)>;

    GgufWriter();
    ~GgufWriter();
    GgufWriter(const GgufWriter&) = delete;
    GgufWriter& operator=(const GgufWriter&) = delete;

    void setString(const std::string& key, const std::string& value);
    void setU32(const std::string& key, uint32_t value);
    void setI32(const std::string& key, int32_t value);
    void setF32(const std::string& key, float value);
    void setBool(const std::string& key, bool value);
    void setStringArray(const std::string& key, const std::vector<std::string>& values);
    void setI32Array(const std::string& key, const std::vector<int32_t>& values);
    void setF32Array(const std::string& key, const std::vector<float>& values);

    // `type` is GGML_TYPE_F32, GGML_TYPE_F16, GGML_TYPE_Q8_0 or GGML_TYPE_Q4_0: values are converted by
    // ggml's own quantizer when written. Q8_0 and Q4_0 need rows (shape[0]) of whole 32-value blocks.
    void addTensor(const std::string& name, std::vector<int64_t> shape, ggml_type type, Fill fill);
    void addTensor(const std::string& name, std::vector<int64_t> shape, std::vector<float> values,
                   ggml_type type = GGML_TYPE_F32);

    // Writes to a temporary sibling and renames it into place; throws InferenceError on failure.
    void write(const std::filesystem::path& path) const;

private:
    struct PendingTensor {
        std::string name;
        std::vector<int64_t> shape;
        ggml_type type;
        Fill fill;
    };
    gguf_context* m_ctx;
    std::vector<PendingTensor> m_tensors;
};

// Deterministic pseudo-random values in [-scale, scale): the same seed gives the same model everywhere.
GgufWriter::Fill uniformFill(uint64_t seed, float scale);
// Values around `centre` (for norm weights that should stay near one).
GgufWriter::Fill uniformFillAround(uint64_t seed, float centre, float spread);

} // namespace glimmerdeck::inference
