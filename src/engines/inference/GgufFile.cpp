#include "engines/inference/GgufFile.h"

#include "engines/inference/InferenceError.h"
#include "engines/inference/InferenceRuntime.h"

#include <ggml-alloc.h>
#include <ggml-cpu.h>
#include <gguf.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace glimmerdeck::inference {

namespace {
[[noreturn]] void fail(const std::string& what) {
    throw InferenceError(QStringLiteral("Invalid model file: %1").arg(QString::fromStdString(what)));
}
} // namespace

GgufFile GgufFile::openMetadata(const std::filesystem::path& path) {
    GgufFile file;
    gguf_init_params params{true, nullptr};
    file.m_gguf = gguf_init_from_file(path.c_str(), params);
    if (!file.m_gguf) throw InferenceError(QStringLiteral("The model file could not be read."));
    return file;
}

GgufFile GgufFile::load(const std::filesystem::path& path, const std::function<bool(const std::string& name)>& widened) {
    InferenceRuntime::ensureInitialized();
    GgufFile file;
    gguf_init_params params{true, &file.m_tensors};
    file.m_gguf = gguf_init_from_file(path.c_str(), params);
    if (!file.m_gguf || !file.m_tensors) throw InferenceError(QStringLiteral("The model file could not be read."));

    const int64_t count = gguf_get_n_tensors(file.m_gguf);
    std::vector<ggml_type> stored(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        const char* name = gguf_get_tensor_name(file.m_gguf, i);
        ggml_tensor* t = ggml_get_tensor(file.m_tensors, name);
        stored[static_cast<size_t>(i)] = t->type;
        if (gguf_get_tensor_size(file.m_gguf, i) != ggml_nbytes(t)) fail(std::string("size of ") + name);
        if ((t->type == GGML_TYPE_F16 || t->type == GGML_TYPE_BF16) && widened && widened(name)) {
            file.m_widened.insert(name);
            t->type = GGML_TYPE_F32;
            t->nb[0] = sizeof(float);
            for (int d = 1; d < GGML_MAX_DIMS; ++d) t->nb[d] = t->nb[d - 1] * static_cast<size_t>(t->ne[d - 1]);
        }
    }
    file.m_buffer = ggml_backend_alloc_ctx_tensors_from_buft(file.m_tensors, ggml_backend_cpu_buffer_type());
    if (!file.m_buffer && count > 0) throw InferenceError(QStringLiteral("Not enough memory for the model."));
    if (file.m_buffer) ggml_backend_buffer_set_usage(file.m_buffer, GGML_BACKEND_BUFFER_USAGE_WEIGHTS);

    std::unique_ptr<FILE, decltype(&std::fclose)> in(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!in) throw InferenceError(QStringLiteral("The model file could not be read."));
    const size_t dataOffset = gguf_get_data_offset(file.m_gguf);
    std::vector<uint8_t> half;
    for (int64_t i = 0; i < count; ++i) {
        ggml_tensor* t = ggml_get_tensor(file.m_tensors, gguf_get_tensor_name(file.m_gguf, i));
        const ggml_type type = stored[static_cast<size_t>(i)];
        const size_t bytes = gguf_get_tensor_size(file.m_gguf, i);
        // CPU buffers are host memory: read straight into the tensor, or into the stored halves and widened.
        void* target = t->data;
        if (type != t->type) {
            half.resize(bytes);
            target = half.data();
        }
        if (fseeko(in.get(), static_cast<off_t>(dataOffset + gguf_get_tensor_offset(file.m_gguf, i)), SEEK_SET) != 0 ||
            std::fread(target, 1, bytes, in.get()) != bytes)
            throw InferenceError(QStringLiteral("The model file is truncated."));
        if (type != t->type) ggml_get_type_traits(type)->to_float(half.data(), static_cast<float*>(t->data), ggml_nelements(t));
    }
    return file;
}

GgufFile::GgufFile(GgufFile&& other) noexcept { *this = std::move(other); }

GgufFile& GgufFile::operator=(GgufFile&& other) noexcept {
    if (this != &other) {
        reset();
        std::swap(m_gguf, other.m_gguf);
        std::swap(m_tensors, other.m_tensors);
        std::swap(m_buffer, other.m_buffer);
        std::swap(m_widened, other.m_widened);
    }
    return *this;
}

GgufFile::~GgufFile() { reset(); }

void GgufFile::reset() noexcept {
    if (m_buffer) ggml_backend_buffer_free(m_buffer);
    if (m_tensors) ggml_free(m_tensors);
    if (m_gguf) gguf_free(m_gguf);
    m_buffer = nullptr;
    m_tensors = nullptr;
    m_gguf = nullptr;
    m_widened.clear();
}

bool GgufFile::has(const std::string& key) const { return gguf_find_key(m_gguf, key.c_str()) >= 0; }

int64_t GgufFile::keyOrThrow(const std::string& key) const {
    const int64_t id = gguf_find_key(m_gguf, key.c_str());
    if (id < 0) fail("missing " + key);
    return id;
}

std::string GgufFile::string(const std::string& key) const {
    const auto id = keyOrThrow(key);
    if (gguf_get_kv_type(m_gguf, id) != GGUF_TYPE_STRING) fail("type of " + key);
    return gguf_get_val_str(m_gguf, id);
}

uint32_t GgufFile::u32(const std::string& key) const {
    const auto id = keyOrThrow(key);
    switch (gguf_get_kv_type(m_gguf, id)) {
    case GGUF_TYPE_UINT32: return gguf_get_val_u32(m_gguf, id);
    case GGUF_TYPE_INT32: {
        const int32_t v = gguf_get_val_i32(m_gguf, id);
        if (v < 0) fail("value of " + key);
        return static_cast<uint32_t>(v);
    }
    default: fail("type of " + key);
    }
}

uint32_t GgufFile::u32(const std::string& key, uint32_t fallback) const { return has(key) ? u32(key) : fallback; }

float GgufFile::f32(const std::string& key) const {
    const auto id = keyOrThrow(key);
    if (gguf_get_kv_type(m_gguf, id) != GGUF_TYPE_FLOAT32) fail("type of " + key);
    return gguf_get_val_f32(m_gguf, id);
}

float GgufFile::f32(const std::string& key, float fallback) const { return has(key) ? f32(key) : fallback; }

bool GgufFile::boolean(const std::string& key, bool fallback) const {
    if (!has(key)) return fallback;
    const auto id = keyOrThrow(key);
    if (gguf_get_kv_type(m_gguf, id) != GGUF_TYPE_BOOL) fail("type of " + key);
    return gguf_get_val_bool(m_gguf, id);
}

std::vector<std::string> GgufFile::strings(const std::string& key) const {
    const auto id = keyOrThrow(key);
    if (gguf_get_kv_type(m_gguf, id) != GGUF_TYPE_ARRAY || gguf_get_arr_type(m_gguf, id) != GGUF_TYPE_STRING)
        fail("type of " + key);
    std::vector<std::string> out(gguf_get_arr_n(m_gguf, id));
    for (size_t i = 0; i < out.size(); ++i) out[i] = gguf_get_arr_str(m_gguf, id, i);
    return out;
}

std::vector<float> GgufFile::floats(const std::string& key) const {
    const auto id = keyOrThrow(key);
    if (gguf_get_kv_type(m_gguf, id) != GGUF_TYPE_ARRAY || gguf_get_arr_type(m_gguf, id) != GGUF_TYPE_FLOAT32)
        fail("type of " + key);
    const auto* data = static_cast<const float*>(gguf_get_arr_data(m_gguf, id));
    return std::vector<float>(data, data + gguf_get_arr_n(m_gguf, id));
}

std::vector<int32_t> GgufFile::i32s(const std::string& key) const {
    const auto id = keyOrThrow(key);
    if (gguf_get_kv_type(m_gguf, id) != GGUF_TYPE_ARRAY || gguf_get_arr_type(m_gguf, id) != GGUF_TYPE_INT32)
        fail("type of " + key);
    const auto* data = static_cast<const int32_t*>(gguf_get_arr_data(m_gguf, id));
    return std::vector<int32_t>(data, data + gguf_get_arr_n(m_gguf, id));
}

std::optional<int32_t> GgufFile::optionalI32(const std::string& key) const {
    if (!has(key)) return std::nullopt;
    return static_cast<int32_t>(u32(key));
}

ggml_tensor* GgufFile::shaped(const std::string& name, const std::vector<int64_t>& shape) const {
    ggml_tensor* t = m_tensors ? ggml_get_tensor(m_tensors, name.c_str()) : nullptr;
    if (!t) fail("missing tensor " + name);
    for (int d = 0; d < GGML_MAX_DIMS; ++d) {
        const int64_t want = d < static_cast<int>(shape.size()) ? shape[d] : 1;
        if (want >= 0 && t->ne[d] != want) fail("shape of " + name);
    }
    return t;
}

ggml_tensor* GgufFile::tensor(const std::string& name, std::vector<int64_t> shape) const {
    ggml_tensor* t = shaped(name, shape);
    // Norms, biases and position embeddings are operands of element-wise ops, which want F32.
    if (t->type != GGML_TYPE_F32 || m_widened.count(name)) fail("type of " + name);
    return t;
}

ggml_tensor* GgufFile::matrix(const std::string& name, std::vector<int64_t> shape) const {
    ggml_tensor* t = shaped(name, shape);
    if (t->type != GGML_TYPE_F32 && t->type != GGML_TYPE_F16 && t->type != GGML_TYPE_BF16 && t->type != GGML_TYPE_Q8_0)
        fail("type of " + name);
    return t;
}

int64_t GgufFile::tensorCount() const { return gguf_get_n_tensors(m_gguf); }

uint64_t GgufFile::tensorBytes() const { return m_buffer ? ggml_backend_buffer_get_size(m_buffer) : 0; }

} // namespace glimmerdeck::inference
