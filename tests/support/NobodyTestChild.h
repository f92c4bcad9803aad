#pragma once

#include "support/EventLoopWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace glimmerdeck::test {

// For tests of what a user without write access meets: as root they would meet nothing. The folder
// `name` under `root` (which must live outside the test's private root, say in /tmp), that user 65534
// may enter and read but not change.
inline QString folderReadOnlyForNobody(const QTemporaryDir& root, const QString& name) {
    const QString folder = root.filePath(name);
    EXPECT_TRUE(QDir().mkpath(folder));
    const QFileDevice::Permissions readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                              QFileDevice::ExeOther;
    EXPECT_TRUE(QFile::setPermissions(root.path(), readable));
    EXPECT_TRUE(QFile::setPermissions(folder, readable));
    return folder;
}

// Runs the one test `testName` of this test program as user and group 65534 (setpriv; needs root),
// with `variable` set to `value`, and expects it to pass.
inline void expectTestPassesAsNobody(const QString& testName, const char* variable, const QString& value) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(variable), value);
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid"), QStringLiteral("65534"), QStringLiteral("--regid"), QStringLiteral("65534"),
                 QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=") + testName});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return child.state() == QProcess::NotRunning; }) || child.waitForFinished(-1));
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString() << child.readAllStandardError().toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test."))) << output.toStdString();
}

} // namespace glimmerdeck::test
