#include "driver.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "calendar.h"
#include "console.h"
#include "exec.h"
#include "host.h"
#include "line.h"
#include "report.h"
#include "run_loop.h"
#include "state.h"

namespace basic {

void pause_for_key() {
  out_printf("Press any key to continue . . . ");
  out_flush();
  host.wait_key();
  out_printf("\n");
  out_flush();
}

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

namespace {

// What the hooks change about the ways out.
bool pauses = true;
bool exit_statuses = false;

// The status of a way out: the given one when the statuses tell outcomes,
// else 0.
int status(int code) { return exit_statuses ? code : 0; }

// Leaves before anything was loaded: the pause, then the status.
int leave(int code) {
  if (pauses) pause_for_key();
  return status(code);
}

}  // namespace

int run_words(int count, char* const* words, const DriverHooks& hooks) {
  pauses = hooks.pauses;
  exit_statuses = hooks.exit_statuses;
  run_step = step;
  derive_timing(host.frequency);

  out_printf("\n\nVelk Basic Interpreter V1.3\n");
  if (count <= 0) {
    out_printf("\nUsage: basic <filename> <mm/dd/yyyy> <hh:mm:ss>\n");
    out_printf("\nSpecifying the date and time is optional, but useful for some testing.\n");
    out_printf("If the date and time is not specified, then the date and time of the\n");
    out_printf("computer will be used.\n\n");
    return leave(EXIT_USAGE);
  }
  if (count >= 2) {
    const int64_t v = parse_date_argument(words[1]);
    if (v > 0) clock = static_cast<uint32_t>(v);
  }
  if (count >= 3) {
    const float v = parse_time_literal(words[2]);
    if (v > 0) clock = clock + static_cast<uint32_t>(v);
  }
  if (hooks.before_load != nullptr && !hooks.before_load()) {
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
    if (hooks.before_run != nullptr) hooks.before_run(text);
    const RunEnd end = hooks.run != nullptr ? hooks.run() : run_loop();
    out_flush();
    if (hooks.after_run != nullptr) {
      code = hooks.after_run(end);
    } else if (end == RUN_ERROR) {
      code = EXIT_RUN_ERROR;
    }
  }
  free(text);
  machine.code = nullptr;
  out_printf("\n\n");
  if (pauses) pause_for_key();
  run_step = step;
  return status(code);
}

int run_basic(int argc, char** argv) {
  return run_words(argc > 0 ? argc - 1 : 0, argc > 0 ? argv + 1 : argv, DriverHooks{});
}

}  // namespace basic
