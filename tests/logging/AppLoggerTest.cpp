/*
 * Drives the logger through a rig whose system log, crash reporter and clock can be inspected or
 * moved by the test, and reads the log file back from a temporary root. A table checks which
 * outputs a level and an environment select; the tests after it fix the exact text and source
 * location those outputs receive, the shared static entry points and the behaviour under several
 * threads. Each test builds its own rig, while the shared logger is process-wide state that a
 * scope object installs for part of one test.
 */
#include "logging/AppLogger.h"

#include "support/LoggerRig.h"
#include "support/TempRoot.h"

#include <QFile>
#include <QRegularExpression>

#include <thread>

#include <gtest/gtest.h>

namespace glimmerdeck {
namespace {

using LoggingConfig::Category;
using LoggingConfig::LogLevel;
using Env = LoggingConfig::Environment;

using test::LoggerRig;

// Wraps the text in a set optional, so an Env initialiser can mix {} for an unset value with
// v("1") for a set one.
std::optional<QString> v(const char* text) { return QString::fromUtf8(text); }

// env, level and report go into the call; toSystemLog, toFile and reported are what must come out.
// report merely permits a capture: defaultsWarning passes true and still expects none.
struct RouteCase {
    const char* name;
    Env env;
    LogLevel level;
    bool report;
    bool toSystemLog;
    bool toFile;
    bool reported;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RouteCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class Routes : public test::TempRootTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(Routes, LevelAndEnvironmentChooseTheOutputs) {
    const auto& c = GetParam();
    LoggerRig rig(root(), c.env);
    rig.logger->log(c.level, QStringLiteral("hello"), Category::library, c.report, std::nullopt,
                    QStringLiteral("Glimmerdeck/Thing.cpp"), 12);
    EXPECT_EQ(rig.systemLog->entries().size(), c.toSystemLog ? 1u : 0u);
    EXPECT_EQ(rig.fileLines().size(), c.toFile ? 1 : 0);
    EXPECT_EQ(rig.reporter->captures.size(), c.reported ? 1u : 0u);
}

// With an empty environment warnings stop at the system log, while errors also reach the file and,
// if report allows it, the reporter. Setting just the level to debug lets warnings into the file
// but still drops debug lines; the first value must be set too before info gets through. The row
// names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, Routes,
    ::testing::Values(
        RouteCase{"defaultsDebug", {}, LogLevel::debug, true, false, false, false},
        RouteCase{"defaultsInfo", {}, LogLevel::info, true, false, false, false},
        RouteCase{"defaultsWarning", {}, LogLevel::warning, true, true, false, false},
        RouteCase{"defaultsError", {}, LogLevel::error, true, true, true, true},
        RouteCase{"defaultsErrorNotForReporting", {}, LogLevel::error, false, true, true, false},
        RouteCase{"enabledInfoGetsInfo", Env{v("1"), v("info"), {}, {}}, LogLevel::info, true, true, true, false},
        RouteCase{"enabledInfoDropsDebug", Env{v("1"), v("info"), {}, {}}, LogLevel::debug, true, false, false, false},
        RouteCase{"levelOnlyDropsDebug", Env{{}, v("debug"), {}, {}}, LogLevel::debug, true, false, false, false},
        RouteCase{"levelOnlyWritesWarnings", Env{{}, v("debug"), {}, {}}, LogLevel::warning, true, true, true, false},
        RouteCase{"fileOnlyKeepsWarningsOut", Env{{}, {}, {}, v("/elsewhere.log")}, LogLevel::warning, true, true,
                  false, false},
        RouteCase{"categoryNotEnabled", Env{v("1"), v("debug"), v("mcp"), {}}, LogLevel::info, true, false, false,
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

class AppLoggerTest : public test::TempRootTest {};

// An error normally goes to the file as well. Without a log file that output drops out alone: no
// file is created and the system log still gets its entry.
TEST_F(AppLoggerTest, NoLogFileMeansNoFileLine) {
    LoggerRig rig(root(), {}, /*withLogFile=*/false);
    rig.logger->log(LogLevel::error, QStringLiteral("e"), Category::mcp, true, std::nullopt, QStringLiteral("a/b.cpp"), 1);
    EXPECT_TRUE(rig.fileLines().isEmpty());
    EXPECT_FALSE(QFile::exists(rig.logFile));
    EXPECT_EQ(rig.systemLog->entries().size(), 1u);
}


// The three outputs are checked separately because each gets its own copy of the text, and one of
// them could be handed the raw message while the others stay redacted.
TEST_F(AppLoggerTest, EveryOutputGetsTheRedactedText) {
    LoggerRig rig(root(), {});
    rig.logger->log(LogLevel::error, QStringLiteral("mail jane@example.com failed"), Category::mcp, true,
                    SentryIssueGroup::modelLoad(SentryModel::siglip2), QStringLiteral("Glimmerdeck/Sub/Loader.cpp"), 77);
    const auto entries = rig.systemLog->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, QStringLiteral("mail [PII_EMAIL] failed"));
    EXPECT_EQ(entries[0].category, QStringLiteral("mcp"));
    EXPECT_EQ(entries[0].subsystem, QStringLiteral("com.qvx.glimmerdeck"));
    EXPECT_EQ(entries[0].type, SystemLogType::error);
    EXPECT_FALSE(entries[0].isPrivate);
    // The folders of the source path are dropped: Glimmerdeck/Sub/Loader.cpp at 77 ends the line
    // as [Loader.cpp:77].
    EXPECT_EQ(rig.fileLines(), QStringList{QStringLiteral(
                                   "[2023-11-14T22:13:20.000Z] [ERROR] [mcp] mail [PII_EMAIL] failed [Loader.cpp:77]")});
    ASSERT_EQ(rig.reporter->captures.size(), 1u);
    const auto& capture = rig.reporter->captures[0];
    EXPECT_EQ(capture.message, QStringLiteral("mail [PII_EMAIL] failed"));
    EXPECT_EQ(capture.category, Category::mcp);
    EXPECT_EQ(capture.group, SentryIssueGroup::modelLoad(SentryModel::siglip2));
    EXPECT_EQ(capture.file, QStringLiteral("Loader.cpp"));
    EXPECT_EQ(capture.line, 77);
}

TEST_F(AppLoggerTest, FileLinesCarryTheSourceOnlyForErrorsAndWarnings) {
    LoggerRig rig(root(), Env{v("1"), v("debug"), {}, {}});
    // The rig's clock starts at 22:13:20.000, so 1234 ms later gives the 22:13:21.234 in the
    // stamps below.
    rig.clock->advance(std::chrono::milliseconds(1234));
    const QString id = QStringLiteral("Glimmerdeck/Pipe.cpp");
    rig.logger->log(LogLevel::debug, QStringLiteral("d"), Category::searchIndexing, true, std::nullopt, id, 1);
    // The line break goes to the file as it is. The second row therefore has no prefix, and four
    // calls give five file lines.
    rig.logger->log(LogLevel::info, QStringLiteral("two\nrows"), Category::appLifecycle, true, std::nullopt, id, 2);
    rig.logger->log(LogLevel::warning, QStringLiteral("w"), Category::library, true, std::nullopt, id, 3);
    // A source name without a folder is kept whole, and the suffix appears although reporting is
    // off.
    rig.logger->log(LogLevel::error, QStringLiteral("e"), Category::library, false, std::nullopt, QStringLiteral("plain.cpp"), 4);
    EXPECT_EQ(rig.fileLines(), (QStringList{
                                   QStringLiteral("[2023-11-14T22:13:21.234Z] [DEBUG] [searchIndexing] d"),
                                   QStringLiteral("[2023-11-14T22:13:21.234Z] [INFO] [appLifecycle] two"),
                                   QStringLiteral("rows"),
                                   QStringLiteral("[2023-11-14T22:13:21.234Z] [WARNING] [library] w [Pipe.cpp:3]"),
                                   QStringLiteral("[2023-11-14T22:13:21.234Z] [ERROR] [library] e [plain.cpp:4]"),
                               }));
    const auto entries = rig.systemLog->entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].type, SystemLogType::debug);
    EXPECT_EQ(entries[1].type, SystemLogType::info);
    // A warning enters the system log with the error type; the file's label is what still tells
    // the two apart.
    EXPECT_EQ(entries[2].type, SystemLogType::error);
    EXPECT_EQ(entries[3].type, SystemLogType::error);
}

TEST_F(AppLoggerTest, SharedFunctionsUseTheInstalledLoggerAndTheCallersLocation) {
    LoggerRig rig(root(), Env{v("1"), v("debug"), {}, {}});
    // Held in an optional so that reset() can end the installation halfway through the test.
    std::optional<test::SharedLoggerScope> scope(std::in_place, rig.logger);
    AppLogger::debug(QStringLiteral("a"), Category::library);
    AppLogger::info(QStringLiteral("b"), Category::library);
    AppLogger::warning(QStringLiteral("c"), Category::library);
    // Has to stay directly above the log call, since the expected location is this line plus one.
    const int line = __LINE__ + 1;
    AppLogger::log(LogLevel::error, QStringLiteral("d"), Category::library);
    scope.reset();
    // Sent after the scope has ended, so it must not reach the rig. A fifth entry below would show
    // that the logger was still installed.
    AppLogger::log(LogLevel::error, QStringLiteral("elsewhere"), Category::library, false);
    const auto entries = rig.systemLog->entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].type, SystemLogType::debug);
    EXPECT_EQ(entries[3].line, line);
    EXPECT_TRUE(entries[3].sourceFile.endsWith(QStringLiteral("/AppLoggerTest.cpp")));
    ASSERT_EQ(rig.reporter->captures.size(), 1u);
    EXPECT_EQ(rig.reporter->captures[0].file, QStringLiteral("AppLoggerTest.cpp"));
    EXPECT_EQ(rig.reporter->captures[0].line, line);
}

} // namespace
} // namespace glimmerdeck

namespace glimmerdeck {
namespace {

// Lines of different threads may interleave in any way, but the numbers of one thread must rise by
// one from 0, and all 4 * 150 = 600 lines must arrive.
TEST_F(AppLoggerTest, ConcurrentCallersKeepTheirOwnOrderAndLoseNothing) {
    test::LoggerRig rig(root(), {});
    constexpr int kThreads = 4;
    constexpr int kLines = 150;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while earlier threads run. rig can be
        // a reference since the threads are joined before it goes out of scope.
        threads.emplace_back([&rig, t] {
            for (int i = 0; i < kLines; ++i) {
                rig.logger->log(LogLevel::error, QStringLiteral("t%1 n%2 mail a%2@example.com").arg(t).arg(i),
                                Category::library, false, std::nullopt, QStringLiteral("W.cpp"), 1);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    const QStringList lines = rig.fileLines();
    ASSERT_EQ(lines.size(), kThreads * kLines);
    // Holds the number expected next from each thread. After "t2 n0" next[2] is 1, so a lost,
    // repeated or swapped line of thread 2 fails the comparison.
    std::vector<int> next(kThreads, 0);
    for (const auto& line : lines) {
        // t(\d) takes a single digit, so raising kThreads above ten needs a wider pattern.
        const auto match = QRegularExpression(QStringLiteral(R"(\] t(\d) n(\d+) mail \[PII_EMAIL\] \[W\.cpp:1\]$)")).match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        const int t = match.captured(1).toInt();
        EXPECT_EQ(match.captured(2).toInt(), next[t]++) << line.toStdString();
    }
    EXPECT_EQ(rig.systemLog->entries().size(), static_cast<std::size_t>(kThreads * kLines));
}

} // namespace
} // namespace glimmerdeck
