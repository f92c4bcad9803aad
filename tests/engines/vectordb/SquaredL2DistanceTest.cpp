#include "engines/vectordb/SquaredL2Distance.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace glimmerdeck;

namespace {

using Kernel = SquaredL2Distance::Kernel;

// Lengths around the kernels' strides (4, 8, 16) and the models' widths.
const std::size_t kLengths[] = {1, 7, 15, 16, 17, 768, 1024};

// `n` random values followed by NaNs: a kernel that reads past the dimension returns NaN.
std::vector<float> paddedRandom(std::mt19937& random, std::size_t n) {
    std::uniform_real_distribution<float> value(-4.0f, 4.0f);
    std::vector<float> v(n + 16, std::numeric_limits<float>::quiet_NaN());
    for (std::size_t i = 0; i < n; ++i) v[i] = value(random);
    return v;
}

double reference(const std::vector<float>& a, const std::vector<float>& b, std::size_t n) {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += (double(a[i]) - double(b[i])) * (double(a[i]) - double(b[i]));
    return sum;
}

// A float sum of n squares may be off by about n rounding steps of the result.
double tolerance(double exact, std::size_t n) { return exact * double(n + 2) * FLT_EPSILON; }

void expectMatchesReference(Kernel kernel) {
    std::mt19937 random(20240611);
    const SquaredL2Distance::Function distance = SquaredL2Distance::function(kernel);
    for (std::size_t n : kLengths) {
        for (int trial = 0; trial < 20; ++trial) {
            const std::vector<float> a = paddedRandom(random, n);
            const std::vector<float> b = paddedRandom(random, n);
            const double exact = reference(a, b, n);
            EXPECT_NEAR(distance(a.data(), b.data(), &n), exact, tolerance(exact, n)) << "length " << n;
            EXPECT_EQ(distance(a.data(), a.data(), &n), 0.0f) << "length " << n;
        }
    }
}

} // namespace

// Runs on every machine, so the fallback stays tested where the index itself uses AVX2.
TEST(SquaredL2DistanceTest, PortableKernelMatchesAReferenceSum) {
    ASSERT_TRUE(SquaredL2Distance::supported(Kernel::portable));
    expectMatchesReference(Kernel::portable);
}

TEST(SquaredL2DistanceTest, Avx2KernelMatchesAReferenceSumAndThePortableKernel) {
    if (!SquaredL2Distance::supported(Kernel::avx2)) GTEST_SKIP() << "no AVX2 and FMA on this processor";
    expectMatchesReference(Kernel::avx2);

    std::mt19937 random(7);
    for (std::size_t n : kLengths) {
        const std::vector<float> a = paddedRandom(random, n);
        const std::vector<float> b = paddedRandom(random, n);
        const float portable = SquaredL2Distance::function(Kernel::portable)(a.data(), b.data(), &n);
        const float avx2 = SquaredL2Distance::function(Kernel::avx2)(a.data(), b.data(), &n);
        EXPECT_NEAR(avx2, portable, 2 * tolerance(reference(a, b, n), n)) << "length " << n;
    }
}

TEST(SquaredL2DistanceTest, FastestIsTheWidestKernelTheProcessorRuns) {
    const Kernel widest = SquaredL2Distance::supported(Kernel::avx2) ? Kernel::avx2 : Kernel::portable;
    EXPECT_EQ(SquaredL2Distance::fastest(), SquaredL2Distance::function(widest));
}
