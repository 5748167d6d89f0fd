#include "driver.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench.h"
#include "calendar.h"
#include "exec.h"
#include "console.h"
#include "host.h"
#include "line.h"
#include "report.h"
#include "run_loop.h"
#include "state.h"

namespace basic {

namespace {

// The built-in wait for a key: the prompt, one byte of input (not echoed;
// at the end of input at once), a line break.
void pause() {
  out_printf("Press any key to continue . . . ");
  out_flush();
  host.wait_key();
  out_printf("\n");
  out_flush();
}

// Opens path and reads it whole into a buffer of its size plus one, NUL
// after the characters read. Returns the buffer (the caller frees it), or
// nullptr after printing the reason.
char* load_text(const char* path) {
  struct stat info;
  FILE* file = nullptr;
  if (stat(path, &info) == 0 && !S_ISDIR(info.st_mode)) file = fopen(path, "r");
  long size = -1;
  if (file != nullptr && fseek(file, 0, SEEK_END) == 0) size = ftell(file);
  if (file == nullptr || size < 0 || fseek(file, 0, SEEK_SET) != 0) {
    if (file != nullptr) fclose(file);
    out_printf("File not found.\n");
    return nullptr;
  }
  char* text = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
  if (text == nullptr) {
    fclose(file);
    out_text("\nError loading ");
    out_text(path);
    out_text("\n");
    return nullptr;
  }
  const size_t count = fread(text, 1, static_cast<size_t>(size), file);
  const bool read_failed = ferror(file) != 0;
  fclose(file);
  if (read_failed) {
    free(text);
    out_printf("File not found.\n");
    return nullptr;
  }
  text[count] = '\0';
  return text;
}

// What the options change about the ways out.
bool pauses = true;
bool exit_statuses = false;  // --ci or --check: the status tells the outcome

// The status of a way out: the given one when the statuses tell outcomes,
// else 0.
int status(int code) { return exit_statuses ? code : 0; }

// Leaves before anything was loaded: the pause, then the status.
int leave(int code) {
  if (pauses) pause();
  return status(code);
}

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

int run_program(int argc, char** argv) {
  Options options;
  const int parsed = parse_options(argc, argv, options);
  pauses = !(options.ci || options.no_pause || options.check);
  exit_statuses = options.ci || options.check;
  if (parsed == 2) return leave(EXIT_USAGE);
  if (parsed == 1) return 0;
  if (options.check) return run_check(options);

  if (options.fast) host.frequency = 1000000000;
  derive_timing(host.frequency);
  if (options.fast) use_virtual_time();
  const std::vector<char*>& words = options.words;

  out_printf("\n\nVelk Basic Interpreter V1.3\n");
  if (words.empty()) {
    out_printf("\nUsage: basic <filename> <mm/dd/yyyy> <hh:mm:ss>\n");
    out_printf("\nSpecifying the date and time is optional, but useful for some testing.\n");
    out_printf("If the date and time is not specified, then the date and time of the\n");
    out_printf("computer will be used.\n\n");
    return leave(EXIT_USAGE);
  }
  if (words.size() >= 2) {
    const int64_t v = parse_date_argument(words[1]);
    if (v > 0) clock = static_cast<uint32_t>(v);
  }
  if (words.size() >= 3) {
    const float v = parse_time_literal(words[2]);
    if (v > 0) clock = clock + static_cast<uint32_t>(v);
  }

  // The test bench's limits and scenarios, resolved against the start.
  int64_t limit_ticks = -1;
  if (options.for_seconds > 0) {
    limit_ticks = static_cast<int64_t>(options.for_seconds * static_cast<double>(timing.freq) + 0.5);
  }
  if (!options.until.empty()) {
    uint32_t moment = 0;
    parse_moment(options.until, moment);
    if (moment <= clock) {
      out_flush();
      fprintf(stderr, "basic: --until: %s is not after the start of the run\n", options.until.c_str());
      return leave(EXIT_USAGE);
    }
    const int64_t until_ticks = static_cast<int64_t>(moment - clock) * timing.freq;
    if (limit_ticks < 0 || until_ticks < limit_ticks) limit_ticks = until_ticks;
  }
  if (!load_scenarios(options, clock, timing.freq)) {
    out_flush();
    return leave(EXIT_USAGE);
  }

  // The path may be of any length: printed whole, not through the
  // formatting buffer.
  out_text("\nLoading file ");
  out_text(words[0]);
  out_text("\n");
  char* text = load_text(words[0]);
  if (text == nullptr) return leave(EXIT_USAGE);
  const size_t length = strlen(text);
  if (length > static_cast<size_t>(TEXT_LIMIT)) {
    out_printf("Program too large: %zu characters; at most %d.\n", length, TEXT_LIMIT);
    free(text);
    return leave(EXIT_USAGE);
  }
  out_printf("Init Basic Interpreter.\n");
  attach_program(text);
  if (machine.code_size > DEVICE_TEXT_LIMIT) {
    out_printf("Warning: the program has %d characters; the device holds at most %d.\n", machine.code_size,
               DEVICE_TEXT_LIMIT);
  }
  out_printf("Checking syntax...\n");
  int code = EXIT_OK;
  if (check_syntax() != 1) {
    report_error(0);
    code = EXIT_USAGE;
  } else {
    reset_interpreter();
    out_printf("Syntax check passed. Running program:\n");
    out_printf("Press ESC to quit.\n\n\n\n");
    out_flush();
    watch_output();  // the output expectations see the run's output only
    if (scenario_active() || limit_ticks >= 0) start_scenario(limit_ticks);
    if (options.trace) use_trace(text);
    if (run_watch != nullptr) run_watch_at = run_watch(0);
    const RunEnd end = run_loop();
    out_flush();
    const int missed = finish_scenario(run_ticks, timing.freq);
    if (end == RUN_ERROR) {
      code = EXIT_RUN_ERROR;
    } else if (missed > 0) {
      code = EXIT_EXPECTATION;
    }
  }
  free(text);
  machine.code = nullptr;
  out_printf("\n\n");
  if (pauses) pause();
  return status(code);
}

}  // namespace

int run_basic(int argc, char** argv) {
  reset_scenario();
  run_step = step;
  const Host caller_host = host;  // --fast replaces the counter and the keyboard
  const int code = run_program(argc, argv);
  host = caller_host;
  reset_scenario();
  run_step = step;
  return code;
}

}  // namespace basic
