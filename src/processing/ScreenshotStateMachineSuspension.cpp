// The memory brake: the system's memory pressure throttles background work. A warning pauses the
// deferred enrichment; critical pressure cancels the run, re-queues its screenshots, stops the retries
// and frees caches and models; normal pressure, or the fallback timer, undoes it in order.
#include "processing/ScreenshotStateMachine.h"

#include "platform/memorypressure/LiveMemoryPressureSource.h"
#include "processing/ProcessingLog.h"

#include <QMetaObject>

namespace glimmerdeck::processing {

namespace Log = ProcessingLog;
using platform::MemoryPressureEvent;

namespace {
// Puts the brake's log lines in the app lifecycle category.
constexpr auto brakeCategory = AppLogger::Category::appLifecycle;

// Used when the dependencies supply no factory of their own. The log callbacks capture nothing, so
// they do not depend on the machine's lifetime.
std::unique_ptr<platform::MemoryPressureSource> makeLiveMemoryPressureSource(std::shared_ptr<Clock> clock, const Settings& settings) {
    platform::LiveMemoryPressureSource::Log log{
        [](const QString& line) { Log::info(line, brakeCategory); },
        [](const QString& line) { Log::warning(line, brakeCategory); },
    };
    return std::make_unique<platform::LiveMemoryPressureSource>(std::move(clock), settings, std::move(log));
}
} // namespace

void ScreenshotStateMachine::armMemoryBrake() {
    // Arming again does nothing; otherwise a second source would replace the first.
    if (m_memoryPressureController.isArmed()) return;
    std::unique_ptr<platform::MemoryPressureSource> source = m_dependencies.makeMemoryPressureSource
                                                                 ? m_dependencies.makeMemoryPressureSource()
                                                                 : makeLiveMemoryPressureSource(m_clock, *m_settings);
    // The handler runs on the source's thread and only hands the events to the main thread. The
    // machine owns the source, whose destruction ends the deliveries, so `this` outlives every call
    // of the handler; a queued call still pending when the machine goes is dropped with it.
    source->start([this, self = QPointer(this)](platform::MemoryPressureEvents events) {
        QMetaObject::invokeMethod(
            this, [self, events] { if (self) self->handleMemoryPressureEvent(events); }, Qt::QueuedConnection);
    });
    m_memoryPressureController.arm(std::shared_ptr<platform::MemoryPressureSource>(std::move(source)));
    Log::info(QStringLiteral("Memory brake armed (pauses enrichment on warning; suspends processing on critical pressure)"),
              brakeCategory);
}

// Events are flags and may arrive together. Critical covers warning, but normal is checked
// separately and last: critical with normal first suspends the work and then starts the resume, so
// the brake does not stay on.
void ScreenshotStateMachine::handleMemoryPressureEvent(platform::MemoryPressureEvents events) {
    if (events.testFlag(MemoryPressureEvent::critical)) {
        applyCriticalMemoryPressure();
    } else if (events.testFlag(MemoryPressureEvent::warning)) {
        applyWarningMemoryPressure();
    }
    if (!events.testFlag(MemoryPressureEvent::normal)) return;
    const QString reason = QStringLiteral("system pressure normalized");
    // The two levels stop different things, so the current level picks the matching way back. At
    // normal level the warning path returns without doing anything.
    if (isMemoryBrakeCritical()) {
        resumeAfterCriticalPressure(reason);
    } else {
        resumeAfterWarningPressure(reason);
    }
}

// Suspends processing. A repeated critical event has no run to cancel, but it stops the retries
// again, starts another release and restarts the fallback timer, which prolongs the suspension.
void ScreenshotStateMachine::applyCriticalMemoryPressure() {
    const bool wasCritical = isMemoryBrakeCritical();
    m_memoryPressureController.setPressureLevel(PressureLevel::critical);
    // The handle is taken before the run is superseded below, so that the release is given the
    // very run being cancelled. A repeated event passes none.
    const std::shared_ptr<TaskHandle> runToRelease = wasCritical ? nullptr : m_processingTask;
    Log::warning(QStringLiteral("Memory brake: SYSTEM-CRITICAL memory pressure — suspending processing (%1 pending, %2 in flight)")
                     .arg(m_ledger->pendingAssets.size())
                     .arg(m_ledger->inFlightBatchAssets.size()),
                 brakeCategory);
    // A pending wake resumption would start work the brake holds back.
    abandonWakeResumption();
    cancelRetriesForSuspension();
    if (!wasCritical) {
        if (const auto requeued = cancelRunAndRequeueInFlight()) {
            Log::warning(QStringLiteral("Memory brake: re-queued %1 in-flight asset(s)").arg(*requeued), brakeCategory);
        }
        // This follows the re-queueing, so the ready presentation sees the pending screenshots.
        // States that are not processing stay as they are.
        if (m_currentState.isProcessing()) transition(State::ready());
    }
    m_memoryPressureController.beginRelease(
        [resources = m_dependencies.resources, runToRelease] { return resources->releaseProcessingResources(runToRelease); });
    restartMemoryPressureFallbackTimer(&ScreenshotStateMachine::resumeAfterCriticalPressure);
}

// Acts by the current level. From normal it pauses the enrichment; a repeated warning only
// restarts the timer; under critical pressure it changes nothing, not even the timer.
void ScreenshotStateMachine::applyWarningMemoryPressure() {
    switch (m_memoryPressureController.pressureLevel()) {
    case PressureLevel::critical: return; // critical already covers warning
    case PressureLevel::warning: restartWarningFallbackTimer(); return;
    case PressureLevel::normal:
        m_memoryPressureController.setPressureLevel(PressureLevel::warning);
        m_memoryPressureController.beginRelease([resources = m_dependencies.resources] { return resources->pauseDeferredEnrichment(); });
        restartWarningFallbackTimer();
        Log::warning(QStringLiteral("Memory brake: warning pressure — pausing deferred enrichment"), brakeCategory);
        return;
    }
}

void ScreenshotStateMachine::restartWarningFallbackTimer() {
    restartMemoryPressureFallbackTimer(&ScreenshotStateMachine::resumeAfterWarningPressure);
}

// Ends the brake after a fixed wait in case no normal event arrives. `resume` is the method that
// undoes the level in force.
void ScreenshotStateMachine::restartMemoryPressureFallbackTimer(PressureResume resume) {
    // Only one timer may count. An older one left running would end the brake too early.
    if (const auto& previous = m_memoryPressureController.resumeFallbackTask()) previous->cancel();
    m_memoryPressureController.setResumeFallbackTask(TaskHandle::start(
        [self = QPointer(this), sleep = m_memoryPressureResumeSleep, resume](CancellationToken cancel) -> QCoro::Task<> {
            try {
                co_await sleep(memoryPressureFallbackSeconds, cancel);
            } catch (...) {
                // A failed wait ends the brake like an elapsed one, unless the timer was cancelled.
            }
            // The catch above also swallows the exception of a cancelled wait, so cancellation
            // must be checked here, or a replaced timer would still resume.
            if (!self || cancel.isCancelled()) co_return;
            (self.data()->*resume)(QStringLiteral("fallback timer"));
        }));
}

// Starts the way back from critical pressure, called by a normal event or by the timer. Processing
// does not restart here but in completeCriticalResume, once the resources are restored.
void ScreenshotStateMachine::resumeAfterCriticalPressure(const QString& reason) {
    if (!isMemoryBrakeCritical()) return;
    // When the timer itself made this call, its own task is cancelled; it has already passed its
    // cancellation check, so the resume continues.
    if (const auto& fallback = m_memoryPressureController.resumeFallbackTask()) fallback->cancel();
    m_memoryPressureController.setResumeFallbackTask(nullptr);
    // The level stays critical until the restore has run; a newer release voids the completion.
    m_memoryPressureController.beginResume([resources = m_dependencies.resources] { return resources->restoreProcessingResources(); },
                                           [self = QPointer(this), reason] {
                                               if (self) self->completeCriticalResume(reason);
                                           });
}

void ScreenshotStateMachine::completeCriticalResume(const QString& reason) {
    // The restore takes time, so the level is checked again before any work restarts.
    if (!isMemoryBrakeCritical()) return;
    m_memoryPressureController.setPressureLevel(PressureLevel::normal);
    Log::info(QStringLiteral("Memory brake: resuming processing (%1, %2 pending)").arg(reason).arg(m_ledger->pendingAssets.size()),
              brakeCategory);
    const QString resumed = QStringLiteral("memory pressure resumed");
    // Together with the network retry scheduled next, this brings back what
    // applyCriticalMemoryPressure stopped.
    resumeProcessingOrReplanRetries(resumed);
    scheduleNetworkRetry(resumed);
}

// Undoes the warning level. Processing went on during the warning, so only the enrichment has to
// resume, and the level can drop at once instead of waiting for a restore. The completion only
// logs and needs no pointer to the machine.
void ScreenshotStateMachine::resumeAfterWarningPressure(const QString& reason) {
    if (m_memoryPressureController.pressureLevel() != PressureLevel::warning) return;
    if (const auto& fallback = m_memoryPressureController.resumeFallbackTask()) fallback->cancel();
    m_memoryPressureController.setResumeFallbackTask(nullptr);
    m_memoryPressureController.setPressureLevel(PressureLevel::normal);
    m_memoryPressureController.beginResume([resources = m_dependencies.resources] { return resources->resumeDeferredEnrichment(); },
                                           [reason] {
                                               Log::info(QStringLiteral("Memory brake: resuming deferred enrichment (%1)").arg(reason),
                                                         brakeCategory);
                                           });
}

// Stops network and processing retries alike, both scheduled and under way. One left over would
// start work during the suspension.
void ScreenshotStateMachine::cancelRetriesForSuspension() {
    cancelScheduledNetworkRetry();
    cancelNetworkRetryBatch(true);
    m_processingRetryController->cancelSchedule();
    finishProcessingRetryDispatch();
}

// Returns nothing if there was no run, and otherwise the number of screenshots put back. Zero
// therefore means a run was cancelled with none in flight, which the caller still logs.
std::optional<std::size_t> ScreenshotStateMachine::cancelRunAndRequeueInFlight() {
    if (!m_processingTask) return std::nullopt;
    const std::size_t requeued = supersedeActiveProcessing({});
    // The cancelled run's IDs must not count as work in progress: showReadyPresentation shows the
    // resting text only when this set is empty.
    m_ledger->pendingOrProcessingIDs.clear();
    return requeued;
}

} // namespace glimmerdeck::processing
