#include "engines/inference/InferenceRuntime.h"

#include <ggml.h>
#include <llama.h>
#include <mtmd-helper.h>

#include <mutex>

namespace glimmerdeck::inference {

namespace {
// llama.cpp and mtmd log every tensor they load to stderr; only their warnings and errors are worth keeping.
void quietLog(ggml_log_level level, const char* text, void*) {
    if (level == GGML_LOG_LEVEL_WARN || level == GGML_LOG_LEVEL_ERROR) fputs(text, stderr);
}
} // namespace

void InferenceRuntime::ensureInitialized() {
    static std::once_flag once;
    std::call_once(once, [] {
        llama_log_set(quietLog, nullptr);
        mtmd_helper_log_set(quietLog, nullptr);
        llama_backend_init();
    });
}

} // namespace glimmerdeck::inference
