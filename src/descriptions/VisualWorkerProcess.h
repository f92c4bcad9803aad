#pragma once

#include "core/GlimmerdeckError.h"
#include "descriptions/LowOCRVisualWorkerOutputDrain.h"
#include "platform/process/ChildProcess.h"

#include <QString>

#include <memory>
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

// One started visual-description worker with its output drain. The process is held through a pidfd
// and always reaped, at the latest by the destructor, which kills a worker that still runs
// (platform::ChildProcess). Thread-safe.
class VisualWorkerProcess {
public:
    static constexpr auto executableName = "GlimmerdeckVisualDescriptionWorker";

    // The worker beside the app's own executable; empty when there is no application object.
    static QString bundledExecutablePath();

    // Starts `executablePath` with the arguments `requestPath`, "--threads" and `threads` (the CPU
    // threads its model may run on): standard input and error are the null device, standard output a
    // pipe read by output(); no other descriptor is inherited, no signal is blocked and none ignored.
    // Throws VisualDescriptionError(workerUnavailable) when `executablePath` is empty or no executable
    // regular file, VisualWorkerLaunchError when the start itself fails.
    static std::shared_ptr<VisualWorkerProcess> start(const QString& executablePath, const QString& requestPath,
                                                      int threads);

    pid_t pid() const noexcept { return m_child->pid(); }
    // False once the process has ended; it is reaped then.
    bool isRunning() { return m_child->isRunning(); }
    // Sends SIGKILL if the process still runs, waits for its end and reaps it; at once for a killed
    // process unless the kernel holds it in an uninterruptible wait. Later calls return at once.
    void kill() { m_child->kill(); }
    // How it ended; nothing while it runs.
    std::optional<platform::ChildExit> exitStatus() const { return m_child->exitStatus(); }

    const LowOCRVisualWorkerOutputDrain& output() const { return *m_output; }

private:
    VisualWorkerProcess(std::unique_ptr<platform::ChildProcess> child,
                        std::unique_ptr<LowOCRVisualWorkerOutputDrain> output)
        : m_child(std::move(child)), m_output(std::move(output)) {}

    std::unique_ptr<platform::ChildProcess> m_child;
    std::unique_ptr<LowOCRVisualWorkerOutputDrain> m_output;
};

} // namespace glimmerdeck::descriptions
