#include "platform/process/ChildProcess.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace glimmerdeck::platform {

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

// A descriptor closed on every way out, unless it is the caller's own.
struct OwnedFd {
    int fd = -1;
    ~OwnedFd() {
        if (fd >= 0) ::close(fd);
    }
};

// Through syscall(): this glibc declares no pidfd wrappers.
int openPidfd(pid_t pid) { return int(::syscall(SYS_pidfd_open, pid, 0)); }
void signalPidfd(int pidfd, int signal) { ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0); }

// True once the process behind `pidfd` has ended (a pidfd polls readable then).
bool hasEnded(int pidfd, int timeoutMs) {
    pollfd entry{pidfd, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready != 0;
}

} // namespace

ChildProcessError::ChildProcessError(int errorNumber)
    : GlimmerdeckError(QString::fromLocal8Bit(std::strerror(errorNumber))), m_errorNumber(errorNumber) {}

std::unique_ptr<ChildProcess> ChildProcess::spawn(const QString& executable, const QStringList& arguments,
                                                  int stdoutFd) {
    const QByteArray program = QFile::encodeName(executable);
    std::vector<QByteArray> encoded{program};
    for (const QString& argument : arguments) encoded.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& argument : encoded) argv.push_back(argument.data());
    argv.push_back(nullptr);

    // Standard output must come from a descriptor above the standard ones: duplicating 1 onto itself
    // would leave it close-on-exec, and opening the null device on 0 or 2 would close it.
    OwnedFd moved;
    if (stdoutFd <= STDERR_FILENO) {
        moved.fd = ::fcntl(stdoutFd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (moved.fd < 0) throw ChildProcessError(errno);
        stdoutFd = moved.fd;
    }

    SpawnFileActions files;
    posix_spawn_file_actions_adddup2(&files.actions, stdoutFd, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&files.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Nothing else reaches the child, also no descriptor some library opened without close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&files.actions, STDERR_FILENO + 1);

    // No signal blocked and none ignored in the child, whatever the spawning thread had.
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
    const int failure = posix_spawn(&pid, program.constData(), &files.actions, &attributes.attributes, argv.data(),
                                    environ);
    if (failure != 0) throw ChildProcessError(failure);
    // Our own unreaped child cannot vanish before this, so the pidfd names exactly that process.
    const int pidfd = openPidfd(pid);
    if (pidfd < 0) {
        const int error = errno;
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw ChildProcessError(error);
    }
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid, pidfd));
}

ChildProcess::~ChildProcess() {
    kill();
    ::close(m_pidfd);
}

bool ChildProcess::isRunning() {
    std::lock_guard lock(m_mutex);
    if (!m_exit) reapLocked(false);
    return !m_exit;
}

void ChildProcess::signal(int signalNumber) {
    std::lock_guard lock(m_mutex);
    if (!m_exit) signalPidfd(m_pidfd, signalNumber);
}

bool ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    std::lock_guard lock(m_mutex);
    if (!m_exit && hasEnded(m_pidfd, int(timeout.count()))) reapLocked(false);
    return m_exit.has_value();
}

void ChildProcess::kill() {
    std::lock_guard lock(m_mutex);
    if (m_exit) return;
    signalPidfd(m_pidfd, SIGKILL);
    reapLocked(true);
}

std::optional<ChildExit> ChildProcess::exitStatus() const {
    std::lock_guard lock(m_mutex);
    return m_exit;
}

void ChildProcess::reapLocked(bool block) {
    siginfo_t info{};
    const int options = WEXITED | (block ? 0 : WNOHANG);
    int result = 0;
    while ((result = ::waitid(P_PIDFD, id_t(m_pidfd), &info, options)) < 0 && errno == EINTR) {
    }
    // No longer a child to wait for: something else reaped it, so it has ended with a status that
    // is lost, which must never read as a success.
    if (result < 0) {
        m_exit = ChildExit{true, 0};
        return;
    }
    // WNOHANG leaves si_pid 0 while the child runs.
    if (info.si_pid == 0) return;
    m_exit = ChildExit{info.si_code != CLD_EXITED, info.si_status};
}

} // namespace glimmerdeck::platform
