#include "engines/inference/GeluTanh.h"

#include <ggml.h>

#include <algorithm>
#include <cmath>

// Built with -ffast-math and AVX2 (see CMakeLists.txt): the loop below then calls glibc's 8-wide tanhf
// (within a few ulps of the scalar one). ggml's own kernels already need AVX2.

namespace glimmerdeck::inference {

namespace {

void geluTanhRow(const float* x, const float* bias, float* out, int64_t width) {
    const float c = 0.7978845608028654f; // sqrt(2 / pi)
#pragma omp simd
    for (int64_t i = 0; i < width; ++i) {
        const float v = x[i] + bias[i];
        const float t = std::tanh((v + v * v * v * 0.044715f) * c);
        out[i] = v * (t * 0.5f + 0.5f);
    }
}

// Rows split evenly between the graph's threads, as ggml's own element-wise operations do.
void geluTanhRows(ggml_tensor* dst, const ggml_tensor* x, const ggml_tensor* bias, int ith, int nth, void*) {
    const int64_t width = x->ne[0], rows = ggml_nrows(x);
    const int64_t share = (rows + nth - 1) / nth;
    const int64_t end = std::min(rows, share * (ith + 1));
    const auto* b = static_cast<const float*>(bias->data);
    for (int64_t r = share * ith; r < end; ++r)
        geluTanhRow(reinterpret_cast<const float*>(static_cast<const char*>(x->data) + r * x->nb[1]), b,
                    reinterpret_cast<float*>(static_cast<char*>(dst->data) + r * dst->nb[1]), width);
}

} // namespace

ggml_tensor* geluTanhOfSum(ggml_context* ctx, ggml_tensor* x, ggml_tensor* bias) {
    GGML_ASSERT(x->type == GGML_TYPE_F32 && bias->type == GGML_TYPE_F32 && ggml_is_contiguous(x) &&
                ggml_is_contiguous(bias) && bias->ne[0] == x->ne[0] && ggml_nelements(bias) == bias->ne[0]);
    return ggml_map_custom2(ctx, x, bias, geluTanhRows, GGML_N_TASKS_MAX, nullptr);
}

} // namespace glimmerdeck::inference
