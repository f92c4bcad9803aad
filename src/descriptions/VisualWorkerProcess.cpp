#include "descriptions/VisualWorkerProcess.h"

#include "descriptions/VisualDescriptionError.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace glimmerdeck::descriptions {

namespace {

struct SpawnFileActions {
    posix_spawn_file_actions_t actions;
    SpawnFileActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttributes {
    posix_spawnattr_t attributes;
    SpawnAttributes() { posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

// Both ends of a close-on-exec pipe, closed unless released.
struct Pipe {
    int ends[2] = {-1, -1};
    ~Pipe() {
        for (const int end : ends) {
            if (end >= 0) ::close(end);
        }
    }
    int release(int index) { return std::exchange(ends[index], -1); }
};

// Through syscall(): this glibc declares no pidfd wrappers.
int openPidfd(pid_t pid) { return int(::syscall(SYS_pidfd_open, pid, 0)); }
void signalPidfd(int pidfd, int signal) { ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0); }

bool isExecutableFile(const QByteArray& path) {
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.constData(), X_OK) == 0;
}

} // namespace

VisualWorkerLaunchError::VisualWorkerLaunchError(int errorNumber)
    : GlimmerdeckError(QString::fromLocal8Bit(std::strerror(errorNumber))), m_errorNumber(errorNumber) {}

QString VisualWorkerProcess::bundledExecutablePath() {
    if (!QCoreApplication::instance()) return {};
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(executableName);
}

std::shared_ptr<VisualWorkerProcess> VisualWorkerProcess::start(const QString& executablePath,
                                                                const QString& requestPath) {
    const QByteArray program = QFile::encodeName(executablePath);
    if (program.isEmpty() || !isExecutableFile(program)) {
        throw VisualDescriptionError(VisualDescriptionError::Kind::workerUnavailable);
    }
    QByteArray argument = QFile::encodeName(requestPath);
    QByteArray programArgument = program;
    char* argv[] = {programArgument.data(), argument.data(), nullptr};

    Pipe output;
    if (::pipe2(output.ends, O_CLOEXEC) != 0) throw VisualWorkerLaunchError(errno);
    // Standard output must come from a descriptor above the standard ones, or duplicating it onto 1
    // would keep it close-on-exec (when 1 was free) or opening the null device would close it.
    if (output.ends[1] <= STDERR_FILENO) {
        const int moved = ::fcntl(output.ends[1], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (moved < 0) throw VisualWorkerLaunchError(errno);
        ::close(output.release(1));
        output.ends[1] = moved;
    }

    SpawnFileActions files;
    posix_spawn_file_actions_adddup2(&files.actions, output.ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&files.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Nothing else reaches the worker, also a descriptor some library opened without close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&files.actions, STDERR_FILENO + 1);

    // No signal blocked and none ignored in the worker, whatever the spawning thread had.
    SpawnAttributes attributes;
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes.attributes, &none);
    posix_spawnattr_setsigdefault(&attributes.attributes, &defaults);
    posix_spawnattr_setflags(&attributes.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int failure = posix_spawn(&pid, program.constData(), &files.actions, &attributes.attributes, argv, environ);
    if (failure != 0) throw VisualWorkerLaunchError(failure);
    ::close(output.release(1));

    // Our own unreaped child cannot vanish before this, so the pidfd names exactly that process.
    const int pidfd = openPidfd(pid);
    if (pidfd < 0) {
        const int error = errno;
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw VisualWorkerLaunchError(error);
    }
    // From here the process object owns the child and kills and reaps it on every way out.
    std::shared_ptr<VisualWorkerProcess> process(new VisualWorkerProcess(pid, pidfd));
    process->m_output = std::make_unique<LowOCRVisualWorkerOutputDrain>(output.release(0));
    return process;
}

VisualWorkerProcess::VisualWorkerProcess(pid_t pid, int pidfd) : m_pid(pid), m_pidfd(pidfd) {}

VisualWorkerProcess::~VisualWorkerProcess() {
    kill();
    ::close(m_pidfd);
}

bool VisualWorkerProcess::isRunning() {
    std::lock_guard lock(m_mutex);
    if (!m_exit) reapLocked(false);
    return !m_exit;
}

void VisualWorkerProcess::kill() {
    std::lock_guard lock(m_mutex);
    if (m_exit) return;
    reapLocked(false);
    if (m_exit) return;
    signalPidfd(m_pidfd, SIGKILL);
    reapLocked(true);
}

std::optional<VisualWorkerExit> VisualWorkerProcess::exitStatus() const {
    std::lock_guard lock(m_mutex);
    return m_exit;
}

void VisualWorkerProcess::reapLocked(bool block) {
    siginfo_t info{};
    const int options = WEXITED | (block ? 0 : WNOHANG);
    int result = 0;
    while ((result = ::waitid(P_PIDFD, id_t(m_pidfd), &info, options)) < 0 && errno == EINTR) {
    }
    // No longer a child to wait for: something else reaped it, so it has ended with a status that
    // is lost, which must never read as a success.
    if (result < 0) {
        m_exit = VisualWorkerExit{true, 0};
        return;
    }
    // WNOHANG leaves si_pid 0 while the process runs.
    if (info.si_pid == 0) return;
    m_exit = VisualWorkerExit{info.si_code != CLD_EXITED, info.si_status};
}

} // namespace glimmerdeck::descriptions
