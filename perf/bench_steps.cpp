// Prints the simulator's speed in virtual time (--fast), side by side
// with two other BASIC interpreters running the same loops: yabasic and
// Brandy (Matrix Brandy BASIC), when they are installed (Debian packages
// yabasic and brandy; a missing one is reported as "not installed"). The
// figures are printed, never judged.
//
// For each program: lines per second of the whole `basic --fast` process
// (start-up, loading, syntax pass and exit included), of the same run
// through the reparse (--no-cache), of the run loop inside this process,
// and of each peer, with the ratios. Lines are the statements executed:
// steps for basic (6250 per simulated second), and for a peer its loop's
// passes times the lines of one pass. Then: a simulated day of the
// controller program (plain, and under a scenario with a ramp and an
// interval over the day), the start-up to the first step, and the peak
// memory for a small and for a 32000-character program. Between them,
// each record (--vcd, --coverage, --events, --trace=changes, all four)
// and a scenario (a ramp and an interval over the run) on the counting
// loop and on the controller beside the plain run.
//
// Usage: bench_steps [SCALE]   SCALE 1 (default) runs each figure for
// about a second; the test runs a small fraction.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "state/console.h"
#include "driver/driver.h"
#include "host/host.h"
#include "state/state.h"
#include "testbench/testbench.h"

extern char** environ;

namespace {

// One loop in the three dialects. The peers' versions run `passes` passes
// of their main loop (placeholder PASSES) and write their count (COUNT) to
// RESULT; a pass executes `pass_lines` lines. For basic, lines = steps.
struct Program {
  const char* name;
  const char* basic;       // our dialect; loops for ever, the run ends at the time limit
  const char* yabasic;     // PASSES, RESULT (the count is printed)
  const char* brandy;      // PASSES, RESULT (the count is written to the file)
  long passes;             // passes of the peers' main loop at SCALE 1
  double pass_lines;       // lines per pass of the peers' main loop
  bool counted;            // the peer reports its inner passes (timer loop): lines = count * 3 + passes * 4
};

const Program programs[] = {
    {"counting loop (FOR with a LET)",
     "do\n"
     "for a = 1 to 1000\n"
     "let b = b + 1\n"
     "next a\n"
     "loop\n"
     "end\n",
     "for o = 1 to PASSES\n"
     "for a = 1 to 1000\n"
     "b = b + 1\n"
     "next a\n"
     "next o\n"
     "print b\n",
     "b = 0\n"
     "FOR o% = 1 TO PASSES\n"
     "FOR a = 1 TO 1000\n"
     "b = b + 1\n"
     "NEXT a\n"
     "NEXT o%\n"
     "f% = OPENOUT(\"RESULT\")\n"
     "BPUT#f%, STR$(b)\n"
     "CLOSE#f%\n"
     "END\n",
     20000, 2002, false},
    {"nested IFs in a FOR",
     "do\n"
     "for a = 1 to 1000\n"
     "if a > 0\n"
     "if b < 5\n"
     "let c = c + 1\n"
     "endif\n"
     "endif\n"
     "next a\n"
     "loop\n"
     "end\n",
     "for o = 1 to PASSES\n"
     "for a = 1 to 1000\n"
     "if a > 0 then\n"
     "if b < 5 then\n"
     "c = c + 1\n"
     "endif\n"
     "endif\n"
     "next a\n"
     "next o\n"
     "print c\n",
     "b = 0\n"
     "c = 0\n"
     "FOR o% = 1 TO PASSES\n"
     "FOR a = 1 TO 1000\n"
     "IF a > 0 THEN\n"
     "IF b < 5 THEN\n"
     "c = c + 1\n"
     "ENDIF\n"
     "ENDIF\n"
     "NEXT a\n"
     "NEXT o%\n"
     "f% = OPENOUT(\"RESULT\")\n"
     "BPUT#f%, STR$(c)\n"
     "CLOSE#f%\n"
     "END\n",
     8000, 6002, false},
    {"DO WHILE on a timer",
     "do\n"
     "let t0 = 5\n"
     "do while t0 > 0\n"
     "let c = c + 1\n"
     "loop\n"
     "loop\n"
     "end\n",
     // Half a second of loops on the clock (PASSES twentieths at SCALE 1).
     "n = 0\n"
     "repeat\n"
     "t = peek(\"millisrunning\") + 50\n"
     "while (peek(\"millisrunning\") < t)\n"
     "c = c + 1\n"
     "wend\n"
     "n = n + 1\n"
     "until (n >= PASSES)\n"
     "print c\n",
     "c = 0\n"
     "n = 0\n"
     "REPEAT\n"
     "t = TIME + 5\n"
     "WHILE TIME < t\n"
     "c = c + 1\n"
     "ENDWHILE\n"
     "n = n + 1\n"
     "UNTIL n >= PASSES\n"
     "f% = OPENOUT(\"RESULT\")\n"
     "BPUT#f%, STR$(c)\n"
     "CLOSE#f%\n"
     "END\n",
     20, 0, true},
    {"controller: IF blocks, CALL to a SUB, timers, rare PRINT",
     "rem a greenhouse: heating, ventilation, watering, a blinker\n"
     "let t1 = 20\n"
     "let t2 = 50\n"
     "let temp1 = 19\n"
     "do\n"
     "  let a = a + 1\n"
     "  if a > 100\n"
     "    let a = 0\n"
     "    let count1 = count1 + 1\n"
     "  endif\n"
     "  ' heating with a hysteresis\n"
     "  if temp1 < 18\n"
     "    let relay1 = 1\n"
     "  endif\n"
     "  if temp1 > 21\n"
     "    let relay1 = 0\n"
     "  endif\n"
     "  if relay1 = 1\n"
     "    let temp1 = temp1 + 0.01\n"
     "  else\n"
     "    let temp1 = temp1 - 0.01\n"
     "  endif\n"
     "  ' ventilation above 26 degrees\n"
     "  if temp1 > 26\n"
     "    let relay2 = 1\n"
     "  else\n"
     "    let relay2 = 0\n"
     "  endif\n"
     "  ' watering every five seconds\n"
     "  if t2 = 0\n"
     "    call water\n"
     "    let t2 = 50\n"
     "  endif\n"
     "  ' the blinker on relay3\n"
     "  if t1 = 0\n"
     "    call toggle\n"
     "    let t1 = 20\n"
     "  endif\n"
     "  let b = a * 2\n"
     "  let c = b % 7\n"
     "  if c = 3\n"
     "    let d = d + 1\n"
     "  endif\n"
     "  if input1 = 1\n"
     "    let rmt_relay1 = 1\n"
     "  endif\n"
     "loop\n"
     "end\n"
     "sub toggle\n"
     "  if relay3 = 0\n"
     "    let relay3 = 1\n"
     "  else\n"
     "    let relay3 = 0\n"
     "  endif\n"
     "end sub\n"
     "sub water\n"
     "  if ana1 < 30\n"
     "    print \"watering\"\n"
     "    let relay4 = 1\n"
     "    let ana1 = ana1 + 40\n"
     "  else\n"
     "    let relay4 = 0\n"
     "    let ana1 = ana1 - 5\n"
     "  endif\n"
     "end sub\n",
     // The same program; the timers count on the clock (hundredths).
     "t1 = peek(\"millisrunning\") + 2000\n"
     "t2 = peek(\"millisrunning\") + 5000\n"
     "temp1 = 19\n"
     "for o = 1 to PASSES\n"
     "  a = a + 1\n"
     "  if a > 100 then\n"
     "    a = 0\n"
     "    count1 = count1 + 1\n"
     "  endif\n"
     "  rem heating with a hysteresis\n"
     "  if temp1 < 18 then\n"
     "    relay1 = 1\n"
     "  endif\n"
     "  if temp1 > 21 then\n"
     "    relay1 = 0\n"
     "  endif\n"
     "  if relay1 = 1 then\n"
     "    temp1 = temp1 + 0.01\n"
     "  else\n"
     "    temp1 = temp1 - 0.01\n"
     "  endif\n"
     "  rem ventilation above 26 degrees\n"
     "  if temp1 > 26 then\n"
     "    relay2 = 1\n"
     "  else\n"
     "    relay2 = 0\n"
     "  endif\n"
     "  rem watering every five seconds\n"
     "  if peek(\"millisrunning\") >= t2 then\n"
     "    water()\n"
     "    t2 = peek(\"millisrunning\") + 5000\n"
     "  endif\n"
     "  rem the blinker on relay3\n"
     "  if peek(\"millisrunning\") >= t1 then\n"
     "    toggle()\n"
     "    t1 = peek(\"millisrunning\") + 2000\n"
     "  endif\n"
     "  b = a * 2\n"
     "  c = mod(b, 7)\n"
     "  if c = 3 then\n"
     "    d = d + 1\n"
     "  endif\n"
     "  if input1 = 1 then\n"
     "    rmt_relay1 = 1\n"
     "  endif\n"
     "next o\n"
     "print d\n"
     "end\n"
     "sub toggle()\n"
     "  if relay3 = 0 then\n"
     "    relay3 = 1\n"
     "  else\n"
     "    relay3 = 0\n"
     "  endif\n"
     "end sub\n"
     "sub water()\n"
     "  if ana1 < 30 then\n"
     "    print \"watering\"\n"
     "    relay4 = 1\n"
     "    ana1 = ana1 + 40\n"
     "  else\n"
     "    relay4 = 0\n"
     "    ana1 = ana1 - 5\n"
     "  endif\n"
     "end sub\n",
     "a = 0\n"
     "b = 0\n"
     "c = 0\n"
     "d = 0\n"
     "count1 = 0\n"
     "relay1 = 0\n"
     "relay2 = 0\n"
     "relay3 = 0\n"
     "relay4 = 0\n"
     "rmt_relay1 = 0\n"
     "input1 = 0\n"
     "ana1 = 0\n"
     "t1 = TIME + 200\n"
     "t2 = TIME + 500\n"
     "temp1 = 19\n"
     "FOR o% = 1 TO PASSES\n"
     "  a = a + 1\n"
     "  IF a > 100 THEN\n"
     "    a = 0\n"
     "    count1 = count1 + 1\n"
     "  ENDIF\n"
     "  REM heating with a hysteresis\n"
     "  IF temp1 < 18 THEN\n"
     "    relay1 = 1\n"
     "  ENDIF\n"
     "  IF temp1 > 21 THEN\n"
     "    relay1 = 0\n"
     "  ENDIF\n"
     "  IF relay1 = 1 THEN\n"
     "    temp1 = temp1 + 0.01\n"
     "  ELSE\n"
     "    temp1 = temp1 - 0.01\n"
     "  ENDIF\n"
     "  REM ventilation above 26 degrees\n"
     "  IF temp1 > 26 THEN\n"
     "    relay2 = 1\n"
     "  ELSE\n"
     "    relay2 = 0\n"
     "  ENDIF\n"
     "  REM watering every five seconds\n"
     "  IF TIME >= t2 THEN\n"
     "    PROCwater\n"
     "    t2 = TIME + 500\n"
     "  ENDIF\n"
     "  REM the blinker on relay3\n"
     "  IF TIME >= t1 THEN\n"
     "    PROCtoggle\n"
     "    t1 = TIME + 200\n"
     "  ENDIF\n"
     "  b = a * 2\n"
     "  c = b MOD 7\n"
     "  IF c = 3 THEN\n"
     "    d = d + 1\n"
     "  ENDIF\n"
     "  IF input1 = 1 THEN\n"
     "    rmt_relay1 = 1\n"
     "  ENDIF\n"
     "NEXT o%\n"
     "f% = OPENOUT(\"RESULT\")\n"
     "BPUT#f%, STR$(d)\n"
     "CLOSE#f%\n"
     "END\n"
     "DEF PROCtoggle\n"
     "  IF relay3 = 0 THEN\n"
     "    relay3 = 1\n"
     "  ELSE\n"
     "    relay3 = 0\n"
     "  ENDIF\n"
     "ENDPROC\n"
     "DEF PROCwater\n"
     "  IF ana1 < 30 THEN\n"
     "    relay4 = 1\n"
     "    ana1 = ana1 + 40\n"
     "  ELSE\n"
     "    relay4 = 0\n"
     "    ana1 = ana1 - 5\n"
     "  ENDIF\n"
     "ENDPROC\n",
     // One pass of the main loop on its common path is 43 lines of the
     // program, as basic steps them (the lines of a branch not taken, the
     // comments and the ENDIFs included); the peers' passes count the same.
     500000, 43, false},
};

std::string directory;

std::string write_file(const std::string& name, const std::string& text) {
  const std::string path = directory + "/" + name;
  FILE* file = fopen(path.c_str(), "w");
  if (file == nullptr) return "";
  fputs(text.c_str(), file);
  fclose(file);
  return path;
}

std::string read_text(const std::string& path) {
  std::ifstream file(path);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

struct ProcessRun {
  double seconds = -1;  // wall time from spawn to exit; -1 when it could not run
  long peak_kb = 0;     // its peak resident memory (VmHWM), when asked for
};

// The peak resident memory of a running process, from /proc (the
// rusage of a spawned child counts the parent's memory at the spawn).
long peak_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return atol(line.c_str() + 6);
  }
  return 0;
}

// Runs a command with standard input from /dev/null and standard output
// to out_path (or /dev/null), extra environment words added.
ProcessRun run_process(std::vector<std::string> words, const std::string& out_path = "/dev/null",
                       const std::vector<std::string>& extra_env = {}, bool watch_memory = false) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_words(extra_env);
  for (char** e = environ; *e != nullptr; e++) env_words.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env_words) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  ProcessRun run;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  const bool spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!spawned) return run;
  int status = 0;
  if (watch_memory) {
    // Looked at every millisecond until it ends.
    while (waitpid(pid, &status, WNOHANG) == 0) {
      const long peak = peak_of(pid);
      if (peak > run.peak_kb) run.peak_kb = peak;
      usleep(1000);
    }
  } else {
    waitpid(pid, &status, 0);
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status)) run.seconds = -1;
  return run;
}

// The best (shortest) of `rounds` runs.
template <typename Run>
ProcessRun best_of(int rounds, Run run) {
  ProcessRun best;
  for (int i = 0; i < rounds; i++) {
    const ProcessRun r = run();
    if (r.seconds > 0 && (best.seconds < 0 || r.seconds < best.seconds)) best = r;
  }
  return best;
}

bool installed(const char* command) {
  const std::string probe = std::string("command -v ") + command + " >/dev/null 2>&1";
  return system(probe.c_str()) == 0;
}

// Simulated seconds of a run of `steps` steps.
std::string for_steps(double steps) {
  char word[64];
  snprintf(word, sizeof word, "--for=%.3fs", steps / 6250.0);
  return word;
}

// basic's whole process for `steps` steps, with extra option words
// before the file: lines per second.
double basic_rate_with(const std::string& path, double steps, const std::vector<std::string>& extra, int rounds) {
  std::vector<std::string> words = {BASIC_BINARY, "--fast", "--ci", for_steps(steps)};
  words.insert(words.end(), extra.begin(), extra.end());
  words.push_back(path);
  const ProcessRun r = best_of(rounds, [&] { return run_process(words); });
  return r.seconds > 0 ? steps / r.seconds : 0;
}

double basic_rate(const std::string& path, double steps, bool reparse, int rounds) {
  return basic_rate_with(path, steps, reparse ? std::vector<std::string>{"--no-cache"} : std::vector<std::string>{},
                         rounds);
}

// A scenario over a run of `seconds`: one sensor ramped over the whole run
// (temp2, which the controller does not store) and one interval held over
// the whole run (relay2 = 0, which the controller stores at every pass of
// its loop and the counting loop never stores).
std::string write_ramp_scenario(const std::string& name, double seconds) {
  char text[256];
  snprintf(text, sizeof text, "at 0s ramp temp2 from 15 to 25 over %.3fs\nfrom 0s to %.3fs expect relay2 = 0\n", seconds,
           seconds);
  return write_file(name, text);
}

// Each record on a program, beside the plain run of the same program and
// length: lines per second and how many times slower than plain.
void print_records(const std::string& path, const char* name, double steps, int rounds) {
  const std::string scenario = write_ramp_scenario("ramp.scenario", steps / 6250.0);
  const std::string vcd = directory + "/run.vcd";
  const std::string info = directory + "/run.info";
  const std::string events = directory + "/run.jsonl";
  struct Row {
    const char* what;
    std::vector<std::string> words;
  };
  const Row rows[] = {
      {"--vcd", {"--vcd=" + vcd}},
      {"--coverage", {"--coverage=" + info}},
      {"--events", {"--events=" + events}},
      {"--trace=changes", {"--trace=changes"}},
      {"all four together", {"--vcd=" + vcd, "--coverage=" + info, "--events=" + events, "--trace=changes"}},
      {"scenario: a ramp, a run-long interval", {"--scenario=" + scenario}},
  };
  printf("records on the %s (%.0f simulated seconds)\n", name, steps / 6250.0);
  const double plain = basic_rate_with(path, steps, {}, rounds);
  printf("  %-34s %8.1f M lines/s\n", "plain --fast --ci", plain / 1e6);
  for (const Row& row : rows) {
    const double rate = basic_rate_with(path, steps, row.words, rounds);
    printf("  %-34s %8.1f M lines/s   %5.2f times the plain run's time\n", row.what, rate / 1e6,
           rate > 0 ? plain / rate : 0.0);
  }
}

// The run loop in this process, through the whole driver, output nowhere.
double in_process_rate(const std::string& path, double steps, int rounds) {
  double best = -1;
  for (int i = 0; i < rounds; i++) {
    basic::restore_start_state();
    basic::host = basic::platform_host;
    std::string words[] = {"basic", "--fast", "--ci", for_steps(steps), path};
    char* argv[] = {words[0].data(), words[1].data(), words[2].data(), words[3].data(), words[4].data(), nullptr};
    basic::console.file = nullptr;
    const auto start = std::chrono::steady_clock::now();
    basic::run_testbench(5, argv);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    basic::console.file = stdout;
    if (best < 0 || elapsed < best) best = elapsed;
  }
  return best > 0 ? steps / best : 0;
}

// A peer's lines per second, or 0 when it is not installed or failed.
double peer_rate(const char* peer, const Program& program, double scale, int rounds, int index) {
  const long passes = static_cast<long>(program.passes * scale) > 0 ? static_cast<long>(program.passes * scale) : 1;
  const std::string result = directory + "/result_" + peer + std::to_string(index) + ".txt";
  const bool yab = strcmp(peer, "yabasic") == 0;
  std::string text = replace_all(yab ? program.yabasic : program.brandy, "PASSES", std::to_string(passes));
  text = replace_all(text, "RESULT", result);
  const std::string path = write_file(std::string(peer) + std::to_string(index) + (yab ? ".yab" : ".bbc"), text);
  const ProcessRun r = best_of(rounds, [&] {
    if (yab) return run_process({"yabasic", path}, result);
    // Brandy's own window is not wanted: SDL's dummy video.
    return run_process({"brandy", "-quit", path}, "/dev/null", {"SDL_VIDEODRIVER=dummy"});
  });
  if (r.seconds <= 0) return 0;
  double lines = static_cast<double>(passes) * program.pass_lines;
  if (program.counted) lines = atof(read_text(result).c_str()) * 3 + static_cast<double>(passes) * 4;
  return lines / r.seconds;
}

void print_rate(const char* what, double rate, double ours) {
  if (rate <= 0) {
    printf("  %-34s %s\n", what, "not installed");
    return;
  }
  printf("  %-34s %8.1f M lines/s", what, rate / 1e6);
  if (ours > 0 && rate != ours) printf("   basic is %5.2f times this", ours / rate);
  printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const double scale = argc > 1 ? atof(argv[1]) : 1.0;
  const int rounds = scale >= 1 ? 3 : 1;
  char pattern[] = "/tmp/bench_steps_XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  directory = pattern;
  const bool yabasic = installed("yabasic");
  const bool brandy = installed("brandy");
  printf("cores: %ld; scale %g; peers: yabasic %s, brandy %s\n", sysconf(_SC_NPROCESSORS_ONLN), scale,
         yabasic ? "installed" : "not installed", brandy ? "installed" : "not installed");

  const double steps = 1e8 * scale;  // about a second of the whole process
  int index = 0;
  for (const Program& program : programs) {
    const std::string path = write_file("program" + std::to_string(index) + ".bas", program.basic);
    printf("%s\n", program.name);
    const double ours = basic_rate(path, steps, false, rounds);
    print_rate("basic --fast (whole process)", ours, 0);
    print_rate("basic --fast --no-cache", basic_rate(path, steps / 8, true, rounds), ours);
    print_rate("basic --fast (run loop in-process)", in_process_rate(path, steps, rounds), ours);
    print_rate("yabasic", yabasic ? peer_rate("yabasic", program, scale, rounds, index) : 0, ours);
    print_rate("brandy", brandy ? peer_rate("brandy", program, scale, rounds, index) : 0, ours);
    index++;
  }

  // The records, on the counting loop and on the controller.
  {
    const std::string counting = write_file("records0.bas", programs[0].basic);
    const std::string controller = write_file("records3.bas", programs[3].basic);
    print_records(counting, "counting loop", steps / 20, rounds);
    print_records(controller, "controller", steps / 20, rounds);
  }

  // A simulated day of the controller (540 million steps at SCALE 1).
  {
    const std::string path = write_file("day.bas", programs[3].basic);
    const double day_steps = 86400.0 * 6250.0 * (scale < 1 ? scale : 1);
    const ProcessRun r = run_process({BASIC_BINARY, "--fast", "--ci", for_steps(day_steps), path});
    printf("controller, %.0f simulated seconds: %.2f s (%.1f M lines/s)\n", day_steps / 6250.0, r.seconds,
           r.seconds > 0 ? day_steps / r.seconds / 1e6 : 0.0);
    // The same day under a scenario: a ramp and an interval over the day.
    const std::string scenario = write_ramp_scenario("day.scenario", day_steps / 6250.0);
    const ProcessRun s =
        run_process({BASIC_BINARY, "--fast", "--ci", for_steps(day_steps), "--scenario=" + scenario, path});
    printf("controller, %.0f simulated seconds under a ramp and an interval: %.2f s (%.1f M lines/s)\n",
           day_steps / 6250.0, s.seconds, s.seconds > 0 ? day_steps / s.seconds / 1e6 : 0.0);
  }

  // Start-up to the first step: a program whose first line is END, whole
  // process (exec, banner, loading, syntax pass, one step, exit).
  {
    const std::string path = write_file("end.bas", "end\n");
    const ProcessRun r = best_of(20, [&] { return run_process({BASIC_BINARY, "--fast", "--ci", path}); });
    printf("start-up to the first step (whole process of 'end'): %.2f ms\n", r.seconds * 1e3);
  }

  // Peak memory: the counting loop, and a program of 32000 characters
  // whose every line runs.
  {
    std::string big = "do\n";
    while (big.size() < 32000 - 20) big += "let a = a + 1 ' add\n";
    big += "loop\nend\n";
    const std::string small_path = write_file("small.bas", programs[0].basic);
    const std::string big_path = write_file("big.bas", big);
    for (bool reparse : {false, true}) {
      const char* mode = reparse ? "--fast --no-cache" : "--fast";
      // Long enough for a few looks at its memory, every line run many times.
      std::vector<std::string> small_words = {BASIC_BINARY, "--fast", "--ci", "--for=100s", small_path};
      std::vector<std::string> big_words = {BASIC_BINARY, "--fast", "--ci", "--for=100s", big_path};
      if (reparse) {
        small_words.insert(small_words.begin() + 1, "--no-cache");
        big_words.insert(big_words.begin() + 1, "--no-cache");
      }
      printf("peak RSS (%s): %ld KB small program, %ld KB for %zu characters\n", mode,
             run_process(small_words, "/dev/null", {}, true).peak_kb, run_process(big_words, "/dev/null", {}, true).peak_kb,
             big.size());
    }
  }

  const std::string cleanup = "rm -rf " + directory;
  return system(cleanup.c_str()) == 0 ? 0 : 1;
}
