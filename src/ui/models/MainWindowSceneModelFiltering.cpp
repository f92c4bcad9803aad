/*
 * Decides which screenshots the grid shows and makes sure that an outdated answer does not replace
 * a newer one. A change of search or scope goes either through an asynchronous pass, which ranks
 * the scope and publishes the result, or, for plain browsing, through a direct publish. Both
 * cancel the pending pass and raise a shared generation number, which a pass compares with its own
 * after each wait. At a warm start the grid is held back until the launch or a watchdog releases
 * it, and the release then publishes by one of these two routes.
 */
#include "ui/models/MainWindowSceneModel.h"

#include "core/AsyncKit.h"
#include "core/Executor.h"
#include "core/ReleaseOnPool.h"
#include "library/ScreenshotScopeFilter.h"
#include "search/WindowSearchResult.h"
#include "ui/models/AssetGridStore.h"
#include "ui/models/FolderViewModel.h"
#include "ui/models/PhotoLibraryViewModel.h"
#include "ui/models/SceneLog.h"
#include "ui/search/SearchViewModel.h"

#include <QScopeGuard>

namespace glimmerdeck::ui {

// The library list holds one element per screenshot, as the grid needs.
search::WindowSearchScope MainWindowSceneModel::searchScope() const {
    return {photos().assets(), m_viewMode, folders().selectedFolder(), clock().wallNow()};
}

// The photo library has its own count ready; the other modes are counted by a pass over the list.
// The current time is part of the input, so the same list can give another number later.
qint64 MainWindowSceneModel::computeScopedBaseAssetCount() const {
    if (m_viewMode.kind == library::ViewMode::Case::photosLibrary) return photos().photosLibraryCount();
    return library::countSourcesInScope(photos().assets(), m_viewMode, clock().wallNow());
}

// Answers without walking the list. For the recent and folder modes it returns the stored count,
// which is as fresh as the last time it was set.
qint64 MainWindowSceneModel::currentScopeAssetCount() const {
    switch (m_viewMode.kind) {
    case library::ViewMode::Case::allScreenshots: return static_cast<qint64>(photos().assets().size());
    case library::ViewMode::Case::photosLibrary: return photos().photosLibraryCount();
    case library::ViewMode::Case::recent:
    case library::ViewMode::Case::folder: return m_scopedBaseAssetCount;
    }
    return m_scopedBaseAssetCount;
}

void MainWindowSceneModel::setPendingFilterUpdateTask(std::shared_ptr<TaskHandle> task) {
    if (task == m_pendingFilterUpdateTask) return;
    m_pendingFilterUpdateTask = std::move(task);
    Q_EMIT pendingFilterUpdateTaskChanged();
}

// Raising the number makes passes already under way stale, even one whose token has not been
// cancelled.
void MainWindowSceneModel::raisePendingFilterUpdateGeneration() {
    ++m_pendingFilterUpdateGeneration;
    Q_EMIT pendingFilterUpdateGenerationChanged();
}

void MainWindowSceneModel::publishToGrid(const library::ScreenshotSourceSet& assets) { m_gridStore->publish(assets); }

void MainWindowSceneModel::scheduleFilterUpdate(bool yieldFirst) {
    // Search results are never arranged in warm-start order.
    if (!m_searchViewModel->searchText().isEmpty()) m_gridStore->setStartupOrder({});
    // The order matters from here: the old pass is stopped, the number raised, and only then read
    // for the new pass. Going from 4 to 5, the new pass carries 5, and an older one still carrying
    // 4 fails its isCurrent check.
    if (m_pendingFilterUpdateTask) m_pendingFilterUpdateTask->cancel();
    raisePendingFilterUpdateGeneration();
    const qint64 generation = m_pendingFilterUpdateGeneration;
    const QPointer<MainWindowSceneModel> self(this);
    setPendingFilterUpdateTask(TaskHandle::start([self, yieldFirst, generation](CancellationToken token) {
        return runFilterPass(self, yieldFirst, generation, std::move(token));
    }));
}

// The search ranks the scope off the main thread and the grid store resolves the ids it took there
// too; only the last scheduled pass changes the grid.
QCoro::Task<> MainWindowSceneModel::runFilterPass(QPointer<MainWindowSceneModel> self, bool yieldFirst,
                                                  qint64 generation, CancellationToken token) {
    // A turn through the event loop lets the caller finish its own step first; launchScene relies
    // on this to attach the library before the pass ranks it.
    if (yieldFirst) {
        auto yield = runOn(Executor::mainThread(), [] {});
        co_await std::move(yield);
    }
    if (!self || token.isCancelled()) co_return;
    // Has to be asked again after every wait, since the model may be gone or a newer pass
    // scheduled by then. The test of self comes first because the last one reads a member through
    // it.
    const auto isCurrent = [&self, &token, generation] {
        return self && !token.isCancelled() && self->m_pendingFilterUpdateGeneration == generation;
    };
    auto ranking = self->m_searchViewModel->rank(self->searchScope(), token);
    // Declared before the guard below, so the guard runs first at the end of the scope and can
    // still move the result out. Until then the code may only refer to it or copy from it.
    search::WindowSearchResult result = co_await std::move(ranking);
    // A large result takes a while to free, whether it was shown, superseded or not needed: the pool
    // frees it.
    const auto freeOnPool = qScopeGuard([&result] { releaseOnPool(std::move(result)); });
    if (!isCurrent()) co_return;
    using Status = search::WindowSearchResult::Status;
    SearchViewModel& model = *self->m_searchViewModel;
    if (result.status == Status::browsing) {
        model.clearRanking();
        auto publishing = self->m_gridStore->publishOffMainThread(result.scopeAssets, token);
        co_await std::move(publishing);
        if (!isCurrent()) co_return;
        // Reached only by a current pass. An overtaken one returns earlier, as clearing the handle
        // here would lose the newer pass's task.
        self->setPendingFilterUpdateTask(nullptr);
        co_return;
    }
    // The grid already shows this answer, so only the pending task is cleared.
    if (result.status == Status::unchanged) {
        self->setPendingFilterUpdateTask(nullptr);
        co_return;
    }
    ++self->m_rankedFilterPassCount;
    if (!model.takeRanking(result)) {
        self->setPendingFilterUpdateTask(nullptr);
        co_return;
    }
    // Tells afterwards whether the grid really changed: if the version is 7 before and 7 after, no
    // first ranked publish is marked.
    const qint64 versionBefore = self->m_gridStore->filteredAssetsVersion();
    auto publishing = self->m_gridStore->publishIDs(model.rankedIDs(), token);
    const bool shown = co_await std::move(publishing);
    if (!isCurrent()) co_return;
    // Remembered only once on screen: a ranking overtaken or held runs again in full.
    if (shown) self->m_searchViewModel->search().rememberShown(result);
    if (self->m_gridStore->filteredAssetsVersion() != versionBefore && !self->m_searchViewModel->searchText().isEmpty()) {
        self->markLaunchPhase(LaunchPhase::firstRankedGridPublish,
                              static_cast<qint64>(self->m_gridStore->filteredAssets().size()));
    }
    self->setPendingFilterUpdateTask(nullptr);
}

// The direct route for a browse without search or filter: the grid is filled before this returns.
// On false nothing has been touched, and the caller has to schedule a pass instead.
bool MainWindowSceneModel::publishUnfilteredIfPossible() {
    if (!m_searchViewModel->isUnfilteredBrowse()) return false;
    if (m_pendingFilterUpdateTask) m_pendingFilterUpdateTask->cancel();
    setPendingFilterUpdateTask(nullptr);
    // Raised before publishing, so that a pass still waiting for its ranking cannot put its older
    // result over this one.
    raisePendingFilterUpdateGeneration();
    const library::ScreenshotSourceSet base = currentBaseAssets();
    m_searchViewModel->clearRanking();
    publishToGrid(base);
    return true;
}

// Calling this again keeps the hold and starts the timeout afresh, because the previous watchdog
// is cancelled first.
void MainWindowSceneModel::beginInitialGridHold() {
    if (m_gridStore->initialPublishState() != AssetGridStore::InitialPublishState::holding) {
        m_gridStore->setInitialPublishState(AssetGridStore::InitialPublishState::holding);
    }
    if (m_initialGridPublishWatchdog) m_initialGridPublishWatchdog->cancel();
    const QPointer<MainWindowSceneModel> self(this);
    const std::shared_ptr<Clock> clock = m_dependencies.clock;
    m_initialGridPublishWatchdog = TaskHandle::start([self, clock](CancellationToken token) -> QCoro::Task<> {
        auto sleep = clock->sleep(initialGridHoldTimeout, token);
        co_await std::move(sleep);
        // A normal release cancels the token, and the watchdog then ends here without a warning.
        if (!self || token.isCancelled()) co_return;
        sceneLog::warning(QStringLiteral("Warm-start grid hold hit the watchdog timeout — releasing"));
        self->releaseInitialGridHold();
    });
}

// May be called more than once: the launch and the watchdog both end up here. Whoever comes second
// gets false from the grid store and returns without publishing again.
void MainWindowSceneModel::releaseInitialGridHold() {
    if (m_initialGridPublishWatchdog) m_initialGridPublishWatchdog->cancel();
    m_initialGridPublishWatchdog.reset();
    if (!m_gridStore->releaseInitialPublishHold()) return;
    sceneLog::info(QStringLiteral("Warm-start grid hold released: publishing %1 assets in one pass")
                        .arg(photos().assets().size()));
    if (!publishUnfilteredIfPossible()) scheduleFilterUpdate(false);
}

} // namespace glimmerdeck::ui
