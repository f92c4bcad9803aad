#include "engines/inference/LlamaEmbeddingModel.h"

#include "engines/inference/InferenceError.h"
#include "engines/inference/InferenceRuntime.h"

#include <ggml-backend.h>
#include <llama.h>

#include <cstring>

namespace glimmerdeck::inference {

namespace {

std::vector<llama_token> tokens(const llama_vocab* vocab, const std::string& text, bool addSpecial, bool parseSpecial) {
    std::vector<llama_token> ids(text.size() + 8);
    const auto len = static_cast<int32_t>(text.size());
    int32_t n = llama_tokenize(vocab, text.data(), len, ids.data(), static_cast<int32_t>(ids.size()), addSpecial,
                               parseSpecial);
    if (n < 0) {
        ids.resize(static_cast<size_t>(-n));
        n = llama_tokenize(vocab, text.data(), len, ids.data(), static_cast<int32_t>(ids.size()), addSpecial,
                           parseSpecial);
    }
    if (n < 0) throw InferenceError(QStringLiteral("The text could not be tokenized."));
    ids.resize(static_cast<size_t>(n));
    return ids;
}

// The token to append when the vocabulary adds no end-of-text of its own: its "<|endoftext|>",
// which the embedding model's own tokenizer appends (its end-of-sequence token may be another),
// else its end-of-sequence token.
llama_token appendedEndOfText(const llama_vocab* vocab) {
    if (llama_vocab_get_add_eos(vocab)) return LLAMA_TOKEN_NULL;
    const auto endOfText = tokens(vocab, "<|endoftext|>", false, true);
    if (endOfText.size() == 1 && llama_vocab_is_control(vocab, endOfText.front())) return endOfText.front();
    return llama_vocab_eos(vocab);
}

// llama.cpp's name for the final norm's output, the hidden states that last-token pooling reads.
constexpr const char* kFinalHiddenStates = "result_norm";

} // namespace

// The pooled vector is the last row of the final norm's output. The graph goes on to the vocabulary
// projection (a quarter of the whole computation at 64 tokens), which an embedding never reads: the
// scheduler stops as soon as that row is copied out. Only that node is asked for: the scheduler computes
// the graph up to each node asked for as one piece, so asking for every node would run it node by node,
// a pool wake-up and a barrier each, and lose most of what more threads give.
bool LlamaEmbeddingModel::observe(ggml_tensor* tensor, bool ask, void* data) {
    const bool finalHiddenStates = std::strcmp(ggml_get_name(tensor), kFinalHiddenStates) == 0;
    if (ask) return finalHiddenStates;
    if (!finalHiddenStates) return true;
    auto* self = static_cast<LlamaEmbeddingModel*>(data);
    const int64_t width = tensor->ne[0];
    if (tensor->type != GGML_TYPE_F32 || width != self->dimension() || tensor->ne[1] < 1) return true;
    self->m_lastHidden.resize(static_cast<size_t>(width));
    ggml_backend_tensor_get(tensor, self->m_lastHidden.data(), static_cast<size_t>(tensor->ne[1] - 1) * tensor->nb[1],
                            static_cast<size_t>(width) * sizeof(float));
    return false;
}

std::unique_ptr<LlamaEmbeddingModel> LlamaEmbeddingModel::load(const std::filesystem::path& file, int maxTokens,
                                                               int threads) {
    InferenceRuntime::ensureInitialized();
    if (maxTokens <= 0) throw InferenceError(QStringLiteral("Invalid token limit."));
    std::unique_ptr<LlamaEmbeddingModel> result(new LlamaEmbeddingModel());
    result->m_maxTokens = maxTokens;

    auto modelParams = llama_model_default_params();
    modelParams.n_gpu_layers = 0;
    result->m_model.reset(llama_model_load_from_file(file.c_str(), modelParams));
    if (!result->m_model) throw InferenceError(QStringLiteral("The text embedding model could not be loaded."));

    result->m_appendedEndOfText = appendedEndOfText(llama_model_get_vocab(result->m_model.get()));
    result->m_threads = threads = cpuThreadCount(threads);
    auto ctxParams = llama_context_default_params();
    ctxParams.n_ctx = static_cast<uint32_t>(maxTokens);
    ctxParams.n_batch = static_cast<uint32_t>(maxTokens);
    ctxParams.n_ubatch = static_cast<uint32_t>(maxTokens);
    ctxParams.n_seq_max = 1;
    ctxParams.n_threads = threads;
    ctxParams.n_threads_batch = threads;
    ctxParams.embeddings = true;
    ctxParams.pooling_type = LLAMA_POOLING_TYPE_LAST;
    ctxParams.no_perf = true;
    // One short sequence per call: a full-precision cache costs little and keeps results exact.
    ctxParams.type_k = GGML_TYPE_F32;
    ctxParams.type_v = GGML_TYPE_F32;
    ctxParams.flash_attn_type = LLAMA_FLASH_ATTN_TYPE_DISABLED;
    ctxParams.cb_eval = &LlamaEmbeddingModel::observe;
    ctxParams.cb_eval_user_data = result.get();
    result->m_context.reset(llama_init_from_model(result->m_model.get(), ctxParams));
    if (!result->m_context)
        throw InferenceError(QStringLiteral("The text embedding model could not be prepared for inference."));
    result->m_threadpool = startCpuThreadpool(threads);
    llama_attach_threadpool(result->m_context.get(), result->m_threadpool.get(), result->m_threadpool.get());
    return result;
}

void LlamaEmbeddingModel::ModelFree::operator()(llama_model* model) const { llama_model_free(model); }

void LlamaEmbeddingModel::ContextFree::operator()(llama_context* context) const { llama_free(context); }

std::vector<int32_t> LlamaEmbeddingModel::tokenize(const std::string& text) const {
    auto ids = tokens(llama_model_get_vocab(m_model.get()), text, true, false);
    if (m_appendedEndOfText != LLAMA_TOKEN_NULL && (ids.empty() || ids.back() != m_appendedEndOfText))
        ids.push_back(m_appendedEndOfText);
    return {ids.begin(), ids.end()};
}

std::vector<float> LlamaEmbeddingModel::embed(const std::vector<int32_t>& ids, const Computation& computation) {
    if (ids.empty()) throw InferenceError(QStringLiteral("Nothing to embed."));
    if (static_cast<int>(ids.size()) > m_maxTokens) throw InferenceError(QStringLiteral("Too many tokens."));
    const int nVocab = vocabularySize();
    for (auto id : ids)
        if (id < 0 || id >= nVocab) throw InferenceError(QStringLiteral("Token id outside the vocabulary."));

    // Each call is one independent sequence: forget the previous one.
    llama_memory_clear(llama_get_memory(m_context.get()), true);
    llama_batch batch = llama_batch_init(static_cast<int32_t>(ids.size()), 0, 1);
    for (size_t i = 0; i < ids.size(); ++i) {
        batch.token[i] = ids[i];
        batch.pos[i] = static_cast<llama_pos>(i);
        batch.n_seq_id[i] = 1;
        batch.seq_id[i][0] = 0;
        batch.logits[i] = true; // pooling reads every position's output
    }
    batch.n_tokens = static_cast<int32_t>(ids.size());
    const int threads = computation.threadsWithin(m_threads);
    llama_set_n_threads(m_context.get(), threads, threads);
    llama_set_abort_callback(m_context.get(), computation.abortCallback(), const_cast<Computation*>(&computation));
    m_lastHidden.clear();
    const int32_t rc = llama_decode(m_context.get(), batch);
    llama_set_abort_callback(m_context.get(), nullptr, nullptr);
    llama_batch_free(batch);
    if (rc == 2) throw InferenceInterrupted();
    if (rc != 0) throw InferenceError(QStringLiteral("The text embedding model failed to run."));
    if (!m_lastHidden.empty()) return std::move(m_lastHidden);
    const float* pooled = llama_get_embeddings_seq(m_context.get(), 0);
    if (!pooled) throw InferenceError(QStringLiteral("The text embedding model gave no pooled output."));
    return std::vector<float>(pooled, pooled + dimension());
}

int LlamaEmbeddingModel::dimension() const { return llama_model_n_embd_out(m_model.get()); }

int LlamaEmbeddingModel::vocabularySize() const { return llama_vocab_n_tokens(llama_model_get_vocab(m_model.get())); }

uint64_t LlamaEmbeddingModel::weightBytes() const { return llama_model_size(m_model.get()); }

} // namespace glimmerdeck::inference
