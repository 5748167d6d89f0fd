// Prints the steps per simulated second of a real-time run, without and
// with the panel: the built basic runs under a pseudo-terminal (120x40)
// on a program that counts its loop for a number of simulated seconds,
// from one tick of the clock to another, and prints the count. Each
// iteration of the loop is three steps (DO WHILE, LET, LOOP). The pauses
// at the end are answered with a key. Also prints the real time each run
// took, from start to end. The figures are printed, never judged.
//
// Usage: bench_panel [SIMULATED_SECONDS]   (default 10)
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kBasic = BASIC_BINARY;

struct Result {
  double iterations = -1;  // the count the program printed; -1 none
  double real_seconds = 0; // from the start of the process to its end
};

// Runs basic with the words under a pseudo-terminal until it ends.
Result run(const char* program, const char* option) {
  Result result;
  struct winsize size = {};
  size.ws_row = 40;
  size.ws_col = 120;
  int master = -1;
  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    setenv("TERM", "xterm", 0);
    if (option[0] != '\0') {
      execl(kBasic, kBasic, option, program, static_cast<char*>(nullptr));
    } else {
      execl(kBasic, kBasic, program, static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  if (pid < 0) return result;
  std::string out;
  size_t answered = 0;  // where the search for the next pause starts
  for (;;) {
    struct pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 60000) <= 0) break;
    char buffer[65536];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
    for (const char* pause : {"press a key to close the panel", "Press any key to continue"}) {
      const size_t at = out.find(pause, answered);
      if (at != std::string::npos) {
        answered = at + strlen(pause);
        if (write(master, "x", 1) != 1) break;
      }
    }
  }
  waitpid(pid, nullptr, 0);
  close(master);
  result.real_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const size_t at = out.rfind("iterations ");
  if (at != std::string::npos) result.iterations = atof(out.c_str() + at + 11);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? atoi(argv[1]) : 10;
  if (seconds < 1) {
    fprintf(stderr, "usage: bench_panel [SIMULATED_SECONDS]\n");
    return 2;
  }
  char path[] = "/tmp/bench_panel.XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 1;
  const std::string program = "let b = time\ndo while time = b\nloop\nlet b = time + " + std::to_string(seconds) +
                              "\ndo while time < b\nlet a = a + 1\nloop\nprint \"iterations \"\nprint a\nprint\nend\n";
  const bool written = write(fd, program.data(), program.size()) == static_cast<ssize_t>(program.size());
  close(fd);
  if (!written) return 1;
  printf("Real time, %d simulated seconds, steps per simulated second (6250 at most):\n", seconds);
  int failures = 0;
  for (const char* option : {"", "--panel"}) {
    const Result r = run(path, option);
    if (r.iterations < 0) {
      printf("  %-22s no count printed\n", option[0] == '\0' ? "without options" : option);
      failures++;
      continue;
    }
    printf("  %-22s %8.1f steps per simulated second   (%.2f s real for the whole run)\n",
           option[0] == '\0' ? "without options" : option, 3.0 * r.iterations / seconds, r.real_seconds);
  }
  unlink(path);
  return failures == 0 ? 0 : 1;
}
