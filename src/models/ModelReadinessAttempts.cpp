// The per-model layer of ModelReadinessService: one attempt at each model, the attempt loops of the
// text and visual-description models, and what each outcome writes into the model's entry.

#include "models/ModelReadinessService.h"

#include "analysis/SigLIP2EmbeddingService.h"
#include "core/Clock.h"
#include "core/Executor.h"
#include "core/Settings.h"
#include "kit/TextEmbeddingProcessor.h"
#include "library/ModelDownloadTracker.h"
#include "logging/AppLogger.h"
#include "models/ModelArtifactDownloader.h"
#include "models/ModelInstaller.h"
#include "models/ModelSetupFailures.h"
#include "models/ModelSources.h"
#include "models/TextEmbeddingModelOwner.h"
#include "models/VisualDescriptionSetup.h"


#include <chrono>

namespace glimmerdeck::models {

namespace {

using LoggingConfig::Category;
using LoggingConfig::LogLevel;

QString textDisplayName() { return TextEmbeddingProcessor::ModelContract::displayName(); }
void logInfo(const QString& message) { AppLogger::info(message, Category::appLifecycle); }
void logWarning(const QString& message) { AppLogger::warning(message, Category::appLifecycle); }
void report(const QString& message, SentryIssueGroup group) {
    AppLogger::log(LogLevel::error, message, Category::searchIndexing, true, group);
}

// The delay before attempt 2 and before attempt 3.
int delayAfterFailure(int failures) { return failures == 1 ? 2 : 5; }

} // namespace

std::function<QCoro::Task<bool>()> ModelReadinessService::siglip2Availability(SigLIP2EmbeddingService& service) {
    return [&service]() -> QCoro::Task<bool> {
        if (!service.refreshAvailability()) {
            if (const auto& error = service.residencyState().availability.error) throw *error;
            throw SigLIP2Error::modelNotLoaded();
        }
        co_await service.loadModels(false);
        co_return service.residencyState().residency == SigLIP2EmbeddingService::Residency::textAndImageResident;
    };
}

std::function<void(double)> ModelReadinessService::progressReporter(const QString& modelID, QUuid session,
                                                                     double scale) {
    return [weak = weakSelf(), modelID, session, scale](double fraction) {
        Executor::mainThread().post([weak, modelID, session, scale, fraction] {
            const auto service = weak.lock();
            if (!service || !service->isCurrent(session)) return;
            // A report that arrives after its model settled must not make it look loading again.
            const auto entry = service->modelState(modelID);
            if (!entry || entry->kind() != ModelState::Kind::loading) return;
            if (modelID != visualModelID) {
                service->updateLoadProgress(modelID, std::nullopt, scale * fraction);
                return;
            }
            if (entry->isSearchReady()) return;
            service->m_deps.downloadTracker->updateProgress(visualModelID, fraction);
            service->updateLoadProgress(visualModelID, session, fraction);
        });
    };
}

QCoro::Task<> ModelReadinessService::sleepBeforeAttempt(int seconds, const CancellationToken& token) {
    try {
        co_await m_deps.clock->sleep(std::chrono::seconds(seconds), token);
    } catch (const CancellationError&) {
        // A cancelled wait ends early; the caller decides what cancellation means.
    }
}

void ModelReadinessService::failModel(const QString& modelID, const QString& message, const std::exception_ptr& error) {
    if (ModelSetupFailures::meansNoNetwork(error)) m_noNetworkFailures.insert(modelID, message);
    else m_noNetworkFailures.remove(modelID);
    updateModel(modelID, [&message](const ModelState& s) { return s.fail(message); });
}

void ModelReadinessService::applyOutcome(const QString& modelID, bool ok) {
    updateModel(modelID, [ok](const ModelState& s) {
        return s.setReadiness(ok ? Readiness::ready : Readiness::pending).settle().setProgress(ok ? 1.0 : 0.0);
    });
}

bool ModelReadinessService::hasUsableSigLIP2Artifacts() const {
    return m_deps.sources->resolveSigLIP2Artifacts().has_value();
}

QCoro::Task<ModelReadinessService::TextAttempt> ModelReadinessService::prepareTextEmbeddingModel(Work work) {
    const auto self = shared_from_this();
    if (!isCurrent(work.session) || work.token.isCancelled()) co_return TextAttempt::failed;
    m_lastTextDownloadError = nullptr;
    if (!m_deps.sources->isTextEmbeddingModelInstalled()) {
        if (!m_deps.installer->hasDownload(ModelManifest::textEmbeddingKey)) {
            logWarning(QStringLiteral("ModelReadinessService: %1 is not installed and this build has no download for it (%2)")
                           .arg(textDisplayName(), ModelArtifactDownloader::DownloadError::caseName(
                                                       ModelArtifactDownloader::DownloadError::Kind::archiveUnavailable)));
            co_return TextAttempt::unavailable;
        }
        try {
            const auto progress = progressReporter(textModelID, work.session, 0.9);
            auto installing = m_deps.installer->installTextEmbedding(m_deps.sources->textEmbeddingInstallFolder(),
                                                                     progress, work.token);
            co_await std::move(installing);
        } catch (...) {
            report(QStringLiteral("Qwen download or verification failed: ") +
                       ModelSetupFailures::describe(std::current_exception()),
                   SentryIssueGroup::modelDownload(SentryModel::qwen));
            m_lastTextDownloadError = std::current_exception();
            co_return TextAttempt::failed;
        }
        if (!isCurrent(work.session) || work.token.isCancelled()) co_return TextAttempt::failed;
    }
    const bool loaded = co_await m_deps.textModel->preloadModel();
    if (!loaded)
        report(QStringLiteral("Qwen setup failed at model loading"), SentryIssueGroup::modelLoad(SentryModel::qwen));
    co_return loaded ? TextAttempt::ready : TextAttempt::failed;
}

QCoro::Task<> ModelReadinessService::loadTextEmbeddingModelWithRetries(Work work) {
    const auto self = shared_from_this();
    if (!isCurrent(work.session)) co_return;
    logInfo(QStringLiteral("ModelReadinessService: Loading SemanticSearchService model (%1)").arg(textDisplayName()));
    updateModel(textModelID, [](const ModelState& s) { return s.beginLoading(); });
    int failures = 0;
    TextAttempt outcome = TextAttempt::failed;
    while (true) {
        outcome = co_await prepareTextEmbeddingModel(work);
        // Without an archive every attempt would fail the same way at once.
        if (outcome != TextAttempt::failed || ++failures == maxAttempts) break;
        if (!isCurrent(work.session)) co_return;
        co_await m_deps.textModel->reset();
        const int delay = delayAfterFailure(failures);
        logInfo(QStringLiteral("ModelReadinessService: %1 load attempt %2/%3 after %4s delay")
                    .arg(textDisplayName())
                    .arg(failures + 1)
                    .arg(maxAttempts)
                    .arg(delay));
        co_await sleepBeforeAttempt(delay, work.token);
    }
    if (!isCurrent(work.session)) co_return;
    if (outcome == TextAttempt::ready) {
        updateModel(textModelID, [](const ModelState& s) { return s.markReady().clearFailure().completeProgress(); });
        stopTextNetworkRetry(true);
        logInfo(QStringLiteral("ModelReadinessService: SemanticSearchService model (%1) loaded successfully")
                    .arg(textDisplayName()));
    } else if (outcome == TextAttempt::unavailable) {
        // No network retry either: a reconnection cannot bring an archive this build does not have.
        updateModel(textModelID, [](const ModelState& s) {
            return s.fail(ModelSetupFailures::noDownloadInThisBuild(textDisplayName(), QStringLiteral("text-embedding")));
        });
    } else {
        failModel(textModelID,
                  ModelSetupFailures::textModelFailedToInitialize(ModelSetupFailures::downloadFailureReason(m_lastTextDownloadError)),
                  m_lastTextDownloadError);
        AppLogger::log(LogLevel::error,
                       QStringLiteral("ModelReadinessService: SemanticSearchService model (%1) failed to initialize after "
                                      "%2 attempts")
                           .arg(textDisplayName())
                           .arg(maxAttempts),
                       Category::appLifecycle, false);
        installTextNetworkRetryObserver();
    }
    updateModel(textModelID, [](const ModelState& s) { return s.settle(); });
    refreshAggregate();
}

QCoro::Task<bool> ModelReadinessService::downloadSigLIP2Artifacts(Work work) {
    const auto self = shared_from_this();
    if (hasUsableSigLIP2Artifacts()) co_return true;
    if (!isCurrent(work.session) || work.token.isCancelled()) co_return false;
    if (!m_deps.installer->hasDownload(ModelManifest::siglip2Key)) {
        logWarning(QStringLiteral("ModelReadinessService: SigLIP 2 is not installed and this build has no download for it "
                                  "(archiveUnavailable)"));
        updateModel(siglip2ModelID, [](const ModelState& s) {
            return s.fail(ModelSetupFailures::noDownloadInThisBuild(QStringLiteral("SigLIP 2"), QStringLiteral("siglip2")));
        });
        co_return false;
    }
    try {
        const auto progress = progressReporter(siglip2ModelID, work.session, 1.0);
        auto installing = m_deps.installer->installSigLIP2(m_deps.sources->siglip2InstallFolder(),
                                                           &ModelSources::isCompleteSigLIP2Install, progress, work.token);
        co_await std::move(installing);
    } catch (...) {
        const auto error = std::current_exception();
        if (isCurrent(work.session) && !work.token.isCancelled()) {
            report(QStringLiteral("SigLIP 2 setup failed at artifact preparation: ") + ModelSetupFailures::describe(error),
                   SentryIssueGroup::modelDownload(SentryModel::siglip2));
            failModel(siglip2ModelID, ModelSetupFailures::siglip2DownloadFailed(ModelSetupFailures::downloadFailureReason(error)),
                      error);
        }
        co_return false;
    }
    co_return isCurrent(work.session) && hasUsableSigLIP2Artifacts();
}

QCoro::Task<bool> ModelReadinessService::setUpSigLIP2(Work work) {
    const auto self = shared_from_this();
    if (!isCurrent(work.session)) co_return false;
    m_deps.settings->remove(siglip2LoadedKey);
    const bool prepared =
        m_deps.prepareSigLIP2Artifacts ? co_await m_deps.prepareSigLIP2Artifacts() : co_await downloadSigLIP2Artifacts(work);
    if (!isCurrent(work.session)) co_return false;
    if (!prepared) {
        const auto state = modelState(siglip2ModelID);
        if (state && !state->text())
            updateModel(siglip2ModelID, [](const ModelState& s) { return s.fail(ModelSetupFailures::siglip2PreparationFailed()); });
        co_return false;
    }
    bool available = false;
    try {
        available = co_await m_deps.checkVisualEncoderAvailability();
    } catch (...) {
        const auto error = std::current_exception();
        if (isCurrent(work.session) && !work.token.isCancelled()) {
            report(QStringLiteral("SigLIP 2 setup failed at model loading: ") + ModelSetupFailures::describe(error),
                   SentryIssueGroup::modelLoad(SentryModel::siglip2));
            updateModel(siglip2ModelID,
                        [](const ModelState& s) { return s.fail(ModelSetupFailures::siglip2LoadFailedAfterDownload()); });
        }
        co_return false;
    }
    const bool current = isCurrent(work.session);
    if (available && current) m_deps.settings->setBool(siglip2LoadedKey, true);
    co_return available && current;
}

QCoro::Task<bool> ModelReadinessService::warmUpSigLIP2(Work work) {
    const auto self = shared_from_this();
    if (!isCurrent(work.session)) co_return false;
    updateModel(siglip2ModelID, [](const ModelState& s) { return s.beginLoading().clearFailure(); });
    refreshAggregate();
    const bool ok = co_await setUpSigLIP2(work);
    if (!isCurrent(work.session)) co_return false;
    applyOutcome(siglip2ModelID, ok);
    if (ok) {
        updateModel(siglip2ModelID, [](const ModelState& s) { return s.clearFailure(); });
        logInfo(QStringLiteral("ModelReadinessService: SigLIP 2 warm-up completed successfully"));
    } else {
        const auto state = modelState(siglip2ModelID);
        if (state && !state->text())
            updateModel(siglip2ModelID, [](const ModelState& s) { return s.fail(ModelSetupFailures::siglip2LoadFailed()); });
        logWarning(QStringLiteral("ModelReadinessService: SigLIP 2 warm-up failed"));
    }
    refreshAggregate();
    co_return ok;
}

QCoro::Task<bool> ModelReadinessService::prepareVisualArtifacts(Work work) {
    try {
        const auto progress = progressReporter(visualModelID, work.session, 1.0);
        co_await m_deps.visualDescription->prepareArtifacts(progress);
        co_return true;
    } catch (...) {
        AppLogger::log(LogLevel::error,
                       QStringLiteral("ModelReadinessService: low-OCR visual model download failed: ") +
                           ModelSetupFailures::describe(std::current_exception()),
                       Category::appLifecycle, true, SentryIssueGroup::modelDownload(SentryModel::describer));
        co_return false;
    }
}

QCoro::Task<bool> ModelReadinessService::prepareVisualArtifactsWithRetries(Work work) {
    const auto self = shared_from_this();
    if (!isCurrent(work.session)) co_return false;
    auto& tracker = *m_deps.downloadTracker;
    tracker.beginDownload(visualModelID);
    struct FinishDownload {
        library::ModelDownloadTracker& tracker;
        ~FinishDownload() { tracker.finishDownload(visualModelID); }
    } finish{tracker};
    int failures = 0;
    bool ok = false;
    while (isCurrent(work.session)) {
        ok = co_await prepareVisualArtifacts(work);
        if (ok || ++failures == maxAttempts) break;
        if (!isCurrent(work.session)) co_return false;
        co_await sleepBeforeAttempt(delayAfterFailure(failures), work.token);
        if (work.token.isCancelled()) co_return false;
    }
    if (!isCurrent(work.session)) co_return false;
    if (!ok) {
        installVisualNetworkRetryObserver();
        co_return false;
    }
    removeVisualNetworkRetryObserver();
    co_await m_deps.visualDescription->resumeAfterArtifactsReady();
    co_return true;
}

void ModelReadinessService::beginSetupModelLoading() {
    const auto state = modelState(visualModelID);
    if (!state || !state->isSearchReady())
        updateModel(visualModelID, [](const ModelState& s) { return s.beginLoading().clearFailure().resetProgress(); });
    refreshAggregate();
}

QCoro::Task<bool> ModelReadinessService::loadSetupModels(Work work) {
    const auto self = shared_from_this();
    if (!isCurrent(work.session)) co_return false;
    beginSetupModelLoading();
    const bool ok = co_await prepareVisualArtifactsWithRetries(work);
    if (!isCurrent(work.session)) co_return false;
    applyOutcome(visualModelID, ok);
    updateModel(visualModelID, [ok](const ModelState& s) { return s.setAvailability(ok); });
    refreshAggregate();
    co_return ok;
}

QCoro::Task<> ModelReadinessService::loadSetupModelsIfBlockingReady() {
    const auto self = shared_from_this();
    if (!isBlockingReady()) co_return;
    const QUuid session = m_activeLoadSessionID;
    const Work work{session, {}}; // named: GCC 12 may destroy a temporary in a co_await twice
    const bool ok = co_await loadSetupModels(work);
    if (!isCurrent(session)) co_return;
    if (!ok) setLoadingError(setupErrorSummary());
    refreshAggregate();
}

} // namespace glimmerdeck::models
