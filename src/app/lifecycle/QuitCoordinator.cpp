/*
 * Decides each quit request in a fixed order: the reset gate, a clean-up already under way, the
 * question to a person, and then the clean-up itself. m_phase tells overlapping requests what is
 * going on, and m_isPreparing lets the clean-up start once. The final exit happens in a coroutine,
 * after requestQuit has answered `later`.
 */
#include "app/lifecycle/QuitCoordinator.h"

#include "app/shell/AppShell.h"
#include "logging/AppLogger.h"

#include <QPointer>

namespace glimmerdeck::app {

QuitCoordinator::QuitCoordinator(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_dependencies(std::move(dependencies)) {}

void QuitCoordinator::watchTerminationSignals() {
    m_signalWatcher = std::make_unique<TerminationSignalWatcher>();
    connect(m_signalWatcher.get(), &TerminationSignalWatcher::terminationRequested, this,
            [this] { requestQuit(Origin::signal); });
}

QuitCoordinator::Answer QuitCoordinator::requestQuit(Origin origin) {
    AppShell& shell = *m_dependencies.shell;
    switch (shell.resetTerminationGate().state) {
    case ResetTerminationGate::State::cleaningUp:
        AppLogger::info(QStringLiteral("Quit refused while the data reset cleans up"), AppLogger::Category::appLifecycle);
        return Answer::refused;
    // The reset has already done the preparation, so this leaves without the shell's clean-up and
    // without asking.
    case ResetTerminationGate::State::prepared:
        m_dependencies.stopHotKey();
        m_dependencies.exitApplication();
        return Answer::terminateNow;
    case ResetTerminationGate::State::idle:
        break;
    }
    // The clean-up already runs and ends in the exit.
    if (m_phase == Phase::preparing || m_phase == Phase::preparingWhileConfirming) return Answer::later;
    // A signal skips the question even while one is on screen, and goes on to start the clean-up.
    if (origin == Origin::person && shell.hasPendingProcessingWork()) {
        if (m_phase == Phase::confirming) return Answer::refused; // the question is already on screen
        m_phase = Phase::confirming;
        // The coordinator can be destroyed during the question's nested event loop, so no member
        // may be touched before `self` has been checked.
        const QPointer<QuitCoordinator> self(this);
        const bool quitAnyway = m_dependencies.confirmation->confirmQuitWithPendingWork();
        if (!self) return Answer::refused;
        // Example: a signal arrives during the question and moves the phase from confirming to
        // preparingWhileConfirming. When the box closes the phase becomes preparing; "Keep
        // Processing" then answers `refused`, yet the clean-up goes on and ends the process.
        m_phase = m_phase == Phase::preparingWhileConfirming ? Phase::preparing : Phase::running;
        if (!quitAnyway) return Answer::refused;
    }
    m_phase = m_phase == Phase::confirming ? Phase::preparingWhileConfirming : Phase::preparing;
    // Reached with the flag set when the person chose "Quit Anyway" after a nested request had
    // already started the clean-up.
    if (m_isPreparing) return Answer::later;

    m_isPreparing = true;
    m_dependencies.stopHotKey();
    shell.stopClipboardCapture();
    // The lambda captures nothing and takes parameters instead: a coroutine's frame keeps its
    // parameters, whereas captures would vanish with the temporary lambda. `shell` is still a
    // reference and must outlive the clean-up.
    [](QPointer<QuitCoordinator> self, AppShell& shell) -> QCoro::Task<> {
        const TerminationPreparationOutcome outcome = co_await shell.prepareForTermination(AppShell::terminationTimeLimit);
        if (!self) co_return;
        self->m_outcome = outcome;
        if (outcome == TerminationPreparationOutcome::completed) {
            self->m_dependencies.exitApplication();
        } else {
            self->m_dependencies.flushLog();
            self->m_dependencies.quickExit(0);
        }
        Q_EMIT self->finished();
    }(this, shell);
    return Answer::later;
}

} // namespace glimmerdeck::app
