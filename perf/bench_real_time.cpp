// Prints how well a run in real time (without --fast) keeps time: the
// steps per simulated second and the real seconds per simulated second,
// for three kinds of standard input: at its end (/dev/null), a pipe that
// stays open and empty, and a terminal (a pseudo-terminal, which is also
// standard output then). The run is the built `basic` process; its
// program spins on a timer of the wanted length and then prints how many
// times it went round.
//
// Usage: bench_real_time [SIMULATED_SECONDS]   (default 10; at least 0.1)

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The marker that the run has begun, as the console prints it.
constexpr const char* kRunStarted = "Press ESC to quit.";

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The timer counts tenths: t0 = 10 x the seconds. Each round is three
// steps (DO WHILE, LET, LOOP).
std::string write_program(double simulated) {
  char path[64];
  snprintf(path, sizeof path, "/tmp/bench_real_time_%d.bas", static_cast<int>(getpid()));
  FILE* file = fopen(path, "w");
  if (file == nullptr) return "";
  fprintf(file, "let t0 = %ld\ndo while t0 > 0\nlet a = a + 1\nloop\nprint \"rounds \"\nprint a\nend\n",
          static_cast<long>(simulated * 10.0 + 0.5));
  fclose(file);
  return path;
}

enum class Input { kAtEnd, kPipe, kTerminal };

struct Figures {
  bool ok = false;
  double real = 0;    // seconds from the start of the run to the output after it
  double rounds = 0;  // what the program printed
};

// Reads fd to its end, noting when the start marker arrived.
Figures read_run(int fd) {
  Figures f;
  std::string out;
  double started = -1;
  for (;;) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 120000) <= 0) break;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;  // the end (EIO on a pseudo-terminal's master)
    out.append(buffer, static_cast<size_t>(n));
    if (started < 0 && out.find(kRunStarted) != std::string::npos) started = now_seconds();
    const size_t at = out.find("rounds ");
    if (started >= 0 && at != std::string::npos && out.find('\n', at) != std::string::npos) {
      f.real = now_seconds() - started;
      f.rounds = atof(out.c_str() + at + 7);
      f.ok = true;
    }
  }
  return f;
}

Figures run(const char* binary, const std::string& program, Input input) {
  const char* argv[] = {binary, "--no-pause", program.c_str(), nullptr};
  Figures f;
  pid_t pid;
  int fd = -1;
  int input_writer = -1;
  if (input == Input::kTerminal) {
    pid = forkpty(&fd, nullptr, nullptr, nullptr);
    if (pid == 0) {
      execv(binary, const_cast<char* const*>(argv));
      _exit(127);
    }
  } else {
    int output[2];
    int stdin_pipe[2] = {-1, -1};
    if (pipe(output) != 0) return f;
    if (input == Input::kPipe && pipe(stdin_pipe) != 0) return f;
    pid = fork();
    if (pid == 0) {
      if (input == Input::kPipe) {
        dup2(stdin_pipe[0], 0);
      } else {
        dup2(open("/dev/null", O_RDONLY), 0);
      }
      dup2(output[1], 1);
      execv(binary, const_cast<char* const*>(argv));
      _exit(127);
    }
    close(output[1]);
    if (input == Input::kPipe) {
      close(stdin_pipe[0]);
      input_writer = stdin_pipe[1];  // open and empty until the run ends
    }
    fd = output[0];
  }
  if (pid < 0) return f;
  f = read_run(fd);
  close(fd);
  if (input_writer >= 0) close(input_writer);
  int status = 0;
  waitpid(pid, &status, 0);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  double simulated = argc > 1 ? atof(argv[1]) : 10.0;
  if (simulated < 0.1) simulated = 0.1;
  const std::string program = write_program(simulated);
  if (program.empty()) return 1;
  printf("real time, %.1f simulated seconds per run (a timer of %ld tenths)\n", simulated,
         static_cast<long>(simulated * 10.0 + 0.5));
  printf("%-28s %22s %28s\n", "standard input", "steps/simulated s", "real s/simulated s");
  const struct {
    const char* name;
    Input input;
  } inputs[] = {
      {"at its end (/dev/null)", Input::kAtEnd},
      {"a pipe, open and empty", Input::kPipe},
      {"a terminal (pty)", Input::kTerminal},
  };
  int code = 0;
  for (const auto& in : inputs) {
    const Figures f = run(BASIC_BINARY, program, in.input);
    if (!f.ok) {
      printf("%-28s %22s %28s\n", in.name, "no figures", "-");
      code = 1;
      continue;
    }
    printf("%-28s %22.1f %28.4f\n", in.name, 3.0 * f.rounds / simulated, f.real / simulated);
  }
  unlink(program.c_str());
  return code;
}
