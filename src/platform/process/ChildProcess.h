#pragma once

#include "core/GlimmerdeckError.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>

namespace glimmerdeck::platform {

// A child process could not be started; the description is the platform's text for the cause.
class ChildProcessError : public GlimmerdeckError {
public:
    explicit ChildProcessError(int errorNumber);
    int errorNumber() const noexcept { return m_errorNumber; }

private:
    int m_errorNumber;
};

// How a child ended: its exit status, or the signal that ended it.
struct ChildExit {
    bool signalled = false;
    int code = 0; // the exit status, or the signal number when signalled (0: ended, status unknown)

    friend bool operator==(const ChildExit&, const ChildExit&) = default;
};

// One started child program, held through a pidfd so that a signal can never reach another process
// that later got the same pid. It is always reaped: by the first call that finds it ended, by
// kill(), or at the latest by the destructor, which kills a child that still runs. Thread-safe.
class ChildProcess {
public:
    // Starts `executable` with `arguments` after the program path and the inherited environment:
    // standard input and error are the null device, standard output is `stdoutFd`; no other
    // descriptor is inherited, no signal is blocked and none ignored. Throws ChildProcessError.
    static std::unique_ptr<ChildProcess> spawn(const QString& executable, const QStringList& arguments, int stdoutFd);

    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const noexcept { return m_pid; }
    // False once the child has ended; it is reaped then.
    bool isRunning();
    // Sends `signalNumber` while the child runs; nothing once it has ended.
    void signal(int signalNumber);
    // Waits up to `timeout` for the child to end; true (and reaped) when it has.
    bool waitForExit(std::chrono::milliseconds timeout);
    // Sends SIGKILL if the child still runs, waits for it to end and reaps it. Blocks only as long as
    // the kernel takes to end a killed process, which is at once unless it is stuck in an
    // uninterruptible wait. Later calls return at once.
    void kill();
    // How it ended; nothing while it runs.
    std::optional<ChildExit> exitStatus() const;

private:
    ChildProcess(pid_t pid, int pidfd) : m_pid(pid), m_pidfd(pidfd) {}
    // Collects the exit when it has happened (or waits for it when `block`). Needs m_mutex held.
    void reapLocked(bool block);

    pid_t m_pid;
    int m_pidfd;
    mutable std::mutex m_mutex;
    std::optional<ChildExit> m_exit;
};

} // namespace glimmerdeck::platform
