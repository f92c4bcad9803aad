/*
 * Stands in for the visual model: it checks an image's leading bytes, wraps them unchanged, and
 * answers each generation from a script. The runner hands each conversation a number, a copy of
 * the script and a shared pointer to one list of turns. Generating first rebuilds what was handed
 * over into a turn, records it, and then plays the script's responses into the callback. The free
 * functions build the responses that scripts return.
 */
#include "FakeVisualModel.h"

#include "engines/inference/InferenceError.h"

namespace glimmerdeck::worker::test {

using inference::VisualGenerationOptions;
using inference::VisualGenerationResponse;
using inference::VisualMessageContent;

namespace {

// Carries the bytes and the size limit from imageContent to generate, where a cast gets them back
// for the recorded turn.
struct FakeImage : inference::VisualImage {
    FakeImage(QByteArray bytes, int32_t side) : jpeg(std::move(bytes)), maximumLongSide(side) {}
    QByteArray jpeg;
    int32_t maximumLongSide;
};

class FakeConversation : public inference::VisualConversation {
public:
    FakeConversation(int number, QString systemPrompt, FakeVisualModelRunner::Script script,
                     std::shared_ptr<std::vector<FakeTurn>> turns)
        : m_number(number), m_systemPrompt(std::move(systemPrompt)), m_script(std::move(script)),
          m_turns(std::move(turns)) {}

    void generate(const std::vector<VisualMessageContent>& userContents, const VisualGenerationOptions& options,
                  const std::function<void(const VisualGenerationResponse&)>& onResponse) override {
        // The values follow the order of FakeTurn's fields; the empty ones are filled in by the
        // loop below.
        FakeTurn turn{m_number, m_systemPrompt, {}, {}, {}, 0, options};
        for (const VisualMessageContent& content : userContents) {
            turn.contentKinds.push_back(content.kind);
            // A later text content replaces an earlier one, so the prompt is the last text of the
            // message.
            if (content.kind == VisualMessageContent::Kind::text) turn.prompt = content.text;
            // The cast gives null for a content without an image, which leaves the turn's bytes
            // and limit as they were.
            if (const auto* image = dynamic_cast<const FakeImage*>(content.image.get())) {
                turn.jpeg = image->jpeg;
                turn.maximumLongSide = image->maximumLongSide;
            }
        }
        // Recording comes before the script runs, so a turn is kept even when its stream reports
        // an error or the callback throws.
        m_turns->push_back(turn);
        for (const VisualGenerationResponse& response : m_script(turn)) onResponse(response);
    }

private:
    int m_number;
    QString m_systemPrompt;
    FakeVisualModelRunner::Script m_script;
    std::shared_ptr<std::vector<FakeTurn>> m_turns;
};

} // namespace

FakeVisualModelRunner::FakeVisualModelRunner(Script script) : m_script(std::move(script)) {}

VisualMessageContent FakeVisualModelRunner::imageContent(const QByteArray& jpeg, int32_t maximumLongSide) {
    // Only the first three bytes are compared. A file with this start and a broken rest is
    // accepted, and one shorter than three bytes is refused.
    if (!jpeg.startsWith("\xFF\xD8\xFF")) throw inference::InferenceError(QStringLiteral("The image is not a JPEG"));
    return {VisualMessageContent::Kind::image, {}, std::make_shared<FakeImage>(jpeg, maximumLongSide)};
}

std::unique_ptr<inference::VisualConversation> FakeVisualModelRunner::conversation(const QString& systemPrompt) {
    // The increment comes first, so the first conversation gets number 1. Sharing the list lets
    // the runner show the turns after a conversation is destroyed.
    return std::make_unique<FakeConversation>(++m_conversations, systemPrompt, m_script, m_turns);
}

std::vector<VisualGenerationResponse> FakeVisualModelRunner::describePromptAndSize(const FakeTurn& turn) {
    return {chunk(turn.prompt), chunk(QStringLiteral(" (%1 bytes)").arg(turn.jpeg.size()))};
}

VisualGenerationResponse chunk(const QString& text) {
    return {VisualGenerationResponse::Kind::chunk, text, {}};
}

VisualGenerationResponse reasoningChunk(const QString& text) {
    return {VisualGenerationResponse::Kind::reasoningChunk, text, {}};
}

VisualGenerationResponse complete(std::vector<VisualMessageContent> message) {
    return {VisualGenerationResponse::Kind::complete, {}, std::move(message)};
}

VisualGenerationResponse streamError(const QString& text) {
    return {VisualGenerationResponse::Kind::error, text, {}};
}

} // namespace glimmerdeck::worker::test
