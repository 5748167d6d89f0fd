// Explored runs against their plain runs (explore_exact.h).
#include "explore_exact.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "driver/run_loop.h"
#include "exec/exec.h"
#include "state/console.h"
#include "state/state.h"
#include "testbench/entry.h"
#include "testbench/explore/parts.h"
#include "testbench/explore/runs.h"
#include "testbench/line_numbers.h"
#include "testbench/names.h"
#include "testbench/properties/properties.h"
#include "testbench/records/observe.h"
#include "testbench/run/files.h"
#include "testbench/run/scenario_run.h"
#include "testbench/scenario/explore_lines.h"
#include "testbench/scenario/language.h"
#include "testbench/scenario/timeline.h"
#include "testbench/world/world.h"

namespace explore_exact {

namespace {

using namespace basic;
using namespace basic::explore;

// A property's verdict after a run.
struct Verdict {
  bool failed = false;
  int64_t at = 0;       // the tick of its failure
  int16_t line = -1;    // the line that made it false (properties.h)
  bool operator==(const Verdict&) const = default;
};

std::vector<Verdict> verdicts() {
  std::vector<Verdict> all;
  for (const properties::Property& p : properties::list) all.push_back(Verdict{p.failed, p.failed_at, p.failed_line});
  return all;
}

std::vector<std::string> property_lines;  // the lines of the properties compared

// What a run showed: its verdicts, how it ended, the changes of the
// watched points and the output, each at the tick of its step.
struct Seen {
  std::vector<Verdict> verdicts;
  bool run_error = false;     // it ended in a run-time error
  int64_t error_at = 0;       // then: the tick of the failing step
  int16_t error_line = -1;    // and the line it began at
  std::vector<explore::Seen> changes;
  OutputRecord output;
  int status = 0;             // the plain run's exit status
};

// The explorer's state as --explore sets it up, for one program and scenario.
struct Loading {
  uint32_t start_clock = CLOCK_START;
};

void forget_exploration() {
  free(program_a.text);
  program_a = Loaded{};
  machine.code = nullptr;
  base_events.clear();
  world_start = world::WorldSnapshot{};
  start_values.clear();
  parts::forget_kept_lines();
  watched.clear();
  watched_last.clear();
  watching_relays = false;
  recording = false;
  against = false;
  reset_scenario_run();
  restore_start_state();
}

bool load_exploration(const std::string& program, const std::string& scenario, Loading& loading) {
  forget_exploration();
  ScenarioHeader header;
  if (!read_scenario_headers({scenario}, header) || header.for_seconds <= 0) return false;
  derive_timing(1000000000);
  period = timing.step_period;
  second_passes = (timing.freq + period - 1) / period;
  tenth_passes = (timing.tenth_threshold + period - 1) / period;
  milliseconds = timing.ticks_per_ms;
  run_length = static_cast<int64_t>(header.for_seconds * static_cast<double>(timing.freq) + 0.5);
  tolerance = 0;
  loading.start_clock = header.has_start ? header.start : CLOCK_START;
  if (!load_program(program, program_a, loading.start_clock)) return false;
  number_lines(program_a.text, static_cast<int>(strlen(program_a.text)));
  reset_scenario_run();
  Options only;
  only.scenarios.push_back(scenario);
  if (!load_scenario_run(only, loading.start_clock, timing.freq)) return false;
  world::take_world_snapshot(world_start);
  if (explore_points.empty()) return false;
  for (const scenario::Event& event : scenario::events) {
    if (event.span == scenario::SPAN_WAIT) return false;
    if (event.kind == scenario::EVENT_EXPECT_VALUE || event.kind == scenario::EVENT_EXPECT_OUTPUT ||
        event.kind == scenario::EVENT_EXPECT_NO_OUTPUT) {
      continue;
    }
    base_events.push_back(event);
  }
  if (!parts::read_kept_lines(scenario)) return false;
  put_snapshot(program_a.start);
  for (const scenario::Event& event : base_events) {
    if (!event.timed && event.kind == scenario::EVENT_SET) store_variable(event.var_type, event.var_id, event.value);
  }
  for (const ExplorePoint& point : explore_points) start_values.push_back(read_variable(point.var_type, point.var_id));
  // Every relay and remote relay, and every point a property reads.
  watch_relays();
  watching_relays = false;  // each point compared after every step
  auto add = [](int8_t type, int8_t id) {
    for (const auto& point : watched) {
      if (point.first == type && point.second == id) return;
    }
    watched.emplace_back(type, id);
  };
  for (const properties::Property& p : properties::list) {
    if (p.kind == properties::KIND_CHANGES) add(p.var_type, p.var_id);
    for (const properties::Program* code : {&p.condition, &p.response}) {
      for (int i = 0; i < code->atom_count; i++) {
        add(code->atoms[i].var_type, code->atoms[i].var_id);
        if (code->atoms[i].other_type >= 0) add(code->atoms[i].other_type, code->atoms[i].other_id);
      }
    }
  }
  watched_last.assign(watched.size(), 0);
  return true;
}

// The explored run of the stimulus, judged (the explorer's own path) and
// then recorded.
bool explore_run(const Stimulus& stimulus, explore::Outcome& outcome, Seen& seen_run, std::string& why) {
  FILE* saved_console = console.file;
  console.file = nullptr;
  listen_console(record_output);
  properties::quiet = true;
  recording = false;
  outcome = run_once(stimulus, run_length);
  seen_run.verdicts = verdicts();
  recording = true;
  seen.clear();
  output_seen = OutputRecord{};
  const explore::Outcome recorded = run_program(program_a, stimulus, base_events, run_length);
  recording = false;
  unlisten_console(record_output);
  console.file = saved_console;
  seen_run.changes = seen;
  seen_run.output = output_seen;
  seen_run.run_error = outcome.found == FOUND_RUN_ERROR;
  seen_run.error_at = outcome.at;
  seen_run.error_line = outcome.line;
  if (recorded.found != outcome.found || recorded.at != outcome.at || recorded.line != outcome.line ||
      verdicts() != seen_run.verdicts) {
    why = "the explored run recording its changes is not the run judged without them";
    return false;
  }
  return true;
}

// --- The plain run, observed ------------------------------------------------

Seen* plain = nullptr;          // what the plain run showed
bool plain_running = false;     // between the observer's run_start and run_end
bool in_step = false;           // a step of the plain run is under way
int16_t plain_position = -1;    // the line the last step began at

bool plain_first = true;       // the first step is yet to come

void plain_start(const char*) {
  plain_running = true;
  plain_first = true;
}

void plain_step_begin(int position, int32_t) {
  // The values as the scenario's start left them, as the explorer takes them.
  if (plain_first) {
    for (size_t i = 0; i < watched.size(); i++) watched_last[i] = read_variable(watched[i].first, watched[i].second);
    plain_first = false;
  }
  plain_position = static_cast<int16_t>(position);
  in_step = true;
}

void plain_step_end(const StepSeen&) {
  in_step = false;
  const int64_t now = run_ticks + period;  // the explorer's tick of this step
  for (size_t i = 0; i < watched.size(); i++) {
    const float value = read_variable(watched[i].first, watched[i].second);
    if (value != watched_last[i]) {
      watched_last[i] = value;
      plain->changes.push_back(explore::Seen{now, static_cast<int32_t>(i), value, plain_position});
    }
  }
}

void plain_run_end(RunEnd end) {
  plain_running = false;
  plain->verdicts = verdicts();
  plain->run_error = end == RUN_ERROR;
  plain->error_at = run_ticks;
  plain->error_line = plain_position;
}

// The bytes a step printed, stamped as the explorer stamps them.
void plain_output(const char* bytes, size_t n) {
  if (!plain_running || !in_step || n == 0) return;
  OutputRecord& record = plain->output;
  const int64_t at = run_ticks + period;
  record.bytes.append(bytes, n);
  if (!record.stretches.empty() && record.stretches.back().at == at) {
    record.stretches.back().end = record.bytes.size();
  } else {
    record.stretches.push_back(explore::Stretch{at, record.bytes.size(), plain_position});
  }
}

bool plain_prepare(Options&) {
  Observer observer;
  observer.run_start = plain_start;
  observer.step_begin = plain_step_begin;
  observer.step_end = plain_step_end;
  observer.run_end = plain_run_end;
  return add_observer(observer) && listen_console(plain_output);
}

bool plain_finish(const Options&, int) { return true; }

// Runs basic --fast --ci --scenario=SCENARIO --report=... PROGRAM in this
// process with standard output and error sent nowhere.
void plain_run(const std::string& scenario, const std::string& program, const std::string& folder, Seen& seen_run) {
  plain = &seen_run;
  plain_running = false;
  in_step = false;
  plain_position = -1;
  const ReportView saved_view = report_view;
  report_view = ReportView{plain_prepare, plain_finish};
  std::vector<std::string> words = {"basic", "--fast", "--ci", "--scenario=" + scenario,
                                    "--report=" + folder + "/report.html", program};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  fflush(stdout);
  fflush(stderr);
  const int saved_out = dup(1);
  const int saved_err = dup(2);
  const int nowhere = open("/dev/null", O_WRONLY);
  const std::string messages = folder + "/messages.txt";
  const int told = open(messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(nowhere, 1);
  dup2(told >= 0 ? told : nowhere, 2);
  close(nowhere);
  if (told >= 0) close(told);
  restore_start_state();  // as a new process starts
  seen_run.status = run_testbench(static_cast<int>(words.size()), argv.data());
  fflush(stdout);
  fflush(stderr);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  report_view = saved_view;
  plain = nullptr;
}

// --- The comparison -----------------------------------------------------------

std::string point_of(int32_t what) {
  return what >= 0 && static_cast<size_t>(what) < watched.size()
             ? point_name(watched[static_cast<size_t>(what)].first, watched[static_cast<size_t>(what)].second)
             : "?";
}

std::string change_text(const explore::Seen& change) {
  char text[96];
  snprintf(text, sizeof text, "%s = %g at tick %lld", point_of(change.what).c_str(), static_cast<double>(change.value),
           static_cast<long long>(change.at));
  return text;
}

// The bytes printed by steps up to the tick end, each byte with its tick.
std::vector<std::pair<int64_t, char>> bytes_until(const OutputRecord& record, int64_t end) {
  std::vector<std::pair<int64_t, char>> bytes;
  size_t from = 0;
  for (const auto& stretch : record.stretches) {
    if (stretch.at > end) break;
    for (size_t i = from; i < stretch.end; i++) bytes.emplace_back(stretch.at, record.bytes[i]);
    from = stretch.end;
  }
  return bytes;
}

// What differs between the explored run (ended at the tick end) and the
// plain run; empty when nothing does.
std::string difference(const explore::Outcome& outcome, const Seen& explored, const Seen& ordinary) {
  int64_t end = LLONG_MAX;
  if (outcome.found >= 0) end = outcome.at;
  if (outcome.found == FOUND_RUN_ERROR) end = outcome.at + period;
  for (size_t i = 0; i < explored.verdicts.size() && i < ordinary.verdicts.size(); i++) {
    Verdict plain_verdict = ordinary.verdicts[i];
    if (plain_verdict.failed && plain_verdict.at > end) plain_verdict = Verdict{};
    const Verdict& e = explored.verdicts[i];
    if (!(e == plain_verdict)) {
      char text[256];
      snprintf(text, sizeof text, "%s: explored %s at tick %lld by line %d, plain run %s at tick %lld by line %d",
               property_lines.size() > i ? property_lines[i].c_str() : "a property", e.failed ? "fails" : "holds",
               static_cast<long long>(e.at), e.line >= 0 ? editor_line(e.line) : e.line,
               plain_verdict.failed ? "fails" : "holds", static_cast<long long>(plain_verdict.at),
               plain_verdict.line >= 0 ? editor_line(plain_verdict.line) : plain_verdict.line);
      return text;
    }
  }
  if (explored.verdicts.size() != ordinary.verdicts.size()) return "the plain run has other properties";
  const bool plain_error = ordinary.run_error && ordinary.error_at + period <= end;
  if (explored.run_error != plain_error ||
      (plain_error && (explored.error_at != ordinary.error_at || explored.error_line != ordinary.error_line))) {
    return "a run-time error: explored " + std::string(explored.run_error ? "at tick " + std::to_string(explored.error_at) : "none") +
           ", plain run " + (plain_error ? "at tick " + std::to_string(ordinary.error_at) : "none");
  }
  std::vector<explore::Seen> plain_changes;
  for (const explore::Seen& change : ordinary.changes) {
    if (change.at <= end) plain_changes.push_back(change);
  }
  for (size_t i = 0; i < std::max(explored.changes.size(), plain_changes.size()); i++) {
    const bool has_e = i < explored.changes.size();
    const bool has_p = i < plain_changes.size();
    if (has_e && has_p && explored.changes[i].at == plain_changes[i].at && explored.changes[i].what == plain_changes[i].what &&
        explored.changes[i].value == plain_changes[i].value &&
        explored.changes[i].line == plain_changes[i].line) {
      continue;
    }
    return "change " + std::to_string(i) + ": explored " + (has_e ? change_text(explored.changes[i]) : "none") +
           ", plain run " + (has_p ? change_text(plain_changes[i]) : "none");
  }
  const auto explored_bytes = bytes_until(explored.output, end);
  const auto plain_bytes = bytes_until(ordinary.output, end);
  for (size_t i = 0; i < std::max(explored_bytes.size(), plain_bytes.size()); i++) {
    const bool has_e = i < explored_bytes.size();
    const bool has_p = i < plain_bytes.size();
    if (has_e && has_p && explored_bytes[i] == plain_bytes[i]) continue;
    auto text = [](bool has, const std::pair<int64_t, char>& byte) {
      return has ? "byte " + std::to_string(static_cast<unsigned char>(byte.second)) + " at tick " + std::to_string(byte.first)
                 : std::string("none");
    };
    return "output byte " + std::to_string(i) + ": explored " + text(has_e, has_e ? explored_bytes[i] : std::make_pair(0L, ' ')) +
           ", plain run " + text(has_p, has_p ? plain_bytes[i] : std::make_pair(0L, ' '));
  }
  return "";
}

}  // namespace

Outcome compare(const std::string& program, const std::string& scenario, const std::string& folder, uint64_t seed,
                int runs) {
  Outcome result;
  FILE* saved_console = console.file;
  // The loader's messages (a program that does not load) go nowhere.
  fflush(stderr);
  const int saved_err = dup(2);
  const int nowhere = open("/dev/null", O_WRONLY);
  dup2(nowhere, 2);
  close(nowhere);
  Loading loading;
  for (int run = 0; run < runs; run++) {
    if (!load_exploration(program, scenario, loading)) break;
    result.loaded = true;
    Random random{seed + static_cast<uint64_t>(run)};
    const Stimulus stimulus = random_stimulus(random);
    explore::Outcome outcome;
    Seen explored;
    std::string why;
    if (!explore_run(stimulus, outcome, explored, why)) {
      result.same = false;
      result.difference = why;
      break;
    }
    result.runs++;
    result.failed_runs += outcome.found != FOUND_NOTHING ? 1 : 0;
    parts::Shrunk as_is;
    as_is.stimulus = stimulus;
    as_is.length = run_length;
    std::string text = parts::counterexample_text(as_is, folder, seed, run, stimulus.size());
    for (const properties::Property& p : properties::list) text += p.line + "\n";
    const std::string path = folder + "/run-" + std::to_string(run) + ".scenario";
    FILE* file = fopen(path.c_str(), "w");
    if (file == nullptr || fputs(text.c_str(), file) < 0 || fclose(file) != 0) {
      result.same = false;
      result.difference = "cannot write " + path;
      break;
    }
    // The words of the explored run, before the plain run forgets them.
    std::string stimulus_text;
    for (const explore::Change& change : stimulus) stimulus_text += "\n  " + parts::change_line(change);
    property_lines.clear();
    for (const properties::Property& p : properties::list) property_lines.push_back(p.line);
    const std::vector<std::pair<int8_t, int8_t>> points = watched;
    Seen ordinary;
    plain_run(path, program, folder, ordinary);
    watched = points;
    number_lines(program_a.text, static_cast<int>(strlen(program_a.text)));
    std::string differs = ordinary.status == 0 || ordinary.status == 1 || ordinary.status == 3
                              ? difference(outcome, explored, ordinary)
                              : "the plain run ends with status " + std::to_string(ordinary.status) + " (" + folder +
                                    "/messages.txt)";
    if (!differs.empty()) {
      result.same = false;
      result.difference = "seed " + std::to_string(seed + static_cast<uint64_t>(run)) + ": " + differs +
                          "\nthe plain scenario: " + path + stimulus_text;
      break;
    }
  }
  forget_exploration();
  console.file = saved_console;
  fflush(stderr);
  dup2(saved_err, 2);
  close(saved_err);
  return result;
}

}  // namespace explore_exact
