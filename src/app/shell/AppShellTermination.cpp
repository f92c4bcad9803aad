/*
 * Runs the two ways the app winds down: the time-limited clean-up before a quit and the complete
 * data reset, which ends by asking for a quit. A quit silences the library side at once, then
 * races four clean-up steps against a delay and shares the one outcome with every caller through
 * m_terminationPreparation. A reset stops the same services one by one without a time limit,
 * deletes the data and then requests termination. The two meet in m_resetTerminationGate: once it
 * says prepared, the quit that follows skips its own clean-up.
 */
#include "app/shell/AppShell.h"
#include "app/shell/TerminationFirstCompletionGate.h"
#include "logging/AppLogger.h"
#include "sources/ClipboardImageCaptureService.h"

#include <QPointer>

#include <vector>

namespace glimmerdeck::app {

namespace {

QString elapsedSeconds(Nanoseconds elapsed) {
    return QString::asprintf("%.3f", std::chrono::duration<double>(elapsed).count());
}

} // namespace

QCoro::Task<TerminationPreparationOutcome> AppShell::prepareForTermination(Nanoseconds limit) {
    // Only prepared skips the clean-up. A quit that arrives while the reset is still cleaningUp
    // takes the normal road below.
    if (m_resetTerminationGate.state == ResetTerminationGate::State::prepared) {
        AppLogger::info(QStringLiteral("Skipping duplicate termination cleanup after complete app reset"),
                        AppLogger::Category::searchIndexing);
        co_return TerminationPreparationOutcome::completed;
    }
    // The local copy keeps the shared result alive across the await. A later caller's own limit is
    // ignored: the first call's limit holds for all who join.
    if (std::shared_ptr<SharedResult<TerminationPreparationOutcome>> running = m_terminationPreparation) {
        co_return co_await running->result();
    }
    auto preparation = std::make_shared<SharedResult<TerminationPreparationOutcome>>();
    // Stored before the steps below and before the first await, so that a second call finds it and
    // joins instead of quiescing the library twice.
    m_terminationPreparation = preparation;

    // Read before the quiesce, so that the summary line tells the work as it stood when the quit
    // came.
    const AppShellLibrary::WorkCounts counts = m_services.library->workCounts();
    std::shared_ptr<TaskHandle> processingTask = m_services.library->beginTerminationQuiesce();
    m_services.library->prepareSessionForTermination();
    m_dependencies.models.cancelActiveWork();
    // Taken after the immediate steps above, so the logged time covers the awaited clean-up and
    // not those calls.
    const Nanoseconds start = m_services.clock->continuousNow();
    // Its own task, so that the clean-up goes on whatever becomes of this caller.
    m_terminationPreparationTask = TaskHandle::start(
        [self = QPointer<AppShell>(this), limit, counts, processingTask, start](CancellationToken) -> QCoro::Task<> {
            if (self) co_await self->runTerminationPreparation(limit, counts, processingTask, start);
        });
    co_return co_await preparation->result();
}

QCoro::Task<> AppShell::runTerminationPreparation(Nanoseconds limit, AppShellLibrary::WorkCounts counts,
                                                  std::shared_ptr<TaskHandle> processingTask, Nanoseconds start) {
    std::shared_ptr<SharedResult<TerminationPreparationOutcome>> preparation = m_terminationPreparation;
    const TerminationPreparationOutcome outcome = co_await raceCleanup(limit, std::move(processingTask));
    const Nanoseconds elapsed = m_services.clock->continuousNow() - start;
    AppLogger::info(QStringLiteral("Termination cleanup ") +
                        (outcome == TerminationPreparationOutcome::completed ? QStringLiteral("completed")
                                                                             : QStringLiteral("timed out")) +
                        QStringLiteral(" after ") + elapsedSeconds(elapsed) + QStringLiteral("s (queued: ") +
                        QString::number(counts.queued) + QStringLiteral(", in-flight: ") +
                        QString::number(counts.inFlight) + QStringLiteral(", retries: ") +
                        QString::number(counts.retries) + QLatin1Char(')'),
                    AppLogger::Category::searchIndexing);
    // Set last, so that waiting callers go on only after the summary line has been logged.
    preparation->setValue(outcome);
}

// The four clean-up children run side by side against the time limit; the first to finish, the
// children together or the delay, decides, and the other is cancelled.
QCoro::Task<TerminationPreparationOutcome> AppShell::raceCleanup(Nanoseconds limit,
                                                                 std::shared_ptr<TaskHandle> processingTask) {
    // The tasks below capture copies and not this: after a time-out the clean-up is only
    // cancelled, not awaited, and may still be winding down when this method has returned.
    const AppShellModelLifecycle models = m_dependencies.models;
    const std::function<QCoro::Task<>()> stopServer = m_services.stopServer;
    auto gate = std::make_shared<TerminationFirstCompletionGate>();

    std::shared_ptr<TaskHandle> cleanup = TaskHandle::start(
        [gate, models, stopServer, processingTask](CancellationToken token) -> QCoro::Task<> {
            // A null processing task counts as a step that is finished at once.
            std::vector<std::function<QCoro::Task<>()>> steps{
                [processingTask]() -> QCoro::Task<> {
                    if (processingTask) co_await TaskHandle::finished(processingTask);
                },
                models.cancelActiveWorkAndWait, models.cancelLowOCREnrichmentAndWait, stopServer};
            std::vector<std::shared_ptr<TaskHandle>> children;
            for (std::function<QCoro::Task<>()>& step : steps) {
                children.push_back(TaskHandle::start([step](CancellationToken) -> QCoro::Task<> {
                    // A step that throws still ends its child normally, so completed means that
                    // all four steps have ended, not that all succeeded.
                    try {
                        co_await step();
                    } catch (...) {
                        // A child's own service reports its failure; the quit goes on.
                    }
                }));
            }
            // The children are tasks of their own, so a cancel of this outer task is passed on to
            // them by hand. The registration stays in a local through the whole wait below.
            const CancellationRegistration cancelChildren = token.onCancel([children] {
                for (const std::shared_ptr<TaskHandle>& child : children) child->cancel();
            });
            // All children are already running, so waiting in turn costs the longest and not the
            // sum: steps of 1, 2 and 0.5 seconds take about 2.
            for (const std::shared_ptr<TaskHandle>& child : children) co_await TaskHandle::finished(child);
            gate->finish(TerminationPreparationOutcome::completed);
        });
    std::shared_ptr<TaskHandle> deadline =
        TaskHandle::start([gate, delay = m_terminationDelay, limit](CancellationToken token) -> QCoro::Task<> {
            co_await delay(limit, token);
            // The delay also returns when it is cancelled, without an error, so the token tells a
            // real time-out from a race the clean-up has won.
            if (!token.isCancelled()) gate->finish(TerminationPreparationOutcome::timedOut);
        });

    const TerminationPreparationOutcome outcome = co_await gate->wait();
    (outcome == TerminationPreparationOutcome::timedOut ? cleanup : deadline)->cancel();
    co_return outcome;
}

void AppShell::startCompleteReset() {
    // The state moves from idle to cleaningUp here, before the task starts, so a second request
    // during or after the reset does nothing.
    if (m_resetTerminationGate.state != ResetTerminationGate::State::idle) return;
    m_resetTerminationGate.state = ResetTerminationGate::State::cleaningUp;
    m_resetTask = TaskHandle::start([self = QPointer<AppShell>(this)](CancellationToken) -> QCoro::Task<> {
        if (self) co_await self->runCompleteReset();
    });
}

QCoro::Task<> AppShell::runCompleteReset() {
    co_await stopLiveServicesForReset();

    m_dependencies.maintenance.applyFullDataResetUserDefaults();
    co_await m_services.resetOnboardingForFullDataReset();
    // The clean-up is handed over as a function, not run here; startFullDataReset gets to call it.
    co_await m_dependencies.maintenance.startFullDataReset(m_dependencies.maintenance.performFullDataResetCleanup);
    AppLogger::info(QStringLiteral("Reset complete - removing support logs and diagnostics archives"),
                    AppLogger::Category::appLifecycle);
    co_await m_dependencies.maintenance.deleteSupportFiles();

    // Must come before the quit request: prepareForTermination reads this state, and without it
    // would run the whole clean-up again over services already stopped.
    m_resetTerminationGate.state = ResetTerminationGate::State::prepared;
    m_services.requestTermination();
}

// Returns only when every live service has ended, because the caller goes on to delete their data.
// Unlike the quit it waits without a time limit.
QCoro::Task<> AppShell::stopLiveServicesForReset() {
    if (m_services.clipboardImageCaptureService) m_services.clipboardImageCaptureService->suspendForLibraryReset();
    m_dependencies.capture.stopMonitoring();
    AppShellLibrary& library = *m_services.library;
    library.setDestructiveResetQuiescing();
    // This only asks the run to stop. The wait for its end comes further down, so the run can wind
    // down while the renamer is being stopped.
    const std::shared_ptr<TaskHandle> processingTask = library.cancelProcessingTask();
    library.prepareSessionForReset();
    if (AppShellLibrary::Renamer* renamer = library.renamer()) {
        // A request, not a wait: a rename in progress may finish, and is looked at every 50 ms
        // until it has. Only then is the automatic naming reset.
        renamer->requestStop();
        while (renamer->isApplying()) co_await m_services.clock->sleep(renamerPollInterval);
        renamer->resetAutomaticNaming();
    }
    if (processingTask) co_await TaskHandle::finished(processingTask);
    // Asked for only after the run has ended; null means there is nothing to wait for.
    if (const std::shared_ptr<TaskHandle> barrier = library.resetPersistenceBarrierTask())
        co_await TaskHandle::finished(barrier);
    co_await m_dependencies.models.cancelActiveWorkAndWait();
    co_await m_dependencies.models.cancelLowOCREnrichmentAndWait();
    co_await m_services.stopServer();
    co_await m_services.prepareOnboardingForCompleteReset();
    AppLogger::info(QStringLiteral("Reset preparation complete - live services stopped"),
                    AppLogger::Category::appLifecycle);
}

} // namespace glimmerdeck::app
