#include "descriptions/LaunchWorker.h"

#include "core/CpuBudget.h"
#include "descriptions/ParseWorkerOutput.h"
#include "descriptions/VisualDescriptionError.h"

#include <algorithm>

namespace glimmerdeck::descriptions {

namespace {

using Kind = VisualDescriptionError::Kind;

// Ends the worker run on every way out of launchWorker, a dropped task included: the process is
// killed if it still runs, reaped, and the service forgets it.
class TerminateOnExit {
public:
    TerminateOnExit(std::shared_ptr<VisualWorkerProcess> process, const VisualWorkerLaunchContext& context)
        : m_process(std::move(process)), m_context(context) {}
    ~TerminateOnExit() {
        m_process->kill();
        if (m_context.onTerminated) m_context.onTerminated(m_process);
    }
    TerminateOnExit(const TerminateOnExit&) = delete;
    TerminateOnExit& operator=(const TerminateOnExit&) = delete;

private:
    std::shared_ptr<VisualWorkerProcess> m_process;
    const VisualWorkerLaunchContext& m_context;
};

// What the worker wrote, once it has ended: waits up to the grace time for the end of its output,
// which a descendant still holding the pipe may keep open, then takes what arrived.
QCoro::Task<QByteArray> collectWorkerOutput(const LowOCRVisualWorkerOutputDrain& drain, Clock& clock,
                                            CancellationToken token) {
    const Nanoseconds graceDeadline = clock.continuousNow() + kVisualWorkerOutputGrace;
    while (!drain.reachedEndOfFile() && clock.continuousNow() < graceDeadline) {
        auto pause = clock.sleep(kVisualWorkerOutputPollInterval, token);
        co_await std::move(pause);
    }
    co_return drain.storage();
}

} // namespace

QCoro::Task<LowOCRVisualWorkerResponse> launchWorker(QString requestPath, VisualWorkerLaunchContext context) {
    // Declared first, so given back only once the worker is dead. A batch of descriptions runs for
    // minutes: half the cores at most, so that recognition keeps the other half meanwhile.
    CpuBudget& budget = CpuBudget::shared();
    const CpuBudget::Lease cores = budget.computation(CpuBudget::Demand::batch, std::max(1, budget.cores() / 2));
    const std::shared_ptr<VisualWorkerProcess> process =
        VisualWorkerProcess::start(context.executablePath, requestPath, cores.threads());
    const TerminateOnExit terminate(process, context);
    if (context.onStarted) context.onStarted(process);

    Clock& clock = *context.clock;
    const Nanoseconds deadline = clock.continuousNow() + kVisualWorkerDeadline;
    while (process->isRunning()) {
        context.token.throwIfCancelled();
        if (clock.continuousNow() >= deadline) throw VisualDescriptionError(Kind::workerTimedOut);
        auto pause = clock.sleep(kVisualWorkerPollInterval, context.token);
        co_await std::move(pause);
    }
    context.token.throwIfCancelled();

    auto collecting = collectWorkerOutput(process->output(), clock, context.token);
    const QByteArray output = co_await std::move(collecting);
    // A reply counts only from a worker that finished normally; past the size limit the kept bytes
    // are a truncated piece of the output, never a reply.
    if (process->exitStatus() == platform::ChildExit{} && !process->output().exceededLimit()) {
        if (std::optional<LowOCRVisualWorkerResponse> parsed = parseWorkerOutput(output)) {
            LowOCRVisualWorkerResponse response = std::move(*parsed);
            co_return response;
        }
    }
    throw VisualDescriptionError(Kind::invalidWorkerResponse);
}

void throwIfWorkerModelLoadFailed(const LowOCRVisualWorkerResponse& response) {
    if (response.fatalError == QStringLiteral("modelLoad")) {
        throw VisualDescriptionError(Kind::workerModelLoadFailed);
    }
}

} // namespace glimmerdeck::descriptions
