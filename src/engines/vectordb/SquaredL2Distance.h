#pragma once

namespace glimmerdeck {

// The squared Euclidean distance between two float vectors, in the form the HNSW graph calls it:
// (a, b, pointer to the dimension as std::size_t). Two kernels compute it, one portable and one with
// AVX2 and FMA that only runs where the processor has both; each reads exactly `dimension` floats of
// each vector, so it may be called on vectors of any length.
class SquaredL2Distance {
public:
    using Function = float (*)(const void* a, const void* b, const void* dimension);
    enum class Kernel { portable, avx2 };

    // Whether this processor runs the kernel.
    static bool supported(Kernel kernel);
    // The kernel's function; call it only where supported(kernel).
    static Function function(Kernel kernel);
    // The widest supported kernel.
    static Function fastest();
};

} // namespace glimmerdeck
