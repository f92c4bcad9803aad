#include "sources/ClipboardPasteboardPoller.h"

#include "core/AsyncKit.h"
#include "sources/ClipboardFrame.h"
#include "sources/ClipboardPipeError.h"
#include "sources/ClipboardWorker.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace glimmerdeck::sources {

ClipboardPasteboardPoller::Pipe::~Pipe() {
    if (readFd >= 0) ::close(readFd);
}

ClipboardPasteboardPoller::ClipboardPasteboardPoller(const QString& pasteboardName,
                                                     const std::optional<QString>& executable) {
    const std::optional<QString> program = executable ? executable : ownExecutablePath();
    if (!program) throw ClipboardPipeError(ClipboardPipeError::Code::executableNotLoadable);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw ClipboardPipeError(ClipboardPipeError::Code::launchFailed, errno);
    m_pipe = std::make_shared<Pipe>();
    m_pipe->readFd = ends[0];
    try {
        m_pipe->process = ClipboardWorkerProcess::start(
            *program, {QString::fromLatin1(kClipboardWorkerSwitch), pasteboardName}, ends[1]);
    } catch (...) {
        ::close(ends[1]);
        throw;
    }
    // Only the worker holds the write end now, so its exit ends the stream.
    ::close(ends[1]);
}

ClipboardPasteboardPoller::~ClipboardPasteboardPoller() { m_pipe->process->reap(kReapGrace); }

QCoro::Task<std::optional<QByteArray>> ClipboardPasteboardPoller::nextImage() {
    auto read = runOn(m_queue.executor(), [pipe = m_pipe] {
        std::optional<QByteArray> frame = ClipboardFrame::read(pipe->readFd);
        if (!frame) pipe->process->reap(kReapGrace);
        return frame;
    });
    co_return co_await std::move(read);
}

void ClipboardPasteboardPoller::terminate() {
    if (m_pipe->process->isRunning()) m_pipe->process->terminate();
}

} // namespace glimmerdeck::sources
