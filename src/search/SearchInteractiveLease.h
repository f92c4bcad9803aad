#pragma once

#include "core/SharedResult.h"

#include <QCoroTask>

#include <atomic>
#include <functional>
#include <memory>

namespace glimmerdeck::search {

// Releases an interactive-search lease exactly once, however many callers finish it: a caller that
// comes while the release runs waits for it, one that comes after returns at once.
class SearchInteractiveLeaseState {
public:
    using FinishOperation = std::function<QCoro::Task<>()>;
    enum class FinishState { idle, finishing, finished };

    explicit SearchInteractiveLeaseState(FinishOperation finishOperation);
    QCoro::Task<> finish();
    FinishState finishState() const { return m_finishState.load(); }

private:
    FinishOperation m_finishOperation;
    // Atomic: the search task and its cancellation handler may finish the lease from different threads.
    std::atomic<FinishState> m_finishState{FinishState::idle};
    SharedResult<void> m_finished;
};

struct SearchInteractiveLease {
    std::shared_ptr<SearchInteractiveLeaseState> state;
};

} // namespace glimmerdeck::search
