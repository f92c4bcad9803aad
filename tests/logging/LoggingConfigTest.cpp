/*
 * Checks how a stored JSON record and four environment values combine into the logging settings
 * that decide whether a message passes. The tests put a record into an ini-backed settings object,
 * build a Configuration over it, then ask shouldLog or read the record back to see what the load
 * changed. Order matters: the record is read while the Configuration is built, so it has to be
 * stored first. The parsers, the record codec and the reading of process variables are also tested
 * directly, without a Configuration.
 */
#include "logging/LoggingConfig.h"

#include "core/Settings.h"
#include "core/VirtualClock.h"
#include "logging/FileUtils.h"
#include "support/TempRoot.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace glimmerdeck {
namespace {

using namespace LoggingConfig;
using Env = LoggingConfig::Environment;
using LogSettings = LoggingConfig::Settings;

class LoggingConfigTest : public test::TempRootTest {
protected:
    // Created on first use and then shared, so store(), stored() and each Configuration made in
    // one test work on the same settings object. A test can therefore see what a load wrote back,
    // and a second make() starts from what the first one left.
    std::shared_ptr<glimmerdeck::Settings> defaults() {
        if (!m_defaults) m_defaults = std::make_shared<glimmerdeck::Settings>(path(QStringLiteral("defaults.ini")));
        return m_defaults;
    }
    // The environment comes in as an argument, so a test states its overrides without touching
    // process variables. FileUtils and the Configuration share one virtual clock.
    std::unique_ptr<Configuration> make(Env env) {
        auto clock = std::make_shared<VirtualClock>();
        return std::make_unique<Configuration>(defaults(), std::move(env), std::make_shared<FileUtils>(paths(), clock),
                                               clock);
    }
    // Has to run before make() to have an effect on the load.
    void store(const char* json) { defaults()->setData(kSettingsKey, QByteArray(json)); }
    // An absent record becomes empty text and then an empty object, whose lookups give undefined
    // values that fail the comparisons.
    QJsonObject stored() { return QJsonDocument::fromJson(defaults()->dataValue(kSettingsKey).value_or("")).object(); }

private:
    std::shared_ptr<glimmerdeck::Settings> m_defaults;
};

struct Probe {
    LogLevel level;
    Category category;
    bool passes;
};

// The probes of one case run against a single Configuration, so together they describe one
// resolved state.
struct ShouldLogCase {
    const char* name;
    const char* storedJson; // nullptr: no record
    Env env;
    std::vector<Probe> probes;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name on failure instead
// of the object's bytes.
void PrintTo(const ShouldLogCase& c, std::ostream* os) { *os << c.name; }

class ShouldLog : public LoggingConfigTest, public ::testing::WithParamInterface<ShouldLogCase> {};

TEST_P(ShouldLog, SettingsAndEnvironmentDecide) {
    const auto& c = GetParam();
    if (c.storedJson) store(c.storedJson);
    auto config = make(c.env);
    for (const auto& probe : c.probes) {
        EXPECT_EQ(config->shouldLog(probe.level, probe.category), probe.passes)
            << "level " << rawValue(probe.level) << " category " << rawValue(probe.category).toStdString();
    }
}

constexpr auto E = LogLevel::error;
constexpr auto W = LogLevel::warning;
constexpr auto I = LogLevel::info;
constexpr auto D = LogLevel::debug;
constexpr auto App = Category::appLifecycle;
constexpr auto Lib = Category::library;
constexpr auto Mcp = Category::mcp;
constexpr auto Idx = Category::searchIndexing;

// Gives a value that is present even for empty text, whereas {} in an Env initializer means the
// variable is unset. The four positions are enabled, level, categories and file.
std::optional<QString> v(const char* text) { return QString::fromUtf8(text); }

// Warnings and errors pass in each row that probes them; info and debug need logging enabled by
// the environment, a high enough level and a listed category. Raw levels run error 0, warning 1,
// info 2, debug 3, so a stored 2 with mcp lets info through for mcp and holds debug back. In
// "mcp,,LIBRARY,bogus" the empty and unknown entries drop out, while "bogus" alone leaves the
// stored list in force. A stored level 7 discards the whole record, so library passes although the
// record named just mcp.
INSTANTIATE_TEST_SUITE_P(
    Table, ShouldLog,
    ::testing::Values(
        ShouldLogCase{"nothingStoredNoEnvironment", nullptr, {},
                      {{D, App, false}, {I, Lib, false}, {I, Mcp, false}, {D, Idx, false}, {W, Mcp, true}, {E, Idx, true}}},
        ShouldLogCase{"storedEnabledIsIgnored",
                      R"({"isEnabled":true,"minimumLevel":3,"enabledCategories":["library"]})", {},
                      {{I, Lib, false}, {D, Lib, false}, {W, Lib, true}}},
        ShouldLogCase{"enabledInfoLibrary", nullptr, Env{v("1"), v("info"), v("library"), {}},
                      {{I, Mcp, false}, {I, Lib, true}, {D, Lib, false}, {W, Mcp, true}}},
        ShouldLogCase{"unknownBooleanLeavesDisabled", nullptr, Env{v("maybe"), v("debug"), {}, {}},
                      {{I, Lib, false}, {D, App, false}, {E, App, true}}},
        ShouldLogCase{"enabledAloneUsesDefaults", nullptr, Env{v(" YES "), {}, {}, {}},
                      {{D, Idx, true}, {I, App, true}, {D, Mcp, true}}},
        ShouldLogCase{"levelTrimmedAndCaseless", nullptr, Env{v("on"), v(" Warn\n"), {}, {}},
                      {{I, Lib, false}, {D, Lib, false}, {W, Lib, true}}},
        ShouldLogCase{"levelAloneDoesNotEnable", nullptr, Env{{}, v("debug"), {}, {}}, {{D, Lib, false}, {I, Mcp, false}}},
        ShouldLogCase{"categoriesWithNoise", nullptr, Env{v("1"), {}, v("mcp,,LIBRARY,bogus"), {}},
                      {{D, Mcp, true}, {D, Lib, true}, {D, App, false}, {I, Idx, false}}},
        ShouldLogCase{"unknownCategoryKeepsStored",
                      R"({"isEnabled":false,"minimumLevel":2,"enabledCategories":["mcp"]})",
                      Env{v("true"), {}, v("bogus"), {}}, {{I, Mcp, true}, {I, Lib, false}, {D, Mcp, false}}},
        ShouldLogCase{"undecodableRecordGivesDefaults",
                      R"({"isEnabled":false,"minimumLevel":7,"enabledCategories":["mcp"]})", Env{v("y"), {}, {}, {}},
                      {{D, Lib, true}, {D, App, true}}},
        ShouldLogCase{"storedErrorLevelBlocksInfo",
                      R"({"isEnabled":false,"minimumLevel":0,"enabledCategories":["mcp","library"]})",
                      Env{v("1"), {}, {}, {}}, {{I, Mcp, false}, {D, Mcp, false}, {W, Mcp, true}}},
        ShouldLogCase{"environmentDisables", nullptr, Env{v("off"), v("debug"), {}, {}}, {{D, Mcp, false}}}),
    [](const auto& info) { return std::string(info.param.name); });

// An absent record is a normal first start, not a decoding failure, so the defaults are stored
// without a message.
TEST_F(LoggingConfigTest, NoRecordWritesTheDefaultsSilently) {
    ::testing::internal::CaptureStderr();
    auto config = make({});
    EXPECT_EQ(config->currentSettings(), LogSettings::defaults());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // Had the load written nothing, this would decode empty text and the assertion below would
    // fail.
    const auto decoded = decodeSettings(defaults()->dataValue(kSettingsKey).value_or(""));
    ASSERT_TRUE(decoded.settings);
    EXPECT_EQ(*decoded.settings, LogSettings::defaults());
}

// Enabling doesn't survive in storage: the load turns the flag off and writes the record back with
// its level and path unchanged.
TEST_F(LoggingConfigTest, EnabledRecordIsRewrittenDisabled) {
    store(R"({"isEnabled":true,"minimumLevel":2,"enabledCategories":["mcp"],"logFilePath":"/x/y.log"})");
    auto config = make({});
    EXPECT_FALSE(config->currentSettings().isEnabled);
    EXPECT_EQ(stored().value(QStringLiteral("isEnabled")), QJsonValue(false));
    EXPECT_EQ(stored().value(QStringLiteral("minimumLevel")), QJsonValue(2));
    EXPECT_EQ(stored().value(QStringLiteral("logFilePath")), QJsonValue(QStringLiteral("/x/y.log")));
}

TEST_F(LoggingConfigTest, UndecodableRecordIsReportedAndReplaced) {
    store(R"({"isEnabled":false,"minimumLevel":7,"enabledCategories":["mcp"]})");
    ::testing::internal::CaptureStderr();
    auto config = make({});
    EXPECT_EQ(config->currentSettings(), LogSettings::defaults());
    const std::string err = ::testing::internal::GetCapturedStderr();
    // rfind with position 0 tests for a prefix; the decoder's own reason follows the colon and is
    // left open.
    EXPECT_EQ(err.rfind("LoggingConfig: failed to decode persisted settings, resetting to defaults: ", 0), 0u) << err;
    EXPECT_EQ(err.back(), '\n');
    // Nothing of the rejected record is kept: level 7 becomes the default 3, and the single
    // category gives way to the default four.
    EXPECT_EQ(stored().value(QStringLiteral("minimumLevel")), QJsonValue(3));
    EXPECT_EQ(stored().value(QStringLiteral("enabledCategories")).toArray().size(), 4);
}

TEST_F(LoggingConfigTest, DecodingRejectsEveryMalformedRecord) {
    // Each entry breaks one rule: the root must be an object, the flag present and boolean, the
    // level a whole number in range, the categories an array of exactly spelled names, the path a
    // string. "Library" fails here although the environment's category parser ignores case.
    const char* bad[] = {
        "not json",
        "[1]",
        R"({"minimumLevel":3,"enabledCategories":[]})",
        R"({"isEnabled":"no","minimumLevel":3,"enabledCategories":[]})",
        R"({"isEnabled":false,"minimumLevel":-1,"enabledCategories":[]})",
        R"({"isEnabled":false,"minimumLevel":1.5,"enabledCategories":[]})",
        R"({"isEnabled":false,"minimumLevel":3,"enabledCategories":["Library"]})",
        R"({"isEnabled":false,"minimumLevel":3,"enabledCategories":"mcp"})",
        R"({"isEnabled":false,"minimumLevel":3,"enabledCategories":[],"logFilePath":5})",
    };
    for (const char* json : bad) EXPECT_FALSE(decodeSettings(json).settings) << json;
    const LogSettings record{false, LogLevel::warning, {Category::mcp, Category::searchIndexing}, QStringLiteral("/a.log")};
    EXPECT_EQ(decodeSettings(encodeSettings(record)).settings, record);
    // An absent path is left out of the JSON rather than written as null, and reads back as
    // absent.
    const LogSettings noPath{false, LogLevel::info, {}, std::nullopt};
    EXPECT_FALSE(encodeSettings(noPath).contains("logFilePath"));
    EXPECT_EQ(decodeSettings(encodeSettings(noPath)).settings, noPath);
}

// Saving a path writes the settings in force, so info and mcp from the environment become part of
// the stored record.
TEST_F(LoggingConfigTest, SetLogFilePathStoresTheOverriddenLevelAndCategories) {
    auto config = make(Env{{}, v("info"), v("mcp"), {}});
    EXPECT_EQ(config->currentLogFilePath(), std::nullopt);
    config->setLogFilePath(QStringLiteral("/logs/today.log"));
    EXPECT_EQ(config->currentLogFilePath(), QStringLiteral("/logs/today.log"));
    const auto decoded = decodeSettings(defaults()->dataValue(kSettingsKey).value_or(""));
    ASSERT_TRUE(decoded.settings);
    // The extra parentheses keep the macro from splitting the braced initializer at its commas.
    EXPECT_EQ(*decoded.settings, (LogSettings{false, LogLevel::info, {Category::mcp}, QStringLiteral("/logs/today.log")}));
    // A null string clears the path, so the getter reports none again.
    config->setLogFilePath(QString());
    EXPECT_EQ(config->currentLogFilePath(), std::nullopt);
}

// An empty variable leaves the stored path standing. A non-empty one wins and is taken verbatim:
// its leading blank survives, unlike blanks around level and boolean values, which are trimmed.
TEST_F(LoggingConfigTest, LogFileFromEnvironmentUnlessEmpty) {
    store(R"({"isEnabled":false,"minimumLevel":3,"enabledCategories":[],"logFilePath":"/stored.log"})");
    EXPECT_EQ(make(Env{{}, {}, {}, v("")})->currentLogFilePath(), QStringLiteral("/stored.log"));
    EXPECT_EQ(make(Env{{}, {}, {}, v(" /env.log")})->currentLogFilePath(), QStringLiteral(" /env.log"));
    // The override is not written back by the load.
    EXPECT_EQ(stored().value(QStringLiteral("logFilePath")), QJsonValue(QStringLiteral("/stored.log")));
}

// Presence counts, not meaning: "nonsense" and an empty level both request file logging, while the
// file variable alone doesn't.
TEST_F(LoggingConfigTest, FileLoggingRequestedByPresenceOfThreeVariables) {
    EXPECT_FALSE(make({})->fileLoggingRequestedByEnvironment());
    EXPECT_FALSE(make(Env{{}, {}, {}, v("/f.log")})->fileLoggingRequestedByEnvironment());
    EXPECT_TRUE(make(Env{v("nonsense"), {}, {}, {}})->fileLoggingRequestedByEnvironment());
    EXPECT_TRUE(make(Env{{}, v(""), {}, {}})->fileLoggingRequestedByEnvironment());
    EXPECT_TRUE(make(Env{{}, {}, v("x"), {}})->fileLoggingRequestedByEnvironment());
}

TEST_F(LoggingConfigTest, EnvironmentIsReadFromTheProcessWithEmptyValuesPresent) {
    ::setenv("GLIMMERDECK_LOG_LEVEL", "", 1);
    ::setenv("GLIMMERDECK_LOG_FILE", "/f.log", 1);
    ::unsetenv("GLIMMERDECK_LOG_ENABLED");
    ::unsetenv("GLIMMERDECK_LOG_CATEGORIES");
    // The snapshot is taken while the variables are set, and they are removed before the
    // expectations run, so a failure can't leave them behind for later tests.
    const auto env = Env::fromProcess();
    ::unsetenv("GLIMMERDECK_LOG_LEVEL");
    ::unsetenv("GLIMMERDECK_LOG_FILE");
    // An unset optional would not equal an empty string, so this tells set-but-empty from unset.
    EXPECT_EQ(env.level, QString());
    EXPECT_EQ(env.file, QStringLiteral("/f.log"));
    EXPECT_EQ(env.enabled, std::nullopt);
    EXPECT_TRUE(env.requestsFileLogging());
}

TEST(LoggingConfigParsers, Table) {
    struct Row {
        const char* text;
        std::optional<bool> boolean;
        std::optional<LogLevel> level;
        std::optional<Category> category;
    };
    // Each text goes through all three parsers, so an empty column asserts a rejection: "1" is a
    // boolean but no level, and "search" doesn't match searchIndexing as a prefix.
    const Row rows[] = {
        {"1", true, {}, {}},          {" TRUE\n", true, {}, {}},        {"Yes", true, {}, {}},
        {"y", true, {}, {}},          {"on", true, {}, {}},             {"0", false, {}, {}},
        {"false", false, {}, {}},     {"NO", false, {}, {}},            {"n", false, {}, {}},
        {"Off", false, {}, {}},       {"2", {}, {}, {}},                {"", {}, {}, {}},
        {"error", {}, E, {}},         {"warn", {}, W, {}},              {"WARNING", {}, W, {}},
        {"\tinfo ", {}, I, {}},       {"Debug", {}, D, {}},             {"trace", {}, {}, {}},
        {"appLifecycle", {}, {}, App}, {" LIBRARY", {}, {}, Lib},      {"Mcp", {}, {}, Mcp},
        {"searchindexing", {}, {}, Idx}, {"search", {}, {}, {}},
    };
    for (const auto& row : rows) {
        const QString text = QString::fromUtf8(row.text);
        EXPECT_EQ(parseBoolean(text), row.boolean) << row.text;
        EXPECT_EQ(parseLevel(text), row.level) << row.text;
        EXPECT_EQ(parseCategory(text), row.category) << row.text;
    }
    // Raw lookups need the exact spelling, while the parsers above ignore case and surrounding
    // blanks.
    EXPECT_EQ(categoryFromRawValue(u"library"), Lib);
    EXPECT_EQ(categoryFromRawValue(u"Library"), std::nullopt);
    // Raw levels end at 3, so 4 maps to nothing. allLevels starts with debug, the highest raw
    // value, not with error.
    EXPECT_EQ(logLevelFromRawValue(4), std::nullopt);
    EXPECT_EQ(logLevelFromRawValue(1), W);
    EXPECT_EQ(allLevels[0], D);
}

} // namespace
} // namespace glimmerdeck
