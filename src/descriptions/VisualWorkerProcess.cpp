/*
 * Starts the worker program with its standard output on a pipe and bundles the child with the
 * drain that reads it. start() checks the file, opens the pipe, spawns the child, drops its own
 * write end and only then hands the read end to the drain. Until a descriptor is released, Pipe
 * owns it, so a throw along the way closes it.
 */
#include "descriptions/VisualWorkerProcess.h"

#include "descriptions/VisualDescriptionError.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace glimmerdeck::descriptions {

namespace {

// Both ends of a close-on-exec pipe, closed unless released.
struct Pipe {
    // -1 marks an end that is not open or was released, which the destructor skips.
    int ends[2] = {-1, -1};
    ~Pipe() {
        for (const int end : ends) {
            if (end >= 0) ::close(end);
        }
    }
    int release(int index) { return std::exchange(ends[index], -1); }
};

// The regular-file test matters because directories can pass X_OK too. stat follows symbolic
// links, so a link to an executable file is accepted.
bool isExecutableFile(const QByteArray& path) {
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.constData(), X_OK) == 0;
}

} // namespace

VisualWorkerLaunchError::VisualWorkerLaunchError(int errorNumber)
    : GlimmerdeckError(QString::fromLocal8Bit(std::strerror(errorNumber))), m_errorNumber(errorNumber) {}

QString VisualWorkerProcess::bundledExecutablePath() {
    // applicationDirPath() needs an application object; the empty path given here makes start()
    // throw workerUnavailable.
    if (!QCoreApplication::instance()) return {};
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(executableName);
}

std::shared_ptr<VisualWorkerProcess> VisualWorkerProcess::start(const QString& executablePath,
                                                                const QString& requestPath, int threads) {
    if (executablePath.isEmpty() || !isExecutableFile(QFile::encodeName(executablePath))) {
        throw VisualDescriptionError(VisualDescriptionError::Kind::workerUnavailable);
    }
    Pipe output;
    if (::pipe2(output.ends, O_CLOEXEC) != 0) throw VisualWorkerLaunchError(errno);
    std::unique_ptr<platform::ChildProcess> child;
    try {
        child = platform::ChildProcess::spawn(
            executablePath, {requestPath, QStringLiteral("--threads"), QString::number(threads)}, output.ends[1]);
    } catch (const platform::ChildProcessError& error) {
        throw VisualWorkerLaunchError(error.errorNumber());
    }
    // Only the worker may hold the write end, so its end is the end of the output.
    ::close(output.release(1));
    // Should the drain not start, the child is killed and reaped with `child`.
    auto drain = std::make_unique<LowOCRVisualWorkerOutputDrain>(output.release(0));
    // The constructor is private, so make_shared cannot reach it.
    return std::shared_ptr<VisualWorkerProcess>(new VisualWorkerProcess(std::move(child), std::move(drain)));
}

} // namespace glimmerdeck::descriptions
