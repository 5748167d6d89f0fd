// Prints how fast `basic --test` runs a suite: a generated folder of
// TESTS tests (default 500), each a controller program with a scenario of
// SECONDS simulated seconds (default 60), run with -j 1 and with one job
// per core, each bare, with --coverage and with --report (what a record
// costs); tests per second for each, and the number of cores. The
// figures are printed, never judged.
//
// Usage: bench_suite [TESTS] [SECONDS]

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The program every test runs: a thermostat with a pump on a switch.
constexpr const char* kProgram =
    "rem heater on relay1 below 20 degrees, pump on relay2 while input1 is on\n"
    "do\n"
    "if temp1 < 20\n"
    "let relay1 = 1\n"
    "else\n"
    "let relay1 = 0\n"
    "endif\n"
    "if input1 = 1\n"
    "let relay2 = 1\n"
    "let count1 = count1 + 1\n"
    "else\n"
    "let relay2 = 0\n"
    "endif\n"
    "loop\n"
    "end\n";

// A scenario of seconds simulated seconds, its last line at the end.
std::string scenario(int index, int seconds) {
  const int half = seconds / 2;
  std::string text = "description \"generated test " + std::to_string(index) + "\"\n";
  text += "program ../thermostat.bas\n";
  text += "at 0s ramp temp1 from 25 to 15 over " + std::to_string(seconds) + "s\n";
  text += "from 0s to " + std::to_string(half - 1) + "s expect relay2 = 0\n";
  text += "at " + std::to_string(half) + "s set input1 = 1\n";
  text += "at " + std::to_string(half) + "s expect relay2 = 1 within 10ms\n";
  text += "at " + std::to_string(seconds) + "s expect relay1 = 1\n";
  return text;
}

// Runs basic with the words, output thrown away; returns the exit status.
int run(const std::vector<std::string>& words) {
  fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    std::vector<std::string> storage = {BASIC_BINARY};
    storage.insert(storage.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& word : storage) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(BASIC_BINARY, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int tests = argc > 1 ? atoi(argv[1]) : 500;
  const int seconds = argc > 2 ? atoi(argv[2]) : 60;
  if (tests < 1 || seconds < 2) {
    fprintf(stderr, "usage: bench_suite [TESTS] [SECONDS]\n");
    return 2;
  }
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  const fs::path folder = fs::temp_directory_path() / ("bench_suite_" + std::to_string(getpid()));
  fs::create_directories(folder / "tests");
  std::ofstream(folder / "thermostat.bas") << kProgram;
  for (int i = 0; i < tests; i++) {
    char name[32];
    snprintf(name, sizeof name, "t%04d.scenario", i);
    std::ofstream(folder / "tests" / name) << scenario(i, seconds);
  }
  printf("basic --test over %d generated tests of %d simulated seconds each; %ld cores\n", tests, seconds, cores);
  int status = 0;
  // Each row: the jobs and the record asked for (none, the coverage, the
  // report page): what a record costs is its row against the first.
  struct Row {
    long jobs;
    std::string record;
  };
  const Row rows[] = {{1, ""},
                      {cores, ""},
                      {1, "--coverage=" + (folder / "coverage.info").string()},
                      {1, "--report=" + (folder / "report.html").string()},
                      {cores, "--coverage=" + (folder / "coverage.info").string()},
                      {cores, "--report=" + (folder / "report.html").string()}};
  for (const Row& row : rows) {
    std::vector<std::string> words = {"--test", "-j", std::to_string(row.jobs)};
    if (!row.record.empty()) words.push_back(row.record);
    words.push_back((folder / "tests").string());
    const auto start = std::chrono::steady_clock::now();
    const int code = run(words);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string shown = row.record.substr(0, row.record.find('='));
    printf("  -j %-3ld %-11s %8.2f s  %8.1f tests/s  %s\n", row.jobs, shown.c_str(), elapsed, tests / elapsed,
           code == 0 ? "all passed" : "SOME FAILED");
    if (code != 0) status = 1;
  }
  fs::remove_all(folder);
  return status;
}
