#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace glimmerdeck::inference {

// The tensor types read from safetensors files.
enum class SafetensorsDtype { f32, f16, bf16 };

// A tensor of a safetensors file: a view of its bytes in the mapped file, valid while the
// SafetensorsFile lives. Values are little-endian; no alignment is promised. The reads hand the
// mapped pages they went through back to the system, so that a checkpoint read once from end to end
// never stays resident whole.
struct SafetensorsTensor {
    std::string name;
    SafetensorsDtype dtype;
    std::vector<int64_t> shape; // as published: row-major, slowest dimension first
    const uint8_t* data = nullptr;
    int64_t count = 0; // values

    // The shape, which must have `dimensions` extents; throws ModelConversionError otherwise.
    const std::vector<int64_t>& shapeOf(size_t dimensions) const;
    // Part `index` of `parts` equal runs of values, as one dimension (q, k and v packed in one tensor);
    // throws ModelConversionError when the values do not split evenly.
    SafetensorsTensor part(int64_t index, int64_t parts) const;
    // Values [first, first + n) converted to f32.
    void readF32(int64_t first, int64_t n, float* out) const;
    // Bytes [offset, offset + size) as stored.
    void readBytes(size_t offset, size_t size, uint8_t* out) const;
};

// The tensors of one safetensors file, or of all the *.safetensors files of a folder (a sharded
// checkpoint), memory-mapped: values are read only when asked for, so a checkpoint of gigabytes
// never sits in memory. Everything read is downloaded input: the header (8-byte little-endian
// length, then a JSON object) and every tensor's shape and offsets are checked against the file
// before anything is handed out, and any fault throws ModelConversionError.
class SafetensorsFile {
public:
    static SafetensorsFile open(const std::filesystem::path& file);
    // The files in name order; a tensor named in two files is the later file's. Throws when the
    // folder holds no tensors.
    static SafetensorsFile openFolder(const std::filesystem::path& folder);

    SafetensorsFile(SafetensorsFile&&) noexcept;
    SafetensorsFile& operator=(SafetensorsFile&&) noexcept;
    ~SafetensorsFile();

    bool contains(const std::string& name) const;
    // Throws ModelConversionError when there is no such tensor or its dtype is none of F32, F16, BF16
    // (other dtypes are allowed in the file as long as nothing asks for them).
    SafetensorsTensor tensor(const std::string& name) const;

private:
    struct Mapping;
    struct Entry {
        std::string dtype;
        std::vector<int64_t> shape;
        const uint8_t* data;
        size_t size;
    };

    SafetensorsFile();
    void add(const std::filesystem::path& file);

    std::vector<std::unique_ptr<Mapping>> m_mappings;
    std::unordered_map<std::string, Entry> m_entries;
};

} // namespace glimmerdeck::inference
