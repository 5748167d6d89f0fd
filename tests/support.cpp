/*
 * Runs the interpreter inside the test process with its console, clock and keyboard replaced. The
 * host functions installed here work on one shared `script`, so readings of the counter decide
 * when keys become due. Console text goes either through the tap into `output` or to stdout, where
 * a whole run is captured. Both are process-wide, so a test has to put them back.
 */
#include "support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

#include "state/console.h"
#include "host/host.h"
#include "state/state.h"
#include "testbench/testbench.h"

namespace testing_support {

namespace {
std::vector<char> text_buffer;
std::string output;
void tap(const char* bytes, size_t n) { output.append(bytes, n); }

int64_t scripted_counter() {
  // Returns the value before the step: with advance 5 the readings are 0, 5, 10. After reading 5,
  // `now` is already 10, so a key timed at 10 is waiting.
  const int64_t reading = script.now;
  script.now += script.advance;
  return reading;
}
int scripted_key_waiting() {
  // Polling doesn't move the clock; only counter readings bring a later key closer.
  script.key_polls++;
  return script.next_key < script.keys.size() && script.keys[script.next_key].first <= script.now ? 1 : 0;
}
int scripted_read_key() {
  // Ignores the key's time; -1 means the script has run out.
  if (script.next_key >= script.keys.size()) return -1;
  return script.keys[script.next_key++].second;
}
void scripted_wait_key() { script.pauses++; }
}  // namespace

Script script;

int8_t load(const std::string& text) {
  basic::restore_start_state();
  text_buffer.assign(text.begin(), text.end());
  text_buffer.push_back('\0');
  return basic::attach_program(text_buffer.data());
}

void capture() {
  output.clear();
  basic::console.file = nullptr;
  basic::console.tap = tap;
}
const std::string& captured() { return output; }
void stop_capture() {
  basic::console.file = stdout;
  basic::console.tap = nullptr;
}

void install_scripted_host(int64_t frequency, int64_t advance) {
  // Resets everything, keys included, so keys must be set after this call.
  script = Script{};
  script.advance = advance;
  basic::host.counter = scripted_counter;
  basic::host.frequency = frequency;
  basic::host.key_waiting = scripted_key_waiting;
  basic::host.read_key = scripted_read_key;
  basic::host.wait_key = scripted_wait_key;
}

void restore_host() { basic::host = basic::platform_host; }

Outcome run_words(const std::vector<std::string>& words, int64_t frequency, int64_t advance,
                  const std::vector<std::pair<int64_t, int>>& keys) {
  std::vector<std::string> storage = {"basic"};
  storage.insert(storage.end(), words.begin(), words.end());
  std::vector<char*> argv;
  // Pointers are taken only once `storage` is complete, since growing it could move the strings.
  for (std::string& word : storage) argv.push_back(word.data());
  argv.push_back(nullptr);
  basic::restore_start_state();
  stop_capture();
  install_scripted_host(frequency, advance);
  script.keys = keys;
  Outcome outcome;
  // Empties text buffered earlier, which would otherwise land in this run's output.
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  outcome.status = basic::run_testbench(static_cast<int>(storage.size()), argv.data());
  std::fflush(stdout);
  std::fflush(stderr);
  outcome.err = ::testing::internal::GetCapturedStderr();
  outcome.out = ::testing::internal::GetCapturedStdout();
  outcome.pauses = script.pauses;
  return outcome;
}

void RunFixture::TearDown() {
  stop_capture();
  restore_host();
  basic::restore_start_state();
  for (const std::string& path : written_) std::remove(path.c_str());
}

std::string RunFixture::write_file(const std::string& name, const std::string& content) {
  // The process id keeps test processes running in parallel from sharing a file.
  const std::string path = ::testing::TempDir() + prefix_ + std::to_string(getpid()) + "_" + name;
  FILE* file = std::fopen(path.c_str(), "wb");
  EXPECT_NE(file, nullptr) << path;
  if (file != nullptr) {
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
  }
  written_.push_back(path);
  return path;
}

}  // namespace testing_support
