#include "worker/ParentProcessWatch.h"

#include "core/VisualWorkerWorkspace.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace glimmerdeck::worker {

namespace {

void reportUnwatched(const char* what, int error) {
    std::fprintf(stderr, "The worker cannot watch the app's process (%s: %s); it runs without the watch\n", what,
                 std::strerror(error));
}

} // namespace

ParentProcessWatch::ParentProcessWatch(int processFd, int wakeFd, QString workspace)
    : m_processFd(processFd), m_wakeFd(wakeFd), m_workspace(std::move(workspace)), m_thread([this] { run(); }) {
    // Named from here rather than from inside, so the name holds as soon as the watch exists.
    ::pthread_setname_np(m_thread.native_handle(), "parent-watch");
}

ParentProcessWatch::~ParentProcessWatch() {
    const std::uint64_t one = 1;
    // An eventfd write of 1 cannot block or come short; only a signal can interrupt it.
    while (::write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    m_thread.join();
    ::close(m_wakeFd);
    ::close(m_processFd);
}

void ParentProcessWatch::run() {
    pollfd fds[] = {{m_processFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            reportUnwatched("poll", errno);
            return;
        }
        // The app's end wins over a cancel that arrives with it: its workspace must not stay behind.
        if (fds[0].revents != 0) handleParentExit(m_workspace);
        if (fds[1].revents != 0) return;
    }
}

std::unique_ptr<ParentProcessWatch> watchParentProcess(int parentProcessID, const QString& workspace) {
    // Through the system call: this C library's own declaration of pidfd_open lacks C linkage in C++.
    const int processFd = int(::syscall(SYS_pidfd_open, pid_t(parentProcessID), 0U));
    if (processFd < 0) {
        if (errno == ESRCH) handleParentExit(workspace);
        reportUnwatched("pidfd_open", errno);
        return nullptr;
    }
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (wakeFd < 0) {
        const int error = errno;
        ::close(processFd);
        reportUnwatched("eventfd", error);
        return nullptr;
    }
    return std::make_unique<ParentProcessWatch>(processFd, wakeFd, workspace);
}

void handleParentExit(const QString& workspace) {
    VisualWorkerWorkspace::remove(workspace);
    ::_exit(1);
}

} // namespace glimmerdeck::worker
