// Prints the simulator's speed in virtual time (--fast): steps per second
// and nanoseconds per step for three programs, measured two ways: the run
// loop in this process, and the whole `basic` process started as a user
// starts it (start-up, loading, syntax pass and exit included).
//
// Usage: bench_steps [SIMULATED_SECONDS]   (default 400: 2.5 million steps)

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console.h"
#include "driver.h"
#include "testbench.h"
#include "host.h"
#include "state.h"

extern char** environ;

namespace {

struct Program {
  const char* name;
  const char* text;
};

// Each program loops for ever; the run ends at the time limit.
constexpr Program programs[] = {
    {"counting loop (FOR with a LET)",
     "do\n"
     "for a = 1 to 1000\n"
     "let b = b + 1\n"
     "next a\n"
     "loop\n"
     "end\n"},
    {"DO WHILE on a timer",
     "do\n"
     "let t0 = 5\n"
     "do while t0 > 0\n"
     "let c = c + 1\n"
     "loop\n"
     "loop\n"
     "end\n"},
    {"40 mixed lines, IF blocks and a subroutine",
     "rem a controller's main loop\n"
     "let t1 = 20\n"
     "do\n"
     "let a = a + 1\n"
     "if a > 100\n"
     "let a = 0\n"
     "let count1 = count1 + 1\n"
     "endif\n"
     "if temp1 < 20\n"
     "let relay1 = 1\n"
     "else\n"
     "let relay1 = 0\n"
     "endif\n"
     "let temp1 = temp1 + 0.5\n"
     "if temp1 > 25\n"
     "let temp1 = 15\n"
     "endif\n"
     "if t1 = 0\n"
     "call toggle\n"
     "let t1 = 20\n"
     "endif\n"
     "let b = a * 2\n"
     "let c = b % 7\n"
     "if c = 3\n"
     "let d = d + 1\n"
     "else\n"
     "let e = e - 1\n"
     "endif\n"
     "if input1 = 1\n"
     "let rmt_relay1 = 1\n"
     "endif\n"
     "loop\n"
     "end\n"
     "sub toggle\n"
     "if relay2 = 0\n"
     "let relay2 = 1\n"
     "else\n"
     "let relay2 = 0\n"
     "endif\n"
     "end sub\n"},
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string write_program(const Program& program, int index) {
  char path[64];
  snprintf(path, sizeof path, "/tmp/bench_steps_%d_%d.bas", static_cast<int>(getpid()), index);
  FILE* file = fopen(path, "w");
  if (file == nullptr) return "";
  fputs(program.text, file);
  fclose(file);
  return path;
}

// The run loop in this process, through the whole driver, output nowhere.
double run_in_process(const std::string& path, const std::string& limit) {
  basic::restore_start_state();
  basic::host = basic::platform_host;
  std::string words[] = {"basic", "--fast", "--ci", limit, path};
  char* argv[] = {words[0].data(), words[1].data(), words[2].data(), words[3].data(), words[4].data(), nullptr};
  basic::console.file = nullptr;
  const auto start = std::chrono::steady_clock::now();
  basic::run_testbench(5, argv);
  const double elapsed = seconds_since(start);
  basic::console.file = stdout;
  return elapsed;
}

// The whole process, as a user starts it, its output to /dev/null.
double run_process(const std::string& path, const std::string& limit) {
  std::string words[] = {BASIC_BINARY, "--fast", "--ci", limit, path};
  char* argv[] = {words[0].data(), words[1].data(), words[2].data(), words[3].data(), words[4].data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double elapsed = seconds_since(start);
  posix_spawn_file_actions_destroy(&actions);
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  const double simulated = argc > 1 ? atof(argv[1]) : 400.0;
  const double steps = simulated * 6250.0;  // every pass after the first steps
  const std::string limit = "--for=" + std::to_string(static_cast<long>(simulated)) + "s";
  printf("cores: %ld; each run: %.0f simulated seconds, %.0f steps\n", sysconf(_SC_NPROCESSORS_ONLN), simulated, steps);
  printf("%-44s %14s %10s %14s %10s\n", "program", "in-process/s", "ns/step", "process/s", "ns/step");
  int index = 0;
  for (const Program& program : programs) {
    const std::string path = write_program(program, index++);
    if (path.empty()) return 1;
    double best_inside = 1e30;
    double best_process = 1e30;
    for (int round = 0; round < 3; round++) {
      const double inside = run_in_process(path, limit);
      const double process = run_process(path, limit);
      if (inside < best_inside) best_inside = inside;
      if (process > 0 && process < best_process) best_process = process;
    }
    printf("%-44s %14.0f %10.1f %14.0f %10.1f\n", program.name, steps / best_inside, best_inside * 1e9 / steps,
           steps / best_process, best_process * 1e9 / steps);
    unlink(path.c_str());
  }
  return 0;
}
