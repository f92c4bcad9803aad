#pragma once

#include "core/ActorThread.h"
#include "sources/ClipboardPasteboardPolling.h"
#include "sources/ClipboardWorkerProcess.h"

#include <chrono>
#include <memory>
#include <optional>

namespace glimmerdeck::sources {

// Starts a clipboard worker (our executable in its worker mode) and reads the frames it writes to
// its standard output. The blocking reads run on the poller's own "com.qvx.glimmerdeck.clipboard-pipe"
// thread. The worker is reaped when its stream ends and when the poller goes, so none is left a
// zombie: the destructor gives it kReapGrace to exit (after terminate()) and then kills it.
class ClipboardPasteboardPoller final : public ClipboardPasteboardPolling {
public:
    static constexpr std::chrono::milliseconds kReapGrace{1000};

    // Starts `executable` (our own when none is given) with the worker switch and `pasteboardName`.
    // Throws ClipboardPipeError: executableNotLoadable when our own executable is unknown,
    // launchFailed when the worker cannot be started.
    explicit ClipboardPasteboardPoller(const QString& pasteboardName,
                                       const std::optional<QString>& executable = std::nullopt);
    ~ClipboardPasteboardPoller() override;
    ClipboardPasteboardPoller(const ClipboardPasteboardPoller&) = delete;
    ClipboardPasteboardPoller& operator=(const ClipboardPasteboardPoller&) = delete;

    QCoro::Task<std::optional<QByteArray>> nextImage() override;
    void terminate() override;

    pid_t workerPid() const { return m_pipe->process->pid(); }

private:
    // What a read on the pipe thread uses; shared so that a read never outlives it.
    struct Pipe {
        int readFd = -1;
        std::unique_ptr<ClipboardWorkerProcess> process;
        ~Pipe();
    };

    std::shared_ptr<Pipe> m_pipe;
    ActorThread m_queue{QStringLiteral("com.qvx.glimmerdeck.clipboard-pipe")};
};

} // namespace glimmerdeck::sources
