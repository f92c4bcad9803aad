#pragma once

#include "engines/inference/VisualLanguageModel.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace glimmerdeck::worker::test {

// What one generation was handed.
struct FakeTurn {
    int conversation = 0; // which conversation generated it, counted from 1
    QString systemPrompt;
    std::vector<inference::VisualMessageContent::Kind> contentKinds;
    QString prompt;
    QByteArray jpeg;
    int32_t maximumLongSide = 0;
    inference::VisualGenerationOptions options;
};

// A model that answers as its script says and records every turn. Images are "decoded" when the
// bytes start like a JPEG; anything else is refused as the runtime would refuse it.
class FakeVisualModelRunner : public inference::VisualModelRunner {
public:
    using Script = std::function<std::vector<inference::VisualGenerationResponse>(const FakeTurn&)>;

    explicit FakeVisualModelRunner(Script script = describePromptAndSize);

    inference::VisualMessageContent imageContent(const QByteArray& jpeg, int32_t maximumLongSide) override;
    std::unique_ptr<inference::VisualConversation> conversation(const QString& systemPrompt) override;

    const std::vector<FakeTurn>& turns() const { return *m_turns; }

    // Two chunks: the prompt, then " (<n> bytes)" for the JPEG's size.
    static std::vector<inference::VisualGenerationResponse> describePromptAndSize(const FakeTurn& turn);

private:
    Script m_script;
    std::shared_ptr<std::vector<FakeTurn>> m_turns = std::make_shared<std::vector<FakeTurn>>();
    int m_conversations = 0;
};

inference::VisualGenerationResponse chunk(const QString& text);
inference::VisualGenerationResponse reasoningChunk(const QString& text);
inference::VisualGenerationResponse complete(std::vector<inference::VisualMessageContent> message);
inference::VisualGenerationResponse streamError(const QString& text);

} // namespace glimmerdeck::worker::test
