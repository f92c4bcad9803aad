#pragma once

#include "platform/process/ChildProcess.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <sys/types.h>

namespace glimmerdeck::sources {

// One started clipboard worker (a platform::ChildProcess, so signalling it can never reach another
// process that later got the same pid). Thread-safe: the pipe thread reaps it at the end of its
// stream while the main thread may terminate it.
class ClipboardWorkerProcess {
public:
    // Starts `executable` with `arguments` after the program path; standard input and error are the
    // null device, standard output is `stdoutFd` (the write end of the frame pipe); working folder
    // and environment are inherited. Throws ClipboardPipeError(launchFailed).
    static std::unique_ptr<ClipboardWorkerProcess> start(const QString& executable, const QStringList& arguments,
                                                         int stdoutFd);

    pid_t pid() const noexcept { return m_child->pid(); }
    // True until the process has exited.
    bool isRunning() { return m_child->isRunning(); }
    // Asks it to end (SIGTERM); nothing once it has exited.
    void terminate();
    // Waits up to `grace` for it to exit, kills it (SIGKILL) when it has not, and collects its exit so
    // no zombie stays behind. Later calls return at once.
    void reap(std::chrono::milliseconds grace);

private:
    explicit ClipboardWorkerProcess(std::unique_ptr<platform::ChildProcess> child) : m_child(std::move(child)) {}

    std::unique_ptr<platform::ChildProcess> m_child;
};

} // namespace glimmerdeck::sources
