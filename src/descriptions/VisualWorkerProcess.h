#pragma once

#include "core/GlimmerdeckError.h"
#include "descriptions/LowOCRVisualWorkerOutputDrain.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>

namespace glimmerdeck::descriptions {

// The worker program could not be started; the description is the platform's text for the cause.
class VisualWorkerLaunchError : public GlimmerdeckError {
public:
    explicit VisualWorkerLaunchError(int errorNumber);
    int errorNumber() const noexcept { return m_errorNumber; }

private:
    int m_errorNumber;
};

// How a worker ended: its exit status, or the signal that ended it.
struct VisualWorkerExit {
    bool signalled = false;
    int code = 0; // the exit status, or the signal number when signalled (0: ended, status unknown)

    friend bool operator==(const VisualWorkerExit&, const VisualWorkerExit&) = default;
};

// One started visual-description worker with its output drain. The process is held through a pidfd,
// so a signal can never reach another process that later got the same pid, and it is always reaped:
// by the first isRunning() that finds it ended, by kill(), or at the latest by the destructor, which
// kills a worker that still runs. Thread-safe.
class VisualWorkerProcess {
public:
    static constexpr auto executableName = "GlimmerdeckVisualDescriptionWorker";

    // The worker beside the app's own executable; empty when there is no application object.
    static QString bundledExecutablePath();

    // Starts `executablePath` with the one argument `requestPath`: standard input and error are the
    // null device, standard output a close-on-exec pipe read by output(); no other descriptor is
    // inherited, no signal is blocked and none ignored. Throws VisualDescriptionError(workerUnavailable)
    // when `executablePath` is empty or no executable regular file, VisualWorkerLaunchError when the
    // start itself fails.
    static std::shared_ptr<VisualWorkerProcess> start(const QString& executablePath, const QString& requestPath);

    ~VisualWorkerProcess();
    VisualWorkerProcess(const VisualWorkerProcess&) = delete;
    VisualWorkerProcess& operator=(const VisualWorkerProcess&) = delete;

    pid_t pid() const noexcept { return m_pid; }
    // False once the process has ended; it is reaped then.
    bool isRunning();
    // Sends SIGKILL if the process still runs and waits for it to end, then reaps it. Blocks only as
    // long as the kernel takes to end a killed process, which is at once unless it is stuck in an
    // uninterruptible wait. Later calls return at once.
    void kill();
    // How it ended; nothing while it runs.
    std::optional<VisualWorkerExit> exitStatus() const;

    const LowOCRVisualWorkerOutputDrain& output() const { return *m_output; }

private:
    VisualWorkerProcess(pid_t pid, int pidfd);
    // Collects the exit when it has happened (or waits for it when `block`). Needs m_mutex held.
    void reapLocked(bool block);

    pid_t m_pid;
    int m_pidfd;
    mutable std::mutex m_mutex;
    std::optional<VisualWorkerExit> m_exit;
    std::unique_ptr<LowOCRVisualWorkerOutputDrain> m_output;
};

} // namespace glimmerdeck::descriptions
