#pragma once

#include "core/CancellationToken.h"
#include "core/SharedResult.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace glimmerdeck::models {

// One piece of the readiness service's load work: a main-thread task that starts on the next turn
// of the event loop (so its owner has stored it before it runs), is cancelled cooperatively through
// its token, and may be awaited by any number of callers. A waiter's own cancellation never reaches
// the task; only cancel() does.
class ModelWorkTask {
public:
    using Body = std::function<QCoro::Task<>(CancellationToken)>;

    static std::shared_ptr<ModelWorkTask> start(Body body);

    void cancel() { m_cancellation.cancel(); }
    bool isCancelled() const { return m_cancellation.isCancelled(); }
    // Returns when the body has ended. The body handles its own errors; anything it lets out ends it.
    static QCoro::Task<> finished(std::shared_ptr<ModelWorkTask> task);

private:
    static QCoro::Task<> run(std::shared_ptr<ModelWorkTask> task, Body body);

    CancellationSource m_cancellation;
    SharedResult<void> m_done;
};

} // namespace glimmerdeck::models
