// Prints how fast the explorer runs: runs per second of an exploration
// of 30-simulated-second runs of a 40-line program (the mended reversing
// conveyor of examples/explore without its first two comment lines, four
// inputs changing every 200 ms to 3 s, three properties), with -j 1 and
// with one job per core, and the time it takes to shrink the failure of
// the program with the planted fault. The figures are printed, never
// judged.
//
// Usage: bench_explore [RUNS]   (default 2000)

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs basic with the words in folder; returns its standard error.
std::string run(const fs::path& folder, const std::vector<std::string>& words) {
  const fs::path err = folder / "err.txt";
  fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    if (freopen("/dev/null", "w", stdout) == nullptr || freopen(err.c_str(), "w", stderr) == nullptr) _exit(126);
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
  return read_all(err);
}

double figure(const std::string& text, const char* pattern) {
  std::smatch match;
  return std::regex_search(text, match, std::regex(pattern)) ? std::stod(match[1]) : -1.0;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? atoi(argv[1]) : 2000;
  const fs::path folder = fs::temp_directory_path() / ("bench_explore_" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path examples = fs::path(SOURCE_DIR) / "examples" / "explore";
  // The 40 lines: the mended program without its first two comment lines.
  std::string mended = read_all(examples / "interlock_mended.bas");
  for (int i = 0; i < 2; i++) mended = mended.substr(mended.find('\n') + 1);
  std::ofstream(folder / "conveyor.bas") << mended;
  fs::copy_file(examples / "interlock.bas", folder / "faulty.bas");
  std::string scenario = read_all(examples / "interlock.scenario");
  scenario = std::regex_replace(scenario, std::regex("program interlock.bas"), "program conveyor.bas");
  scenario = std::regex_replace(scenario, std::regex("for 10s"), "for 30s");
  std::ofstream(folder / "conveyor.scenario") << scenario;
  std::ofstream(folder / "faulty.scenario") << std::regex_replace(scenario, std::regex("conveyor.bas"), "faulty.bas");
  int lines = 0;
  for (char c : mended) lines += c == '\n' ? 1 : 0;

  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  printf("explorer: %d runs of 30 simulated seconds of a %d-line program\n", runs, lines);
  const std::string count = "--runs=" + std::to_string(runs);
  const std::string one = run(folder, {"--explore", "conveyor.scenario", count, "-j", "1"});
  const std::string all = run(folder, {"--explore", "conveyor.scenario", count, "-j", std::to_string(cores)});
  const double per_core = figure(one, "explore: [0-9]+ runs, ([0-9]+) runs/s");
  const double together = figure(all, "explore: [0-9]+ runs, ([0-9]+) runs/s");
  printf("  one core                  %8.0f runs/s\n", per_core);
  printf("  %2ld cores                  %8.0f runs/s (%.0f per core)\n", cores, together, together / static_cast<double>(cores));
  const std::string shrunk = run(folder, {"--explore", "faulty.scenario", count, "-j", std::to_string(cores)});
  printf("  shrinking the planted fault  %.2f s (%s stimulus changes)\n",
         figure(shrunk, "in [0-9]+ runs \\(([0-9.]+) s\\)"),
         std::regex_replace(shrunk, std::regex("(?:.|\\n)*shrunk from ([0-9]+ to [0-9]+) stimulus changes(?:.|\\n)*"), "$1").c_str());
  fs::remove_all(folder);
  return per_core > 0 && together > 0 ? 0 : 1;
}
