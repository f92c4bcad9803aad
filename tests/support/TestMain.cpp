#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace glimmerdeck::test {
// Defined by a test executable whose tests start it again as a child process in a mode of its own (a
// worker mode of the app, say): true when the arguments asked for such a mode, which has then run.
bool runChildMode(int argc, char** argv) __attribute__((weak));
} // namespace glimmerdeck::test

// Every test process runs with its home and XDG folders inside a temporary folder, before Qt reads
// any of them, so no test can touch the user's real files or settings.
int main(int argc, char** argv) {
    if (glimmerdeck::test::runChildMode && glimmerdeck::test::runChildMode(argc, argv)) return 0;
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/glimmerdeck-test-XXXXXX"));
    if (!home.isValid()) return 2;
    const QByteArray base = QFile::encodeName(home.path());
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
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
