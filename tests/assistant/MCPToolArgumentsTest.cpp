/*
 * Checks how JSON tool arguments become typed values, first one argument at a time and then as a
 * set of search filters. Each row of the first table names a reading operation, which the test
 * looks up in a map, runs over the decoded object and compares by JSON text or error case. The
 * filter tests go through decodeFilters, which folds two kinds of exception into one outcome, so a
 * table can say which error it expects. Together the tables pin down that values are not coerced
 * or clamped, and which of two faults is reported.
 */
#include "assistant/MCPToolArgumentDecodingError.h"
#include "assistant/MCPToolArguments.h"
#include "assistant/ScreenshotError.h"
#include "assistant/ScreenshotSearchFilterArguments.h"
#include "engines/mcp/JsonDecoder.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace glimmerdeck::assistant {
namespace {

using Failure = MCPToolArgumentDecodingError::Case;

MCPToolArguments toolArguments(const char* json) { return mcp::decodeJson(json).get<MCPToolArguments>(); }

// What one read gives: a value as JSON text, or the decoding error.
struct DecodingOutcome {
    // outcomeOf fills exactly one of the two fields. Comparing both therefore also catches a read
    // that succeeds where it should fail, or the reverse.
    std::optional<std::string> value;
    std::optional<Failure> failure;
};

DecodingOutcome outcomeOf(const std::function<mcp::JsonValue()>& read) {
    try {
        // Dumping to JSON text gives texts, lists, numbers and flags one comparable form. Only the
        // decoding error is caught here; another exception leaves the function and fails the test.
        return {read().dump(), std::nullopt};
    } catch (const MCPToolArgumentDecodingError& error) {
        return {std::nullopt, error.errorCase()};
    }
}

mcp::JsonValue jsonValue(const QString& text) { return text.toStdString(); }
// An absent text becomes JSON null, which dumps as `null` and so stays distinct from an empty
// text, which dumps as `""`.
mcp::JsonValue jsonValue(const std::optional<QString>& text) { return text ? jsonValue(*text) : mcp::JsonValue(); }
mcp::JsonValue jsonValue(const QStringList& texts) {
    // Made an array from the start, since a default JsonValue is null and an empty list would then
    // dump as `null` instead of `[]`.
    mcp::JsonValue array = mcp::JsonValue::array();
    for (const QString& text : texts) array.push_back(text.toStdString());
    return array;
}

// Each reading operation over one argument "x"; the defaults are 7, false and "auto".
const std::map<std::string, std::function<mcp::JsonValue(const MCPToolArguments&)>> operations = {
    {"requiredString", [](const MCPToolArguments& a) { return jsonValue(requiredStringArgument("x", a)); }},
    {"optionalString", [](const MCPToolArguments& a) { return jsonValue(optionalStringArgument("x", a)); }},
    {"stringList", [](const MCPToolArguments& a) { return jsonValue(stringListArgument("x", a)); }},
    {"requiredStringList", [](const MCPToolArguments& a) { return jsonValue(requiredStringListArgument("x", a)); }},
    {"integer", [](const MCPToolArguments& a) { return mcp::JsonValue(integerArgument("x", a, 7)); }},
    {"boolean", [](const MCPToolArguments& a) { return mcp::JsonValue(booleanArgument("x", a)); }},
    {"mode", [](const MCPToolArguments& a) { return jsonValue(modeArgument("x", a, QStringLiteral("auto"))); }},
};

struct DecodingCase {
    const char* operation;
    const char* arguments;
    const char* value; // JSON text of the result, or null when it fails
    std::optional<Failure> failure;

    // GoogleTest finds this function by argument lookup and prints the case with it, so a failure
    // names the operation and its arguments instead of the struct's raw bytes.
    friend void PrintTo(const DecodingCase& c, std::ostream* out) { *out << c.operation << ' ' << c.arguments; }
};

class MCPToolArgumentDecodingTest : public testing::TestWithParam<DecodingCase> {};

TEST_P(MCPToolArgumentDecodingTest, ReadsTheExpectedKindOrFails) {
    const DecodingCase& c = GetParam();
    // Decoded outside outcomeOf, so that a fault in the case's own JSON fails the test and is not
    // counted as the expected decoding error.
    const MCPToolArguments object = toolArguments(c.arguments);
    // A misspelt operation name makes `at` throw std::out_of_range, which outcomeOf lets through,
    // so the case cannot pass by accident.
    const DecodingOutcome outcome = outcomeOf([&] { return operations.at(c.operation)(object); });
    EXPECT_EQ(outcome.failure, c.failure);
    // The branch keeps a null pointer out of std::string. A null `value` means that no result is
    // expected, while the text "null" means a result that is JSON null, as for optionalString over
    // `{}`.
    EXPECT_EQ(outcome.value, c.value ? std::optional<std::string>(c.value) : std::nullopt);
}

constexpr auto missing = Failure::missingRequiredValue;
constexpr auto invalid = Failure::invalidValueType;

// Absent and null differ throughout: an absent optional member gives its default, but an explicit
// null has the wrong type. The integer rows sit on the edge of 32 bits: 2147483647 passes, and
// 2147483648 and -2147483649 are refused rather than wrapped. 18446744073709551615 is the largest
// unsigned 64-bit value, which a careless cast would turn into -1. 10.0 is refused because its
// JSON form is a floating-point number, although its value is whole. A trailing `{}` in a row
// stands for no failure.
INSTANTIATE_TEST_SUITE_P(
    Table, MCPToolArgumentDecodingTest,
    testing::Values(
        // Texts, as sent: neither trimmed nor refused when empty.
        DecodingCase{"requiredString", R"({"x":" hello "})", R"(" hello ")", {}},
        DecodingCase{"requiredString", R"({"x":""})", R"("")", {}},
        DecodingCase{"requiredString", R"({})", nullptr, missing},
        DecodingCase{"requiredString", R"({"y":"other"})", nullptr, missing},
        DecodingCase{"requiredString", R"({"x":null})", nullptr, invalid},
        DecodingCase{"requiredString", R"({"x":5})", nullptr, invalid},
        DecodingCase{"requiredString", R"({"x":["a"]})", nullptr, invalid},
        DecodingCase{"optionalString", R"({"x":"a/b"})", R"("a/b")", {}},
        DecodingCase{"optionalString", R"({})", "null", {}},
        DecodingCase{"optionalString", R"({"x":null})", nullptr, invalid},
        DecodingCase{"optionalString", R"({"x":true})", nullptr, invalid},
        // Lists of texts.
        DecodingCase{"stringList", R"({"x":["b","a","b"]})", R"(["b","a","b"])", {}},
        DecodingCase{"stringList", R"({"x":[]})", "[]", {}}, DecodingCase{"stringList", R"({})", "[]", {}},
        DecodingCase{"stringList", R"({"x":"a"})", nullptr, invalid},
        DecodingCase{"stringList", R"({"x":["a",1]})", nullptr, invalid},
        DecodingCase{"stringList", R"({"x":["a",null]})", nullptr, invalid},
        DecodingCase{"stringList", R"({"x":null})", nullptr, invalid},
        DecodingCase{"requiredStringList", R"({"x":["a"]})", R"(["a"])", {}},
        DecodingCase{"requiredStringList", R"({"x":[]})", "[]", {}},
        DecodingCase{"requiredStringList", R"({})", nullptr, missing},
        DecodingCase{"requiredStringList", R"({"x":"a"})", nullptr, invalid},
        // Integers: as sent, never clamped; the default when absent.
        DecodingCase{"integer", R"({"x":201})", "201", {}}, DecodingCase{"integer", R"({"x":-1})", "-1", {}},
        DecodingCase{"integer", R"({"x":0})", "0", {}}, DecodingCase{"integer", R"({})", "7", {}},
        DecodingCase{"integer", R"({"x":"10"})", nullptr, invalid},
        DecodingCase{"integer", R"({"x":null})", nullptr, invalid},
        DecodingCase{"integer", R"({"x":10.0})", nullptr, invalid},
        DecodingCase{"integer", R"({"x":2147483647})", "2147483647", {}},
        DecodingCase{"integer", R"({"x":2147483648})", nullptr, invalid},
        DecodingCase{"integer", R"({"x":-2147483649})", nullptr, invalid},
        DecodingCase{"integer", R"({"x":18446744073709551615})", nullptr, invalid},
        // Flags.
        DecodingCase{"boolean", R"({"x":true})", "true", {}}, DecodingCase{"boolean", R"({})", "false", {}},
        DecodingCase{"boolean", R"({"x":null})", nullptr, invalid},
        DecodingCase{"boolean", R"({"x":"true"})", nullptr, invalid},
        DecodingCase{"boolean", R"({"x":1})", nullptr, invalid},
        // Modes: any text is passed on; the schema's enum has judged it before.
        DecodingCase{"mode", R"({"x":"hybrid"})", R"("hybrid")", {}},
        DecodingCase{"mode", R"({"x":"bogus"})", R"("bogus")", {}}, DecodingCase{"mode", R"({})", R"("auto")", {}},
        DecodingCase{"mode", R"({"x":null})", nullptr, invalid}, DecodingCase{"mode", R"({"x":3})", nullptr, invalid}));

QDateTime argumentsUtc(int year, int month, int day, int hour, int minute, int second, int millisecond = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, millisecond), QTimeZone::utc());
}

// What decoding the filters gives: the filters, or which error.
struct FilterOutcome {
    // decodeFilters leaves exactly one of three states: filters, the filter error, or a decoding
    // failure.
    std::optional<ScreenshotSearchFilters> filters;
    bool invalidFilter = false; // ScreenshotError 5
    std::optional<Failure> decodingFailure;
};

FilterOutcome decodeFilters(const char* json) {
    try {
        return {decodeSearchFilters(toolArguments(json)), false, std::nullopt};
    } catch (const ScreenshotError& error) {
        // These checks sit in the helper so that each caller gets them: a ScreenshotError with
        // another code or text fails the test, even though the outcome still says `invalidFilter`.
        EXPECT_EQ(error.code(), ScreenshotError::Code::invalidSearchFilter);
        EXPECT_EQ(error.description(), QStringLiteral("Invalid search filter"));
        return {std::nullopt, true, std::nullopt};
    } catch (const MCPToolArgumentDecodingError& error) {
        return {std::nullopt, false, error.errorCase()};
    }
}

struct TimestampCase {
    const char* text;
    std::optional<QDateTime> instant; // none: "Invalid search filter"

    friend void PrintTo(const TimestampCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }
};

class SearchFilterTimestampTest : public testing::TestWithParam<TimestampCase> {};

TEST_P(SearchFilterTimestampTest, BothBoundsTakeOnlyDateTimesWithAZone) {
    // Both bounds go through the same texts, so a rule that held for just one of them would show
    // up. The bound's name is added to each message to tell the two apart.
    for (const char* bound : {"createdAfter", "createdBefore"}) {
        // The text goes between the quotes unescaped, so a case must hold no quote or backslash.
        // With createdAfter and 2024-05-31 the result is `{"createdAfter":"2024-05-31"}`.
        const std::string json = std::string(R"({")") + bound + R"(":")" + GetParam().text + R"("})";
        const FilterOutcome outcome = decodeFilters(json.c_str());
        if (!GetParam().instant) {
            EXPECT_TRUE(outcome.invalidFilter) << bound;
            // Moves on to the other bound instead of returning, so a refused text is tried on
            // both.
            continue;
        }
        // Stops here when there are no filters, because the lines below dereference them.
        ASSERT_TRUE(outcome.filters) << bound;
        const std::optional<QDateTime> decoded =
            std::string(bound) == "createdAfter" ? outcome.filters->createdAfter : outcome.filters->createdBefore;
        // QDateTime compares instants and not their written form, so a value decoded with an
        // offset can equal the UTC value in the table.
        EXPECT_EQ(decoded, GetParam().instant) << bound;
        EXPECT_TRUE(outcome.filters->hasDateBounds());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SearchFilterTimestampTest,
    testing::Values(TimestampCase{"2024-05-31T10:20:30Z", argumentsUtc(2024, 5, 31, 10, 20, 30)},
                    TimestampCase{"2024-05-31T10:20:30+02:00", argumentsUtc(2024, 5, 31, 8, 20, 30)},
                    TimestampCase{"2024-05-31T10:20:30.250+02:00", argumentsUtc(2024, 5, 31, 8, 20, 30, 250)},
                    TimestampCase{"2024-05-31", std::nullopt}, TimestampCase{"2024-05-31T10:20:30", std::nullopt},
                    TimestampCase{"2024-05-31T10:20:30+0200", std::nullopt},
                    TimestampCase{"2024-05-31 10:20:30Z", std::nullopt},
                    TimestampCase{"2024-13-01T00:00:00Z", std::nullopt},
                    TimestampCase{"2024-02-30T00:00:00Z", std::nullopt}, TimestampCase{"yesterday", std::nullopt}));

TEST(SearchFilterArguments, NoMembersGiveNoRestriction) {
    const FilterOutcome outcome = decodeFilters("{}");
    ASSERT_TRUE(outcome.filters);
    // Compared with a default-built value, so a field that `{}` set to something else would be
    // noticed, including one that hasDateBounds() ignores.
    EXPECT_EQ(*outcome.filters, ScreenshotSearchFilters{});
    EXPECT_FALSE(outcome.filters->hasDateBounds());
}

// The comparison is strict and works on instants: 12:20:30+02:00 equals 10:20:30Z and passes,
// while a lower bound just 0.001 seconds past the upper one is refused. A single bound has nothing
// to cross and passes, whether it lies in the far past or the future.
TEST(SearchFilterArguments, BoundsMayBeEqualButNotCrossed) {
    struct Case {
        const char* json;
        bool passes;
    };
    const Case cases[] = {
        {R"({"createdAfter":"2024-05-31T10:20:30Z","createdBefore":"2024-05-31T10:20:30Z"})", true},
        // The same instant written in two zones.
        {R"({"createdAfter":"2024-05-31T12:20:30+02:00","createdBefore":"2024-05-31T10:20:30Z"})", true},
        {R"({"createdAfter":"2024-05-31T10:20:31Z","createdBefore":"2024-05-31T10:20:30Z"})", false},
        {R"({"createdAfter":"2024-05-31T10:20:30.001Z","createdBefore":"2024-05-31T10:20:30Z"})", false},
        {R"({"createdAfter":"2030-01-01T00:00:00Z"})", true},
        {R"({"createdBefore":"1990-01-01T00:00:00Z"})", true},
    };
    for (const Case& c : cases) {
        const FilterOutcome outcome = decodeFilters(c.json);
        EXPECT_EQ(outcome.filters.has_value(), c.passes) << c.json;
        // Checked besides the missing filters, so a crossed pair has to fail with the filter error
        // and not with a decoding error.
        EXPECT_EQ(outcome.invalidFilter, !c.passes) << c.json;
    }
}

// Rows with two faults show the order of reading, since just the earlier fault may be reported.
// With a bad createdAfter and a numeric sourceKind the filter error wins; once the bound is valid,
// the same sourceKind gives the decoding error.
TEST(SearchFilterArguments, MembersAreReadInOrderAndTheFirstFailureWins) {
    struct Case {
        const char* json;
        bool invalidFilter;
        std::optional<Failure> decodingFailure;
    };
    const Case cases[] = {
        // A number is of the wrong kind, not a bad timestamp.
        {R"({"createdAfter":5})", false, invalid},
        {R"({"createdBefore":null})", false, invalid},
        // The bad bound is read before the source kind of the wrong kind.
        {R"({"createdAfter":"2024-05-31","sourceKind":7})", true, std::nullopt},
        {R"({"createdAfter":"2024-05-31T10:20:30Z","sourceKind":7})", false, invalid},
        // Crossed bounds are judged before the exclusion list is read.
        {R"({"createdAfter":"2024-06-01T00:00:00Z","createdBefore":"2024-05-01T00:00:00Z","excludeAssetIds":"x"})",
         true, std::nullopt},
        {R"({"excludeAssetIds":"x"})", false, invalid},
        {R"({"excludeAssetIds":["a",2]})", false, invalid},
    };
    for (const Case& c : cases) {
        const FilterOutcome outcome = decodeFilters(c.json);
        // No row may yield partial filters, even where some members were read before the failure.
        EXPECT_FALSE(outcome.filters) << c.json;
        EXPECT_EQ(outcome.invalidFilter, c.invalidFilter) << c.json;
        EXPECT_EQ(outcome.decodingFailure, c.decodingFailure) << c.json;
    }
}

TEST(SearchFilterArguments, PassesTheSourceKindOnAndCollapsesRepeatedExclusions) {
    const FilterOutcome outcome = decodeFilters(R"({"sourceKind":"Photos","excludeAssetIds":["b","a","b"]})");
    ASSERT_TRUE(outcome.filters);
    EXPECT_EQ(outcome.filters->sourceKind, QStringLiteral("Photos"));
    // The list b, a, b becomes the set of a and b, so neither repeats nor their order reach the
    // filters.
    EXPECT_EQ(outcome.filters->excludedAssetIDs, (QSet<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_FALSE(outcome.filters->hasDateBounds());
}

} // namespace
} // namespace glimmerdeck::assistant
