// The test bench's words for time: the clock as "mm/dd/yyyy hh:mm:ss"
// (read and written), durations such as 1h30m, and ticks of the run as
// HH:MM:SS.mmm. Every place that reads or shows a moment or a duration
// goes through here, so that they all agree on the form.
#pragma once

#include <cstdint>
#include <string>

namespace basic {

// A moment "mm/dd/yyyy hh:mm:ss" (one word or two) as a clock value,
// computed in 64 bits by the calendar's rules (a month field outside the
// year carries whole years, days and times beyond their ranges add).
// MOMENT_OK, MOMENT_NO_SHAPE when the text does not have that shape, or
// MOMENT_OUT_OF_RANGE when it falls outside the clock's range, before
// 01/01/1970 00:00:00 or after MOMENT_LAST_TEXT (moment is then untouched).
enum MomentResult : int { MOMENT_OK = 1, MOMENT_NO_SHAPE = 0, MOMENT_OUT_OF_RANGE = -1 };
inline constexpr const char* MOMENT_LAST_TEXT = "02/06/2106 06:28:15";  // the clock's 4294967295
int parse_moment(const std::string& text, uint32_t& moment);

// Whether the fields of a moment "mm/dd/yyyy hh:mm:ss" that parse_moment
// reads name a real day and time of the clock's calendar (where every
// fourth year is a leap year): month 1 to 12, day 1 to the month's last,
// hours 0 to 23, minutes and seconds 0 to 59. A text of another shape is
// none. The scenarios ask it, so that 02/30/2026 is an error, not another
// day.
bool is_calendar_moment(const std::string& text);

// The room write_clock needs: "mm/dd/yyyy hh:mm:ss" and its end, with
// space to spare.
constexpr int CLOCK_TEXT_SIZE = 32;

// Writes the clock reading as "mm/dd/yyyy hh:mm:ss" into text, without
// allocating (for the trace and the reports during a run).
void write_clock(uint32_t reading, char (&text)[CLOCK_TEXT_SIZE]);

// The clock reading as "mm/dd/yyyy hh:mm:ss".
std::string format_clock(uint32_t reading);

// Reads a duration such as 250ms, 90s, 15m, 36h, 1h30m or 1.5s into
// seconds; false when the text is not one (or is 10^9 seconds or more).
bool parse_duration(const char* text, double& seconds);

// A duration word in ticks of frequency, rounded to the nearest; false
// when the word is not a duration.
bool duration_ticks(const std::string& word, int64_t frequency, int64_t& ticks);

// text without the blanks and tabs at its ends.
std::string trim_blanks(const std::string& text);

// The whole milliseconds in ticks (ticks >= 0, frequency > 0), truncated,
// without overflow for any ticks: the seconds and the rest are converted
// apart (--for allows up to 10^18 ticks of a nanosecond counter, where
// ticks * 1000 would not fit in 64 bits). 0 for ticks <= 0 or
// frequency <= 0.
int64_t ticks_to_ms(int64_t ticks, int64_t frequency);

// The room write_ticks needs.
constexpr int TICKS_TEXT_SIZE = 48;

// Writes ticks as HH:MM:SS.mmm (the hours as many digits as they need)
// into text, without allocating.
void write_ticks(int64_t ticks, int64_t frequency, char (&text)[TICKS_TEXT_SIZE]);

// Formats ticks as HH:MM:SS.mmm (the hours as many digits as they need).
std::string format_ticks(int64_t ticks, int64_t frequency);

}  // namespace basic
