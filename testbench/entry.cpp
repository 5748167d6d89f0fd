// The test bench's way into a run: the options, then the driver with the
// hooks that put the limits, the scenarios, virtual time and the trace in
// place.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console.h"
#include "driver.h"
#include "host.h"
#include "run_loop.h"
#include "state.h"
#include "testbench.h"

namespace basic {

PanelView panel_view;

namespace {

// The options of the run in progress, for the hooks.
const Options* current = nullptr;
int64_t limit_ticks = -1;

// The status of a way out: the given one when the statuses tell outcomes,
// else 0.
int status(const Options& options, int code) { return options.ci || options.check ? code : 0; }

// The checker: no banner and nothing on standard output.
int run_check(const Options& options) {
  if (options.words.empty()) {
    fprintf(stderr, "basic: --check needs a program file\n");
    return EXIT_USAGE;
  }
  const char* path = options.words[0];
  FILE* saved = console.file;
  console.file = nullptr;
  char* text = load_text(path);
  console.file = saved;
  if (text == nullptr) {
    fprintf(stderr, "%s: error: cannot read the file\n", path);
    return EXIT_USAGE;
  }
  const size_t length = strlen(text);
  int result;
  if (length > static_cast<size_t>(TEXT_LIMIT)) {
    fprintf(stderr, "%s: error: program too large: %zu characters; at most %d\n", path, length, TEXT_LIMIT);
    result = EXIT_USAGE;
  } else {
    if (length > static_cast<size_t>(DEVICE_TEXT_LIMIT)) {
      fprintf(stderr, "%s: warning: the program has %zu characters; the device holds at most %d\n", path, length,
              DEVICE_TEXT_LIMIT);
    }
    result = check_program(path, text);
  }
  free(text);
  machine.code = nullptr;
  return result;
}

// Before loading: the time limits and the scenarios, resolved against the
// clock at the start of the run.
bool resolve_limits() {
  const Options& options = *current;
  limit_ticks = -1;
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
  return load_scenarios(options, clock, timing.freq);
}

// Before the first pass: the watches and the trace.
void start_watching(const char* text) {
  watch_output();  // the output expectations see the run's output only
  if (scenario_active() || limit_ticks >= 0) start_scenario(limit_ticks);
  if (current->trace) use_trace(text);
  if (run_watch != nullptr) run_watch_at = run_watch(0);
  if (current->panel) panel_view.open(*current, text);
}

// After the run: the end expectations and the status.
int finish_run(RunEnd end) {
  if (current->panel) panel_view.close(end, !(current->ci || current->no_pause));
  const int missed = finish_scenario(run_ticks, timing.freq);
  if (end == RUN_ERROR) return EXIT_RUN_ERROR;
  return missed > 0 ? EXIT_EXPECTATION : EXIT_OK;
}

int run_options(int argc, char** argv) {
  Options options;
  const int parsed = parse_options(argc, argv, options);
  const bool pauses = !(options.ci || options.no_pause || options.check);
  if (parsed == 2) {
    if (pauses) pause_for_key();
    return status(options, EXIT_USAGE);
  }
  if (parsed == 1) return 0;
  if (options.check) return run_check(options);
  if (options.panel) {
    const char* why = panel_view.unusable == nullptr ? "this build has no panel" : panel_view.unusable();
    if (why != nullptr) {
      fprintf(stderr, "basic: --panel: %s\n", why);
      if (pauses) pause_for_key();
      return status(options, EXIT_USAGE);
    }
  }

  if (options.fast) {
    host.frequency = 1000000000;
    derive_timing(host.frequency);
    use_virtual_time();
  }
  current = &options;
  DriverHooks hooks;
  hooks.pauses = pauses;
  hooks.exit_statuses = options.ci || options.check;
  hooks.before_load = resolve_limits;
  hooks.before_run = start_watching;
  hooks.after_run = finish_run;
  const int code = run_words(static_cast<int>(options.words.size()), options.words.data(), hooks);
  current = nullptr;
  return code;
}

}  // namespace

bool has_options(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    if (argv[i] != nullptr && strncmp(argv[i], "--", 2) == 0) return true;
  }
  return false;
}

int run_testbench(int argc, char** argv) {
  reset_scenario();
  const Host caller_host = host;  // --fast replaces the counter and the keyboard
  const int code = run_options(argc, argv);
  host = caller_host;
  reset_scenario();
  return code;
}

}  // namespace basic
