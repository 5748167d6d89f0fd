// Calendar conversions: the clock's seconds since 1970 against calendar
// fields, the weekday, and the date and time parsers of the command line
// and of BASIC operands.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "calendar/calendar.h"

namespace {

using basic::CalendarTime;

// An independent walk through the calendar of the clock: one day at a
// time, leap years by divisibility by 4 alone.
struct WalkedDate {
  int year = 0;  // since 1970
  int month = 1;
  int day = 1;

  int month_length() const {
    static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && (1970 + year) % 4 == 0 ? 29 : lengths[month - 1];
  }
  void advance() {
    if (++day > month_length()) {
      day = 1;
      if (++month > 12) {
        month = 1;
        ++year;
      }
    }
  }
};

uint32_t round_trip(uint32_t t) {
  CalendarTime tm{};
  basic::seconds_to_calendar(t, tm);
  return basic::date_to_seconds(static_cast<uint8_t>(tm.month - 1), tm.day, tm.year, tm.hours, tm.minutes,
                                tm.seconds);
}

TEST(CalendarConversion, EveryDayOfTheClockRangeMatchesTheWalkedCalendar) {
  // Offsets within the day: both ends, the minute and hour edges, noon.
  const std::vector<uint32_t> offsets = {0, 1, 59, 60, 3599, 3600, 43200, 86340, 86399};
  WalkedDate date;
  const uint32_t last_day = UINT32_MAX / 86400u;  // 49710: 02/06/2106
  ASSERT_EQ(last_day, 49710u);
  for (uint32_t n = 0; n <= last_day; ++n, date.advance()) {
    // From the calendar's 03/01/2100 on its dates are one day ahead of the
    // real calendar (2100 counts as a leap year), and the weekday is the
    // real weekday of the date that it shows.
    const bool after_false_leap_day = date.year > 130 || (date.year == 130 && date.month >= 3);
    const int weekday = static_cast<int>((n + (after_false_leap_day ? 3u : 4u)) % 7u);
    std::vector<uint32_t> day_offsets = offsets;
    day_offsets.push_back((n * 7919u) % 86400u);  // a varied offset per day
    for (uint32_t offset : day_offsets) {
      const uint64_t wide = uint64_t{n} * 86400u + offset;
      if (wide > UINT32_MAX) continue;
      const uint32_t t = static_cast<uint32_t>(wide);
      CalendarTime tm{};
      basic::seconds_to_calendar(t, tm);
      const bool fields_match = tm.year == date.year && tm.month == date.month && tm.day == date.day &&
                                tm.day_count == n && tm.hours == offset / 3600 &&
                                tm.minutes == offset / 60 % 60 && tm.seconds == offset % 60 &&
                                tm.weekday == weekday;
      if (!fields_match || round_trip(t) != t) {
        ADD_FAILURE() << "t = " << t << ": got " << int{tm.month} << "/" << int{tm.day} << "/"
                      << 1970 + tm.year << " " << int{tm.hours} << ":" << int{tm.minutes} << ":"
                      << int{tm.seconds} << " weekday " << int{tm.weekday} << " day_count " << tm.day_count
                      << ", expected " << date.month << "/" << date.day << "/" << 1970 + date.year
                      << " weekday " << weekday << "; round trip " << round_trip(t);
        return;
      }
    }
  }
  // The walk ends on the last day the clock can hold.
  EXPECT_EQ(date.year, 136);
  EXPECT_EQ(date.month, 2);
  EXPECT_EQ(date.day, 7);
}

TEST(CalendarConversion, RoundTripOverAStrideThroughTheWholeRange) {
  // A prime stride visits every offset within the day and every day.
  for (uint64_t t = 0; t <= UINT32_MAX; t += 65521) {
    const auto clock = static_cast<uint32_t>(t);
    ASSERT_EQ(round_trip(clock), clock) << "t = " << clock;
  }
  for (uint32_t t : {0u, 1u, 86399u, 86400u, 4294967294u, 4294967295u}) {
    EXPECT_EQ(round_trip(t), t) << "t = " << t;
  }
}

TEST(CalendarConversion, ListedClockValuesBreakDownExactly) {
  struct Case {
    uint32_t t;
    CalendarTime expected;  // seconds, minutes, hours, weekday, day, month, year, day_count
  };
  const std::vector<Case> cases = {
      {1249424148u, {48, 15, 22, 2, 4, 8, 39, 14460}},  // 08/04/2009 22:15:48, a Tuesday
      {0u, {0, 0, 0, 4, 1, 1, 0, 0}},                   // 01/01/1970, a Thursday
      {4294967295u, {15, 28, 6, 6, 6, 2, 136, 49710}},  // 02/06/2106 06:28:15, a Saturday
      {951782400u, {0, 0, 0, 2, 29, 2, 30, 11016}},     // 02/29/2000, a Tuesday
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    CalendarTime tm{};
    basic::seconds_to_calendar(c.t, tm);
    EXPECT_EQ(tm.seconds, c.expected.seconds);
    EXPECT_EQ(tm.minutes, c.expected.minutes);
    EXPECT_EQ(tm.hours, c.expected.hours);
    EXPECT_EQ(tm.weekday, c.expected.weekday);
    EXPECT_EQ(tm.day, c.expected.day);
    EXPECT_EQ(tm.month, c.expected.month);
    EXPECT_EQ(tm.year, c.expected.year);
    EXPECT_EQ(tm.day_count, c.expected.day_count);
  }
}

TEST(CalendarConversion, DateToSecondsRunsOverTheCalendarWithoutLimits) {
  // month0, day, year, h, m, s -> the same instant written inside the ranges.
  struct Case {
    const char* what;
    uint32_t got;
    uint32_t expected;
  };
  using basic::date_to_seconds;
  const std::vector<Case> cases = {
      {"day 0 is the last day of the month before", date_to_seconds(2, 0, 39, 0, 0, 0),
       date_to_seconds(1, 28, 39, 0, 0, 0)},
      {"day 32 runs into the next month", date_to_seconds(0, 32, 39, 0, 0, 0), date_to_seconds(1, 1, 39, 0, 0, 0)},
      {"month0 12 is January of the next year", date_to_seconds(12, 1, 39, 0, 0, 0),
       date_to_seconds(0, 1, 40, 0, 0, 0)},
      {"hours beyond 23 add", date_to_seconds(7, 4, 39, 48, 0, 0), date_to_seconds(7, 6, 39, 0, 0, 0)},
      {"minutes and seconds beyond 59 add", date_to_seconds(0, 1, 0, 0, 99, 99), 99u * 60u + 99u},
      {"leap day of 1972", date_to_seconds(1, 29, 2, 0, 0, 0), date_to_seconds(2, 1, 2, 0, 0, 0) - 86400u},
      {"the sums wrap modulo 2^32", date_to_seconds(1, 6, 136, 6, 28, 16), 0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got, c.expected);
  }
}

TEST(CalendarWeekday, GregorianWeekdaysOfKnownDates) {
  struct Case {
    int32_t year;  // since 1970
    int32_t month;
    int32_t day;
    int8_t weekday;
  };
  const std::vector<Case> cases = {
      {0, 1, 1, 4},     // 01/01/1970 Thursday
      {39, 8, 4, 2},    // 08/04/2009 Tuesday
      {30, 1, 1, 6},    // 01/01/2000 Saturday
      {30, 2, 29, 2},   // 02/29/2000 Tuesday
      {30, 3, 1, 3},    // 03/01/2000 Wednesday
      {42, 12, 31, 1},  // 12/31/2012 Monday
      {130, 2, 28, 0},  // 02/28/2100 Sunday
      {130, 3, 1, 1},   // 03/01/2100 Monday: the century rule holds
      {136, 2, 6, 6},   // 02/06/2106 Saturday
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.month) + "/" + std::to_string(c.day) + "/" + std::to_string(1970 + c.year));
    EXPECT_EQ(basic::day_of_week(c.year, c.month, c.day), c.weekday);
  }
}

TEST(CalendarParsers, DateWordsGiveDaysAndSeconds) {
  struct Case {
    const char* word;
    float days;  // parse_date_literal
  };
  const std::vector<Case> cases = {
      {"08/04/2009", 14460.0f}, {"01/01/1970", 0.0f},    {"02/29/2012", 15399.0f}, {"02/29/2010", 14669.0f},
      {"03/01/2010", 14669.0f}, {"12/31/2099", 47481.0f}, {"02/29/2100", 47541.0f}, {"03/01/2100", 47542.0f},
      {"13/01/2009", 14610.0f}, {"01/01/2010", 14610.0f}, {"03/00/2009", 14303.0f}, {"02/28/2009", 14303.0f},
      {"01/32/2009", 14276.0f}, {"02/01/2009", 14276.0f}, {"02/06/2106", 49710.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(basic::parse_date_literal(c.word), c.days);
    EXPECT_EQ(basic::parse_date_argument(c.word), static_cast<int64_t>(c.days) * 86400);
  }
  // Exact where a float would not be: 2208988800 is not a float.
  EXPECT_EQ(basic::parse_date_argument("01/01/2040"), 2208988800);
  EXPECT_EQ(basic::parse_date_argument("08/04/2009"), 1249344000);
  EXPECT_EQ(basic::parse_date_argument("02/06/2106"), 4294944000);
}

TEST(CalendarParsers, WordsWithoutTheShapeGiveMinusOne) {
  const std::vector<const char*> dates = {"1/1/2009",   "2009/01/01", "12/25/09",   "08/04/20091", "08-04-2009",
                                          "08/04/200",  "",           "08/04/2009 ", "080/4/2009", "22:15:48"};
  for (const char* word : dates) {
    SCOPED_TRACE(std::string("date \"") + word + "\"");
    EXPECT_EQ(basic::parse_date_literal(word), -1.0f);
    EXPECT_EQ(basic::parse_date_argument(word), -1);
  }
  const std::vector<const char*> times = {"12:00", "12:00:000", "1:00:00", "12-00-00", "", "12:0:000", "08/04/2009"};
  for (const char* word : times) {
    SCOPED_TRACE(std::string("time \"") + word + "\"");
    EXPECT_EQ(basic::parse_time_literal(word), -1.0f);
  }
}

TEST(CalendarParsers, TimeWordsTakeTheirFieldsAsTheyAre) {
  struct Case {
    const char* word;
    float seconds;
  };
  const std::vector<Case> cases = {
      {"22:15:48", 80148.0f}, {"12:00:00", 43200.0f}, {"00:00:00", 0.0f},  {"24:00:00", 86400.0f},
      {"99:99:99", 362439.0f}, {"00:00:59", 59.0f},   {"00:01:00", 60.0f}, {"0a:00:00", 49.0f * 3600.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(basic::parse_time_literal(c.word), c.seconds);
  }
}

TEST(CalendarParsers, FieldsAreComputedOnCharactersWithoutDigitChecks) {
  // "1a" is 10 * 1 + ("a" - "0") = 59; a byte above 0x7F counts below "0"
  // and the sum wraps modulo 256: 10 * 0 + (-1 - 48) = -49 = 207.
  EXPECT_EQ(basic::parse_time_literal("1a:00:00"), 59.0f * 3600.0f);
  EXPECT_EQ(basic::parse_time_literal("0\xff:00:00"), 207.0f * 3600.0f);
}

TEST(CalendarParsers, MonthFieldsOutsideTheYearCarryIntoOtherYears) {
  // The month field "00" is December of the year before; a month field of
  // 13 or more carries whole years; a non-digit field yields such a value.
  struct Case {
    const char* word;
    const char* same_as;
  };
  const std::vector<Case> cases = {
      {"00/15/2009", "12/15/2008"}, {"00/01/2013", "12/01/2012"}, {"13/05/2009", "01/05/2010"},
      {"14/01/2009", "02/01/2010"}, {"24/29/2011", "12/29/2012"}, {"25/01/2009", "01/01/2011"},
      {"27/01/2009", "03/01/2011"}, {"99/01/2009", "03/01/2017"}, {"0a/01/2009", "01/01/2013"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(basic::parse_date_argument(c.word), basic::parse_date_argument(c.same_as));
    EXPECT_EQ(basic::parse_date_literal(c.word), basic::parse_date_literal(c.same_as));
  }
  // The same carry in date_to_seconds itself, with a time of day.
  EXPECT_EQ(basic::date_to_seconds(255, 31, 40, 23, 59, 59), basic::date_to_seconds(11, 31, 39, 23, 59, 59));
  EXPECT_EQ(basic::date_to_seconds(200, 1, 0, 0, 0, 0), basic::date_to_seconds(8, 1, 16, 0, 0, 0));
  EXPECT_EQ(basic::date_to_seconds(254, 1, 0, 0, 0, 0), basic::date_to_seconds(2, 1, 21, 0, 0, 0));
}

TEST(CalendarParsers, TheMonthCarryWrapsTheSixteenBitYear) {
  // Years before 1970 are large counts (1969 is 65535); the carry moves
  // that 16-bit count. Worked by hand from the conversion:
  // 13/01/1969: year 65535 + 1 = 0, January 1st: day 0.
  // 25/01/1969: year 65535 + 2 = 1, January 1st: day 365.
  // 00/15/1970: year 0 - 1 = 65535, December 15th: d = 65535 * 365 + 334
  //   + 14 + (65535 + 2) / 4 = 23937007 days; d * 86400 wraps modulo 2^32
  //   to 2278135424 seconds, day 26367, as 12/15/1969 itself gives.
  struct Case {
    const char* word;
    float days;
    int64_t seconds;
  };
  const std::vector<Case> cases = {
      {"13/01/1969", 0.0f, 0},
      {"25/01/1969", 365.0f, 365 * 86400},
      {"00/15/1970", 26367.0f, 2278135424},
      {"12/15/1969", 26367.0f, 2278135424},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(basic::parse_date_literal(c.word), c.days);
    EXPECT_EQ(basic::parse_date_argument(c.word), c.seconds);
  }
  EXPECT_EQ(basic::date_to_seconds(12, 1, 65535, 1, 0, 0), 3600u);
}

}  // namespace
