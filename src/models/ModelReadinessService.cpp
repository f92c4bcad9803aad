#include "models/ModelReadinessService.h"

#include "core/Settings.h"
#include "logging/AppLogger.h"
#include "models/ModelInstaller.h"
#include "models/ModelManifest.h"
#include "models/ModelSources.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace glimmerdeck::models {

namespace {

using LoggingConfig::Category;

void logInfo(const QString& message) { AppLogger::info(message, Category::appLifecycle); }

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

QString summary(const QStringList& lines, const QString& fallback) {
    if (lines.isEmpty()) return fallback;
    return QStringLiteral("Model loading errors: ") + lines.join(QStringLiteral("; "));
}

struct SharedSlot {
    std::optional<ModelReadinessService::Dependencies> dependencies;
    std::shared_ptr<ModelReadinessService> service;
};

SharedSlot& sharedSlot() {
    static auto* const slot = new SharedSlot; // lives for the whole process
    return *slot;
}

} // namespace

std::shared_ptr<ModelReadinessService> ModelReadinessService::shared() {
    SharedSlot& slot = sharedSlot();
    if (!slot.service && slot.dependencies) slot.service = std::make_shared<ModelReadinessService>(*slot.dependencies);
    return slot.service;
}

void ModelReadinessService::setSharedDependencies(Dependencies dependencies) {
    SharedSlot& slot = sharedSlot();
    if (!slot.service) slot.dependencies = std::move(dependencies);
}

const QStringList& ModelReadinessService::allModelIdentifiers() {
    static const QStringList ids{textModelID, siglip2ModelID, visualModelID};
    return ids;
}

const QStringList& ModelReadinessService::blockingModelIdentifiers() {
    static const QStringList ids{textModelID, siglip2ModelID};
    return ids;
}

const QStringList& ModelReadinessService::setupModelIdentifiers() {
    static const QStringList ids{visualModelID};
    return ids;
}

QString ModelReadinessService::displayName(const QString& identifier) {
    static const QHash<QString, QString> names{
        {textModelID, QStringLiteral("Qwen3 0.6B Text Embeddings")},
        {siglip2ModelID, QStringLiteral("SigLIP 2 Visual Embeddings")},
        {visualModelID, QStringLiteral("Liquid LFM2.5-VL-450M Screen Understanding")},
    };
    return names.value(identifier, identifier);
}

ModelReadinessService::ModelReadinessService(Dependencies dependencies) : m_deps(std::move(dependencies)) {
    Settings& settings = *m_deps.settings;
    // A flag counts only while its model's files are installed; a stale one is removed, so that a
    // deleted model is loaded (and downloaded) again instead of being taken as ready.
    const auto countedFlag = [&settings](const QString& key, bool installed) {
        const bool set = settings.boolValue(key).value_or(false);
        if (set && !installed) settings.remove(key);
        return set && installed;
    };
    const bool text = countedFlag(textModelLoadedKey, m_deps.sources->isTextEmbeddingModelInstalled());
    const bool siglip2 = countedFlag(siglip2LoadedKey, m_deps.sources->resolveSigLIP2Artifacts().has_value());
    resetModelStates({});
    const bool skipBlockingUI = text && siglip2;
    if (skipBlockingUI) m_state.launchUI = ReadinessState::LaunchUI::skipped;
    setSearchReadiness(skipBlockingUI);
    logInfo(QStringLiteral("ModelReadinessService: Initialized (skipBlockingUI=%1), Persisted: Semantic=%2, SigLIP2=%3")
                .arg(flag(isLaunchUISkipped()), flag(text), flag(siglip2)));
}

ModelReadinessService::~ModelReadinessService() = default;

void ModelReadinessService::markLaunchPhase(LaunchPhase phase) const {
    if (m_deps.markLaunchPhase) m_deps.markLaunchPhase(phase);
}

std::optional<ModelState> ModelReadinessService::modelState(const QString& modelID) const {
    const auto it = m_state.models.constFind(modelID);
    if (it == m_state.models.constEnd()) return std::nullopt;
    return *it;
}

void ModelReadinessService::updateModel(const QString& modelID,
                                        const std::function<ModelState(const ModelState&)>& change) {
    const auto it = m_state.models.find(modelID);
    if (it == m_state.models.end()) return;
    *it = change(*it);
    Q_EMIT modelsChanged();
}

void ModelReadinessService::setLoadingActive(bool active) {
    if (m_state.loadingActive == active) return;
    m_state.loadingActive = active;
    Q_EMIT isLoadingChanged();
}

void ModelReadinessService::setLoadingError(const std::optional<QString>& error) {
    if (m_state.loadingError == error) return;
    m_state.loadingError = error;
    Q_EMIT errorMessageChanged();
}

void ModelReadinessService::setBlocking(Readiness value) {
    if (m_state.blocking == value) return;
    m_state.blocking = value;
    Q_EMIT isBlockingReadyChanged();
}

void ModelReadinessService::setAll(Readiness value) {
    if (m_state.all == value) return;
    m_state.all = value;
    Q_EMIT isReadyChanged();
}

void ModelReadinessService::setLaunchUISkipped() {
    if (isLaunchUISkipped()) return;
    m_state.launchUI = ReadinessState::LaunchUI::skipped;
    Q_EMIT isLaunchUISkippedChanged();
}

void ModelReadinessService::setProgressValue(double value) {
    if (m_state.progress == value) return;
    m_state.progress = value;
    Q_EMIT progressChanged();
}

void ModelReadinessService::setCurrentModelName(const QString& name) {
    if (m_state.currentModelName == name) return;
    m_state.currentModelName = name;
    Q_EMIT currentModelNameChanged();
}

void ModelReadinessService::setSearchReadiness(bool ready) {
    const Readiness value = ready ? Readiness::ready : Readiness::pending;
    if (m_state.search != value) {
        m_state.search = value;
        Q_EMIT isSearchReadyChanged();
    }
    if (ready) markLaunchPhase(LaunchPhase::searchReadinessFlag);
}

void ModelReadinessService::updateLoadProgress(const QString& modelID, const std::optional<QUuid>& session,
                                               double progress) {
    if (session && *session != m_activeLoadSessionID) return;
    const auto state = modelState(modelID);
    if (!state || state->isSearchReady()) return;
    const double clamped = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
    updateModel(modelID, [&](const ModelState& s) {
        const ModelState next = s.setProgress(clamped);
        return progress < 1 ? next.beginLoading() : next;
    });
    refreshAggregate();
}

void ModelReadinessService::resetModelStates(const QSet<QString>& loading) {
    for (const auto& id : allModelIdentifiers())
        m_state.models.insert(id, loading.contains(id) ? ModelState::loading(0, Readiness::pending) : ModelState::idle(0));
    Q_EMIT modelsChanged();
}

void ModelReadinessService::refreshAggregate() {
    const QStringList& catalogue = allModelIdentifiers();
    double sum = 0;
    int count = 0;
    QStringList loadingModels;
    bool allReady = true;
    for (auto it = m_state.models.cbegin(); it != m_state.models.cend(); ++it) {
        const ModelState& state = it.value();
        if (state.kind() != ModelState::Kind::ready &&
            !(state.kind() == ModelState::Kind::failed && state.readiness() == Readiness::ready))
            allReady = false;
        if (!catalogue.contains(it.key())) continue;
        ++count;
        const double p = std::isnan(state.progress()) ? 0.0 : std::clamp(state.progress(), 0.0, 1.0);
        sum += state.isSearchReady() ? 1.0 : p;
        if (state.kind() == ModelState::Kind::loading) loadingModels << it.key();
    }
    setProgressValue(count == 0 ? 0.0 : sum / count);

    QString current;
    if (!loadingModels.isEmpty()) {
        const auto unfinished = std::find_if(loadingModels.cbegin(), loadingModels.cend(),
                                             [this](const QString& id) { return m_state.models.constFind(id)->progress() < 1; });
        current = displayName(unfinished != loadingModels.cend() ? *unfinished : loadingModels.first());
    }
    setCurrentModelName(current);
    setLoadingActive(!loadingModels.isEmpty());
    setAll(allReady ? Readiness::ready : Readiness::pending);

    const bool blockingReady = std::all_of(blockingModelIdentifiers().cbegin(), blockingModelIdentifiers().cend(),
                                           [this](const QString& id) {
                                               const auto state = modelState(id);
                                               return state && state->isSearchReady();
                                           });
    if (blockingReady) {
        if (!isSearchReady()) {
            setSearchReadiness(true);
            logInfo(QStringLiteral("ModelReadinessService: Processing search models ready, enabling search"));
        }
        setBlocking(Readiness::ready);
    } else {
        setBlocking(Readiness::pending);
    }
    logInfo(QStringLiteral("ModelReadinessService: Progress %1%, Ready: %2, Loading: %3")
                .arg(static_cast<int>(m_state.progress * 100))
                .arg(flag(isReady()), flag(isLoading())));
}

bool ModelReadinessService::persistedProcessingModels() const {
    return m_deps.settings->boolValue(textModelLoadedKey).value_or(false) &&
           m_deps.settings->boolValue(siglip2LoadedKey).value_or(false);
}

bool ModelReadinessService::areBlockingModelsResident() const {
    if (!isBlockingReady()) return false;
    return std::none_of(blockingModelIdentifiers().cbegin(), blockingModelIdentifiers().cend(), [this](const QString& id) {
        const auto state = modelState(id);
        return state && state->kind() == ModelState::Kind::loading;
    });
}

bool ModelReadinessService::areProcessingModelsReady() const {
    const auto& blocking = blockingModelIdentifiers();
    const bool allSearchReady = std::all_of(blocking.cbegin(), blocking.cend(), [this](const QString& id) {
        const auto state = modelState(id);
        return state && state->isSearchReady();
    });
    if (!allSearchReady && !isSearchReady() && !persistedProcessingModels()) return false;
    return std::none_of(blocking.cbegin(), blocking.cend(), [this](const QString& id) {
        const auto state = modelState(id);
        return state && state->kind() == ModelState::Kind::loading;
    });
}

SearchModelReadiness ModelReadinessService::searchModelReadiness() const {
    return {searchModelStatus(SearchModelStatus::Search::semantic), searchModelStatus(SearchModelStatus::Search::visual)};
}

SearchModelStatus ModelReadinessService::searchModelStatus(SearchModelStatus::Search search) const {
    using Phase = SearchModelStatus::Phase;
    const bool semantic = search == SearchModelStatus::Search::semantic;
    const ModelState state = modelState(semantic ? textModelID : siglip2ModelID).value_or(ModelState::idle(0));
    SearchModelStatus status{search, Phase::ready, state.progress(), {}};
    if (state.isSearchReady()) return status;
    // Set up on an earlier run (the flag counts only while its files stay installed) and not being
    // loaded again: its first use loads it.
    if (state.kind() == ModelState::Kind::idle &&
        m_deps.settings->boolValue(semantic ? textModelLoadedKey : siglip2LoadedKey).value_or(false)) {
        return status;
    }
    const bool installed = semantic ? m_deps.sources->isTextEmbeddingModelInstalled()
                                    : m_deps.sources->resolveSigLIP2Artifacts().has_value();
    switch (state.kind()) {
    case ModelState::Kind::idle: status.phase = installed ? Phase::notLoaded : Phase::notInstalled; break;
    case ModelState::Kind::loading: status.phase = installed ? Phase::loading : Phase::downloading; break;
    case ModelState::Kind::failed:
        status.phase = installed ? Phase::failed : Phase::notInstalled;
        status.failure = state.text().value_or(QString());
        status.failedForNoNetwork = !installed && !status.failure.isEmpty() &&
                                    m_noNetworkFailures.value(semantic ? textModelID : siglip2ModelID) == status.failure;
        break;
    case ModelState::Kind::ready: break; // search-ready, answered above
    }
    // Only a model without its files needs a download.
    if (status.phase == Phase::notInstalled && m_deps.installer) {
        status.canDownload =
            m_deps.installer->hasDownload(semantic ? ModelManifest::textEmbeddingKey : ModelManifest::siglip2Key);
    }
    return status;
}

void ModelReadinessService::observeProcessingReadiness(QObject* context, std::function<void()> onChange) {
    connect(this, &ModelReadinessService::modelsChanged, context, onChange);
    connect(this, &ModelReadinessService::isSearchReadyChanged, context, std::move(onChange));
}

bool ModelReadinessService::canSkipBlockingLoad() const { return isLaunchUISkipped() || areProcessingModelsReady(); }

bool ModelReadinessService::needsBackgroundWarmUp() const {
    const auto& blocking = blockingModelIdentifiers();
    if (!isLaunchUISkipped() || blocking.isEmpty()) return false;
    const bool someNotReady = std::any_of(blocking.cbegin(), blocking.cend(), [this](const QString& id) {
        const auto state = modelState(id);
        return !state || !state->isSearchReady();
    });
    const bool someLoading = std::any_of(blocking.cbegin(), blocking.cend(), [this](const QString& id) {
        const auto state = modelState(id);
        return state && state->kind() == ModelState::Kind::loading;
    });
    return someNotReady && !someLoading;
}

bool ModelReadinessService::areSetupModelsReady() const {
    return std::all_of(setupModelIdentifiers().cbegin(), setupModelIdentifiers().cend(), [this](const QString& id) {
        const auto state = modelState(id);
        return state && state->isSearchReady();
    });
}

namespace {
QStringList errorLines(const QMap<QString, ModelState>& models, const QStringList& identifiers) {
    QStringList lines;
    for (const auto& id : identifiers) {
        const auto it = models.constFind(id);
        if (it == models.constEnd() || !it->text()) continue;
        if (it->kind() == ModelState::Kind::failed || it->kind() == ModelState::Kind::loading)
            lines << ModelReadinessService::displayName(id) + QStringLiteral(": ") + *it->text();
    }
    return lines;
}
} // namespace

QStringList ModelReadinessService::blockingErrorLines() const {
    return errorLines(m_state.models, blockingModelIdentifiers());
}

QStringList ModelReadinessService::setupErrorLines() const { return errorLines(m_state.models, setupModelIdentifiers()); }

QString ModelReadinessService::blockingErrorSummary() const {
    return summary(blockingErrorLines(),
                   QStringLiteral("Search model loading failed. Check your network connection and try again."));
}

QString ModelReadinessService::setupErrorSummary() const {
    return summary(setupErrorLines(), QStringLiteral("Model loading failed. Check your network connection and try again."));
}

void ModelReadinessService::completeLoadingWithErrors() {
    for (const auto& id : allModelIdentifiers()) updateModel(id, [](const ModelState& s) { return s.settle(); });
    refreshAggregate();
    setLoadingError(blockingErrorSummary());
    AppLogger::log(LoggingConfig::LogLevel::error,
                   QStringLiteral("ModelReadinessService: Model loading completed with errors: ") + errorMessage(),
                   Category::appLifecycle, false);
}

} // namespace glimmerdeck::models
