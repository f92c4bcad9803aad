#pragma once

#include <QString>

namespace glimmerdeck::descriptions {

// The one text naming the current description settings (model, model files, prompts, generation
// options, acceptance policy) and its SHA-256. Every stored input hash begins with that digest, so a
// change of any entry makes every description stored under the old settings stale. Built once per
// process by the description service; immutable afterwards, so it is safe to read from any thread.
class VisualSettingsFingerprint {
public:
    struct Inputs {
        QString artifactSignature;         // model and projector files, sizes and digests
        QString systemPrompt;              // of the worker request
        QString imagePrompt;               // sent with every image of the worker request
        QString acceptancePolicySignature; // the rules that accept or reject a sentence
    };

    static constexpr int maxLongSide = 512;
    static constexpr int maxTokens = 64;
    static constexpr float temperature = 0.1F;

    explicit VisualSettingsFingerprint(const Inputs& inputs);

    // The nine "name:value" entries joined by "|".
    const QString& text() const { return m_text; }
    // SHA-256 of text() in UTF-8, 64 lower-case hexadecimal digits.
    const QString& settingsHash() const { return m_settingsHash; }

private:
    QString m_text;
    QString m_settingsHash;
};

} // namespace glimmerdeck::descriptions
