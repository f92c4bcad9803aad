#include "logging/FileUtils.h"

#include "core/Settings.h"
#include "core/VirtualClock.h"
#include "logging/LoggingConfig.h"
#include "support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

namespace glimmerdeck {
namespace {

using namespace std::chrono_literals;

// Noon UTC on 5 January 2026: the same calendar day in every time zone from UTC-11 to UTC+11.
const QDateTime kNow(QDate(2026, 1, 5), QTime(12, 0), QTimeZone::utc());

class FileUtilsTest : public test::TempRootTest {
protected:
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(kNow);
    FileUtils files{paths(), clock};
};

TEST_F(FileUtilsTest, FoldersAreCreatedOnDemand) {
    EXPECT_EQ(files.applicationSupportDirectory(), root() + QStringLiteral("/data/Glimmerdeck"));
    EXPECT_EQ(files.cachesDirectory(), root() + QStringLiteral("/cache/Glimmerdeck"));
    EXPECT_EQ(files.logsDirectory(), root() + QStringLiteral("/state/Glimmerdeck/Logs"));
    for (const auto& folder : {files.applicationSupportDirectory(), files.cachesDirectory(), files.logsDirectory()}) {
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
    }
    ASSERT_TRUE(QDir(files.cachesDirectory()).removeRecursively());
    EXPECT_TRUE(QFileInfo(files.cachesDirectory()).isDir()); // made again when asked for
}

TEST_F(FileUtilsTest, SuppressionStopsCreationExceptForLogs) {
    files.suppressDirectoryCreation();
    EXPECT_TRUE(files.isDirectoryCreationSuppressed());
    EXPECT_EQ(files.applicationSupportDirectory(), paths().dataDir());
    EXPECT_FALSE(QFileInfo::exists(paths().dataDir()));
    EXPECT_FALSE(QFileInfo::exists(files.cachesDirectory()));
    const QString models = paths().dataDir() + QStringLiteral("/Models");
    EXPECT_NO_THROW(files.ensureDirectoryExcludedFromBackup(models));
    EXPECT_FALSE(QFileInfo::exists(models));
    EXPECT_TRUE(QFileInfo(files.logsDirectory()).isDir());
}

TEST_F(FileUtilsTest, RegenerableFolderIsCreatedAndTaggedOnce) {
    const QString models = files.applicationSupportDirectory() + QStringLiteral("/Models");
    files.ensureDirectoryExcludedFromBackup(models);
    const QString tag = models + QStringLiteral("/CACHEDIR.TAG");
    ASSERT_TRUE(QFileInfo(tag).isFile());
    QFile f(tag);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("Signature: 8a477f597d28d172789f06886806bc55"));
    EXPECT_TRUE(FileUtils::isExcludedFromBackup(models));
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(tag).constData(), &before), 0);
    files.ensureDirectoryExcludedFromBackup(models);
    files.excludeFromBackup(models);
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(tag).constData(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino); // not written again
}

TEST_F(FileUtilsTest, FolderThatCannotBeCreatedThrows) {
    QFile blocker(path(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(files.ensureDirectoryExcludedFromBackup(path(QStringLiteral("blocker/sub"))), FileUtilsError);
}

TEST_F(FileUtilsTest, SupportLogIsNamedAfterTodayInIsoDigits) {
    const QLocale previous;
    // A locale with its own digits and calendar conventions must not change the name.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    const QString name = files.supportLogFilePath();
    QLocale::setDefault(previous);
    EXPECT_EQ(name, paths().logsDir() + QStringLiteral("/glimmerdeck-support-2026-01-05.log"));
    EXPECT_TRUE(QFileInfo(paths().logsDir()).isDir());
}

TEST(FileUtilsNames, SupportLogRecognition) {
    EXPECT_TRUE(FileUtils::isSupportLogFileName(QStringLiteral("glimmerdeck-support-2026-01-05.log")));
    EXPECT_TRUE(FileUtils::isSupportLogFileName(QStringLiteral("glimmerdeck-support-2026-01-05.1.log")));
    EXPECT_FALSE(FileUtils::isSupportLogFileName(QStringLiteral("glimmerdeck-support-2026-01-05.txt")));
    EXPECT_FALSE(FileUtils::isSupportLogFileName(QStringLiteral("glimmerdeck-support-2026-01-05.LOG")));
    EXPECT_FALSE(FileUtils::isSupportLogFileName(QStringLiteral("other-2026-01-05.log")));
}

class SupportLogUpkeepTest : public test::TempRootTest {
protected:
    void SetUp() override {
        test::TempRootTest::SetUp();
        fileUtils = std::make_shared<FileUtils>(paths(), clock);
        config = std::make_unique<LoggingConfig::Configuration>(
            std::make_shared<Settings>(path(QStringLiteral("d.ini"))), LoggingConfig::Environment{}, fileUtils, clock);
        logs = fileUtils->logsDirectory();
    }
    // A file in the logs folder last modified `age` before the virtual now.
    QString make(const QString& name, std::chrono::hours age) {
        const QString file = logs + QLatin1Char('/') + name;
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        const auto when = clock->wallNow().addSecs(-std::chrono::duration_cast<std::chrono::seconds>(age).count());
        const utimbuf times{static_cast<time_t>(when.toSecsSinceEpoch()), static_cast<time_t>(when.toSecsSinceEpoch())};
        EXPECT_EQ(::utime(QFile::encodeName(file).constData(), &times), 0);
        return file;
    }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(kNow);
    std::shared_ptr<FileUtils> fileUtils;
    std::unique_ptr<LoggingConfig::Configuration> config;
    QString logs;
};

TEST_F(SupportLogUpkeepTest, PruneRemovesOnlyOldSupportLogs) {
    struct Row {
        const char* name;
        int ageHours;
        bool kept;
    };
    const Row rows[] = {
        {"glimmerdeck-support-2025-12-28.log", 8 * 24, false},
        {"glimmerdeck-support-2025-12-28.1.log", 8 * 24, false},
        {"glimmerdeck-support-2025-12-30.log", 6 * 24, true},
        {"glimmerdeck-support-2025-12-01.txt", 30 * 24, true},
        {"other-2025-12-01.log", 30 * 24, true},
    };
    for (const auto& row : rows) make(QString::fromUtf8(row.name), std::chrono::hours(row.ageHours));
    // An entry whose attributes cannot be read (a dangling link) stays.
    const QString dangling = logs + QStringLiteral("/glimmerdeck-support-broken.log");
    ASSERT_EQ(::symlink("/nonexistent/target", QFile::encodeName(dangling).constData()), 0);

    config->pruneSupportLogs(7);
    for (const auto& row : rows) {
        EXPECT_EQ(QFileInfo::exists(logs + QLatin1Char('/') + QString::fromUtf8(row.name)), row.kept) << row.name;
    }
    EXPECT_TRUE(QFileInfo(dangling).isSymLink());
}

TEST_F(SupportLogUpkeepTest, UpkeepPrunesEveryIntervalAndRescheduleReplacesTheTimer) {
    config->scheduleSupportLogUpkeep(7, 12);
    config->drainUpkeep();
    ASSERT_EQ(clock->sleeperCount(), 1u);
    clock->advance(6h);
    config->scheduleSupportLogUpkeep(7, 12); // the first timer (due at 12 h) is cancelled
    config->drainUpkeep();
    EXPECT_EQ(clock->sleeperCount(), 1u);

    const QString old = make(QStringLiteral("glimmerdeck-support-old.log"), std::chrono::hours(8 * 24));
    clock->advance(7h); // 13 h: only the first timer would have fired by now
    config->drainUpkeep();
    EXPECT_TRUE(QFileInfo::exists(old));
    clock->advance(5h); // 18 h = 6 h + 12 h
    config->drainUpkeep();
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_EQ(clock->sleeperCount(), 1u); // it repeats

    const QString next = make(QStringLiteral("glimmerdeck-support-next.log"), std::chrono::hours(8 * 24));
    clock->advance(12h);
    config->drainUpkeep();
    EXPECT_FALSE(QFileInfo::exists(next));
}

} // namespace
} // namespace glimmerdeck
