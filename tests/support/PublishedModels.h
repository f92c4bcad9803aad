#pragma once

#include <QByteArray>
#include <QString>

namespace glimmerdeck::test {

class FakeModelHub;

// Small generated models published on a fake hub as their publishers publish the real ones: the text
// model as one GGUF file, SigLIP 2 as a safetensors checkpoint with its configuration and tokenizer,
// the visual-description model as two GGUF files. `manifest` is the local model manifest that pins
// them, to give the app. The generated files are written under `folder` first. No test framework: a
// model that cannot be written or read back throws std::runtime_error.
struct PublishedModels {
    static inline const QString textRepository = QStringLiteral("publisher/text-embedding");
    static inline const QString siglip2Repository = QStringLiteral("publisher/siglip2");
    static inline const QString visualRepository = QStringLiteral("publisher/visual");
    static inline const QString commit = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    static inline const QString textFile = QStringLiteral("text-embedding-Q8_0.gguf");
    static inline const QString siglip2Weights = QStringLiteral("model.safetensors");

    QByteArray manifest;
    qint64 textSize = 0;

    PublishedModels(FakeModelHub& hub, const QString& folder);
};

} // namespace glimmerdeck::test
