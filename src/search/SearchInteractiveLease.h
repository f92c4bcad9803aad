#pragma once

#include "core/SharedResult.h"

#include <QCoroTask>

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
    FinishState finishState() const { return m_finishState; }

private:
    FinishOperation m_finishOperation;
    FinishState m_finishState = FinishState::idle;
    SharedResult<void> m_finished;
};

struct SearchInteractiveLease {
    std::shared_ptr<SearchInteractiveLeaseState> state;
};

} // namespace glimmerdeck::search
