#include "engines/inference/LlamaMtmdVisualModel.h"

#include "engines/inference/CpuThreadpool.h"
#include "engines/inference/InferenceError.h"
#include "engines/inference/InferenceRuntime.h"
#include "engines/inference/ReasoningTagSplitter.h"
#include "engines/inference/Utf8StreamSplitter.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QUuid>

#include <llama-cpp.h>
#include <mtmd-helper.h>
#include <mtmd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

namespace glimmerdeck::inference {

namespace {
// Room for the prompt, an image's tokens (up to 256 per tile, at most ten tiles and an overview) and the reply.
constexpr uint32_t contextTokens = 4096;
constexpr uint32_t batchTokens = 512;
// Fixed, so that the same conversation always gets the same reply.
constexpr uint32_t samplerSeed = 20240229;
// The runtime's usual sampling defaults; only the temperature comes from the options.
constexpr int32_t topK = 40;
constexpr float topP = 0.95f;
constexpr float minP = 0.05f;

std::optional<std::string> applyChatTemplate(const std::string& tmpl, const std::string& system,
                                             const std::string& user) {
    std::vector<llama_chat_message> messages;
    if (!system.empty()) messages.push_back({"system", system.c_str()});
    messages.push_back({"user", user.c_str()});
    std::vector<char> buffer(2 * (system.size() + user.size()) + 256);
    int32_t n = llama_chat_apply_template(tmpl.c_str(), messages.data(), messages.size(), true, buffer.data(),
                                          static_cast<int32_t>(buffer.size()));
    if (n > static_cast<int32_t>(buffer.size())) {
        buffer.resize(static_cast<size_t>(n));
        n = llama_chat_apply_template(tmpl.c_str(), messages.data(), messages.size(), true, buffer.data(),
                                      static_cast<int32_t>(buffer.size()));
    }
    if (n < 0) return std::nullopt;
    return std::string(buffer.data(), static_cast<size_t>(n));
}

// The bytes a token stands for; control tokens (turn markers and the like) stand for none unless
// `special`, when they stand for their text.
std::string tokenPiece(const llama_vocab* vocab, llama_token token, bool special = false) {
    std::string piece(16, '\0');
    int32_t n = llama_token_to_piece(vocab, token, piece.data(), static_cast<int32_t>(piece.size()), 0, special);
    if (n < 0) {
        piece.resize(static_cast<size_t>(-n));
        n = llama_token_to_piece(vocab, token, piece.data(), static_cast<int32_t>(piece.size()), 0, special);
    }
    piece.resize(static_cast<size_t>(std::max(n, 0)));
    return piece;
}

llama_sampler_ptr makeSampler(float temperature) {
    llama_sampler_ptr chain(llama_sampler_chain_init(llama_sampler_chain_default_params()));
    if (!(temperature > 0.0f)) { // zero, negative or not a number: the most likely token
        llama_sampler_chain_add(chain.get(), llama_sampler_init_greedy());
        return chain;
    }
    llama_sampler_chain_add(chain.get(), llama_sampler_init_top_k(topK));
    llama_sampler_chain_add(chain.get(), llama_sampler_init_top_p(topP, 1));
    llama_sampler_chain_add(chain.get(), llama_sampler_init_min_p(minP, 1));
    llama_sampler_chain_add(chain.get(), llama_sampler_init_temp(temperature));
    llama_sampler_chain_add(chain.get(), llama_sampler_init_dist(samplerSeed));
    return chain;
}
} // namespace

// Released in reverse order: the projector and the context, then the threads, then the weights.
struct LlamaMtmdVisualModel::Runtime {
    llama_model_ptr model;
    CpuThreadpool threadpool;
    llama_context_ptr context;
    mtmd::context_ptr media;
    std::string chatTemplate;
    // The beginning-of-sequence token's text, and whether the tokenizer puts that token first itself.
    std::string bosText;
    bool addsBos = false;
    // Where an image goes in the prompt: unique per load, so no prompt text can be mistaken for it.
    std::string marker;
};

class LlamaMtmdVisualModel::Conversation final : public VisualConversation {
public:
    Conversation(LlamaMtmdVisualModel& model, QString systemPrompt)
        : m_model(model), m_systemPrompt(std::move(systemPrompt)) {}

    void generate(const std::vector<VisualMessageContent>& userContents, const VisualGenerationOptions& options,
                  const std::function<void(const VisualGenerationResponse&)>& onResponse) override {
        m_model.generate(m_systemPrompt, userContents, options, onResponse);
    }

private:
    LlamaMtmdVisualModel& m_model;
    QString m_systemPrompt;
};

LlamaMtmdVisualModel::LlamaMtmdVisualModel(std::unique_ptr<Runtime> runtime) : m_runtime(std::move(runtime)) {}

LlamaMtmdVisualModel::~LlamaMtmdVisualModel() = default;

std::unique_ptr<LlamaMtmdVisualModel> LlamaMtmdVisualModel::loadOnThreads(const std::filesystem::path& model,
                                                                          const std::filesystem::path& projector,
                                                                          int threads) {
    InferenceRuntime::ensureInitialized();
    auto rt = std::make_unique<Runtime>();

    auto modelParams = llama_model_default_params();
    modelParams.n_gpu_layers = 0;
    rt->model.reset(llama_model_load_from_file(model.c_str(), modelParams));
    // A projector file loads as a model too, but has neither a decoder nor a vocabulary.
    if (!rt->model || !llama_model_has_decoder(rt->model.get()) ||
        llama_vocab_n_tokens(llama_model_get_vocab(rt->model.get())) <= 0)
        throw InferenceError(QStringLiteral("The vision-language model could not be loaded."));
    const char* tmpl = llama_model_chat_template(rt->model.get(), nullptr);
    if (!tmpl) throw InferenceError(QStringLiteral("The vision-language model has no chat template."));
    rt->chatTemplate = tmpl;
    if (!applyChatTemplate(rt->chatTemplate, "system", "user"))
        throw InferenceError(QStringLiteral("The vision-language model's chat template is not supported."));
    const llama_vocab* vocab = llama_model_get_vocab(rt->model.get());
    if (const llama_token bos = llama_vocab_bos(vocab); bos != LLAMA_TOKEN_NULL) {
        rt->bosText = tokenPiece(vocab, bos, true);
        rt->addsBos = llama_vocab_get_add_bos(vocab);
    }

    threads = cpuThreadCount(threads);
    rt->marker = "<__image_" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() + "__>";
    auto mediaParams = mtmd_context_params_default();
    mediaParams.use_gpu = false;
    mediaParams.print_timings = false;
    mediaParams.n_threads = threads;
    mediaParams.media_marker = rt->marker.c_str();
    rt->media.reset(mtmd_init_from_file(projector.c_str(), rt->model.get(), mediaParams));
    if (!rt->media) throw InferenceError(QStringLiteral("The vision-language projector could not be loaded."));
    if (!mtmd_support_vision(rt->media.get()))
        throw InferenceError(QStringLiteral("The vision-language projector does not take images."));

    const int32_t trained = llama_model_n_ctx_train(rt->model.get());
    auto ctxParams = llama_context_default_params();
    ctxParams.n_ctx = trained > 0 ? std::min(contextTokens, static_cast<uint32_t>(trained)) : contextTokens;
    ctxParams.n_batch = std::min(batchTokens, ctxParams.n_ctx);
    ctxParams.n_ubatch = ctxParams.n_batch;
    ctxParams.n_seq_max = 1;
    ctxParams.n_threads = threads;
    ctxParams.n_threads_batch = threads;
    ctxParams.no_perf = true;
    rt->context.reset(llama_init_from_model(rt->model.get(), ctxParams));
    if (!rt->context)
        throw InferenceError(QStringLiteral("The vision-language model could not be prepared for generation."));
    rt->threadpool = startCpuThreadpool(threads);
    llama_attach_threadpool(rt->context.get(), rt->threadpool.get(), rt->threadpool.get());
    return std::unique_ptr<LlamaMtmdVisualModel>(new LlamaMtmdVisualModel(std::move(rt)));
}

VisualMessageContent LlamaMtmdVisualModel::imageContent(const QByteArray& jpeg, int32_t maximumLongSide) {
    if (maximumLongSide < 1) throw InferenceError(QStringLiteral("The image size limit must be positive."));
    QBuffer buffer;
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    reader.setAutoDetectImageFormat(false);
    QImage image = reader.read();
    if (image.isNull()) throw InferenceError(QStringLiteral("The image could not be decoded as a JPEG."));

    const int width = image.width();
    const int height = image.height();
    if (std::max(width, height) > maximumLongSide) {
        const double scale = static_cast<double>(maximumLongSide) / std::max(width, height);
        const QSize target(std::clamp(static_cast<int>(std::lround(width * scale)), 1, maximumLongSide),
                           std::clamp(static_cast<int>(std::lround(height * scale)), 1, maximumLongSide));
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    image = image.convertToFormat(QImage::Format_RGB888);
    if (image.isNull()) throw InferenceError(QStringLiteral("The image could not be decoded as a JPEG."));

    const auto rowBytes = static_cast<size_t>(image.width()) * 3;
    std::vector<unsigned char> rgb(rowBytes * static_cast<size_t>(image.height()));
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(rgb.data() + rowBytes * static_cast<size_t>(y), image.constScanLine(y), rowBytes);
    std::shared_ptr<const Image> decoded(new Image(image.size(), std::move(rgb)));
    return {VisualMessageContent::Kind::image, {}, std::move(decoded)};
}

std::unique_ptr<VisualConversation> LlamaMtmdVisualModel::conversation(const QString& systemPrompt) {
    return std::make_unique<Conversation>(*this, systemPrompt);
}

const char* LlamaMtmdVisualModel::tokenizePrompt(const QString& systemPrompt,
                                                 const std::vector<VisualMessageContent>& userContents,
                                                 mtmd_input_chunks* chunks) {
    Runtime& rt = *m_runtime;
    // The user turn: its contents in order, one per line, each image as the marker.
    std::string user;
    std::vector<mtmd::bitmap_ptr> bitmaps;
    for (const auto& content : userContents) {
        if (&content != &userContents.front()) user += '\n';
        if (content.kind == VisualMessageContent::Kind::text) {
            user += content.text.toStdString();
            continue;
        }
        const auto* image = dynamic_cast<const Image*>(content.image.get());
        if (!image) return "The image was not prepared by this model.";
        bitmaps.emplace_back(mtmd_bitmap_init(static_cast<uint32_t>(image->size().width()),
                                              static_cast<uint32_t>(image->size().height()), image->rgb().data()));
        if (!bitmaps.back()) return "The image could not be handed to the model.";
        user += rt.marker;
    }
    auto prompt = applyChatTemplate(rt.chatTemplate, systemPrompt.toStdString(), user);
    if (!prompt) return "The conversation could not be put into the model's chat template.";
    // Exactly one beginning-of-sequence token: a template that writes it while the tokenizer adds it
    // too would give two; one that leaves it out while the tokenizer does not add it, none.
    if (!rt.bosText.empty()) {
        while (prompt->starts_with(rt.bosText)) prompt->erase(0, rt.bosText.size());
        if (!rt.addsBos) prompt->insert(0, rt.bosText);
    }

    std::vector<const mtmd_bitmap*> bitmapList;
    for (const auto& bitmap : bitmaps) bitmapList.push_back(bitmap.get());
    const mtmd_input_text text{prompt->c_str(), prompt->size(), true, true};
    if (mtmd_tokenize(rt.media.get(), chunks, &text, bitmapList.data(), bitmapList.size()) != 0)
        return "The conversation could not be tokenized.";
    return nullptr;
}

std::vector<int32_t> LlamaMtmdVisualModel::promptTokens(const QString& systemPrompt,
                                                        const std::vector<VisualMessageContent>& userContents) {
    const std::lock_guard lock(m_generating);
    mtmd::input_chunks_ptr chunks(mtmd_input_chunks_init());
    if (const char* fault = tokenizePrompt(systemPrompt, userContents, chunks.get()))
        throw InferenceError(QString::fromUtf8(fault));
    std::vector<int32_t> ids;
    for (size_t i = 0; i < mtmd_input_chunks_size(chunks.get()); ++i) {
        const mtmd_input_chunk* chunk = mtmd_input_chunks_get(chunks.get(), i);
        if (mtmd_input_chunk_get_type(chunk) != MTMD_INPUT_CHUNK_TYPE_TEXT) {
            ids.push_back(-1);
            continue;
        }
        size_t count = 0;
        const llama_token* tokens = mtmd_input_chunk_get_tokens_text(chunk, &count);
        ids.insert(ids.end(), tokens, tokens + count);
    }
    return ids;
}

void LlamaMtmdVisualModel::generate(const QString& systemPrompt, const std::vector<VisualMessageContent>& userContents,
                                    const VisualGenerationOptions& options,
                                    const std::function<void(const VisualGenerationResponse&)>& onResponse) {
    const std::lock_guard lock(m_generating);
    Runtime& rt = *m_runtime;
    auto fail = [&](const char* description) {
        onResponse({VisualGenerationResponse::Kind::error, QString::fromUtf8(description), {}});
    };

    mtmd::input_chunks_ptr chunks(mtmd_input_chunks_init());
    if (const char* fault = tokenizePrompt(systemPrompt, userContents, chunks.get())) return fail(fault);

    llama_context* ctx = rt.context.get();
    const auto contextSize = static_cast<llama_pos>(llama_n_ctx(ctx));
    if (mtmd_helper_get_n_pos(chunks.get()) >= contextSize)
        return fail("The conversation does not fit the model's context.");
    // Every reply starts from an empty context: no conversation sees another one's exchange.
    llama_memory_clear(llama_get_memory(ctx), true);
    llama_pos past = 0;
    if (mtmd_helper_eval_chunks(rt.media.get(), ctx, chunks.get(), 0, 0, static_cast<int32_t>(llama_n_batch(ctx)),
                                true, &past) != 0)
        return fail("The model could not read the conversation.");

    const llama_vocab* vocab = llama_model_get_vocab(rt.model.get());
    const auto sampler = makeSampler(options.temperature);
    Utf8StreamSplitter utf8;
    ReasoningTagSplitter reasoning;
    QString answer;
    auto deliver = [&](const std::vector<ReasoningTagSplitter::Segment>& segments) {
        for (const auto& segment : segments) {
            if (segment.reasoning) {
                onResponse({VisualGenerationResponse::Kind::reasoningChunk, segment.text, {}});
            } else {
                answer += segment.text;
                onResponse({VisualGenerationResponse::Kind::chunk, segment.text, {}});
            }
        }
    };
    // One delivery per sampled token, the last one flushing what was held back, so the chunks never
    // outnumber the tokens. Without a token limit of its own the reply is bounded by the context.
    for (int32_t sampled = 1;; ++sampled) {
        llama_token token = llama_sampler_sample(sampler.get(), ctx, -1);
        const bool endOfText = llama_vocab_is_eog(vocab, token);
        const std::string piece = endOfText ? std::string() : tokenPiece(vocab, token);
        if (endOfText || (options.maximumTokens > 0 && sampled >= options.maximumTokens)) {
            deliver(reasoning.finish(utf8.finish(piece)));
            break;
        }
        deliver(reasoning.push(utf8.push(piece)));
        if (past >= contextSize) return fail("The reply does not fit the model's context.");
        if (llama_decode(ctx, llama_batch_get_one(&token, 1)) != 0)
            return fail("The model failed while generating the reply.");
        ++past;
    }
    onResponse({VisualGenerationResponse::Kind::complete, {}, {VisualMessageContent::fromText(answer)}});
}

} // namespace glimmerdeck::inference
