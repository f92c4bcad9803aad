#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>
#include <vector>

#include <csignal>

namespace glimmerdeck::app {

// Turns SIGTERM and SIGINT into a signal on the main thread: the handler only writes the signal's
// number to a pipe, whose read end the event loop watches. One watcher at a time; the previous
// handlers come back when it goes. Main thread.
class TerminationSignalWatcher : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignalWatcher(QObject* parent = nullptr);
    ~TerminationSignalWatcher() override;

    bool isWatching() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    void readSignals();

    int m_pipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<std::pair<int, struct sigaction>> m_previousActions;
};

} // namespace glimmerdeck::app
