#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace glimmerdeck::inference {

// A decoded image, ready for the runtime that decoded it; opaque to callers.
class VisualImage {
public:
    virtual ~VisualImage() = default;
};

// One piece of a chat message.
struct VisualMessageContent {
    enum class Kind { text, image };
    Kind kind = Kind::text;
    QString text;                              // text
    std::shared_ptr<const VisualImage> image;  // image

    static VisualMessageContent fromText(QString text) { return {Kind::text, std::move(text), {}}; }
};

// Unset fields keep the runtime's defaults; the three here are applied in this order.
struct VisualGenerationOptions {
    int32_t maximumTokens = 0;
    float temperature = 0;
    bool enableThinking = false;
};

// One element of a generation stream.
struct VisualGenerationResponse {
    enum class Kind { chunk, reasoningChunk, complete, error };
    Kind kind = Kind::chunk;
    QString text;                               // chunk, reasoningChunk: the piece; error: its description
    std::vector<VisualMessageContent> message;  // complete: the whole assistant message
};

// A fresh exchange with one system prompt; never shared between images.
class VisualConversation {
public:
    virtual ~VisualConversation() = default;
    // Generates the reply to one user turn, handing each response to `onResponse` in order; returns once
    // the stream has ended. Runtime failures arrive as an error response, never as an exception.
    virtual void generate(const std::vector<VisualMessageContent>& userContents,
                          const VisualGenerationOptions& options,
                          const std::function<void(const VisualGenerationResponse&)>& onResponse) = 0;
};

// A vision-language model loaded with its projector, usable for any number of conversations.
class VisualModelRunner {
public:
    virtual ~VisualModelRunner() = default;
    // Decodes JPEG bytes and scales them so that the longer side is at most `maximumLongSide`.
    // Throws InferenceError (with a description) when the bytes cannot be used.
    virtual VisualMessageContent imageContent(const QByteArray& jpeg, int32_t maximumLongSide) = 0;
    virtual std::unique_ptr<VisualConversation> conversation(const QString& systemPrompt) = 0;
};

// Loads a model and its projector to run on `threads` CPU threads, on every core this process may use
// when it is 0; throws InferenceError carrying the failure's description.
using VisualModelLoader = std::function<std::unique_ptr<VisualModelRunner>(
    const std::filesystem::path& model, const std::filesystem::path& projector, int threads)>;

} // namespace glimmerdeck::inference
