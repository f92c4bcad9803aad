/*
 * Runs a private Xvfb server for tests, points DISPLAY at a given display for a scope, and re-runs
 * the current test program as a child on that server. Starting yields either a server that accepts
 * connections or null, in which case skipReason() explains why. The server lives as long as its
 * object, so the object must outlast every client and child that uses the display name.
 */
#include "support/XvfbDisplay.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace glimmerdeck::test {

namespace {

// Bounds each single wait, not their sum.
constexpr int kStartBoundMs = 20000;

QString xvfbProgram() { return QStandardPaths::findExecutable(QStringLiteral("Xvfb")); }

} // namespace

// Meant for use after start() returned null: it looks for the program again and does not test a
// server.
QString XvfbDisplay::skipReason() {
    return xvfbProgram().isEmpty() ? QStringLiteral("Xvfb is not installed (tools/install-deps installs it)")
                                   : QStringLiteral("Xvfb did not start");
}

std::unique_ptr<XvfbDisplay> XvfbDisplay::start(QSize size) {
    const QString program = xvfbProgram();
    if (program.isEmpty()) return nullptr;
    // Owned from here on, so each early return below also stops a server that was already
    // launched.
    std::unique_ptr<XvfbDisplay> display(new XvfbDisplay);
    // With -displayfd the server takes the first free display number and writes it once it accepts
    // connections, so nothing has to guess a number or wait for the server.
    display->m_server.setProgram(program);
    // Descriptor 1 is the server's standard output, read below. A size of 1280 by 800 gives the
    // screen "1280x800x24", 24 being the colour depth.
    display->m_server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                    QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                    QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height())});
    display->m_server.setStandardErrorFile(QProcess::nullDevice());
    display->m_server.start();
    if (!display->m_server.waitForStarted(kStartBoundMs)) return nullptr;
    QByteArray number;
    // The number may arrive in pieces, and only the newline shows that it is whole: "9" then "9\n"
    // becomes ":99".
    while (!number.endsWith('\n')) {
        if (!display->m_server.waitForReadyRead(kStartBoundMs)) return nullptr;
        number += display->m_server.readAllStandardOutput();
    }
    display->m_name = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    return display;
}

XvfbDisplay::~XvfbDisplay() {
    if (m_server.state() == QProcess::NotRunning) return;
    m_server.terminate();
    // A server that ignores the polite request is killed, so none outlives its object.
    if (!m_server.waitForFinished(kStartBoundMs)) {
        m_server.kill();
        m_server.waitForFinished();
    }
}

// Whether the variable was set is kept apart from its value, since qgetenv gives an empty result
// both for unset and for empty. Nested scopes must end in reverse order to restore the right
// value.
DisplayScope::DisplayScope(const QString& display)
    : m_previous(qgetenv("DISPLAY")), m_hadPrevious(qEnvironmentVariableIsSet("DISPLAY")) {
    qputenv("DISPLAY", display.toLocal8Bit());
}

DisplayScope::~DisplayScope() {
    if (m_hadPrevious) {
        qputenv("DISPLAY", m_previous);
    } else {
        qunsetenv("DISPLAY");
    }
}

// Starts the same executable with a test filter and with `childVariable` set to 1, by which the
// test can tell that it is the child. Only the child's copy of the environment changes.
XvfbDisplay::ChildRun XvfbDisplay::runThisProgram(const char* childVariable, const QString& filter) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_name);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    // Removed so that the child's environment does not lead it to the desktop's own Wayland
    // session.
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("XDG_SESSION_TYPE"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    if (!child.waitForStarted()) return {.exitCode = -1, .output = {}, .errors = child.errorString()};
    // Waits without a limit, so a child that hangs blocks the caller.
    child.waitForFinished(-1);
    // A crash has no meaningful exit code and is reported as -1, like a failed start.
    return {.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1,
            .output = QString::fromUtf8(child.readAllStandardOutput()),
            .errors = QString::fromUtf8(child.readAllStandardError())};
}

} // namespace glimmerdeck::test
