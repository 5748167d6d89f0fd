// Prints what the scenario watch costs as the windows open on one point
// grow: a program that stores relay1 at every step, run for MINUTES
// simulated minutes (default 60) beside 1, 100, 1000 and 5000 windows that
// stay open through the run, once as "from 1s to 2h expect relay1 = 1"
// lines (each looked at on every store, none failing) and once as
// "at 0s expect relay1 = N within 2h" lines (none met). Seconds of the
// whole run, the best of three. Printed, never judged.
//
// Usage: bench_watch [MINUTES [BINARY]] (BINARY: another build of basic,
// to compare with this one)

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_quietly.h"

namespace {

namespace fs = std::filesystem;

// Runs basic with the words, output thrown away; returns the exit status.
int run(const std::vector<std::string>& words) { return run_quietly(words); }

}  // namespace

int main(int argc, char** argv) {
  const double minutes = argc > 1 ? atof(argv[1]) : 60;
  if (minutes <= 0) {
    fprintf(stderr, "usage: bench_watch [MINUTES [BINARY]]\n");
    return 2;
  }
  const std::string binary = argc > 2 ? argv[2] : BASIC_BINARY;
  const fs::path dir = fs::temp_directory_path() / ("bench_watch_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path program = dir / "store.bas";
  {
    std::ofstream out(program);
    out << "do\n  let relay1 = 1\nloop\nend\n";
  }
  char limit[64];
  snprintf(limit, sizeof limit, "--for=%gs", minutes * 60);
  printf("%s: %g simulated minutes, relay1 stored at every step, best of three:\n", binary.c_str(), minutes);
  printf("  %8s  %14s  %14s\n", "windows", "from-to (s)", "within (s)");
  for (const int windows : {1, 100, 1000, 5000}) {
    double best[2] = {1e30, 1e30};
    for (int form = 0; form < 2; form++) {
      const fs::path file = dir / "bench.scenario";
      {
        std::ofstream out(file);
        for (int i = 0; i < windows; i++) {
          if (form == 0) {
            out << "from 1s to 2h expect relay1 = 1\n";
          } else {
            out << "at 0s expect relay1 = " << i + 2 << " within 2h\n";
          }
        }
      }
      for (int i = 0; i < 3; i++) {
        const auto start = std::chrono::steady_clock::now();
        run({binary, "--fast", "--no-pause", limit, "--scenario=" + file.string(), program.string()});
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        best[form] = std::min(best[form], spent.count());
      }
    }
    printf("  %8d  %14.3f  %14.3f\n", windows, best[0], best[1]);
  }
  fs::remove_all(dir);
  return 0;
}
