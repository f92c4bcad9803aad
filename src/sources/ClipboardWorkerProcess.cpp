#include "sources/ClipboardWorkerProcess.h"

#include "sources/ClipboardPipeError.h"

#include <csignal>

namespace glimmerdeck::sources {

std::unique_ptr<ClipboardWorkerProcess> ClipboardWorkerProcess::start(const QString& executable,
                                                                      const QStringList& arguments, int stdoutFd) {
    try {
        return std::unique_ptr<ClipboardWorkerProcess>(
            new ClipboardWorkerProcess(platform::ChildProcess::spawn(executable, arguments, stdoutFd)));
    } catch (const platform::ChildProcessError& error) {
        throw ClipboardPipeError(ClipboardPipeError::Code::launchFailed, error.errorNumber());
    }
}

void ClipboardWorkerProcess::terminate() { m_child->signal(SIGTERM); }

void ClipboardWorkerProcess::reap(std::chrono::milliseconds grace) {
    if (!m_child->waitForExit(grace)) m_child->kill();
}

} // namespace glimmerdeck::sources
