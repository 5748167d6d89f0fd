// One run of the explorer in this process: the program put back to its
// snapshot, the scenario's lines and the stimulus in the timeline, the
// lean loop in virtual time with a step that records coverage, checks the
// properties and passes over idle rounds, and with --against the other
// program on the same stimulus; and the stimulus made from a generator.
#include "testbench/explore/runs.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "state/console.h"
#include "state/marks.h"
#include "driver/driver.h"
#include "exec/exec.h"
#include "parse/line_parser.h"
#include "testbench/properties/properties.h"
#include "testbench/records/observe.h"
#include "driver/run_loop.h"
#include "testbench/scenario/timeline.h"
#include "testbench/run/scenario_run.h"
#include "testbench/run/watch.h"
#include "state/state.h"

namespace basic::explore {

Loaded program_a;
Loaded program_b;
bool against = false;
std::vector<scenario::Event> base_events;
world::WorldSnapshot world_start;
std::vector<float> start_values;
int64_t run_length = 0;
int64_t period = 0;
int64_t tolerance = 0;
int64_t milliseconds = 1;
int64_t second_passes = 1;
int64_t tenth_passes = 1;
uint8_t edges[EDGE_BYTES];
uint8_t lines_hit[TEXT_LIMIT + 1];
bool recording = false;
int32_t divergence = 0;
std::vector<float> watched_first_a;
Divergence divergence_found;
std::vector<std::pair<int8_t, int8_t>> watched;
std::vector<float> watched_last;
std::vector<float> watched_first;
std::vector<Seen> seen;
OutputRecord output_seen;
std::vector<Seen> seen_a;
OutputRecord output_a;
bool watching_relays = false;
int64_t path_from = -1;
uint8_t path_lines[TEXT_LIMIT + 1];
bool guiding = false;
float closest[2 * SITE_SLOTS];

namespace {

int64_t steps = 0;                // steps of the run so far
int16_t previous_line = 0;        // the line of the step before
bool counting_lines = true;       // the run is of the explored program (not of --against's)
uint64_t output_bytes = 0;        // bytes the program printed in this process

}  // namespace

void record_output(const char* bytes, size_t n) {
  output_bytes += n;
  if (!recording || n == 0) return;
  OutputRecord& record = output_seen;
  const int64_t at = (steps + 1) * period;  // the step printing them
  const size_t kept = std::min(n, MOST_OUTPUT_BYTES - record.bytes.size());
  if (kept > 0) {
    record.bytes.append(bytes, kept);
    if (!record.stretches.empty() && record.stretches.back().at == at) {
      record.stretches.back().end = record.bytes.size();
    } else {
      record.stretches.push_back(Stretch{at, record.bytes.size(), previous_line});
    }
  }
  if (kept < n && record.dropped_at < 0) {
    record.dropped_at = at;
    record.dropped_hash = 0xcbf29ce484222325ULL;
  }
  for (size_t i = kept; i < n; i++) {
    record.dropped_hash = (record.dropped_hash ^ static_cast<unsigned char>(bytes[i])) * 0x100000001b3ULL;
  }
  record.dropped += n - kept;
}

namespace {

// --against watches every relay and remote relay: their bytes, compared
// whole after each step, tell when to look at them one by one.
uint8_t relay_copy[2 * POINT_COUNT];

void record_changes(int64_t now) {
  if (watching_relays) {
    if (memcmp(relay_copy, relays.data(), POINT_COUNT) == 0 &&
        memcmp(relay_copy + POINT_COUNT, rmt_relays.data(), POINT_COUNT) == 0) {
      return;
    }
    memcpy(relay_copy, relays.data(), POINT_COUNT);
    memcpy(relay_copy + POINT_COUNT, rmt_relays.data(), POINT_COUNT);
  }
  for (size_t i = 0; i < watched.size(); i++) {
    const float value = read_variable(watched[i].first, watched[i].second);
    if (value != watched_last[i]) {
      watched_last[i] = value;
      seen.push_back(Seen{now, static_cast<int32_t>(i), value, previous_line});  // previous_line: the line just stepped
    }
  }
}

// Idle passes. A program that goes round its loop and comes back to the
// same line with every global as it was (the clock too: a round over
// which a second came is not idle) does the same round again and again
// until something from outside changes: the clock's next second, the
// timers' next tenth (when one runs), the watch's next stimulus, a
// property's next moment. Such a round is passed
// over only when repeating it shows nothing but time: it printed nothing,
// no check of the properties saw a value they read change at any of its
// steps (a relay on and off again inside the round is two changes each
// time round), no watched point changed while recording, no step stored
// a point the watch looks at (the world or a window would be called), and
// the path's window (path_from) does not open inside the rounds passed
// over. Then its passes take no step, and the state after them is the
// state before them. The rounds are compared at each jump back (a line
// before the one of the step before).
Snapshot round_start{};       // the globals when the round began
Snapshot round_probe{};       // the globals now
int16_t round_line = -1;      // the line the round began at; -1 none
int64_t round_steps = 0;      // steps when it began
uint64_t round_output = 0;    // output_bytes when it began
uint64_t round_checks = 0;    // properties::checks_seeing_change() when it began
size_t round_seen = 0;        // seen.size() when it began
uint64_t watched_stores = 0;  // steps of this run that stored a point the watch looks at
uint64_t round_stores = 0;    // watched_stores when it began
int64_t idle_until = 0;       // steps up to this count take no step

int64_t next_multiple(int64_t pass, int64_t every) { return (pass + every - 1) / every * every; }

// At a jump back before step `pass`: the last pass that may be passed
// over idle, or pass - 1 when none may.
int64_t last_idle_pass(int64_t pass) {
  int64_t last = next_multiple(pass, second_passes);
  for (float timer : timers) {
    if (timer > 0.0f) {
      last = std::min(last, next_multiple(pass, tenth_passes));
      break;
    }
  }
  if (run_watch_at < INT64_MAX) last = std::min(last, std::max(pass, (run_watch_at + period - 1) / period));
  if (!properties::list.empty()) {
    const int64_t due = properties::next_check_due();
    if (due < INT64_MAX / 2) last = std::min(last, (due + period - 1) / period - 1);
  }
  return last;
}

// Whether the round that ends now showed nothing but time (see above).
bool round_unobserved() {
  if (lax_idle_rounds) return true;
  if (!properties::list.empty() && properties::checks_seeing_change() != round_checks) return false;
  if (recording && seen.size() != round_seen) return false;
  return watched_stores == round_stores;
}

}  // namespace

bool lax_idle_rounds = false;

namespace {

// The guidance's note of the comparison the step of line made, if any.
void note_comparison(int16_t line) {
  ComparisonSeen compared;
  if (!step_comparison(compared)) return;
  const float distance = std::fabs(compared.left - compared.right);
  float& least = closest[2 * (static_cast<unsigned>(line) & (SITE_SLOTS - 1)) + (compared.holds ? 1 : 0)];
  if (distance < least) least = distance;
}

// A step that is not passed over: kept out of explore_step, so that an
// idle pass costs a call and a comparison.
[[gnu::noinline]] int8_t stepped() {
  const int16_t line = machine.line_pos;
  if (line < previous_line) {
    take_snapshot(round_probe);
    const bool same = line == round_line && output_bytes == round_output && round_unobserved() &&
                      memcmp(&round_probe, &round_start, sizeof round_probe) == 0;
    if (same) {
      const int64_t length = steps - round_steps;
      const int64_t pass = steps + 1;
      int64_t last = last_idle_pass(pass);
      // The path's lines are noted from path_from on: a round begun before
      // it is stepped again from there.
      if (path_from >= 0 && round_steps * period < path_from && !lax_idle_rounds) {
        last = std::min(last, path_from / period - 1);
      }
      const int64_t rounds = length > 0 && last >= pass ? (last - pass + 1) / length : 0;
      if (rounds > 0) {
        idle_until = steps + rounds * length;
        round_line = -1;
        steps++;
        return 1;
      }
    }
    memcpy(&round_start, &round_probe, sizeof round_probe);
    round_line = line;
    round_steps = steps;
    round_output = output_bytes;
    round_checks = properties::checks_seeing_change();
    round_seen = seen.size();
    round_stores = watched_stores;
  }
  edges[(static_cast<unsigned>(previous_line) * 31u ^ static_cast<unsigned>(line)) & (EDGE_BYTES - 1)] = 1;
  if (counting_lines) lines_hit[line] = 1;
  if (path_from >= 0 && steps * period >= path_from) path_lines[line] = 1;
  previous_line = line;
  const bool judging = !properties::list.empty();
  if (judging) properties::note_before_step();
  // Whether the line's statement runs: IF pushes in the branch that holds it.
  const bool runs = !guiding || machine.if_sp < 0 || machine.if_stack[static_cast<size_t>(machine.if_sp)] != 0;
  const int8_t result = step();
  steps++;
  if (watch_marks.rows != 0 && watch_marked()) watched_stores++;
  if (guiding && runs && result != -1) note_comparison(line);
  const int64_t now = steps * period;
  if (recording) record_changes(now);  // a failing step's stores too
  if (result == -1) return result;
  if (judging && !properties::check(now, properties::maker_of_step(line))) return 2;  // the run's verdict is known
  return result;
}

int8_t explore_step() {
  if (steps < idle_until) {
    steps++;
    return 1;
  }
  return stepped();
}

int no_key() { return 0; }

// Puts the timeline of one run in place: the scenario's lines and the changes.
void arm_timeline(const Stimulus& stimulus, const std::vector<scenario::Event>& lines) {
  using namespace scenario;
  events = lines;
  for (const Change& change : stimulus) {
    if (change.point == START_POINT) continue;  // run_program starts the clock there
    Event event;
    event.place = "explore";
    event.at = change.at;
    event.timed = true;
    if (change.point < 0) {
      event.kind = EVENT_SET_CLOCK;
      event.clock_part = change.point == SET_TIME_POINT ? CLOCK_TIME : CLOCK_WHOLE;
      event.moment = change.moment;
      events.push_back(event);
      continue;
    }
    const ExplorePoint& point = explore_points[static_cast<size_t>(change.point)];
    event.kind = EVENT_SET;
    event.var_type = point.var_type;
    event.var_id = point.var_id;
    event.value = change.value;
    events.push_back(event);
  }
  pending.clear();
  for (size_t i = 0; i < events.size(); i++) {
    events[i].state = STATE_PENDING;
    if (events[i].at != AT_END && events[i].at != UNRESOLVED) pending.push_back(static_cast<uint32_t>(i));
  }
  std::stable_sort(pending.begin(), pending.end(), [](uint32_t a, uint32_t b) { return events[a].at < events[b].at; });
  active.clear();
  next_pending = 0;
  ends_when_settled = false;
  passed = 0;
  failed = 0;
}

}  // namespace

// One run of a program from its snapshot with the stimulus, for limit ticks.
Outcome run_program(const Loaded& loaded, const Stimulus& stimulus, const std::vector<scenario::Event>& lines,
                    int64_t limit) {
  if (against) attach_program(loaded.text);  // the decoded lines follow the text
  put_snapshot(loaded.start);
  clock = run_start(stimulus);
  world::put_world_snapshot(world_start);
  arm_timeline(stimulus, lines);
  steps = 0;
  previous_line = 0;
  idle_until = 0;
  round_line = -1;
  watched_stores = 0;
  memset(edges, 0, sizeof edges);
  if (path_from >= 0) memset(path_lines, 0, sizeof path_lines);
  if (guiding) std::fill(std::begin(closest), std::end(closest), INFINITY);
  ScenarioStart start;
  start.limit_ticks = limit;
  start.output = false;  // the explorer's runs look at the properties alone
  // The properties begin before the stimulus of the start is applied, as
  // in a scenario run: a change at 0s is an event of the run.
  begin_scenario_run(start, timing.freq, [] { properties::begin_run(); });
  if (recording) {
    for (size_t i = 0; i < watched.size(); i++) watched_last[i] = read_variable(watched[i].first, watched[i].second);
    watched_first = watched_last;
    memcpy(relay_copy, relays.data(), POINT_COUNT);
    memcpy(relay_copy + POINT_COUNT, rmt_relays.data(), POINT_COUNT);
  }
  run_step = explore_step;
  const RunEnd end = run_loop_virtual(PassKeyboard{INT64_MAX / 4, no_key});
  properties::finish_at(steps * period);  // a response still due at the end, when the scenario says so
  run_step = step;
  run_watch = nullptr;
  Outcome outcome;
  if (properties::first_failed >= 0) {
    const properties::Property& p = properties::list[static_cast<size_t>(properties::first_failed)];
    outcome.found = properties::first_failed;
    outcome.at = p.failed_at;
    outcome.line = p.failed_line;
  } else if (end == RUN_ERROR) {
    outcome.found = FOUND_RUN_ERROR;
    outcome.at = run_ticks;  // as the run loop tells it: the failing step's pass, whose time it does not add
    outcome.line = step_line_pos;
    outcome.error = machine.error_code;
  }
  return outcome;
}

// The watched points for --against: every relay and remote relay.
void watch_relays() {
  watched.clear();
  for (int i = 0; i < POINT_COUNT; i++) watched.emplace_back(VT_IO, static_cast<int8_t>(IO_RELAY + i));
  for (int i = 0; i < POINT_COUNT; i++) watched.emplace_back(VT_IO, static_cast<int8_t>(IO_RMT_RELAY + i));
  watched_last.assign(watched.size(), 0);
  watching_relays = true;
}

namespace {

// The first moment two outputs disagree, byte by byte: a byte that
// differs, or the same byte printed more than the tolerance apart, at the
// earlier of the two; a byte of one alone once the other had the
// tolerance to follow. Past the bytes kept, the rest is compared whole
// (its count and hash), at the first of it. -1 when they agree; the first
// byte that disagrees into byte (MOST_OUTPUT_BYTES past the kept ones).
int64_t output_divergence(const OutputRecord& a, const OutputRecord& b, int64_t length, size_t& byte) {
  size_t sa = 0, sb = 0;  // the stretches holding byte i
  const size_t both = std::min(a.bytes.size(), b.bytes.size());
  for (size_t i = 0; i < both; i++) {
    while (a.stretches[sa].end <= i) sa++;
    while (b.stretches[sb].end <= i) sb++;
    const int64_t ta = a.stretches[sa].at;
    const int64_t tb = b.stretches[sb].at;
    if (a.bytes[i] != b.bytes[i] || std::llabs(ta - tb) > tolerance) {
      byte = i;
      return std::min(ta, tb);
    }
  }
  byte = both;
  if (a.bytes.size() != b.bytes.size()) {
    const OutputRecord& longer = a.bytes.size() > b.bytes.size() ? a : b;
    size_t s = 0;
    while (longer.stretches[s].end <= both) s++;
    const int64_t lone = longer.stretches[s].at;
    return lone + tolerance < length ? lone : -1;
  }
  byte = MOST_OUTPUT_BYTES;
  if (a.dropped != b.dropped || a.dropped_hash != b.dropped_hash) {
    if (a.dropped_at < 0 || b.dropped_at < 0) {
      const int64_t lone = std::max(a.dropped_at, b.dropped_at);
      return lone + tolerance < length ? lone : -1;
    }
    return std::min(a.dropped_at, b.dropped_at);
  }
  return -1;
}

// The first stretch of more than the tolerance over which the watched
// point kind holds other values in the two records (a from its value
// first_a, b from first_b), looked at the moments where either changes
// it: its first tick, and the tick they agree again (or length) into
// until; -1 when there is none.
int64_t point_divergence(const std::vector<Seen>& a, float first_a, const std::vector<Seen>& b, float first_b,
                         int32_t kind, int64_t length, int64_t& until) {
  float value_a = first_a, value_b = first_b;
  int64_t differ_from = value_a != value_b ? 0 : -1;  // the tick the values began to differ; -1 they agree
  size_t ia = 0, ib = 0;
  while (true) {
    while (ia < a.size() && a[ia].what != kind) ia++;
    while (ib < b.size() && b[ib].what != kind) ib++;
    if (ia == a.size() && ib == b.size()) break;
    const int64_t now = std::min(ia < a.size() ? a[ia].at : INT64_MAX, ib < b.size() ? b[ib].at : INT64_MAX);
    if (differ_from >= 0 && now - differ_from > tolerance) {
      until = now;
      return differ_from;
    }
    // Every change of either at this moment, then the values compared.
    if (ia < a.size() && a[ia].at == now) value_a = a[ia++].value;
    if (ib < b.size() && b[ib].at == now) value_b = b[ib++].value;
    if (value_a == value_b) {
      differ_from = -1;
    } else if (differ_from < 0) {
      differ_from = now;
    }
  }
  if (differ_from >= 0 && length - differ_from > tolerance) {
    until = length;
    return differ_from;
  }
  return -1;
}

// The first moment two records disagree (relays as point_divergence
// tells, output as output_divergence tells), with what and where in
// found; -1 when they agree.
int64_t first_divergence(const std::vector<Seen>& a, const OutputRecord& a_output, const std::vector<Seen>& b,
                         const OutputRecord& b_output, int64_t length, Divergence& found) {
  size_t byte = 0;
  int64_t first = output_divergence(a_output, b_output, length, byte);
  if (first >= 0) found = Divergence{OUTPUT_LINE, first, first, byte};
  for (int32_t kind = 0; kind < static_cast<int32_t>(watched.size()); kind++) {
    int64_t until = -1;
    const size_t k = static_cast<size_t>(kind);
    const int64_t at = point_divergence(a, k < watched_first_a.size() ? watched_first_a[k] : 0, b,
                                        k < watched_first.size() ? watched_first[k] : 0, kind, length, until);
    if (at >= 0 && (first < 0 || at < first)) {
      first = at;
      found = Divergence{kind, at, until, 0};
    }
  }
  return first;
}

}  // namespace

// One run as the explorer sees it: the program (and with --against the
// other one) on the stimulus.
Outcome run_once(const Stimulus& stimulus, int64_t limit) {
  if (!against) return run_program(program_a, stimulus, base_events, limit);
  recording = true;
  seen.clear();
  output_seen = OutputRecord{};
  Outcome a = run_program(program_a, stimulus, base_events, limit);
  watched_first_a = watched_first;
  seen_a.swap(seen);
  std::swap(output_a, output_seen);
  seen.clear();
  output_seen = OutputRecord{};
  counting_lines = false;
  const bool guided = guiding;
  guiding = false;  // the explored program's comparisons guide
  Outcome b = run_program(program_b, stimulus, base_events, limit);
  guiding = guided;
  counting_lines = true;
  recording = false;
  if (a.found != FOUND_NOTHING) return a;
  if (b.found != FOUND_NOTHING) return b;
  Divergence found;
  const int64_t at = first_divergence(seen_a, output_a, seen, output_seen, limit, found);
  if (at >= 0) {
    a.found = FOUND_DISAGREE;
    a.at = at;
    a.line = -1;
    divergence = found.what;
    divergence_found = found;
  }
  return a;
}

void Reached::clear() {
  memset(edges, 0, sizeof edges);
  std::fill(std::begin(closest), std::end(closest), INFINITY);
}

bool Reached::add(const uint8_t* run_edges, const float* run_closest) {
  bool more = false;
  for (int i = 0; i < EDGE_BYTES; i++) {
    if (run_edges[i] != 0 && edges[i] == 0) {
      edges[i] = 1;
      more = true;
    }
  }
  for (int i = 0; i < 2 * SITE_SLOTS; i++) {
    if (run_closest[i] < closest[i]) {
      closest[i] = run_closest[i];
      more = true;
    }
  }
  return more;
}

// --- The stimulus ---------------------------------------------------------

const char* strategy_word(int32_t strategy) {
  switch (strategy) {
    case STRATEGY_UNIFORM: return "uniform";
    case STRATEGY_LIMITS: return "limit values";
    case STRATEGY_GUIDED: return "guided";
  }
  return "?";
}

namespace {

// How the stimulus being made draws.
enum Drawing : int8_t {
  DRAW_UNIFORM,  // uniformly over the ranges
  DRAW_EITHER,   // each draw at the limits and boundaries (where a point has any) or uniformly, as often
};
Drawing drawing = DRAW_UNIFORM;

std::vector<std::vector<float>> point_limit_values;  // per explore point: its values at the limits (limit_values)
std::vector<std::vector<int64_t>> point_dwells;      // per explore point: its dwells at the timers' boundaries

// The index of point in explore_points.
size_t index_of(const ExplorePoint& point) {
  const size_t p = static_cast<size_t>(&point - explore_points.data());
  return p < explore_points.size() ? p : explore_points.size();
}

// Whether this draw is at the limits, as drawing says.
bool at_limits(Random& random) {
  return drawing == DRAW_EITHER && random.between(0, 1) == 0;
}

float uniform_value(const ExplorePoint& point, Random& random) {
  if (point.step > 0) {
    const int64_t grid = static_cast<int64_t>(std::floor((point.high - point.low) / point.step + 1e-6));
    return point.low + point.step * static_cast<float>(random.between(0, grid));
  }
  const int64_t hundredths = static_cast<int64_t>(std::llround((point.high - point.low) * 100.0f));
  return static_cast<float>(std::llround(point.low * 100.0f) + random.between(0, hundredths)) / 100.0f;
}

float random_value(const ExplorePoint& point, Random& random) {
  const size_t p = index_of(point);
  if (p < point_limit_values.size() && !point_limit_values[p].empty() && at_limits(random)) {
    const std::vector<float>& values = point_limit_values[p];
    return values[static_cast<size_t>(random.between(0, static_cast<int64_t>(values.size()) - 1))];
  }
  return uniform_value(point, random);
}

// Whether the point has boundary dwells.
bool has_boundaries(const ExplorePoint& point) {
  const size_t p = index_of(point);
  return p < point_dwells.size() && !point_dwells[p].empty();
}

// The range of a point's dwell while it holds level: a point of 0 and 1
// by that level's (high D to D2, low D to D2, or every D to D2 for both),
// a value point by its every D to D2.
void dwell_range(const ExplorePoint& point, float level, int64_t& low, int64_t& high) {
  const int held = level != 0 ? 1 : 0;
  low = point.binary ? point.level_low[held] : point.dwell_low;
  high = point.binary ? point.level_high[held] : point.dwell_high;
}

// One of the point's boundary dwells within the range of the level it
// holds (dwell_range); -1 when it has none there.
int64_t boundary_dwell(const ExplorePoint& point, float level, Random& random) {
  int64_t low = 0, high = 0;
  dwell_range(point, level, low, high);
  const size_t p = index_of(point);
  if (p >= point_dwells.size() || point_dwells[p].empty()) return -1;
  int64_t inside[64];
  size_t count = 0;
  for (int64_t dwell : point_dwells[p]) {
    if (dwell >= low && dwell <= high && count < std::size(inside)) inside[count++] = dwell;
  }
  if (count == 0) return -1;
  return inside[static_cast<size_t>(random.between(0, static_cast<int64_t>(count) - 1))];
}

}  // namespace

void set_limits(const ProgramLimits& limits) {
  point_limit_values.clear();
  point_dwells.clear();
  for (const ExplorePoint& point : explore_points) {
    const std::vector<float>* compared = limits_of(limits, point.var_type, point.var_id);
    point_limit_values.push_back(compared != nullptr ? limit_values(point, *compared) : std::vector<float>{});
    point_dwells.push_back(dwell_boundaries(point, limits.timer_tenths, timing.tenth_threshold, milliseconds, limits.wait_ticks));
  }
}

bool has_limits() {
  for (size_t p = 0; p < point_limit_values.size(); p++) {
    if (!point_limit_values[p].empty() || !point_dwells[p].empty()) return true;
  }
  return false;
}

int64_t draw_dwell(const ExplorePoint& point, float level, Random& random) {
  int64_t low = 0, high = 0;
  dwell_range(point, level, low, high);
  return random.between(low / milliseconds, high / milliseconds) * milliseconds;
}

void sort_stimulus(Stimulus& stimulus) {
  std::stable_sort(stimulus.begin(), stimulus.end(), [](const Change& x, const Change& y) {
    return x.at != y.at ? x.at < y.at : x.point < y.point;
  });
}

namespace {

constexpr uint32_t DAY = 86400;

// Seconds drawn in a window: from, or up to span after it.
uint32_t draw_in(const ClockWindow& window, Random& random) {
  return window.from + static_cast<uint32_t>(random.between(0, window.span));
}

// Ticks to the next jump of the clock: explore_clock's every, else a
// tenth of the run to the whole run.
int64_t draw_jump_dwell(Random& random) {
  int64_t low = explore_clock.jump_low;
  int64_t high = explore_clock.jump_high;
  if (high <= 0) {
    low = std::max(run_length / 10, milliseconds);
    high = std::max(run_length, low);
  }
  return random.between(low / milliseconds, high / milliseconds) * milliseconds;
}

// Varies a change of the clock as varied's kind says (0 moved, 1 dropped,
// else drawn again); the start is only drawn again. true when it is to go.
bool vary_clock_change(Change& change, int64_t kind, Random& random) {
  if (change.point == START_POINT) {
    change.moment = draw_start(program_a.start.clock, random);
    return false;
  }
  if (kind == 0) {
    const int64_t most = (explore_clock.jump_high > 0 ? explore_clock.jump_high : run_length) / milliseconds;
    change.at = std::clamp<int64_t>(change.at + random.between(-most, most) * milliseconds, 0, run_length - milliseconds);
    return false;
  }
  if (kind == 1) return true;
  change = draw_jump(change.at, random);
  return false;
}

}  // namespace

uint32_t draw_start(uint32_t scenario_start, Random& random) {
  const ExploreClock& explored = explore_clock;
  if (explored.start_times && explored.start_window.moments) return draw_in(explored.start_window, random);
  uint32_t day = scenario_start - scenario_start % DAY;
  if (explored.start_dates) day = explored.date_from + DAY * static_cast<uint32_t>(random.between(0, explored.date_days));
  const uint32_t time = explored.start_times ? draw_in(explored.start_window, random) : scenario_start % DAY;
  return day + time;
}

Change draw_jump(int64_t at, Random& random) {
  const ClockWindow& window = explore_clock.jump_window;
  const uint32_t drawn = draw_in(window, random);
  if (window.moments) return Change{at, SET_CLOCK_POINT, 0, drawn};
  return Change{at, SET_TIME_POINT, 0, drawn % DAY};
}

uint32_t run_start(const Stimulus& stimulus) {
  for (const Change& change : stimulus) {
    if (change.point == START_POINT) return change.moment;
  }
  return program_a.start.clock;
}

namespace {

// Puts one change of a uniform stimulus at a limit: a value point's value
// at one of its limits, or a change of a point with boundaries a boundary
// dwell after the point's change before. false when the change drawn has
// neither.
bool touch_limit(Stimulus& stimulus, Random& random) {
  if (stimulus.empty()) return false;
  const size_t i = static_cast<size_t>(random.between(0, static_cast<int64_t>(stimulus.size()) - 1));
  Change& change = stimulus[i];
  if (change.point < 0) return false;
  const size_t p = static_cast<size_t>(change.point);
  const ExplorePoint& point = explore_points[p];
  const bool has_values = p < point_limit_values.size() && !point_limit_values[p].empty();
  if (has_values && (!has_boundaries(point) || random.between(0, 1) == 0)) {
    const std::vector<float>& values = point_limit_values[p];
    change.value = values[static_cast<size_t>(random.between(0, static_cast<int64_t>(values.size()) - 1))];
    return true;
  }
  if (!has_boundaries(point)) return false;
  size_t before = i;
  while (before > 0 && stimulus[before - 1].point != change.point) before--;
  const float level = before > 0 ? stimulus[before - 1].value : start_values[p];
  const int64_t from = before > 0 ? stimulus[before - 1].at : 0;
  const int64_t boundary = boundary_dwell(point, level, random);
  if (boundary <= 0) return false;
  change.at = std::min(from + boundary, run_length - milliseconds);
  return true;
}

}  // namespace

Stimulus random_stimulus(Random& random, Strategy strategy) {
  if (strategy == STRATEGY_LIMITS) {
    // A uniform stimulus with one or two of its changes at a limit: what a
    // uniform run may find, it finds as often, and a limit besides.
    Stimulus stimulus = random_stimulus(random, STRATEGY_UNIFORM);
    const int64_t touches = random.between(1, 2);
    for (int64_t t = 0, tries = 0; t < touches && tries < 16; tries++) t += touch_limit(stimulus, random) ? 1 : 0;
    sort_stimulus(stimulus);
    keep_dwells(stimulus);
    return stimulus;
  }
  Stimulus stimulus;
  if (explores_start()) stimulus.push_back(Change{0, START_POINT, 0, draw_start(program_a.start.clock, random)});
  for (size_t p = 0; p < explore_points.size(); p++) {
    const ExplorePoint& point = explore_points[p];
    float value = start_values[p];
    int64_t at = 0;
    while (stimulus.size() < explore::MOST_CHANGES) {
      at += draw_dwell(point, value, random);
      if (at >= run_length) break;
      value = point.binary ? (value != 0 ? 0.0f : 1.0f) : random_value(point, random);
      stimulus.push_back(Change{at, static_cast<int32_t>(p), value});
    }
  }
  if (explore_clock.jumps) {
    for (int64_t at = draw_jump_dwell(random); at < run_length && stimulus.size() < explore::MOST_CHANGES;
         at += draw_jump_dwell(random)) {
      stimulus.push_back(draw_jump(at, random));
    }
  }
  sort_stimulus(stimulus);
  return stimulus;
}

namespace {

// The least ticks a point holds the value a change gives it (dwell_range).
int64_t least_dwell(const ExplorePoint& point, float value) {
  int64_t low = 0, high = 0;
  dwell_range(point, value, low, high);
  return low;
}

}  // namespace

bool keeps_dwells(const Stimulus& stimulus) {
  std::vector<int64_t> due(explore_points.size(), INT64_MIN);  // per point: the tick its next change may come
  for (const Change& change : stimulus) {
    if (change.point < 0) continue;
    const size_t p = static_cast<size_t>(change.point);
    if (p >= due.size()) continue;
    if (change.at < due[p]) return false;
    due[p] = change.at + least_dwell(explore_points[p], change.value);
  }
  return true;
}

void keep_dwells(Stimulus& stimulus) {
  std::vector<int64_t> due(explore_points.size(), INT64_MIN);
  size_t kept = 0;
  for (size_t i = 0; i < stimulus.size(); i++) {
    const Change change = stimulus[i];
    if (change.point >= 0 && static_cast<size_t>(change.point) < due.size()) {
      const size_t p = static_cast<size_t>(change.point);
      if (change.at < due[p]) continue;  // too soon after the point's change before
      due[p] = change.at + least_dwell(explore_points[p], change.value);
    }
    stimulus[kept++] = change;
  }
  stimulus.resize(kept);
}

Stimulus varied(const Stimulus& parent, Random& random) {
  drawing = DRAW_EITHER;
  Stimulus stimulus = parent;
  const int64_t times = random.between(1, 3);
  for (int64_t t = 0; t < times; t++) {
    const int64_t kind = random.between(0, 3);
    if (stimulus.empty() || kind == 2) {
      if (stimulus.size() >= explore::MOST_CHANGES) continue;
      const int64_t choices = static_cast<int64_t>(explore_points.size()) + (explore_clock.jumps ? 1 : 0);
      if (choices == 0) continue;
      const size_t p = static_cast<size_t>(random.between(0, choices - 1));
      if (p == explore_points.size()) {  // a jump of the clock
        stimulus.push_back(draw_jump(random.between(0, (run_length - 1) / milliseconds) * milliseconds, random));
        continue;
      }
      const ExplorePoint& point = explore_points[p];
      const float value = point.binary ? static_cast<float>(random.between(0, 1)) : random_value(point, random);
      stimulus.push_back(Change{random.between(0, (run_length - 1) / milliseconds) * milliseconds,
                                static_cast<int32_t>(p), value});
      continue;
    }
    const size_t i = static_cast<size_t>(random.between(0, static_cast<int64_t>(stimulus.size()) - 1));
    Change& change = stimulus[i];
    if (change.point < 0) {
      if (vary_clock_change(change, kind, random)) stimulus.erase(stimulus.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    const ExplorePoint& point = explore_points[static_cast<size_t>(change.point)];
    if (kind == 0) {
      // A boundary dwell after the point's change before, as often as a shift.
      size_t before = i;
      while (before > 0 && stimulus[before - 1].point != change.point) before--;
      int64_t boundary = -1;
      if (before > 0 && has_boundaries(point) && at_limits(random)) {
        boundary = boundary_dwell(point, stimulus[before - 1].value, random);
      }
      if (boundary > 0) {
        change.at = std::min(stimulus[before - 1].at + boundary, run_length - milliseconds);
      } else {
        const int64_t shift = random.between(-point.dwell_high / milliseconds, point.dwell_high / milliseconds) * milliseconds;
        change.at = std::clamp<int64_t>(change.at + shift, 0, run_length - milliseconds);
      }
    } else if (kind == 1) {
      stimulus.erase(stimulus.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      change.value = point.binary ? (change.value != 0 ? 0.0f : 1.0f) : random_value(point, random);
    }
  }
  drawing = DRAW_UNIFORM;
  sort_stimulus(stimulus);
  keep_dwells(stimulus);
  return stimulus;
}

bool load_program(const std::string& path, Loaded& loaded, uint32_t start_clock) {
  size_t length = 0;
  FILE* saved_console = console.file;
  console.file = nullptr;
  loaded.path = path;
  loaded.text = load_text(path.c_str(), length);
  if (loaded.text == nullptr) {
    console.file = saved_console;
    fprintf(stderr, "basic: --explore: cannot read the program %s\n", path.c_str());
    return false;
  }
  if (length > static_cast<size_t>(TEXT_LIMIT) || attach_program(loaded.text) != 1 || check_syntax() != 1) {
    console.file = saved_console;
    fprintf(stderr, "basic: --explore: %s does not load or does not pass the syntax check (basic --check %s)\n",
            path.c_str(), path.c_str());
    return false;
  }
  console.file = saved_console;
  reset_interpreter();
  clock = start_clock;
  take_snapshot(loaded.start);
  return true;
}

}  // namespace basic::explore
