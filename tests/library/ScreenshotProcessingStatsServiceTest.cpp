/*
 * Pins down a counter record kept as one JSON row in a SQLite cache store: how it loads, how it is
 * decremented and what gets logged. The fixture builds the store on a file under a temporary root
 * and hands it to the service. Results are checked from up to three sides: the value loaded back,
 * the raw row text and the captured log lines. Calls are awaited one after another except in the
 * last test, which starts many decrements together to show that none is lost.
 */
#include "core/AsyncKit.h"
#include "library/SQLiteCacheService.h"
#include "library/ScreenshotProcessingStatsService.h"
#include "support/LoggedTempRootTest.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace glimmerdeck;
using namespace glimmerdeck::library;

namespace {

class ScreenshotProcessingStatsServiceTest : public glimmerdeck::test::LoggedTempRootTest {
protected:
    // The row as stored, or none.
    std::optional<QString> statsRow() {
        // Goes to the store directly, so a test sees the exact JSON and can tell a missing row
        // from a zero record. loadStats returns the same value for both.
        return blockingWait(store.getString(ScreenshotProcessingStatsService::cacheKey,
                                            ScreenshotProcessingStatsService::tableName));
    }
    // Puts in text that the service would not write itself, such as a document without the
    // counter.
    void storeRow(const QString& json) {
        blockingWait(store.setString(json, ScreenshotProcessingStatsService::cacheKey,
                                     ScreenshotProcessingStatsService::tableName));
    }
    // The service's lines among those logged after the first `from`.
    QStringList statsLines(qsizetype from = 0) const {
        // `from` is a message count taken before a step, so what remains was logged by that step.
        // The filter then drops lines from other code sharing the log.
        QStringList lines = logMessages().mid(from);
        lines.removeIf([](const QString& line) {
            return !line.startsWith(QStringLiteral("Decremented Folder Screenshots")) &&
                   !line.startsWith(QStringLiteral("Failed to load stats")) && !line.startsWith(QStringLiteral("Failed to save stats"));
        });
        return lines;
    }

    // Members are built in declaration order and stats takes the store in its initialiser, so the
    // store must stay above it.
    SQLiteCacheService store{path(QStringLiteral("cache.sqlite"))};
    ScreenshotProcessingStatsService stats{store};
};

} // namespace

TEST_F(ScreenshotProcessingStatsServiceTest, WithoutARowTheCountIsZeroAndADecrementByOneWritesNothing) {
    EXPECT_EQ(blockingWait(stats.loadStats()), ScreenshotProcessingStats{});
    blockingWait(stats.decrementFolderScreenshotsCount());
    EXPECT_EQ(statsRow(), std::nullopt);
    EXPECT_TRUE(statsLines().isEmpty()) << statsLines().join('\n').toStdString();

    // An amount always writes, the zero record too.
    blockingWait(stats.decrementFolderScreenshotsCount(2));
    EXPECT_EQ(statsRow(), QStringLiteral(R"({"folderScreenshotsCount":0})"));
    EXPECT_EQ(statsLines(), QStringList{QStringLiteral("Decremented Folder Screenshots count by 2 to 0")});
}

TEST_F(ScreenshotProcessingStatsServiceTest, DecrementsLowerTheStoredCountNeverBelowZero) {
    struct Case {
        qint64 stored;
        std::optional<qint64> amount; // none: by one
        qint64 expected;
        QString line;
    };
    // The amounts are clamped, not refused: 3 less 5 would be -2, so 0 is stored while the line
    // still names the requested 5. An amount of 0 is written and logged like the rest.
    const std::vector<Case> cases = {
        {3, std::nullopt, 2, QStringLiteral("Decremented Folder Screenshots count to 2")},
        {1, std::nullopt, 0, QStringLiteral("Decremented Folder Screenshots count to 0")},
        {3, 2, 1, QStringLiteral("Decremented Folder Screenshots count by 2 to 1")},
        {3, 3, 0, QStringLiteral("Decremented Folder Screenshots count by 3 to 0")},
        {3, 5, 0, QStringLiteral("Decremented Folder Screenshots count by 5 to 0")},
        {4, 0, 4, QStringLiteral("Decremented Folder Screenshots count by 0 to 4")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        blockingWait(stats.saveStats({c.stored}));
        // Taken after the save and before the decrement, so whatever the save logs stays out of
        // the comparison.
        const qsizetype from = logMessages().size();
        blockingWait(c.amount ? stats.decrementFolderScreenshotsCount(*c.amount) : stats.decrementFolderScreenshotsCount());
        EXPECT_EQ(blockingWait(stats.loadStats()).folderScreenshotsCount, c.expected);
        EXPECT_EQ(statsRow(), QStringLiteral(R"({"folderScreenshotsCount":%1})").arg(c.expected));
        EXPECT_EQ(statsLines(from), QStringList{c.line});
    }

    // At zero a decrement by one leaves the row alone and says nothing.
    blockingWait(stats.saveStats({0}));
    const qsizetype from = logMessages().size();
    blockingWait(stats.decrementFolderScreenshotsCount());
    EXPECT_EQ(statsRow(), QStringLiteral(R"({"folderScreenshotsCount":0})"));
    EXPECT_TRUE(statsLines(from).isEmpty());
}

TEST_F(ScreenshotProcessingStatsServiceTest, ADocumentWithoutTheCounterIsALoadFailureThatCountsAsZero) {
    storeRow(QStringLiteral("{}"));
    EXPECT_EQ(blockingWait(stats.loadStats()), ScreenshotProcessingStats{});
    const QStringList failures = reportedErrors().filter(QStringLiteral("Failed to load stats from cache: "));
    ASSERT_EQ(failures.size(), 1) << reportedErrors().join('\n').toStdString();
    EXPECT_TRUE(failures.front().startsWith(QStringLiteral("Failed to load stats from cache: ")));
    // The same text must reach both the error reports and the log, once in each.
    EXPECT_EQ(logMessages().filter(QStringLiteral("Failed to load stats from cache: ")), failures);

    // The next save overwrites the document; by one from zero writes nothing, so it stays {}.
    blockingWait(stats.decrementFolderScreenshotsCount());
    EXPECT_EQ(statsRow(), QStringLiteral("{}"));
    // An explicit 1 is not the same as the call without an argument: it takes the path that always
    // writes, so it replaces the {} that the previous call left alone.
    blockingWait(stats.decrementFolderScreenshotsCount(1));
    EXPECT_EQ(statsRow(), QStringLiteral(R"({"folderScreenshotsCount":0})"));
}

TEST_F(ScreenshotProcessingStatsServiceTest, DecrementsStartedTogetherEachLowerTheCount) {
    blockingWait(stats.saveStats({100}));
    // Each read and write crosses to the store's thread, so unserialised decrements would all read 100.
    std::vector<QCoro::Task<>> started;
    for (int i = 0; i < 10; ++i) {
        // A QCoro task starts running when it is created, so these decrements are already under
        // way before any of them is awaited.
        started.push_back(stats.decrementFolderScreenshotsCount());
        started.push_back(stats.decrementFolderScreenshotsCount(3));
    }
    // And from threads of the pool at the same time.
    auto fromPool = runOn(Executor::pool(), [this]() -> QCoro::Task<> {
        // Both are created before the first co_await, so these two overlap each other as well as
        // the twenty above.
        auto first = stats.decrementFolderScreenshotsCount(5);
        auto second = stats.decrementFolderScreenshotsCount();
        co_await std::move(first);
        co_await std::move(second);
    });
    // All tasks must finish before the load below, or it could read a count that is still falling.
    for (auto& task : started) blockingWait(std::move(task));
    blockingWait(std::move(fromPool));
    // Ten by 1, ten by 3, one by 5 and one by 1 take 46 from 100 and leave 54. A lost update would
    // leave more.
    EXPECT_EQ(blockingWait(stats.loadStats()).folderScreenshotsCount, 100 - 10 - 30 - 5 - 1);
    // The count stays above zero throughout, so no call is skipped silently: 10 + 10 + 2 lines.
    EXPECT_EQ(logMessages().filter(QStringLiteral("Decremented Folder Screenshots count")).size(), 22);
}
