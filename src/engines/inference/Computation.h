#pragma once

#include "engines/inference/InferenceError.h"

#include <functional>

namespace glimmerdeck::inference {

// How one model computation runs: on how many of its model's threads, and whether to give up early.
struct Computation {
    int threads = 0;                   // 0, or more than the model has: all of the model's threads
    std::function<bool()> interrupted; // asked between the graph's operations; true stops the computation

    // `threads` within 1..poolSize, 0 meaning all of them.
    int threadsWithin(int poolSize) const { return threads > 0 && threads < poolSize ? threads : poolSize; }
    // ggml's abort callback (its data is the Computation), or null when nothing can interrupt it.
    using AbortCallback = bool (*)(void* data);
    AbortCallback abortCallback() const {
        if (!interrupted) return nullptr;
        return [](void* data) { return static_cast<const Computation*>(data)->interrupted(); };
    }
};

// A computation stopped by its `interrupted` check before it finished: it left no result and can be run again.
class InferenceInterrupted : public InferenceError {
public:
    InferenceInterrupted() : InferenceError(QStringLiteral("The computation gave way to another.")) {}
};

} // namespace glimmerdeck::inference
