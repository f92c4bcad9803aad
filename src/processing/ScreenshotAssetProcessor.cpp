#include "processing/ScreenshotAssetProcessor.h"

#include "analysis/OCRService.h"
#include "core/GlimmerdeckError.h"
#include "processing/ProcessingLog.h"

#include <QSize>

#include <algorithm>
#include <optional>

namespace glimmerdeck::processing {

using library::ScreenshotSource;
using Outcome = ScreenshotAssetProcessingOutcome;
using Disposition = Outcome::Disposition;
using Kind = Disposition::Kind;
using Stage = ProcessingFailure::Stage;
using RetryDisposition = ProcessingFailure::RetryDisposition;
using Reason = ProcessingFailure::Reason;
using ReasonKind = Reason::Kind;

namespace {

// `unavailable`: the batch may not use SigLIP 2, or its files are unusable; the tiles wait, and that
// is no failure.
enum class VisualReadiness { ready, unavailable, encoderUnavailable };

// What the asset still needs, from what the stores hold.
struct AssetWorkPlan {
    bool needsQuery = false;                   // no processed marker
    bool needsOCR = false;                     // semantic processing on and no recognised text cached
    VisualReadiness visualReadiness = VisualReadiness::ready; // ready whenever tile vectors are stored
    bool needsVisualEmbedding = false;         // ready and no tile vectors
    bool needsFingerprint = false;             // neither a duplicate signature nor a stored fingerprint

    bool hasWork() const { return needsQuery || needsOCR || needsVisualEmbedding || needsFingerprint; }
    bool tilesStored() const { return visualReadiness == VisualReadiness::ready && !needsVisualEmbedding; }
};

// An outcome ends the asset; nothing means the work goes on.
using End = std::optional<Outcome>;


} // namespace

// The state of one asset's way through process(); lives in that call's frame.
class ScreenshotAssetProcessor::Run {
public:
    Run(const ScreenshotProcessingDependencies& dependencies, ScreenshotSource source, Context context,
        CancellationToken token)
        : m_deps(dependencies), m_source(std::move(source)), m_assetId(m_source.id()), m_context(std::move(context)),
          m_token(std::move(token)) {}

    QCoro::Task<Outcome> process() {
        m_plan = co_await makeWorkPlan();
        m_hasVisual = m_plan.tilesStored();
        if (m_plan.hasWork()) {
            if (End stop = co_await loadAssetImage(initialLongSide())) co_return *stop;
        }
        if (End stop = co_await reuseDuplicate()) co_return *stop;
        if (End stop = co_await runQueryStep()) co_return *stop;
        if (End stop = co_await runVisualStep()) co_return *stop;
        if (End stop = co_await runFingerprintStep()) co_return *stop;
        if (End stop = co_await runSemanticStep()) co_return *stop;
        co_await writeMarker();
        Outcome finished = co_await finishProcessing();
        co_return finished;
    }

private:
    QCoro::Task<AssetWorkPlan> makeWorkPlan() {
        AssetWorkPlan plan;
        plan.needsQuery = !co_await m_deps.query->isAssetProcessed(m_assetId);
        plan.needsOCR = m_context.semanticProcessingEnabled && !co_await m_deps.ocr->hasCachedText(m_assetId);
        const bool hasVisualEmbedding = co_await m_deps.visual->hasVisualEmbedding(m_assetId);
        if (hasVisualEmbedding) {
            plan.visualReadiness = VisualReadiness::ready;
        } else if (!m_context.visualProcessingEnabled || !m_deps.visual->hasUsableArtifacts()) {
            plan.visualReadiness = VisualReadiness::unavailable;
        } else {
            // Makes the encoder resident before the image is loaded.
            plan.visualReadiness = co_await m_deps.visual->ensureImageEncoderLoaded(m_token)
                                       ? VisualReadiness::ready
                                       : VisualReadiness::encoderUnavailable;
        }
        plan.needsVisualEmbedding = plan.visualReadiness == VisualReadiness::ready && !hasVisualEmbedding;
        plan.needsFingerprint = !co_await m_deps.fingerprints->ensureDuplicateSignature(m_assetId);
        co_return plan;
    }

    // After a duplicate's results were taken over: the encoder and the signature are not asked again.
    QCoro::Task<AssetWorkPlan> refreshWorkPlan(AssetWorkPlan old) {
        AssetWorkPlan plan = old;
        plan.needsQuery = !co_await m_deps.query->isAssetProcessed(m_assetId);
        plan.needsOCR = m_context.semanticProcessingEnabled && !co_await m_deps.ocr->hasCachedText(m_assetId);
        const bool hasVisualEmbedding = co_await m_deps.visual->hasVisualEmbedding(m_assetId);
        if (hasVisualEmbedding) plan.visualReadiness = VisualReadiness::ready;
        plan.needsVisualEmbedding = old.visualReadiness == VisualReadiness::ready && !hasVisualEmbedding;
        co_return plan;
    }

    int initialLongSide() const {
        if (m_plan.needsQuery || m_plan.needsOCR) return OCRService::firstPassMaxLongSide;
        if (m_plan.needsVisualEmbedding) return visualLongSide;
        return fingerprintLongSide;
    }

    QCoro::Task<End> loadAssetImage(int longSide) {
        const bool isPhotos = m_source.photosAsset() != nullptr;
        if (isPhotos && m_context.shouldSkipICloudAssets()) {
            ProcessingLog::warning(QStringLiteral("Skipping 1 iCloud asset after repeated network failures in this batch"));
            m_context.recordICloudNetworkFailure(m_source, false);
            co_return end(Disposition::networkFailed(false));
        }
        const library::ImageLoadResult result = co_await m_deps.loadImage(m_source, longSide);
        switch (result.kind()) {
        case library::ImageLoadResult::Kind::success:
            if (isPhotos) m_context.resetICloudNetworkFailures();
            m_image = result.image();
            co_return std::nullopt;
        case library::ImageLoadResult::Kind::permanentFailure: {
            ProcessingLog::warning(QStringLiteral("Permanent failure loading image for 1 asset"));
            if (const auto* file = m_source.customAsset()) co_await m_deps.customAssetFailures->recordPermanentFailure(*file);
            const Reason reason = Reason::imageLoadFailed(*result.failureReason(), result.diagnostics());
            co_return end(Disposition::of(Kind::failed), {failure(Stage::imageLoad, RetryDisposition::blocking, reason)});
        }
        case library::ImageLoadResult::Kind::cancelled: co_return end(Disposition::of(Kind::cancelled));
        case library::ImageLoadResult::Kind::networkFailure:
            ProcessingLog::warning(QStringLiteral("Network failure loading image for 1 asset — queuing for retry"));
            m_context.recordICloudNetworkFailure(m_source, true);
            co_return end(Disposition::networkFailed(true));
        }
        co_return end(Disposition::of(Kind::cancelled));
    }

    // A file whose content matches an indexed screenshot takes over that one's stored results. Photos
    // assets get their fingerprint in the fingerprint step, when it is needed.
    QCoro::Task<End> reuseDuplicate() {
        if (!m_source.customAsset() || !m_image) co_return std::nullopt;
        m_fingerprint = co_await m_deps.generateFingerprint(m_source, *m_image);
        if (End stop = check()) co_return stop;
        const CacheReuseOutcome reuse = co_await m_deps.cacheReuse->reuseCachedProcessing(m_source, *m_fingerprint);
        if (reuse.kind == CacheReuseOutcome::Kind::reused) {
            m_plan = co_await refreshWorkPlan(m_plan);
            m_hasVisual = m_plan.tilesStored();
        }
        co_return std::nullopt;
    }

    QCoro::Task<End> runQueryStep() {
        if (End stop = check()) co_return stop;
        if (m_plan.needsQuery) {
            if (!m_image) co_return imageUnavailable(Stage::query);
            m_markable = co_await m_deps.query->processScreenshot(m_source, *m_image);
            if (!m_markable) {
                // No text row (its write failed): the later steps would only recognise it again.
                if (End stop = check()) co_return stop;
                co_return end(Disposition::of(Kind::failed), {failure(Stage::query, RetryDisposition::retryable,
                                                                      Reason::of(ReasonKind::textPersistenceFailed))});
            }
        }
        if (End stop = check()) co_return stop;
        if (m_plan.needsOCR && !m_plan.needsQuery) {
            if (!m_image) co_return imageUnavailable(Stage::query);
            co_await m_deps.ocr->ensureText(m_source, *m_image);
        }
        if (End stop = check()) co_return stop;
        m_passedQuery = true;
        co_return std::nullopt;
    }

    QCoro::Task<End> runVisualStep() {
        if (End stop = check()) co_return stop;
        switch (m_plan.visualReadiness) {
        case VisualReadiness::ready:
            if (!m_plan.needsVisualEmbedding) break;
            if (!m_image) co_return imageUnavailable(Stage::visualEmbedding);
            if (End stop = co_await embedVisualVariants()) {
                const bool allRetryable = std::all_of(stop->failures.cbegin(), stop->failures.cend(), [](const auto& f) {
                    return f.retryDisposition == RetryDisposition::retryable;
                });
                if (stop->disposition.kind != Kind::failed || !allRetryable) co_return stop;
                m_carried.append(stop->failures);
            }
            break;
        case VisualReadiness::unavailable: break;
        case VisualReadiness::encoderUnavailable:
            m_carried.append(failure(Stage::visualEmbedding, RetryDisposition::retryable,
                                     Reason::of(ReasonKind::visualEmbeddingUnavailable)));
            break;
        }
        co_return std::nullopt;
    }

    // Nothing when the tile vectors were stored.
    QCoro::Task<End> embedVisualVariants() {
        const std::uint64_t generation = co_await m_deps.visual->currentVisualWriteGeneration(m_assetId);
        std::vector<TileVector> tiles;
        try {
            tiles = co_await m_deps.visual->tileEmbeddings(visualImage(), m_token);
        } catch (const CancellationError&) {
            co_return end(Disposition::of(Kind::cancelled));
        } catch (...) {
            ProcessingLog::error(QStringLiteral("SigLIP 2 embedding failed for 1 asset"));
            co_return end(Disposition::of(Kind::failed),
                          {failure(Stage::visualEmbedding, RetryDisposition::retryable,
                                   Reason::of(ReasonKind::visualEmbeddingGenerationFailed))});
        }
        if (End stop = check()) co_return stop;
        if (co_await m_deps.visual->addVisualEmbeddingVariants(m_assetId, std::move(tiles), generation)) {
            m_hasVisual = true;
            co_return std::nullopt;
        }
        if (End stop = check()) co_return stop;
        co_return end(Disposition::of(Kind::failed),
                      {failure(Stage::visualEmbedding, RetryDisposition::retryable,
                               Reason::of(ReasonKind::visualEmbeddingPersistenceFailed))});
    }

    // The recognition-sized image scaled down for the encoder; a smaller one as it is.
    QImage visualImage() const {
        const QImage& image = *m_image;
        if (std::max(image.width(), image.height()) <= visualLongSide) return image;
        return image.scaled(QSize(visualLongSide, visualLongSide), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }

    QCoro::Task<End> runFingerprintStep() {
        if (!m_plan.needsFingerprint) co_return std::nullopt;
        if (!m_image) co_return imageUnavailable(Stage::fingerprint);
        if (!m_fingerprint) m_fingerprint = co_await m_deps.generateFingerprint(m_source, *m_image);
        if (End stop = check()) co_return stop;
        try {
            co_await m_deps.fingerprints->recordFingerprint(*m_fingerprint, m_assetId);
        } catch (const CancellationError&) {
            co_return end(Disposition::of(Kind::cancelled));
        } catch (...) {
            ProcessingLog::error(QStringLiteral("Fingerprint persistence failed for 1 asset"));
            m_carried.append(failure(Stage::fingerprint, RetryDisposition::retryable,
                                     Reason::of(ReasonKind::fingerprintPersistenceFailed)));
        }
        co_return std::nullopt;
    }

    QCoro::Task<End> runSemanticStep() {
        if (!m_context.semanticProcessingEnabled) co_return std::nullopt;
        const std::uint64_t generation = co_await m_deps.semantic->currentTextWriteGeneration(m_assetId);
        if (End stop = check(m_carried)) co_return stop;
        const TextEmbeddingWriteResult result =
            co_await m_deps.semantic->addScreenshotEmbedding(m_source, false, generation, m_token);
        m_textSettled = result == TextEmbeddingWriteResult::stored || result == TextEmbeddingWriteResult::alreadyPresent ||
                        result == TextEmbeddingWriteResult::noText;
        if (End stop = check(m_carried)) co_return stop;
        switch (result) {
        case TextEmbeddingWriteResult::stored:
        case TextEmbeddingWriteResult::alreadyPresent:
        case TextEmbeddingWriteResult::noText: co_return std::nullopt;
        case TextEmbeddingWriteResult::stale: co_return end(Disposition::of(Kind::stale), m_carried);
        case TextEmbeddingWriteResult::failed: break;
        }
        QList<ProcessingFailure> failures = m_carried;
        failures.append(failure(Stage::semanticEmbedding, RetryDisposition::blocking,
                                Reason::of(ReasonKind::semanticEmbeddingPersistenceFailed)));
        co_return end(Disposition::of(Kind::failed), failures);
    }

    // The marker says the screenshot is done, so it is written last: after its text and the vectors
    // this run could make are stored. A run stopped before (a quit, a store failing) leaves it
    // unmarked and the next one does the screenshot again. Vectors the models could not make at all
    // do not hold it back; the caller has those filled in later.
    QCoro::Task<> writeMarker() {
        if (!m_plan.needsQuery || !m_markable) co_return;
        if (m_plan.needsVisualEmbedding && !m_hasVisual) co_return;
        co_await m_deps.query->markProcessed(m_assetId);
        m_markerWritten = true;
    }

    QCoro::Task<Outcome> finishProcessing() {
        if (!m_carried.isEmpty()) co_return end(Disposition::of(Kind::failed), m_carried, true);
        if (const auto* file = m_source.customAsset()) co_await m_deps.customAssetFailures->clearPermanentFailure(*file);
        co_return end(Disposition::of(Kind::processed), {}, true);
    }

    // The still-wanted check: the work goes on only while the task is not cancelled and the asset is
    // eligible. Otherwise it ends, cancelled or stale, with `kept` as its failures.
    End check(const QList<ProcessingFailure>& kept = {}) const {
        if (!m_token.isCancelled() && m_deps.assetEligibility.evaluate(m_source) == AssetEligibility::Verdict::eligible) {
            return std::nullopt;
        }
        return end(Disposition::of(m_token.isCancelled() ? Kind::cancelled : Kind::stale), kept);
    }

    Outcome imageUnavailable(Stage stage) const {
        return end(Disposition::of(Kind::failed),
                   {failure(stage, RetryDisposition::blocking, Reason::of(ReasonKind::requiredImageUnavailable))});
    }

    ProcessingFailure failure(Stage stage, RetryDisposition disposition, Reason reason) const {
        return ProcessingFailure{m_assetId, stage, disposition, std::move(reason)};
    }

    Outcome end(Disposition disposition, QList<ProcessingFailure> failures = {}, bool coreCompleted = false) const {
        Outcome::MissingVectors missing;
        if (m_passedQuery && (!m_plan.needsQuery || m_markerWritten)) {
            missing.text = !m_textSettled;
            missing.visual = !m_hasVisual;
        }
        return Outcome{disposition, std::move(failures), coreCompleted, missing};
    }

    const ScreenshotProcessingDependencies& m_deps;
    const ScreenshotSource m_source;
    const QString m_assetId;
    const Context m_context;
    const CancellationToken m_token;

    AssetWorkPlan m_plan;
    std::optional<QImage> m_image;
    std::optional<QString> m_fingerprint; // a file's, computed once for the duplicate look-up and storage
    QList<ProcessingFailure> m_carried;   // retryable failures the work went on after
    bool m_passedQuery = false;           // the query step ran to its end
    bool m_markable = false;              // the query step left a text row: the marker may follow
    bool m_markerWritten = false;
    bool m_hasVisual = false;             // tile vectors are stored
    bool m_textSettled = false;           // a text vector is stored, or there was no text to embed
};

ScreenshotAssetProcessor::ScreenshotAssetProcessor(ScreenshotProcessingDependencies dependencies)
    : m_dependencies(std::move(dependencies)) {}

QCoro::Task<ScreenshotAssetProcessingOutcome> ScreenshotAssetProcessor::process(ScreenshotSource source, Context context,
                                                                              CancellationToken token) const {
    Run run(m_dependencies, std::move(source), std::move(context), std::move(token));
    auto running = run.process();
    Outcome outcome = co_await std::move(running);
    co_return outcome;
}

} // namespace glimmerdeck::processing
