#include "engines/inference/CpuThreadpool.h"

#include "engines/inference/InferenceError.h"

#include <ggml-cpu.h>

#include <algorithm>
#include <thread>

#include <sched.h>

namespace glimmerdeck::inference {

void CpuThreadpoolFree::operator()(ggml_threadpool* threadpool) const { ggml_threadpool_free(threadpool); }

int cpuThreadCount(int requested) {
    if (requested > 0) return requested;
    // The cores this process may run on, not the machine's.
    cpu_set_t allowed;
    const int cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0
                          ? CPU_COUNT(&allowed)
                          : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return std::max(1, cores / 2);
}

CpuThreadpool startCpuThreadpool(int threads) {
    auto params = ggml_threadpool_params_default(threads);
    params.poll = 0;
    CpuThreadpool threadpool(ggml_threadpool_new(&params));
    if (!threadpool) throw InferenceError(QStringLiteral("The CPU inference threads could not start."));
    return threadpool;
}

} // namespace glimmerdeck::inference
