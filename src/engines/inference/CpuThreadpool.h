#pragma once

#include <memory>

struct ggml_threadpool;

namespace glimmerdeck::inference {

struct CpuThreadpoolFree {
    void operator()(ggml_threadpool* threadpool) const;
};
using CpuThreadpool = std::unique_ptr<ggml_threadpool, CpuThreadpoolFree>;

// The size of a model's thread pool: `requested`, or when it is not positive every core this process may
// run on. Each computation then runs on as many of them as the cores it can have (Computation::threads).
int cpuThreadCount(int requested);

// ggml's CPU threads for one model, made once and used by each of its computations; a llama.cpp context
// must be freed before them. Threads between computations sleep rather than spin: the app shares the
// machine with everything else. Throws InferenceError when they cannot start.
CpuThreadpool startCpuThreadpool(int threads);

} // namespace glimmerdeck::inference
