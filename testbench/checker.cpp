// The checker (--check): the syntax pass and the warnings over every file
// named, FILE:LINE:COLUMN: error|warning: TEXT on standard error. Under
// --ci the same check runs before the run, and every cause of the exit
// status is told on standard error in the same form.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "testbench/checker.h"

#include "calendar/calendar.h"
#include "testbench/line_numbers.h"
#include "testbench/lint/lint.h"
#include "diag/report.h"
#include "driver/run_loop.h"
#include "state/state.h"
#include "driver/driver.h"
#include "testbench/settings.h"
#include "testbench/clock_words.h"
#include "testbench/run/check.h"

namespace basic {

namespace {

// The settings of the options; false after a message for a bad one.
bool settings_of(const Options& options, LintSettings& settings) {
  settings = default_lint_settings();
  if (!parse_lint_format(options.format, settings.format)) {
    fprintf(stderr, "basic: --format: '%s' is neither gcc nor github\n", options.format.c_str());
    return false;
  }
  std::string bad;
  if (!apply_warn_list(options.warn, settings, bad)) {
    fprintf(stderr, "basic: %s\n", bad_warn_message(bad).c_str());
    return false;
  }
  return true;
}

// The run's settings and file, for the check of the loaded text and the
// report of a run-time error.
LintSettings ci_settings;
const char* ci_path = "";
bool ci_werror = false;  // --werror: a warning of the check stops the run before it starts
std::vector<std::string> ci_start_words;  // the start date and time words the run was given

// The start date and time words, which the run ignores without a word
// when they do not have their shape or give 0; then standard error flushed.
void check_start_words() {
  if (ci_settings.enabled[W_START_WORD]) {
    if (ci_start_words.size() >= 1 && parse_date_argument(ci_start_words[0].c_str()) <= 0) {
      print_diagnostic(stderr, "",
                       Diagnostic{0, 0, false, W_START_WORD, "",
                                  "the start date '" + ci_start_words[0] +
                                      "' is ignored: a date is written mm/dd/yyyy, after 01/01/1970"},
                       ci_settings.format);
    }
    if (ci_start_words.size() >= 2 && parse_time_literal(ci_start_words[1].c_str()) < 0) {
      print_diagnostic(stderr, "",
                       Diagnostic{0, 0, false, W_START_WORD, "",
                                  "the start time '" + ci_start_words[1] + "' is ignored: a time is written hh:mm:ss"},
                       ci_settings.format);
    }
  }
  fflush(stderr);
}

}  // namespace

int run_checker(const Options& options) {
  if (options.words.empty()) {
    fprintf(stderr, "basic: --check needs a program file\n");
    return EXIT_USAGE;
  }
  LintSettings settings;
  if (!settings_of(options, settings)) return EXIT_USAGE;
  LintCounts counts;
  for (char* path : options.words) {
    if (is_scenario_path(path)) {
      check_scenario_file(path, settings, counts);
    } else {
      lint_file(path, settings, counts);
    }
  }
  if (counts.unreadable) return EXIT_USAGE;
  if (counts.errors > 0 || (options.werror && counts.warnings > 0)) return EXIT_EXPECTATION;
  return EXIT_OK;
}

bool check_before_run(const Options& options) {
  if (!settings_of(options, ci_settings)) return false;
  ci_path = options.words[0];
  ci_werror = options.werror;
  ci_start_words.assign(options.words.begin() + 1, options.words.begin() + std::min<size_t>(options.words.size(), 3));
  // A file that cannot be opened is never loaded: said here, with the
  // start words. Anything else is checked once the driver has loaded it.
  // A FIFO is not opened here: a writer that found this reader gone would
  // lose what it writes.
  struct stat info;
  if (stat(ci_path, &info) == 0 && S_ISFIFO(info.st_mode)) return true;
  InputRefusal refusal;
  const int fd = open_input(ci_path, refusal);
  if (fd >= 0) {
    close(fd);
    return true;
  }
  print_diagnostic(stderr, ci_path, Diagnostic{0, 0, true, -1, "file", "cannot read the file"}, ci_settings.format);
  check_start_words();
  return true;
}

bool check_loaded_text(const char* text, size_t length) {
  int warnings = 0;
  if (length > static_cast<size_t>(TEXT_LIMIT)) {
    print_diagnostic(stderr, ci_path, too_large(length), ci_settings.format);
  } else {
    // The driver loads up to the first NUL; the file's size tells how many
    // bytes stood after it (lint_text reads none of them, it counts them).
    size_t size = length;
    struct stat info;
    if (stat(ci_path, &info) == 0 && S_ISREG(info.st_mode) && static_cast<size_t>(info.st_size) > length) {
      size = static_cast<size_t>(info.st_size);
    }
    for (const Diagnostic& d : lint_text(text, size, ci_settings)) {
      print_diagnostic(stderr, ci_path, d, ci_settings.format);
      // A program the device cannot hold runs here all the same.
      if (!d.error || d.warning == W_TOO_LARGE) warnings++;
    }
  }
  check_start_words();
  if (ci_werror && warnings > 0) {
    const std::string what = std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings") +
                             " under --werror: the run does not start";
    print_diagnostic(stderr, ci_path, Diagnostic{0, 0, true, -1, "werror", what}, ci_settings.format);
    fflush(stderr);
    return false;
  }
  return true;
}

void report_run_error(const char* text) {
  const int position = step_line_pos >= 0 ? step_line_pos : 0;
  number_lines(text, machine.code_size);
  int first = position;
  while (first < machine.code_size && (text[first] == ' ' || text[first] == '\t')) first++;
  const char* message = error_message(machine.error_code);
  std::string what = message[0] != '\0' ? message : "the statement failed; the device shows an empty message";
  what += " (run time " + format_ticks(run_ticks, timing.freq) + ")";
  Diagnostic d{editor_line(first), editor_column(text, first), true, -1, "run-time", what};
  print_diagnostic(stderr, ci_path, d, ci_settings.format);
  fflush(stderr);
}

}  // namespace basic
