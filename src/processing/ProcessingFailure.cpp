/*
 * Turns failure values into text and hashes. Reasons are built through two factories, so that the
 * kind that carries values is made only together with its loader reason. The messages say what
 * went wrong in words for the user, while imageLoadDiagnostics counts the loader reasons and
 * decode details of a whole batch into one compact suffix. The hashes cover the same values that
 * equality compares, which lets failures serve as keys in Qt's hashed containers.
 */
#include "processing/ProcessingFailure.h"

#include "core/Assert.h"

#include <QHashFunctions>

#include <map>

namespace glimmerdeck::processing {

using library::FileChange;
using library::ImageFileFormat;

namespace {

// These names become part of the tally keys in imageLoadDiagnostics. The switch has no default, so
// a compiler can warn about an enumerator left out; the empty text after it is reached only by a
// value outside the enumeration.
QString formatText(ImageFileFormat format) {
    switch (format) {
    case ImageFileFormat::png: return QStringLiteral("png");
    case ImageFileFormat::jpeg: return QStringLiteral("jpeg");
    case ImageFileFormat::heif: return QStringLiteral("heif");
    case ImageFileFormat::gif: return QStringLiteral("gif");
    case ImageFileFormat::tiff: return QStringLiteral("tiff");
    case ImageFileFormat::webp: return QStringLiteral("webp");
    case ImageFileFormat::avif: return QStringLiteral("avif");
    case ImageFileFormat::bmp: return QStringLiteral("bmp");
    case ImageFileFormat::other: return QStringLiteral("other");
    case ImageFileFormat::unknown: return QStringLiteral("unknown");
    }
    return {};
}

QString fileChangeText(FileChange change) {
    switch (change) {
    case FileChange::changed: return QStringLiteral("changed");
    case FileChange::unchanged: return QStringLiteral("unchanged");
    case FileChange::unavailable: return QStringLiteral("unavailable");
    }
    return {};
}

// std::map keeps the keys in ascending text order, as the rendering wants.
using Tally = std::map<QString, int>;

// A tally of png counted twice and gif once gives "gif=1, png=2"; an empty tally gives empty text.
QString render(const Tally& tally) {
    QStringList entries;
    for (const auto& [key, count] : tally) entries.append(key + QLatin1Char('=') + QString::number(count));
    return entries.join(QStringLiteral(", "));
}

} // namespace

ProcessingFailure::Reason ProcessingFailure::Reason::of(Kind kind) {
    // An image load failure made here would have no loader reason, and imageLoadDiagnostics, which
    // goes by that reason, would leave it out of its counts.
    GLIMMERDECK_ASSERT(kind != Kind::imageLoadFailed);
    return Reason(kind);
}

ProcessingFailure::Reason ProcessingFailure::Reason::imageLoadFailed(
    library::ImageLoadFailureReason reason, std::optional<library::FileImageDecodeDiagnostics> diagnostics) {
    Reason r(Kind::imageLoadFailed);
    r.m_loadReason = reason;
    r.m_diagnostics = diagnostics;
    return r;
}

QString ProcessingFailure::Reason::message() const {
    switch (m_kind) {
    case Kind::onboardingIncomplete: return QStringLiteral("Processing is unavailable until onboarding is complete.");
    case Kind::imageLoadFailed: return QStringLiteral("A screenshot image could not be loaded.");
    case Kind::requiredImageUnavailable: return QStringLiteral("A required screenshot image was unavailable.");
    case Kind::visualEmbeddingUnavailable: return QStringLiteral("Visual search processing was temporarily unavailable.");
    case Kind::visualEmbeddingGenerationFailed: return QStringLiteral("A visual search embedding could not be generated.");
    case Kind::visualEmbeddingPersistenceFailed: return QStringLiteral("A visual search embedding could not be saved.");
    case Kind::textPersistenceFailed: return QStringLiteral("A screenshot's recognised text could not be saved.");
    case Kind::fingerprintPersistenceFailed: return QStringLiteral("A screenshot fingerprint could not be saved.");
    case Kind::semanticEmbeddingPersistenceFailed: return QStringLiteral("A text search embedding could not be saved.");
    }
    return {};
}

QString ProcessingFailure::rawValue(Stage stage) {
    switch (stage) {
    case Stage::preflight: return QStringLiteral("preflight");
    case Stage::imageLoad: return QStringLiteral("imageLoad");
    case Stage::query: return QStringLiteral("query");
    case Stage::visualEmbedding: return QStringLiteral("visualEmbedding");
    case Stage::fingerprint: return QStringLiteral("fingerprint");
    case Stage::semanticEmbedding: return QStringLiteral("semanticEmbedding");
    }
    return {};
}

std::optional<ProcessingFailure::Stage> ProcessingFailure::stageFromRawValue(QStringView text) {
    // Compares against rawValue, so both directions share one set of texts. A new stage must be
    // added to this list as well, or its stored text would not be read back.
    for (Stage stage : {Stage::preflight, Stage::imageLoad, Stage::query, Stage::visualEmbedding, Stage::fingerprint,
                        Stage::semanticEmbedding}) {
        if (text == rawValue(stage)) return stage;
    }
    return std::nullopt;
}

QStringList ProcessingFailure::messages(const QList<ProcessingFailure>& failures) {
    QStringList out;
    out.reserve(failures.size());
    for (const ProcessingFailure& failure : failures) out.append(failure.reason.message());
    return out;
}

QString ProcessingFailure::imageLoadDiagnostics(const QList<ProcessingFailure>& failures) {
    Tally reasons;
    Tally details;
    for (const ProcessingFailure& failure : failures) {
        const auto loadReason = failure.reason.imageLoadFailureReason();
        // Skips every failure of another kind, as only image load failures have a loader reason.
        if (!loadReason) continue;
        ++reasons[library::rawValue(*loadReason)];
        if (const auto& diagnostics = failure.reason.fileDecodeDiagnostics()) {
            // Each failure with diagnostics adds one to exactly three keys: format, frame and
            // metadata. Two unchanged PNG files without a frame give "format_png=2,
            // frame_missing=2, metadata_unchanged=2".
            ++details[QStringLiteral("format_") + formatText(diagnostics->format)];
            ++details[diagnostics->hasFrame ? QStringLiteral("frame_present") : QStringLiteral("frame_missing")];
            ++details[QStringLiteral("metadata_") + fileChangeText(diagnostics->fileChange)];
        }
    }
    // Details are counted only after a reason, so without reasons there are no details either.
    if (reasons.empty()) return {};
    QString suffix = QStringLiteral(" Image load failures: ") + render(reasons) + QLatin1Char('.');
    if (!details.empty()) suffix += QStringLiteral(" File decode details: ") + render(details) + QLatin1Char('.');
    return suffix;
}

size_t qHash(const ProcessingFailure::Reason& reason, size_t seed) noexcept {
    const auto& diagnostics = reason.fileDecodeDiagnostics();
    // An absent value is hashed as -1, and the presence of diagnostics is hashed as well. A field
    // may be left out of the hash at the cost of more collisions, but one that equality ignores
    // must not be added, or equal reasons could hash differently.
    return qHashMulti(seed, static_cast<int>(reason.kind()),
                      reason.imageLoadFailureReason() ? static_cast<int>(*reason.imageLoadFailureReason()) : -1,
                      diagnostics.has_value(), diagnostics ? static_cast<int>(diagnostics->format) : -1,
                      diagnostics && diagnostics->hasFrame, diagnostics ? static_cast<int>(diagnostics->fileChange) : -1);
}

size_t qHash(const ProcessingFailure& failure, size_t seed) noexcept {
    // Hashing the presence of the id separately tells a batch failure without an id from a failure
    // whose id is empty text; equality keeps those two apart as well.
    return qHashMulti(seed, failure.assetID.has_value(), failure.assetID.value_or(QString()),
                      static_cast<int>(failure.stage), static_cast<int>(failure.retryDisposition), failure.reason);
}

} // namespace glimmerdeck::processing
