// The console: every byte the system prints goes through here, in order.
// Output is formatted into a fixed buffer (no allocation), gathered in the
// console's own buffer and written to the console file's descriptor; a
// tap, when set, sees the same bytes (the test bench watches the output
// through it, and in-process tests capture it).
#pragma once

#include <cstddef>
#include <cstdio>

namespace basic {

struct ConsoleSink {
  FILE* file;                               // where output goes (its descriptor); nullptr: nowhere
  bool flush_each;                          // flush after each output statement (a terminal)
  void (*tap)(const char* bytes, size_t n); // sees every byte written; nullptr: none
  bool caret_escape;                        // out_echo shows ESC as "^[" (the output is a terminal)
};

// Starts as stdout, no flush per statement, no tap, ESC echoed as itself.
extern ConsoleSink console;

// Called by out_bytes before the bytes go anywhere, when set: whoever holds
// output of its own for another stream (the trace's buffered standard
// error) writes it out first, so that the two keep their order. nullptr
// by default.
extern void (*before_console_output)();

// Writes n bytes to the console and the tap. They wait in the console's
// buffer (8192 bytes) until it is full, out_statement_done with
// flush_each, or out_flush.
void out_bytes(const char* bytes, size_t n);

// Writes a NUL-terminated text of any length.
void out_text(const char* text);

// Formats with printf rules into a fixed buffer of 512 bytes and writes the
// result; longer results are cut there (no format of the system reaches it).
void out_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Echoes a key read during a run: its byte, except ESC (27) as the two
// characters "^[" when caret_escape is set, as a terminal's own echo shows
// it (the byte would start a control sequence there).
void out_echo(char key);

// Ends one output statement: flushes when flush_each is set, so that what a
// program prints appears at once on a terminal.
void out_statement_done();

// Writes out the console's buffer (after anything the console file's own
// stdio buffer holds); called before every pause and at exit. A write
// that fails drops what it could not write and is remembered.
void out_flush();

// The errno of the first write of the console that failed (0: none), and
// forgetting it.
int out_write_error();
void out_clear_write_error();

// From a signal handler (async-signal-safe): writes out what the console's
// buffer holds with write(2), waiting at most half a second each time
// for the descriptor to take more (a terminal stopped by Ctrl-S takes
// nothing: the rest is dropped, so that the signal still ends the run).
// Returns 0 when that is done (or nothing was held), -1 when the signal interrupted the console's own write: then the
// handler should return at once, and the console raises signal_number
// again as soon as that write has returned, when nothing is left half
// written.
int out_flush_on_signal(int signal_number);

}  // namespace basic
