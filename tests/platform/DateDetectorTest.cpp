#include "core/VirtualClock.h"
#include "platform/dates/DateDetector.h"
#include "platform/dates/GregorianCalendar.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <optional>

namespace glimmerdeck::platform {

void PrintTo(const CalendarDay& day, std::ostream* out) { *out << day.year << '-' << day.month << '-' << day.day; }

namespace {

const CalendarLocale newYork{QStringLiteral("en_US"), QStringLiteral("America/New_York")};
const CalendarLocale berlin{QStringLiteral("de_DE"), QStringLiteral("Europe/Berlin")};
const CalendarLocale london{QStringLiteral("en_GB"), QStringLiteral("Europe/London")};

DateDetector detectorAt(const QDateTime& now) { return DateDetector(std::make_shared<VirtualClock>(now)); }

// 15 June 2024, noon in New York.
const QDateTime midJune = QDateTime(QDate(2024, 6, 15), QTime(16, 0), QTimeZone::utc());

struct Found {
    qsizetype position;
    qsizetype length;
    CalendarDay day;
    bool spansWholeText;
};

std::vector<Found> found(const DateDetector& detector, const QString& text, const CalendarLocale& calendar) {
    std::vector<Found> result;
    for (const DetectedDate& date : detector.dates(text, calendar)) {
        EXPECT_EQ(date.duration, std::chrono::seconds(0)) << text.toStdString();
        result.push_back({date.position, date.length, GregorianCalendar(calendar).day(date.date).value(),
                          date.spansWholeText});
    }
    return result;
}

void expectFound(const std::vector<Found>& actual, const std::vector<Found>& expected, const QString& text) {
    ASSERT_EQ(actual.size(), expected.size()) << text.toStdString();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].position, expected[i].position) << text.toStdString();
        EXPECT_EQ(actual[i].length, expected[i].length) << text.toStdString();
        EXPECT_EQ(actual[i].day, expected[i].day) << text.toStdString();
        EXPECT_EQ(actual[i].spansWholeText, expected[i].spansWholeText) << text.toStdString();
    }
}

TEST(DateDetectorTest, RecognisesEachFormAsAWholeText) {
    const DateDetector detector = detectorAt(midJune);
    struct Case {
        const char* text;
        CalendarLocale calendar;
        CalendarDay day;
    };
    const Case cases[] = {
        {"today", newYork, {2024, 6, 15}},
        {"Yesterday", newYork, {2024, 6, 14}},
        {"TOMORROW", newYork, {2024, 6, 16}},
        {"march 5", newYork, {2024, 3, 5}},
        {"Mar. 5th, 2023", newYork, {2023, 3, 5}},
        {"march 5 2023", newYork, {2023, 3, 5}},
        {"December 31st", newYork, {2024, 12, 31}},
        {"5 March 2024", newYork, {2024, 3, 5}},
        {"1st may", newYork, {2024, 5, 1}},
        {"5. März 2024", berlin, {2024, 3, 5}},
        {"5 mär", berlin, {2024, 3, 5}},
        {"march 5", berlin, {2024, 3, 5}}, // English names are understood in every locale
        {"5.3.24", newYork, {2024, 3, 5}},
        {"05.03.2024", berlin, {2024, 3, 5}},
        {"5.3.69", newYork, {2069, 3, 5}},
        {"5.3.70", newYork, {1970, 3, 5}},
        {"2024-03-05", newYork, {2024, 3, 5}},
        {"2024/3/5", berlin, {2024, 3, 5}},
        {"3/5/2024", newYork, {2024, 3, 5}}, // en_US writes the month first
        {"3/5/24", newYork, {2024, 3, 5}},
        {"3/5/2024", london, {2024, 5, 3}}, // en_GB the day first
        {"13/5/2024", newYork, {2024, 5, 13}}, // a pair that fits one order only
        {"5/13/2024", london, {2024, 5, 13}},
        {"3/5", newYork, {2024, 3, 5}},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        expectFound(found(detector, text, c.calendar), {{0, text.size(), c.day, true}}, text);
    }
}

TEST(DateDetectorTest, OrdinalEndingsMustFitTheDay) {
    const DateDetector detector = detectorAt(midJune);
    for (const char* fitting : {"march 1st", "march 2nd", "march 3rd", "march 5th", "march 11th", "march 12th",
                                "march 13th", "march 21st", "march 22nd", "march 23rd"})
        EXPECT_EQ(detector.dates(QString::fromLatin1(fitting), newYork).size(), 1u) << fitting;
    for (const char* wrong : {"march 2st", "march 11st", "march 1th", "march 5pm"})
        EXPECT_TRUE(detector.dates(QString::fromLatin1(wrong), newYork).isEmpty()) << wrong;
}

TEST(DateDetectorTest, FindsDatesInsideTextAndOnlyWhereTheyStandApart) {
    const DateDetector detector = detectorAt(midJune);
    const QString paid = QStringLiteral("paid on March 5, 2024 by card");
    expectFound(found(detector, paid, newYork), {{8, 13, {2024, 3, 5}, false}}, paid);
    const QString range = QStringLiteral("from 5.3.24 to (7.3.24)");
    expectFound(found(detector, range, newYork), {{5, 6, {2024, 3, 5}, false}, {16, 6, {2024, 3, 7}, false}}, range);
    // A comma without a year after it stays outside the expression.
    const QString trailing = QStringLiteral("march 5, then");
    expectFound(found(detector, trailing, newYork), {{0, 7, {2024, 3, 5}, false}}, trailing);

    for (const char* glued : {"march5", "x5 march", "1.5.3.24", "5.3.24.1", "5.3.245", "5.3.2", "todays", "marching 5",
                              "version 5.3.24b", "5.3.", "march 2024", "5 march2024", "2024-03-05x", "1/2/3/4",
                              "2024-3", "13/13/2024", "3/5/245", "2024-03-05-01"})
        EXPECT_TRUE(detector.dates(QString::fromLatin1(glued), newYork).isEmpty()) << glued;
}

TEST(DateDetectorTest, RangesAreOneExpressionFromTheEarlierDayToTheLaterOne) {
    const DateDetector detector = detectorAt(midJune);
    struct Case {
        const char* text;
        CalendarLocale calendar;
        qsizetype position;
        qsizetype length;
        QDateTime first;
        QDateTime last;
    };
    const QTimeZone newYorkZone("America/New_York");
    const QTimeZone berlinZone("Europe/Berlin");
    const auto nyDay = [&](int month, int day) { return QDateTime(QDate(2024, month, day), QTime(0, 0), newYorkZone); };
    const auto berlinDay = [&](int month, int day) { return QDateTime(QDate(2024, month, day), QTime(0, 0), berlinZone); };
    const Case cases[] = {
        {"march 1 to march 5", newYork, 0, 18, nyDay(3, 1), nyDay(3, 5)},
        {"2024-03-01 - 2024-03-05", newYork, 0, 23, nyDay(3, 1), nyDay(3, 5)},
        {"5.3.24-7.3.24", berlin, 0, 13, berlinDay(3, 5), berlinDay(3, 7)},
        {"between March 1 and March 5", newYork, 0, 27, nyDay(3, 1), nyDay(3, 5)},
        {"shots from 1. März bis 5. März please", berlin, 11, 19, berlinDay(3, 1), berlinDay(3, 5)},
        // Written backwards, the range still runs from the earlier day.
        {"march 5 to march 1", newYork, 0, 18, nyDay(3, 1), nyDay(3, 5)},
        {"between 2024-03-05 and 2024-03-01", newYork, 0, 33, nyDay(3, 1), nyDay(3, 5)},
        // Over a change to summer time the span is that of the days' first instants (one hour short).
        {"march 30 to april 1", berlin, 0, 19, berlinDay(3, 30), berlinDay(4, 1)},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QList<DetectedDate> dates = detector.dates(text, c.calendar);
        ASSERT_EQ(dates.size(), 1) << c.text;
        EXPECT_EQ(dates[0].position, c.position) << c.text;
        EXPECT_EQ(dates[0].length, c.length) << c.text;
        EXPECT_EQ(dates[0].date, c.first) << c.text;
        EXPECT_EQ(dates[0].date.addSecs(dates[0].duration.count()), c.last) << c.text;
        EXPECT_EQ(dates[0].spansWholeText, c.position == 0 && c.length == text.size()) << c.text;
    }
    EXPECT_EQ(detector.dates(QStringLiteral("march 30 to april 1"), berlin)[0].duration,
              std::chrono::seconds(2 * 86400 - 3600));
}

TEST(DateDetectorTest, ASeparatorWithoutASecondDateLeavesTheFirstAlone) {
    const DateDetector detector = detectorAt(midJune);
    for (const char* text : {"march 5 to go", "march 5 -", "between march 5 and then", "march 5 to"}) {
        const QList<DetectedDate> dates = detector.dates(QString::fromLatin1(text), newYork);
        ASSERT_EQ(dates.size(), 1) << text;
        EXPECT_EQ(dates[0].duration, std::chrono::seconds(0)) << text;
        EXPECT_EQ(dates[0].date, QDateTime(QDate(2024, 3, 5), QTime(0, 0), QTimeZone("America/New_York"))) << text;
    }
}

TEST(DateDetectorTest, RelativeDaysCanCountFromAGivenInstant) {
    const DateDetector detector = detectorAt(midJune);
    const QList<DetectedDate> dates =
        detector.dates(QStringLiteral("yesterday"), newYork, QDateTime(QDate(2023, 1, 10), QTime(17, 0), QTimeZone::utc()));
    ASSERT_EQ(dates.size(), 1);
    EXPECT_EQ(dates[0].date, QDateTime(QDate(2023, 1, 9), QTime(0, 0), QTimeZone("America/New_York")));
}

TEST(DateDetectorTest, DaysTheCalendarLacksAreNoDates) {
    const DateDetector detector = detectorAt(midJune);
    for (const char* missing : {"feb 30", "30.2.2024", "31.4.24", "29.2.2023", "april 31", "0.3.24", "5.13.24", "march 32",
                                "2024-02-30", "2/30/2024"})
        EXPECT_TRUE(detector.dates(QString::fromLatin1(missing), newYork).isEmpty()) << missing;
    expectFound(found(detector, QStringLiteral("29.2.2024"), newYork), {{0, 9, {2024, 2, 29}, true}}, "leap day");
}

TEST(DateDetectorTest, ADayWithoutYearFallsInTheCurrentYearOrTheNextThatHasIt) {
    const DateDetector detector = detectorAt(QDateTime(QDate(2025, 1, 10), QTime(12, 0), QTimeZone::utc()));
    expectFound(found(detector, QStringLiteral("march 5"), newYork), {{0, 7, {2025, 3, 5}, true}}, "march 5");
    expectFound(found(detector, QStringLiteral("feb 29"), newYork), {{0, 6, {2028, 2, 29}, true}}, "feb 29");
}

TEST(DateDetectorTest, RelativeDaysCountInTheCalendarsTimeZoneAndDatesStartAtLocalMidnight) {
    // 02:00 UTC on 15 June is still 14 June, 22:00 in New York, and already 15 June in Berlin.
    const DateDetector detector = detectorAt(QDateTime(QDate(2024, 6, 15), QTime(2, 0), QTimeZone::utc()));
    const QList<DetectedDate> newYorkDates = detector.dates(QStringLiteral("yesterday"), newYork);
    ASSERT_EQ(newYorkDates.size(), 1);
    EXPECT_EQ(newYorkDates[0].date, QDateTime(QDate(2024, 6, 13), QTime(0, 0), QTimeZone("America/New_York")));
    const QList<DetectedDate> berlinDates = detector.dates(QStringLiteral("yesterday"), berlin);
    ASSERT_EQ(berlinDates.size(), 1);
    EXPECT_EQ(berlinDates[0].date, QDateTime(QDate(2024, 6, 14), QTime(0, 0), QTimeZone("Europe/Berlin")));
}

TEST(DateDetectorTest, TwoDigitYearsPivotBetween69And70) {
    struct Case {
        int year;
        int expanded;
    };
    for (const Case c : {Case{0, 2000}, {24, 2024}, {69, 2069}, {70, 1970}, {99, 1999}, {100, 100}, {2024, 2024}})
        EXPECT_EQ(DateDetector::expandTwoDigitYear(c.year), c.expanded) << c.year;
}

} // namespace
} // namespace glimmerdeck::platform
