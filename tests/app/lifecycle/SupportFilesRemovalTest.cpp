/*
 * Checks that removing the support files deletes the log folder and the folder of staged archives,
 * leaves an archive on the Desktop alone, and keeps later log lines from bringing the log folder
 * back. The removal gets the config and writer of the logger that is still taking lines, so it has
 * to deal with a line that is not yet written.
 */
#include "app/lifecycle/SupportFilesRemoval.h"
#include "logging/LogExportService.h"
#include "support/LoggerRig.h"
#include "support/TempRoot.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace glimmerdeck::app {
namespace {

using SupportFilesRemovalTest = glimmerdeck::test::TempRootTest;

// Makes the parent folders first, because QFile::open does not create them. True only if both
// bytes were accepted.
bool writeFile(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("PK") == 2;
}

TEST_F(SupportFilesRemovalTest, RemovesTheLogsAndStagedArchivesAfterTheLastLineAndKeepsTheUsersCopies) {
    const AppPaths folders = paths();
    glimmerdeck::test::LoggerRig rig(root(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}},
                                     false);
    glimmerdeck::test::SharedLoggerScope scope(rig.logger);
    const QString logFile = folders.logsDir() + QStringLiteral("/glimmerdeck-support-2023-11-14.log");
    rig.config->setLogFilePath(logFile);
    AppLogger::info(QStringLiteral("before the reset"), AppLogger::Category::appLifecycle);
    // Proves that the log file was really there; otherwise the checks for a missing folder could
    // pass on one that never existed.
    ASSERT_FALSE(rig.linesOf(logFile).isEmpty());
    const QString staged = QDir(folders.privateTempDir()).filePath(LogExportService::kEmailFolderName) +
                           QStringLiteral("/Glimmerdeck-Diagnostics-1.zip");
    const QString saved = folders.homeDir() + QStringLiteral("/Desktop/Glimmerdeck-Diagnostics-2.zip");
    ASSERT_TRUE(writeFile(staged));
    ASSERT_TRUE(writeFile(saved));
    // A line still on its way to the file when the reset ends.
    AppLogger::info(QStringLiteral("the reset's last line"), AppLogger::Category::appLifecycle);

    EXPECT_TRUE(removeSupportFiles(*rig.config, *rig.writer, folders));
    EXPECT_FALSE(QFileInfo::exists(folders.logsDir()));
    // The staging folder itself has to go, not just the zip in it.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(staged).absolutePath()));
    EXPECT_TRUE(QFileInfo::exists(saved));

    // Nothing writes the folder again.
    AppLogger::info(QStringLiteral("after the reset"), AppLogger::Category::appLifecycle);
    // Waits for the writer, so a line that would recreate the folder has had its chance before the
    // next check.
    rig.writer->flushNowAndWait();
    EXPECT_FALSE(QFileInfo::exists(folders.logsDir()));
    EXPECT_EQ(rig.config->currentLogFilePath(), std::nullopt);
}

// No line was logged and no archive staged here, and the result must still be true.
TEST_F(SupportFilesRemovalTest, NothingToRemoveIsNoFailure) {
    glimmerdeck::test::LoggerRig rig(root(), {}, false);
    EXPECT_TRUE(removeSupportFiles(*rig.config, *rig.writer, paths()));
}

} // namespace
} // namespace glimmerdeck::app
