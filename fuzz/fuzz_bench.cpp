// Fuzz target of the test bench's command line and scenario files. The
// first line of the input holds the command-line words, split on blanks
// and tabs outside double quotes; the rest is the text of a scenario file, written to a file of
// this process. Every --scenario value names that file (a name from the
// input could name a device that never ends), and one is added when the
// words name none. The values of --vcd, --coverage and --events name files
// of this process too, so that no input writes where it names.
//
// Each input is taken twice. First the options are parsed and the
// scenarios loaded, started, watched over simulated time and finished,
// with the console output fed through the output matchers. Then the whole
// program runs with the same words behind a short program of this
// process, under --fast and --no-pause, so that the driver's own use of
// the options (the time limits, the moments, the checker, the trace) is
// fuzzed too. Standard output and standard error go to /dev/null
// meanwhile, and standard input is /dev/null for the keyboard.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testbench/testbench.h"
#include "testbench/run/files.h"
#include "testbench/run/watch.h"
#include "calendar/calendar.h"
#include "state/console.h"
#include "driver/driver.h"
#include "host/host.h"
#include "driver/run_loop.h"
#include "state/state.h"

namespace {

constexpr int64_t kFrequency = 1000000000;  // the frequency of --fast and of the platform
constexpr size_t kMaxScenarios = 3;

// The program of the whole runs: 200 lines that end by themselves after
// 200 steps, whatever a scenario sets.
constexpr int kProgramLines = 200;

std::string scenario_path;
std::string program_path;
std::string record_paths[3];  // the files of --vcd, --coverage and --events
FILE* null_file = nullptr;

// A file of this process in memory where there is room (rewriting a file
// on a disk's file system can cost milliseconds: ext4 flushes a file
// truncated to nothing when it is closed), else in TMPDIR or /tmp.
std::string temporary_file(const std::string& contents) {
  const char* tmp = getenv("TMPDIR");
  std::string directory = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  if (access("/dev/shm", W_OK | X_OK) == 0) directory = "/dev/shm";
  std::string pattern = directory + "/fuzz_bench.XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) abort();
  if (write(fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size())) abort();
  close(fd);
  return name.data();
}

// Once per process: the scenario and program files, /dev/null for the
// output and as standard input.
void prepare() {
  if (!scenario_path.empty()) return;
  scenario_path = temporary_file("");
  std::string program;
  for (int i = 1; i < kProgramLines; i++) program += "rem\n";
  program_path = temporary_file(program + "end\n");
  for (std::string& path : record_paths) path = temporary_file("");
  null_file = fopen("/dev/null", "w");
  if (null_file == nullptr) abort();
  const int input = open("/dev/null", O_RDONLY);
  if (input < 0 || dup2(input, 0) != 0) abort();
  if (input != 0) close(input);
  atexit([] {
    unlink(scenario_path.c_str());
    unlink(program_path.c_str());
    for (const std::string& path : record_paths) unlink(path.c_str());
  });
}

// Whether an option word sets the option of that name: getopt_long takes
// any unambiguous beginning of an option's name ("--sc=FILE").
bool names_option(const std::string& word, const char* option) {
  const size_t equals = word.find('=');
  if (word.compare(0, 2, "--") != 0 || equals == std::string::npos || equals <= 3) return false;
  return std::string(option).compare(0, equals - 2, word, 2, equals - 2) == 0;
}

// Whether an option word names --test, --explore or --junit (or a
// beginning of them): the suite runner and the explorer start processes
// and write files, and a report is a file named by the input, so none
// belongs in a fuzzed run.
bool names_runner_or_report(const std::string& text) {
  const std::string word = text.c_str();  // as the option parser sees it: up to a NUL
  if (word.compare(0, 2, "--") != 0) return false;
  const std::string name = word.substr(2, word.find('=') - 2);
  if (name.empty()) return false;
  return std::string("test").compare(0, name.size(), name) == 0 ||
         std::string("junit").compare(0, name.size(), name) == 0 ||
         std::string("explore").compare(0, name.size(), name) == 0;
}

void no_wait() {}

// Blanks and tabs separate the words, except inside double quotes, which
// are dropped: «"--until=08/04/2009 23:00:00"» is one word.
std::vector<std::string> split_words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  bool started = false;
  for (const char c : line) {
    if (c == '"') {
      quoted = !quoted;
      started = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (started) words.push_back(word);
      word.clear();
      started = false;
    } else {
      word += c;
      started = true;
    }
  }
  if (started) words.push_back(word);
  return words;
}

void run_parts(std::vector<std::string> words, const std::string& scenario) {
  std::vector<char*> argv;
  static char program_name[] = "basic";
  argv.push_back(program_name);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  basic::Options options;
  const int parsed = basic::parse_options(static_cast<int>(argv.size()) - 1, argv.data(), options);
  if (parsed != 0) options = basic::Options{};
  if (options.scenarios.size() > kMaxScenarios) options.scenarios.resize(kMaxScenarios);
  for (std::string& name : options.scenarios) name = scenario_path;
  if (options.scenarios.empty()) options.scenarios.push_back(scenario_path);

  // The start of the run as the driver takes it from the date and time words.
  uint32_t start = basic::CLOCK_START;
  if (options.words.size() >= 2) {
    const int64_t v = basic::parse_date_argument(options.words[1]);
    if (v > 0) start = static_cast<uint32_t>(v);
  }
  if (options.words.size() >= 3) {
    const float v = basic::parse_time_literal(options.words[2]);
    if (v > 0) start = start + static_cast<uint32_t>(v);
  }
  basic::clock = start;

  basic::derive_timing(kFrequency);
  if (!basic::load_scenarios(options, start, kFrequency)) return;
  basic::watch_output();
  basic::start_scenario(-1);
  // Simulated time moves on in growing strides; the console prints the
  // scenario's own text, so the output expectations have something to
  // match and to miss.
  int64_t ticks = 0;
  for (int i = 0; i < 64 && basic::run_watch_at >= 0 && basic::run_watch != nullptr; i++) {
    const size_t from = scenario.size() * static_cast<size_t>(i) / 64;
    const size_t to = scenario.size() * static_cast<size_t>(i + 1) / 64;
    basic::out_bytes(scenario.data() + from, to - from);
    ticks = ticks + kFrequency / 8 * (1 + i * i);  // about 3 hours in all
    if (ticks >= basic::run_watch_at) basic::run_watch_at = basic::run_watch(ticks);
  }
  basic::finish_scenario(ticks, kFrequency);
}

void run_whole(std::vector<std::string> words) {
  std::vector<char*> argv;
  static char program_name[] = "basic";
  static char fast[] = "--fast";
  static char no_pause[] = "--no-pause";
  argv.push_back(program_name);
  argv.push_back(program_path.data());
  argv.push_back(fast);
  argv.push_back(no_pause);
  for (std::string& word : words) {
    if (names_runner_or_report(word)) continue;
    const std::string option = word.substr(0, word.find('=') + 1);
    if (names_option(word, "scenario")) word = option + scenario_path;
    if (names_option(word, "vcd")) word = option + record_paths[0];
    if (names_option(word, "coverage")) word = option + record_paths[1];
    if (names_option(word, "events")) word = option + record_paths[2];
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  basic::host = basic::platform_host;
  basic::host.wait_key = no_wait;
  basic::run_testbench(static_cast<int>(argv.size()) - 1, argv.data());
  basic::host = basic::platform_host;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  prepare();
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  const std::string first_line = input.substr(0, newline);
  const std::string scenario = newline == std::string::npos ? std::string() : input.substr(newline + 1);

  basic::restore_start_state();
  basic::reset_scenario();
  basic::console.file = nullptr;
  basic::console.tap = nullptr;
  FILE* saved_out = stdout;
  FILE* saved_err = stderr;
  stdout = null_file;
  stderr = null_file;
  FILE* file = fopen(scenario_path.c_str(), "wb");
  if (file == nullptr) abort();
  fwrite(scenario.data(), 1, scenario.size(), file);
  fclose(file);
  const std::vector<std::string> words = split_words(first_line);
  run_parts(words, scenario);

  basic::restore_start_state();
  basic::reset_scenario();
  basic::console.file = nullptr;
  basic::console.tap = nullptr;
  run_whole(words);
  stdout = saved_out;
  stderr = saved_err;
  basic::reset_scenario();
  return 0;
}
