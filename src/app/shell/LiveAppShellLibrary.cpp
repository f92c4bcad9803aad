/*
 * Carries out the shell's library calls by passing them to the screenshot state machine, the
 * library session, the screenshot library and the renamer. It keeps no state of its own, so each
 * answer is read from those objects at the moment of the call. Methods that answer a task only
 * hand it over; waiting for it is left to the caller, and the task may be null.
 */
#include "app/shell/LiveAppShellLibrary.h"

#include "naming/ScreenshotRenamer.h"
#include "processing/ScreenshotStateMachine.h"
#include "sources/LibrarySession.h"
#include "sources/ScreenshotLibrary.h"

namespace glimmerdeck::app {

using Event = processing::ScreenshotMachineEvent;

LiveAppShellLibrary::LiveAppShellLibrary(sources::LibrarySession& session,
                                         processing::ScreenshotStateMachine& stateMachine,
                                         sources::ScreenshotLibrary& library, naming::ScreenshotRenamer& renamer)
    : m_session(session), m_stateMachine(stateMachine), m_library(library), m_renamer(renamer) {}

void LiveAppShellLibrary::LiveRenamer::requestStop() { m_renamer.setStopRequested(true); }

bool LiveAppShellLibrary::LiveRenamer::isApplying() const { return m_renamer.isApplying(); }

void LiveAppShellLibrary::LiveRenamer::resetAutomaticNaming() { m_renamer.resetAutomaticNaming(); }

// The retries are a plain sum of both retry controllers: 3 pending, 2 in flight, 1 waiting for the
// network and 2 processing retries give {3, 2, 3}.
AppShellLibrary::WorkCounts LiveAppShellLibrary::workCounts() const {
    const processing::ScreenshotWorkLedger& ledger = m_stateMachine.workLedger();
    return {static_cast<std::int64_t>(ledger.pendingAssets.size()),
            static_cast<std::int64_t>(ledger.inFlightBatchAssets.size()),
            static_cast<std::int64_t>(m_stateMachine.networkRetryController().pendingCount()) +
                static_cast<std::int64_t>(m_stateMachine.processingRetryController().entries().size())};
}

bool LiveAppShellLibrary::hasPendingWork() const { return m_stateMachine.hasActiveWork(); }

void LiveAppShellLibrary::willSleep() { m_stateMachine.handle(Event::of(Event::Kind::willSleep)); }

void LiveAppShellLibrary::didWake() { m_stateMachine.handle(Event::of(Event::Kind::didWake)); }

QStringList LiveAppShellLibrary::savedFolderPaths() const {
    QStringList paths;
    // Saved folders go first and unavailable ones after them, which is the order the interface
    // promises.
    for (const QUrl& folder : m_library.savedFolders()) paths.append(folder.toLocalFile());
    // Kept while off disk, so their cached results are theirs still.
    for (const QUrl& folder : m_library.unavailableFolders()) paths.append(folder.toLocalFile());
    return paths;
}

std::shared_ptr<TaskHandle> LiveAppShellLibrary::beginTerminationQuiesce() {
    return m_stateMachine.beginTerminationQuiesce();
}

void LiveAppShellLibrary::prepareSessionForTermination() { m_session.prepareForTermination(); }

// One way from here: the shell can switch this on but has no call to switch it off.
void LiveAppShellLibrary::setDestructiveResetQuiescing() { m_stateMachine.setDestructiveResetQuiescing(true); }

std::shared_ptr<TaskHandle> LiveAppShellLibrary::cancelProcessingTask() {
    // The handle is taken before the cancel and returned after it, since cancelling does not wait:
    // the caller needs it to await the run's real end. Null means no run was going on.
    std::shared_ptr<TaskHandle> task = m_stateMachine.processingTask();
    if (task) task->cancel();
    return task;
}

void LiveAppShellLibrary::prepareSessionForReset() { m_session.prepareForReset(); }

std::shared_ptr<TaskHandle> LiveAppShellLibrary::resetPersistenceBarrierTask() const {
    return m_stateMachine.resetPersistenceBarrierTask();
}

} // namespace glimmerdeck::app
