#pragma once

#include <memory>

struct ggml_threadpool;

namespace glimmerdeck::inference {

struct CpuThreadpoolFree {
    void operator()(ggml_threadpool* threadpool) const;
};
using CpuThreadpool = std::unique_ptr<ggml_threadpool, CpuThreadpoolFree>;

// The number of CPU threads a model runs on: `requested`, or when it is not positive half the cores this
// process may run on (at least one). A model never has the machine to itself (text recognition uses
// every core while screenshots are indexed), and ggml's threads wait on each other at every step, so
// an oversubscribed machine slows a full-core run far more than it slows a narrower one.
int cpuThreadCount(int requested);

// ggml's CPU threads for one llama.cpp context, which must be freed before them. Waiting threads sleep
// rather than spin: the app shares the machine with everything else. Throws InferenceError when they
// cannot start.
CpuThreadpool startCpuThreadpool(int threads);

} // namespace glimmerdeck::inference
