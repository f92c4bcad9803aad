#pragma once

#include "core/CancellationToken.h"
#include "core/NotificationCenter.h"
#include "models/ModelReadinessProviding.h"
#include "core/TaskHandle.h"
#include "models/OnboardingModelReadinessProviding.h"
#include "models/ReadinessState.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace glimmerdeck {
class Clock;
class SigLIP2EmbeddingService;
class Settings;
namespace library {
class ModelDownloadTracker;
}
} // namespace glimmerdeck

namespace glimmerdeck::models {

class ModelInstaller;
class ModelSources;
class TextEmbeddingModelOwner;
class VisualDescriptionSetup;

// The single main-thread object that knows how ready the three local models are (the text-embedding
// model, SigLIP 2 and the visual-description model): one state per model, the aggregate flags and
// texts derived from them, the launch decision, and the readiness questions of the processing
// state machine. Every published property announces a change only when its value really changed.
//
// It also brings the models up, in load sessions: the blocking load that launch and onboarding wait
// on, the background warm-up after a skipped launch screen, the deferred warm-up of the setup model,
// per-model attempts with fixed delays, retries when the network returns, cancellation and retry.
// Every piece of load work belongs to the session current when it started and changes state only
// while that session is still current, checked again after every wait.
//
// Main thread only. Own it through a std::shared_ptr: a task captures it weakly (one that finds it
// gone ends at once) and holds it only while it runs.
class ModelReadinessService : public QObject,
                              public ModelReadinessProviding,
                              public OnboardingModelReadinessProviding,
                              public std::enable_shared_from_this<ModelReadinessService> {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString currentModelName READ currentModelName NOTIFY currentModelNameChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool isBlockingReady READ isBlockingReady NOTIFY isBlockingReadyChanged)
    Q_PROPERTY(bool isReady READ isReady NOTIFY isReadyChanged)
    Q_PROPERTY(bool isLaunchUISkipped READ isLaunchUISkipped NOTIFY isLaunchUISkippedChanged)
    Q_PROPERTY(bool isSearchReady READ isSearchReady NOTIFY isSearchReadyChanged)

public:
    // Models are named after the service that owns them.
    static inline const QString textModelID = QStringLiteral("SemanticSearchService");
    static inline const QString siglip2ModelID = QStringLiteral("SigLIP2EmbeddingService");
    static inline const QString visualModelID = QStringLiteral("LowOCRVisualDescriptionService");
    static const QStringList& allModelIdentifiers();
    static const QStringList& blockingModelIdentifiers(); // the text model, then SigLIP 2
    static const QStringList& setupModelIdentifiers();    // the visual-description model
    // An identifier outside the catalogue displays as itself.
    static QString displayName(const QString& identifier);

    // Persisted by the text model's owner after each successful load, and by the SigLIP 2 setup.
    static inline const QString textModelLoadedKey = QStringLiteral("SemanticSearchService.hasEmbeddings");
    static inline const QString siglip2LoadedKey = QStringLiteral("SigLIP2EmbeddingService.modelLoaded");

    enum class LaunchPhase { searchReadinessFlag, qwenPreloadEnd, siglipPreloadEnd };

    struct Dependencies {
        std::shared_ptr<Settings> settings;
        std::shared_ptr<Clock> clock; // the delays between attempts
        NotificationCenter* notificationCenter = nullptr;   // "NetworkStatusChanged"
        library::ModelDownloadTracker* downloadTracker = nullptr;
        std::shared_ptr<ModelSources> sources;
        std::shared_ptr<ModelInstaller> installer;
        TextEmbeddingModelOwner* textModel = nullptr;
        VisualDescriptionSetup* visualDescription = nullptr;
        // Whether the SigLIP 2 encoders load and are resident; may throw (see siglip2Availability).
        std::function<QCoro::Task<bool>()> checkVisualEncoderAvailability;
        // Replaces the SigLIP 2 download when given.
        std::function<QCoro::Task<bool>()> prepareSigLIP2Artifacts;
        std::function<void(LaunchPhase)> markLaunchPhase; // optional
    };

    // The availability check over the SigLIP 2 service: when its model files resolve, loads both
    // encoders and answers whether both are resident; otherwise throws the error it recorded for
    // its unavailability, or modelNotLoaded.
    static std::function<QCoro::Task<bool>()> siglip2Availability(SigLIP2EmbeddingService& service);

    static inline const QString networkStatusChanged = QStringLiteral("NetworkStatusChanged");
    static constexpr int maxAttempts = 3;

    // The process's service, made on first use over the dependencies the composition root installed
    // with setSharedDependencies and kept for the process; nothing before they are. Main thread.
    static std::shared_ptr<ModelReadinessService> shared();
    // Has no effect once the shared service exists. Main thread.
    static void setSharedDependencies(Dependencies dependencies);

    // Construction reads the persisted flags and decides whether the blocking launch screen can be
    // skipped: both models were set up before and their files are still installed.
    explicit ModelReadinessService(Dependencies dependencies);
    ~ModelReadinessService() override;

    const ReadinessState& readinessState() const { return m_state; }
    bool isLoading() const override { return m_state.loadingActive; }
    double progress() const override { return m_state.progress; }
    QString currentModelName() const { return m_state.currentModelName; }
    QString errorMessage() const override { return m_state.loadingError.value_or(QString()); }
    bool isBlockingReady() const { return m_state.blocking == Readiness::ready; }
    bool isReady() const override { return m_state.all == Readiness::ready; }
    bool isLaunchUISkipped() const { return m_state.launchUI == ReadinessState::LaunchUI::skipped; }
    bool isSearchReady() const { return m_state.search == Readiness::ready; }
    const QMap<QString, ModelState>& models() const { return m_state.models; }
    QUuid activeLoadSessionID() const { return m_activeLoadSessionID; }

    // Queries of the processing state machine.
    // Both search models may be used and neither is loading: what the load sessions wait for.
    bool areProcessingModelsReady() const;
    // Per kind of search: ready when its model is search-ready, or idle after an earlier run set it
    // up; otherwise why not, from its entry and whether its files are installed (read only then).
    SearchModelReadiness searchModelReadiness() const override;
    SearchModelStatus searchModelStatus(SearchModelStatus::Search search) const;
    bool canSkipBlockingLoad() const override;
    bool needsBackgroundWarmUp() const override;
    // The models and the search readiness; the persisted set-up flags only change with a load, which
    // changes the models too, and so does a download that installs the files.
    void observeProcessingReadiness(QObject* context, std::function<void()> onChange) override;
    bool areBlockingModelsResident() const;
    bool areSetupModelsReady() const;

    void setSearchReadiness(bool ready);
    // A load report; one with a session other than the current one is dropped. Search-ready models
    // and models without an entry are left alone.
    void updateLoadProgress(const QString& modelID, const std::optional<QUuid>& session, double progress);
    // The named models become loading at 0, every other catalogued model idle at 0.
    void resetModelStates(const QSet<QString>& loading);
    void refreshAggregate();

    // Applies one transformation to a model's entry, announcing `models`; an absent entry stays absent.
    void updateModel(const QString& modelID, const std::function<ModelState(const ModelState&)>& change);
    // Records `message` as the model's failure, after the download error `error` (none for other failures).
    void failModel(const QString& modelID, const QString& message, const std::exception_ptr& error);

    QStringList blockingErrorLines() const;
    QStringList setupErrorLines() const;
    QString blockingErrorSummary() const;
    QString setupErrorSummary() const;
    void completeLoadingWithErrors();

    // Load sessions.
    // Returns when the blocking load it started or joined (or the warm-up it waited for) has ended;
    // at once when nothing needs loading. At most one blocking load runs; later callers join it.
    QCoro::Task<> loadSearchModels(bool includeSetupModels) override;
    void startBackgroundWarmUp() override;
    // Makes every running session stale and cancels its tasks; model states stay as they are.
    void cancelModelWorkTasks();
    // The same, then waits for the visual-description preparation and every cancelled task to end.
    QCoro::Task<> cancelActiveModelWork();
    // Stops what is being downloaded or loaded, as the person asked: every model still loading is
    // marked failed with downloadStopped(), so that a retry offers itself; what was fetched stays
    // for that retry to resume.
    QCoro::Task<> stopModelDownloads();
    // Cancels, resets the models (and the text model's owner), and loads again.
    QCoro::Task<> retryModelLoading(bool includeSetupModels);
    QCoro::Task<> loadAllModels() override { return loadSearchModels(true); }
    QCoro::Task<> retryAllModels() override { return retryModelLoading(true); }

    bool isTextNetworkRetryArmed() const { return m_textNetworkObserver.has_value(); }
    bool isVisualNetworkRetryArmed() const { return m_visualNetworkObserver.has_value(); }

Q_SIGNALS:
    void isLoadingChanged();
    void progressChanged();
    void currentModelNameChanged();
    void errorMessageChanged();
    void isBlockingReadyChanged();
    void isReadyChanged();
    void isLaunchUISkippedChanged();
    void isSearchReadyChanged();
    void modelsChanged();

private:
    // The load session a piece of work belongs to and the cancellation of the task running it.
    struct Work {
        QUuid session;
        CancellationToken token;
    };
    enum class TextAttempt { ready, failed, unavailable };

    bool isCurrent(const QUuid& session) const { return session == m_activeLoadSessionID; }
    std::weak_ptr<ModelReadinessService> weakSelf() { return weak_from_this(); }

    // Sessions.
    QUuid beginLoadSession(const QSet<QString>& models);
    QCoro::Task<> performBlockingLoad(Work work, bool includeSetupModels);
    QCoro::Task<> runWarmUp(Work work, QUuid token);
    void finishWarmUp(const QUuid& token);
    void scheduleRemainingSetupWarmUp(const QUuid& session);

    // Per-model attempts.
    QCoro::Task<TextAttempt> prepareTextEmbeddingModel(Work work);
    QCoro::Task<> loadTextEmbeddingModelWithRetries(Work work);
    QCoro::Task<bool> warmUpSigLIP2(Work work);
    QCoro::Task<bool> setUpSigLIP2(Work work);
    QCoro::Task<bool> downloadSigLIP2Artifacts(Work work);
    QCoro::Task<bool> loadSetupModels(Work work);
    void beginSetupModelLoading();
    QCoro::Task<bool> prepareVisualArtifactsWithRetries(Work work);
    QCoro::Task<bool> prepareVisualArtifacts(Work work);
    QCoro::Task<> loadSetupModelsIfBlockingReady();
    QCoro::Task<> sleepBeforeAttempt(int seconds, const CancellationToken& token);
    void applyOutcome(const QString& modelID, bool ok); // setReadiness, settle, setProgress
    bool hasUsableSigLIP2Artifacts() const;
    // Progress from any thread, applied on the main thread while the session is current.
    std::function<void(double)> progressReporter(const QString& modelID, QUuid session, double scale);

    // Network-restored retries.
    void installTextNetworkRetryObserver();
    void stopTextNetworkRetry(bool cancelTask);
    void scheduleTextNetworkRetry();
    QCoro::Task<> retryTextAfterNetworkRestore(CancellationToken cancellation);
    void finishTextNetworkRetry(const QUuid& token);
    void installVisualNetworkRetryObserver();
    void removeVisualNetworkRetryObserver();
    void scheduleVisualNetworkRetry();
    void finishVisualNetworkRetry(const QUuid& token);
    NotificationObservation observeReconnection(void (ModelReadinessService::*schedule)());

    // Compared writes: each announces its aspect only when the value changes.
    void setLoadingActive(bool active);
    void setLoadingError(const std::optional<QString>& error);
    void setBlocking(Readiness value);
    void setAll(Readiness value);
    void setLaunchUISkipped();
    void setProgressValue(double value);
    void setCurrentModelName(const QString& name);
    std::optional<ModelState> modelState(const QString& modelID) const;
    bool persistedProcessingModels() const;
    void markLaunchPhase(LaunchPhase phase) const;

    Dependencies m_deps;
    ReadinessState m_state;
    QUuid m_activeLoadSessionID = QUuid::createUuid();
    std::shared_ptr<TaskHandle> m_loadAllTask;
    std::shared_ptr<TaskHandle> m_warmUpTask;
    std::optional<QUuid> m_warmUpToken;
    std::shared_ptr<TaskHandle> m_remainingSetupTask;
    std::shared_ptr<TaskHandle> m_textRetryTask;
    std::optional<QUuid> m_textRetryToken;
    std::shared_ptr<TaskHandle> m_visualRetryTask;
    std::optional<QUuid> m_visualRetryToken;
    std::optional<NotificationObservation> m_textNetworkObserver;
    std::optional<NotificationObservation> m_visualNetworkObserver;
    // Why the text model's last download failed, for its failure message; none after a good one.
    std::exception_ptr m_lastTextDownloadError;
    // The failure messages, by model, of downloads that found no network: while a model's entry still
    // shows that message, its status says so.
    QHash<QString, QString> m_noNetworkFailures;
};

} // namespace glimmerdeck::models
