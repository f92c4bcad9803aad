#pragma once

#include "app/desktop/TerminationSignalWatcher.h"
#include "app/lifecycle/QuitConfirmation.h"
#include "app/shell/TerminationPreparationOutcome.h"
#include "logging/AsyncLogFileWriter.h"

#include <QCoreApplication>
#include <QObject>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

namespace glimmerdeck::app {

class AppShell;

// The one road out of the app, for the tray's Quit, the Quit shortcut and SIGTERM or SIGINT. It
// reads the reset gate (no quit while a reset cleans up; none of the clean-up after one), asks a
// person who quits with processing pending, stops the hot key and clipboard capture, and gives the
// shell's clean-up at most 3 s. The question runs a nested event loop: a second request while it is
// on screen is refused without a second question while work is pending, and starts the winding down
// when the work has ended meanwhile, which then ends the process whatever the first answer. A clean-up that ran out of time leaves work running on other
// threads: the app then flushes its log and leaves without running static destructors, which those
// threads may still use. Main thread.
class QuitCoordinator : public QObject {
    Q_OBJECT

public:
    enum class Origin { person, signal };
    enum class Answer { refused, terminateNow, later };
    enum class Phase { running, confirming, preparing, preparingWhileConfirming };

    struct Dependencies {
        AppShell* shell = nullptr;
        std::function<void()> stopHotKey;
        std::shared_ptr<QuitConfirmation> confirmation;
        // Leaves the event loop: the ordinary way out.
        std::function<void()> exitApplication = [] { QCoreApplication::exit(0); };
        // Writes every log line so far to disk.
        std::function<void()> flushLog = [] { LoggingConfig::AsyncLogFileWriter::shared().flushNowAndWait(); };
        // Leaves at once, without destroying statics.
        std::function<void(int status)> quickExit = [](int status) { std::quick_exit(status); };
    };

    explicit QuitCoordinator(Dependencies dependencies, QObject* parent = nullptr);

    Answer requestQuit(Origin origin);
    // From now on SIGTERM and SIGINT take the road too, as requests of no person.
    void watchTerminationSignals();
    // The clean-up's outcome once a deferred quit has it.
    const std::optional<TerminationPreparationOutcome>& outcome() const { return m_outcome; }
    Phase phase() const { return m_phase; }

Q_SIGNALS:
    void finished();

private:
    Dependencies m_dependencies;
    std::unique_ptr<TerminationSignalWatcher> m_signalWatcher;
    Phase m_phase = Phase::running;
    // The clean-up runs once; a later request joins it.
    bool m_isPreparing = false;
    std::optional<TerminationPreparationOutcome> m_outcome;
};

} // namespace glimmerdeck::app
