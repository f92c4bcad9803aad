/*
 * Turns edits, submits and library changes into search requests and carries their results back to
 * the observed properties. Delayed steps lead to runSearch, which replaces the previous request,
 * and runSearchTask then executes the new one and receives its staged publications. The
 * coordinator holds the shared state: task handles, the current request and the texts waiting to
 * be run or resumed. Cancellation alone is not relied on: callbacks compare request id, asset
 * generation and usually the text before they change anything. Setting the text starts a debounced
 * search by itself, so code that runs a search directly has to cancel that one afterwards.
 */
#include "ui/search/SearchViewModel.h"

#include "library/CharacterCount.h"

#include <QPointer>

#include <utility>

namespace glimmerdeck::ui {

namespace {

using Execution = SearchRequestCoordinator::Execution;
using InputFlow = SearchRequestCoordinator::InputFlow;
using Stage = search::SearchExecutionSnapshot::PublicationStage;

void cancelTask(const std::shared_ptr<TaskHandle>& task) {
    if (task) task->cancel();
}

void cancelAndClearTask(std::shared_ptr<TaskHandle>& task) {
    cancelTask(task);
    task.reset();
}

} // namespace

std::shared_ptr<TaskHandle> SearchViewModel::startDelayed(Nanoseconds delay, DelayedStep step) {
    return TaskHandle::start([self = QPointer<SearchViewModel>(this), clock = m_dependencies.clock, delay,
                              step = std::move(step)](CancellationToken token) -> QCoro::Task<> {
        auto sleeping = clock->sleep(delay, token);
        co_await std::move(sleeping); // a cancelled sleep throws and ends the task
        // Tested again after the sleep, because the model may have gone or the task been cancelled
        // by the time it resumes.
        if (!self || token.isCancelled()) co_return;
        step(*self, token);
    });
}

void SearchViewModel::notifySearchComplete() {
    if (m_isLibraryAttached) Q_EMIT searchCompleted();
}

void SearchViewModel::markLaunchPhase(LaunchPhase phase) const {
    if (m_dependencies.launchTiming) m_dependencies.launchTiming->mark(phase);
}

void SearchViewModel::draftTextDidChange(const QString& text) {
    // Tells an emptied field that still has a committed search to clear from one where there is
    // nothing to clear and nothing to announce.
    const bool hadSearchText = !m_searchText.trimmed().isEmpty();
    setDraftSearchText(text);
    SearchRequestCoordinator& coordinator = m_requestCoordinator;
    // Both timers stop on each edit, even one that starts no new pair. Typing \"cat\" with 50 ms
    // between keys therefore runs nothing for \"ca\"; the fast request comes 120 ms after the
    // \"t\".
    cancelAndClearTask(coordinator.liveTypingSearchTask);
    cancelAndClearTask(coordinator.liveTypingSettleTask);
    const QString trimmed = text.trimmed();
    // Length is counted on the trimmed text, so \" a \" counts as one character, while the text as
    // typed is what gets searched.
    if (library::characterCount(trimmed) >= 2) {
        startLiveTyping(text);
    } else if (trimmed.isEmpty()) {
        coordinator.state.input = InputFlow::submitted;
        if (hadSearchText) submitSearch(QString());
    }
    // A single character runs nothing and leaves the results as they are.
}

void SearchViewModel::startLiveTyping(const QString& text) {
    SearchRequestCoordinator& coordinator = m_requestCoordinator;
    // Stays liveTyping until the settling request runs or the text is submitted or cleared;
    // suspendSearch reads it to decide that the draft is the text to resume.
    coordinator.state.input = InputFlow::liveTyping;
    coordinator.liveTypingSearchTask =
        startDelayed(liveTypingSearchDelay, [text](SearchViewModel& self, const CancellationToken& token) {
            self.runLiveTypingRequest(text, token, false);
        });
    coordinator.liveTypingSettleTask =
        startDelayed(liveTypingSettleDelay, [text](SearchViewModel& self, const CancellationToken& token) {
            self.runLiveTypingRequest(text, token, true);
        });
}

// The fast request of a typing pause, or (`settles`) the full one that follows it.
void SearchViewModel::runLiveTypingRequest(const QString& text, const CancellationToken& token, bool settles) {
    // A change of the text from outside rewrites the draft without stopping the typing timers, so
    // a timer that fires for an older draft is dropped here.
    if (token.isCancelled() || m_draftSearchText != text) return;
    if (settles) m_requestCoordinator.state.input = InputFlow::submitted;
    setSearchText(text);
    // Must follow setSearchText, which schedules a search of its own 400 ms later; without the
    // cancel the same text would run twice.
    cancelTask(m_requestCoordinator.debouncedSearchTask);
    runSearch(text, settles ? SearchRequestKind::debounced : SearchRequestKind::liveTyping);
}

// The text is taken by value because the overload without arguments passes the draft member, which
// the first setter may overwrite.
void SearchViewModel::submitSearch(QString text) {
    setDraftSearchText(text);
    setSearchText(text);
    SearchRequestCoordinator& coordinator = m_requestCoordinator;
    // Comes after setSearchText for the debounced search that call may just have scheduled. The
    // typing timers go too, or they would replace this request with a fast one or a second full
    // one.
    cancelTask(coordinator.debouncedSearchTask);
    cancelAndClearTask(coordinator.liveTypingSearchTask);
    cancelAndClearTask(coordinator.liveTypingSettleTask);
    coordinator.state.input = InputFlow::submitted;
    if (!text.trimmed().isEmpty()) {
        runSearch(text, SearchRequestKind::submitted);
    } else {
        clearResults();
        notifySearchComplete();
    }
}

void SearchViewModel::handleSearchTextChange() {
    setDraftSearchText(m_searchText);
    // A refresh parked for the previous text has no use once the text differs.
    m_requestCoordinator.state.pendingAssetSyncRefreshQuery.reset();
    scheduleDebouncedSearch(outsideChangeSearchDelay, false, SearchRequestKind::debounced);
}

// Outside changes and refreshes share one handle, so the later call replaces the earlier. The
// query is the text at the time of scheduling, not at the time of firing. A blank query is not
// skipped as a repeat: it goes on to runSearch, which clears the results.
void SearchViewModel::scheduleDebouncedSearch(Nanoseconds delay, bool allowsRepeat, SearchRequestKind kind) {
    SearchRequestCoordinator& coordinator = m_requestCoordinator;
    cancelTask(coordinator.debouncedSearchTask);
    coordinator.debouncedSearchTask = startDelayed(
        delay, [query = m_searchText, allowsRepeat, kind](SearchViewModel& self, const CancellationToken&) {
            // The results of that text are already presented.
            if (!allowsRepeat && !query.isEmpty() && query == self.m_requestCoordinator.lastExecutedQuery) return;
            if (self.refreshMustWait(query, kind)) {
                // Parked here until flushPendingAssetSync picks it up when the running request
                // ends.
                self.m_requestCoordinator.state.pendingAssetSyncRefreshQuery = query;
                return;
            }
            self.runSearch(query, kind);
        });
}

// A full request for the same text is under way: the refresh runs once it completes.
bool SearchViewModel::refreshMustWait(const QString& query, SearchRequestKind kind) const {
    // Holds back refreshes alone; other kinds go ahead and replace the running request. A fast
    // typing request does not hold a refresh back either, as it runs no slow stages whose work
    // would be thrown away.
    const SearchRequestCoordinator& coordinator = m_requestCoordinator;
    return kind == SearchRequestKind::refresh && coordinator.state.execution.kind == Execution::Kind::active &&
           coordinator.currentRequestRunsSlowStages() && coordinator.currentRequestID() && m_searchText == query;
}

void SearchViewModel::scheduleRefresh() {
    if (m_searchText.trimmed().isEmpty()) return;
    // Repeats are allowed because the text is the same and the assets or index are what changed.
    // Each call restarts the wait, so changes at 0, 300 and 600 ms lead to one refresh at about
    // 1600 ms.
    scheduleDebouncedSearch(refreshDelay, true, SearchRequestKind::refresh);
}

void SearchViewModel::updateLibraryAssets(const library::ScreenshotSourceSet& assets) {
    if (isCorpusPending()) return;
    m_search.followLibrary(assets);
    scheduleRefresh();
}

void SearchViewModel::attachLibraryAssets(const library::ScreenshotSourceSet& assets,
                                          std::optional<search::CorpusListing> listing) {
    // Set before the search is queued, because notifySearchComplete stays silent without it.
    m_isLibraryAttached = true;
    m_search.attachLibrary(assets, std::move(listing));
    const QString query = m_searchText.trimmed();
    // The call queued below uses the model as its context object, so Qt discards it if the model
    // is destroyed first.
    if (query.isEmpty()) return;
    // On the next turn, as the launch's other work settles; the model keeps no handle of it.
    QMetaObject::invokeMethod(
        this, [this, query] { runSearch(query, SearchRequestKind::debounced); }, Qt::QueuedConnection);
}

// Starts a request in place of the one before. While the corpus is pending it returns before
// touching anything. With no assets or a blank text it clears the results and announces that, so
// the grid still updates.
void SearchViewModel::runSearch(const QString& query, SearchRequestKind kind) {
    SearchRequestCoordinator& coordinator = m_requestCoordinator;
    if (coordinator.state.corpus == SearchRequestCoordinator::Corpus::pending) return;
    coordinator.state.pendingAssetSyncRefreshQuery.reset();
    cancelTask(coordinator.searchTask);
    cancelTask(coordinator.spinnerDelayTask);
    // The handle must be dropped as well as cancelled: scheduleCoalescedUpdate takes its presence
    // to mean that an update is on its way, and a leftover one would swallow the new request's
    // publications.
    cancelAndClearTask(coordinator.coalescedUpdateTask);
    m_search.cancelDateCacheBuild();

    const QUuid id = QUuid::createUuid();
    // Remembered together with the id, so that a change of the assets during the request makes its
    // results stale.
    const std::uint64_t generation = m_search.assetGeneration();
    // From here the old request's id no longer matches, so its late callbacks and its
    // finishRequest have no effect.
    coordinator.prepareRequest(id, runsSlowStages(kind));
    setPresentationKind(PresentationKind::primary);

    if (m_search.currentAssets().isEmpty()) {
        clearResults();
        notifySearchComplete();
        return;
    }
    if (query.trimmed().isEmpty()) {
        clearResults();
        coordinator.lastExecutedQuery.clear();
        notifySearchComplete();
        return;
    }
    // This request takes over from the text kept for resuming; if that stayed, suspendSearch would
    // prefer it to the newer one.
    coordinator.state.sceneResumeQuery.reset();
    coordinator.markActive();
    coordinator.spinnerDelayTask =
        startDelayed(spinnerDelay, [id, query, generation](SearchViewModel& self, const CancellationToken&) {
            self.showSpinnerIfCurrent(id, query, generation);
        });
    // Shared, so that the copy of the asset list is made once, here.
    auto assets = std::make_shared<library::ScreenshotSourceSet>(m_search.currentAssets());
    coordinator.searchTask = TaskHandle::start(
        [self = QPointer<SearchViewModel>(this), id, query, generation, kind, assets](CancellationToken token) {
            return self ? self->runSearchTask(id, query, generation, kind, assets, std::move(token))
                        : []() -> QCoro::Task<> { co_return; }();
        });
}

QCoro::Task<> SearchViewModel::runSearchTask(QUuid id, QString query, std::uint64_t generation,
                                             SearchRequestKind kind,
                                             std::shared_ptr<library::ScreenshotSourceSet> assets,
                                             CancellationToken token) {
    // Finishing matters here too: if the id is still current and just the generation moved on, the
    // request would otherwise stay marked active.
    if (token.isCancelled() || !isCurrentRequest(id, generation)) {
        finishRequest(id, query);
        co_return;
    }
    const QPointer<SearchViewModel> self(this);
    // The asset list is moved out of the shared copy, which must not be read after this line. The
    // three flags derived from the kind tell the search whether it was submitted, whether to run
    // the slow stages and whether to keep their earlier results.
    search::WindowSearch::Request request{query,
                                          std::move(*assets),
                                          generation,
                                          kind == SearchRequestKind::submitted,
                                          runsSlowStages(kind),
                                          keepsPreviousSlowStageResults(kind)};
    // The text is compared as well as the request, because after an outside change the old request
    // stays current until the 400 ms delay ends.
    auto accepts = [self, id, query, generation] {
        return self && self->isCurrentRequest(id, generation) && self->m_searchText == query;
    };
    auto published = [self, id, query, generation](const search::SearchExecutionSnapshot& snapshot) {
        if (self) self->receivePublication(snapshot, id, query, generation);
    };
    auto executing = m_search.execute(std::move(request), std::move(accepts), std::move(published), token);
    co_await std::move(executing);
    // Comes before any use of a member, since the model may have been destroyed while the search
    // ran.
    if (!self) co_return;
    if (token.isCancelled()) {
        finishRequest(id, query);
        co_return;
    }
    // The results of a request that went stale are never presented.
    if (isCurrentRequest(id, generation) && m_searchText == query) {
        // Both texts are set before the signal, so listeners that read the model find it already
        // describing these results.
        setPresentedQuery(query);
        m_requestCoordinator.lastExecutedQuery = query;
        notifySearchComplete();
        // A slot connected to searchCompleted may have deleted the model.
        if (!self) co_return;
        // Resets the parked text, so the flush inside finishRequest does not start a second
        // refresh for it.
        flushPendingAssetSync(id, query);
    }
    finishRequest(id, query);
}

bool SearchViewModel::isCurrentRequest(const QUuid& id, std::uint64_t generation) const {
    return m_requestCoordinator.currentRequestID() == id &&
           m_search.assetGeneration() == generation;
}

void SearchViewModel::showSpinnerIfCurrent(const QUuid& id, const QString& query, std::uint64_t generation) {
    if (!isCurrentRequest(id, generation) || m_searchText != query) return;
    setSpinner(Spinner::visible);
}

// The window's search has applied the publication: it was current.
void SearchViewModel::receivePublication(const search::SearchExecutionSnapshot& snapshot, const QUuid& id,
                                         const QString& query, std::uint64_t generation) {
    SearchRequestCoordinator& coordinator = m_requestCoordinator;
    switch (snapshot.publicationStage) {
    case Stage::fast:
        // A fast publication without a query text does not count as the launch milestone.
        if (!snapshot.textSearchResultsQuery.isEmpty()) markLaunchPhase(LaunchPhase::fastStagePublished);
        break;
    case Stage::semantic:
        markLaunchPhase(LaunchPhase::semanticStagePublished);
        // The timer is cancelled before the spinner is hidden; otherwise a semantic stage that
        // arrives within 150 ms would be followed by a spinner over results already shown.
        cancelAndClearTask(coordinator.spinnerDelayTask);
        setPresentedQuery(snapshot.semanticResultsQuery);
        setSpinner(Spinner::hidden);
        // The visual stage is still to come.
        setPresentationKind(PresentationKind::visualRefinement);
        break;
    case Stage::complete:
        cancelAndClearTask(coordinator.spinnerDelayTask);
        setSpinner(Spinner::hidden);
        setPresentationKind(PresentationKind::primary);
        break;
    }
    // Reached from every stage, so results show up step by step instead of waiting for the
    // complete one.
    scheduleCoalescedUpdate(id, query, generation);
}

// Publications within one 50 ms window share one grid refresh.
void SearchViewModel::scheduleCoalescedUpdate(const QUuid& id, const QString& query, std::uint64_t generation) {
    SearchRequestCoordinator& coordinator = m_requestCoordinator;
    // The handle doubles as the mark of an open window. Publications at 0, 20 and 45 ms share the
    // update at 50 ms, and one at 60 ms opens a new window.
    if (coordinator.coalescedUpdateTask) return;
    coordinator.coalescedUpdateTask =
        startDelayed(coalescedUpdateDelay, [id, query, generation](SearchViewModel& self, const CancellationToken&) {
            // Cleared before the staleness check, so that an update dropped there does not block
            // the next window.
            self.m_requestCoordinator.coalescedUpdateTask.reset();
            if (!self.isCurrentRequest(id, generation) || self.m_searchText != query) return;
            self.setPresentedQuery(query);
            self.notifySearchComplete();
        });
}

// Brings the request to rest after success, cancellation or staleness alike, and does so just for
// the request that is still current.
void SearchViewModel::finishRequest(const QUuid& id, const QString& query) {
    SearchRequestCoordinator& coordinator = m_requestCoordinator;
    if (coordinator.currentRequestID() != id) return; // a newer request or a clear has taken over
    cancelTask(coordinator.spinnerDelayTask);
    setSpinner(Spinner::hidden);
    setPresentationKind(PresentationKind::primary);
    coordinator.markComplete();
    flushPendingAssetSync(id, query);
}

// Runs the refresh that refreshMustWait held back. If the library changes while a full request for
// \"cat\" runs, the refresh is parked after 1 s and starts here once that request ends, provided
// \"cat\" is still the text.
void SearchViewModel::flushPendingAssetSync(const QUuid& id, const QString& query) {
    SearchRequestCoordinator& coordinator = m_requestCoordinator;
    if (coordinator.state.pendingAssetSyncRefreshQuery != query || coordinator.currentRequestID() != id ||
        m_searchText != query)
        return;
    coordinator.state.pendingAssetSyncRefreshQuery.reset();
    coordinator.assetSyncFlushTask = TaskHandle::start(
        [self = QPointer<SearchViewModel>(this), id, query](CancellationToken token) -> QCoro::Task<> {
            if (!self || token.isCancelled()) co_return;
            // Checked a second time because a new request or another text may have come in between
            // starting this task and its running.
            if (self->m_requestCoordinator.currentRequestID() != id || self->m_searchText != query) co_return;
            self->runSearch(query, SearchRequestKind::refresh);
        });
}

// Leaves the draft and committed texts alone. Callers that want the grid to hear of it call
// notifySearchComplete afterwards, as submitSearch and runSearch do.
void SearchViewModel::clearResults() {
    SearchRequestCoordinator& coordinator = m_requestCoordinator;
    cancelAndClearTask(coordinator.searchTask);
    m_search.clear();
    // With the execution emptied, a search task that is still unwinding no longer matches the
    // current request and cannot present anything.
    coordinator.state.execution = {};
    // Without this, an outside change back to the text just cleared would be skipped as already
    // presented.
    coordinator.lastExecutedQuery.clear();
    setPresentedQuery(QString());
    cancelAndClearTask(coordinator.coalescedUpdateTask);
    coordinator.state.pendingAssetSyncRefreshQuery.reset();
    cancelAndClearTask(coordinator.spinnerDelayTask);
    cancelAndClearTask(coordinator.debouncedSearchTask);
    cancelAndClearTask(coordinator.liveTypingSearchTask);
    cancelAndClearTask(coordinator.liveTypingSettleTask);
    coordinator.state.input = InputFlow::submitted;
    coordinator.state.sceneResumeQuery.reset();
    m_search.cancelDateCacheBuild();
    setSpinner(Spinner::hidden);
    setPresentationKind(PresentationKind::primary);
    // The asset-sync flush task runs on: it finds no current request and does nothing.
}

void SearchViewModel::suspendSearch() {
    SearchRequestCoordinator& coordinator = m_requestCoordinator;
    // Worked out before the coordinator is reset, since the decision rests on its input and
    // execution state.
    std::optional<QString> resume;
    if (coordinator.state.input == InputFlow::liveTyping) {
        // The draft is used because the committed text lags behind it: suspended 100 ms after
        // \"ca\" is typed, the committed text does not hold \"ca\" yet.
        resume = m_draftSearchText;
    } else if (coordinator.state.execution.kind == Execution::Kind::active || isAwaitingResults()) {
        resume = m_searchText;
    }
    // A text kept by an earlier suspension and not yet taken or replaced by a new search wins over
    // the one found now.
    if (coordinator.state.sceneResumeQuery) resume = coordinator.state.sceneResumeQuery;
    coordinator.reset();
    // Stored after the reset so that it survives it; a blank text leaves nothing to resume.
    if (resume && !resume->trimmed().isEmpty()) coordinator.state.sceneResumeQuery = resume;
    m_search.cancelDateCacheBuild();
    setSpinner(Spinner::hidden);
    setPresentationKind(PresentationKind::primary);
}

std::optional<QString> SearchViewModel::takeSceneResumeQuery() {
    return std::exchange(m_requestCoordinator.state.sceneResumeQuery, std::nullopt);
}

} // namespace glimmerdeck::ui
