#pragma once

#include "models/ReadinessState.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace glimmerdeck {
class Settings;
}

namespace glimmerdeck::models {

class ModelSources;

// The single main-thread object that knows how ready the three local models are (the text-embedding
// model, SigLIP 2 and the visual-description model): one state per model, the aggregate flags and
// texts derived from them, the launch decision, and the readiness questions of the processing
// state machine. Every published property announces a change only when its value really changed.
class ModelReadinessService : public QObject, public std::enable_shared_from_this<ModelReadinessService> {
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
        std::shared_ptr<ModelSources> sources;
        std::function<void(LaunchPhase)> markLaunchPhase; // optional
    };

    // Construction reads the persisted flags and decides whether the blocking launch screen can be
    // skipped: both models were set up before and their files are still installed.
    explicit ModelReadinessService(Dependencies dependencies);
    ~ModelReadinessService() override;

    const ReadinessState& readinessState() const { return m_state; }
    bool isLoading() const { return m_state.loadingActive; }
    double progress() const { return m_state.progress; }
    QString currentModelName() const { return m_state.currentModelName; }
    QString errorMessage() const { return m_state.loadingError.value_or(QString()); }
    bool isBlockingReady() const { return m_state.blocking == Readiness::ready; }
    bool isReady() const { return m_state.all == Readiness::ready; }
    bool isLaunchUISkipped() const { return m_state.launchUI == ReadinessState::LaunchUI::skipped; }
    bool isSearchReady() const { return m_state.search == Readiness::ready; }
    const QMap<QString, ModelState>& models() const { return m_state.models; }
    QUuid activeLoadSessionID() const { return m_activeLoadSessionID; }

    // Queries of the processing state machine.
    bool areProcessingModelsReady() const;
    bool canSkipBlockingLoad() const;
    bool needsBackgroundWarmUp() const;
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

    QStringList blockingErrorLines() const;
    QStringList setupErrorLines() const;
    QString blockingErrorSummary() const;
    QString setupErrorSummary() const;
    void completeLoadingWithErrors();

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
};

} // namespace glimmerdeck::models
