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
    if (!record.stretches.empty() && record.stretches.back().first == at) {
      record.stretches.back().second = record.bytes.size();
    } else {
      record.stretches.emplace_back(at, record.bytes.size());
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
      seen.push_back(Seen{now, static_cast<int32_t>(i), value});
    }
  }
}

// Idle passes. A program that goes round its loop and comes back to the
// same line with every global as it was (the clock too), having printed
// nothing, does the same round again and again until something from
// outside changes: the clock's next second, the timers' next tenth (when
// one runs), the watch's next stimulus, a property's next moment. Those
// rounds are passed over: their passes take no step, and the state after
// them is the state before them. The rounds are compared at each jump
// back (a line before the one of the step before).
Snapshot round_start{};       // the globals when the round began
Snapshot round_probe{};       // the globals now
int16_t round_line = -1;      // the line the round began at; -1 none
int64_t round_steps = 0;      // steps when it began
uint64_t round_output = 0;    // output_bytes when it began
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

// The guidance's note of the comparison the step of line made, if any.
void note_comparison(int16_t line) {
  ComparisonSeen seen;
  if (!step_comparison(seen)) return;
  const float distance = std::fabs(seen.left - seen.right);
  float& least = closest[2 * (static_cast<unsigned>(line) & (SITE_SLOTS - 1)) + (seen.holds ? 1 : 0)];
  if (distance < least) least = distance;
}

// A step that is not passed over: kept out of explore_step, so that an
// idle pass costs a call and a comparison.
[[gnu::noinline]] int8_t stepped() {
  const int16_t line = machine.line_pos;
  if (line < previous_line) {
    take_snapshot(round_probe);
    const bool same = line == round_line && output_bytes == round_output &&
                      memcmp(&round_probe, &round_start, sizeof round_probe) == 0;
    if (same) {
      const int64_t length = steps - round_steps;
      const int64_t pass = steps + 1;
      const int64_t rounds = length > 0 ? (last_idle_pass(pass) - pass + 1) / length : 0;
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
  if (result == -1) return result;
  if (guiding && runs) note_comparison(line);
  const int64_t now = steps * period;
  if (recording) record_changes(now);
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
    Event event;
    const ExplorePoint& point = explore_points[static_cast<size_t>(change.point)];
    event.place = "explore";
    event.at = change.at;
    event.kind = EVENT_SET;
    event.timed = true;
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
  world::put_world_snapshot(world_start);
  arm_timeline(stimulus, lines);
  steps = 0;
  previous_line = 0;
  idle_until = 0;
  round_line = -1;
  memset(edges, 0, sizeof edges);
  if (path_from >= 0) memset(path_lines, 0, sizeof path_lines);
  if (guiding) std::fill(std::begin(closest), std::end(closest), INFINITY);
  ScenarioStart start;
  start.limit_ticks = limit;
  start.output = false;  // the explorer's runs look at the properties alone
  begin_scenario_run(start, timing.freq);
  properties::begin_run();
  if (recording) {
    for (size_t i = 0; i < watched.size(); i++) watched_last[i] = read_variable(watched[i].first, watched[i].second);
    watched_first = watched_last;
    memcpy(relay_copy, relays.data(), POINT_COUNT);
    memcpy(relay_copy + POINT_COUNT, rmt_relays.data(), POINT_COUNT);
  }
  run_step = explore_step;
  const RunEnd end = run_loop_virtual(PassKeyboard{INT64_MAX / 4, no_key});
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
// (its count and hash), at the first of it. -1 when they agree.
int64_t output_divergence(const OutputRecord& a, const OutputRecord& b, int64_t length) {
  size_t sa = 0, sb = 0;  // the stretches holding byte i
  const size_t both = std::min(a.bytes.size(), b.bytes.size());
  for (size_t i = 0; i < both; i++) {
    while (a.stretches[sa].second <= i) sa++;
    while (b.stretches[sb].second <= i) sb++;
    const int64_t ta = a.stretches[sa].first;
    const int64_t tb = b.stretches[sb].first;
    if (a.bytes[i] != b.bytes[i] || std::llabs(ta - tb) > tolerance) return std::min(ta, tb);
  }
  if (a.bytes.size() != b.bytes.size()) {
    const OutputRecord& longer = a.bytes.size() > b.bytes.size() ? a : b;
    size_t s = 0;
    while (longer.stretches[s].second <= both) s++;
    const int64_t lone = longer.stretches[s].first;
    return lone + tolerance <= length ? lone : -1;
  }
  if (a.dropped != b.dropped || a.dropped_hash != b.dropped_hash) {
    if (a.dropped_at < 0 || b.dropped_at < 0) {
      const int64_t lone = std::max(a.dropped_at, b.dropped_at);
      return lone + tolerance <= length ? lone : -1;
    }
    return std::min(a.dropped_at, b.dropped_at);
  }
  return -1;
}

// The first moment two records disagree (each change matched by the same
// change of the other within the tolerance); -1 when they agree. The
// kind of the change that disagrees into what.
int64_t first_divergence(const std::vector<Seen>& a, const OutputRecord& a_output, const std::vector<Seen>& b,
                         const OutputRecord& b_output, int64_t length, int32_t& what) {
  int64_t first = output_divergence(a_output, b_output, length);
  if (first >= 0) what = OUTPUT_LINE;
  for (int32_t kind = 0; kind < static_cast<int32_t>(watched.size()); kind++) {
    size_t ia = 0, ib = 0;
    while (true) {
      while (ia < a.size() && a[ia].what != kind) ia++;
      while (ib < b.size() && b[ib].what != kind) ib++;
      const bool more_a = ia < a.size();
      const bool more_b = ib < b.size();
      if (!more_a && !more_b) break;
      int64_t at = -1;
      if (more_a && more_b) {
        const bool same = a[ia].value == b[ib].value;
        if (!same || std::llabs(a[ia].at - b[ib].at) > tolerance) at = std::min(a[ia].at, b[ib].at);
      } else {
        // A change in one alone counts once the other had the tolerance to follow.
        const int64_t lone = more_a ? a[ia].at : b[ib].at;
        if (lone + tolerance <= length) at = lone;
        else break;
      }
      if (at >= 0) {
        if (first < 0 || at < first) {
          first = at;
          what = kind;
        }
        break;
      }
      ia++, ib++;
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
  int32_t what = 0;
  const int64_t at = first_divergence(seen_a, output_a, seen, output_seen, limit, what);
  if (at >= 0) {
    a.found = FOUND_DISAGREE;
    a.at = at;
    a.line = -1;
    divergence = what;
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
  DRAW_LIMITS,   // at the limits and boundaries, where a point has any
  DRAW_EITHER,   // each draw either, as often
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
  return drawing == DRAW_LIMITS || (drawing == DRAW_EITHER && random.between(0, 1) == 0);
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

// One of the point's boundary dwells; -1 when it has none.
int64_t boundary_dwell(const ExplorePoint& point, Random& random) {
  const size_t p = index_of(point);
  if (p >= point_dwells.size() || point_dwells[p].empty()) return -1;
  const std::vector<int64_t>& dwells = point_dwells[p];
  return dwells[static_cast<size_t>(random.between(0, static_cast<int64_t>(dwells.size()) - 1))];
}

}  // namespace

void set_limits(const ProgramLimits& limits) {
  point_limit_values.clear();
  point_dwells.clear();
  for (const ExplorePoint& point : explore_points) {
    const std::vector<float>* compared = limits_of(limits, point.var_type, point.var_id);
    point_limit_values.push_back(compared != nullptr ? limit_values(point, *compared) : std::vector<float>{});
    point_dwells.push_back(dwell_boundaries(point, limits.timer_tenths, timing.tenth_threshold, milliseconds));
  }
}

bool has_limits() {
  for (size_t p = 0; p < point_limit_values.size(); p++) {
    if (!point_limit_values[p].empty() || !point_dwells[p].empty()) return true;
  }
  return false;
}

int64_t draw_dwell(const ExplorePoint& point, float level, Random& random) {
  (void)level;
  if (drawing != DRAW_UNIFORM && has_boundaries(point) && at_limits(random)) {
    const int64_t boundary = boundary_dwell(point, random);
    if (boundary > 0) return boundary;
  }
  return random.between(point.dwell_low / milliseconds, point.dwell_high / milliseconds) * milliseconds;
}

void sort_stimulus(Stimulus& stimulus) {
  std::stable_sort(stimulus.begin(), stimulus.end(), [](const Change& x, const Change& y) {
    return x.at != y.at ? x.at < y.at : x.point < y.point;
  });
}

Stimulus random_stimulus(Random& random, Strategy strategy) {
  drawing = strategy == STRATEGY_LIMITS ? DRAW_LIMITS : DRAW_UNIFORM;
  Stimulus stimulus;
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
  drawing = DRAW_UNIFORM;
  sort_stimulus(stimulus);
  return stimulus;
}

Stimulus varied(const Stimulus& parent, Random& random) {
  drawing = DRAW_EITHER;
  Stimulus stimulus = parent;
  const int64_t times = random.between(1, 3);
  for (int64_t t = 0; t < times; t++) {
    const int64_t kind = random.between(0, 3);
    if (stimulus.empty() || kind == 2) {
      if (stimulus.size() >= explore::MOST_CHANGES) continue;
      const size_t p = static_cast<size_t>(random.between(0, static_cast<int64_t>(explore_points.size()) - 1));
      const ExplorePoint& point = explore_points[p];
      const float value = point.binary ? static_cast<float>(random.between(0, 1)) : random_value(point, random);
      stimulus.push_back(Change{random.between(0, (run_length - 1) / milliseconds) * milliseconds,
                                static_cast<int32_t>(p), value});
      continue;
    }
    const size_t i = static_cast<size_t>(random.between(0, static_cast<int64_t>(stimulus.size()) - 1));
    Change& change = stimulus[i];
    const ExplorePoint& point = explore_points[static_cast<size_t>(change.point)];
    if (kind == 0) {
      // A boundary dwell after the point's change before, as often as a shift.
      size_t before = i;
      while (before > 0 && stimulus[before - 1].point != change.point) before--;
      const int64_t boundary = before > 0 && has_boundaries(point) && at_limits(random) ? boundary_dwell(point, random) : -1;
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
