/*
 * Checks where a log message ends up: an installed handler gets it instead of the platform log,
 * and without a handler it goes to the platform log marked private. Two tests build their own
 * Channel over a recording log, which keeps them apart from the shared logger. The third uses the
 * static functions, and so has to take its handler out again.
 */
#include "kit/KitLogger.h"

#include "support/RecordingSystemLog.h"

#include <gtest/gtest.h>

#include <vector>

namespace glimmerdeck {
namespace {

TEST(KitLoggerTest, WithoutAHandlerMessagesGoPrivateToThePlatformLog) {
    auto systemLog = std::make_shared<test::RecordingSystemLog>();
    KitLogger::Channel channel(systemLog);
    // Four levels map onto three platform types: a warning is written as an error, just like an
    // error itself.
    const struct {
        KitLogLevel level;
        SystemLogType type;
    } rows[] = {{KitLogLevel::debug, SystemLogType::debug},
                {KitLogLevel::info, SystemLogType::info},
                {KitLogLevel::warning, SystemLogType::error},
                {KitLogLevel::error, SystemLogType::error}};
    for (const auto& row : rows) channel.log(row.level, QStringLiteral("secret text"));
    const auto entries = systemLog->entries();
    // Fatal on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(entries.size(), std::size(rows));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].type, rows[i].type);
        EXPECT_TRUE(entries[i].isPrivate);
        EXPECT_EQ(entries[i].subsystem, QStringLiteral("com.qvx.glimmerdeck"));
        EXPECT_EQ(entries[i].category, QStringLiteral("searchIndexing"));
    }
}

TEST(KitLoggerTest, InstalledHandlerReceivesEverythingAndCanBeRemoved) {
    auto systemLog = std::make_shared<test::RecordingSystemLog>();
    KitLogger::Channel channel(systemLog);
    std::vector<std::pair<KitLogLevel, QString>> seen;
    // The handler removes itself on "last", which it has already recorded by then. So it sees two
    // messages, and the third falls through to the platform log as its single entry.
    channel.setHandler([&](KitLogLevel level, const QString& message) {
        seen.emplace_back(level, message);
        // The lock is not held while the handler runs: it may touch the logger itself.
        if (message == QLatin1String("last")) channel.setHandler({});
    });
    channel.log(KitLogLevel::warning, QStringLiteral("w"));
    channel.log(KitLogLevel::error, QStringLiteral("last"));
    channel.log(KitLogLevel::info, QStringLiteral("after removal"));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(KitLogLevel::warning, QStringLiteral("w")));
    EXPECT_EQ(seen[1], std::make_pair(KitLogLevel::error, QStringLiteral("last")));
    const auto entries = systemLog->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].type, SystemLogType::info);
    EXPECT_TRUE(entries[0].isPrivate);
}

TEST(KitLoggerTest, SharedFunctionsForwardToTheSharedHandler) {
    std::vector<KitLogLevel> levels;
    KitLogger::setHandler([&](KitLogLevel level, const QString&) { levels.push_back(level); });
    KitLogger::debug(QStringLiteral("a"));
    KitLogger::info(QStringLiteral("b"));
    KitLogger::warning(QStringLiteral("c"));
    KitLogger::error(QStringLiteral("d"));
    // The shared handler outlives this test unless removed, and it holds a reference to the local
    // vector.
    KitLogger::setHandler({});
    EXPECT_EQ(levels, (std::vector{KitLogLevel::debug, KitLogLevel::info, KitLogLevel::warning, KitLogLevel::error}));
}

} // namespace
} // namespace glimmerdeck
