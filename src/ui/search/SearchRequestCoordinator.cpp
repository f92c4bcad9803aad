/*
 * Keeps the execution state of one search at a time: prepareRequest installs a request, markActive
 * and markComplete move it on, and reset cancels the tasks and goes back to idle. The two queries
 * answer from the request held.
 */
#include "ui/search/SearchRequestCoordinator.h"

namespace glimmerdeck::ui {

namespace {

// Leaves the caller's handle null, so a second call does nothing.
void cancelAndClear(std::shared_ptr<TaskHandle>& task) {
    if (task) task->cancel();
    task.reset();
}

} // namespace

void SearchRequestCoordinator::prepareRequest(const QUuid& id, bool runsSlowStages) {
    const Execution::Kind kind =
        state.execution.kind == Execution::Kind::active ? Execution::Kind::active : Execution::Kind::prepared;
    state.execution = {kind, Request{id, runsSlowStages}};
}

void SearchRequestCoordinator::markActive() {
    // An idle execution has no request; without the check it would become active with none.
    if (state.execution.kind != Execution::Kind::idle) state.execution.kind = Execution::Kind::active;
}

void SearchRequestCoordinator::markComplete() {
    if (state.execution.kind != Execution::Kind::idle) state.execution.kind = Execution::Kind::complete;
}

void SearchRequestCoordinator::reset() {
    // Pointers to the members, so that the handles themselves are cleared and not copies.
    for (std::shared_ptr<TaskHandle>* task : {&searchTask, &debouncedSearchTask, &spinnerDelayTask,
                                              &liveTypingSearchTask, &liveTypingSettleTask, &coalescedUpdateTask,
                                              &assetSyncFlushTask})
        cancelAndClear(*task);
    // A default execution is idle without a request.
    state.execution = {};
    lastExecutedQuery.clear();
    state.pendingAssetSyncRefreshQuery.reset();
    state.sceneResumeQuery.reset();
    state.input = InputFlow::submitted;
}

std::optional<QUuid> SearchRequestCoordinator::currentRequestID() const {
    if (!state.execution.request) return std::nullopt;
    return state.execution.request->id;
}

bool SearchRequestCoordinator::currentRequestRunsSlowStages() const {
    return state.execution.request && state.execution.request->runsSlowStages;
}

} // namespace glimmerdeck::ui
