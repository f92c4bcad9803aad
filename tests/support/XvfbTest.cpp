#include "support/XvfbTest.h"

#include <QDir>
#include <QFile>

namespace glimmerdeck::test {

void XvfbTest::SetUp() {
    TempRootTest::SetUp();
    xvfb = XvfbDisplay::start();
    if (!xvfb) GTEST_SKIP() << XvfbDisplay::skipReason().toStdString();
    manager = std::make_unique<ScriptedWindowManager>(displayName());
    ASSERT_TRUE(manager->isConnected());
}

void XvfbTest::writeDesktopEntry(const QString& fileName, const QByteArray& text) {
    QDir().mkpath(path(QStringLiteral("share/applications")));
    QFile entry(path(QStringLiteral("share/applications/") + fileName));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write(text);
}

QByteArray XvfbTest::displayName() const { return xvfb->name().toLocal8Bit(); }

platform::DesktopEntries XvfbTest::desktopEntries() const {
    return platform::DesktopEntries::read({path(QStringLiteral("share"))});
}

} // namespace glimmerdeck::test
