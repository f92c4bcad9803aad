#pragma once

#include "core/SharedResult.h"

#include <QCoroTask>

#include <cstddef>

namespace glimmerdeck::test {

// A gate coroutines wait at until the test opens it; once open it stays open. Thread-safe: a waiter
// resumes on its own thread, never inside open(). A waiter whose token is cancelled leaves with
// CancellationError.
class TestGate {
public:
    QCoro::Task<> pass(CancellationToken token = {}) { return m_opened.result(std::move(token)); }
    void open() { m_opened.setValue(); }
    std::size_t waiterCount() const { return m_opened.joinerCount(); }

private:
    SharedResult<void> m_opened;
};

} // namespace glimmerdeck::test
