#include "engines/inference/InferenceRuntime.h"

#include <ggml.h>
#include <llama.h>

#include <mutex>

namespace glimmerdeck::inference {

namespace {
// llama.cpp logs every tensor it loads to stderr; only its warnings and errors are worth keeping.
void quietLog(ggml_log_level level, const char* text, void*) {
    if (level == GGML_LOG_LEVEL_WARN || level == GGML_LOG_LEVEL_ERROR) fputs(text, stderr);
}
} // namespace

void InferenceRuntime::ensureInitialized() {
    static std::once_flag once;
    std::call_once(once, [] {
        llama_log_set(quietLog, nullptr);
        llama_backend_init();
    });
}

} // namespace glimmerdeck::inference
