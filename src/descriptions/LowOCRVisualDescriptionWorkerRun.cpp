/*
 * Runs one visual description worker and keeps the drain state in step with the process behind it.
 * runWorker awaits either an injected run or a launched process, and the launch gets two callbacks
 * that set and clear the process held in m_runPhase.
 */
#include "descriptions/LowOCRVisualDescriptionService.h"

#include "descriptions/LaunchWorker.h"
#include "descriptions/VisualWorkerProcess.h"

namespace glimmerdeck::descriptions {

QCoro::Task<LowOCRVisualWorkerResponse> LowOCRVisualDescriptionService::runWorker(QString requestPath,
                                                                                  CancellationToken token) {
    const VisualWorkerExecution& execution = m_dependencies.workerExecution;
    LowOCRVisualWorkerResponse response;
    if (execution.customRun) {
        auto running = execution.customRun(requestPath, token);
        response = co_await std::move(running);
    } else {
        VisualWorkerLaunchContext context{
            execution.executablePath,
            m_dependencies.clock,
            token,
            [this](const std::shared_ptr<VisualWorkerProcess>& process) { noteWorkerStarted(process); },
            [this](const std::shared_ptr<VisualWorkerProcess>& process) { terminateWorkerProcess(process); },
        };
        auto launching = launchWorker(requestPath, std::move(context));
        response = co_await std::move(launching);
    }
    // Has to stay ahead of the two resets: when it throws, the timeout count and the batch limit
    // keep the values that earlier runs left.
    throwIfWorkerModelLoadFailed(response);
    // The worker answered: neither the machine nor these images keep it from finishing.
    m_consecutiveWorkerTimeouts = 0;
    m_workerBatchLimit = workerBatchSize;
    co_return response;
}

void LowOCRVisualDescriptionService::noteWorkerStarted(const std::shared_ptr<VisualWorkerProcess>& process) {
    if (m_runPhase.kind != RunPhase::Kind::draining) return;
    m_runPhase.activity = DrainActivity::worker;
    m_runPhase.process = process;
}

void LowOCRVisualDescriptionService::terminateWorkerProcess(const std::shared_ptr<VisualWorkerProcess>& process) {
    process->kill();
    // The kill is unconditional, but the phase changes only while it still names this very
    // process, so terminating an older worker leaves the record of a newer one in place.
    if (m_runPhase.kind == RunPhase::Kind::draining && m_runPhase.activity == DrainActivity::worker &&
        m_runPhase.process == process) {
        m_runPhase.activity = DrainActivity::processing;
        m_runPhase.process.reset();
    }
}

} // namespace glimmerdeck::descriptions
