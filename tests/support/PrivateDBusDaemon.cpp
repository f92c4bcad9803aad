#include "support/PrivateDBusDaemon.h"

#include <QFile>
#include <QStandardPaths>

#include <atomic>

namespace glimmerdeck::test {

namespace {

constexpr int kStartBoundMs = 20000;

QString daemonProgram() { return QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")); }

QByteArray configuration(PrivateDBusDaemon::Kind kind, const QString& socketFolder) {
    const QByteArray type = kind == PrivateDBusDaemon::Kind::session ? "session" : "system";
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>" + type + "</type>\n"
           "  <listen>unix:dir=" + QFile::encodeName(socketFolder) + "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

} // namespace

QString PrivateDBusDaemon::skipReason() {
    return daemonProgram().isEmpty() ? QStringLiteral("dbus-daemon is not installed (tools/install-deps installs it)")
                                     : QStringLiteral("dbus-daemon did not start");
}

std::unique_ptr<PrivateDBusDaemon> PrivateDBusDaemon::start(Kind kind) {
    const QString program = daemonProgram();
    if (program.isEmpty()) return nullptr;
    std::unique_ptr<PrivateDBusDaemon> bus(new PrivateDBusDaemon);
    if (!bus->m_folder.isValid()) return nullptr;
    // A configuration of our own rather than the standard one: the standard session configuration
    // would start real services (a desktop's notification server, say) when a test calls their names.
    QFile config(bus->m_folder.filePath(QStringLiteral("bus.conf")));
    if (!config.open(QIODevice::WriteOnly) || config.write(configuration(kind, bus->m_folder.path())) < 0) return nullptr;
    config.close();
    bus->m_daemon.setProgram(program);
    bus->m_daemon.setArguments({QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                                QStringLiteral("--print-address")});
    bus->m_daemon.setStandardErrorFile(QProcess::nullDevice());
    bus->m_daemon.start();
    if (!bus->m_daemon.waitForStarted(kStartBoundMs)) return nullptr;
    // The address is printed once the daemon accepts connections.
    QByteArray line;
    while (!line.endsWith('\n')) {
        if (!bus->m_daemon.waitForReadyRead(kStartBoundMs)) return nullptr;
        line += bus->m_daemon.readAllStandardOutput();
    }
    bus->m_address = QString::fromUtf8(line.trimmed());
    return bus;
}

QDBusConnection PrivateDBusDaemon::connect() {
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("private-bus-%1").arg(++counter);
    m_connectionNames.append(name);
    return QDBusConnection::connectToBus(m_address, name);
}

PrivateDBusDaemon::~PrivateDBusDaemon() {
    for (const QString& name : m_connectionNames) QDBusConnection::disconnectFromBus(name);
    if (m_daemon.state() == QProcess::NotRunning) return;
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(kStartBoundMs)) {
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
}

} // namespace glimmerdeck::test
