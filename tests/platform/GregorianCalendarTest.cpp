/*
 * Converts between calendar days and points in time for a given locale and time zone, and steps
 * from day to day. startOfDay() and day() are checked against fixed UTC or zoned times, so the
 * results do not depend on the zone of the machine. Days that do not exist and invalid times have
 * to give an empty result.
 */
#include "platform/dates/GregorianCalendar.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace glimmerdeck::platform {
namespace {

const CalendarLocale newYork{QStringLiteral("en_US"), QStringLiteral("America/New_York")};

TEST(GregorianCalendarTest, StartOfDayIsLocalMidnightAndRejectsDaysTheCalendarLacks) {
    const GregorianCalendar calendar(newYork);
    EXPECT_EQ(calendar.startOfDay({2024, 3, 5}), QDateTime(QDate(2024, 3, 5), QTime(0, 0), QTimeZone("America/New_York")));
    EXPECT_EQ(calendar.startOfDay({2000, 2, 29}), QDateTime(QDate(2000, 2, 29), QTime(0, 0), QTimeZone("America/New_York")));
    // 2000 is a leap year because 400 divides it, while 1900 is not, being divisible by 100 only.
    // The other entries step just outside the range of a month or a day.
    for (const CalendarDay missing : {CalendarDay{2024, 2, 30}, {2023, 2, 29}, {1900, 2, 29}, {2024, 4, 31}, {2024, 13, 1},
                                      {2024, 0, 1}, {2024, 3, 0}, {2024, 3, 32}})
        EXPECT_FALSE(calendar.startOfDay(missing)) << missing.year << '-' << missing.month << '-' << missing.day;
}

TEST(GregorianCalendarTest, AMidnightSkippedByAClockChangeStartsAtTheFirstValidTime) {
    // São Paulo moved its clocks from 00:00 to 01:00 on 4 November 2018.
    const GregorianCalendar calendar({QStringLiteral("pt_BR"), QStringLiteral("America/Sao_Paulo")});
    const auto start = calendar.startOfDay({2018, 11, 4});
    ASSERT_TRUE(start);
    // After the change the zone is two hours behind UTC, so the first valid time, 01:00, is 03:00
    // UTC.
    EXPECT_EQ(*start, QDateTime(QDate(2018, 11, 4), QTime(3, 0), QTimeZone::utc()));
    EXPECT_EQ(calendar.day(*start), (CalendarDay{2018, 11, 4}));
}

TEST(GregorianCalendarTest, ReadsTheDayInItsTimeZoneAndCountsDaysAcrossBoundaries) {
    // 03:30 UTC is 22:30 of the day before in New York and 04:30 of the same day in Berlin, so one
    // instant has to give two different days.
    const QDateTime lateEvening = QDateTime(QDate(2024, 3, 6), QTime(3, 30), QTimeZone::utc());
    EXPECT_EQ(GregorianCalendar(newYork).day(lateEvening), (CalendarDay{2024, 3, 5}));
    EXPECT_EQ(GregorianCalendar({QStringLiteral("de_DE"), QStringLiteral("Europe/Berlin")}).day(lateEvening),
              (CalendarDay{2024, 3, 6}));
    EXPECT_FALSE(GregorianCalendar(newYork).day(QDateTime()));

    const GregorianCalendar calendar(newYork);
    // 2024 is a leap year, so the day before 1 March is the 29th.
    EXPECT_EQ(calendar.addingDays({2024, 3, 1}, -1), (CalendarDay{2024, 2, 29}));
    EXPECT_EQ(calendar.addingDays({2024, 12, 31}, 1), (CalendarDay{2025, 1, 1}));
    EXPECT_EQ(calendar.addingDays({2024, 6, 15}, 0), (CalendarDay{2024, 6, 15}));
}

} // namespace
} // namespace glimmerdeck::platform
