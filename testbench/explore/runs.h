// One run of the explorer, in this process (runs.cpp): the program put
// back to the snapshot taken when it was loaded, the world to the one
// taken when the scenario was loaded, the scenario's lines and
// the stimulus put in the timeline, and the lean loop in virtual time
// with a step of its own. That step records the edges the run reaches
// (pairs of lines run one after the other), checks the properties after
// every step (ending the run at the first that fails), and passes over
// the idle rounds of the program's loop: a round that comes back to the
// same line with every global as it was (the clock too) and showed
// nothing but time (no output, no value a property reads changed at any
// of its steps, no watched point changed, no store the watch looks at) is
// not stepped again until the clock's next second, the timers' next tenth
// (when one runs), the watch's next moment or a property's; so a run
// passed over is the run --scenario makes of the same stimulus. With --against the other program runs on the same stimulus
// and the two records of relays and output lines are compared. Also the
// stimulus: made at random from the explore lines, or varied from one
// kept before.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "testbench/explore/explore.h"
#include "testbench/explore/limits.h"
#include "testbench/scenario/timeline.h"
#include "testbench/world/world.h"
#include "state/snapshot.h"
#include "state/state.h"

namespace basic::explore {

using Stimulus = std::vector<Change>;  // a run's changes, by time then point

// A small, fast generator (splitmix64): the runs of a block come from it.
struct Random {
  uint64_t state;  // moves on by a constant at each number
  uint64_t next() {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // A whole number of [low, high].
  int64_t between(int64_t low, int64_t high) {
    return high <= low ? low : low + static_cast<int64_t>(next() % static_cast<uint64_t>(high - low + 1));
  }
};

// What one run found.
struct Outcome {
  int32_t found = FOUND_NOTHING;  // Found, or the index of the property that failed
  int64_t at = 0;                 // the tick of the failure
  int16_t line = -1;              // line_pos of the line whose step made it; -1 none
  uint8_t error = 0;              // FOUND_RUN_ERROR: the device's error code of the step that failed
};

// One program, loaded and checked, with its snapshot at the start.
struct Loaded {
  std::string path;      // as given
  char* text = nullptr;  // the text (freed by the explorer's end)
  Snapshot start{};      // the globals after loading, with the clock at the start
};

// A change of a watched point, for the traces and --against.
struct Seen {
  int64_t at;     // the tick of the step that made it
  int32_t what;   // index into watched
  float value;    // the point's new value
  int16_t line;   // line_pos of the line whose step made it
};
constexpr int32_t OUTPUT_LINE = -1;  // divergence: the programs' output disagreed

// What one step printed: its tick, where its bytes end, the line that printed them.
struct Stretch {
  int64_t at;    // the tick of the step printing them
  size_t end;    // the end of its bytes in OutputRecord::bytes
  int16_t line;  // line_pos of the line whose step printed them
};

// The bytes a run printed, as it printed them, for --against: the first
// MOST_OUTPUT_BYTES kept with the tick of the step that printed each
// stretch; past them only counted and hashed.
constexpr size_t MOST_OUTPUT_BYTES = 1u << 20;
struct OutputRecord {
  std::string bytes;                                // the bytes kept, in order
  std::vector<Stretch> stretches;                   // each stretch one step printed, in order
  uint64_t dropped = 0;                             // bytes past the kept ones
  uint64_t dropped_hash = 0;                        // their FNV-1a hash
  int64_t dropped_at = -1;                          // the tick of the first of them; -1 none
};
constexpr int EDGE_BYTES = 4096;  // the edges' map: one byte per hashed pair of lines

// The explorer's run state, set before the first run.
extern Loaded program_a;                        // the program explored
extern Loaded program_b;                        // --against: the other program
extern bool against;                            // --against was given
extern std::vector<scenario::Event> base_events;  // the scenario's lines without its expectations
extern world::WorldSnapshot world_start;        // the world of the loaded scenario before the first call of the watch
extern std::vector<float> start_values;         // each explore point's value once the header sets are in
extern int64_t run_length;                      // ticks of each run
extern int64_t period;                          // ticks of a pass
extern int64_t tolerance;                       // --against: ticks two changes may lie apart
extern int64_t milliseconds;                    // ticks of a millisecond: the stimulus's times are whole ones
extern int64_t second_passes;                   // passes between two seconds of the clock
extern int64_t tenth_passes;                    // passes between two tenths of the timers
// What a run leaves.
extern uint8_t edges[EDGE_BYTES];               // the edges of the last run
extern uint8_t lines_hit[TEXT_LIMIT + 1];       // line positions run, over all the runs of this job
extern bool recording;                          // the runs keep the changes of watched in seen
extern std::vector<std::pair<int8_t, int8_t>> watched;  // the points whose changes are kept (type, id)
extern std::vector<float> watched_last;         // their values after the step before
extern std::vector<float> watched_first;        // their values as the last recorded run began
extern bool watching_relays;                    // watched is every relay and remote relay (watch_relays)
extern std::vector<Seen> seen;                  // the changes of the last run (of program_b with --against)
extern OutputRecord output_seen;                // its output
extern int64_t path_from;                       // the runs note the lines run from this tick on in path_lines; -1 none
extern uint8_t path_lines[TEXT_LIMIT + 1];      // line positions run from path_from on (the last run's)
extern std::vector<Seen> seen_a;                // --against: the changes of program_a
extern OutputRecord output_a;                   // --against: its output
extern int32_t divergence;                      // --against: what disagreed first (index into watched, or OUTPUT_LINE)
extern std::vector<float> watched_first_a;      // --against: the values of watched as program_a's last run began

// --against: the first disagreement of the last run that had one.
struct Divergence {
  int32_t what = 0;    // index into watched, or OUTPUT_LINE
  int64_t at = -1;     // the tick the two begin to disagree
  int64_t until = -1;  // a relay: the tick they agree again, or the run's length when they do not
  size_t byte = 0;     // output: the first byte that disagrees (in both records' bytes); MOST_OUTPUT_BYTES past them
};
extern Divergence divergence_found;

// For the tests and the fuzz target alone, never set by basic itself:
// true brings back a passing-over that is blind inside the round (it
// compares the globals and the output at the jump back only), so that
// they can show they catch a run that is not the run it replays.
extern bool lax_idle_rounds;

// The console listener of the runs: counts the bytes printed and, while
// recording, keeps them in output_seen.
void record_output(const char* bytes, size_t n);

// Loads, checks and resets the program at path and takes its snapshot
// with the clock at start_clock. false after a message on standard error.
bool load_program(const std::string& path, Loaded& loaded, uint32_t start_clock);

// One run of a program for limit ticks with the stimulus and the lines,
// from the program's snapshot and the world's (world_start), the clock at
// the stimulus's start (run_start).
Outcome run_program(const Loaded& loaded, const Stimulus& stimulus, const std::vector<scenario::Event>& lines,
                    int64_t limit);

// One run as the explorer sees it: program_a on the stimulus and
// base_events, and with --against program_b too, compared. Two programs
// disagree on a relay or remote relay when its values in the two differ
// for longer than the tolerance at a stretch: a change of one that the
// other does not make too within the tolerance, nor undoes within it.
// The comparison walks the moments where either program changes it; a
// pulse shorter than the tolerance in one program alone (two programs
// reading two inputs that change a step apart at different lines) is not
// a disagreement. Their output disagrees as output_divergence tells. The
// first disagreement goes to divergence and divergence_found.
Outcome run_once(const Stimulus& stimulus, int64_t limit);

// Makes watched every relay and remote relay (--against and its traces).
void watch_relays();

// What made a stimulus.
enum Strategy : int32_t {
  STRATEGY_UNIFORM = 0,  // drawn afresh, values and dwells uniform over the explore lines' ranges
  STRATEGY_LIMITS = 1,   // drawn afresh, uniform but for one or two changes at the program's limits or boundaries
  STRATEGY_GUIDED = 2,   // varied from a run kept for what it reached
};

// The strategy's words in the explorer's lines and reports: "uniform",
// "limit values", "guided".
const char* strategy_word(int32_t strategy);

// The guidance of the runs of a block (jobs.cpp): while guiding, each run
// notes in closest, for each comparison site (the line of an IF or a DO
// WHILE, hashed into SITE_SLOTS) and each of its outcomes (held, did
// not), the least |left - right| of the comparisons it made there; an
// outcome never seen is left at infinity. Off, a run notes nothing.
constexpr int SITE_SLOTS = 1024;
extern bool guiding;                     // the runs note their comparisons
extern float closest[2 * SITE_SLOTS];    // the last run's: slot 2 site + 1 held, 2 site did not

// What the runs of a block reached so far, which decides the runs it keeps.
struct Reached {
  uint8_t edges[EDGE_BYTES];          // the edges some run reached
  float closest[2 * SITE_SLOTS];      // per comparison site and outcome, the least |left - right| of any run; infinity none
  // Forgets every run.
  void clear();
  // Adds a run's edges and closest (as a run leaves them): true when it
  // reached an edge or an outcome of a comparison that no run before it
  // did, or came closer to flipping a comparison than all of them.
  bool add(const uint8_t* run_edges, const float* run_closest);
};

// The program's limits for the drawing (limits.h): each explore point's
// values at the limits and the dwells at the timers' boundaries. Set once
// the program and the scenario are loaded; nothing drawn at the limits
// before.
void set_limits(const ProgramLimits& limits);

// Whether any explore point has values at limits or dwells at boundaries
// (else a stimulus at the limits would be a uniform one).
bool has_limits();

// One dwell of a point, before it changes from level: a whole number of
// milliseconds of the range of that level (a point of 0 and 1: high D to
// D2 for 1, low D to D2 for 0, every D to D2 for both; a value point: its
// every D to D2), uniform over the range. (The boundary dwells come in
// where a stimulus at the limits or a varied one moves a change.)
int64_t draw_dwell(const ExplorePoint& point, float level, Random& random);

// Orders a stimulus by time, then point.
void sort_stimulus(Stimulus& stimulus);

// The moment a run starts at, drawn as explore_clock says from the
// scenario's start (scenario_start): a moment of the explore clock
// window of moments; else the day of explore date (or scenario_start's)
// and the time of the explore clock window of times (or scenario_start's),
// which may fall on the next day when the window wraps midnight.
uint32_t draw_start(uint32_t scenario_start, Random& random);

// A jump of the clock at tick at, drawn in explore_clock.jump_window: a
// time of the day (SET_TIME_POINT), or a moment (SET_CLOCK_POINT).
Change draw_jump(int64_t at, Random& random);

// The moment a stimulus starts the run at: its START_POINT change, else
// the scenario's start (program_a's snapshot).
uint32_t run_start(const Stimulus& stimulus);

// A stimulus at random from the explore lines: its start when the clock's
// start is explored, then each point changes after a dwell of the level
// it holds (draw_dwell), and the clock jumps after a dwell of
// explore_clock's (or of a tenth of the run to the whole run), up to the
// end of the run (at most MOST_CHANGES). STRATEGY_UNIFORM draws each
// value uniformly over the point's range (its grid, else hundredths);
// STRATEGY_LIMITS draws a uniform one and puts one or two of its changes
// at a limit: a value point's value among its values at the limits, or a
// change a boundary dwell (a timer's run or a property's wait, one tenth
// shorter or longer) after the point's change before; then keeps the
// least dwells (keep_dwells).
Stimulus random_stimulus(Random& random, Strategy strategy = STRATEGY_UNIFORM);

// Whether a stimulus (ordered) keeps the least dwell of every explore
// point: each change of a point comes no sooner after the point's change
// before than the least time its explore line gives the value that change
// set (a level's of high/low, else every D's). The explore lines promise
// no faster input, so a run that breaks it could fail a correct program.
bool keeps_dwells(const Stimulus& stimulus);

// Drops from an ordered stimulus each change of a point that comes sooner
// than keeps_dwells allows after the point's change before it that is kept.
void keep_dwells(Stimulus& stimulus);

// A stimulus varied from parent: one to three changes moved, dropped,
// added or given another value (the start is never dropped or moved,
// only drawn again); a value drawn is at a limit as often as uniform,
// and a change moved is as often put a boundary dwell after the point's
// change before it; then kept to the least dwells (keep_dwells).
Stimulus varied(const Stimulus& parent, Random& random);

}  // namespace basic::explore
