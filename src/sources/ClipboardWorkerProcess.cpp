#include "sources/ClipboardWorkerProcess.h"

#include "sources/ClipboardPipeError.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace glimmerdeck::sources {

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

// Through syscall(): this glibc declares its pidfd wrappers without C linkage.
int openPidfd(pid_t pid) { return int(::syscall(SYS_pidfd_open, pid, 0)); }
void signalPidfd(int pidfd, int signal) { ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0); }

// True once the process behind `pidfd` has exited (a pidfd polls readable then).
bool hasExited(int pidfd, int timeoutMs) {
    pollfd entry{pidfd, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready != 0;
}

} // namespace

std::unique_ptr<ClipboardWorkerProcess> ClipboardWorkerProcess::start(const QString& executable,
                                                                      const QStringList& arguments, int stdoutFd) {
    const QByteArray program = QFile::encodeName(executable);
    std::vector<QByteArray> encoded{program};
    for (const QString& argument : arguments) encoded.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : encoded) argv.push_back(argument.data());
    argv.push_back(nullptr);

    SpawnFileActions files;
    posix_spawn_file_actions_addopen(&files.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&files.actions, stdoutFd, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&files.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    // The worker starts with no signal blocked and SIGTERM and SIGPIPE at their defaults, whatever
    // the spawning thread had.
    SpawnAttributes attributes;
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes.attributes, &none);
    posix_spawnattr_setsigdefault(&attributes.attributes, &defaults);
    posix_spawnattr_setflags(&attributes.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int failure = posix_spawn(&pid, program.constData(), &files.actions, &attributes.attributes, argv.data(),
                                    environ);
    if (failure != 0) throw ClipboardPipeError(ClipboardPipeError::Code::launchFailed, failure);
    // Our own unreaped child cannot vanish before this, so the pidfd names exactly that process.
    const int pidfd = openPidfd(pid);
    if (pidfd < 0) {
        const int error = errno;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        throw ClipboardPipeError(ClipboardPipeError::Code::launchFailed, error);
    }
    return std::unique_ptr<ClipboardWorkerProcess>(new ClipboardWorkerProcess(pid, pidfd));
}

ClipboardWorkerProcess::~ClipboardWorkerProcess() { ::close(m_pidfd); }

bool ClipboardWorkerProcess::isRunning() const { return !hasExited(m_pidfd, 0); }

void ClipboardWorkerProcess::terminate() { signalPidfd(m_pidfd, SIGTERM); }

void ClipboardWorkerProcess::reap(std::chrono::milliseconds grace) {
    std::lock_guard lock(m_reapMutex);
    if (m_reaped) return;
    if (!hasExited(m_pidfd, int(grace.count()))) signalPidfd(m_pidfd, SIGKILL);
    siginfo_t info{};
    while (::waitid(P_PIDFD, id_t(m_pidfd), &info, WEXITED) < 0 && errno == EINTR) {
    }
    m_reaped = true;
}

} // namespace glimmerdeck::sources
