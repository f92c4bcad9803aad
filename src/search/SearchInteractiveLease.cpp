#include "search/SearchInteractiveLease.h"

#include <exception>
#include <utility>

namespace glimmerdeck::search {

SearchInteractiveLeaseState::SearchInteractiveLeaseState(FinishOperation finishOperation)
    : m_finishOperation(std::move(finishOperation)) {}

QCoro::Task<> SearchInteractiveLeaseState::finish() {
    FinishState found = FinishState::idle;
    if (!m_finishState.compare_exchange_strong(found, FinishState::finishing)) {
        // waitForInFlightFinish(): a caller that arrives while the release runs returns after it.
        if (found == FinishState::finishing) co_await m_finished.result();
        co_return;
    }
    std::exception_ptr failure;
    try {
        auto release = m_finishOperation();
        co_await std::move(release);
    } catch (...) {
        failure = std::current_exception();
    }
    // Finished even when the release failed: it is never run a second time.
    m_finishState.store(FinishState::finished);
    m_finished.setValue();
    if (failure) std::rethrow_exception(failure);
}

} // namespace glimmerdeck::search
