#pragma once

#include "library/ImageLoadResult.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace glimmerdeck::processing {

// One problem that kept a screenshot, or a whole batch, from being indexed. Failures are values
// inside a batch's result; they are never thrown.
struct ProcessingFailure {
    // The step that failed. Its raw values are stored and compared as text.
    enum class Stage { preflight, imageLoad, query, visualEmbedding, fingerprint, semanticEmbedding };

    enum class RetryDisposition {
        retryable, // a later run may succeed
        blocking,  // the same input fails again, or the whole batch did not start
    };

    // What went wrong, with its user-facing message. Only `imageLoadFailed` carries values: the
    // loader's reason and, for files, its decode diagnostics.
    class Reason {
    public:
        enum class Kind {
            onboardingIncomplete,
            imageLoadFailed,
            requiredImageUnavailable,
            visualEmbeddingUnavailable,
            visualEmbeddingGenerationFailed,
            visualEmbeddingPersistenceFailed,
            textPersistenceFailed,
            fingerprintPersistenceFailed,
            semanticEmbeddingPersistenceFailed,
        };

        // Any kind but `imageLoadFailed`, which needs its values.
        static Reason of(Kind kind);
        static Reason imageLoadFailed(library::ImageLoadFailureReason reason,
                                      std::optional<library::FileImageDecodeDiagnostics> diagnostics);

        Kind kind() const { return m_kind; }
        // With `imageLoadFailed` only.
        std::optional<library::ImageLoadFailureReason> imageLoadFailureReason() const { return m_loadReason; }
        const std::optional<library::FileImageDecodeDiagnostics>& fileDecodeDiagnostics() const { return m_diagnostics; }

        // The same for every `imageLoadFailed`, whatever it carries.
        QString message() const;

        friend bool operator==(const Reason&, const Reason&) = default;

    private:
        explicit Reason(Kind kind) : m_kind(kind) {}

        Kind m_kind;
        std::optional<library::ImageLoadFailureReason> m_loadReason;
        std::optional<library::FileImageDecodeDiagnostics> m_diagnostics;
    };

    // The screenshot's asset id; none for a failure of the whole batch.
    std::optional<QString> assetID;
    Stage stage;
    RetryDisposition retryDisposition;
    Reason reason;

    // "preflight", "imageLoad", "query", "visualEmbedding", "fingerprint", "semanticEmbedding".
    static QString rawValue(Stage stage);
    // Exactly those six texts; anything else (letter case included) gives nothing.
    static std::optional<Stage> stageFromRawValue(QStringView text);

    // The message of each failure's reason, in order; repeats are kept.
    static QStringList messages(const QList<ProcessingFailure>& failures);
    // " Image load failures: <reason tally>." and, when any carried diagnostics,
    // " File decode details: <detail tally>."; each tally "key=count" sorted by key and joined with
    // ", ". Empty when no failure is an image load failure. Meant to follow the joined messages.
    static QString imageLoadDiagnostics(const QList<ProcessingFailure>& failures);

    friend bool operator==(const ProcessingFailure&, const ProcessingFailure&) = default;
};

size_t qHash(const ProcessingFailure::Reason& reason, size_t seed = 0) noexcept;
size_t qHash(const ProcessingFailure& failure, size_t seed = 0) noexcept;

} // namespace glimmerdeck::processing
