// Properties over time: scenario lines that must hold through the whole
// run, checked after every step (--scenario, --test and the explorer).
//
//   always COND                          COND holds after every step
//   never COND                           COND holds after no step
//   from T to T2 always COND             COND holds after every step of [T, T2]
//   whenever COND expect COND2 within D  each time COND becomes true, COND2 holds at some step of [t, t + D]
//   whenever COND for D expect COND2 within D2
//                                        the same, once COND has held for D (t: the step it has)
//   COND for at least D in every D2      in each window [k D2, (k + 1) D2) COND holds for D in all
//   NAME changes at most N times in every D
//                                        no span of D holds more than N changes of NAME
//   at end, no response pending          a response still due when the run ends fails there
//
// COND is comparisons A OP B joined with and, or, not and parentheses;
// not binds closer than and, and closer than or. A and B are values: a
// number, a date, a time, a name, a count of events (count rises of
// NAME, count falls of NAME, count changes of NAME: since the start of
// the run), and + - * / between them with the usual precedence and
// parentheses; a division by zero gives 0. A condition is read once into
// a postfix program of at most MOST_CODE codes over at most MOST_ATOMS
// comparisons and MOST_TERMS values, and is evaluated with a fixed stack,
// without recursion. A property fails once per run, at the step that
// makes it false; a window still open when the run ends is no failure,
// nor is a response still waiting unless the scenario says "at end, no
// response pending".
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "testbench/scenario/plugin.h"

namespace basic {

namespace properties {

constexpr int MOST_ATOMS = 16;  // comparisons in one condition
constexpr int MOST_TERMS = 32;  // values (names, counts, numbers) of one condition's arithmetic
constexpr int MOST_CODE = 96;   // codes of one condition's postfix program
constexpr int MOST_CHANGES = 64;  // the largest N of "changes at most N times"
constexpr int MOST_COUNTS = 16;   // counts of events in a run, each edge of each name once

// One comparison A OP B. A plain one, NAME OP VALUE (VALUE a constant or
// a name), is told whole by its fields and pushed by one code; any other
// (arithmetic, a count, a number on the left) compares the two values
// its program's codes computed before it, and names no point here.
struct Atom {
  int8_t var_type = -1;    // plain: VT_* of NAME; -1 when not plain
  int8_t var_id = -1;      // plain: its index within the kind
  int8_t op = -1;          // CMP_*
  int8_t other_type = -1;  // plain: VT_* of a VALUE that is a name; -1: the constant value
  int8_t other_id = -1;    // plain: its index
  float value = 0;         // plain: the constant compared with
  bool plain = true;       // NAME OP VALUE, as the fields above say; false: the sides come from the codes
};

// What a count of events counts: a change of its name to a larger value,
// to a smaller one, or either.
enum Edge : int8_t { EDGE_RISES, EDGE_FALLS, EDGE_CHANGES };

// One value of a condition's arithmetic.
enum TermKind : int8_t {
  TERM_NUMBER,  // a constant (a number, a date, a time)
  TERM_NAME,    // a variable or point, time or date
  TERM_COUNT,   // a count of events of a point since the start of the run
};
struct Term {
  int8_t kind = TERM_NUMBER;
  int8_t var_type = -1;  // NAME: VT_* of the name; COUNT: of the point whose events are counted
  int8_t var_id = -1;    // its index
  int8_t edge = -1;      // COUNT: EDGE_*
  int8_t count = -1;     // COUNT: the run's count it reads (0 to MOST_COUNTS - 1)
  float value = 0;       // NUMBER: the constant
};

// Codes of a postfix program, over one stack of values (a truth is 1 or 0):
//   0 to MOST_ATOMS - 1                    push a plain atom's truth
//   CODE_COMPARE + k (k < MOST_ATOMS)      pop B, A; push atom k's A OP B
//   CODE_TERM + k (k < MOST_TERMS)         push term k's value
//   CODE_AND, CODE_OR, CODE_NOT            on truths
//   CODE_ADD, CODE_SUB, CODE_MUL, CODE_DIV pop B, A; push A op B (A / 0 is 0)
//   CODE_NEG                               pop A; push -A
enum Code : uint8_t {
  CODE_COMPARE = 16,
  CODE_TERM = 32,
  CODE_AND = 100,
  CODE_OR = 101,
  CODE_NOT = 102,
  CODE_ADD = 110,
  CODE_SUB = 111,
  CODE_MUL = 112,
  CODE_DIV = 113,
  CODE_NEG = 114,
};

// A condition read into postfix.
struct Program {
  uint8_t size = 0;                 // codes in code
  uint8_t code[MOST_CODE] = {};     // the postfix program
  uint8_t atom_count = 0;           // atoms in atoms
  Atom atoms[MOST_ATOMS];           // the comparisons, in the order written
  uint8_t term_count = 0;           // terms in terms
  Term terms[MOST_TERMS];           // the values the codes push, in the order written
};

enum Kind : int8_t {
  KIND_ALWAYS,    // always COND / from T to T2 always COND
  KIND_NEVER,     // never COND
  KIND_RESPONSE,  // whenever COND [for D] expect COND2 within D2
  KIND_DUTY,      // COND for at least D in every D2
  KIND_CHANGES,   // NAME changes at most N times in every D
};

struct Property {
  std::string place;   // "FILE:LINE" of the line
  std::string shown;   // the line as reports show it
  std::string line;    // the line as written (a counterexample copies it)
  Kind kind = KIND_ALWAYS;
  Program condition;   // COND
  Program response;    // COND2 of a response
  int64_t from = 0;    // ALWAYS, NEVER: the first tick checked
  int64_t to = -1;     // ALWAYS, NEVER: the last tick checked; -1 the end of the run
  int64_t hold = 0;    // RESPONSE: ticks COND holds before it counts; DUTY: the least ticks in a window
  int64_t within = 0;  // RESPONSE: ticks COND2 has to hold
  int64_t every = 0;   // DUTY, CHANGES: the window's ticks
  int most = 0;        // CHANGES: the most changes in a window
  int8_t var_type = -1;  // CHANGES: the point watched
  int8_t var_id = -1;
  // During a run.
  bool failed = false;      // failed in this run (checked no more)
  bool was_true = false;    // COND after the step before
  bool counted = false;     // RESPONSE: this spell of COND has already asked for COND2
  int64_t true_since = 0;   // the tick COND became true
  int64_t deadline = -1;    // RESPONSE: the tick COND2 is due by; -1 none asked
  int64_t held = 0;         // DUTY: ticks COND held in the current window
  int64_t window_end = 0;   // DUTY: the end of the current window
  int64_t last_check = 0;   // DUTY: the tick of the check before
  float last_value = 0;     // CHANGES: the value after the step before
  int64_t changes[MOST_CHANGES + 1] = {};  // CHANGES: ring of the ticks of the last changes
  int change_count = 0;     // CHANGES: the changes in the ring
  int change_head = 0;      // CHANGES: the oldest in the ring
  int8_t before = -1;       // ALWAYS, NEVER before the window: -1 not looked at, 0 COND as it must be, 1 not
  int16_t before_line = -1; // the line of the step before the window that made it so (1); -1 none seen
  bool opened = false;      // ALWAYS, NEVER: checked inside the window
  // The failure, when failed.
  int64_t failed_at = 0;    // tick of the step that made it false
  int16_t failed_line = -1; // line_pos of the program's line that made it false; -1 none (see below), LINE_OUTSIDE a store from outside the program
  bool false_at_open = false;  // ALWAYS, NEVER: already false when the window opened, by no line seen
  bool pending_at_end = false; // RESPONSE: failed at the run's end with its response still due (finish_at)
};

extern std::vector<Property> list;  // the properties loaded, in the order of their lines

// How failures are told: false (the default) on standard error as
// expectations are, counted in the scenario's failures; true kept quiet
// for the explorer, which reads list.
extern bool quiet;
// The index in list of the first property that failed in this run; -1 none.
extern int first_failed;
// The scenario said "at end, no response pending": finish_at fails every
// response still due.
extern bool no_response_pending;

// Where a property line stands in its file, for the times of a "from"
// line (which takes every form of an expectation's interval).
struct Placing {
  uint32_t start_clock = 0;  // the clock at the start: a moment mm/dd/yyyy hh:mm:ss counts from it
  int64_t previous = 0;      // ticks of the line before, which a "from +D" counts from; -1 unknown (after a wait)
};

// Reads a scenario line (content, comments removed) when it is a property:
// 1 after adding it to list (or, for "at end, no response pending",
// setting no_response_pending), 0 when the line is no property (nothing
// moved), -1 with what is wrong in why (nothing moved). Durations are
// ticks of frequency.
int read_property_line(const std::string& content, const std::string& place, int64_t frequency, std::string& why,
                       const Placing& placing = Placing{});

// Reads a condition into program; false with what is wrong in why. A
// count it names takes one of the run's counts (kept until reset; the
// same edge of the same name shares one): false when MOST_COUNTS are taken.
bool read_condition(const std::string& text, Program& program, std::string& why);

// Evaluates a program against the variables, points and counts now: 1
// true, 0 false.
int evaluate(const Program& program);

// The variables and points a property reads, each once, in the order
// written: its comparisons' names, its arithmetic's, the points its
// counts count, the point a CHANGES line watches. Whatever they hold
// decides its verdict (with the counts' histories and the clock).
std::vector<std::pair<int8_t, int8_t>> names_read(const Property& property);

// Puts every property's run state back to the start of a run, and every
// count to 0 with its name's value as it is now.
void begin_run();

// At the end of a run at tick now, when no_response_pending: fails every
// response still due (its deadline after now: pending_at_end; at or
// before now: late, as check tells it). finish_run calls it, and so must
// a run that ends on its own (the explorer's), before first_failed is read.
void finish_at(int64_t now);

// The maker of a change that no line of the program stored: the
// scenario's stimulus or the world (a plant model, noise, a replayed log),
// which move between steps.
constexpr int16_t LINE_OUTSIDE = -2;

// Checks every property after a step at tick now; line the line_pos of the
// line that step ran, or LINE_OUTSIDE (maker_of_step). Returns false when
// a property failed at this step (told as quiet says).
bool check(int64_t now, int16_t line);

// Before a step: notes the values the properties read as they are, stored
// since the last check by the stimulus or the world, or not, and counts
// their events (so that a change from outside that the step stores back
// is counted too).
void note_before_step();

// After that step, the maker check names for what changed: LINE_OUTSIDE
// when values the properties read changed before the step and the step
// itself stored none of them, else line (the line_pos the step ran).
int16_t maker_of_step(int16_t line);

// The tick from which check may change a verdict though no value the
// properties read has changed (a response's deadline, a window's end);
// a very large number when none.
int64_t next_check_due();

// The checks of this run (since begin_run) that found a value the
// properties read changed since the check before, or could not tell (a
// value without storage of its own: every check counts). Between two
// readings that agree, no check saw a change: the verdicts can have moved
// only by the time (next_check_due). The explorer passes over a round of
// the program's loop only when this count did not move in it.
uint64_t checks_seeing_change();

// For a run of the test bench: when any property is loaded, puts a step
// in the run loop that checks them after every step (text the program,
// for the reports' line numbers; period the ticks of a pass in virtual
// time, 0 when the run keeps real time and run_ticks tells the moment).
void start_run(const char* text, int64_t period);

// After the run: judges the responses still due (finish_at at the tick
// of the last step), counts each property that did not fail as passed
// (into the scenario's expectations and passes) and takes the step back.
void finish_run();

// Forgets every property, count and "at end" line, and puts the run loop's step back.
void reset();

// A scenario line read when it is a property (result 0 when it is none);
// a "from" line has the moment it starts at, as an interval has.
PluginRead read_plugin_line(const PluginLine& line);

// The properties as a plug-in of a scenario run: their lines (anywhere
// after the header lines, each a timed line of its file) and reset.
inline constexpr ScenarioPlugin plugin{.read_line = read_plugin_line, .reset = reset};

// The values a property reads, "relay1 = 1, count rises of input1 = 2" (each once).
std::string values_read(const Property& property);

}  // namespace properties

}  // namespace basic
