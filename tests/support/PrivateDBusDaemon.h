#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace glimmerdeck::test {

// A private message bus for one test: dbus-daemon started as a real child process on a configuration
// of its own (a socket in a temporary folder, every name ownable, no services activated on demand),
// standing in for the session or the system bus. The code under test is handed its address or a
// connection, never the real buses. Stopped (and waited for) on destruction, after its connections close.
class PrivateDBusDaemon {
public:
    enum class Kind { session, system };

    // Nothing when dbus-daemon is not installed or does not come up; skipReason() says which.
    static std::unique_ptr<PrivateDBusDaemon> start(Kind kind = Kind::session);
    static QString skipReason();
    ~PrivateDBusDaemon();

    QString address() const { return m_address; }
    // A new connection to the bus under a process-wide unique name; closed when the daemon stops.
    QDBusConnection connect();

private:
    PrivateDBusDaemon() = default;

    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_address;
    QStringList m_connectionNames;
};

} // namespace glimmerdeck::test
