#include "driver.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "calendar.h"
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
    out_printf("\nError loading %s\n", path);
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

}  // namespace

int run_basic(int argc, char** argv) {
  derive_timing(host.frequency);
  out_printf("\n\nVelk Basic Interpreter V1.3\n");
  if (argc < 2) {
    out_printf("\nUsage: basic <filename> <mm/dd/yyyy> <hh:mm:ss>\n");
    out_printf("\nSpecifying the date and time is optional, but useful for some testing.\n");
    out_printf("If the date and time is not specified, then the date and time of the\n");
    out_printf("computer will be used.\n\n");
    pause();
    return 0;
  }
  if (argc >= 3) {
    const int64_t v = parse_date_argument(argv[2]);
    if (v > 0) clock = static_cast<uint32_t>(v);
  }
  if (argc >= 4) {
    const float v = parse_time_literal(argv[3]);
    if (v > 0) clock = clock + static_cast<uint32_t>(v);
  }
  out_printf("\nLoading file %s\n", argv[1]);
  char* text = load_text(argv[1]);
  if (text == nullptr) {
    pause();
    return 0;
  }
  const size_t length = strlen(text);
  if (length > static_cast<size_t>(TEXT_LIMIT)) {
    out_printf("Program too large: %zu characters; at most %d.\n", length, TEXT_LIMIT);
    free(text);
    pause();
    return 0;
  }
  out_printf("Init Basic Interpreter.\n");
  attach_program(text);
  if (machine.code_size > DEVICE_TEXT_LIMIT) {
    out_printf("Warning: the program has %d characters; the device holds at most %d.\n", machine.code_size,
               DEVICE_TEXT_LIMIT);
  }
  out_printf("Checking syntax...\n");
  if (check_syntax() != 1) {
    report_error(0);
  } else {
    reset_interpreter();
    out_printf("Syntax check passed. Running program:\n");
    out_printf("Press ESC to quit.\n\n\n\n");
    out_flush();
    run_loop();
  }
  free(text);
  machine.code = nullptr;
  out_printf("\n\n");
  pause();
  return 0;
}

}  // namespace basic
