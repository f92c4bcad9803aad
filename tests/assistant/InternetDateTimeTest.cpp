/*
 * Tests reading and writing of internet date-times. The reader is run over a table of accepted and
 * rejected texts and must return the instant in UTC, or nothing at all for a text that is
 * incomplete or malformed. The writer is checked on a local time with a fraction, then its output
 * is fed back to the reader.
 */
#include "assistant/InternetDateTime.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace glimmerdeck::assistant {
namespace {

QDateTime dateTimeUtc(int year, int month, int day, int hour, int minute, int second, int millisecond = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, millisecond), QTimeZone::utc());
}

struct ParseCase {
    const char* text;
    // An empty value means that the text must be rejected.
    std::optional<QDateTime> instant;

    // GoogleTest finds this by argument-dependent lookup and shows the text when a case fails.
    // Without it the struct would be printed as raw bytes.
    friend void PrintTo(const ParseCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }
};

class InternetDateTimeParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(InternetDateTimeParseTest, ReadsOnlyCompleteDateTimesWithAZone) {
    const std::optional<QDateTime> parsed = parseInternetDateTime(QString::fromUtf8(GetParam().text));
    // Fatal, so that below this line both optionals are known to hold a value or both to be empty.
    ASSERT_EQ(parsed.has_value(), GetParam().instant.has_value());
    if (parsed) {
        EXPECT_EQ(*parsed, *GetParam().instant);
        // Needed besides the comparison above, because QDateTime compares instants: 10:20:30+02:00
        // equals 08:20:30Z even if the result had kept its offset.
        EXPECT_EQ(parsed->timeSpec(), Qt::UTC);
    }
}

// The offset is subtracted to reach UTC, which can change the day or the year: 10:20:30+23:59 on
// 31 May is 10:21:30 on 30 May, and 23:30-01:00 on 31 December falls in the next year. Fractions
// end up as milliseconds, so .5 is 500 and .123456789 is 123. Spaces around the text are not
// trimmed, and digits must be ASCII.
INSTANTIATE_TEST_SUITE_P(
    Table, InternetDateTimeParseTest,
    testing::Values(ParseCase{"2024-05-31T10:20:30Z", dateTimeUtc(2024, 5, 31, 10, 20, 30)},
                    ParseCase{"2024-05-31T10:20:30+02:00", dateTimeUtc(2024, 5, 31, 8, 20, 30)},
                    ParseCase{"2024-05-31T10:20:30.250+02:00", dateTimeUtc(2024, 5, 31, 8, 20, 30, 250)},
                    ParseCase{"2024-05-31T10:20:30.5Z", dateTimeUtc(2024, 5, 31, 10, 20, 30, 500)},
                    ParseCase{"2024-05-31T10:20:30.123456789Z", dateTimeUtc(2024, 5, 31, 10, 20, 30, 123)},
                    ParseCase{"2024-05-31T01:00:00-05:30", dateTimeUtc(2024, 5, 31, 6, 30, 0)},
                    ParseCase{"2024-12-31T23:30:00-01:00", dateTimeUtc(2025, 1, 1, 0, 30, 0)},
                    ParseCase{"2024-02-29T00:00:00Z", dateTimeUtc(2024, 2, 29, 0, 0, 0)},
                    ParseCase{"2024-05-31T10:20:30+23:59", dateTimeUtc(2024, 5, 30, 10, 21, 30)},
                    ParseCase{"2024-05-31", std::nullopt},          // date only
                    ParseCase{"2024-05-31T10:20:30", std::nullopt}, // no zone
                    ParseCase{"2024-05-31T10:20Z", std::nullopt},   // no seconds
                    ParseCase{"2024-05-31T10:20:30+0200", std::nullopt},
                    ParseCase{"2024-05-31T10:20:30+02", std::nullopt},
                    ParseCase{"2024-05-31 10:20:30Z", std::nullopt}, // space for T
                    ParseCase{"2024-05-31t10:20:30z", std::nullopt},
                    ParseCase{"2024-13-01T00:00:00Z", std::nullopt}, // month 13
                    ParseCase{"2024-02-30T00:00:00Z", std::nullopt}, // 30 February
                    ParseCase{"2023-02-29T00:00:00Z", std::nullopt}, ParseCase{"2024-05-31T24:00:00Z", std::nullopt},
                    ParseCase{"2024-05-31T10:60:00Z", std::nullopt}, ParseCase{"2024-05-31T10:20:60Z", std::nullopt},
                    ParseCase{"2024-05-31T10:20:30+24:00", std::nullopt},
                    ParseCase{"2024-05-31T10:20:30.Z", std::nullopt}, // a point without digits
                    ParseCase{"2024-5-31T10:20:30Z", std::nullopt}, ParseCase{"20240531T102030Z", std::nullopt},
                    ParseCase{"2024-05-31T10:20:30Z ", std::nullopt}, ParseCase{" 2024-05-31T10:20:30Z", std::nullopt},
                    ParseCase{"2024-05-31T10:20:30ZZ", std::nullopt},
                    ParseCase{"2024-05-31T10:20:30\xd9\xa0Z", std::nullopt}, // an Arabic-Indic zero
                    ParseCase{"0000-01-01T00:00:00Z", std::nullopt}, ParseCase{"", std::nullopt}));

TEST(InternetDateTime, WritesUtcToTheWholeSecondWithZ) {
    // Berlin is two hours ahead of UTC in May, so 11:30 becomes 09:30. The 750 milliseconds would
    // round up to the next second, so the expected :00 shows that they are dropped.
    const QDateTime berlin(QDate(2024, 5, 1), QTime(11, 30, 0, 750), QTimeZone("Europe/Berlin"));
    EXPECT_EQ(internetDateTime(berlin), QStringLiteral("2024-05-01T09:30:00Z"));
    // The round trip returns the instant without its fraction, hence the comparison with the whole
    // second.
    EXPECT_EQ(parseInternetDateTime(internetDateTime(berlin)), dateTimeUtc(2024, 5, 1, 9, 30, 0));
}

} // namespace
} // namespace glimmerdeck::assistant
