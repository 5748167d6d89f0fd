// The scenario as loaded: one Event per line of the scenario files and
// per --set word, the texts the output expectations look for, and the
// order in which the watch begins the lines. The language (language.h)
// fills these records, the files (files.h) put them in order, the watch
// (watch.h) moves them on during the run and the failure reports
// (failures.h) show them. Every record here lives until reset_scenario.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "state/state.h"

namespace basic {

// How an expectation of the loaded scenarios stands.
enum ExpectationState : int8_t {
  EXPECTATION_PENDING = 0,      // not settled yet
  EXPECTATION_PASSED = 1,       // it held
  EXPECTATION_FAILED = 2,       // it did not hold (or its wait timed out)
  EXPECTATION_NOT_REACHED = 3,  // the run ended before it was settled
};

}  // namespace basic

namespace basic::scenario {

constexpr int64_t AT_END = std::numeric_limits<int64_t>::max();  // an "at end" line's moment
constexpr int64_t UNRESOLVED = -2;  // the moment waits for a wait of the file
// Moments of lines are kept at or below this many ticks (over 126 years at
// 10^9 ticks per second), so that a moment plus a duration fits in 64 bits.
constexpr int64_t LATEST = 4000000000000000000;

// a + b for two moments or durations of at most LATEST, kept at LATEST.
inline int64_t later(int64_t a, int64_t b) { return a + b < LATEST ? a + b : LATEST; }

enum EventKind : int8_t {
  EVENT_SET,               // set NAME = VALUE
  EVENT_EXPECT_VALUE,      // expect NAME OP VALUE
  EVENT_EXPECT_OUTPUT,     // expect output "TEXT"
  EVENT_EXPECT_NO_OUTPUT,  // expect no output "TEXT"
  EVENT_SET_CLOCK,         // set clock / time / date
  EVENT_SET_FOR,           // set NAME = VALUE for D: the old value comes back after D
  EVENT_RAMP,              // ramp NAME from V to W over D
  EVENT_PULSE,             // pulse NAME every P for D
};

// How an expectation extends over time (a stimulus is always SPAN_AT).
enum EventSpan : int8_t {
  SPAN_AT,       // at one moment
  SPAN_WITHIN,   // at some moment of [at, at + length]
  SPAN_FROM_TO,  // at every step of [at, at + length]
  SPAN_WAIT,     // wait until: like WITHIN, and the later lines of the file count from the moment it held
};

enum EventState : int8_t {
  STATE_PENDING,  // not begun (its moment may still be unresolved)
  STATE_ACTIVE,   // begun; its window, ramp or pulses go on
  STATE_SETTLED,  // done: applied, passed or failed
  STATE_BLOCKED,  // never to begin: a wait before it in its file was not met
};

// Which part of the clock a set clock line moves.
enum ClockPart : int8_t { CLOCK_WHOLE, CLOCK_TIME, CLOCK_DATE };

// Text watched for in the console output, by Knuth-Morris-Pratt: the
// output is never kept, only how much of the text its end matches.
struct Matcher {
  std::string text;
  std::vector<size_t> fallback;  // longest proper border of each prefix
  size_t matched = 0;            // characters of text that the output ends with
  bool seen = false;             // the whole text has appeared
  int64_t count = 0;             // times the whole text has appeared, each after the end of the one before
};

struct Event {
  std::string place;  // "FILE:LINE" of the scenario line, or "--set"
  int64_t at = 0;     // ticks from the start of the run; AT_END; UNRESOLVED until its wait is met
  int64_t length = 0; // ticks of the window, interval, ramp, pulses or set-for (0 for a moment)
  int64_t period = 0; // ticks between two pulses
  int64_t offset = 0; // an unresolved line: its "+D" ticks, or its moment from the start
  bool relative = false;  // an unresolved line: written "+D" (else at a moment from the start)
  int64_t wake = 0;   // an active line: the run tick at which it wants to be looked at again
  int32_t anchor = -1;  // index of the wait this line counts from; -1 the start of the run
  EventKind kind = EVENT_SET;
  EventSpan span = SPAN_AT;
  EventState state = STATE_PENDING;
  ClockPart clock_part = CLOCK_WHOLE;
  bool timed = false;   // a timed line of a scenario file (not --set, not a header, not at end)
  int8_t var_type = NONE;
  int8_t var_id = NONE;
  int8_t op = NONE;     // CMP_* of a value expectation
  float value = 0;      // the value set or compared; a ramp's first value
  float value2 = 0;     // a ramp's last value
  float saved = 0;      // a set-for: the value to put back
  uint32_t moment = 0;  // a set clock: the clock, time of day or day's start to set
  int64_t pulses = 0;   // a pulse: pulses given so far
  std::string shown;    // the line as reports show it
  size_t matcher = 0;   // index into matchers of an output expectation
  int64_t times = -1;   // an output expectation by count ("N times"): how often the text appears; -1 at least once
  int64_t counted_from = 0;  // a count within a window: the matcher's count when the window opened
  ExpectationState outcome = EXPECTATION_PENDING;  // an expectation: how it stands now
};

// Whether a line is a stimulus that lasts (set for, ramp, pulse).
inline bool is_stimulus(const Event& event) {
  return event.kind == EVENT_SET_FOR || event.kind == EVENT_RAMP || event.kind == EVENT_PULSE;
}

extern std::vector<Event> events;      // the lines: header sets, --set words, timed lines, end lines
extern std::vector<Matcher> matchers;  // the texts of the output expectations
extern std::vector<uint32_t> pending;  // indexes of the lines with a known moment, by moment then index
extern size_t next_pending;            // pending before it have begun
extern std::vector<uint32_t> active;   // indexes of the active lines, in the order they began (but the
                                       // windows the watch keeps by point and moment, watch.cpp)
extern int64_t stop_at;                // the time limit in ticks; -1 none
extern bool ends_when_settled;         // the run ends once every timed line is settled
extern int64_t frequency_used;         // ticks per second of the run's counter
extern uint32_t start_clock_used;      // the clock when the run began
extern int expectations;               // expectations loaded
extern int passed;                     // expectations that held
extern int failed;                     // expectations that failed or were not reached
extern bool active_scenario;           // a scenario or a --set word was loaded
extern bool watching;                  // the watch is the run loop's

// Adds a text to look for in the output to matchers (with its
// Knuth-Morris-Pratt table) and returns its index.
size_t add_matcher(const std::string& text);

}  // namespace basic::scenario
