#include "ui/models/MainWindowSceneModel.h"

#include "core/AsyncKit.h"
#include "core/Executor.h"
#include "library/ScreenshotScopeFilter.h"
#include "search/WindowSearchRanking.h"
#include "ui/models/AssetGridStore.h"
#include "ui/models/FolderViewModel.h"
#include "ui/models/PhotoLibraryViewModel.h"
#include "ui/models/SceneLog.h"
#include "ui/search/SearchViewModel.h"

#include <QScopeGuard>

namespace glimmerdeck::ui {

namespace {

bool isHolding(AssetGridStore::InitialPublishState state) {
    return state == AssetGridStore::InitialPublishState::holding ||
           state == AssetGridStore::InitialPublishState::holdingWithDeferredPublish;
}

QStringList idsOf(const library::ScreenshotSourceSet& assets) {
    QStringList ids;
    ids.reserve(static_cast<qsizetype>(assets.size()));
    for (const auto& asset : assets) ids.append(asset.id());
    return ids;
}

} // namespace

// The library list holds one element per screenshot, as the grid needs.
library::ScreenshotSourceSet MainWindowSceneModel::currentBaseAssets() const {
    return library::filterSourcesByScopeAndFolder(photos().assets(), m_viewMode, folders().selectedFolder(),
                                                  clock().wallNow());
}

qint64 MainWindowSceneModel::computeScopedBaseAssetCount() const {
    if (m_viewMode.kind == library::ViewMode::Case::photosLibrary) return photos().photosLibraryCount();
    return library::countSourcesInScope(photos().assets(), m_viewMode, clock().wallNow());
}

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

void MainWindowSceneModel::raisePendingFilterUpdateGeneration() {
    ++m_pendingFilterUpdateGeneration;
    Q_EMIT pendingFilterUpdateGenerationChanged();
}

void MainWindowSceneModel::publishToGrid(const library::ScreenshotSourceSet& assets) { m_gridStore->publish(assets); }

void MainWindowSceneModel::scheduleFilterUpdate(bool yieldFirst) {
    // Search results are never arranged in warm-start order.
    if (!m_searchViewModel->searchText().isEmpty()) m_gridStore->setStartupOrder({});
    if (m_pendingFilterUpdateTask) m_pendingFilterUpdateTask->cancel();
    raisePendingFilterUpdateGeneration();
    const qint64 generation = m_pendingFilterUpdateGeneration;
    const QPointer<MainWindowSceneModel> self(this);
    setPendingFilterUpdateTask(TaskHandle::start([self, yieldFirst, generation](CancellationToken token) {
        return runFilterPass(self, yieldFirst, generation, std::move(token));
    }));
}

QCoro::Task<> MainWindowSceneModel::runFilterPass(QPointer<MainWindowSceneModel> self, bool yieldFirst,
                                                  qint64 generation, CancellationToken token) {
    if (yieldFirst) {
        auto yield = runOn(Executor::mainThread(), [] {});
        co_await std::move(yield);
    }
    if (!self || token.isCancelled()) co_return;
    SearchViewModel& search = *self->m_searchViewModel;
    // Everything that grows with the library runs on the pool over shared copies: the base assets,
    // their ids, the comparison with the last wave and the ranking.
    struct Pass {
        library::ScreenshotSourceSet base;
        QStringList baseIDs;
        bool alreadyShown = false;
        std::optional<search::SearchFilterSnapshot::FilterOutcome> outcome;
        library::ScreenshotSourceSet ranked; // the outcome's ids resolved through the grid's table
    };
    const bool unfiltered = search.isUnfilteredBrowse();
    std::optional<search::WindowSearchRanking> ranking;
    if (!unfiltered) ranking = search.search().ranking(search.query());
    auto computing = runOn(Executor::pool(), [assets = self->photos().assets(), mode = self->m_viewMode,
                                              folder = self->folders().selectedFolder(), now = self->clock().wallNow(),
                                              lastWave = self->m_lastAppliedFilterWave,
                                              assetByID = self->m_gridStore->assetByID(), ranking, token] {
        Pass pass;
        pass.base = library::filterSourcesByScopeAndFolder(assets, mode, folder, now);
        if (!ranking) return pass;
        pass.baseIDs = idsOf(pass.base);
        if (lastWave && lastWave->snapshot == ranking->input && lastWave->baseAssetIDs == pass.baseIDs) {
            pass.alreadyShown = true;
            return pass;
        }
        pass.outcome = ranking->rank(pass.baseIDs, token);
        // Ids the table does not hold are left out; a newer table comes with a newer pass.
        pass.ranked = AssetGridStore::assetsForIDs(assetByID, pass.outcome->orderedAssetIDs);
        return pass;
    });
    Pass pass = co_await std::move(computing);
    // A large ranking takes a while to free, whether it was shown, superseded or not needed: the pool
    // frees it.
    const auto freeOnPool = qScopeGuard([&pass] { Executor::pool().post([discarded = std::move(pass)] {}); });
    if (!self || token.isCancelled() || self->m_pendingFilterUpdateGeneration != generation) co_return;
    if (unfiltered) {
        self->forgetLastAppliedFilterWave();
        search.resetFilteredOutCounts();
        self->publishToGrid(pass.base);
        self->setPendingFilterUpdateTask(nullptr);
        co_return;
    }
    if (pass.alreadyShown) {
        self->setPendingFilterUpdateTask(nullptr);
        co_return;
    }
    ++self->m_rankedFilterPassCount;
    const search::SearchFilterSnapshot::FilterOutcome& outcome = *pass.outcome;
    if (outcome.isAwaitingResults && search.isAwaitingResults()) {
        self->setPendingFilterUpdateTask(nullptr);
        co_return;
    }
    // During the hold the wave is not recorded, so the same pass runs again after it.
    if (!isHolding(self->m_gridStore->initialPublishState())) {
        self->replaceLastAppliedFilterWave(FilterWave{std::move(ranking->input), std::move(pass.baseIDs)});
    }
    search.setFilteredOutCounts(outcome.hiddenMatchCount, outcome.collapsedDuplicateCount);
    const qint64 versionBefore = self->m_gridStore->filteredAssetsVersion();
    self->publishToGrid(pass.ranked);
    if (self->m_gridStore->filteredAssetsVersion() != versionBefore && !search.searchText().isEmpty()) {
        self->markLaunchPhase(LaunchPhase::firstRankedGridPublish,
                              static_cast<qint64>(self->m_gridStore->filteredAssets().size()));
    }
    self->setPendingFilterUpdateTask(nullptr);
}

// The wave replaced holds a list of every base id: it is freed on the pool.
void MainWindowSceneModel::replaceLastAppliedFilterWave(std::optional<FilterWave> wave) {
    if (!m_lastAppliedFilterWave && !wave) return;
    Executor::pool().post([replaced = std::exchange(m_lastAppliedFilterWave, std::move(wave))] {});
}

bool MainWindowSceneModel::publishUnfilteredIfPossible() {
    if (!m_searchViewModel->isUnfilteredBrowse()) return false;
    if (m_pendingFilterUpdateTask) m_pendingFilterUpdateTask->cancel();
    setPendingFilterUpdateTask(nullptr);
    raisePendingFilterUpdateGeneration();
    const library::ScreenshotSourceSet base = currentBaseAssets();
    forgetLastAppliedFilterWave();
    m_searchViewModel->resetFilteredOutCounts();
    publishToGrid(base);
    return true;
}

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
        if (!self || token.isCancelled()) co_return;
        sceneLog::warning(QStringLiteral("Warm-start grid hold hit the watchdog timeout — releasing"));
        self->releaseInitialGridHold();
    });
}

void MainWindowSceneModel::releaseInitialGridHold() {
    if (m_initialGridPublishWatchdog) m_initialGridPublishWatchdog->cancel();
    m_initialGridPublishWatchdog.reset();
    if (!m_gridStore->releaseInitialPublishHold()) return;
    sceneLog::info(QStringLiteral("Warm-start grid hold released: publishing %1 assets in one pass")
                        .arg(photos().assets().size()));
    if (!publishUnfilteredIfPossible()) scheduleFilterUpdate(false);
}

} // namespace glimmerdeck::ui
