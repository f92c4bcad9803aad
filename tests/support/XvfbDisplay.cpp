#include "support/XvfbDisplay.h"

#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace glimmerdeck::test {

bool XvfbDisplay::isInstalled() { return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty(); }

XvfbDisplay::XvfbDisplay() {
    const QByteArray program = QStandardPaths::findExecutable(QStringLiteral("Xvfb")).toLocal8Bit();
    if (program.isEmpty()) return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(1);
        ::dup2(fds[1], 3); // dup2 clears close-on-exec on the copy
        const int devNull = ::open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
            ::dup2(devNull, 1);
            ::dup2(devNull, 2);
        }
        const char* argv[] = {program.constData(), "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "320x240x24",
                              nullptr};
        ::execv(program.constData(), const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(fds[1]);
    if (m_pid < 0) {
        ::close(fds[0]);
        return;
    }
    // The server writes its display number and a newline once it accepts connections; end of file
    // first means it gave up.
    QByteArray number;
    char c = 0;
    ssize_t got = 0;
    while ((got = ::read(fds[0], &c, 1)) == 1 || (got < 0 && errno == EINTR)) {
        if (got == 1 && c == '\n') break;
        if (got == 1) number.append(c);
    }
    ::close(fds[0]);
    if (got == 1 && !number.isEmpty()) m_name = ":" + number;
}

XvfbDisplay::~XvfbDisplay() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace glimmerdeck::test
