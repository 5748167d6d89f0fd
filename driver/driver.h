// The program: banner, command line, loading, the syntax pass, the run
// and the common exit with its pause. What is built around the simulator
// (the test bench) takes part only through the hooks below; with the
// default hooks it is the plain simulator: exit status 0 on every path,
// a pause for a key at every way out.
#pragma once

#include <cstddef>
#include <string>

#include "run_loop.h"

namespace basic {

// The interpreter's version, as its banner ("Velk Basic Interpreter V1.3"),
// --version and the language server's serverInfo show it.
inline constexpr const char* INTERPRETER_VERSION = "1.3";

// Exit statuses, of every way the program is used. With the default
// hooks a run returns 0 on every path; the others are returned only when
// DriverHooks::exit_statuses is set. The editor tools (--fmt, --lsp) and
// the test bench return them too.
enum : int {
  EXIT_OK = 0,             // the run ended and every expectation held; a tool did what was asked
  EXIT_EXPECTATION = 1,    // an expectation failed or was not reached; --check: the check failed
  EXIT_NOT_FORMATTED = 1,  // --fmt -l, -d: a file is not laid out as --fmt would lay it out
  EXIT_LSP_FAILED = 1,     // --lsp: the input ended or exit came before shutdown, or an answer could not be sent
  EXIT_USAGE = 2,          // usage, file or scenario error; --ci: the syntax check failed
  EXIT_RUN_ERROR = 3,      // a run-time error
  EXIT_TIMEOUT = 4,        // the run was stopped by --timeout
  EXIT_WRITE_ERROR = 5,    // --ci, --check: a write to standard output or standard error failed
};

// How a caller around the simulator takes part in one run. Every hook may
// be null (then nothing happens at that point).
struct DriverHooks {
  bool pauses = true;          // every way out waits for a key (the plain simulator's way)
  bool exit_statuses = false;  // the status tells the outcome; else 0 on every path
  // After the date and time words have set clock, before the file is
  // loaded. false leaves at once (the pause, EXIT_USAGE); the hook has
  // said why.
  bool (*before_load)() = nullptr;
  // After the text was loaded, before it is attached or refused as too
  // large: the text (NUL after it) and its length (above TEXT_LIMIT for a
  // text that is then refused; only TEXT_LIMIT + 1 characters are kept).
  // false leaves at once (the pause, EXIT_USAGE); the hook has said why.
  bool (*after_load)(const char* text, size_t length) = nullptr;
  // After the syntax pass passed, the interpreter was reset and the
  // running messages were printed and flushed; text is the program.
  void (*before_run)(const char* text) = nullptr;
  // The loop that runs the program, in place of run_loop (which runs when
  // it is null); virtual time puts its own in.
  RunEnd (*run)() = nullptr;
  // After the run loop returned and the output was flushed: the status of
  // the run. Null: EXIT_RUN_ERROR after a run-time error, else EXIT_OK.
  int (*after_run)(RunEnd end) = nullptr;
};

// Runs the whole program for the positional words (words[0] the file,
// then the optional date and time; count may be 0) and returns the exit
// status. Uses host for the counter, the keyboard and the pause, and
// prints through the console.
int run_words(int count, char* const* words, const DriverHooks& hooks);

// The plain simulator for the command-line words (word 0 is the
// program's name, not used): run_words with the default hooks.
int run_basic(int argc, char** argv);

// The built-in wait for a key: the input a terminal holds unread dropped,
// the prompt, one byte of input (not echoed; at the end of input at once),
// a line break.
void pause_for_key();

// Why open_input refused a path.
enum InputRefusal : int8_t {
  INPUT_OPENED = 0,      // not refused
  INPUT_UNREADABLE = 1,  // missing, unreadable, or fstat failed
  INPUT_DIRECTORY = 2,   // a directory
  INPUT_OTHER_KIND = 3,  // a device, a socket: neither a regular file nor a pipe
};

// Opens path for reading as every input of the program is opened: the
// open does not block (a FIFO without a writer would block it for ever;
// its read then gives the end at once), only a regular file or a pipe is
// accepted, and the descriptor returned blocks again (a pipe with a writer
// is read to its end). -1 with the reason in refusal otherwise.
int open_input(const char* path, InputRefusal& refusal);

// Reads path, opened with open_input, into bytes (what it held is
// replaced), keeping at most keep bytes. Without total, reading stops once
// keep bytes are kept; with it, the rest is read and dropped and *total
// counts every byte read. false with the reason in refusal (a read error
// is INPUT_UNREADABLE, with errno set).
bool read_input(const char* path, std::string& bytes, size_t keep, InputRefusal& refusal, size_t* total = nullptr);

// What a refusal is, in the words of a message: "a directory, not a
// file", "not a regular file or a pipe", or nullptr for INPUT_UNREADABLE
// (errno tells why) and INPUT_OPENED.
const char* refusal_words(InputRefusal refusal);

// Opens path with open_input (a FIFO without a writer reads as empty)
// and reads a regular file or a pipe to its end or its first NUL, keeping
// at most TEXT_LIMIT + 1 characters, NUL after them: memory stays bounded
// however large the file. length is the text's length up to its first
// NUL, counted on past what is kept (a text longer than TEXT_LIMIT is
// then refused by the caller with that length). Returns the buffer (the
// caller frees it), or nullptr after printing the reason on the console:
// "File not found." (missing, unreadable, a directory, a read error),
// "Not a regular file or a pipe: it cannot be loaded." (a device, a
// socket).
char* load_text(const char* path, size_t& length);

}  // namespace basic
