#include "support/PrivateHome.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <utility>

namespace glimmerdeck::test {

PrivateHome::PrivateHome() : m_dir(QDir::tempPath() + QStringLiteral("/glimmerdeck-test-XXXXXX")) {
    if (!m_dir.isValid()) return;
    const QByteArray base = QFile::encodeName(m_dir.path());
    ::setenv("HOME", base.constData(), 1);
    for (const auto& [name, sub] : {std::pair{"XDG_DATA_HOME", "/data"}, {"XDG_CACHE_HOME", "/cache"},
                                    {"XDG_STATE_HOME", "/state"}, {"XDG_CONFIG_HOME", "/config"},
                                    {"XDG_RUNTIME_DIR", "/run"}}) {
        const QByteArray folder = base + sub;
        QDir().mkpath(QFile::decodeName(folder));
        ::setenv(name, folder.constData(), 1);
    }
    QFile::setPermissions(QFile::decodeName(base + "/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                 QFileDevice::ExeOwner);
    // Buses only by injection: the real session and system buses are out of reach.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + base + "/no-session-bus").constData(), 1);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + base + "/no-system-bus").constData(), 1);
}

} // namespace glimmerdeck::test
