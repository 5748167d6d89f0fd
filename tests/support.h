// Shared fixtures of the in-process tests: a program attached from a
// string, the console captured into a string, and a scripted host whose
// counter and keys advance as the test says.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "helpers.h"

namespace testing_support {

// Puts every global back to its process-start state, copies text (which
// may hold NULs; only the part before the first one is the program) into
// a buffer that lives until the next call, and attaches it. Returns the
// result of attach_program.
int8_t load(const std::string& text);

// Starts capturing the console: nothing goes to stdout; captured() returns
// everything printed since.
void capture();
const std::string& captured();
void stop_capture();

// The scripted host: the counter returns `now` and then adds `advance`
// (both in ticks) on each reading; keys arrive in order, each once the
// counter has reached its time; the pause takes nothing. install() puts it
// in place of the platform's host with the given frequency.
struct Script {
  int64_t now = 0;
  int64_t advance = 0;
  std::vector<std::pair<int64_t, int>> keys;  // (counter reading, byte)
  size_t next_key = 0;
  int key_polls = 0;   // calls of key_waiting
  int pauses = 0;      // calls of wait_key
};
extern Script script;
void install_scripted_host(int64_t frequency, int64_t advance);
void restore_host();

// What a whole run of the test bench gave.
struct Outcome {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
  int pauses = 0;   // waits for a key
};

// Runs basic with the words (word 0 is added) in-process through
// run_testbench, from the start state, on the scripted host (frequency,
// advance) with the keys at their counter readings, and captures both
// standard streams.
Outcome run_words(const std::vector<std::string>& words, int64_t frequency, int64_t advance,
                  const std::vector<std::pair<int64_t, int>>& keys = {});

// A fixture of whole runs: after each test the console, the host and
// every global are put back, and the files the test wrote are removed.
class RunFixture : public ::testing::Test {
 protected:
  // prefix starts the names of the temporary files.
  explicit RunFixture(std::string prefix) : prefix_(std::move(prefix)) {}
  void TearDown() override;
  // Writes content to a temporary file of this test and returns its path.
  std::string write_file(const std::string& name, const std::string& content);

 private:
  std::string prefix_;
  std::vector<std::string> written_;
};

}  // namespace testing_support
