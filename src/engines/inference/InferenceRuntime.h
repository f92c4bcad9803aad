#pragma once

namespace glimmerdeck::inference {

// The one ggml/llama.cpp runtime of the process. ensureInitialized() is idempotent and thread-safe;
// every model entry point calls it before touching llama.cpp.
class InferenceRuntime {
public:
    static void ensureInitialized();
};

} // namespace glimmerdeck::inference
