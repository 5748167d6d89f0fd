// Helpers of every test program that need nothing of the simulator: a
// file read whole, a text split into lines, a monotonic clock for the
// deadlines of tests that drive a process, and runs of the built basic
// as a child process.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

// The bytes of the file at path; empty when it cannot be read.
std::string read_file(const std::string& path);

// Every file under dir and what it holds (a symbolic link as "-> TARGET"),
// by its path relative to dir: a folder's state, to compare before and
// after a run that must leave it alone.
std::map<std::string, std::string> files_under(const std::string& dir);

// The lines of a text, each without its line feed (a last line without
// one included; nothing after a last line feed).
std::vector<std::string> lines_of(const std::string& text);

// Milliseconds of a monotonic clock, for deadlines.
int64_t now_ms();

// How run_basic and start_basic start the built basic (the binary the
// build names in BASIC_BINARY). Every child starts in its folder with
// standard input /dev/null and without the sharding variables of the
// test program that runs it (CTest's or gtest's).
struct RunSettings {
  std::vector<std::string> environment;  // NAME=VALUE settings added to the child's environment
  std::string out_to;                    // a file standard output is written to (opened, not made);
                                         // empty: standard output is captured
  void (*before_exec)() = nullptr;       // what the child does last before it becomes basic (a lower limit, ...)
  long file_size = -1;                   // RLIMIT_FSIZE in bytes, SIGXFSZ ignored (a write then fails
                                         // with EFBIG); -1 none
  int deadline_s = 0;                    // the child is killed after this many seconds; 0 never
  double term_after_s = -1;              // SIGTERM is sent after this many seconds; -1 never
};

// The settings that add environment (NAME=VALUE each) and nothing else.
RunSettings with_environment(const std::vector<std::string>& environment);

// The settings that send standard output to the file at path (opened,
// not made) and nothing else.
RunSettings output_to(const std::string& path);

// What a run of the built basic gave.
struct BasicRun {
  int status = -1;     // the exit status; 128 + N for signal N; -2 killed at the deadline; -1 not started
  double seconds = 0;  // real time from the start to the end
  std::string out;     // standard output (empty when it went to RunSettings::out_to)
  std::string err;     // standard error
};

// Runs the built basic with words (word 0 is added) in folder to its end,
// both standard streams read through pipes while it runs (so that a file
// size limit bears on the files it writes alone).
BasicRun run_basic(const std::string& folder, const std::vector<std::string>& words, const RunSettings& settings = {});

// Starts the built basic with words in folder without waiting for it,
// standard output and standard error written to out_path and err_path
// (made or emptied); environment and before_exec as run_basic takes them.
// Returns its pid (the caller waits for it), or -1 when fork failed.
pid_t start_basic(const std::string& folder, const std::vector<std::string>& words, const std::string& out_path,
                  const std::string& err_path, const RunSettings& settings = {});

}  // namespace testing_support
