#include "engines/inference/SafetensorsFile.h"

#include "engines/inference/ModelConversionError.h"

#include <ggml.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glimmerdeck::inference {

static_assert(std::endian::native == std::endian::little, "safetensors values are read in place as little-endian");

namespace {
// The format's own bound on the header; anything longer is not a safetensors file.
constexpr uint64_t kMaxSafetensorsHeader = uint64_t{100} << 20;
// Beyond any real tensor; keeps the product of a shape exact.
constexpr uint64_t kMaxTensorValues = uint64_t{1} << 53;

std::optional<SafetensorsDtype> knownDtype(const std::string& name) {
    if (name == "F32") return SafetensorsDtype::f32;
    if (name == "F16") return SafetensorsDtype::f16;
    if (name == "BF16") return SafetensorsDtype::bf16;
    return std::nullopt;
}

size_t dtypeSize(SafetensorsDtype dtype) { return dtype == SafetensorsDtype::f32 ? 4 : 2; }

QString safetensorsText(const std::string& text) { return QString::fromStdString(text); }

ModelConversionError malformedSafetensors(const std::string& file, const QString& fault) {
    return ModelConversionError(
        QStringLiteral("%1 is not a valid safetensors file: %2.").arg(safetensorsText(file), fault));
}

// A non-negative whole number of the header; nothing for any other value.
std::optional<uint64_t> headerNumber(const nlohmann::json& value) {
    if (!value.is_number_unsigned()) return std::nullopt;
    return value.get<uint64_t>();
}

// Drops the mapped pages wholly inside [from, from + size): they are read once, and dropping
// them keeps the resident size to a run's worth (a later read faults them in again).
void releaseMappedPages(const uint8_t* from, size_t size) {
    static const auto pageSize = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<uintptr_t>(from);
    const uintptr_t begin = (start + pageSize - 1) / pageSize * pageSize;
    const uintptr_t end = (start + size) / pageSize * pageSize;
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}
} // namespace

const std::vector<int64_t>& SafetensorsTensor::shapeOf(size_t dimensions) const {
    if (shape.size() != dimensions)
        throw ModelConversionError(QStringLiteral("Tensor %1 has %2 dimensions where %3 are expected.")
                                       .arg(safetensorsText(name))
                                       .arg(shape.size())
                                       .arg(dimensions));
    return shape;
}

SafetensorsTensor SafetensorsTensor::part(int64_t index, int64_t parts) const {
    if (parts <= 0 || index < 0 || index >= parts || count % parts != 0)
        throw ModelConversionError(
            QStringLiteral("Tensor %1 does not split into %2 equal parts.").arg(safetensorsText(name)).arg(parts));
    const int64_t n = count / parts;
    return {name, dtype, {n}, data + static_cast<size_t>(index * n) * dtypeSize(dtype), n};
}

void SafetensorsTensor::readF32(int64_t first, int64_t n, float* out) const {
    const uint8_t* from = data + static_cast<size_t>(first) * dtypeSize(dtype);
    if (dtype == SafetensorsDtype::f32) {
        readBytes(static_cast<size_t>(first) * sizeof(float), static_cast<size_t>(n) * sizeof(float),
                  reinterpret_cast<uint8_t*>(out));
        return;
    }
    // The mapped bytes promise no alignment: halves are copied out before they are widened.
    constexpr int64_t kRun = 4096;
    uint16_t halves[kRun];
    for (int64_t done = 0; done < n; done += kRun) {
        const int64_t run = std::min(kRun, n - done);
        std::memcpy(halves, from + done * 2, static_cast<size_t>(run) * 2);
        if (dtype == SafetensorsDtype::f16) {
            ggml_fp16_to_fp32_row(reinterpret_cast<const ggml_fp16_t*>(halves), out + done, run);
        } else {
            for (int64_t i = 0; i < run; ++i)
                out[done + i] = std::bit_cast<float>(static_cast<uint32_t>(halves[i]) << 16);
        }
    }
    releaseMappedPages(from, static_cast<size_t>(n) * 2);
}

void SafetensorsTensor::readBytes(size_t offset, size_t size, uint8_t* out) const {
    std::memcpy(out, data + offset, size);
    releaseMappedPages(data + offset, size);
}

struct SafetensorsFile::Mapping {
    void* address = MAP_FAILED;
    size_t size = 0;
    ~Mapping() {
        if (address != MAP_FAILED) ::munmap(address, size);
    }
};

SafetensorsFile::SafetensorsFile() = default;
SafetensorsFile::SafetensorsFile(SafetensorsFile&&) noexcept = default;
SafetensorsFile& SafetensorsFile::operator=(SafetensorsFile&&) noexcept = default;
SafetensorsFile::~SafetensorsFile() = default;

SafetensorsFile SafetensorsFile::open(const std::filesystem::path& file) {
    SafetensorsFile result;
    result.add(file);
    return result;
}

SafetensorsFile SafetensorsFile::openFolder(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".safetensors" && it->is_regular_file()) files.push_back(it->path());
    }
    if (ec) throw ModelConversionError(QStringLiteral("The checkpoint's folder cannot be read."));
    std::sort(files.begin(), files.end());
    SafetensorsFile result;
    for (const auto& file : files) result.add(file);
    if (result.m_entries.empty())
        throw ModelConversionError(QStringLiteral("The checkpoint has no .safetensors weights."));
    return result;
}

void SafetensorsFile::add(const std::filesystem::path& path) {
    const std::string file = path.filename().string();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw ModelConversionError(QStringLiteral("%1 cannot be opened.").arg(safetensorsText(file)));
    struct stat status {};
    auto mapping = std::make_unique<Mapping>();
    if (::fstat(fd, &status) == 0 && status.st_size >= 8) {
        mapping->size = static_cast<size_t>(status.st_size);
        mapping->address = ::mmap(nullptr, mapping->size, PROT_READ, MAP_PRIVATE, fd, 0);
    }
    ::close(fd);
    if (status.st_size < 8) throw malformedSafetensors(file, QStringLiteral("it is too short for a header"));
    if (mapping->address == MAP_FAILED)
        throw ModelConversionError(QStringLiteral("%1 cannot be read.").arg(safetensorsText(file)));

    const auto* bytes = static_cast<const uint8_t*>(mapping->address);
    uint64_t headerSize = 0;
    std::memcpy(&headerSize, bytes, 8);
    if (headerSize > mapping->size - 8 || headerSize > kMaxSafetensorsHeader)
        throw malformedSafetensors(file, QStringLiteral("its header runs past the end of the file"));
    const auto* dataStart = bytes + 8 + headerSize;
    const uint64_t dataSize = mapping->size - 8 - headerSize;
    nlohmann::json header;
    try {
        header = nlohmann::json::parse(bytes + 8, dataStart);
    } catch (const nlohmann::json::exception&) {
        throw malformedSafetensors(file, QStringLiteral("its header is not JSON"));
    }
    if (!header.is_object()) throw malformedSafetensors(file, QStringLiteral("its header is not a JSON object"));

    std::unordered_map<std::string, Entry> entries;
    for (const auto& [name, info] : header.items()) {
        if (name == "__metadata__") continue;
        const auto fault = [&](const char* what) {
            return malformedSafetensors(
                file, QStringLiteral("tensor %1 %2").arg(safetensorsText(name), QString::fromLatin1(what)));
        };
        if (!info.is_object() || !info.contains("dtype") || !info["dtype"].is_string() || !info.contains("shape") ||
            !info["shape"].is_array() || !info.contains("data_offsets") || !info["data_offsets"].is_array() ||
            info["data_offsets"].size() != 2)
            throw fault("lacks a dtype, shape or data offsets");
        const auto begin = headerNumber(info["data_offsets"][0]);
        const auto end = headerNumber(info["data_offsets"][1]);
        if (!begin || !end || *begin > *end || *end > dataSize) throw fault("lies outside the file's data");
        Entry entry{info["dtype"].get<std::string>(), {}, dataStart + *begin, static_cast<size_t>(*end - *begin)};
        uint64_t count = 1;
        for (const auto& extent : info["shape"]) {
            const auto d = headerNumber(extent);
            if (!d || *d > kMaxTensorValues || (*d && count > kMaxTensorValues / *d))
                throw fault("has an invalid shape");
            count *= *d;
            entry.shape.push_back(static_cast<int64_t>(*d));
        }
        if (const auto dtype = knownDtype(entry.dtype); dtype && count * dtypeSize(*dtype) != entry.size)
            throw fault("has a size that does not match its shape");
        entries.insert_or_assign(name, std::move(entry));
    }
    m_mappings.push_back(std::move(mapping));
    for (auto& [name, entry] : entries) m_entries.insert_or_assign(name, std::move(entry));
}

bool SafetensorsFile::contains(const std::string& name) const { return m_entries.contains(name); }

SafetensorsTensor SafetensorsFile::tensor(const std::string& name) const {
    const auto found = m_entries.find(name);
    if (found == m_entries.end())
        throw ModelConversionError(QStringLiteral("The checkpoint has no tensor %1.").arg(safetensorsText(name)));
    const Entry& entry = found->second;
    const auto dtype = knownDtype(entry.dtype);
    if (!dtype)
        throw ModelConversionError(QStringLiteral("Tensor %1 has the unsupported dtype %2.")
                                       .arg(safetensorsText(name), safetensorsText(entry.dtype)));
    return {name, *dtype, entry.shape, entry.data, static_cast<int64_t>(entry.size / dtypeSize(*dtype))};
}

} // namespace glimmerdeck::inference
