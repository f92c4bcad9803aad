// How far the library has come: the persisted readiness flags, the deferred search improvement, the
// startup search lock, and the three inputs the machine follows from outside (connectivity, search
// improvement and the models' processing readiness).
#include "processing/ScreenshotStateMachine.h"

#include "library/AppNotifications.h"
#include "processing/ProcessingLog.h"

#include <utility>

namespace glimmerdeck::processing {

namespace Log = ProcessingLog;

namespace {
// The Bool under `key`; nothing when the user info lacks it or holds another type.
std::optional<bool> boolEntry(const Notification& notification, const QString& key) {
    const auto it = notification.userInfo.constFind(key);
    if (it == notification.userInfo.cend() || it->typeId() != QMetaType::Bool) return std::nullopt;
    return it->toBool();
}

// Runs `operation` on a later turn of the main thread if the machine still exists then, so that the
// machine is never entered from inside the callback that asked for it.
template <typename Operation> void onLaterTurn(ScreenshotStateMachine* machine, Operation operation) {
    TaskHandle::start([self = QPointer(machine), operation = std::move(operation)](CancellationToken) -> QCoro::Task<> {
        if (self) operation(*self);
        co_return;
    });
}
} // namespace

void ScreenshotStateMachine::setInitialLoadComplete(bool value) {
    setIfChanged(m_isInitialLoadComplete, value, &ScreenshotStateMachine::isInitialLoadCompleteChanged);
    // Written and logged on every call, also when the value did not change.
    m_settings->setBool(initialLoadCompleteKey, value);
    Log::debug(QStringLiteral("StateMachine: Saved isInitialLoadComplete = %1 to UserDefaults").arg(Log::boolText(value)));
    if (value != m_isSearchIndexReady) setSearchIndexReady(value);
}

void ScreenshotStateMachine::setSearchIndexReady(bool value) {
    if (m_isSearchIndexReady == value) return;
    setIfChanged(m_isSearchIndexReady, value, &ScreenshotStateMachine::isSearchIndexReadyChanged);
    m_settings->setBool(searchIndexReadyKey, value);
    Log::debug(QStringLiteral("StateMachine: Saved isSearchIndexReady = %1 to UserDefaults").arg(Log::boolText(value)));
}

void ScreenshotStateMachine::loadInitialLoadComplete() {
    // Stored as found: the startup healing repairs a pair that breaks the setter's invariant.
    const bool value = m_settings->boolValue(initialLoadCompleteKey).value_or(false);
    setIfChanged(m_isInitialLoadComplete, value, &ScreenshotStateMachine::isInitialLoadCompleteChanged);
    Log::debug(QStringLiteral("StateMachine: Loaded isInitialLoadComplete = %1 from UserDefaults").arg(Log::boolText(value)));
    loadSearchIndexReady();
}

void ScreenshotStateMachine::loadSearchIndexReady() {
    const bool value = m_settings->boolValue(searchIndexReadyKey).value_or(false);
    setIfChanged(m_isSearchIndexReady, value, &ScreenshotStateMachine::isSearchIndexReadyChanged);
    Log::debug(QStringLiteral("StateMachine: Loaded isSearchIndexReady = %1 from UserDefaults").arg(Log::boolText(value)));
}

void ScreenshotStateMachine::setDeferredSearchImprovementPending(bool value) {
    if (m_isDeferredSearchImprovementPending == value) return;
    setIfChanged(m_isDeferredSearchImprovementPending, value, &ScreenshotStateMachine::isDeferredSearchImprovementPendingChanged);
    // Only a resting status line follows the flag; a processing or error text stays.
    if (!m_statusMessage.isEmpty() && !isRestingStatus(m_statusMessage) && m_statusMessage != improvingSearchStatus) return;
    if (m_currentState.kind != State::Case::ready && m_currentState.kind != State::Case::idle) return;
    setLastUpdatedNow();
    applyStatusPresentation(m_currentState);
}

void ScreenshotStateMachine::addAssetsToSkipList(const QSet<QString>& assetIds) {
    const qsizetype total = m_ledger->skippedAssets->unite(assetIds);
    Log::info(QStringLiteral("Added %1 assets to skip list (total: %2)").arg(assetIds.size()).arg(total));
}

void ScreenshotStateMachine::lockStartupSearch() {
    setIfChanged(m_isStartupSearchBatchPending, true, &ScreenshotStateMachine::isStartupSearchBatchPendingChanged);
    // Locking again starts over; observers hear of it even when nothing was tracked.
    m_startupSearchTrackedAssetIds.clear();
    Q_EMIT startupSearchTrackedAssetIdsChanged();
    Log::debug(QStringLiteral("StateMachine: Locked search until the first live iCloud batch finishes"));
}

void ScreenshotStateMachine::trackStartupSearchBatch(const QSet<QString>& assetIds) {
    if (!m_isStartupSearchBatchPending) return;
    setIfChanged(m_startupSearchTrackedAssetIds, assetIds, &ScreenshotStateMachine::startupSearchTrackedAssetIdsChanged);
    if (assetIds.isEmpty()) {
        unlockStartupSearch(QStringLiteral("first live iCloud batch had no new assets to process"));
        return;
    }
    Log::debug(QStringLiteral("StateMachine: Tracking %1 first-batch asset(s) before unlocking search").arg(assetIds.size()));
}

void ScreenshotStateMachine::refreshStartupSearchLock(const QString& reason) {
    if (!m_isStartupSearchBatchPending || m_startupSearchTrackedAssetIds.isEmpty()) return;
    const ScreenshotWorkLedger& ledger = *m_ledger;
    QSet<QString> waiting;
    for (const QString& id : std::as_const(m_startupSearchTrackedAssetIds)) {
        if (ledger.pendingAssets.contains(id) || ledger.pendingOrProcessingIDs.contains(id) ||
            ledger.inFlightBatchAssets.contains(id)) {
            waiting.insert(id);
        }
    }
    if (waiting.isEmpty()) {
        unlockStartupSearch(reason);
        return;
    }
    setIfChanged(m_startupSearchTrackedAssetIds, std::move(waiting), &ScreenshotStateMachine::startupSearchTrackedAssetIdsChanged);
}

void ScreenshotStateMachine::unlockStartupSearch(const QString& reason) {
    if (!m_isStartupSearchBatchPending && m_startupSearchTrackedAssetIds.isEmpty()) return;
    setIfChanged(m_isStartupSearchBatchPending, false, &ScreenshotStateMachine::isStartupSearchBatchPendingChanged);
    setIfChanged(m_startupSearchTrackedAssetIds, QSet<QString>(), &ScreenshotStateMachine::startupSearchTrackedAssetIdsChanged);
    Log::debug(QStringLiteral("StateMachine: Unlocked startup search (%1)").arg(reason));
}

void ScreenshotStateMachine::observeInputs(const NotificationOptions& notifications) {
    NotificationCenter& center = notifications.center ? *notifications.center : NotificationCenter::defaultCenter();
    // The registrations are dropped by the destructor, so the handlers never outlive the machine.
    m_networkObserver = center.addObserver(library::AppNotification::networkStatusChanged, nullptr, this,
                                           [this](const Notification& note) { handleNetworkStatusNotification(note); });
    if (notifications.observeSearchImprovement) {
        m_searchImprovementObserver =
            center.addObserver(library::AppNotification::searchImprovementStatusDidChange, nullptr, this,
                               [this](const Notification& note) { handleSearchImprovementNotification(note); });
    }
    // No event at creation, whatever the answer: only a later edge to ready sends one.
    m_lastObservedModelReadiness = m_dependencies.modelReadiness->searchModelReadiness();
    m_dependencies.modelReadiness->observeProcessingReadiness(
        this, [this] { onLaterTurn(this, [](ScreenshotStateMachine& machine) { machine.handleModelReadinessChange(); }); });
}

void ScreenshotStateMachine::handleNetworkStatusNotification(const Notification& notification) {
    // The resting line says whether the models wait for the network.
    onLaterTurn(this, [](ScreenshotStateMachine& machine) { machine.refreshRestingStatus(); });
    if (boolEntry(notification, library::AppNotificationKey::isConnected) != true) return;
    onLaterTurn(this, [](ScreenshotStateMachine& machine) { machine.retryNetworkPendingAssets(); });
}

void ScreenshotStateMachine::handleSearchImprovementNotification(const Notification& notification) {
    const std::optional<bool> pending = boolEntry(notification, library::AppNotificationKey::hasPendingWork);
    if (!pending) return;
    onLaterTurn(this, [value = *pending](ScreenshotStateMachine& machine) { machine.setDeferredSearchImprovementPending(value); });
}

void ScreenshotStateMachine::handleModelReadinessChange() {
    // The observation stays connected for the machine's life, so nothing needs registering again.
    const models::SearchModelReadiness now = m_dependencies.modelReadiness->searchModelReadiness();
    const std::optional<models::SearchModelReadiness> previous = std::exchange(m_lastObservedModelReadiness, now);
    if (previous == now) return;
    if (const std::optional<QString> summary = now.summary()) Log::info(QStringLiteral("Search models: ") + *summary);
    Q_EMIT searchModelReadinessChanged();
    refreshRestingStatus();
    const bool textBecameReady = now.semantic.isReady() && !(previous && previous->semantic.isReady());
    const bool visualBecameReady = now.visual.isReady() && !(previous && previous->visual.isReady());
    if (textBecameReady || visualBecameReady) handle(Event::of(Event::Kind::modelsLoaded));
}

} // namespace glimmerdeck::processing
