// The report's observer of a run: the recent history of the points the
// expectations name and of the clock, a capture of that history around
// each failure, the runs of each line, and at the end the run as one test
// of a report document.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testbench/line_numbers.h"
#include "testbench/names.h"
#include "testbench/records/observe.h"
#include "state/points.h"
#include "diag/report.h"
#include "report_record.h"
#include "driver/run_loop.h"
#include "state/state.h"
#include "testbench/testbench.h"
#include "testbench/clock_words.h"
#include "testbench/run/watch.h"
#include "testbench/scenario/failures.h"
#include "testbench/properties/properties.h"

namespace basic {

namespace {

using nlohmann::json;

constexpr int MAX_SIGNALS = 12;           // points drawn (the clock aside)
constexpr int MAX_CAPTURES = 64;          // failures drawn in one run
constexpr int64_t NS = 1000000000;
constexpr int64_t HISTORY_SPAN = 80 * NS;  // the recent past kept of each point: a drawn window reaches 75 s back
constexpr int64_t HISTORY_GRAIN = NS / 100;  // within 10 ms of a point's past, at most three changes are kept
constexpr size_t HISTORY_TRIM = 32768;    // samples of a past before what is older than HISTORY_SPAN is dropped
constexpr int64_t CAPTURE_GRAINS = 1520;  // a capture keeps at most three changes per 1/1520 of its window
constexpr size_t WHOLE_LIMIT = 8192;      // samples of the whole run kept before they are thinned

struct Sample {
  int64_t ns;    // simulated nanoseconds since the start of the run
  double value;  // the value from then on
};

// Changes in time order, thinned as they come: within one grain of time
// (ns / grain) at most three are kept, the least, the greatest and the
// last value, so that a point that changes at every step (a noisy one)
// costs a bounded number of samples per second and still shows its
// spread; a point that changes less often keeps every change. The grain
// still open is kept apart (raw, least, most, last), so that a change
// costs a few comparisons.
struct Thinned {
  std::vector<Sample> samples;  // the changes kept of the closed grains, in time order
  int64_t grain = 1;            // ns of a grain
  int64_t bucket_end = INT64_MIN;  // the first ns after the open grain
  // The open grain: its first three changes, and of all its changes the
  // least, the greatest and the last.
  Sample raw[3] = {};
  Sample least = {}, most = {}, last = {};
  int64_t count = 0;            // changes in the open grain
};

// Appends the open grain's changes kept to out, in time order: all of
// them when at most three, else its least, greatest and last.
void emit_group(const Thinned& thinned, std::vector<Sample>& out) {
  if (thinned.count <= 3) {
    out.insert(out.end(), thinned.raw, thinned.raw + thinned.count);
    return;
  }
  Sample three[3] = {thinned.least, thinned.most, thinned.last};
  // By time, the last one last among equals; one sample kept once.
  std::stable_sort(three, three + 3, [](const Sample& x, const Sample& y) { return x.ns < y.ns; });
  for (int k = 0; k < 3; k++) {
    const bool again = (k > 0 && three[k].ns == three[k - 1].ns && three[k].value == three[k - 1].value) ||
                       (k > 1 && three[k].ns == three[k - 2].ns && three[k].value == three[k - 2].value);
    if (!again) out.push_back(three[k]);
  }
}

inline void add_sample(Thinned& thinned, const Sample& sample) {
  if (sample.ns >= thinned.bucket_end) {
    emit_group(thinned, thinned.samples);
    thinned.count = 0;
    thinned.bucket_end = (sample.ns / thinned.grain + 1) * thinned.grain;
  }
  if (thinned.count < 3) thinned.raw[thinned.count] = sample;
  if (thinned.count == 0 || sample.value < thinned.least.value) thinned.least = sample;
  if (thinned.count == 0 || sample.value > thinned.most.value) thinned.most = sample;
  thinned.last = sample;
  thinned.count++;
}

// Every change kept, the open grain's too.
std::vector<Sample> samples_of(const Thinned& thinned) {
  std::vector<Sample> out = thinned.samples;
  emit_group(thinned, out);
  return out;
}

// Drops from a point's past what is older than HISTORY_SPAN before now,
// but for the last sample at or before then (the value then), once the
// past holds HISTORY_TRIM samples; half of it when nothing is that old.
void trim_history(Thinned& past, int64_t now) {
  std::vector<Sample>& samples = past.samples;
  if (samples.size() < HISTORY_TRIM) return;
  size_t keep_from = 0;
  while (keep_from + 1 < samples.size() && samples[keep_from + 1].ns <= now - HISTORY_SPAN) keep_from++;
  if (keep_from == 0) keep_from = samples.size() / 2;
  samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(keep_from));
}

// A point whose history is kept (index 0 the clock).
struct Tracked {
  const PointArray* array = nullptr;  // points.h's array; nullptr for the clock
  int index = 0;                      // element of the array
  std::string name;                   // as the scenarios write it
  bool digital = false;               // a relay, input or remote relay
  const unsigned char* data = nullptr;  // its element's bytes (the clock's for the clock)
  ElementKind kind = ELEMENT_COUNT;   // how they read (the clock: a count)
  Thinned past;                       // the recent past: HISTORY_SPAN at least, thinned per HISTORY_GRAIN
  std::vector<Sample> whole;          // the whole run, thinned (only when keep_whole)
};

// The history around one failure, still filling while open.
struct Capture {
  std::string place;     // FILE:LINE of the expectation
  int64_t fail = 0;      // ns of the failure
  int64_t opens = 0;     // ns its window or interval opened
  int64_t closes = 0;    // ns it closed (opens for a moment)
  int64_t t0 = 0;        // the drawn window
  int64_t t1 = 0;
  std::vector<Thinned> samples;  // per tracked point: the value at t0, then the changes to t1
  bool open = true;      // changes still go in (until t1)
};

// One expectation or property of the run, as listed at the start.
struct Listed {
  std::string place;         // FILE:LINE
  int tracked = -1;          // its point among tracked (a property's first); -1 none (an output expectation)
  std::vector<int> points;   // every point the line names, among tracked
};

std::vector<Tracked> tracked;
// What look_at_points reads of each tracked point, side by side.
struct Watched {
  const unsigned char* data;  // the element's bytes
  uint32_t bits;              // as last seen
  ElementKind kind;           // how the bytes read (the clock's as a count)
};
Watched watched[MAX_SIGNALS + 1];
size_t watched_count = 0;
std::vector<Listed> listed;
std::vector<int> stimulus_points;  // the points the scenario's stimulus lines drive, among tracked
std::vector<Capture> captures;
json failures = json::array();  // {place, what, message, capture} in the order they came
std::vector<int64_t> line_runs;  // runs of each editor line
std::vector<int8_t> not_code;    // 1: a blank, comment or REM line
std::string program_text;
json expectations_at_end = json::array();
std::string end_reason;
bool keep_whole = false;      // the whole run of each point is kept (for a passing test's diagram)
int64_t ended_ns = 0;         // when the run ended
std::vector<int8_t> property_noted;  // per property of properties::list: its failure is among failures

int64_t ns_per_tick = 0;  // NS / the run's frequency when that is whole; 0 when not

int64_t now_ns() {
  if (ns_per_tick > 0) return run_ticks * ns_per_tick;
  const int64_t freq = timing.freq > 0 ? timing.freq : 1;
  return run_ticks / freq * NS + run_ticks % freq * NS / freq;
}

int64_t ticks_ns(int64_t ticks) {
  const int64_t freq = timing.freq > 0 ? timing.freq : 1;
  return ticks / freq * NS + ticks % freq * NS / freq;
}

// The bytes of a point's element as they stand.
inline uint32_t raw_bits(const unsigned char* data, ElementKind kind) {
  if (kind == ELEMENT_BYTE) return *data;
  uint32_t bits;
  memcpy(&bits, data, sizeof bits);
  return bits;
}

// The value those bytes hold.
inline double bits_value(uint32_t bits, ElementKind kind) {
  if (kind != ELEMENT_FLOAT) return static_cast<double>(bits);
  float value;
  memcpy(&value, &bits, sizeof value);
  return static_cast<double>(value);
}

double current_value(const Tracked& point) {
  return point.array == nullptr ? static_cast<double>(clock) : point_element(*point.array, point.index);
}

// Halves the whole run's samples: of every four the least and the
// greatest, in their order, so that no pulse or peak is lost from sight;
// the first and the last are kept.
void thin(std::vector<Sample>& samples) {
  std::vector<Sample> out;
  out.reserve(samples.size() / 2 + 2);
  out.push_back(samples[0]);
  for (size_t k = 1; k < samples.size(); k += 4) {
    size_t least = k, most = k;
    for (size_t j = k; j < k + 4 && j < samples.size(); j++) {
      if (samples[j].value < samples[least].value) least = j;
      if (samples[j].value > samples[most].value) most = j;
    }
    out.push_back(samples[std::min(least, most)]);
    if (least != most) out.push_back(samples[std::max(least, most)]);
  }
  if (out.back().ns != samples.back().ns) out.push_back(samples.back());  // the value the run ends with
  samples.swap(out);
}

inline void remember(Tracked& point, int64_t ns, double value) {
  const Sample sample{ns, value};
  if (keep_whole) {
    point.whole.push_back(sample);
    if (point.whole.size() >= WHOLE_LIMIT) thin(point.whole);
  }
  add_sample(point.past, sample);
  if (point.past.samples.size() >= HISTORY_TRIM) trim_history(point.past, ns);
}

// The tracked index of a variable or point; adds it when there is room.
int track(int8_t var_type, int8_t var_id) {
  for (size_t a = 0; a < point_arrays.size(); a++) {
    const PointArray& array = point_arrays[a];
    if (array.var_type != var_type || var_id < array.first_id || var_id >= array.first_id + array.size) continue;
    const int index = var_id - array.first_id;
    for (size_t t = 1; t < tracked.size(); t++) {
      if (tracked[t].array == &array && tracked[t].index == index) return static_cast<int>(t);
    }
    if (static_cast<int>(tracked.size()) > MAX_SIGNALS) return -1;
    Tracked point;
    point.array = &array;
    point.index = index;
    point.name = point_name(var_type, var_id);
    point.digital = array.element == ELEMENT_BYTE;
    point.kind = array.element;
    point.data = static_cast<const unsigned char*>(array.data) + static_cast<size_t>(index) * static_cast<size_t>(element_bytes(array));
    tracked.push_back(point);
    return static_cast<int>(tracked.size()) - 1;
  }
  return -1;  // time and date: read from the clock, drawn on the axis
}

void find_code_lines(const char* text) {
  program_text = text != nullptr ? text : "";
  not_code.clear();
  not_code.push_back(0);  // editor lines count from 1
  size_t at = 0;
  while (at < program_text.size()) {
    size_t end = program_text.find('\n', at);
    if (end == std::string::npos) end = program_text.size();
    size_t first = at;
    while (first < end && (program_text[first] == ' ' || program_text[first] == '\t' || program_text[first] == '\r')) first++;
    bool code = first < end && program_text[first] != '\'';
    if (code && end - first >= 3 && strncasecmp(program_text.c_str() + first, "rem", 3) == 0 &&
        (end - first == 3 || !isalnum(static_cast<unsigned char>(program_text[first + 3])))) {
      code = false;
    }
    not_code.push_back(code ? 0 : 1);
    if (end == program_text.size()) break;
    at = end + 1;
  }
  line_runs.assign(not_code.size(), 0);
}

void on_start(const char* text) {
  find_code_lines(text);
  tracked.clear();
  tracked.emplace_back();
  tracked[0].name = "clock";
  tracked[0].data = reinterpret_cast<const unsigned char*>(&clock);
  static_assert(sizeof clock == 4, "the clock reads as a count");
  listed.clear();
  stimulus_points.clear();
  auto note = [](Listed& entry, int at) {
    if (at < 0) return;
    if (entry.tracked < 0) entry.tracked = at;
    if (std::find(entry.points.begin(), entry.points.end(), at) == entry.points.end()) entry.points.push_back(at);
  };
  ExpectationInfo info;
  for (int i = 0; scenario_expectation(i, info); i++) {
    Listed entry;
    entry.place = info.place;
    if (info.var_type >= 0) note(entry, track(info.var_type, info.var_id));
    listed.push_back(entry);
  }
  // The properties' points, the first a property compares drawn first.
  property_noted.assign(properties::list.size(), 0);
  for (const properties::Property& p : properties::list) {
    Listed entry;
    entry.place = p.place;
    for (const auto& [type, id] : properties::names_read(p)) note(entry, track(type, id));
    listed.push_back(entry);
  }
  // The points the stimulus drives (set, set for, ramp, pulse), which
  // usually explain a failure: drawn after the failing line's own.
  for (const scenario::Event& event : scenario::events) {
    const bool drives = event.kind == scenario::EVENT_SET || event.kind == scenario::EVENT_SET_FOR ||
                        event.kind == scenario::EVENT_RAMP || event.kind == scenario::EVENT_PULSE;
    if (!drives || event.var_type < 0) continue;
    const int at = track(event.var_type, event.var_id);
    if (at > 0 && std::find(stimulus_points.begin(), stimulus_points.end(), at) == stimulus_points.end()) {
      stimulus_points.push_back(at);
    }
  }
  for (Tracked& point : tracked) {
    point.past.grain = HISTORY_GRAIN;
    remember(point, 0, current_value(point));
  }
  watched_count = 0;
  for (const Tracked& point : tracked) watched[watched_count++] = Watched{point.data, raw_bits(point.data, point.kind), point.kind};
  const int64_t freq = timing.freq > 0 ? timing.freq : 1;
  ns_per_tick = NS % freq == 0 ? NS / freq : 0;
}

// Looks at the tracked points (at most MAX_SIGNALS and the clock) and
// keeps what changed since the last look, stamped now. Called after
// every step, before an expectation is told and at the end: the points
// are read here rather than heard change by change, so that the
// observation layer need not compare every store (what a step, the
// scenario's watch or a model changed in one pass is seen at once, at
// the moment of that pass).
inline void look_at_points() {
  int64_t ns = -1;
  for (size_t t = 0; t < watched_count; t++) {
    const uint32_t bits = raw_bits(watched[t].data, watched[t].kind);
    if (bits == watched[t].bits) continue;
    watched[t].bits = bits;
    const double value = bits_value(bits, watched[t].kind);
    if (ns < 0) ns = now_ns();
    remember(tracked[t], ns, value);
    if (captures.empty()) continue;
    for (Capture& capture : captures) {
      if (!capture.open) continue;
      if (ns > capture.t1) {
        capture.open = false;
        continue;
      }
      add_sample(capture.samples[t], Sample{ns, value});
    }
  }
}

int start_capture(const std::string& place, int64_t fail_ns, int64_t opens, int64_t closes);
void note_property_failures();

void on_step(const StepSeen& step) {
  look_at_points();
  if (!properties::list.empty()) note_property_failures();
  if (step.result == -1) {
    // A run-time error: where the error report points, as FILE:LINE of the program.
    const bool shown = command.line_start >= 0 && command.line_start < machine.code_size;
    const int32_t line = shown ? editor_line(command.line_start) : step.line;
    failures.push_back({{"place", ""},
                        {"line", line},
                        {"what", "run-time error"},
                        {"message", std::string(*error_message(machine.error_code) != '\0' ? error_message(machine.error_code)
                                                                                           : "the program stopped") +
                                        " at " +
                                        format_ticks(run_ticks, timing.freq) + " (" + format_clock(clock) + ")"},
                        {"capture", -1}});
  }
  if (step.line <= 0 || static_cast<size_t>(step.line) >= line_runs.size()) return;
  if (step.code == STMT_BLANK || step.code == STMT_REM) {
    not_code[static_cast<size_t>(step.line)] = 1;
    return;
  }
  if (step.ran) line_runs[static_cast<size_t>(step.line)]++;
}

// The past of point from t0 on, its value at t0 first, as a capture
// of grain ns keeps it.
Thinned history_from(const Tracked& point, int64_t t0, int64_t grain) {
  Thinned out;
  out.grain = grain;
  const std::vector<Sample> past = samples_of(point.past);
  // The last sample at or before t0 (the value then), or the first.
  size_t from = 0;
  while (from + 1 < past.size() && past[from + 1].ns <= t0) from++;
  if (from < past.size() && past[from].ns <= t0) {
    // The value at t0 stays first, whatever the changes of its grain.
    out.samples.push_back(Sample{t0, past[from].value});
    out.bucket_end = (t0 / grain + 1) * grain;
    from++;
  }
  for (size_t k = from; k < past.size(); k++) add_sample(out, past[k]);
  return out;
}

std::string number_text(double value) {
  char text[32];
  snprintf(text, sizeof text, "%.9g", value);
  return text;
}

void on_expectation(const ExpectationSeen& seen) {
  look_at_points();
  if (seen.passed) return;
  json failure;
  failure["place"] = seen.place;
  const bool wait = strncmp(seen.shown, "wait until ", 11) == 0;
  failure["what"] = !seen.reached ? "expectation not reached" : wait ? "wait timed out" : "expectation failed";
  std::string message = seen.shown;
  if (seen.has_actual) message += " (was " + number_text(seen.actual) + ")";
  if (seen.reached) message += " at " + format_ticks(run_ticks, timing.freq) + " (" + format_clock(clock) + ")";
  failure["message"] = message;
  failure["capture"] = -1;
  if (seen.reached) {
    int64_t opens = now_ns();
    int64_t closes = opens;
    ExpectationInfo info;
    for (int i = 0; scenario_expectation(i, info); i++) {
      if (strcmp(info.place, seen.place) != 0) continue;
      if (info.at >= 0) {
        opens = ticks_ns(info.at);
        closes = ticks_ns(info.at + info.length);
      }
      break;
    }
    failure["capture"] = start_capture(seen.place, now_ns(), opens, closes);
  }
  failures.push_back(failure);
}

// Starts the capture of a failure at fail_ns of the expectation or
// property at place, whose window is [opens, closes]: its index among
// captures, -1 when there are too many.
int start_capture(const std::string& place, int64_t fail_ns, int64_t opens, int64_t closes) {
  if (static_cast<int>(captures.size()) >= MAX_CAPTURES) return -1;
  {
    Capture capture;
    capture.place = place;
    capture.fail = fail_ns;
    capture.opens = opens;
    capture.closes = closes;
    // The window drawn: the expectation's own with a quarter of it (at
    // least a second) on each side, at most a minute each side of the
    // failure.
    const int64_t from = std::min(capture.opens, capture.fail);
    const int64_t to = std::max(capture.closes, capture.fail);
    const int64_t margin = std::max((to - from) / 4, NS);
    capture.t0 = std::max<int64_t>(0, std::max(from - margin, capture.fail - 60 * NS));
    // The failing point's last change before the failure, when it came
    // within the minute: the cause is usually there.
    int failing = -1;
    for (const Listed& entry : listed) {
      if (entry.place == place) failing = entry.tracked;
    }
    if (failing > 0) {
      const Tracked& point = tracked[static_cast<size_t>(failing)];
      const Sample last = point.past.count > 0 ? point.past.last : point.past.samples.back();
      if (last.ns > 0 && last.ns < capture.t0 && capture.fail - last.ns <= 60 * NS) {
        capture.t0 = std::max<int64_t>(0, last.ns - std::max((capture.fail - last.ns) / 4, NS / 2));
      }
    }
    capture.t1 = std::min(to + margin, capture.fail + 60 * NS);
    const int64_t grain = std::max<int64_t>((capture.t1 - capture.t0) / CAPTURE_GRAINS, 1);
    for (const Tracked& point : tracked) capture.samples.push_back(history_from(point, capture.t0, grain));
    captures.push_back(std::move(capture));
  }
  return static_cast<int>(captures.size()) - 1;
}

// The properties that failed in the step just ended, as failures with
// their captures: the message as standard error tells it; the window a
// response's wait, a duty window, a count's span, else the moment.
void note_property_failures() {
  for (size_t i = 0; i < properties::list.size() && i < property_noted.size(); i++) {
    const properties::Property& p = properties::list[i];
    if (!p.failed || property_noted[i] != 0) continue;
    property_noted[i] = 1;
    char moment[scenario::MOMENT_TEXT_SIZE];
    scenario::show_moment(p.failed_at, clock, moment);
    std::string message = p.shown + " at " + moment + "; read " + properties::values_read(p);
    if (p.failed_line >= 0) message += "; made false by line " + std::to_string(editor_line(p.failed_line));
    if (p.failed_line == properties::LINE_OUTSIDE) message += "; made false outside the program (the scenario's stimulus or the world)";
    if (p.kind == properties::KIND_RESPONSE) {
      message += p.pending_at_end ? "; the response was still pending when the run ended"
                                  : "; the response did not come within its bound";
    }
    const int64_t fail = ticks_ns(p.failed_at);
    int64_t opens = fail;
    if (p.kind == properties::KIND_RESPONSE) opens = ticks_ns(p.failed_at - p.within);
    if (p.kind == properties::KIND_DUTY) opens = ticks_ns(p.window_end - p.every);
    if (p.kind == properties::KIND_CHANGES) opens = ticks_ns(p.failed_at - p.every);
    json failure = {{"place", p.place}, {"what", "property failed"}, {"message", message}};
    failure["capture"] = start_capture(p.place, fail, std::max<int64_t>(0, std::min(opens, fail)), fail);
    failures.push_back(failure);
  }
}

void on_end(RunEnd end) {
  look_at_points();
  const int64_t ended = now_ns();
  ended_ns = ended;
  for (Capture& capture : captures) {
    if (capture.t1 > ended) capture.t1 = ended;
    capture.open = false;
  }
  end_reason = end == RUN_END ? "end" : end == RUN_ERROR ? "error" : end == RUN_ESC ? "esc" : "limit";
  expectations_at_end = json::array();
  ExpectationInfo info;
  static const char* const states[] = {"pending", "passed", "failed", "not reached"};
  for (int i = 0; scenario_expectation(i, info); i++) {
    expectations_at_end.push_back({{"place", info.place}, {"shown", info.shown}, {"state", states[info.state & 3]}});
  }
  for (const properties::Property& p : properties::list) {
    expectations_at_end.push_back({{"place", p.place}, {"shown", p.shown}, {"state", p.failed ? "failed" : "passed"}});
  }
}

// The changes of a capture worth keeping (indexes from 1): all of them
// when few, else per bucket of the window (380 of them, two pixels of the
// drawing each) the least, the greatest and the last, and the last change
// at or before each marked moment, so that the value there is exact.
std::vector<size_t> kept_changes(const std::vector<Sample>& samples, const Capture& capture) {
  constexpr int64_t BUCKETS = 380;
  std::vector<size_t> kept;
  if (samples.size() <= static_cast<size_t>(2 * BUCKETS) + 1) {
    for (size_t k = 1; k < samples.size(); k++) kept.push_back(k);
    return kept;
  }
  const int64_t span = std::max<int64_t>(capture.t1 - capture.t0, 1);
  const int64_t marks[] = {capture.fail, capture.opens, capture.closes};
  size_t k = 1;
  for (int64_t bucket = 0; bucket < BUCKETS && k < samples.size(); bucket++) {
    const int64_t end = bucket == BUCKETS - 1 ? INT64_MAX : capture.t0 + span * (bucket + 1) / BUCKETS;
    size_t least = 0, most = 0, last = 0;
    std::vector<size_t> at_marks;
    for (; k < samples.size() && samples[k].ns <= end; k++) {
      if (least == 0 || samples[k].value < samples[least].value) least = k;
      if (most == 0 || samples[k].value > samples[most].value) most = k;
      for (int64_t mark : marks) {
        if (samples[k].ns <= mark && (k + 1 == samples.size() || samples[k + 1].ns > mark)) at_marks.push_back(k);
      }
      last = k;
    }
    if (last == 0) continue;
    at_marks.push_back(least);
    at_marks.push_back(most);
    at_marks.push_back(last);
    std::sort(at_marks.begin(), at_marks.end());
    at_marks.erase(std::unique(at_marks.begin(), at_marks.end()), at_marks.end());
    kept.insert(kept.end(), at_marks.begin(), at_marks.end());
  }
  return kept;
}

json diagram_of(const Capture& capture, const std::string& failing_place) {
  json diagram;
  diagram["t0"] = capture.t0;
  diagram["t1"] = capture.t1;
  diagram["fail"] = capture.fail;
  diagram["opens"] = capture.opens;
  diagram["closes"] = capture.closes;
  // The points the failing line names first, then the stimulus points,
  // then the others named.
  std::vector<int> order;
  auto add = [&order](int t) {
    if (t > 0 && std::find(order.begin(), order.end(), t) == order.end()) order.push_back(t);
  };
  for (const Listed& entry : listed) {
    if (entry.place != failing_place) continue;
    add(entry.tracked);
    for (int t : entry.points) add(t);
  }
  for (int t : stimulus_points) add(t);
  for (size_t t = 1; t < tracked.size(); t++) add(static_cast<int>(t));
  json signals = json::array();
  for (int t : order) {
    const std::vector<Sample> samples = samples_of(capture.samples[static_cast<size_t>(t)]);
    if (samples.empty()) continue;
    json changes = json::array();
    for (size_t k : kept_changes(samples, capture)) changes.push_back({samples[k].ns, static_cast<float>(samples[k].value)});
    signals.push_back({{"name", tracked[static_cast<size_t>(t)].name},
                       {"digital", tracked[static_cast<size_t>(t)].digital},
                       {"from", samples[0].ns},
                       {"initial", static_cast<float>(samples[0].value)},
                       {"changes", changes}});
  }
  diagram["signals"] = signals;
  json clock_values = json::array();
  for (const Sample& sample : samples_of(capture.samples[0])) clock_values.push_back({sample.ns, sample.value});
  diagram["clock"] = clock_values;
  return diagram;
}

}  // namespace

Observer report_observer() {
  Observer observer;
  observer.run_start = on_start;
  observer.step_end = on_step;
  observer.expectation = on_expectation;
  observer.run_end = on_end;
  return observer;
}

void report_keep_whole_run(bool keep) { keep_whole = keep; }

nlohmann::json report_whole_run() {
  json diagram;
  diagram["t0"] = 0;
  diagram["t1"] = ended_ns;
  diagram["fail"] = -1;
  diagram["opens"] = -1;
  diagram["closes"] = -1;
  json windows = json::array();
  ExpectationInfo info;
  for (int i = 0; scenario_expectation(i, info); i++) {
    if (info.at >= 0) windows.push_back({ticks_ns(info.at), ticks_ns(info.at + info.length)});
  }
  diagram["windows"] = windows;
  json signals = json::array();
  for (size_t t = 1; t < tracked.size(); t++) {
    const std::vector<Sample>& samples = tracked[t].whole;
    if (samples.empty()) continue;
    json changes = json::array();
    for (size_t k = 1; k < samples.size(); k++) changes.push_back({samples[k].ns, static_cast<float>(samples[k].value)});
    signals.push_back({{"name", tracked[t].name},
                       {"digital", tracked[t].digital},
                       {"from", samples[0].ns},
                       {"initial", static_cast<float>(samples[0].value)},
                       {"changes", changes}});
  }
  diagram["signals"] = signals;
  json clock_values = json::array();
  for (const Sample& sample : tracked.empty() ? std::vector<Sample>() : tracked[0].whole) {
    clock_values.push_back({sample.ns, sample.value});
  }
  diagram["clock"] = clock_values;
  return diagram;
}

void reset_report_record() {
  ended_ns = 0;
  tracked.clear();
  watched_count = 0;
  ns_per_tick = 0;
  listed.clear();
  stimulus_points.clear();
  captures.clear();
  failures = json::array();
  line_runs.clear();
  not_code.clear();
  program_text.clear();
  expectations_at_end = json::array();
  end_reason.clear();
  property_noted.clear();
}

bool report_run_seen() { return !not_code.empty(); }

std::string report_program_text() { return program_text; }

nlohmann::json report_listing_lines() {
  json lines = json::array();
  size_t at = 0;
  for (size_t line = 1; line < not_code.size(); line++) {
    size_t end = program_text.find('\n', at);
    if (end == std::string::npos) end = program_text.size();
    std::string text = program_text.substr(at, end - at);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    lines.push_back({{"text", text}, {"code", not_code[line] == 0}, {"count", line_runs[line]}});
    at = end + 1;
    if (at > program_text.size()) break;
  }
  return lines;
}

nlohmann::json report_failures(const std::string& program) {
  json out = json::array();
  for (const json& failure : failures) {
    json entry = {{"place", failure["place"]}, {"what", failure["what"]}, {"message", failure["message"]}};
    if (failure.contains("line")) entry["place"] = program + ":" + std::to_string(failure["line"].get<int32_t>());
    const int capture = failure["capture"].get<int>();
    if (capture >= 0) entry["diagram"] = diagram_of(captures[static_cast<size_t>(capture)], failure["place"]);
    out.push_back(entry);
  }
  return out;
}

nlohmann::json report_expectations() { return expectations_at_end; }

}  // namespace basic
