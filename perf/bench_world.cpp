// Prints what the world around the device costs per step: the heating
// circuit (examples/heating.bas) run for MINUTES simulated minutes
// (default 60) with scenarios that differ by one line each: no model (a
// set alone: the watch sleeps between events), a window open at every
// step (the watch runs after every step), the room's lag model, the
// model with noise, the model with a compare of its boiler against a log.
// Nanoseconds per step for each, the best of three runs. Printed, never
// judged.
//
// Usage: bench_world [MINUTES]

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
    fprintf(stderr, "usage: bench_world [MINUTES]\n");
    return 2;
  }
  const fs::path dir = fs::temp_directory_path() / ("bench_world_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string program = std::string(BASIC_SOURCE_DIR) + "/examples/heating.bas";
  const std::string model = "model temp1 follows 10 + 20 * relay1 with lag 5m\n";
  {
    std::ofstream log(dir / "boiler.csv");
    log << "time,relay1\n0,0\n";
  }
  struct Variant {
    const char* name;
    std::string scenario;
  } variants[] = {
      {"no model", "set temp1 = 20\n"},
      {"a window at every step", "set temp1 = 20\nfrom 0s to 10000h expect temp1 > -100\n"},
      {"the room's lag", "set temp1 = 20\n" + model},
      {"the lag with noise", "set temp1 = 20\n" + model + "noise temp1 0.1\n"},
      {"the lag and a compare", "set temp1 = 20\n" + model + "compare boiler.csv within 1000h\n"},
  };
  const double steps = minutes * 60 * 6250;
  char limit[64];
  snprintf(limit, sizeof limit, "--for=%gs", minutes * 60);
  printf("%g simulated minutes of examples/heating.bas (%.0f steps), best of three:\n", minutes, steps);
  for (const Variant& v : variants) {
    const fs::path file = dir / "bench.scenario";
    {
      std::ofstream out(file);
      out << v.scenario;
    }
    double best = 1e30;
    int status = 0;
    for (int i = 0; i < 3; i++) {
      const auto start = std::chrono::steady_clock::now();
      status = run({BASIC_BINARY, "--fast", "--no-pause", limit, "--scenario=" + file.string(), program});
      const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
      best = std::min(best, spent.count());
    }
    printf("  %-26s %8.3f s  %6.1f ns per step%s\n", v.name, best, best / steps * 1e9, status == 0 ? "" : "  (failed)");
  }
  fs::remove_all(dir);
  return 0;
}
