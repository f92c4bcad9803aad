#include "support/XvfbTest.h"

#include <QDir>
#include <QFile>

namespace glimmerdeck::test {

void XvfbTest::SetUp() {
    TempRootTest::SetUp();
    if (!XvfbDisplay::isInstalled()) GTEST_SKIP() << "Xvfb is not installed (tools/install-deps installs it)";
    xvfb = std::make_unique<XvfbDisplay>();
    ASSERT_TRUE(xvfb->isRunning());
    manager = std::make_unique<ScriptedWindowManager>(xvfb->name());
    ASSERT_TRUE(manager->isConnected());
}

void XvfbTest::writeDesktopEntry(const QString& fileName, const QByteArray& text) {
    QDir().mkpath(path(QStringLiteral("share/applications")));
    QFile entry(path(QStringLiteral("share/applications/") + fileName));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write(text);
}

platform::DesktopEntries XvfbTest::desktopEntries() const {
    return platform::DesktopEntries::read({path(QStringLiteral("share"))});
}

} // namespace glimmerdeck::test
