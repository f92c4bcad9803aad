#pragma once

#include <memory>

struct ggml_threadpool;

namespace glimmerdeck::inference {

struct CpuThreadpoolFree {
    void operator()(ggml_threadpool* threadpool) const;
};
using CpuThreadpool = std::unique_ptr<ggml_threadpool, CpuThreadpoolFree>;

// The number of CPU threads a model runs on: `requested`, or when it is not positive one per core that
// this process may run on.
int cpuThreadCount(int requested);

// ggml's CPU threads for one llama.cpp context, which must be freed before them. Waiting threads sleep
// rather than spin: the app shares the machine with everything else. Throws InferenceError when they
// cannot start.
CpuThreadpool startCpuThreadpool(int threads);

} // namespace glimmerdeck::inference
