// The explorer: the program loaded once, each run put back to the
// snapshot taken after loading, the stimulus made from the seed, the runs
// spread over jobs by block, the lowest failure shrunk, saved and told.
#include "testbench/explore/explore.h"

#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <pugixml.hpp>

#include "testbench/clock_words.h"
#include "state/console.h"
#include "diag/report.h"
#include "driver/driver.h"
#include "exec/exec.h"
#include "testbench/junit.h"
#include "testbench/suite.h"
#include "parse/line_parser.h"
#include "testbench/line_numbers.h"
#include "testbench/names.h"
#include "state/points.h"
#include "testbench/records/observe.h"
#include "testbench/explore/findings.h"
#include "testbench/explore/limits.h"
#include "testbench/explore/runs.h"
#include "testbench/properties/properties.h"
#include "testbench/safety/safety.h"
#include "driver/run_loop.h"
#include "testbench/scenario/failures.h"
#include "testbench/run/files.h"
#include "testbench/scenario/timeline.h"
#include "testbench/run/scenario_run.h"
#include "testbench/run/watch.h"
#include "state/snapshot.h"
#include "state/state.h"
#include "testbench/scenario/language.h"
#include "testbench/world/field_logs.h"
#include "testbench/world/world.h"
#include "testbench/explore/parts.h"

namespace basic {

// Filled by explore_with and keep_trace for the reports. run_explorer empties it at the start and
// leaves it filled at the end, so that the reports can read it after the exploration.
ExploreFindings explore_findings;

namespace {

using namespace explore;
using namespace explore::parts;
using explore::Change;  // not the observers' Change (observe.h)

// --- Loading --------------------------------------------------------------

// Loads a scenario file into the timeline, the properties and the explore lines.
// The world's snapshot is taken then, before any run: each run starts
// from it. The noise takes the seed a plain run takes by default, so that
// a counterexample replays under --scenario alone.
bool load_scenario_file(const std::string& path, uint32_t start_clock) {
  reset_scenario_run();
  Options only;
  only.scenarios.push_back(path);
  const bool loaded = load_scenario_run(only, start_clock, timing.freq);
  world::take_world_snapshot(world_start);
  return loaded;
}

// The JUnit report of the exploration: a testcase per property. 0, or
// save_report's status after a message on standard error.
int write_junit(const Options& options, const std::string& name, const std::string& failure_text, int32_t found,
                double seconds) {
  pugi::xml_document document;
  pugi::xml_node suite = begin_report(document, "basic --explore " + name);
  auto testcase = [&](const std::string& title, bool failed) {
    pugi::xml_node node = suite.append_child("testcase");
    node.append_attribute("name") = xml_text(title).c_str();
    node.append_attribute("classname") = "explore";
    node.append_attribute("time") = "0";
    if (failed) {
      pugi::xml_node element = node.append_child("failure");
      element.append_attribute("message") = xml_text(title).c_str();
      element.append_attribute("type") = "property failed";
      element.append_child(pugi::node_pcdata).set_value(xml_text(failure_text).c_str());
    }
  };
  for (size_t i = 0; i < properties::list.size(); i++) {
    testcase(properties::list[i].place + ": " + properties::list[i].shown, found == static_cast<int32_t>(i));
  }
  testcase("the runs end without a run-time error", found == explore::FOUND_RUN_ERROR);
  if (against) testcase(program_a.path + " agrees with " + program_b.path, found == explore::FOUND_DISAGREE);
  end_report(suite, seconds);
  return save_report(document, options.junit);
}

int explore_with(const Options& options) {
  if (options.words.empty()) {
    fprintf(stderr, "basic: --explore: name the scenario: basic --explore SCENARIO [PROGRAM]\n");
    return EXIT_USAGE;
  }
  const std::string scenario_path = options.words[0];
  if (!missing_scenario_file({scenario_path}).empty()) {
    fprintf(stderr, "%s: error: file not found\n", scenario_path.c_str());
    return EXIT_USAGE;
  }
  ScenarioHeader header;
  read_scenario_headers({scenario_path}, header);
  const std::string program_path = options.words.size() > 1 ? std::string(options.words[1]) : header.program;
  if (program_path.empty()) {
    fprintf(stderr, "basic: --explore: %s names no program: give one after the scenario\n", scenario_path.c_str());
    return EXIT_USAGE;
  }
  const double seconds = options.for_seconds > 0 ? options.for_seconds : header.for_seconds;
  if (seconds <= 0) {
    fprintf(stderr, "basic: --explore: %s: each run needs its length: 'for DURATION' (or --for)\n", scenario_path.c_str());
    return EXIT_USAGE;
  }
  derive_timing(1000000000);
  period = timing.step_period;
  second_passes = (timing.freq + period - 1) / period;
  tenth_passes = (timing.tenth_threshold + period - 1) / period;
  milliseconds = timing.ticks_per_ms;
  run_length = static_cast<int64_t>(seconds * static_cast<double>(timing.freq) + 0.5);
  tolerance = static_cast<int64_t>(options.tolerance_seconds * static_cast<double>(timing.freq) + 0.5);
  const uint32_t start_clock = header.has_start ? header.start : CLOCK_START;

  if (!load_program(program_path, program_a, start_clock)) return EXIT_USAGE;
  against = !options.against.empty();
  if (against && !load_program(options.against, program_b, start_clock)) return EXIT_USAGE;
  if (against) watch_relays();
  if (against) attach_program(program_a.text);
  number_lines(program_a.text, static_cast<int>(strlen(program_a.text)));
  for (const char* c = program_a.text; *c != '\0';) {
    const char* end = c;
    while (*end != '\0' && *end != '\n') end++;
    bool blank = true;
    for (const char* k = c; k < end; k++) blank = blank && (*k == ' ' || *k == '\t' || *k == '\r');
    program_lines += blank ? 0 : 1;
    c = *end == '\0' ? end : end + 1;
  }

  // Every run starts from one snapshot of the interpreter, the timeline
  // and the world (its models, noise and logs).
  if (!load_scenario_file(scenario_path, start_clock)) return EXIT_USAGE;
  if (explore_points.empty() && !explores_start() && !explore_clock.jumps) {
    fprintf(stderr, "basic: --explore: %s has no explore line (explore NAME, NAME every D to D2)\n", scenario_path.c_str());
    return EXIT_USAGE;
  }
  if (explores_start()) {
    // A time written as a moment counts from the scenario's start, which each run moves.
    const std::string place = moment_written_line(scenario_path);
    if (!place.empty()) {
      fprintf(stderr, "%s: error: the start of each run is explored: write this line's times from the start (at 5s), not as moments\n",
              place.c_str());
      return EXIT_USAGE;
    }
    // So does a log's clock time: its rows would not move with the start.
    const std::string log = world::log_with_clock_times();
    if (!log.empty()) {
      fprintf(stderr, "%s: error: the start of each run is explored: write the log's times from the start (12.5, 90s), not as clock times\n",
              log.c_str());
      return EXIT_USAGE;
    }
  }
  base_events.clear();
  for (const scenario::Event& event : scenario::events) {
    if (event.span == scenario::SPAN_WAIT) {
      fprintf(stderr, "%s: error: an explored scenario holds no 'wait' lines\n", event.place.c_str());
      return EXIT_USAGE;
    }
    if (event.kind == scenario::EVENT_EXPECT_VALUE || event.kind == scenario::EVENT_EXPECT_OUTPUT ||
        event.kind == scenario::EVENT_EXPECT_NO_OUTPUT) {
      continue;  // the explorer looks at the properties
    }
    base_events.push_back(event);
  }
  if (against) properties::list.clear();  // the two programs' agreement is what is looked at
  const std::vector<ExplorePoint> points = explore_points;
  const std::vector<properties::Property> property_list = properties::list;
  for (const properties::Property& p : properties::list) explore_findings.properties.emplace_back(p.place, p.shown);
  read_kept_lines(scenario_path);
  // Each point's value at the start: its header set, else the snapshot's.
  put_snapshot(program_a.start);
  for (const scenario::Event& event : base_events) {
    if (!event.timed && event.kind == scenario::EVENT_SET) store_variable(event.var_type, event.var_id, event.value);
  }
  for (const ExplorePoint& point : explore_points) start_values.push_back(read_variable(point.var_type, point.var_id));
  // The limits the values and dwells are drawn at: the programs' and the properties'.
  {
    ProgramLimits found_limits;
    read_limits(program_a.text, letters, &property_list, found_limits);
    if (against) read_limits(program_b.text, letters, nullptr, found_limits);
    set_limits(found_limits);
  }

  const std::string name = counterexample_name(scenario_path);
  const std::string dir = counterexample_folder(scenario_path, options);
  {
    const std::string why = why_no_folder(dir);
    if (!why.empty()) {
      fprintf(stderr, "basic: --explore: cannot save counterexamples in %s: %s\n", dir.c_str(), why.c_str());
      return EXIT_USAGE;
    }
  }
  int shard_index = 0;
  int shard_count = 1;
  if (!find_suite_shard(options, shard_index, shard_count)) return EXIT_USAGE;
  fprintf(stderr, "explore %s: %s%s%s, seed %llu, %d runs of %s%s\n", scenario_path.c_str(), program_a.path.c_str(),
          against ? " against " : "", against ? program_b.path.c_str() : "",
          static_cast<unsigned long long>(options.seed), options.runs, duration_text(run_length).c_str(),
          shard_count > 1 ? (", shard " + std::to_string(shard_index + 1) + "/" + std::to_string(shard_count)).c_str() : "");
  FILE* saved_console = console.file;
  console.file = nullptr;
  listen_console(record_output);
  properties::quiet = true;

  // The saved counterexamples first.
  int replay_failed = 0;
  for (const std::string& path : saved_counterexamples(dir, name)) {
    ScenarioHeader saved;
    read_scenario_headers({path}, saved);
    // A counterexample starts where its start line says.
    const uint32_t saved_start = saved.has_start ? saved.start : start_clock;
    const Stimulus starting{Change{0, explore::START_POINT, 0, saved_start}};
    if (!load_scenario_file(path, saved_start)) {
      replay_failed++;
      explore_findings.replays_failing.push_back(path);
      continue;
    }
    const int64_t length = saved.for_seconds > 0 ? static_cast<int64_t>(saved.for_seconds * 1e9 + 0.5) : run_length;
    properties::quiet = false;
    std::vector<scenario::Event> lines = scenario::events;
    std::vector<ExplorePoint> none;
    explore_points.swap(none);
    if (!against) {
      const Outcome outcome = run_program(program_a, starting, lines, length);
      const bool failed = outcome.found != explore::FOUND_NOTHING || scenario::failed > 0;
      if (failed && outcome.found == explore::FOUND_RUN_ERROR) fprintf(stderr, "%s: the run ends in a run-time error\n", path.c_str());
      fprintf(stderr, "replay %s: %s\n", path.c_str(), failed ? "fails again" : "passes");
      replay_failed += failed ? 1 : 0;
      if (failed) explore_findings.replays_failing.push_back(path);
    } else {
      base_events.swap(lines);
      const Outcome outcome = run_once(starting, length);
      base_events.swap(lines);
      fprintf(stderr, "replay %s: %s\n", path.c_str(), outcome.found != explore::FOUND_NOTHING ? "fails again" : "passes");
      replay_failed += outcome.found != explore::FOUND_NOTHING ? 1 : 0;
      if (outcome.found != explore::FOUND_NOTHING) explore_findings.replays_failing.push_back(path);
    }
    properties::quiet = true;
  }
  if (replay_failed > 0) {
    unlisten_console(record_output);
    console.file = saved_console;
    fprintf(stderr, "explore: %d saved counterexample%s of %s still fail%s; mend the program first\n", replay_failed,
            replay_failed == 1 ? "" : "s", scenario_path.c_str(), replay_failed == 1 ? "s" : "");
    return EXIT_EXPECTATION;
  }
  // The replays loaded their own worlds: the scenario's again.
  if (!load_scenario_file(scenario_path, start_clock)) return EXIT_USAGE;
  explore_points = points;
  properties::list = property_list;
  properties::quiet = true;

  const int64_t block_count = (options.runs + explore::BLOCK_RUNS - 1) / explore::BLOCK_RUNS;
  std::vector<int64_t> blocks;
  for (int64_t b = 0; b < block_count; b++) {
    if (b % shard_count == shard_index) blocks.push_back(b);
  }
  int jobs = options.jobs;
  if (jobs <= 0) jobs = static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
  show_progress = isatty(2) != 0;
  clock_gettime(CLOCK_MONOTONIC, &began);
  Tally tally;
  memset(lines_hit, 0, sizeof lines_hit);
  run_blocks(blocks, options.seed, options.runs, jobs, tally);
  const double explored_seconds = seconds_since(began);
  progress(tally, true);
  std::sort(tally.failed_runs.begin(), tally.failed_runs.end());

  int code = EXIT_OK;
  std::string failure_text;
  int32_t found = explore::FOUND_NOTHING;
  if (!tally.failures.empty()) {
    code = EXIT_EXPECTATION;
    const Failure& first = tally.failures.front();
    timespec shrink_began;
    clock_gettime(CLOCK_MONOTONIC, &shrink_began);
    Shrunk shrunk = shrink(first);
    shrunk.strategy = first.strategy;
    const double shrink_seconds = seconds_since(shrink_began);
    found = shrunk.outcome.found;
    const std::string place = found >= 0 ? properties::list[static_cast<size_t>(found)].place : scenario_path;
    scenario::frequency_used = timing.freq;
    char moment[scenario::MOMENT_TEXT_SIZE];
    // The clock at the failure: the run's start, the whole seconds run and the clock's jumps.
    scenario::show_moment(shrunk.outcome.at, clock_at(shrunk.stimulus, shrunk.outcome.at), moment);
    failure_text = place + ": " + (found >= 0 ? "property failed: " : "") + what_failed(found) + " at " + moment;
    if (found == explore::FOUND_RUN_ERROR) {
      // The cause as the device tells it, as a plain run reports it.
      const char* message = error_message(shrunk.outcome.error);
      failure_text += std::string(": ") + (message[0] != '\0' ? message : "the statement failed; the device shows an empty message");
    }
    if (found >= 0) {
      run_once(shrunk.stimulus, shrunk.length);
      const properties::Property& p = properties::list[static_cast<size_t>(found)];
      failure_text += "; read " + properties::values_read(p);
      if (p.pending_at_end) failure_text += "; the response was still pending when the run ended";
    }
    fprintf(stderr, "%s\n", failure_text.c_str());
    if (found == explore::FOUND_DISAGREE) {
      explore_findings.divergence = divergence_lines(shrunk);
      for (const std::string& side : explore_findings.divergence) {
        fprintf(stderr, "  %s\n", side.c_str());
      }
    }
    const std::string line = program_line(program_a, shrunk.outcome.line);
    if (!line.empty() && found >= 0) fprintf(stderr, "  made false by %s\n", line.c_str());
    if (found >= 0 && shrunk.outcome.line == properties::LINE_OUTSIDE) {
      fprintf(stderr, "  made false outside the program: the scenario's stimulus or the world\n");
    }
    if (!line.empty() && found == explore::FOUND_RUN_ERROR) fprintf(stderr, "  failed at %s\n", line.c_str());
    fprintf(stderr, "  found in run %d (%s); shrunk from %zu to %zu stimulus changes in %d runs (%.2f s)\n", first.run,
            strategy_word(first.strategy), first.stimulus.size(), shrunk.stimulus.size(), shrunk.tries, shrink_seconds);
    fprintf(stderr, "  stimulus:\n");
    for (const Change& change : shrunk.stimulus) fprintf(stderr, "    %s\n", change_line(change).c_str());
    print_trace(shrunk);
    keep_trace(shrunk);
    ExploreFindings& kept = explore_findings;
    kept.found = true;
    kept.place = place;
    kept.what = found >= 0 ? "property failed" : found == explore::FOUND_RUN_ERROR ? "run-time error" : "programs disagree";
    kept.message = failure_text.substr(place.size() + 2 + (found >= 0 ? 17 : 0));
    kept.program_line = shrunk.outcome.line >= 0 && found != explore::FOUND_DISAGREE ? editor_line(shrunk.outcome.line) : 0;
    kept.program_line_text = kept.program_line > 0 ? line.substr(line.find(':', program_a.path.size() + 1) + 2) : "";
    kept.found_run = first.run;
    kept.found_changes = first.stimulus.size();
    kept.strategy = strategy_word(first.strategy);
    for (const Change& change : shrunk.stimulus) kept.stimulus.push_back(change_line(change));
    kept.start_clock = run_start(shrunk.stimulus);
    mkdir(dir.c_str(), 0777);
    const std::string base = dir + "/" + name + "-" + std::to_string(options.seed);
    const std::string counterexample = counterexample_text(shrunk, dir, options.seed, first.run, first.stimulus.size());
    std::string why;
    const std::string path = save_counterexample(base, counterexample, why);
    if (!path.empty()) {
      fprintf(stderr, "counterexample: %s\n", path.c_str());
      kept.counterexample = path;
      kept.counterexample_text = counterexample;
    } else {
      fprintf(stderr, "basic: --explore: cannot write %s.scenario: %s\n", base.c_str(), why.c_str());
      code = EXIT_USAGE;
    }
  }
  unlisten_console(record_output);
  console.file = saved_console;
  std::string runs_list;
  for (size_t i = 0; i < tally.failed_runs.size() && i < 20; i++) {
    runs_list += (i == 0 ? "" : " ") + std::to_string(tally.failed_runs[i]);
  }
  if (tally.failed_runs.size() > 20) runs_list += " ...";
  std::string found_by;  // the strategy of the failure shrunk
  if (!tally.failures.empty()) {
    found_by = "; run " + std::to_string(tally.failures.front().run) + " found by " +
               strategy_word(tally.failures.front().strategy);
  }
  fprintf(stderr, "explore: %d runs, %.0f runs/s, %d of %d lines covered, %zu failed%s%s%s\n", tally.runs_done,
          explored_seconds > 0 ? tally.runs_done / explored_seconds : 0.0, count_lines(tally.lines), program_lines,
          tally.failed_runs.size(), runs_list.empty() ? "" : ": runs ", runs_list.c_str(), found_by.c_str());
  explore_findings.ended = true;
  explore_findings.scenario = scenario_path;
  explore_findings.program = program_a.path;
  explore_findings.against = against ? program_b.path : "";
  explore_findings.seed = options.seed;
  explore_findings.runs = tally.runs_done;
  explore_findings.seconds = explored_seconds;
  explore_findings.lines_covered = count_lines(tally.lines);
  explore_findings.program_lines = program_lines;
  explore_findings.failed_runs = static_cast<int>(tally.failed_runs.size());
  for (int i = 0; i <= TEXT_LIMIT; i++) {
    if (tally.lines[i] != 0) explore_findings.hit_lines.push_back(editor_line(static_cast<int16_t>(i)));
  }
  std::sort(explore_findings.hit_lines.begin(), explore_findings.hit_lines.end());
  if (!options.junit.empty()) {
    // The failure as standard error tells it: the verdict, then --against's sides.
    std::string junit_text = failure_text;
    for (const std::string& side : explore_findings.divergence) junit_text += "\n" + side;
    const int written = write_junit(options, scenario_path, junit_text, found, explored_seconds);
    if (written != 0) code = written;
  }
  return code;
}

}  // namespace

std::vector<std::string> explore_replayed_files(const Options& options) {
  if (options.words.empty()) return {};
  const std::string scenario_path = options.words[0];
  return saved_counterexamples(counterexample_folder(scenario_path, options), counterexample_name(scenario_path));
}

int run_explorer(const Options& options) {
  explore_findings = ExploreFindings{};
  const int code = explore_with(options);
  run_step = step;
  run_watch = nullptr;
  free(program_a.text);
  free(program_b.text);
  program_a = Loaded{};
  program_b = Loaded{};
  machine.code = nullptr;
  base_events.clear();
  world_start = world::WorldSnapshot{};
  start_values.clear();
  forget_kept_lines();
  set_limits(ProgramLimits{});
  program_lines = 0;
  against = false;
  watching_relays = false;
  reset_scenario_run();
  return code;
}

}  // namespace basic
