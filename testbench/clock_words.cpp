#include "testbench/clock_words.h"

#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "calendar/calendar.h"

namespace basic {

namespace {

bool all_digits(const char* s, int from, int to) {
  for (int i = from; i < to; i++) {
    if (isdigit(static_cast<unsigned char>(s[i])) == 0) return false;
  }
  return true;
}

}  // namespace

// Adds up number and unit pairs from left to right, in any order: 1h30m gives 3600 + 30 * 60 =
// 5400. seconds is written even when the result is false, so callers must test the result first.
bool parse_duration(const char* text, double& seconds) {
  seconds = 0;
  const char* p = text;
  if (*p == '\0') return false;
  while (*p != '\0') {
    if (isdigit(static_cast<unsigned char>(*p)) == 0 && *p != '.') return false;
    double number = 0;
    int digits = 0;
    while (isdigit(static_cast<unsigned char>(*p)) != 0) {
      number = number * 10 + (*p - '0');
      p++;
      digits++;
    }
    if (*p == '.') {
      p++;
      double place = 0.1;
      while (isdigit(static_cast<unsigned char>(*p)) != 0) {
        number += (*p - '0') * place;
        place /= 10;
        p++;
        digits++;
      }
    }
    if (digits == 0) return false;
    double unit;
    // Tried before the plain m; otherwise 250ms would be read as 250 minutes and then refused at
    // the lone s.
    if (p[0] == 'm' && p[1] == 's') {
      unit = 0.001;
      p += 2;
    } else if (*p == 'h') {
      unit = 3600;
      p++;
    } else if (*p == 'm') {
      unit = 60;
      p++;
    } else if (*p == 's') {
      unit = 1;
      p++;
    } else {
      return false;
    }
    seconds += number * unit;
  }
  // At most about 31 years, so that the ticks of any counter used here fit
  // in 64 bits.
  return seconds < 1e9;
}

int parse_moment(const std::string& text, uint32_t& moment) {
  // "mm/dd/yyyy hh:mm:ss": one blank between the date and the time.
  if (text.size() != 19 || text[10] != ' ') return MOMENT_NO_SHAPE;
  const char* t = text.c_str();
  if (t[2] != '/' || t[5] != '/' || t[13] != ':' || t[16] != ':' || !all_digits(t, 0, 2) || !all_digits(t, 3, 5) ||
      !all_digits(t, 6, 10) || !all_digits(t, 11, 13) || !all_digits(t, 14, 16) || !all_digits(t, 17, 19)) {
    return MOMENT_NO_SHAPE;
  }
  auto number = [t](int from, int to) {
    int64_t v = 0;
    for (int i = from; i < to; i++) v = v * 10 + (t[i] - '0');
    return v;
  };
  // The calendar's conversion without its 32-bit wrap: the four-year rule,
  // month 0 as December of the year before, 13 and above carried.
  int64_t month0 = number(0, 2) - 1;
  int64_t year = number(6, 10) - 1970;
  // Month 14 of 1980 gives month0 13, so the year moves to 1981 and month0 becomes 1, February.
  // Month 00 goes back to December.
  year += month0 >= 0 ? month0 / 12 : -1;
  month0 = month0 >= 0 ? month0 % 12 : 11;
  if (year < 0) return MOMENT_OUT_OF_RANGE;
  // (year + 2) / 4 counts the leap days up to and including this year's; the next line takes this
  // year's back in January and February. For 01/01/1972, year is 2: 730 + 1 - 1 = 730 days.
  int64_t days = year * 365 + days_before_month[static_cast<size_t>(month0)] + number(3, 5) - 1 + (year + 2) / 4;
  if (year % 4 == 2 && month0 <= 1) days -= 1;
  const int64_t seconds = days * 86400 + number(11, 13) * 3600 + number(14, 16) * 60 + number(17, 19);
  if (seconds < 0 || seconds > static_cast<int64_t>(UINT32_MAX)) return MOMENT_OUT_OF_RANGE;
  moment = static_cast<uint32_t>(seconds);
  return MOMENT_OK;
}

// Only the shape answer of parse_moment counts here, so a well-formed date outside the clock's
// range is still judged by its fields alone.
bool is_calendar_moment(const std::string& text) {
  uint32_t unused;
  if (parse_moment(text, unused) == MOMENT_NO_SHAPE) return false;
  const char* t = text.c_str();
  auto number = [t](int from, int to) {
    int v = 0;
    for (int i = from; i < to; i++) v = v * 10 + (t[i] - '0');
    return v;
  };
  const int month = number(0, 2);
  const int day = number(3, 5);
  const int year = number(6, 10);
  constexpr int month_days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > month_days[month - 1]) return false;
  if (month == 2 && day == 29 && year % 4 != 0) return false;
  return number(11, 13) < 24 && number(14, 16) < 60 && number(17, 19) < 60;
}

void write_clock(uint32_t reading, char (&text)[CLOCK_TEXT_SIZE]) {
  CalendarTime tm;
  seconds_to_calendar(reading, tm);
  snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", tm.month, tm.day, tm.year + 1970, tm.hours,
           tm.minutes, tm.seconds);
}

std::string format_clock(uint32_t reading) {
  char text[CLOCK_TEXT_SIZE];
  write_clock(reading, text);
  return text;
}

int64_t ticks_to_ms(int64_t ticks, int64_t frequency) {
  if (frequency <= 0 || ticks <= 0) return 0;
  // 2500000000 ticks at 1000000000 per second give 2 * 1000 + 500 = 2500.
  return ticks / frequency * 1000 + ticks % frequency * 1000 / frequency;
}

void write_ticks(int64_t ticks, int64_t frequency, char (&text)[TICKS_TEXT_SIZE]) {
  const int64_t ms = ticks_to_ms(ticks, frequency);
  snprintf(text, sizeof text, "%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%03" PRId64, ms / 3600000,
           ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
}

std::string format_ticks(int64_t ticks, int64_t frequency) {
  char text[TICKS_TEXT_SIZE];
  write_ticks(ticks, frequency, text);
  return text;
}

bool duration_ticks(const std::string& word, int64_t frequency, int64_t& ticks) {
  double seconds;
  if (!parse_duration(word.c_str(), seconds)) return false;
  // parse_duration keeps seconds below 10^9, so the product fits in 64 bits even with a nanosecond
  // counter.
  ticks = static_cast<int64_t>(std::llround(seconds * static_cast<double>(frequency)));
  return true;
}

std::string trim_blanks(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace basic
