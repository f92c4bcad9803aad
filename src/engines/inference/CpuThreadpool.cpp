#include "engines/inference/CpuThreadpool.h"

#include "core/CpuBudget.h"
#include "engines/inference/InferenceError.h"

#include <ggml-cpu.h>

namespace glimmerdeck::inference {

void CpuThreadpoolFree::operator()(ggml_threadpool* threadpool) const { ggml_threadpool_free(threadpool); }

int cpuThreadCount(int requested) { return requested > 0 ? requested : CpuBudget::allowedCores(); }

CpuThreadpool startCpuThreadpool(int threads) {
    auto params = ggml_threadpool_params_default(threads);
    params.poll = 0;
    CpuThreadpool threadpool(ggml_threadpool_new(&params));
    if (!threadpool) throw InferenceError(QStringLiteral("The CPU inference threads could not start."));
    return threadpool;
}

} // namespace glimmerdeck::inference
