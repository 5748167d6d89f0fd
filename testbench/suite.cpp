// The suite runner (--test): finds the tests under the paths, runs each
// in a process of its own (this binary, as "basic --fast --ci
// --scenario=FILE"), several at once, and prints one line per test in the
// order of the paths, then the summary. Sharding takes every N-th test.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <pugixml.hpp>

#include "testbench/suite.h"

#include "driver/driver.h"
#include "testbench/junit.h"
#include "testbench/safety/safety.h"
#include "testbench/scenario/outcome.h"
#include "testbench/settings.h"
#include "testbench/lint/lint.h"
#include "testbench/scenario/failures.h"
#include "testbench/run/files.h"
#include "testbench/run/program_lookup.h"
#include "testbench/scenario/language.h"

extern char** environ;

namespace basic {

namespace {

namespace fs = std::filesystem;

struct Test {
  std::string path;     // the scenario file as the child is given it
  std::string shown;    // the path in the report lines
  std::string program;  // a program file beside it, when its header names none; empty none
};

struct Result {
  bool done = false;
  int status = -1;      // the child's exit status; 128 + N for a signal
  double seconds = 0;   // real time from start to end
  std::string out;      // the child's standard output
  std::string err;      // the child's standard error
  std::string junit;    // the child's report file; empty none
  std::string outcome_file;  // where the child writes its outcome
  TestOutcome outcome;  // what the child's outcome file told; status -1 when it wrote none
  std::vector<std::string> records;  // the record parts it was given
  std::vector<std::string> warnings_shown;  // the warning lines first shown under this test's line
};

struct Running {
  pid_t pid = -1;
  size_t test = 0;
  Capture out;  // its standard output, through a pipe, kept up to CAPTURE_LIMIT
  Capture err;  // its standard error, the same
  timespec started{};
};

// TABLE: the record options that a test writes for itself and the runner
// merges (register_suite_record).
struct SuiteRecord {
  const char* option;  // "--NAME"
  void (*merge)(const std::string& target, const std::vector<std::string>& parts);
};
SuiteRecord suite_records[8];
int suite_record_count = 0;

// The signal that asked the runner to end (SIGTERM, SIGINT, SIGHUP); 0 none.
volatile sig_atomic_t ending_signal = 0;

void note_ending_signal(int signal_number) { ending_signal = signal_number; }

// The signals that end a suite: caught while it runs, so that the tests
// are ended and their parts removed first.
constexpr int ending_signals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr size_t ENDING_SIGNAL_COUNT = sizeof ending_signals / sizeof ending_signals[0];

// Descriptors the runner keeps besides the tests' (the standard streams,
// the report being written, what the caller holds), and those each
// running test takes: the reading ends of its two pipes (the writing ends
// are open only while it starts).
constexpr rlim_t RUNNER_DESCRIPTORS = 24;
constexpr rlim_t TEST_DESCRIPTORS = 2;

// The tests at once that the open-file limit allows (raised to its hard
// limit first), at most wanted; a note on standard error when that is
// fewer than wanted.
int jobs_within_file_limit(int wanted) {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return wanted;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY) return wanted;
  const rlim_t room = limit.rlim_cur > RUNNER_DESCRIPTORS + 2 * TEST_DESCRIPTORS
                          ? (limit.rlim_cur - RUNNER_DESCRIPTORS - TEST_DESCRIPTORS) / TEST_DESCRIPTORS
                          : 1;
  if (static_cast<rlim_t>(wanted) <= room) return wanted;
  const int allowed = static_cast<int>(room);
  fprintf(stderr, "basic: --test: %d tests at once lowered to %d: the open-file limit is %llu\n", wanted, allowed,
          static_cast<unsigned long long>(limit.rlim_cur));
  return allowed;
}

double seconds_since(const timespec& start) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - start.tv_sec) + static_cast<double>(now.tv_nsec - start.tv_nsec) * 1e-9;
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The tests under one path: a scenario file; a program file, with the
// NAME*.scenario files beside it; or a folder, with every *.scenario under
// it, sorted. false after a message on standard error.
bool collect(const std::string& path, std::vector<Test>& tests) {
  std::error_code code;
  const fs::file_status status = fs::status(path, code);
  if (code || !fs::exists(status)) {
    fprintf(stderr, "basic: --test: '%s' does not exist\n", path.c_str());
    return false;
  }
  if (fs::is_directory(status)) {
    std::vector<std::string> found;
    for (fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, code), end;
         !code && it != end; it.increment(code)) {
      if (it->is_regular_file(code) && it->path().extension() == ".scenario") found.push_back(it->path().string());
    }
    if (code) {
      fprintf(stderr, "basic: --test: cannot read the folder '%s'\n", path.c_str());
      return false;
    }
    std::sort(found.begin(), found.end());
    for (const std::string& file : found) {
      Test test;
      test.shown = path == "." ? fs::path(file).lexically_relative(".").string() : fs::path(file).lexically_normal().string();
      test.path = test.shown;
      test.program = suite_program_beside(file);
      tests.push_back(test);
    }
    return true;
  }
  if (ends_with(path, ".bas")) {
    const fs::path program(path);
    const std::string stem = program.stem().string();
    const fs::path folder = program.has_parent_path() ? program.parent_path() : fs::path(".");
    std::vector<std::string> found;
    for (fs::directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
      const fs::path candidate = it->path();
      if (candidate.extension() == ".scenario" && candidate.stem().string().compare(0, stem.size(), stem) == 0) {
        found.push_back(program.has_parent_path() ? candidate.string() : candidate.filename().string());
      }
    }
    std::sort(found.begin(), found.end());
    if (found.empty()) {
      fprintf(stderr, "basic: --test: no %s*.scenario beside '%s'\n", stem.c_str(), path.c_str());
      return false;
    }
    for (const std::string& file : found) {
      ScenarioHeader header;
      read_scenario_headers({file}, header);
      tests.push_back(Test{file, file, header.program.empty() ? path : ""});
    }
    return true;
  }
  tests.push_back(Test{path, path, suite_program_beside(path)});
  return true;
}

// A pipe for a child's stream: the reading end non-blocking for the
// runner, the writing end blocking for the child; both close on exec
// (posix_spawn's dup2 gives the child its own). false when none is left.
bool open_pipe(int (&ends)[2]) {
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  return true;
}

// The temporary file name of a part of test index, for a report or a record.
std::string part_name(const std::string& base, size_t index) { return base + ".test-" + std::to_string(index); }

// A new empty file in TMPDIR (or /tmp) whose name begins with prefix, for
// the names of the tests' parts; the caller removes it. false, after a
// message on standard error naming the folder, when none can be made
// there (a TMPDIR that does not exist or cannot be written).
bool temporary_name(const char* prefix, std::string& name) {
  const char* variable = getenv("TMPDIR");
  const bool set = variable != nullptr && *variable != '\0';
  const std::string folder = set ? variable : "/tmp";
  name = folder + "/" + prefix + "-XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd >= 0) {
    close(fd);
    return true;
  }
  const int why = errno;
  fprintf(stderr, "basic: --test: cannot make a temporary file in '%s'%s: %s; no test was run\n", folder.c_str(),
          set ? " (TMPDIR)" : "", strerror(why));
  name.clear();
  return false;
}

// Starts test index; false when it could not be started (the result is
// then filled in).
bool start(const Test& test, size_t index, const Options& options, const std::string& junit_base,
           const std::string& outcome_base, Result& result, Running& running) {
  std::vector<std::string> words = {"basic", "--fast", "--ci", "--scenario=" + test.path};
  if (!junit_base.empty()) {
    result.junit = part_name(junit_base, index);
    words.push_back("--junit=" + result.junit);
  }
  for (const std::string& word : options.passed_on) {
    // The runner writes the annotations of --format=github itself, from
    // the tests' lines in the gcc form.
    if (word.compare(0, 9, "--format=") == 0) continue;
    bool recorded = false;
    for (int r = 0; r < suite_record_count; r++) {
      const std::string prefix = std::string(suite_records[r].option) + "=";
      if (word.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string part = part_name(word.substr(prefix.size()), index);
      words.push_back(prefix + part);
      result.records.push_back(part);
      recorded = true;
    }
    if (!recorded) words.push_back(word);
  }
  if (!test.program.empty()) {
    words.push_back("--");
    words.push_back(test.program);
  }
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The environment, with the name of the outcome file in it.
  result.outcome_file = part_name(outcome_base, index);
  std::string outcome_word = std::string(OUTCOME_VARIABLE) + "=" + result.outcome_file;
  std::vector<char*> environment;
  const size_t name_length = strlen(OUTCOME_VARIABLE);
  for (char** entry = environ; *entry != nullptr; entry++) {
    if (strncmp(*entry, OUTCOME_VARIABLE, name_length) != 0 || (*entry)[name_length] != '=') environment.push_back(*entry);
  }
  environment.push_back(outcome_word.data());
  environment.push_back(nullptr);

  running.test = index;
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  const bool piped = open_pipe(out_pipe) && open_pipe(err_pipe);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (piped) {
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  }
  // Each test in a process group of its own: a signal meant for the
  // runner (Ctrl-C at a terminal) reaches the runner alone, which ends the
  // tests itself (end_running_tests).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  clock_gettime(CLOCK_MONOTONIC, &running.started);
  const int failed =
      !piped ? EMFILE : posix_spawn(&running.pid, "/proc/self/exe", &actions, &attributes, argv.data(), environment.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  for (int fd : {out_pipe[1], err_pipe[1]}) {
    if (fd >= 0) close(fd);
  }
  running.out.fd = out_pipe[0];
  running.err.fd = err_pipe[0];
  if (failed != 0) {
    result.done = true;
    result.status = EXIT_USAGE;
    result.err = std::string("basic: --test: cannot start the test: ") + strerror(failed) + "\n";
    for (Capture* capture : {&running.out, &running.err}) {
      if (capture->fd >= 0) close(capture->fd);
      capture->fd = -1;
    }
    running.pid = -1;
    return false;
  }
  return true;
}

// After a signal to the runner: the signal passed on to every running
// test's process group, then up to five seconds for them to end (their
// output read meanwhile, so that none is stopped by a full pipe), then
// SIGKILL for those still there; every test waited for.
void end_running_tests(std::vector<Running>& running, int signal_number) {
  for (const Running& slot : running) kill(-slot.pid, signal_number);
  timespec since;
  clock_gettime(CLOCK_MONOTONIC, &since);
  bool killed = false;
  while (!running.empty()) {
    for (size_t r = 0; r < running.size();) {
      int status = 0;
      if (waitpid(running[r].pid, &status, WNOHANG) == running[r].pid) {
        for (Capture* capture : {&running[r].out, &running[r].err}) {
          if (capture->fd >= 0) close(capture->fd);
          capture->fd = -1;
        }
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(r));
      } else {
        drain_capture(running[r].out);
        drain_capture(running[r].err);
        r++;
      }
    }
    if (running.empty()) break;
    if (!killed && seconds_since(since) > 5.0) {
      for (const Running& slot : running) kill(-slot.pid, SIGKILL);
      killed = true;
    }
    poll(nullptr, 0, 10);
  }
}

// The first line of a test's standard error that tells an error
// ("error: "); empty none.
std::string first_error_line(const std::string& err) {
  for (size_t at = 0; at < err.size();) {
    const size_t end = err.find('\n', at);
    const std::string line = err.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.find("error: ") != std::string::npos) return line;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return "";
}

// One warning line of a test's standard error, as print_diagnostic writes
// it in the gcc form: "FILE:LINE:COLUMN: warning: TEXT [NAME]", or
// without LINE:COLUMN for the file as a whole; NAME one of warning_table.
struct WarningLine {
  std::string line;  // the line as the test wrote it
  std::string path;  // FILE; empty for "basic:"
  int number = 0;    // LINE; 0 none
  int column = 0;    // COLUMN; 0 none
  std::string text;  // TEXT
  int warning = -1;  // the WarningId that NAME names
};

// The number at the end of where, after its last colon, taken off where;
// 0 when there is none.
int take_number(std::string& where) {
  const size_t colon = where.rfind(':');
  if (colon == std::string::npos || colon + 1 == where.size() || colon + 7 < where.size() ||
      where.find_first_not_of("0123456789", colon + 1) != std::string::npos) {
    return 0;
  }
  const int number = atoi(where.c_str() + colon + 1);
  where.erase(colon);
  return number;
}

// The warning lines of a test's standard error, in their order (a line
// that does not end in the name of a warning is none, whatever it says
// before).
std::vector<WarningLine> warning_lines(const std::string& err) {
  static const std::string kind = ": warning: ";
  std::vector<WarningLine> found;
  for (size_t at = 0; at < err.size();) {
    const size_t end = err.find('\n', at);
    WarningLine w;
    w.line = err.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? err.size() : end + 1;
    const size_t split = w.line.find(kind);
    if (split == std::string::npos || split == 0) continue;
    std::string where = w.line.substr(0, split);
    w.text = w.line.substr(split + kind.size());
    const size_t open = w.text.rfind(" [");
    if (open == std::string::npos || w.text.back() != ']') continue;
    const std::string name = w.text.substr(open + 2, w.text.size() - open - 3);
    for (size_t id = 0; id < warning_table.size(); id++) {
      if (name == warning_table[id].name) w.warning = static_cast<int>(id);
    }
    if (w.warning < 0) continue;
    w.text.erase(open);
    const int second = take_number(where);
    const int first = second > 0 ? take_number(where) : 0;
    if (first > 0) {
      w.number = first;
      w.column = second;
    } else if (second > 0) {
      where += ":" + std::to_string(second);  // a name that ends in digits
    }
    w.path = where == "basic" ? "" : where;
    found.push_back(w);
  }
  return found;
}

// Under --werror, a test that did not start for its program's warnings:
// the first warning line; empty otherwise.
std::string werror_warning(const Result& result, const Options& options) {
  if (!options.werror || result.status != EXIT_USAGE) return "";
  if (first_error_line(result.err).find("under --werror") == std::string::npos) return "";
  const std::vector<WarningLine> warnings = warning_lines(result.err);
  return warnings.empty() ? "" : warnings.front().line;
}

// What the line of a failing test says after its name.
std::string failure_reason(const Result& result, const Options& options) {
  const std::string warned = werror_warning(result, options);
  if (!warned.empty()) return warned + " (an error under --werror: the test did not start)";
  switch (result.status) {
    case EXIT_EXPECTATION: {
      const std::string reason = expectation_reason(result.outcome);
      return reason.empty() ? "an expectation failed" : reason;
    }
    case EXIT_USAGE: {
      // The first line that tells an error (warnings may come before it).
      const std::string cause = first_error_line(result.err);
      if (!cause.empty()) return cause;
      const std::string first = result.err.substr(0, result.err.find('\n'));
      if (first.empty()) return "the test could not run (status 2)";
      return "error: " + first;
    }
    case EXIT_RUN_ERROR: {
      const std::string cause = first_error_line(result.err);
      return cause.empty() ? "run-time error (status 3)" : "run-time error (status 3): " + cause;
    }
    case EXIT_TIMEOUT: return "timed out (status 4)";
    default:
      if (result.status > 128) return "killed by signal " + std::to_string(result.status - 128);
      return "status " + std::to_string(result.status);
  }
}

// The testcase of one test: the child's own, renamed, or one made here
// when it wrote none.
void add_testcase(pugi::xml_node suite, const Test& test, const Result& result, const Options& options) {
  pugi::xml_document child;
  pugi::xml_node testcase;
  if (!result.junit.empty() && child.load_file(result.junit.c_str())) {
    testcase = suite.append_copy(child.child("testsuites").child("testsuite").child("testcase"));
  }
  if (!testcase) {
    testcase = suite.append_child("testcase");
    testcase.append_attribute("name");
    testcase.append_attribute("classname") = "basic";
    testcase.append_attribute("time");
    add_error(testcase, result.status == EXIT_OK || result.status == EXIT_EXPECTATION ? -1 : result.status,
              options.timeout_seconds, first_error_line(result.err));
    testcase.append_child("system-out").append_child(pugi::node_pcdata).set_value(xml_text(result.out).c_str());
  }
  testcase.attribute("name").set_value(xml_text(test.shown).c_str());
  // The program's warnings, on the testcase whose line showed them first.
  if (!result.warnings_shown.empty()) {
    pugi::xml_node properties = testcase.child("properties");
    if (!properties) properties = testcase.prepend_child("properties");
    for (const std::string& warning : result.warnings_shown) {
      pugi::xml_node property = properties.append_child("property");
      property.append_attribute("name") = "warning";
      property.append_attribute("value") = xml_text(warning).c_str();
    }
  }
  // Under --werror the error names the warning, as the FAIL line does.
  if (!werror_warning(result, options).empty()) {
    if (pugi::xml_attribute message = testcase.child("error").attribute("message")) {
      message.set_value(xml_text(failure_reason(result, options)).c_str());
    }
  }
  char time_text[32];
  snprintf(time_text, sizeof time_text, "%.3f", result.seconds);
  testcase.attribute("time").set_value(time_text);
  if (!result.err.empty()) {
    testcase.append_child("system-err").append_child(pugi::node_pcdata).set_value(xml_text(result.err).c_str());
  }
}

// The shard of this run: --shard, else TEST_TOTAL_SHARDS and
// TEST_SHARD_INDEX (from 0). false after a message.
bool find_shard(const Options& options, int& index, int& count) {
  index = 0;
  count = 1;
  if (options.shard_count > 0) {
    index = options.shard_index;
    count = options.shard_count;
    return true;
  }
  const char* total = getenv("TEST_TOTAL_SHARDS");
  const char* shard = getenv("TEST_SHARD_INDEX");
  if (total == nullptr || *total == '\0') return true;
  char* end = nullptr;
  const long n = strtol(total, &end, 10);
  const bool total_good = *end == '\0' && n >= 1 && n <= 1000000;
  long k = -1;
  if (shard != nullptr) k = strtol(shard, &end, 10);
  if (!total_good || shard == nullptr || *end != '\0' || k < 0 || k >= n) {
    fprintf(stderr, "basic: --test: TEST_TOTAL_SHARDS=%s and TEST_SHARD_INDEX=%s do not name a shard\n", total,
            shard == nullptr ? "(unset)" : shard);
    return false;
  }
  index = static_cast<int>(k);
  count = static_cast<int>(n);
  return true;
}

}  // namespace

bool find_suite_tests(const std::vector<std::string>& paths, std::vector<SuiteTest>& found) {
  std::vector<Test> tests;
  for (const std::string& path : paths) {
    if (!collect(path, tests)) return false;
  }
  for (const Test& test : tests) found.push_back(SuiteTest{test.path, test.shown, test.program});
  return true;
}


void die_with_suite_runner() {
  const pid_t runner = getppid();
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The runner may have ended before the request was made.
  if (getppid() != runner) raise(SIGTERM);
}

bool find_suite_shard(const Options& options, int& index, int& count) { return find_shard(options, index, count); }
void (*suite_test_hook)(size_t, const std::string&, int, double, const std::string&) = nullptr;

void register_suite_record(const char* option,
                           void (*merge)(const std::string& target, const std::vector<std::string>& parts)) {
  for (int r = 0; r < suite_record_count; r++) {
    if (strcmp(suite_records[r].option, option) == 0) {
      suite_records[r].merge = merge;
      return;
    }
  }
  if (suite_record_count < static_cast<int>(sizeof suite_records / sizeof suite_records[0])) {
    suite_records[suite_record_count++] = SuiteRecord{option, merge};
  }
}

int run_suite(const Options& options) {
  // Runners that shard look for this file to know that sharding is understood.
  const char* status_file = getenv("TEST_SHARD_STATUS_FILE");
  if (status_file != nullptr && *status_file != '\0') {
    const int fd = open(status_file, O_WRONLY | O_CREAT, 0644);
    if (fd >= 0) close(fd);
  }
  int shard = 0;
  int shards = 1;
  if (!find_shard(options, shard, shards)) return EXIT_USAGE;
  if (!options.scenarios.empty() || options.check) {
    fprintf(stderr, "basic: --test runs the scenarios it finds: --scenario and --check do not go with it\n");
    return EXIT_USAGE;
  }

  std::vector<std::string> paths;
  for (char* word : options.words) paths.push_back(word);
  if (paths.empty()) paths.push_back(".");
  std::vector<Test> all;
  for (const std::string& path : paths) {
    if (!collect(path, all)) return EXIT_USAGE;
  }
  if (all.empty()) {
    fprintf(stderr, "basic: --test: no tests (*.scenario files) found\n");
    return EXIT_EXPECTATION;
  }
  std::vector<Test> tests;
  for (size_t i = 0; i < all.size(); i++) {
    if (static_cast<int>(i % static_cast<size_t>(shards)) == shard) tests.push_back(all[i]);
  }

  int jobs = options.jobs;
  if (jobs <= 0) {
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    jobs = cores > 0 ? static_cast<int>(cores) : 1;
  }
  // The tests' outcome files and their own reports, in TMPDIR (or /tmp),
  // each removed once read: the folder is tried once here, before any
  // test runs.
  std::string outcome_base;
  if (!temporary_name("basic-outcome", outcome_base)) return EXIT_USAGE;
  std::string junit_base;
  if (!options.junit.empty() && !temporary_name("basic-junit", junit_base)) {
    std::remove(outcome_base.c_str());
    return EXIT_USAGE;
  }

  jobs = jobs_within_file_limit(jobs);

  // The signals that end the runner end its tests first.
  ending_signal = 0;
  struct sigaction catching{};
  catching.sa_handler = note_ending_signal;
  sigemptyset(&catching.sa_mask);
  struct sigaction previous[ENDING_SIGNAL_COUNT];
  for (size_t s = 0; s < ENDING_SIGNAL_COUNT; s++) sigaction(ending_signals[s], &catching, &previous[s]);

  timespec began;
  clock_gettime(CLOCK_MONOTONIC, &began);
  std::vector<Result> results(tests.size());
  std::vector<Running> running;
  size_t next = 0;
  size_t printed = 0;
  int passed = 0;
  int failed = 0;
  // The warning lines shown so far: each program's are shown once, under
  // the line of the first test that ran it.
  std::set<std::string> warnings_seen;
  const bool github = options.format == "github";
  auto print_ready = [&]() {
    while (printed < tests.size() && results[printed].done) {
      Result& result = results[printed];
      const std::string reason = result.status == EXIT_OK ? std::string() : failure_reason(result, options);
      if (suite_test_hook != nullptr) suite_test_hook(printed, tests[printed].shown, result.status, result.seconds, reason);
      if (result.status == EXIT_OK) {
        passed++;
        printf("PASS %s %.2fs\n", tests[printed].shown.c_str(), result.seconds);
      } else {
        failed++;
        printf("FAIL %s: %s\n", tests[printed].shown.c_str(), reason.c_str());
        // Under --format=github the CI job shows it too: a failure on its
        // scenario line, anything else on the scenario file.
        const OutcomeFailure* failure =
            result.status == EXIT_EXPECTATION ? reason_failure(result.outcome) : nullptr;
        if (github && failure != nullptr) {
          printf("%s\n", failure_report_line(failure->place, failure->what, failure->message, true).c_str());
        } else if (github) {
          printf("::error file=%s,title=FAIL::%s\n", annotation_escaped(tests[printed].shown, true).c_str(),
                 annotation_escaped(reason, false).c_str());
        }
      }
      // The warning that a --werror FAIL line names is not shown again under it.
      const std::string named = werror_warning(result, options);
      for (const WarningLine& warning : warning_lines(result.err)) {
        if (!warnings_seen.insert(warning.line).second) continue;
        result.warnings_shown.push_back(warning.line);
        if (warning.line == named) continue;
        if (github) {
          print_diagnostic(stdout, warning.path.c_str(),
                           Diagnostic{warning.number, warning.column, false, static_cast<int8_t>(warning.warning), "",
                                      warning.text},
                           FORMAT_GITHUB);
        } else {
          printf("%s\n", warning.line.c_str());
        }
      }
      fflush(stdout);
      printed++;
    }
  };
  // Every file a test of this run may have been given: removed when a
  // signal ends the run.
  auto remove_parts = [&]() {
    for (size_t i = 0; i < tests.size(); i++) {
      std::remove(part_name(outcome_base, i).c_str());
      if (!junit_base.empty()) std::remove(part_name(junit_base, i).c_str());
      for (const std::string& part : results[i].records) std::remove(part.c_str());
    }
    if (!junit_base.empty()) std::remove(junit_base.c_str());
    std::remove(outcome_base.c_str());
  };
  while (printed < tests.size()) {
    if (ending_signal != 0) {
      const int signal_number = ending_signal;
      end_running_tests(running, signal_number);
      remove_parts();
      fflush(stdout);
      for (size_t s = 0; s < ENDING_SIGNAL_COUNT; s++) sigaction(ending_signals[s], &previous[s], nullptr);
      // Ends as that signal says (the caller's handler, if it had one).
      signal(signal_number, SIG_DFL);
      raise(signal_number);
      return 128 + signal_number;
    }
    while (next < tests.size() && static_cast<int>(running.size()) < jobs && ending_signal == 0) {
      Running slot;
      if (start(tests[next], next, options, junit_base, outcome_base, results[next], slot)) running.push_back(slot);
      next++;
    }
    print_ready();
    if (running.empty()) continue;
    // What the running tests write is read as it comes (a full pipe would
    // stop them), until one of them ends.
    std::vector<pollfd> streams;
    for (Running& slot : running) {
      for (Capture* capture : {&slot.out, &slot.err}) {
        if (capture->fd >= 0) streams.push_back(pollfd{capture->fd, POLLIN, 0});
      }
    }
    poll(streams.data(), streams.size(), 100);
    for (Running& slot : running) {
      drain_capture(slot.out);
      drain_capture(slot.err);
    }
    // The tests that have ended. One whose streams have both ended is
    // ending (its descriptors close as it exits): waited for.
    for (size_t r = 0; r < running.size();) {
      Running& slot = running[r];
      int status = 0;
      const bool streams_ended = slot.out.fd < 0 && slot.err.fd < 0;
      if (waitpid(slot.pid, &status, streams_ended ? 0 : WNOHANG) != slot.pid) {
        r++;
        continue;
      }
      Result& result = results[slot.test];
      result.seconds = seconds_since(slot.started);
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      finish_capture(slot.out);
      finish_capture(slot.err);
      result.out = captured_text(slot.out);
      result.err = captured_text(slot.err);
      read_outcome(result.outcome_file, result.outcome);
      std::remove(result.outcome_file.c_str());
      result.done = true;
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(r));
    }
    print_ready();
  }
  for (size_t s = 0; s < ENDING_SIGNAL_COUNT; s++) sigaction(ending_signals[s], &previous[s], nullptr);
  printf("%d passed, %d failed\n", passed, failed);
  fflush(stdout);

  // The records each test wrote, merged into what was asked for.
  for (int r = 0; r < suite_record_count; r++) {
    const std::string prefix = std::string(suite_records[r].option) + "=";
    for (const std::string& word : options.passed_on) {
      if (word.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string target = word.substr(prefix.size());
      std::vector<std::string> parts;
      for (size_t i = 0; i < tests.size(); i++) {
        const std::string part = part_name(target, i);
        if (access(part.c_str(), F_OK) == 0) parts.push_back(part);
      }
      suite_records[r].merge(target, parts);
      for (const std::string& part : parts) std::remove(part.c_str());
    }
  }

  int code = failed > 0 ? EXIT_EXPECTATION : EXIT_OK;
  if (!options.junit.empty()) {
    pugi::xml_document document;
    pugi::xml_node suite = begin_report(document, "basic --test");
    for (size_t i = 0; i < tests.size(); i++) {
      add_testcase(suite, tests[i], results[i], options);
      if (!results[i].junit.empty()) std::remove(results[i].junit.c_str());
    }
    end_report(suite, seconds_since(began));
    const int saved = save_report(document, options.junit);
    if (saved != 0) code = saved;
  }
  if (!junit_base.empty()) std::remove(junit_base.c_str());
  std::remove(outcome_base.c_str());
  return code;
}

}  // namespace basic
