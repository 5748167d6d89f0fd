/*
 * Converts between seconds since 1970 and calendar fields, and parses fixed-width date and time
 * words. A date word passes the shape check, then the field readers, then date_to_seconds, in
 * wrapping unsigned arithmetic. The clock readers go the other way, through seconds_to_calendar,
 * which takes its weekday from day_of_week. No state is kept between calls.
 */
#include "calendar.h"

#include <cstring>

namespace basic {

namespace {

// A two-character field: 10 * (c1 - "0") + (c2 - "0") modulo 256.
uint8_t field2(const char* w) {
  return static_cast<uint8_t>(10 * (static_cast<int8_t>(w[0]) - '0') + (static_cast<int8_t>(w[1]) - '0'));
}

// The four-character year field modulo 65536.
uint16_t field4(const char* w) {
  int v = 0;
  for (int i = 0; i < 4; i++) v = v * 10 + (static_cast<int8_t>(w[i]) - '0');
  return static_cast<uint16_t>(v);
}

// The length test comes first, so the slashes are looked for only in a word known to hold ten
// characters.
bool has_date_shape(const char* word) { return strnlen(word, 11) == 10 && word[2] == '/' && word[5] == '/'; }

// Seconds to midnight of a date word of the right shape.
uint32_t date_word_seconds(const char* word) {
  uint8_t month0 = static_cast<uint8_t>(field2(word) - 1);
  uint8_t day = field2(word + 3);
  uint16_t year = static_cast<uint16_t>(field4(word + 6) - 1970);
  return date_to_seconds(month0, day, year, 0, 0, 0);
}

}  // namespace

uint32_t date_to_seconds(uint8_t month0, uint8_t day, uint16_t year, uint8_t hours, uint8_t minutes,
                         uint8_t seconds) {
  // The carry of a month outside the year moves the 16-bit year, which
  // wraps as it does: 13/01/1969 (year 65535) is 01/01/1970 (year 0).
  uint16_t carried = year;
  uint32_t m = month0;
  // Tested before the general carry, which would turn 255 into 21 years and month 3.
  if (m == 255) {  // month field "00": December of the year before
    m = 11;
    carried = static_cast<uint16_t>(carried - 1u);
  } else if (m >= 12) {
    carried = static_cast<uint16_t>(carried + m / 12u);
    m = m % 12;
  }
  const uint32_t y = carried;
  uint32_t d = y * 365u + static_cast<uint32_t>(days_before_month[m]) + day - 1u;
  // Adds the leap days up to and including year y; the next line takes back the one that January
  // and February have not reached: 02/29/1972 (y = 2) gives 730 + 31 + 28 + 1 - 1 = 789.
  d = d + (y + 2u) / 4u;
  if (y % 4u == 2u && m <= 1u) d = d - 1u;
  return seconds + minutes * 60u + (hours + d * 24u) * 3600u;
}

void seconds_to_calendar(uint32_t t, CalendarTime& tm) {
  tm.seconds = static_cast<uint8_t>(t % 60u);
  tm.minutes = static_cast<uint8_t>((t / 60u) % 60u);
  tm.hours = static_cast<uint8_t>((t / 3600u) % 24u);
  const uint32_t n = t / 86400u;
  tm.day_count = static_cast<uint16_t>(n % 65536u);
  // Counts from 01/01/1968, 731 days before 1970, so each 1461-day cycle opens with its leap year,
  // whose 02/29 is r = 59.
  const uint32_t e = n + 731u;
  const uint32_t c = e / 1461u;
  const uint32_t r = e % 1461u;
  const uint32_t leaps = c + (r >= 60u ? 1u : 0u);
  const uint32_t y = (e - leaps) / 365u;
  uint32_t doy = (e - leaps) - 365u * y;
  // For the rest of a leap year, leaps has already removed the leap day, so it is put back: r = 60
  // gives doy 59, then 60, which is 03/01.
  if (r >= 60u && r <= 365u) doy = doy + 1u;
  const bool leap = y % 4u == 0u;
  tm.year = static_cast<uint8_t>(y - 2u);
  int m = 13;
  int32_t limit = 366;
  while (static_cast<int32_t>(doy) < limit && m > 0) {
    m = m - 1;
    limit = days_before_month[m] + (m >= 2 && leap ? 1 : 0);
  }
  tm.month = static_cast<uint8_t>(m + 1);
  tm.day = static_cast<uint8_t>(static_cast<int32_t>(doy) - limit + 1);
  tm.weekday = static_cast<uint8_t>(day_of_week(tm.year, tm.month, tm.day));
}

float time_of_day(uint32_t t) {
  CalendarTime tm;
  seconds_to_calendar(t, tm);
  return static_cast<float>(tm.hours * 3600 + tm.minutes * 60 + tm.seconds);
}

float day_count(uint32_t t) {
  CalendarTime tm;
  seconds_to_calendar(t, tm);
  return static_cast<float>(tm.day_count);
}

int8_t day_of_week(int32_t year, int32_t month, int32_t day) {
  int32_t y = year + 1970;
  // January and February count in the year before, which puts the leap day last: 01/01/1970 gives
  // (1969 + 492 - 19 + 4 + 0 + 1) % 7 = 4, Thursday.
  if (month < 3) y = y - 1;
  int32_t offset = month >= 0 && month <= 12 ? month_offsets[month] : 0;
  return static_cast<int8_t>((y + y / 4 - y / 100 + y / 400 + offset + day) % 7);
}

float parse_date_literal(const char* word) {
  if (!has_date_shape(word)) return -1.0f;
  return static_cast<float>(date_word_seconds(word) / 86400u);
}

float parse_time_literal(const char* word) {
  if (strnlen(word, 9) != 8 || word[2] != ':' || word[5] != ':') return -1.0f;
  int h = field2(word);
  int m = field2(word + 3);
  int s = field2(word + 6);
  return static_cast<float>(h * 3600 + m * 60 + s);
}

int64_t parse_date_argument(const char* word) {
  if (!has_date_shape(word)) return -1;
  return date_word_seconds(word);
}

}  // namespace basic
