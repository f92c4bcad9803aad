#pragma once

#include "engines/inference/Computation.h"
#include "engines/inference/CpuThreadpool.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct llama_model;
struct llama_context;
struct ggml_tensor;

namespace glimmerdeck::inference {

// A decoder-only text-embedding model loaded from one GGUF file through llama.cpp, pooled by the
// last token. The tokenizer is the file's own. One embedding at a time per instance.
class LlamaEmbeddingModel {
public:
    // `maxTokens` bounds the context (and so the compute buffers, allocated once here).
    // Throws InferenceError when the file cannot be loaded.
    static std::unique_ptr<LlamaEmbeddingModel> load(const std::filesystem::path& file, int maxTokens,
                                                     int threads = 0);
    // Owns the runtime's model, context and threads: never copied.
    LlamaEmbeddingModel(const LlamaEmbeddingModel&) = delete;
    LlamaEmbeddingModel& operator=(const LlamaEmbeddingModel&) = delete;

    // Token ids of `text` with the special tokens the vocabulary itself asks for, ending in the
    // end-of-text token that last-token pooling reads: appended here when the file does not ask
    // llama.cpp to add it (the published GGUF does not; its source checkpoint's tokenizer adds it).
    std::vector<int32_t> tokenize(const std::string& text) const;
    // The pooled (last-token) output for one sequence, as the model gives it (not normalised). Throws
    // InferenceInterrupted when the computation's check stops it.
    std::vector<float> embed(const std::vector<int32_t>& ids, const Computation& computation = {});

    int dimension() const;
    int vocabularySize() const;
    int maxTokens() const { return m_maxTokens; }
    // Bytes of the loaded weights (for memory reports).
    uint64_t weightBytes() const;

private:
    struct ModelFree {
        void operator()(llama_model* model) const;
    };
    struct ContextFree {
        void operator()(llama_context* context) const;
    };

    LlamaEmbeddingModel() = default;
    // The scheduler's evaluation callback: copies the last position's final hidden states into
    // m_lastHidden and stops the graph there.
    static bool observe(ggml_tensor* tensor, bool ask, void* data);
    // Released in reverse order: the context, then the threads it uses, then the weights.
    std::unique_ptr<llama_model, ModelFree> m_model;
    CpuThreadpool m_threadpool;
    std::unique_ptr<llama_context, ContextFree> m_context;
    int m_maxTokens = 0;
    int m_threads = 1;
    int32_t m_appendedEndOfText = -1; // none: the vocabulary adds its own
    std::vector<float> m_lastHidden;   // the pooled output of the running computation, once reached
};

} // namespace glimmerdeck::inference
