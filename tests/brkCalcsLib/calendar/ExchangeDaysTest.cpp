#include "calendar/ExchangeDays.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <gtest/gtest.h>

#include "calendar/ExpirationTimeCalculator.h"
#include "support/Dates.h"

namespace {

namespace greg = boost::gregorian;

constexpr int kFirstYear = 2000;
constexpr int kLastYear = 2020;

uint32_t Key(const greg::date& d) { return d.year() * 10000 + d.month() * 100 + d.day(); }

// Easter Sunday by the anonymous Gregorian algorithm (Meeus, "Astronomical Algorithms", ch. 8).
greg::date Easter(int year) {
    const int a = year % 19, b = year / 100, c = year % 100, d = b / 4, e = b % 4;
    const int f = (b + 8) / 25, g = (b - f + 1) / 3, h = (19 * a + b - d - g + 15) % 30;
    const int i = c / 4, k = c % 4, l = (32 + 2 * e + 2 * i - h - k) % 7, m = (a + 11 * h + 22 * l) / 451;
    const int month = (h + l - 7 * m + 114) / 31, day = (h + l - 7 * m + 114) % 31 + 1;
    return greg::date(year, month, day);
}

greg::date NthWeekday(int year, int month, greg::greg_weekday weekday, int n) {
    using Nth = greg::nth_day_of_the_week_in_month;
    return Nth(static_cast<Nth::week_num>(n), weekday, month).get_date(year);
}

// A fixed-date holiday on a Sunday is kept on the Monday after, on a Saturday on the Friday before, except
// New Year's Day, whose Friday before closes a year and stays open (NYSE Rule 7.2).
void AddObserved(std::set<uint32_t>& days, const greg::date& d, bool saturdayMovesToFriday) {
    if (d.day_of_week() == greg::Sunday)
        days.insert(Key(d + greg::days(1)));
    else if (d.day_of_week() != greg::Saturday)
        days.insert(Key(d));
    else if (saturdayMovesToFriday)
        days.insert(Key(d - greg::days(1)));
}

// The New York Stock Exchange's holidays by its rules, with its unscheduled closures of these years.
std::set<uint32_t> ExchangeHolidaysByRule() {
    std::set<uint32_t> days;
    for (int year = kFirstYear; year <= kLastYear; ++year) {
        AddObserved(days, greg::date(year, 1, 1), false);
        days.insert(Key(NthWeekday(year, 1, greg::Monday, 3)));  // Martin Luther King, Jr. Day
        days.insert(Key(NthWeekday(year, 2, greg::Monday, 3)));  // Washington's Birthday
        days.insert(Key(Easter(year) - greg::days(2)));          // Good Friday
        days.insert(Key(greg::last_day_of_the_week_in_month(greg::Monday, 5).get_date(year)));  // Memorial Day
        if (year >= 2022)
            AddObserved(days, greg::date(year, 6, 19), true);  // Juneteenth
        AddObserved(days, greg::date(year, 7, 4), true);
        days.insert(Key(NthWeekday(year, 9, greg::Monday, 1)));    // Labor Day
        days.insert(Key(NthWeekday(year, 11, greg::Thursday, 4)));  // Thanksgiving
        AddObserved(days, greg::date(year, 12, 25), true);
    }
    // Closed after the attacks of 11 September 2001 and for the funerals of Presidents Reagan and Ford.
    // The exchange was also closed for Hurricane Sandy (2012-10-29 and 30) and for President George H. W.
    // Bush's funeral (2018-12-05); the calendar does not hold those three days, and its 2012, whose days
    // set the day-kind weights, has nine holidays. Otherwise QuantLib's calendar of the exchange
    // (UnitedStates::NYSE) lists the same days for 2000-2020.
    for (uint32_t day : {20010911u, 20010912u, 20010913u, 20010914u, 20040611u, 20070102u})
        days.insert(day);
    return days;
}

TEST(ExchangeDays, HolidaysAreTheExchangesByItsRulesInDateOrder) {
    const std::set<uint32_t> expected = ExchangeHolidaysByRule();
    EXPECT_TRUE(std::is_sorted(kExchangeHolidays.begin(), kExchangeHolidays.end()));
    const std::set<uint32_t> listed(kExchangeHolidays.begin(), kExchangeHolidays.end());
    EXPECT_EQ(listed.size(), kExchangeHolidays.size());  // no date twice
    for (uint32_t day : expected)
        EXPECT_TRUE(listed.count(day)) << day << " is missing";
    for (uint32_t day : listed)
        EXPECT_TRUE(expected.count(day)) << day << " is no holiday";
}

TEST(ExchangeDays, TheLoadedCalendarCountsEveryHolidayAndEarlyCloseAsSuch) {
    CExpirationTimeCalculator calculator;
    calculator.LoadHolidays(1.0, 1.0, 1.0, 1.0);
    const std::set<uint32_t> holidays = ExchangeHolidaysByRule();
    const std::set<uint32_t> earlyCloses(kExchangeEarlyCloses.begin(), kExchangeEarlyCloses.end());
    for (greg::date d(kFirstYear, 1, 1); d.year() <= kLastYear; d += greg::days(1)) {
        const greg::date next = d + greg::days(1);
        SDayKindValues day;
        ASSERT_EQ(calculator.CalcDayKindFractions(Stamp(d.year(), d.month(), d.day()),
                                                  Stamp(next.year(), next.month(), next.day()), day),
                  0);
        const bool weekend = d.day_of_week() == greg::Saturday || d.day_of_week() == greg::Sunday;
        const bool holiday = !weekend && holidays.count(Key(d));
        const bool earlyClose = !weekend && !holiday && earlyCloses.count(Key(d));
        // A whole day counts 1 of its kind, up to the rounding of its half-hour weights.
        EXPECT_NEAR(day.weekend, weekend ? 1.0 : 0.0, 1e-12) << Key(d);
        EXPECT_NEAR(day.holiday, holiday ? 1.0 : 0.0, 1e-12) << Key(d);
        EXPECT_NEAR(day.earlyClose, earlyClose ? 1.0 : 0.0, 1e-12) << Key(d);
    }
}

TEST(ExchangeDays, EarlyClosesAreTradingDaysNextToAHoliday) {
    // The exchange closes early on the day after Thanksgiving of every year and on some days before or
    // after Independence Day and Christmas; besides those, on the first anniversary of 11 September 2001.
    EXPECT_TRUE(std::is_sorted(kExchangeEarlyCloses.begin(), kExchangeEarlyCloses.end()));
    const std::set<uint32_t> holidays = ExchangeHolidaysByRule();
    const std::set<uint32_t> listed(kExchangeEarlyCloses.begin(), kExchangeEarlyCloses.end());
    EXPECT_EQ(listed.size(), kExchangeEarlyCloses.size());
    for (uint32_t key : listed) {
        const greg::date d(key / 10000, key / 100 % 100, key % 100);
        EXPECT_GE(d.year(), kFirstYear);
        EXPECT_LE(d.year(), kLastYear);
        EXPECT_NE(d.day_of_week(), greg::Saturday) << key;
        EXPECT_NE(d.day_of_week(), greg::Sunday) << key;
        EXPECT_FALSE(holidays.count(key)) << key;
        if (key != 20020911u) {
            EXPECT_TRUE(holidays.count(Key(d - greg::days(1))) || holidays.count(Key(d + greg::days(1)))) << key;
        }
    }
    for (int year = kFirstYear; year <= kLastYear; ++year)
        EXPECT_TRUE(listed.count(Key(NthWeekday(year, 11, greg::Thursday, 4) + greg::days(1)))) << year;
}

}  // namespace
