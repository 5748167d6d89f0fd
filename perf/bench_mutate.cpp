// The speed of mutation testing: a whole campaign (basic --mutate) on the
// tank-filling example, made 40 lines long, with a suite of 10 tests (the
// example's strong and weak suites and three more), with -j 1 and with one
// job per core, each test run of a mutant in a child process and inside
// the interpreter. Prints mutants per second and the wall time of each
// campaign; the figures are never judged.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// Runs the campaign; its wall seconds, and the number of mutants its
// summary line names (0 when it failed).
double campaign(const std::string& command, int& mutants) {
  const auto began = std::chrono::steady_clock::now();
  FILE* out = popen(command.c_str(), "r");
  mutants = 0;
  char line[512];
  int status = -1;
  if (out != nullptr) {
    while (fgets(line, sizeof line, out) != nullptr) {
      int n = 0;
      if (sscanf(line, "%d mutants:", &n) == 1) mutants = n;
    }
    status = pclose(out);
  }
  if (status != 0) mutants = 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

}  // namespace

int main() {
  const fs::path source = fs::path(SOURCE_DIR) / "examples";
  char pattern[] = "/tmp/bench-mutate-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path folder = pattern;
  std::string program = read(source / "tank.bas") + "rem (40 lines)\n";
  write(folder / "tank.bas", program);
  fs::create_directory(folder / "tests");
  int tests = 0;
  for (const char* suite : {"tank_strong", "tank_weak"}) {
    for (const auto& entry : fs::directory_iterator(source / suite)) {
      write(folder / "tests" / (std::string(suite) + "_" + entry.path().filename().string()), read(entry.path()));
      tests++;
    }
  }
  // Three more: the limits at other moments.
  for (int i = 0; tests < 10; i++, tests++) {
    std::string text = read(source / "tank_strong" / "limits.scenario");
    write(folder / "tests" / ("extra_" + std::to_string(i) + ".scenario"), "# variant " + std::to_string(i) + "\n" + text);
  }
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  printf("mutation campaign: a 40-line program, %d tests\n", tests);
  // Each test run of a mutant in a child process (as before the runs
  // inside the interpreter), then in the workers (the default).
  for (const char* mode : {" --mutants-in-children", ""}) {
    printf("  %s\n", *mode != '\0' ? "child processes (--mutants-in-children):" : "inside the interpreter (the default):");
    for (long jobs : {1L, cores > 0 ? cores : 1L}) {
      const std::string command = std::string(BASIC_BINARY) + " --mutate " + (folder / "tank.bas").string() +
                                  " --test " + (folder / "tests").string() + " -j " + std::to_string(jobs) + mode +
                                  " 2>&1";
      int mutants = 0;
      const double seconds = campaign(command, mutants);
      if (mutants == 0) {
        printf("    -j %ld: the campaign failed\n", jobs);
        fs::remove_all(folder);
        return 1;
      }
      printf("    -j %-3ld %d mutants in %.2f s: %.1f mutants per second\n", jobs, mutants, seconds, mutants / seconds);
    }
  }
  fs::remove_all(folder);
  return 0;
}
