#include "driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "calendar/calendar.h"
#include "state/console.h"
#include "exec/exec.h"
#include "host/host.h"
#include "parse/line_parser.h"
#include "diag/report.h"
#include "run_loop.h"
#include "state/state.h"

namespace basic {

void pause_for_key() {
  // What a terminal holds unread (the rest of an escape sequence, keys
  // typed ahead) is not the answer to a prompt not yet shown.
  if (host.discard_input != nullptr) host.discard_input();
  out_printf("Press any key to continue . . . ");
  // The prompt has no line break, so it is flushed here, before the wait can block with it still
  // in the buffer.
  out_flush();
  host.wait_key();
  out_printf("\n");
  out_flush();
}

int open_input(const char* path, InputRefusal& refusal) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info;
  // The kind of file is asked of the open descriptor, not of the path, so the answer holds for the
  // very file that will be read.
  if (fd < 0 || fstat(fd, &info) != 0) {
    if (fd >= 0) close(fd);
    refusal = INPUT_UNREADABLE;
    return -1;
  }
  if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode)) {
    close(fd);
    refusal = S_ISDIR(info.st_mode) ? INPUT_DIRECTORY : INPUT_OTHER_KIND;
    return -1;
  }
  // Clears only O_NONBLOCK and keeps the other flags. Left on, it would make a read from a pipe
  // that is empty for the moment fail instead of waiting for the writer.
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  refusal = INPUT_OPENED;
  return fd;
}

bool read_input(const char* path, std::string& bytes, size_t keep, InputRefusal& refusal, size_t* total) {
  bytes.clear();
  const int fd = open_input(path, refusal);
  if (fd < 0) return false;
  char buffer[65536];
  size_t seen = 0;
  for (;;) {
    if (total == nullptr && bytes.size() >= keep) break;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close may change errno, and the caller needs the value that read left.
      const int error = errno;
      close(fd);
      errno = error;
      refusal = INPUT_UNREADABLE;
      return false;
    }
    if (n == 0) break;
    const size_t got = static_cast<size_t>(n);
    seen += got;
    // Appends only what still fits: with keep 100000, a first full buffer gives 65536 bytes and a
    // second adds 34464.
    if (bytes.size() < keep) bytes.append(buffer, got < keep - bytes.size() ? got : keep - bytes.size());
  }
  close(fd);
  if (total != nullptr) *total = seen;
  return true;
}

const char* refusal_words(InputRefusal refusal) {
  return refusal == INPUT_DIRECTORY    ? "a directory, not a file"
         : refusal == INPUT_OTHER_KIND ? "not a regular file or a pipe"
                                       : nullptr;
}

char* load_text(const char* path, size_t& length) {
  length = 0;
  InputRefusal refusal;
  const int fd = open_input(path, refusal);
  if (fd < 0) {
    out_printf(refusal == INPUT_OTHER_KIND ? "Not a regular file or a pipe: it cannot be loaded.\n"
                                           : "File not found.\n");
    return nullptr;
  }
  // One character beyond the limit tells a text too large.
  const size_t capacity = static_cast<size_t>(TEXT_LIMIT) + 1;
  // One more byte than capacity, for the NUL written after a full buffer.
  char* text = static_cast<char*>(malloc(capacity + 1));
  if (text == nullptr) {
    close(fd);
    out_text("\nError loading ");
    out_text(path);
    out_text("\n");
    return nullptr;
  }
  // Reads until the end, the first NUL (where the text ends) or a full
  // buffer; past a full buffer only counts, in chunks, to the first NUL or
  // the end, for the length that the caller reports.
  size_t kept = 0;
  bool read_failed = false;
  static char chunk[65536];
  for (;;) {
    // room never lets kept pass capacity, so counting starts exactly when the buffer is full, with
    // length equal to kept. A text of TEXT_LIMIT + 5 characters ends with kept at TEXT_LIMIT + 1
    // and length at TEXT_LIMIT + 5.
    const bool counting = kept >= capacity;
    char* into = counting ? chunk : text + kept;
    const size_t room = counting ? sizeof chunk : capacity - kept;
    const ssize_t n = read(fd, into, room);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      read_failed = true;
      break;
    }
    if (n == 0) break;
    const void* nul = memchr(into, '\0', static_cast<size_t>(n));
    const size_t before_nul =
        nul == nullptr ? static_cast<size_t>(n) : static_cast<size_t>(static_cast<const char*>(nul) - into);
    if (counting) {
      length += before_nul;
    } else {
      kept += before_nul;
      length = kept;
    }
    if (nul != nullptr) break;
  }
  close(fd);
  if (read_failed) {
    // A partly read text is dropped whole, so the caller never gets a shortened program.
    free(text);
    length = 0;
    out_printf("File not found.\n");
    return nullptr;
  }
  text[kept] = '\0';
  return text;
}

namespace {

// What the hooks change about the ways out.
bool pauses = true;
// Set with pauses at the start of run_words, before leave or status can read them.
bool exit_statuses = false;

// The status of a way out: the given one when the statuses tell outcomes,
// else 0.
int status(int code) { return exit_statuses ? code : 0; }

// Leaves before anything was loaded: the pause, then the status.
int leave(int code) {
  if (pauses) pause_for_key();
  out_flush();
  return status(code);
}

}  // namespace

int run_words(int count, char* const* words, const DriverHooks& hooks) {
  pauses = hooks.pauses;
  exit_statuses = hooks.exit_statuses;
  run_step = step;
  derive_timing(host.frequency);

  out_printf("\n\nVelk Basic Interpreter V%s\n", INTERPRETER_VERSION);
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
  size_t length = 0;
  char* text = load_text(words[0], length);
  if (text == nullptr) return leave(EXIT_USAGE);
  if (hooks.after_load != nullptr && !hooks.after_load(text, length)) {
    free(text);
    out_flush();
    return leave(EXIT_USAGE);
  }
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
  out_flush();
  run_step = step;
  return status(code);
}

int run_basic(int argc, char** argv) {
  // With argc 0 there is no program name to skip: the count is 0, and run_words prints the usage
  // without reading a word.
  return run_words(argc > 0 ? argc - 1 : 0, argc > 0 ? argv + 1 : argv, DriverHooks{});
}

}  // namespace basic
