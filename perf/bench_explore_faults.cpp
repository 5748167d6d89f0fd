// Prints how soon the explorer finds each planted fault of perf/faults,
// beside a blind random tester given the same explore lines, and how
// often it raises an alarm on the mended programs. For each fault:
//
//   - the explorer (basic --explore FAULT.scenario --runs=1000 --seed=K
//     -j 1, K = 1 to 10): the runs up to the first that failed, read from
//     its summary ("found in run N" counts from 0);
//   - the blind tester (its own seeds 1 to 10): trials, each a plain
//     scenario of the same header and properties whose stimulus is drawn
//     uniformly over the explore lines' ranges and dwells, written as
//     timed set lines and run as one process (basic --fast --ci
//     --scenario TRIAL P), until the first that fails (status 1 or 3), at
//     most 1000;
//   - the explorer's runs per second (the median of its seeds, one core);
//   - the false alarms: the failed runs of 20,000 runs of the explorer on
//     FAULT_ok.bas (in 20 shards), and the failed trials of 1000 of the
//     blind tester on it (in 10 parts).
//
// A scenario that basic --check refuses (a form the explorer does not
// take yet) is reported as such, and its figures are left out. Runs that
// do not depend on one another are forked over the cores. The figures are
// printed, never judged.
//
// Usage: bench_explore_faults [-j N] [--seeds=N] [--runs=N] [--false-runs=N] [--false-trials=N] [FAULT...]
//   FAULT  the name of a fault in perf/faults (interlock, timers, ...); all by default
//        bench_explore_faults --show-trial=FAULT
//   prints the blind tester's first trial of FAULT (seed 1)

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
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

// Runs basic with words, in folder, its standard output and error both
// into the file output; returns its exit status (128 + the signal that
// ended it, -1 when it could not be started).
int run_basic(const fs::path& folder, const std::vector<std::string>& words, const fs::path& output) {
  fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    if (freopen("/dev/null", "r", stdin) == nullptr || freopen(output.c_str(), "w", stdout) == nullptr ||
        dup2(fileno(stdout), fileno(stderr)) < 0) {
      _exit(126);
    }
    std::vector<std::string> storage = {BASIC_BINARY};
    storage.insert(storage.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& word : storage) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(BASIC_BINARY, argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// ---- The blind tester: a scenario's explore lines drawn uniformly ----

std::string trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool starts_with(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

// A duration as the scenario language writes it (200ms, 3s, 1.5s, 2m,
// 1h30m) in milliseconds; false when it is none.
bool duration_ms(const std::string& word, int64_t& ms) {
  static const std::regex part("([0-9]+(?:\\.[0-9]+)?)(ms|s|m|h)");
  double total = 0;
  size_t pos = 0;
  for (std::sregex_iterator it(word.begin(), word.end(), part), end; it != end; ++it) {
    if (static_cast<size_t>(it->position()) != pos) return false;
    const double unit = (*it)[2] == "ms" ? 1 : (*it)[2] == "s" ? 1000 : (*it)[2] == "m" ? 60000 : 3600000;
    total += std::stod((*it)[1]) * unit;
    pos += static_cast<size_t>(it->length());
  }
  if (pos == 0 || pos != word.size()) return false;
  ms = std::llround(total);
  return true;
}

// Days since 01/01/1970 of a day of the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// mm/dd/yyyy of a day since 01/01/1970.
std::string civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp + (mp < 10 ? 3 : -9);
  char text[16];
  snprintf(text, sizeof text, "%02d/%02d/%04d", static_cast<int>(m), static_cast<int>(d),
           static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0)));
  return text;
}

bool parse_date(const std::string& word, int64_t& day) {
  int m = 0, d = 0, y = 0;
  char tail = 0;
  if (sscanf(word.c_str(), "%d/%d/%d%c", &m, &d, &y, &tail) != 3) return false;
  day = days_from_civil(y, m, d);
  return true;
}

bool parse_time(const std::string& word, int64_t& second) {
  int h = 0, m = 0, s = 0;
  char tail = 0;
  if (sscanf(word.c_str(), "%d:%d:%d%c", &h, &m, &s, &tail) != 3) return false;
  second = h * 3600 + m * 60 + s;
  return true;
}

// One point an explore line drives.
struct Drive {
  std::string name;           // as written
  bool binary = true;         // 0 and 1 in turn; else a value of [low, high]
  double low = 0, high = 0;   // a value point's range
  double step = 0;            // its grid; 0: hundredths
  int64_t dwell_low[2] = {};  // ms a level is held, at least: [0] while 0, [1] while 1
  int64_t dwell_high[2] = {}; // and at most
};

// What the tester draws from, read from the scenario.
struct Plan {
  std::vector<std::string> kept;  // the lines every trial copies, in order (program and start left out)
  std::vector<Drive> drives;      // the explore lines' points
  std::map<std::string, double> start;  // the values the header sets
  int64_t length_ms = -1;         // the scenario's for
  int64_t day = 14460;            // the start: 08/04/2009 22:15:48 unless the scenario says
  int64_t second = 80148;
  bool clock_window = false;      // explore clock from A to B (may wrap midnight)
  int64_t clock_from = 0, clock_to = 0;
  bool date_window = false;       // explore date from D to D2
  int64_t date_from = 0, date_to = 0;
  std::string refused;            // why the tester cannot draw this scenario; empty when it can
};

// Reads one explore line into plan; false with the reason in plan.refused.
bool read_explore(const std::string& line, Plan& plan) {
  std::smatch m;
  static const std::regex clock(R"(explore clock from ([0-9:]+) to ([0-9:]+))");
  static const std::regex date(R"(explore date from ([0-9/]+) to ([0-9/]+))");
  static const std::regex levels(R"(explore (.+) high (\S+) to (\S+) low (\S+) to (\S+))");
  static const std::regex values(R"(explore (.+) from (\S+) to (\S+?)(?: step (\S+))? every (\S+) to (\S+))");
  static const std::regex binary(R"(explore (.+) every (\S+) to (\S+))");
  Drive shape;
  std::string names;
  if (std::regex_match(line, m, clock)) {
    plan.clock_window = parse_time(m[1], plan.clock_from) && parse_time(m[2], plan.clock_to);
    return plan.clock_window || (plan.refused = "a clock window it cannot read: " + line, false);
  }
  if (std::regex_match(line, m, date)) {
    plan.date_window = parse_date(m[1], plan.date_from) && parse_date(m[2], plan.date_to);
    return plan.date_window || (plan.refused = "a date window it cannot read: " + line, false);
  }
  bool ok = true;
  if (std::regex_match(line, m, levels)) {
    names = m[1];
    ok = duration_ms(m[2], shape.dwell_low[1]) && duration_ms(m[3], shape.dwell_high[1]) &&
         duration_ms(m[4], shape.dwell_low[0]) && duration_ms(m[5], shape.dwell_high[0]);
  } else if (std::regex_match(line, m, values)) {
    names = m[1];
    shape.binary = false;
    shape.low = std::stod(m[2]);
    shape.high = std::stod(m[3]);
    shape.step = m[4].matched ? std::stod(m[4]) : 0;
    ok = duration_ms(m[5], shape.dwell_low[0]) && duration_ms(m[6], shape.dwell_high[0]);
    shape.dwell_low[1] = shape.dwell_low[0];
    shape.dwell_high[1] = shape.dwell_high[0];
  } else if (std::regex_match(line, m, binary)) {
    names = m[1];
    ok = duration_ms(m[2], shape.dwell_low[0]) && duration_ms(m[3], shape.dwell_high[0]);
    shape.dwell_low[1] = shape.dwell_low[0];
    shape.dwell_high[1] = shape.dwell_high[0];
  } else {
    ok = false;
  }
  if (!ok) return plan.refused = "an explore line it does not draw: " + line, false;
  std::replace(names.begin(), names.end(), ',', ' ');
  std::istringstream words(names);
  for (std::string name; words >> name;) {
    Drive drive = shape;
    drive.name = name;
    plan.drives.push_back(drive);
  }
  return true;
}

// Reads a scenario into a plan: its explore lines become drives, its
// timed expectations and waits are left to --scenario (left out), the
// rest is copied into every trial.
Plan read_plan(const fs::path& scenario) {
  Plan plan;
  std::istringstream in(read_all(scenario));
  bool timed = false;
  for (std::string raw; std::getline(in, raw);) {
    const std::string line = trim(raw);
    if (line.empty() || line[0] == '#') continue;
    if (starts_with(line, "explore ")) {
      if (!read_explore(line, plan)) return plan;
      continue;
    }
    if (starts_with(line, "program ")) continue;
    if (starts_with(line, "start ")) {
      std::istringstream words(line.substr(6));
      std::string date, time;
      words >> date >> time;
      plan.second = 0;
      if (!parse_date(date, plan.day) || (!time.empty() && !parse_time(time, plan.second))) {
        plan.refused = "a start it cannot read: " + line;
        return plan;
      }
      continue;
    }
    if (starts_with(line, "for ")) duration_ms(trim(line.substr(4)), plan.length_ms);
    const bool header_set = !timed && starts_with(line, "set ");
    if (header_set) {
      std::smatch m;
      if (std::regex_match(line, m, std::regex(R"(set (\S+) = (\S+))"))) plan.start[m[1]] = std::atof(m[2].str().c_str());
    }
    const bool timed_line = starts_with(line, "at ") || starts_with(line, "+") || starts_with(line, "from ") ||
                            starts_with(line, "wait ");
    timed = timed || timed_line;
    if (timed_line && (line.find(" expect ") != std::string::npos || line.find("wait until") != std::string::npos)) continue;
    plan.kept.push_back(line);
  }
  if (plan.length_ms <= 0) plan.refused = "no 'for DURATION' line";
  return plan;
}

int64_t between(std::mt19937_64& random, int64_t low, int64_t high) {
  return std::uniform_int_distribution<int64_t>(low, high)(random);
}

// One trial: the scenario text for program, its stimulus drawn from plan.
std::string draw_trial(const Plan& plan, const fs::path& program, std::mt19937_64& random) {
  int64_t day = plan.day;
  int64_t second = plan.second;
  if (plan.date_window) day = between(random, plan.date_from, plan.date_to);
  if (plan.clock_window) {
    const int64_t span = (plan.clock_to - plan.clock_from + 86400) % 86400;
    second = (plan.clock_from + between(random, 0, span)) % 86400;
  }
  std::string text = "program " + program.string() + "\n";
  char moment[64];
  snprintf(moment, sizeof moment, "start %s %02d:%02d:%02d\n", civil_from_days(day).c_str(), static_cast<int>(second / 3600),
           static_cast<int>(second / 60 % 60), static_cast<int>(second % 60));
  text += moment;
  for (const std::string& line : plan.kept) text += line + "\n";
  size_t changes = 0;
  for (const Drive& drive : plan.drives) {
    const auto found = plan.start.find(drive.name);
    double value = found == plan.start.end() ? 0 : found->second;
    int64_t at = 0;
    while (changes < 4096) {
      const int level = value != 0 ? 1 : 0;
      at += between(random, drive.dwell_low[level], drive.dwell_high[level]);
      if (at >= plan.length_ms) break;
      char set[160];
      if (drive.binary) {
        value = value != 0 ? 0 : 1;
        snprintf(set, sizeof set, "at %.3fs set %s = %d\n", static_cast<double>(at) / 1000.0, drive.name.c_str(),
                 static_cast<int>(value));
      } else {
        if (drive.step > 0) {
          const int64_t grid = static_cast<int64_t>(std::floor((drive.high - drive.low) / drive.step + 1e-6));
          value = static_cast<float>(drive.low + drive.step * static_cast<double>(between(random, 0, grid)));
        } else {
          const int64_t hundredths = std::llround((drive.high - drive.low) * 100.0);
          value = static_cast<double>(std::llround(drive.low * 100.0) + between(random, 0, hundredths)) / 100.0;
        }
        snprintf(set, sizeof set, "at %.3fs set %s = %.9g\n", static_cast<double>(at) / 1000.0, drive.name.c_str(), value);
      }
      text += set;
      changes++;
    }
  }
  return text;
}

// The trials up to the first that fails (1 to cap), 0 when none of cap
// failed, -1 when a trial ended otherwise (bad input, a time-out).
int blind_trials(const Plan& plan, const fs::path& program, int seed, int cap, const fs::path& work) {
  std::mt19937_64 random(0x5eed0000u + static_cast<uint64_t>(seed));
  const fs::path trial = work / "trial.scenario";
  for (int t = 1; t <= cap; t++) {
    std::ofstream(trial) << draw_trial(plan, program, random);
    const int status = run_basic(work, {"--fast", "--ci", "--scenario", trial.string(), program.string()}, work / "out.txt");
    if (status == 1 || status == 3) return t;
    if (status != 0) return -1;
  }
  return 0;
}

// The trials of count that fail (status 1 or 3) from seed, -1 when a
// trial ended otherwise.
int blind_failures(const Plan& plan, const fs::path& program, int seed, int count, const fs::path& work) {
  std::mt19937_64 random(0xa1a40000u + static_cast<uint64_t>(seed));
  const fs::path trial = work / "trial.scenario";
  int failed = 0;
  for (int t = 1; t <= count; t++) {
    std::ofstream(trial) << draw_trial(plan, program, random);
    const int status = run_basic(work, {"--fast", "--ci", "--scenario", trial.string(), program.string()}, work / "out.txt");
    if (status == 1 || status == 3) failed++;
    else if (status != 0) return -1;
  }
  return failed;
}

// ---- The explorer ----

struct Explored {
  int status = -1;     // basic's exit status
  long first = -1;     // the runs up to the first failure (N + 1 of "found in run N"); 0 none found
  long failed = 0;     // failed runs
  double rate = 0;     // runs per second
};

Explored explore(const fs::path& faults, const std::vector<std::string>& words, const fs::path& work) {
  Explored result;
  std::vector<std::string> all = words;
  all.push_back("--save=" + (work / "saved").string());
  result.status = run_basic(faults, all, work / "out.txt");
  const std::string out = read_all(work / "out.txt");
  std::smatch m;
  result.first = std::regex_search(out, m, std::regex("found in run ([0-9]+)")) ? std::stol(m[1]) + 1 : 0;
  if (std::regex_search(out, m, std::regex("explore: [0-9]+ runs, ([0-9]+) runs/s.* ([0-9]+) failed"))) {
    result.rate = std::stod(m[1]);
    result.failed = std::stol(m[2]);
  }
  return result;
}

// ---- Tasks forked over the cores ----

// A task runs in a child process and returns two numbers, its result.
using Result = std::array<double, 2>;
struct Task {
  std::function<Result()> run;
  Result result = {0, 0};
};

// Runs every task, at most jobs at once, each in a forked child that
// writes its result into a file of folder.
void run_tasks(std::vector<Task>& tasks, int jobs, const fs::path& folder) {
  std::map<pid_t, size_t> running;
  size_t next = 0;
  while (next < tasks.size() || !running.empty()) {
    while (next < tasks.size() && static_cast<int>(running.size()) < jobs) {
      fflush(stdout);
      const pid_t pid = fork();
      if (pid == 0) {
        const Result value = tasks[next].run();
        std::ofstream(folder / ("result-" + std::to_string(next))) << value[0] << " " << value[1] << "\n";
        _exit(0);
      }
      if (pid < 0) {
        tasks[next].result = {-1, -1};
      } else {
        running[pid] = next;
      }
      next++;
    }
    int status = 0;
    const pid_t done = wait(&status);
    if (done < 0) break;
    const auto it = running.find(done);
    if (it == running.end()) continue;
    std::ifstream in(folder / ("result-" + std::to_string(it->second)));
    Result& result = tasks[it->second].result;
    if (!(in >> result[0] >> result[1])) result = {-1, -1};
    running.erase(it);
  }
}

// The median of counts where 0 means not found within cap (counted as
// above it); "-" when any is -1 (the run did not end as a run does).
std::string median(std::vector<double> counts, int cap) {
  for (double& c : counts) {
    if (c < 0) return "-";
    if (c == 0) c = cap + 1;
  }
  if (counts.empty()) return "-";
  std::sort(counts.begin(), counts.end());
  const size_t n = counts.size();
  const double mid = n % 2 ? counts[n / 2] : (counts[n / 2 - 1] + counts[n / 2]) / 2;
  if (mid > cap) return ">" + std::to_string(cap);
  char text[32];
  snprintf(text, sizeof text, "%g", mid);
  return text;
}

int found(const std::vector<double>& counts) {
  return static_cast<int>(std::count_if(counts.begin(), counts.end(), [](double c) { return c > 0; }));
}

struct Fault {
  std::string name;
  std::string refused;            // why basic --check refuses its scenario; empty when it takes it
  Plan plan;
  std::vector<size_t> explorer;   // task indices
  std::vector<size_t> blind;
  std::vector<size_t> alarms;      // the explorer's on the mended program
  std::vector<size_t> blind_alarms;  // the blind tester's
};

}  // namespace

int main(int argc, char** argv) {
  const fs::path faults = fs::path(SOURCE_DIR) / "perf" / "faults";
  int jobs = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  int seeds = 10;
  int cap = 1000;
  int false_runs = 20000;
  int false_trials = 1000;
  std::vector<std::string> names;
  for (int i = 1; i < argc; i++) {
    const std::string word = argv[i];
    if (starts_with(word, "--show-trial=")) {
      // What the blind tester runs: its first trial of a fault, on standard output.
      const std::string name = word.substr(13);
      const Plan plan = read_plan(faults / (name + ".scenario"));
      if (!plan.refused.empty()) return printf("%s\n", plan.refused.c_str()), 1;
      std::mt19937_64 random(0x5eed0000u + 1);
      printf("%s", draw_trial(plan, faults / (name + ".bas"), random).c_str());
      return 0;
    }
    if (word == "-j" && i + 1 < argc) {
      jobs = std::max(1, atoi(argv[++i]));
    } else if (starts_with(word, "--seeds=")) {
      seeds = std::max(1, atoi(word.c_str() + 8));
    } else if (starts_with(word, "--runs=")) {
      cap = std::max(1, atoi(word.c_str() + 7));
    } else if (starts_with(word, "--false-runs=")) {
      false_runs = std::max(1, atoi(word.c_str() + 13));
    } else if (starts_with(word, "--false-trials=")) {
      false_trials = std::max(10, atoi(word.c_str() + 15));
    } else if (!word.empty() && word[0] == '-') {
      fprintf(stderr, "usage: bench_explore_faults [-j N] [--seeds=N] [--runs=N] [--false-runs=N] [--false-trials=N] [FAULT...]\n");
      return 2;
    } else {
      names.push_back(word);
    }
  }
  if (names.empty()) {
    for (const auto& entry : fs::directory_iterator(faults)) {
      const fs::path path = entry.path();
      if (path.extension() == ".scenario") names.push_back(path.stem().string());
    }
    std::sort(names.begin(), names.end());
  }
  char folder_name[] = "/tmp/bench_explore_faults_XXXXXX";
  const char* made = mkdtemp(folder_name);
  if (made == nullptr) {
    perror("bench_explore_faults: mkdtemp");
    return 2;
  }
  const fs::path work = made;

  std::vector<Fault> list;
  std::vector<Task> tasks;
  int folder_count = 0;
  auto add = [&](std::function<Result(const fs::path&)> body) {
    const fs::path own = work / std::to_string(folder_count++);
    fs::create_directories(own);
    tasks.push_back(Task{[body, own] { return body(own); }});
    return tasks.size() - 1;
  };
  const int shards = 20;
  for (const std::string& name : names) {
    Fault fault;
    fault.name = name;
    const fs::path scenario = faults / (name + ".scenario");
    if (!fs::exists(scenario) || !fs::exists(faults / (name + ".bas")) || !fs::exists(faults / (name + "_ok.bas"))) {
      fprintf(stderr, "bench_explore_faults: no fault '%s' in %s (NAME.scenario, NAME.bas, NAME_ok.bas)\n", name.c_str(),
              faults.c_str());
      fs::remove_all(work);
      return 2;
    }
    const fs::path checked = work / (name + "-check.txt");
    if (run_basic(faults, {"--check", scenario.string()}, checked) != 0) {
      std::istringstream out(read_all(checked));
      std::string line;
      while (std::getline(out, line) && line.find("error") == std::string::npos) {
      }
      fault.refused = line.empty() ? "basic --check refuses it" : line;
    }
    fault.plan = read_plan(scenario);
    const fs::path program = faults / (name + ".bas");
    for (int seed = 1; seed <= seeds; seed++) {
      const std::vector<std::string> words = {"--explore", name + ".scenario", "--runs=" + std::to_string(cap),
                                              "--seed=" + std::to_string(seed), "-j", "1"};
      if (fault.refused.empty()) fault.explorer.push_back(add([=](const fs::path& own) {
        const Explored e = explore(faults, words, own);
        if (e.status != 0 && e.status != 1) return Result{-1, e.rate};
        return Result{static_cast<double>(e.first), e.rate};
      }));
      if (fault.plan.refused.empty()) {
        const Plan plan = fault.plan;
        fault.blind.push_back(add([=](const fs::path& own) {
          return Result{static_cast<double>(blind_trials(plan, program, seed, cap, own)), 0};
        }));
      }
    }
    for (int part = 0; part < 10 && fault.plan.refused.empty(); part++) {
      const Plan plan = fault.plan;
      const fs::path mended = faults / (name + "_ok.bas");
      const int count = (false_trials + 9 - part) / 10;
      fault.blind_alarms.push_back(add([=](const fs::path& own) {
        return Result{static_cast<double>(blind_failures(plan, mended, part + 1, count, own)), 0};
      }));
    }
    for (int shard = 1; shard <= shards && fault.refused.empty(); shard++) {
      const std::vector<std::string> words = {"--explore", name + ".scenario", name + "_ok.bas",
                                              "--runs=" + std::to_string(false_runs),
                                              "--shard=" + std::to_string(shard) + "/" + std::to_string(shards), "-j", "1"};
      fault.alarms.push_back(add([=](const fs::path& own) {
        const Explored e = explore(faults, words, own);
        if (e.status != 0 && e.status != 1) return Result{-1, 0};
        return Result{static_cast<double>(e.failed), 0};
      }));
    }
    list.push_back(fault);
  }
  printf("Planted faults (perf/faults): the explorer, %d seeds of --runs=%d -j 1, beside a blind random tester\n", seeds, cap);
  printf("(%d seeds, at most %d trials); %zu processes forked over %d jobs\n\n", seeds, cap, tasks.size(), jobs);
  run_tasks(tasks, jobs, work);

  printf("%-12s %10s %12s %10s %14s %10s\n", "fault", "explorer", "median runs", "random", "median trials", "runs/s");
  printf("%-12s %10s %12s %10s %14s %10s\n", "", "found", "(explorer)", "found", "(random)", "(1 core)");
  for (const Fault& fault : list) {
    std::vector<double> first, rates, trials;
    for (size_t i : fault.explorer) {
      first.push_back(tasks[i].result[0]);
      rates.push_back(tasks[i].result[1]);
    }
    for (size_t i : fault.blind) trials.push_back(tasks[i].result[0]);
    std::sort(rates.begin(), rates.end());
    char found_e[16], found_r[16];
    snprintf(found_e, sizeof found_e, "%d/%d", found(first), seeds);
    snprintf(found_r, sizeof found_r, "%d/%d", found(trials), seeds);
    const bool explored = fault.refused.empty();
    const bool drawn = fault.plan.refused.empty() && median(trials, cap) != "-";
    char rate[16] = "-";
    if (explored && !rates.empty()) snprintf(rate, sizeof rate, "%.0f", rates[rates.size() / 2]);
    printf("%-12s %10s %12s %10s %14s %10s\n", fault.name.c_str(), explored ? found_e : "-",
           explored ? median(first, cap).c_str() : "-", drawn ? found_r : "-", drawn ? median(trials, cap).c_str() : "-", rate);
    if (!explored) printf("%-12s   explorer not run: %s\n", "", fault.refused.c_str());
    if (!fault.plan.refused.empty()) printf("%-12s   random not run: %s\n", "", fault.plan.refused.c_str());
    if (fault.plan.refused.empty() && !drawn) printf("%-12s   random: a trial ended neither passed nor failed (basic --fast --ci --scenario refused it)\n", "");
  }
  printf("\nFalse alarms on the mended programs: failed runs of the explorer in %d runs, failed trials\n", false_runs);
  printf("of the blind tester in %d trials\n", false_trials);
  printf("  %-14s %10s %10s\n", "program", "explorer", "random");
  // The sum of the parts' counts; "-" when there are none or one did not end as it does.
  auto total = [&](const std::vector<size_t>& parts) {
    double sum = 0;
    for (size_t i : parts) {
      if (tasks[i].result[0] < 0) return std::string("-");
      sum += tasks[i].result[0];
    }
    return parts.empty() ? std::string("-") : std::to_string(static_cast<long>(sum));
  };
  for (const Fault& fault : list) {
    printf("  %-14s %10s %10s\n", (fault.name + "_ok").c_str(), total(fault.alarms).c_str(), total(fault.blind_alarms).c_str());
  }
  fs::remove_all(work);
  return 0;
}
