/*
 * Checks the adapters that bring foreign log calls into the app's logger: a handler for a general
 * logging facade and a callback for the kit, both installed by the startup routine. Messages enter
 * through an adapter, and the tests read what comes out in the rig's system log, log file and
 * crash reporter. The shared logger and the facade's factory are global, so a scope object holds
 * the first and the tests replace the second with an empty factory when done. The readers of the
 * app's name and version are tested at the end on hand-made dictionaries and on the app's own.
 */
#include "logging/AppVersion.h"
#include "logging/GlimmerdeckLogHandler.h"
#include "logging/LogFacade.h"
#include "logging/LoggingBootstrap.h"

#include "support/LoggerRig.h"
#include "support/TempRoot.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <utime.h>

namespace glimmerdeck {
namespace {

using LoggingConfig::Category;
using LogFacade::Level;
using LogFacade::Metadata;
using LogFacade::MetadataValue;

class BridgesTest : public test::TempRootTest {};

// The event's "category" entry decides if there is one, and the handler's counts only when the
// event has none. Text is matched without regard to case and surrounding white space. An entry
// that isn't plain text gives appLifecycle and does not fall back to the handler, as
// eventNonTextHidesHandler shows.
TEST(GlimmerdeckLogHandlerTest, CategoryResolutionTable) {
    struct Row {
        const char* name;
        // nullopt is an event without metadata. That and metadata without the "category" key both
        // leave the choice to the handler.
        std::optional<Metadata> event;
        Metadata handler;
        Category expected;
    };
    const Row rows[] = {
        {"eventCapitals", Metadata{{"category", "MCP"}}, {}, Category::mcp},
        {"eventPadded", Metadata{{"category", " library\n"}}, {}, Category::library},
        {"unknownWord", Metadata{{"category", "network"}}, {}, Category::appLifecycle},
        {"missing", std::nullopt, {}, Category::appLifecycle},
        {"otherKeyOnly", Metadata{{"component", "mcp"}}, {}, Category::appLifecycle},
        {"handlerOnly", std::nullopt, Metadata{{"category", "searchIndexing"}}, Category::searchIndexing},
        {"eventWinsOverHandler", Metadata{{"category", "mcp"}}, Metadata{{"category", "library"}}, Category::mcp},
        {"eventWithoutKeyKeepsHandler", Metadata{{"x", "1"}}, Metadata{{"category", "library"}}, Category::library},
        {"convertibleIsNotText", Metadata{{"category", MetadataValue::stringConvertible("mcp")}}, {},
         Category::appLifecycle},
        {"listIsNotText", Metadata{{"category", MetadataValue::array({"mcp"})}}, {}, Category::appLifecycle},
        {"mapIsNotText", Metadata{{"category", MetadataValue::dictionary({{"a", "mcp"}})}}, {}, Category::appLifecycle},
        {"eventNonTextHidesHandler", Metadata{{"category", MetadataValue::array({})}}, Metadata{{"category", "mcp"}},
         Category::appLifecycle},
    };
    for (const auto& row : rows) {
        // The row name is needed in the message because the loop goes on after a failure and the
        // rows share this one check.
        EXPECT_EQ(GlimmerdeckLogHandler::resolveCategory(row.event, row.handler), row.expected) << row.name;
    }
}

// Seven facade levels fold into four of the logger's: trace joins debug, notice joins info and
// critical joins error. The environment opens debug so that the lowest levels can be observed at
// all.
TEST_F(BridgesTest, FacadeLevelsMapOntoTheLogger) {
    test::LoggerRig rig(root(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
    test::SharedLoggerScope scope(rig.logger);
    GlimmerdeckLogHandler handler(QStringLiteral("assistant.server"));
    // A new handler starts at the lowest level and so holds nothing back; what gets through is
    // decided by the logger's settings.
    EXPECT_EQ(handler.logLevel(), Level::trace);
    EXPECT_TRUE(handler.metadata().empty());
    // Set on the handler, since the events below carry no metadata of their own.
    handler.setMetadataValue(QStringLiteral("category"), MetadataValue("mcp"));

    // type is what the system log records, label what the file shows. A warning differs between
    // them: error type, but WARNING in the file.
    const struct {
        Level level;
        SystemLogType type;
        const char* label;
    } rows[] = {{Level::trace, SystemLogType::debug, "DEBUG"},     {Level::debug, SystemLogType::debug, "DEBUG"},
                {Level::info, SystemLogType::info, "INFO"},        {Level::notice, SystemLogType::info, "INFO"},
                {Level::warning, SystemLogType::error, "WARNING"}, {Level::error, SystemLogType::error, "ERROR"},
                {Level::critical, SystemLogType::error, "ERROR"}};
    for (const auto& row : rows) {
        handler.log(LogFacade::Event{row.level, QStringLiteral("m"), std::nullopt, std::nullopt, QStringLiteral("src"),
                                     QStringLiteral("Pkg/Server.cpp"), QStringLiteral("run"), 9});
    }
    const auto entries = rig.systemLog->entries();
    const auto lines = rig.fileLines();
    // Has to be an ASSERT, because the loop below indexes entries and lines by row.
    ASSERT_EQ(entries.size(), std::size(rows));
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(std::size(rows)));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(entries[i].type, rows[i].type) << i;
        EXPECT_EQ(entries[i].category, QStringLiteral("mcp"));
        EXPECT_TRUE(lines[i].contains(QStringLiteral("] [%1] [mcp] m").arg(QLatin1String(rows[i].label)))) << lines[i].toStdString();
    }
    // Row 4 is the warning; its source path Pkg/Server.cpp is cut to the file name.
    EXPECT_TRUE(lines[4].endsWith(QStringLiteral(" [Server.cpp:9]")));
    ASSERT_EQ(rig.reporter->captures.size(), 2u); // error and critical
}

TEST_F(BridgesTest, FacadeErrorCarriesTheErrorDescriptionAndIsReported) {
    test::LoggerRig rig(root(), {});
    test::SharedLoggerScope scope(rig.logger);
    // Must come before the Logger is created, which is checked below to hold a handler from this
    // factory.
    LogFacade::bootstrap(&GlimmerdeckLogHandler::make);
    LogFacade::Logger logger(QStringLiteral("tokenizer"));
    ASSERT_NE(dynamic_cast<GlimmerdeckLogHandler*>(&logger.handler()), nullptr);
    logger.log(Level::error, QStringLiteral("load failed"), Metadata{{"category", "searchindexing"}},
               QStringLiteral("the file is damaged"));
    // Dropped because the rig's environment is empty, which is why the system log ends up with one
    // entry.
    logger.log(Level::info, QStringLiteral("filtered by the logger's settings"));
    // The factory outlives the test, so it is replaced here to keep it from shaping loggers made
    // by later tests.
    LogFacade::bootstrap({});
    ASSERT_EQ(rig.reporter->captures.size(), 1u);
    // The error's description is appended to the message after a colon and a space.
    EXPECT_EQ(rig.reporter->captures[0].message, QStringLiteral("load failed: the file is damaged"));
    EXPECT_EQ(rig.reporter->captures[0].category, Category::searchIndexing);
    EXPECT_EQ(rig.reporter->captures[0].file, QStringLiteral("BridgesTest.cpp"));
    EXPECT_EQ(rig.systemLog->entries().size(), 1u);
}

// The check on the probe needs the one installation per process to happen here. Another test
// calling bootstrapLogging earlier in the same process would use it up.
TEST_F(BridgesTest, BootstrapPointsTheLogAtTodayInstallsTheBridgesAndPrunes) {
    const QDateTime now(QDate(2026, 1, 5), QTime(12, 0), QTimeZone::utc());
    // Starts without a log file, so the path found below can only come from the startup routine.
    // The fixed noon in UTC makes the expected file name predictable.
    test::LoggerRig rig(root(), {}, /*withLogFile=*/false, now);
    test::SharedLoggerScope scope(rig.logger);
    const QString logs = rig.fileUtils->logsDirectory();
    const QString stale = logs + QStringLiteral("/glimmerdeck-support-2025-12-20.log");
    {
        QFile f(stale);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // A file just created carries the real current time. Setting it back 16 days from 5 January
    // makes its age agree with the 2025-12-20 in its name.
    const time_t old = static_cast<time_t>(now.addDays(-16).toSecsSinceEpoch());
    const utimbuf times{old, old};
    ASSERT_EQ(::utime(QFile::encodeName(stale).constData(), &times), 0);

    KitLogHandler installed;
    AppShell::bootstrapLogging(*rig.config, [&](KitLogHandler handler) { installed = std::move(handler); });
    const QString today = logs + QStringLiteral("/glimmerdeck-support-2026-01-05.log");
    EXPECT_EQ(rig.config->currentLogFilePath(), today);
    // Checked before the upkeep is drained: the old file must be gone when the startup routine
    // returns.
    EXPECT_FALSE(QFileInfo::exists(stale));
    // Waits for the upkeep work first, so that its timer is in place when the sleepers are
    // counted.
    rig.config->drainUpkeep();
    EXPECT_EQ(rig.clock->sleeperCount(), 1u); // the upkeep timer
    ASSERT_TRUE(installed);
    LogFacade::Logger probe(QStringLiteral("probe"));
    EXPECT_NE(dynamic_cast<GlimmerdeckLogHandler*>(&probe.handler()), nullptr);

    // The kit's handler: searchIndexing, errors to the file and to crash reporting.
    installed(KitLogLevel::warning, QStringLiteral("slow tile"));
    installed(KitLogLevel::error, QStringLiteral("encoder failed"));
    // Of the three messages the warning reaches just the system log, the error also the file and
    // the reporter, and this one nothing. That gives two entries, one file line and one capture.
    installed(KitLogLevel::info, QStringLiteral("not passed without the environment"));
    const auto entries = rig.systemLog->entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].category, QStringLiteral("searchIndexing"));
    EXPECT_EQ(entries[1].category, QStringLiteral("searchIndexing"));
    const auto lines = rig.linesOf(today);
    ASSERT_EQ(lines.size(), 1);
    // The kit passes a level and a text but no source, so the location is the bridge's own. The
    // pattern stops at the colon, so edits that shift that line don't break the test.
    EXPECT_TRUE(lines[0].contains(QStringLiteral("[ERROR] [searchIndexing] encoder failed [LoggingBootstrap.cpp:")))
        << lines[0].toStdString();
    ASSERT_EQ(rig.reporter->captures.size(), 1u);
    EXPECT_EQ(rig.reporter->captures[0].group, std::nullopt);

    // The facade handler is installed once per process: a second run leaves another factory alone.
    LogFacade::bootstrap([](const QString& label) { return std::make_unique<LogFacade::StandardErrorHandler>(label); });
    // The installer for the kit's handler is left empty this time; the call must cope with that
    // and leave the factory set above in place.
    AppShell::bootstrapLogging(*rig.config, {});
    LogFacade::Logger later(QStringLiteral("later"));
    EXPECT_NE(dynamic_cast<LogFacade::StandardErrorHandler*>(&later.handler()), nullptr);
    // Clears the global factory again for the tests that follow.
    LogFacade::bootstrap({});
}

// A missing or non-text entry is replaced, the version by "unknown" and the build by 0. An empty
// text counts as present, which gives " (87)" with nothing before the space.
TEST(AppVersionTest, DisplayStringTable) {
    const QString shortKey = QStringLiteral("CFBundleShortVersionString"), buildKey = QStringLiteral("CFBundleVersion");
    struct Row {
        QVariantMap info;
        QString expected;
    };
    const Row rows[] = {
        {{{shortKey, QStringLiteral("2.4.1")}, {buildKey, QStringLiteral("311")}}, QStringLiteral("2.4.1 (311)")},
        {{{buildKey, QStringLiteral("5")}}, QStringLiteral("unknown (5)")},
        {{{shortKey, QStringLiteral("1.0")}}, QStringLiteral("1.0 (0)")},
        {{{shortKey, 3}, {buildKey, 7}}, QStringLiteral("unknown (0)")},
        {{}, QStringLiteral("unknown (0)")},
        {{{shortKey, QString()}, {buildKey, QStringLiteral("87")}}, QStringLiteral(" (87)")},
    };
    for (const auto& row : rows) EXPECT_EQ(appVersionDisplayString(row.info), row.expected);
    // The built app's own version comes from the project version, its build from the checkout it was
    // built from (a commit, with a tag when there is one).
    const QString own = appVersionDisplayString();
    // The build is either all digits or a word with at least seven hex digits in a row, so "0.3.1
    // (42)" and "0.3.1 (v0.3-2-gabc1234)" both match. The leading 0 is fixed: moving the project
    // to 1.0 means changing the pattern.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^0\\.\\d+\\.\\d+ \\((\\d+|[^ ()]*[0-9a-f]{7,}[^ ()]*)\\)$")).match(own).hasMatch())
        << own.toStdString();
}

// The readers keep two cases apart: an entry that is present but empty gives an empty string,
// while a missing one or a number such as 87 gives nullopt.
TEST(AppVersionTest, IdentityReadersAnswerOnlyForTextEntries) {
    const QVariantMap info{{QStringLiteral("CFBundleName"), QStringLiteral("Glimmerdeck")},
                           {QStringLiteral("CFBundleShortVersionString"), QString()},
                           {QStringLiteral("CFBundleVersion"), 87},
                           {QStringLiteral("Other"), QStringLiteral("x")}};
    EXPECT_EQ(bundleNameFromInfoDictionary(info), QStringLiteral("Glimmerdeck"));
    EXPECT_EQ(bundleShortVersionString(info), QString());
    EXPECT_EQ(infoDictionaryString(QStringLiteral("CFBundleVersion"), info), std::nullopt);
    EXPECT_EQ(infoDictionaryString(QStringLiteral("Other"), info), QStringLiteral("x"));
    EXPECT_EQ(infoDictionaryString(QStringLiteral("Missing"), info), std::nullopt);
    // An empty map passed explicitly is searched as it is. Leaving the argument out reads the
    // app's own entries instead, as the checks below do.
    EXPECT_EQ(bundleNameFromInfoDictionary(QVariantMap()), std::nullopt);
    EXPECT_EQ(bundleShortVersionString(QVariantMap()), std::nullopt);
    // The app's own identity.
    EXPECT_EQ(bundleNameFromInfoDictionary(), QStringLiteral("Glimmerdeck"));
    // Stops the test here if there is no value, because the next check dereferences it.
    ASSERT_TRUE(bundleShortVersionString().has_value());
    EXPECT_TRUE(appVersionDisplayString().startsWith(*bundleShortVersionString() + QStringLiteral(" (")));
}

} // namespace
} // namespace glimmerdeck
