// The test bench's way into a run: the options, then the driver with the
// hooks that put the limits, the scenarios, virtual time and the trace in
// place.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "testbench/entry.h"
#include "testbench/checker.h"
#include "testbench/options.h"
#include "testbench/suite.h"

#include "testbench/cause.h"
#include "state/console.h"
#include "driver/driver.h"
#include "exec/exec.h"
#include "testbench/run_files.h"
#include "host/host.h"
#include "testbench/junit.h"
#include "testbench/records/observe.h"
#include "testbench/records/records.h"
#include "driver/run_loop.h"
#include "state/state.h"
#include "testbench/clock_words.h"
#include "testbench/explore/explore.h"
#include "testbench/properties/properties.h"
#include "testbench/scenario/failures.h"
#include "testbench/run/files.h"
#include "testbench/run/guard.h"
#include "testbench/run/watch.h"
#include "testbench/trace.h"
#include "testbench/virtual_time.h"
#include "testbench/writable.h"
#include "testbench/scenario/language.h"
#include "testbench/run/program_lookup.h"
#include "testbench/run/scenario_run.h"

namespace basic {

PanelView panel_view;
int (*mutation_campaign)(const Options& options) = nullptr;
ReportView report_view;
EditorTools editor_tools;

namespace {

// The options of the run in progress, for the hooks.
const Options* current = nullptr;
int64_t limit_ticks = -1;
const char* run_text = nullptr;  // the program of the run, for the report of a run-time error
ScenarioHeader header;  // what the scenarios' header lines say

// The status of a way out: the given one when the statuses tell outcomes,
// else 0.
int status(const Options& options, int code) {
  return options.ci || options.check || options.test || options.mutate || options.lsp || options.fmt || options.explore ? code : 0;
}

// Writes the whole text to fd; the errno of the failure, or 0.
int write_whole(int fd, const char* text) {
  size_t left = strlen(text);
  while (left > 0) {
    const ssize_t n = write(fd, text, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    text += n;
    left -= static_cast<size_t>(n);
  }
  return 0;
}

// Under --ci and --check the status tells a failed write: after the run,
// when a write or flush of standard output or standard error failed,
// "basic: write error: STREAM: REASON" on whichever stream still works
// and EXIT_WRITE_ERROR, whatever the run's status was (its output is not
// whole). Otherwise code.
int account_for_write_errors(int code) {
  out_flush();
  fflush(stdout);
  int output_error = out_write_error();
  if (output_error == 0 && ferror(stdout) != 0) output_error = EIO;
  fflush(stderr);
  const bool error_failed = ferror(stderr) != 0;
  if (output_error == 0 && !error_failed) return code;
  char message[160];
  int error_reason = 0;
  if (output_error != 0) {
    snprintf(message, sizeof message, "basic: write error: standard output: %s\n", strerror(output_error));
    error_reason = write_whole(2, message);
  }
  if (error_failed && error_reason == 0) {
    error_reason = write_whole(2, "basic: write error: standard error: an earlier write failed\n");
  }
  if (error_reason != 0) {
    snprintf(message, sizeof message, "basic: write error: standard error: %s\n", strerror(error_reason));
    write_whole(1, message);
  }
  return EXIT_WRITE_ERROR;
}


// Before loading: the time limits and the scenarios, resolved against the
// clock at the start of the run.
bool resolve_limits() {
  const Options& options = *current;
  if (options.ci && !check_before_run(options)) return false;
  limit_ticks = -1;
  // The header's start, unless the command line gave a date.
  if (header.has_start && options.words.size() < 2) clock = header.start;
  if (options.for_seconds > 0) {
    limit_ticks = static_cast<int64_t>(options.for_seconds * static_cast<double>(timing.freq) + 0.5);
  }
  if (!options.until.empty()) {
    uint32_t moment = 0;
    parse_moment(options.until, moment);
    if (moment <= clock) {
      out_flush();
      fprintf(stderr, "basic: --until: %s is not after the start of the run\n", options.until.c_str());
      return false;
    }
    const int64_t until_ticks = static_cast<int64_t>(moment - clock) * timing.freq;
    if (limit_ticks < 0 || until_ticks < limit_ticks) limit_ticks = until_ticks;
  }
  if (!load_scenario_run(options, clock, timing.freq)) return false;
  return open_records(options);
}

// Before the first pass: the watches and the trace.
void start_watching(const char* text) {
  ScenarioStart start;
  start.limit_ticks = limit_ticks;
  start.watch = scenario_active() || limit_ticks >= 0 || current->timeout_seconds > 0;
  start.output = true;  // the output expectations see the run's output only
  start.guard_seconds = current->timeout_seconds > 0 ? current->timeout_seconds : -1;
  begin_scenario_run(start, timing.freq, [text] {
    if (current->ci) run_text = text;
    if (current->trace) use_trace(*current);
    properties::start_run(text, current->fast ? timing.step_period : 0);
    start_records();
    start_observing(text);
  });
  if (current->panel) panel_view.open(*current, text);
}

// After the run: the end expectations and the status.
int finish_run(RunEnd end) {
  if (current->panel) panel_view.close(end, !(current->ci || current->no_pause));
  if (current->ci && end == RUN_ERROR) report_run_error(run_text);
  settle_observing();
  properties::finish_run();
  const ScenarioEnd scenario_end = finish_scenario_run(run_ticks, timing.freq);
  finish_observing(end);
  const int recorded = close_records();
  if (scenario_end.timed_out) {
    out_flush();
    fprintf(stderr, "basic: timed out: the run was stopped after %s of real time (--timeout)\n",
            format_ticks(static_cast<int64_t>(current->timeout_seconds * 1000.0), 1000).c_str());
    fflush(stderr);
    return EXIT_TIMEOUT;
  }
  if (end == RUN_ERROR) return EXIT_RUN_ERROR;
  if (recorded != 0) return recorded;
  return scenario_end.missed > 0 ? EXIT_EXPECTATION : EXIT_OK;
}

// The suite's coverage: every test's tracefile added into the one asked
// for (replaced first, unless --coverage-merge asks to add to it).
bool suite_coverage_adds = false;

void merge_suite_coverage(const std::string& target, const std::vector<std::string>& parts) {
  // Replacing: the parts are gathered beside the target first, which is
  // replaced only once all of them are in.
  const std::string into = suite_coverage_adds ? target : target + ".merging-" + std::to_string(getpid());
  if (into != target) std::remove(into.c_str());
  for (const std::string& part : parts) {
    std::string text;
    std::string why;
    if (FILE* file = fopen(part.c_str(), "rb")) {
      char buffer[4096];
      size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
      fclose(file);
    }
    if (!merge_tracefile(into, text, why)) {
      fprintf(stderr, "basic: --coverage: %s: %s\n", target.c_str(), why.c_str());
      if (into != target) std::remove(into.c_str());
      return;
    }
  }
  if (into != target && !parts.empty() && rename(into.c_str(), target.c_str()) != 0) {
    fprintf(stderr, "basic: --coverage: %s: %s\n", target.c_str(), strerror(errno));
    std::remove(into.c_str());
  }
}

// --lsp and --fmt, through the tools the program set.
int run_editor_tool(const Options& options) {
  int (*tool)(const Options&) = options.lsp ? editor_tools.lsp : editor_tools.fmt;
  if (options.lsp && options.fmt) {
    fprintf(stderr, "basic: --lsp and --fmt exclude each other\n");
    return EXIT_USAGE;
  }
  if (tool == nullptr) {
    fprintf(stderr, "basic: %s: this build has no editor tools\n", options.lsp ? "--lsp" : "--fmt");
    return EXIT_USAGE;
  }
  return account_for_write_errors(tool(options));
}

// Whether the options ask for a report for people (--report, --summary,
// --wavedrom).
bool wants_reports(const Options& options) {
  return !options.report.empty() || !options.summary.empty() || !options.wavedrom.empty();
}

// The reports for people, once their paths passed the guard (which knows
// every input); false after a message.
bool prepare_reports(Options& options, bool reports) {
  if (!reports) return true;
  if (report_view.prepare == nullptr) fprintf(stderr, "basic: --report: this build has no reports\n");
  return report_view.prepare != nullptr && report_view.prepare(options);
}

// A mode of the test bench other than a single run: whether the options
// ask for it, and the mode run (reports: wants_reports), returning the
// exit status.
struct Mode {
  bool (*asked)(const Options& options);
  int (*run)(Options& options, bool reports);
};

int run_mutate_mode(Options& options, bool) {
  if (mutation_campaign != nullptr) return account_for_write_errors(mutation_campaign(options));
  fprintf(stderr, "basic: --mutate: this build has no mutation testing\n");
  return EXIT_USAGE;
}

int run_suite_mode(Options& options, bool reports) {
  if (check_run_files(options) != 0 || !prepare_reports(options, reports) || !record_paths_writable(options)) {
    return EXIT_USAGE;
  }
  suite_coverage_adds = options.coverage_merge;
  register_suite_record("--coverage", merge_suite_coverage);
  const int suite_code = run_suite(options);
  return account_for_write_errors(reports && !report_view.finish(options, suite_code) && suite_code == EXIT_OK ? EXIT_USAGE
                                                                                                             : suite_code);
}

int run_check_mode(Options& options, bool reports) {
  if (!prepare_reports(options, reports)) return EXIT_USAGE;
  return account_for_write_errors(run_checker(options));
}

int run_editor_mode(Options& options, bool reports) {
  if (!prepare_reports(options, reports)) return EXIT_USAGE;
  return run_editor_tool(options);
}

int run_explore_mode(Options& options, bool reports) {
  if (check_run_files(options) != 0 || !prepare_reports(options, reports) || !record_paths_writable(options)) {
    return EXIT_USAGE;
  }
  const int explored = run_explorer(options);
  return account_for_write_errors(reports && !report_view.finish(options, explored) && explored == EXIT_OK ? EXIT_USAGE : explored);
}

// TABLE: the modes, in the order they are chosen; without any of them
// the options make a single run.
constexpr Mode modes[] = {
    {[](const Options& o) { return o.mutate; }, run_mutate_mode},
    {[](const Options& o) { return o.test; }, run_suite_mode},
    {[](const Options& o) { return o.check; }, run_check_mode},
    {[](const Options& o) { return o.lsp || o.fmt; }, run_editor_mode},
    {[](const Options& o) { return o.explore; }, run_explore_mode},
};

int run_options(int argc, char** argv) {
  forget_cause();
  Options options;
  const int parsed = parse_options(argc, argv, options);
  const bool pauses = !(options.ci || options.no_pause || options.check || options.test || options.mutate || options.lsp || options.fmt || options.explore);
  // A bad command line is the bench's, not the device's: status 2 after
  // its one line, without a pause, whatever the other options say.
  if (parsed == 2) return EXIT_USAGE;
  if (parsed == 1) return EXIT_OK;
  const bool reports = wants_reports(options);
  for (const Mode& mode : modes) {
    if (mode.asked(options)) return mode.run(options, reports);
  }
  use_decoded_lines = !options.no_cache;
  if (options.panel) {
    const char* why = panel_view.unusable == nullptr ? "this build has no panel" : panel_view.unusable();
    if (why != nullptr) {
      fprintf(stderr, "basic: --panel: %s\n", why);
      if (pauses) pause_for_key();
      return status(options, EXIT_USAGE);
    }
  }

  begin_guarded_run(options);
  // What the scenarios' header lines say, where the command line is silent.
  header = ScenarioHeader{};
  header.for_seconds = options.for_seconds;
  header.until = options.until;
  read_scenario_headers(options.scenarios, header);
  options.description = header.description;
  if (options.words.empty() && !header.program.empty()) {
    options.owned.push_back(header.program);
    options.words.push_back(options.owned.back().data());
  }
  if (options.for_seconds < 0 && options.until.empty()) {
    options.for_seconds = header.for_seconds;
    options.until = header.until;
  }
  // The run goes on to the driver's own refusal (status 2, and a JUnit
  // report that says the test did not run).
  // Without a program the driver prints its usage text; the reason goes
  // beside it on standard error.
  if (options.ci || options.words.empty()) scenario_program_found(options, header);
  if (options.words.empty() && options.scenarios.empty()) {
    fprintf(stderr, "basic: no program to run: name its FILE, or a scenario whose header has a program line\n");
  }
  if (check_run_files(options) != 0 || !prepare_reports(options, reports) || !record_paths_writable(options)) {
    if (pauses) pause_for_key();
    return status(options, EXIT_USAGE);
  }
  if (options.timeout_seconds < 0 && options.ci) options.timeout_seconds = 600;
  timespec began;
  clock_gettime(CLOCK_MONOTONIC, &began);
  // Under the suite runner the outcome goes back to it in a file (and the
  // failures are recorded for it as for a JUnit report).
  const char* outcome_path = getenv(OUTCOME_VARIABLE);
  if (outcome_path != nullptr && *outcome_path == '\0') outcome_path = nullptr;
  if (outcome_path != nullptr) die_with_suite_runner();
  const bool recording = !options.junit.empty() || outcome_path != nullptr;
  if (recording) start_recording();

  if (options.fast) {
    host.frequency = 1000000000;
    derive_timing(host.frequency);
    use_virtual_time();
  }
  current = &options;
  annotate_failures = options.format == "github";
  DriverHooks hooks;
  hooks.pauses = pauses;
  hooks.exit_statuses = options.ci || options.check;
  hooks.before_load = resolve_limits;
  if (options.ci) hooks.after_load = check_loaded_text;
  hooks.before_run = start_watching;
  hooks.after_run = finish_run;
  if (options.fast) hooks.run = run_in_virtual_time;
  int code = run_words(static_cast<int>(options.words.size()), options.words.data(), hooks);
  if (recording) {
    unwatch_output();
    stop_recording();
  }
  if (!options.junit.empty()) {
    timespec ended;
    clock_gettime(CLOCK_MONOTONIC, &ended);
    const double seconds = static_cast<double>(ended.tv_sec - began.tv_sec) +
                           static_cast<double>(ended.tv_nsec - began.tv_nsec) * 1e-9;
    const int reported = write_single_report(options, code, seconds);
    if (reported != 0 && code == EXIT_OK) code = status(options, reported);
  }
  if (reports && !report_view.finish(options, code) && code == EXIT_OK) code = status(options, EXIT_USAGE);
  current = nullptr;
  annotate_failures = false;
  if (hooks.exit_statuses) code = account_for_write_errors(code);
  if (outcome_path != nullptr) write_outcome(outcome_path, recorded_outcome(code));
  out_clear_write_error();
  return code;
}

}  // namespace

int run_testbench(int argc, char** argv) {
  reset_observing();
  reset_records();
  reset_scenario_run();
  const Host caller_host = host;  // --fast replaces the counter and the keyboard
  const int code = run_options(argc, argv);
  end_guarded_run();
  host = caller_host;
  reset_observing();
  reset_records();
  use_decoded_lines = true;
  reset_scenario_run();
  return code;
}

}  // namespace basic
