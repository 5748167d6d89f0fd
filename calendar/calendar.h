// Calendar conversions between the clock's seconds since 1970-01-01
// 00:00:00 and calendar fields, and the date and time parsers. The leap
// rule is divisibility by 4 alone (exact through 02/28/2100); there are no
// time zones and no leap seconds.
#pragma once

#include <array>
#include <cstdint>

namespace basic {

// The broken-down form of a seconds count; fields in this order.
struct CalendarTime {
  uint8_t seconds;     // 0 to 59
  uint8_t minutes;     // 0 to 59
  uint8_t hours;       // 0 to 23
  uint8_t weekday;     // 0 Sunday to 6 Saturday
  uint8_t day;         // day of the month, from 1
  uint8_t month;       // 1 to 12
  uint8_t year;        // years since 1970, 0 to 136
  uint16_t day_count;  // whole days since 1970-01-01
};

// TABLE: days of a common year before each month (index: month from 0);
// entry 12 is the year's length.
inline constexpr std::array<int32_t, 13> days_before_month = {0, 31, 59, 90, 120, 151, 181,
                                                               212, 243, 273, 304, 334, 365};
// TABLE: weekday offsets by month from 1; entry 0 is never read.
inline constexpr std::array<int32_t, 13> month_offsets = {0, 0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};

// Seconds since 1970 of the date and time, in uint32 arithmetic (wraps).
// Nothing is limited to the calendar: a day of 0 is the last of the month
// before, hours beyond 23 add. month0 255 (a month field "00") is December
// of the year before; a month0 of 12 or more carries whole years. The
// carry wraps the 16-bit year: month0 12 of year 65535 (1969) is January
// of year 0. Never reads outside days_before_month.
uint32_t date_to_seconds(uint8_t month0, uint8_t day, uint16_t year, uint8_t hours, uint8_t minutes,
                         uint8_t seconds);

// Fills all eight fields of tm from t; the exact inverse of
// date_to_seconds over the whole uint32 range.
void seconds_to_calendar(uint32_t t, CalendarTime& tm);

// The clock values that programs read, through seconds_to_calendar: the
// time of day in seconds (hours * 3600 + minutes * 60 + seconds) and the
// day count (whole days since 1970-01-01, 16 bits).
float time_of_day(uint32_t t);
float day_count(uint32_t t);

// Weekday of the date (year since 1970, month 1 to 12, day from 1), 0
// Sunday, with the Gregorian century rules.
int8_t day_of_week(int32_t year, int32_t month, int32_t day);

// Days since 1970 of a word "mm/dd/yyyy" (exactly 10 characters, "/" at 2
// and 5; the digits are not checked), or -1 for any other shape.
float parse_date_literal(const char* word);

// Seconds since midnight of a word "hh:mm:ss" (exactly 8 characters, ":"
// at 2 and 5; fields up to 99 taken as they are), or -1.
float parse_time_literal(const char* word);

// Seconds from 1970 to midnight at the start of a "mm/dd/yyyy" word,
// exact for every uint32 count, or -1 for any other shape.
int64_t parse_date_argument(const char* word);

}  // namespace basic
