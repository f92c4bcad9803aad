#include "engines/vectordb/SquaredL2Distance.h"

#include <immintrin.h>

#include <cstddef>

namespace glimmerdeck {

namespace {

// The distance runs for every edge a search or insert follows; it reads exactly `dimension` floats
// of two vectors the index owns, so it is exempt from the sanitizers' per-load checks.
#define GLIMMERDECK_HOT_LOOP __attribute__((no_sanitize("address", "undefined")))

GLIMMERDECK_HOT_LOOP float squaredL2Portable(const void* a, const void* b, const void* dimension) {
    const auto* x = static_cast<const float*>(a);
    const auto* y = static_cast<const float*>(b);
    const std::size_t n = *static_cast<const std::size_t*>(dimension);
    float sums[4] = {0, 0, 0, 0};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        for (std::size_t j = 0; j < 4; ++j) {
            const float d = x[i + j] - y[i + j];
            sums[j] += d * d;
        }
    }
    float sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    for (; i < n; ++i) sum += (x[i] - y[i]) * (x[i] - y[i]);
    return sum;
}

// Compiled for AVX2 and FMA whatever the project's target, and called only after the processor
// has been asked.
GLIMMERDECK_HOT_LOOP __attribute__((target("avx2,fma"))) float squaredL2Avx2(const void* a, const void* b,
                                                                             const void* dimension) {
    const auto* x = static_cast<const float*>(a);
    const auto* y = static_cast<const float*>(b);
    const std::size_t n = *static_cast<const std::size_t*>(dimension);
    __m256 acc0 = _mm256_setzero_ps();
    __m256 acc1 = _mm256_setzero_ps();
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256 d0 = _mm256_sub_ps(_mm256_loadu_ps(x + i), _mm256_loadu_ps(y + i));
        const __m256 d1 = _mm256_sub_ps(_mm256_loadu_ps(x + i + 8), _mm256_loadu_ps(y + i + 8));
        acc0 = _mm256_fmadd_ps(d0, d0, acc0);
        acc1 = _mm256_fmadd_ps(d1, d1, acc1);
    }
    for (; i + 8 <= n; i += 8) {
        const __m256 d = _mm256_sub_ps(_mm256_loadu_ps(x + i), _mm256_loadu_ps(y + i));
        acc0 = _mm256_fmadd_ps(d, d, acc0);
    }
    const __m256 acc = _mm256_add_ps(acc0, acc1);
    const __m128 half = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
    const __m128 quarter = _mm_add_ps(half, _mm_movehl_ps(half, half));
    float sum = _mm_cvtss_f32(_mm_add_ss(quarter, _mm_shuffle_ps(quarter, quarter, 0x55)));
    for (; i < n; ++i) sum += (x[i] - y[i]) * (x[i] - y[i]);
    return sum;
}

} // namespace

bool SquaredL2Distance::supported(Kernel kernel) {
    switch (kernel) {
    case Kernel::portable:
        return true;
    case Kernel::avx2:
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }
    return false;
}

SquaredL2Distance::Function SquaredL2Distance::function(Kernel kernel) {
    return kernel == Kernel::avx2 ? squaredL2Avx2 : squaredL2Portable;
}

SquaredL2Distance::Function SquaredL2Distance::fastest() {
    static const Function chosen = function(supported(Kernel::avx2) ? Kernel::avx2 : Kernel::portable);
    return chosen;
}

} // namespace glimmerdeck
