/*
 * Carries SIGTERM and SIGINT from the handler to the Qt event loop through a non-blocking pipe. A
 * plain signal handler has no object to work on, so it finds the pipe's write end in a
 * process-wide atomic. The constructor stores that end before it installs the handlers, and the
 * destructor puts the old handlers back before it clears the atomic and closes the pipe.
 */
#include "app/desktop/TerminationSignalWatcher.h"

#include <atomic>

#include <fcntl.h>
#include <unistd.h>

namespace glimmerdeck::app {

namespace {

std::atomic<int> signalWriteEnd{-1};

// Runs in signal context, so it keeps to an atomic load and write(), and restores errno for the
// code it interrupted.
void writeSignalNumber(int signalNumber) {
    const int savedErrno = errno;
    const int fd = signalWriteEnd.load();
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    if (fd >= 0 && ::write(fd, &byte, 1) < 0) {
        // A full pipe already holds a request: this repeat adds nothing.
    }
    errno = savedErrno;
}

} // namespace

TerminationSignalWatcher::TerminationSignalWatcher(QObject* parent) : QObject(parent) {
    // A second watcher, or a failed pipe, returns here with m_notifier null, which makes the
    // destructor leave the handlers alone.
    if (signalWriteEnd.load() >= 0 || ::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    signalWriteEnd.store(m_pipe[1]);
    m_notifier = std::make_unique<QSocketNotifier>(m_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TerminationSignalWatcher::readSignals);
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        struct sigaction action = {};
        action.sa_handler = writeSignalNumber;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        struct sigaction previous = {};
        if (::sigaction(signalNumber, &action, &previous) == 0) m_previousActions.emplace_back(signalNumber, previous);
    }
}

TerminationSignalWatcher::~TerminationSignalWatcher() {
    if (!m_notifier) return;
    for (const auto& [signalNumber, previous] : m_previousActions) ::sigaction(signalNumber, &previous, nullptr);
    signalWriteEnd.store(-1);
    m_notifier.reset();
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

// Empties the pipe in one turn: bytes 15 and 2 give two emissions, and the read that finds nothing
// ends the loop.
void TerminationSignalWatcher::readSignals() {
    unsigned char byte = 0;
    while (::read(m_pipe[0], &byte, 1) == 1) Q_EMIT terminationRequested(byte);
}

} // namespace glimmerdeck::app
