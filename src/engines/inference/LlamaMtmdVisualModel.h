#pragma once

#include "engines/inference/VisualLanguageModel.h"

#include <QSize>

#include <cstdint>

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

struct mtmd_input_chunks;

namespace glimmerdeck::inference {

// A vision-language model run by llama.cpp, with its projector run by mtmd. The prompt is the model's own
// chat template: the system prompt, then one user turn holding its contents in order (an image where its
// marker stands). Sampling uses a fixed seed, so the same conversation gives the same reply. Chunks are
// whole UTF-8 characters. llama.cpp applies chat templates without a thinking switch, so whatever the
// options say, text between think tags comes as reasoning chunks and never enters the reply. The model
// has one context: replies are generated one at a time, and conversations must not outlive the model.
class LlamaMtmdVisualModel final : public VisualModelRunner {
public:
    // A decoded image: packed RGB pixels at the size the model receives. Made only by imageContent, so
    // the pixels always fill the size.
    class Image final : public VisualImage {
    public:
        QSize size() const { return m_size; }
        const std::vector<unsigned char>& rgb() const { return m_rgb; }

    private:
        friend class LlamaMtmdVisualModel;
        Image(QSize size, std::vector<unsigned char> rgb) : m_size(size), m_rgb(std::move(rgb)) {}
        QSize m_size;
        std::vector<unsigned char> m_rgb;
    };

    // A VisualModelLoader, running on `threads` threads, on every core this process may use when not positive
    // (cpuThreadCount). Throws InferenceError when either file cannot be loaded, the projector takes no images
    // or the model's chat template cannot be applied.
    static std::unique_ptr<LlamaMtmdVisualModel> loadOnThreads(const std::filesystem::path& model,
                                                               const std::filesystem::path& projector, int threads);
    ~LlamaMtmdVisualModel() override;
    LlamaMtmdVisualModel(const LlamaMtmdVisualModel&) = delete;
    LlamaMtmdVisualModel& operator=(const LlamaMtmdVisualModel&) = delete;

    // Accepts JPEG only; the image is scaled down (aspect kept) only when its longer side exceeds the limit.
    VisualMessageContent imageContent(const QByteArray& jpeg, int32_t maximumLongSide) override;
    std::unique_ptr<VisualConversation> conversation(const QString& systemPrompt) override;

    // The token ids the model reads for this conversation, each image's chunk as one -1: the prompt
    // begins with exactly one beginning-of-sequence token, whether the chat template writes its text,
    // the tokenizer adds it, or both. Exposed for checks of the prompt; throws InferenceError.
    std::vector<int32_t> promptTokens(const QString& systemPrompt, const std::vector<VisualMessageContent>& userContents);

private:
    struct Runtime;
    class Conversation;

    explicit LlamaMtmdVisualModel(std::unique_ptr<Runtime> runtime);
    // Fills `chunks`; the fault's description when the conversation cannot be tokenized.
    const char* tokenizePrompt(const QString& systemPrompt, const std::vector<VisualMessageContent>& userContents,
                               mtmd_input_chunks* chunks);
    void generate(const QString& systemPrompt, const std::vector<VisualMessageContent>& userContents,
                  const VisualGenerationOptions& options,
                  const std::function<void(const VisualGenerationResponse&)>& onResponse);

    std::unique_ptr<Runtime> m_runtime;
    std::mutex m_generating; // the one context serves one reply at a time
};

} // namespace glimmerdeck::inference
