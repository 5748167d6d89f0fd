// The console: every byte the system prints goes through here, in order.
// Output is formatted into a fixed buffer (no allocation) and written to
// the console file; a tap, when set, sees the same bytes (the test bench
// watches the output through it, and in-process tests capture it).
#pragma once

#include <cstddef>
#include <cstdio>

namespace basic {

struct ConsoleSink {
  FILE* file;                               // where output goes; nullptr: nowhere
  bool flush_each;                          // flush after each output statement (a terminal)
  void (*tap)(const char* bytes, size_t n); // sees every byte written; nullptr: none
};

// Starts as stdout, no flush per statement, no tap.
extern ConsoleSink console;

// Writes n bytes to the console file and the tap.
void out_bytes(const char* bytes, size_t n);

// Writes a NUL-terminated text of any length.
void out_text(const char* text);

// Formats with printf rules into a fixed buffer of 512 bytes and writes the
// result; longer results are cut there (no format of the system reaches it).
void out_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Ends one output statement: flushes when flush_each is set, so that what a
// program prints appears at once on a terminal.
void out_statement_done();

// Flushes the console file; called before every pause and at exit.
void out_flush();

}  // namespace basic
