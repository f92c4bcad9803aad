#pragma once

#include <QDateTime>
#include <QProcess>
#include <QString>

#include <chrono>
#include <optional>

namespace glimmerdeck::test {

class AppHome;

// The real app as a child process in an AppHome, its standard output and error appended to a file in
// the home's folder. Killed, if still running, when destroyed. No test framework: a start that fails
// throws std::runtime_error.
class AppProcess {
public:
    explicit AppProcess(const AppHome& home, const QStringList& arguments = {});
    ~AppProcess();
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    qint64 pid() const { return m_pid; }
    // The wall-clock time just before the start.
    QDateTime startedAt() const { return m_startedAt; }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    void signal(int number) const;

    // The exit status once the app ended within `timeout`: its exit code after a normal exit, 128 plus
    // the signal after a crash or a kill.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);

    // The peak resident set (VmHWM of /proc/<pid>/status) in bytes, read while the app runs.
    std::optional<qint64> peakResidentBytes() const;

    // What the app wrote to its standard output and error so far (for failure messages).
    QString output() const;

private:
    QString m_outputPath;
    QDateTime m_startedAt;
    QProcess m_process;
    qint64 m_pid = 0;
};

// The app this build made, unless the environment names another.
QString appProgramPath();

} // namespace glimmerdeck::test
