#pragma once

#include "app/shell/TerminationPreparationOutcome.h"
#include "core/SharedResult.h"

#include <QCoroTask>

namespace glimmerdeck::app {

// Decides which of two racing tasks finished first: the first finish() is recorded, later ones are
// dropped, and every waiter gets the recorded outcome. Main thread.
class TerminationFirstCompletionGate {
public:
    void finish(TerminationPreparationOutcome outcome) { m_result.setValue(outcome); }
    QCoro::Task<TerminationPreparationOutcome> wait() { return m_result.result(); }
    bool hasResult() const { return m_result.isFinished(); }

private:
    SharedResult<TerminationPreparationOutcome> m_result;
};

} // namespace glimmerdeck::app
