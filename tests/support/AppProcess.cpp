/*
 * Runs the app as a QProcess in a prepared home and keeps what it prints. The constructor returns
 * once the child has started, so the other methods can rely on m_pid. The start time taken there
 * is what AssistantSession compares the endpoint file's time with. Signals go straight to the pid,
 * and memory use is read from /proc.
 */
#include "support/AppProcess.h"

#include "support/AppHome.h"

#include <QFile>

#include <signal.h>

#include <stdexcept>

namespace glimmerdeck::test {

// GLIMMERDECK_APP_PROGRAM in the environment runs another build's app instead, e.g. an older one beside
// this one in the same run.
QString appProgramPath() { return qEnvironmentVariable("GLIMMERDECK_APP_PROGRAM", QStringLiteral(GLIMMERDECK_APP_PROGRAM)); }

AppProcess::AppProcess(const AppHome& home, const QStringList& arguments)
    : m_outputPath(home.folder() + QStringLiteral("/app-output.log")) {
    m_process.setProcessEnvironment(home.environment());
    m_process.setWorkingDirectory(home.home());
    m_process.setStandardInputFile(QProcess::nullDevice());
    // Both streams append to one file, so neither overwrites the other and a second start in the
    // same home keeps the earlier output.
    m_process.setStandardOutputFile(m_outputPath, QIODevice::Append);
    m_process.setStandardErrorFile(m_outputPath, QIODevice::Append);
    m_startedAt = QDateTime::currentDateTimeUtc();
    m_process.start(appProgramPath(), arguments);
    if (!m_process.waitForStarted(10000))
        throw std::runtime_error("cannot start " + appProgramPath().toStdString() + ": " + m_process.errorString().toStdString());
    m_pid = m_process.processId();
}

AppProcess::~AppProcess() {
    if (!isRunning()) return;
    m_process.kill();
    m_process.waitForFinished(10000);
}

void AppProcess::signal(int number) const {
    // After the end m_pid keeps its number, which the system may give to another process.
    if (isRunning()) ::kill(pid_t(m_pid), number);
}

std::optional<int> AppProcess::waitForExit(std::chrono::milliseconds timeout) {
    // waitForFinished() returns false for a process that already ended, so it is asked only while
    // the app runs.
    if (isRunning() && !m_process.waitForFinished(int(timeout.count()))) return std::nullopt;
    if (m_process.exitStatus() == QProcess::NormalExit) return m_process.exitCode();
    // QProcess does not tell which signal ended a crashed child; its exit code holds it.
    return 128 + m_process.exitCode();
}

std::optional<qint64> AppProcess::peakResidentBytes() const {
    if (!isRunning()) return std::nullopt;
    QFile status(QStringLiteral("/proc/%1/status").arg(m_pid));
    if (!status.open(QIODevice::ReadOnly)) return std::nullopt;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("VmHWM:")) continue;
        bool ok = false;
        // "VmHWM:  2048 kB" leaves "2048 kB", then 2048, and 2097152 bytes are returned.
        const qint64 kilobytes = line.mid(6).trimmed().split(' ').value(0).toLongLong(&ok);
        if (ok) return kilobytes * 1024;
    }
    return std::nullopt;
}

QString AppProcess::output() const {
    QFile file(m_outputPath);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace glimmerdeck::test
