// The scenario language: the words of one line of a scenario file (or of
// one --set word) read into an Event of the timeline (timeline.h). A line
// is a header line (program, start, for, until, set, description, only
// before the first timed line), a timed line (at TIME, +DURATION,
// from TIME to TIME, wait until) or blank after its comment (# outside a
// quoted text). Reading a line moves nothing but the Event it fills (and
// the matchers, for an output expectation); every result that is a text
// is empty when the words are good, else says what is wrong with them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "testbench/scenario/timeline.h"
#include "testbench/settings.h"
#include "testbench/scenario/language.h"

namespace basic {

// What the header lines of the scenario files say (the first file that
// says a thing wins; the command line overrides all of it).
struct ScenarioHeader {
  std::string program;      // program FILE, relative to the scenario's folder; empty none
  std::string program_from;  // the scenario file whose header named the program; empty none
  bool has_start = false;   // start mm/dd/yyyy hh:mm:ss was given
  uint32_t start = 0;       // the clock at the start
  double for_seconds = -1;  // for DURATION; -1 none
  std::string until;        // until "mm/dd/yyyy hh:mm:ss"; empty none
  std::string description;  // description "TEXT"; empty none
};

// "NAME OP VALUE" as a scenario's expectation writes it (OP one of = < >
// <= >= <>, VALUE a number, mm/dd/yyyy or hh:mm:ss); false with what is
// wrong in why.
bool parse_condition(const std::string& text, Condition& condition, std::string& why);

namespace scenario {

// A value as the scenario lines write it: a decimal number within single
// precision, a date mm/dd/yyyy (days since 1970) or a time hh:mm:ss
// (seconds since midnight); false when text is none of them.
bool parse_value_word(const std::string& text, float& value);

// Where a line stands in time, as a timed line's first words say.
struct When {
  bool relative = false;  // "+D": from the moment of the line before
  int64_t ticks = 0;      // the offset from the start (absolute) or from the line before
  bool at_end = false;    // "at end": when the run has ended
};

// The next blank-separated word of text from pos (moved past it); empty
// at the end of the text.
std::string take_word(const std::string& text, size_t& pos);

// What a word of the scenario language is.
enum ScenarioWordKind : int8_t {
  WORD_HEADER,   // begins a header line (parse_header reads each)
  WORD_TIMED,    // begins a timed line ("+" stands for +DURATION)
  WORD_VERB,     // the action after a line's time
  WORD_KEYWORD,  // a word inside a line (within, to, over, times, ...)
  WORD_LINE,     // begins an untimed line of its own: a property, an explore line, the world's lines
};

struct ScenarioWord {
  const char* word;       // as written in a scenario
  ScenarioWordKind kind;  // where it stands
};

// TABLE: every word of the scenario language, in scenario_words (count
// SCENARIO_WORD_COUNT); the reader below takes its header words from it,
// and the man page's test checks that the page names each one.
extern const ScenarioWord scenario_words[];
extern const size_t SCENARIO_WORD_COUNT;

// Whether word begins a header line (a WORD_HEADER row of scenario_words).
bool is_header_word(const std::string& word);

// Checks a header line (text, its first word a header word) of the file
// file_name; with into, also records what it says where into holds
// nothing yet (a program is taken relative to the file's folder).
std::string parse_header(const std::string& text, const std::string& file_name, ScenarioHeader* into);

// A header "set NAME = VALUE" that parse_header accepted, rest being the
// words after "set": its point, value and shown text into event.
void header_set_event(const std::string& rest, Event& event);

// A --set word "NAME = VALUE": its point, value and shown text into event.
std::string parse_set_word(const std::string& set, Event& event);

// Where a comment begins: the first # outside a quoted text (line's size
// when there is none).
size_t comment_start(const std::string& line);

// The interval of a "from" line at pos of text (just after "from"; moved
// past the interval): "T to T2", each a duration from the start, "+D" or
// a moment mm/dd/yyyy hh:mm:ss (moments from start_clock, durations in
// ticks of frequency). T's "+D" counts from the line before, T2's from T;
// a relative T takes a relative T2. T into when, the ticks from T to T2
// into length; form is the line's form, for the message when "to" is
// missing.
std::string parse_interval(const std::string& text, size_t& pos, uint32_t start_clock, int64_t frequency,
                           const char* form, When& when, int64_t& length);

// A timed line (content) whose first word, first, ends at pos: its time
// into when (durations in ticks of frequency, moments from start_clock)
// and its action (kind, span, length, point, value, shown text) into
// event. The caller places the event in time.
std::string parse_timed_line(const std::string& content, const std::string& first, size_t pos,
                             uint32_t start_clock, int64_t frequency, Event& event, When& when);

}  // namespace scenario

}  // namespace basic
