#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <mutex>
#include <sys/types.h>

namespace glimmerdeck::sources {

// One started clipboard worker, held through a pidfd so that signalling it can never reach another
// process that later got the same pid. Thread-safe: the pipe thread reaps it at the end of its
// stream while the main thread may terminate it.
class ClipboardWorkerProcess {
public:
    // Starts `executable` with `arguments` after the program path; standard input and error are the
    // null device, standard output is `stdoutFd` (the write end of the frame pipe); working folder
    // and environment are inherited. Throws ClipboardPipeError(launchFailed).
    static std::unique_ptr<ClipboardWorkerProcess> start(const QString& executable, const QStringList& arguments,
                                                         int stdoutFd);

    // Does not wait for the process: reap() does.
    ~ClipboardWorkerProcess();
    ClipboardWorkerProcess(const ClipboardWorkerProcess&) = delete;
    ClipboardWorkerProcess& operator=(const ClipboardWorkerProcess&) = delete;

    pid_t pid() const noexcept { return m_pid; }
    // True until the process has exited.
    bool isRunning() const;
    // Asks it to end (SIGTERM); nothing once it has exited.
    void terminate();
    // Waits up to `grace` for it to exit, kills it (SIGKILL) when it has not, and collects its exit so
    // no zombie stays behind. Later calls return at once.
    void reap(std::chrono::milliseconds grace);

private:
    ClipboardWorkerProcess(pid_t pid, int pidfd) : m_pid(pid), m_pidfd(pidfd) {}

    pid_t m_pid;
    int m_pidfd;
    std::mutex m_reapMutex;
    bool m_reaped = false;
};

} // namespace glimmerdeck::sources
