// The campaign (--mutate): the suite once on the program as it is, with
// coverage, to learn which tests reach which lines and how long each
// takes; then each mutant against the tests that reach its lines, fastest
// first, until one fails: in worker processes that run it inside the
// interpreter (in_process.h) where the test can be run there, else
// written to a temporary file and run as
// "basic --fast --ci --scenario=TEST -- MUTANT" in a child process of
// this binary.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <utility>
#include <string>
#include <system_error>
#include <vector>

#include "driver/driver.h"
#include "ending.h"
#include "in_process.h"
#include "testbench/lint/lint.h"
#include "mutate.h"
#include "mutation_page.h"
#include "mutation_report.h"
#include "testbench/run_files.h"
#include "state/state.h"

extern char** environ;

namespace basic {

namespace {

namespace fs = std::filesystem;

double now_seconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Reads a whole file, opened as every input is (open_input); false when it
// cannot be read.
bool read_whole(const std::string& path, std::string& text) {
  InputRefusal refusal;
  return read_input(path.c_str(), text, SIZE_MAX, refusal);
}

bool write_whole(const std::string& path, const std::string& text) {
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
  return fclose(file) == 0 && written;
}

// Starts this binary with words (word 0 is its name), standard input from
// /dev/null and its output to out (a path; /dev/null to drop it). -1 when
// it could not be started, with errno set.
pid_t spawn(const char* program, std::vector<std::string> words, const char* out) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int failed = program[0] == '/' ? posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ)
                                       : posix_spawnp(&pid, program, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) errno = failed;
  return failed == 0 ? pid : -1;
}

// The exit status of a child; 128 + N for a signal.
int status_of(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

// Waits for a child; its exit status as status_of gives it, -1 when it
// cannot be waited for.
int wait_for(pid_t pid) {
  int wait_status = 0;
  for (;;) {
    if (waitpid(pid, &wait_status, 0) == pid) return status_of(wait_status);
    if (errno != EINTR) return -1;
  }
}

// One run of a test in a child process.
struct Job {
  size_t mutant;       // index into the mutants; SIZE_MAX for the run of the program as it is
  size_t test;         // index into the tests
  double limit;        // real seconds after which the parent stops it (its own guard comes first)
  std::vector<std::string> words;  // the command line
};

struct Running {
  pid_t pid;
  Job job;
  double started;  // now_seconds at the start
};

// Runs jobs, at most jobs_at_once together: next() gives the next job to
// start (false: none now), ended(job, status, seconds) takes each outcome
// (status 128 + 9 for a run stopped at its limit, -1 for one that could
// not be started, with errno set) and returns false to stop every job.
// Returns when next has nothing more and every child has ended, or at
// once on a false ended or an ending signal (ending.h): then the running
// children are killed and waited for.
template <typename Next, typename Ended>
void run_jobs(int jobs_at_once, Next next, Ended ended) {
  std::vector<Running> running;
  auto stop_all = [&]() {
    for (const Running& r : running) kill(r.pid, SIGKILL);
    for (const Running& r : running) wait_for(r.pid);
    running.clear();
  };
  for (;;) {
    if (ending_signal() != 0) return stop_all();
    Job job;
    while (static_cast<int>(running.size()) < jobs_at_once && next(job)) {
      const pid_t pid = spawn("/proc/self/exe", job.words, "/dev/null");
      if (pid < 0) {
        if (!ended(job, -1, 0.0)) return stop_all();
        continue;
      }
      running.push_back(Running{pid, job, now_seconds()});
    }
    if (running.empty()) return;
    int wait_status = 0;
    const pid_t pid = waitpid(-1, &wait_status, WNOHANG);
    if (pid > 0) {
      for (size_t r = 0; r < running.size(); r++) {
        if (running[r].pid != pid) continue;
        const Running done = running[r];
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(r));
        if (!ended(done.job, status_of(wait_status), now_seconds() - done.started)) return stop_all();
        break;
      }
      continue;
    }
    if (pid < 0 && errno != EINTR) return;
    // The parent's limit, in case a child's own guard does not stop it.
    const double t = now_seconds();
    for (const Running& r : running) {
      if (t - r.started > r.job.limit) kill(r.pid, SIGKILL);
    }
    const timespec pause{0, 200000};
    nanosleep(&pause, nullptr);
  }
}

// The editor lines that a tracefile shows to have run (DA:LINE,COUNT with
// COUNT above 0).
std::set<int32_t> lines_run(const std::string& tracefile) {
  std::set<int32_t> lines;
  size_t at = 0;
  while (at < tracefile.size()) {
    size_t end = tracefile.find('\n', at);
    if (end == std::string::npos) end = tracefile.size();
    if (tracefile.compare(at, 3, "DA:") == 0) {
      const std::string entry = tracefile.substr(at + 3, end - at - 3);
      const size_t comma = entry.find(',');
      if (comma != std::string::npos && atol(entry.c_str() + comma + 1) > 0) {
        lines.insert(static_cast<int32_t>(atol(entry.c_str())));
      }
    }
    at = end + 1;
  }
  return lines;
}

// The lines of path that changed since ref (git diff -U0), into changed.
// ref is first resolved to one commit (git rev-parse --verify), so that
// git never reads it as an option or a path; a ref that begins with '-'
// is refused before (run_mutation_campaign). false after a message.
bool changed_lines(const std::string& path, const std::string& ref, const std::string& scratch,
                   std::set<int32_t>& changed) {
  const fs::path program(path);
  const std::string folder = program.has_parent_path() ? program.parent_path().string() : ".";
  const std::string resolved = scratch + "/since.rev";
  const pid_t resolver = spawn("git", {"git", "-C", folder, "rev-parse", "--verify", "--quiet", "--end-of-options",
                                       ref + "^{commit}"},
                               resolved.c_str());
  std::string commit;
  if (resolver < 0 || wait_for(resolver) != 0 || !read_whole(resolved, commit) || commit.size() < 40) {
    if (ending_signal() != 0) return false;
    fprintf(stderr, "basic: --since: '%s' is not a commit of the git repository of '%s'\n", ref.c_str(), path.c_str());
    return false;
  }
  commit = commit.substr(0, commit.find_first_of("\r\n"));
  const std::string out = scratch + "/since.diff";
  const pid_t pid = spawn("git", {"git", "-C", folder, "diff", "--no-color", "--no-ext-diff", "-U0", "--end-of-options",
                                  commit, "--", program.filename().string()},
                          out.c_str());
  if (pid < 0 || wait_for(pid) != 0) {
    if (ending_signal() != 0) return false;
    fprintf(stderr, "basic: --since: 'git diff %s' failed for '%s'\n", ref.c_str(), path.c_str());
    return false;
  }
  std::string diff;
  read_whole(out, diff);
  size_t at = 0;
  while ((at = diff.find("\n@@ ", at)) != std::string::npos) {
    at += 4;
    const size_t plus = diff.find('+', at);
    if (plus == std::string::npos) break;
    char* end = nullptr;
    const long first = strtol(diff.c_str() + plus + 1, &end, 10);
    long count = 1;
    if (*end == ',') count = strtol(end + 1, nullptr, 10);
    for (long line = first; line < first + count && line - first < 100000; line++) changed.insert(static_cast<int32_t>(line));
  }
  return true;
}

// The option words of the command line that every test run gets too.
std::vector<std::string> words_passed_on(const Options& options) {
  std::vector<std::string> kept;
  for (const std::string& word : options.passed_on) {
    for (const char* prefix : {"--set=", "--for=", "--until=", "--no-cache"}) {
      if (word.compare(0, strlen(prefix), prefix) == 0) kept.push_back(word);
    }
  }
  return kept;
}


void print_finding(const std::string& path, const Mutant& m, const std::string& what, bool github) {
  if (github) {
    printf("::warning file=%s,line=%d,col=%d,title=mutant %d::%s\n", annotation_escaped(path, true).c_str(), m.line,
           m.column, m.id, annotation_escaped(what, false).c_str());
  } else {
    printf("%s:%d:%d: warning: %s [mutant %d]\n", path.c_str(), m.line, m.column, what.c_str(), m.id);
  }
}

// Removes the scratch folder and what it holds.
void remove_scratch(const std::string& scratch) {
  std::error_code code;
  fs::remove_all(scratch, code);
}

// The campaign's temporary folder, removed (with what it holds) when the
// campaign ends, whichever way; path empty once removed.
struct Scratch {
  std::string path;  // TMPDIR/basic-mutate-XXXXXX; empty: none
  void remove() {
    if (!path.empty()) remove_scratch(path);
    path.clear();
  }
  ~Scratch() { remove(); }
};

// The ending signals caught for the campaign's life (ending.h).
struct CaughtSignals {
  CaughtSignals() { catch_ending_signals(); }
  ~CaughtSignals() { release_ending_signals(); }
};

// Why a write into the temporary folder fails (a full folder, most
// often): a small file tried there, its errno's words.
std::string scratch_trouble(const std::string& scratch) {
  const std::string probe = scratch + "/probe";
  const bool written = write_whole(probe, std::string(4096, '\n'));
  const int error = errno;
  std::remove(probe.c_str());
  return written ? std::string("it could not be written") : std::string(strerror(error));
}

}  // namespace

int run_mutation_campaign(const Options& options) {
  if (options.words.empty()) {
    fprintf(stderr, "basic: --mutate needs a program file\n");
    return EXIT_USAGE;
  }
  if (!options.test && options.words.size() > 1) {
    fprintf(stderr, "basic: --mutate takes one program; name its tests with --test PATH...\n");
    return EXIT_USAGE;
  }
  if (!options.scenarios.empty() || options.check || !options.junit.empty() || options.panel) {
    fprintf(stderr, "basic: --mutate runs the tests it finds: --scenario, --check, --junit and --panel do not go with it\n");
    return EXIT_USAGE;
  }
  if (!options.wavedrom.empty() || options.report_passing) {
    fprintf(stderr, "basic: --mutate writes its page with --report=FILE.html and its summary with --summary=FILE.md; --wavedrom and --report-passing do not go with it\n");
    return EXIT_USAGE;
  }
  if (!options.since.empty() && options.since[0] == '-') {
    fprintf(stderr, "basic: --since: '%s' begins with '-': name a commit (a branch, a tag, HEAD~1, a hash)\n",
            options.since.c_str());
    return EXIT_USAGE;
  }
  bool chosen[MUTATOR_COUNT];
  std::string bad;
  if (!parse_mutator_list(options.mutators, chosen, bad)) {
    fprintf(stderr, "basic: --mutators: '%s' names no mutator (compare, negate, arith, constant, timer, remove, else, all)\n",
            bad.c_str());
    return EXIT_USAGE;
  }
  const std::string path = options.words[0];
  std::string text;
  size_t length = 0;
  InputRefusal refusal;
  if (!read_input(path.c_str(), text, static_cast<size_t>(TEXT_LIMIT) + 1, refusal, &length)) {
    const char* words = refusal_words(refusal);
    fprintf(stderr, "basic: --mutate: cannot read '%s': %s\n", path.c_str(), words != nullptr ? words : strerror(errno));
    return EXIT_USAGE;
  }
  const size_t read_size = text.size();
  text.resize(strnlen(text.c_str(), text.size()));
  if (text.size() > static_cast<size_t>(TEXT_LIMIT)) {
    fprintf(stderr, "basic: --mutate: '%s' is too large (%zu characters; at most %d)\n", path.c_str(),
            text.size() < read_size ? text.size() : length, TEXT_LIMIT);
    return EXIT_USAGE;
  }
  for (const Diagnostic& d : lint_text(text.c_str(), text.size(), default_lint_settings())) {
    if (d.error) {
      fprintf(stderr, "basic: --mutate: '%s' fails the syntax pass (see basic --check %s)\n", path.c_str(), path.c_str());
      return EXIT_USAGE;
    }
  }
  std::vector<std::string> paths;
  for (size_t i = 1; i < options.words.size(); i++) paths.push_back(options.words[i]);
  if (paths.empty()) paths.push_back(path);
  std::vector<SuiteTest> tests;
  if (!find_suite_tests(paths, tests)) return EXIT_USAGE;
  if (tests.empty()) {
    fprintf(stderr, "basic: --mutate: no tests (*.scenario files) found\n");
    return EXIT_USAGE;
  }
  if (check_run_files(options) != 0) return EXIT_USAGE;
  const double campaign_began = now_seconds();
  int shard = 0;
  int shards = 1;
  if (!find_suite_shard(options, shard, shards)) return EXIT_USAGE;
  const char* status_file = getenv("TEST_SHARD_STATUS_FILE");
  if (status_file != nullptr && *status_file != '\0') {
    const int fd = open(status_file, O_WRONLY | O_CREAT, 0644);
    if (fd >= 0) close(fd);
  }
  const CaughtSignals caught;
  Scratch scratch_folder;
  const char* tmp = getenv("TMPDIR");
  std::string scratch = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/basic-mutate-XXXXXX";
  if (mkdtemp(scratch.data()) == nullptr) {
    fprintf(stderr, "basic: --mutate: cannot make a temporary folder: %s\n", strerror(errno));
    return EXIT_USAGE;
  }
  scratch_folder.path = scratch;
  // An ending signal: the children are ended (run_jobs, the workers),
  // the folder removed, then the campaign ends as the signal says.
  auto end_by_ending_signal = [&]() {
    scratch_folder.remove();
    fflush(stdout);
    return end_by_signal(ending_signal());
  };

  // The mutants of this shard (of the changed lines with --since).
  // Every mutator makes its mutants, so that a mutant's id is the same
  // whichever are chosen; the others are dropped here.
  bool every[MUTATOR_COUNT];
  for (bool& m : every) m = true;
  std::vector<Mutant> all = make_mutants(text, every);
  std::set<int32_t> changed;
  if (!options.since.empty() && !changed_lines(path, options.since, scratch, changed)) {
    if (ending_signal() != 0) return end_by_ending_signal();
    return EXIT_USAGE;
  }
  std::vector<Mutant> mutants;
  size_t kept = 0;
  for (Mutant& m : all) {
    if (!chosen[m.mutator]) continue;
    if (!options.since.empty()) {
      bool touched = false;
      for (int32_t line : m.lines) touched = touched || changed.count(line) > 0;
      if (!touched) continue;
    }
    if (static_cast<int>(kept++ % static_cast<size_t>(shards)) == shard) mutants.push_back(m);
  }

  int jobs = options.jobs;
  if (jobs <= 0) {
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    jobs = cores > 0 ? static_cast<int>(cores) : 1;
  }
  const std::vector<std::string> extra = words_passed_on(options);
  auto test_words = [&](size_t test, const std::string& program, double limit) {
    std::vector<std::string> words = {"basic", "--fast", "--ci", "--scenario=" + tests[test].path};
    char guard[48];
    snprintf(guard, sizeof guard, "--timeout=%.0fms", std::ceil(limit * 1000.0));
    words.push_back(guard);
    words.insert(words.end(), extra.begin(), extra.end());
    words.push_back("--");
    words.push_back(program);
    return words;
  };

  // The suite on the program as it is: each test's lines and time.
  std::vector<std::set<int32_t>> reached(tests.size());
  std::vector<double> seconds(tests.size(), 0.0);
  std::vector<int> statuses(tests.size(), 0);
  std::vector<std::string> tracefiles(tests.size());  // each test's coverage
  int start_error = 0;  // errno of a test run that could not be started; 0 none
  {
    size_t next = 0;
    run_jobs(
        jobs,
        [&](Job& job) {
          if (next >= tests.size()) return false;
          job.mutant = SIZE_MAX;
          job.test = next;
          job.limit = 600;
          job.words = test_words(next, path, 600);
          job.words.insert(job.words.begin() + 4, "--coverage=" + scratch + "/test-" + std::to_string(next) + ".info");
          next++;
          return true;
        },
        [&](const Job& job, int status, double taken) {
          statuses[job.test] = status;
          seconds[job.test] = taken;
          if (status < 0) start_error = errno;
          return status >= 0;
        });
  }
  if (ending_signal() != 0) return end_by_ending_signal();
  if (start_error != 0) {
    fprintf(stderr, "basic: --mutate: cannot start a test run: %s\n", strerror(start_error));
    return EXIT_USAGE;
  }
  int failing = 0;
  for (size_t t = 0; t < tests.size(); t++) {
    const std::string coverage = scratch + "/test-" + std::to_string(t) + ".info";
    // A run that could not write its coverage into the temporary folder
    // (status 5: its other output goes to /dev/null) says nothing of the test.
    if (statuses[t] == EXIT_WRITE_ERROR || (statuses[t] == EXIT_OK && !read_whole(coverage, tracefiles[t]))) {
      fprintf(stderr, "basic: --mutate: cannot write in the temporary folder %s (the coverage of %s): %s\n",
              scratch.c_str(), tests[t].shown.c_str(), scratch_trouble(scratch).c_str());
      return EXIT_USAGE;
    }
    if (statuses[t] != EXIT_OK) {
      fprintf(stderr, "basic: --mutate: the test %s fails on the program as it is (status %d); see basic --test %s\n",
              tests[t].shown.c_str(), statuses[t], tests[t].shown.c_str());
      failing++;
      continue;
    }
    reached[t] = lines_run(tracefiles[t]);
  }
  if (failing > 0) return EXIT_USAGE;

  // Each test tried in process once: whether it runs there, and its
  // length in virtual time, which orders a mutant's tests the same way in
  // every campaign (the real seconds only where that is not known).
  std::vector<std::string> scenario_paths;
  std::vector<double> limits;  // real seconds: a few times the test's own, never under a second
  for (size_t t = 0; t < tests.size(); t++) {
    scenario_paths.push_back(tests[t].path);
    limits.push_back(std::max(1.0, 10.0 * seconds[t]));
  }
  WorkerPlan plan;
  plan.text = &text;
  plan.scenarios = &scenario_paths;
  plan.extra = extra;
  plan.limits = &limits;
  plan.workers = jobs;
  std::vector<char> usable;
  std::vector<int64_t> ticks;
  try_tests_in_process(plan, usable, ticks);
  if (ending_signal() != 0) return end_by_ending_signal();
  auto faster = [&](size_t a, size_t b) {
    const int64_t ta = ticks[a] < 0 ? INT64_MAX : ticks[a];
    const int64_t tb = ticks[b] < 0 ? INT64_MAX : ticks[b];
    if (ta != tb) return ta < tb;
    return ta == INT64_MAX && seconds[a] < seconds[b];
  };

  // Each mutant against the tests that reach it, the fastest first.
  std::vector<std::vector<size_t>> order(mutants.size());
  for (size_t i = 0; i < mutants.size(); i++) {
    Mutant& m = mutants[i];
    if (m.status == MS_COMPILE_ERROR) continue;
    for (size_t t = 0; t < tests.size(); t++) {
      bool reaches = false;
      for (int32_t line : m.lines) reaches = reaches || reached[t].count(line) > 0;
      if (reaches) m.covered_by.push_back(t);
    }
    if (m.covered_by.empty()) {
      m.status = MS_NO_COVERAGE;
      continue;
    }
    order[i] = m.covered_by;
    std::stable_sort(order[i].begin(), order[i].end(), faster);
  }
  const double began = now_seconds();
  {
    // In process first, where the tests can be run there; what is left
    // runs in child processes.
    std::vector<std::vector<size_t>> child_order = order;
    // What stops the campaign without a score: a test that can no longer
    // run, a temporary folder that takes no more, a run not started.
    std::string campaign_error;
    if (!options.mutants_in_children) {
      std::vector<std::vector<size_t>> left;
      if (run_mutants_in_workers(plan, usable, mutants, order, left, campaign_error)) child_order = left;
    }
    if (ending_signal() != 0) return end_by_ending_signal();
    if (!campaign_error.empty()) {
      fprintf(stderr, "basic: --mutate: %s\n", campaign_error.c_str());
      return EXIT_USAGE;
    }
    // A mutant runs one test at a time; the next of its tests starts once
    // the one before passed.
    std::vector<size_t> ready;  // mutants whose next test may start, in order
    std::vector<size_t> next_test(mutants.size(), 0);  // index into child_order[i]
    for (size_t i = mutants.size(); i-- > 0;) {
      if (mutants[i].status != MS_PENDING) continue;
      if (child_order[i].empty()) {
        mutants[i].status = MS_SURVIVED;
        continue;
      }
      ready.push_back(i);
    }
    auto file_of = [&](size_t i) { return scratch + "/mutant-" + std::to_string(mutants[i].id) + ".bas"; };
    run_jobs(
        jobs,
        [&](Job& job) {
          if (!ready.empty() && campaign_error.empty()) {
            const size_t i = ready.back();
            ready.pop_back();
            Mutant& m = mutants[i];
            if (next_test[i] == 0 && !write_whole(file_of(i), mutated_text(text, m))) {
              campaign_error = "cannot write mutant " + std::to_string(m.id) + " in the temporary folder " + scratch +
                               ": " + strerror(errno);
              return false;
            }
            const size_t test = child_order[i][next_test[i]];
            const double limit = limits[test];
            job.mutant = i;
            job.test = test;
            job.limit = 2 * limit + 1;
            job.words = test_words(test, file_of(i), limit);
            return true;
          }
          return false;
        },
        [&](const Job& job, int status, double) {
          Mutant& m = mutants[job.mutant];
          const std::string& test = tests[job.test].shown;
          // A run that says nothing of the mutant is the campaign's error,
          // never a kill: status 2, the test could not run (its scenario
          // or a file it names is gone or changed); 5, a write failed.
          if (status < 0) {
            campaign_error = std::string("cannot start a test run: ") + strerror(errno);
          } else if (status == EXIT_USAGE) {
            campaign_error = "the test " + test + " could not run on mutant " + std::to_string(m.id) +
                             " (status 2: was it changed or removed during the campaign?); see basic --test " + test;
          } else if (status == EXIT_WRITE_ERROR) {
            campaign_error = "the test " + test + " could not write its output on mutant " + std::to_string(m.id) +
                             " (status 5)";
          }
          if (!campaign_error.empty()) return false;
          m.tests_run++;
          next_test[job.mutant]++;
          if (status == EXIT_OK) {
            if (next_test[job.mutant] < child_order[job.mutant].size()) {
              ready.push_back(job.mutant);
              return true;
            }
            m.status = MS_SURVIVED;
          } else {
            m.status = status == EXIT_TIMEOUT || status == 128 + SIGKILL ? MS_TIMEOUT : MS_KILLED;
            m.killed_by.push_back(job.test);
          }
          std::remove(file_of(job.mutant).c_str());
          return true;
        });
    if (ending_signal() != 0) return end_by_ending_signal();
    if (!campaign_error.empty()) {
      fprintf(stderr, "basic: --mutate: %s\n", campaign_error.c_str());
      return EXIT_USAGE;
    }
  }
  const double taken = now_seconds() - began;
  scratch_folder.remove();

  // The report.
  const bool github = options.format == "github";
  for (const Mutant& m : mutants) {
    if (m.status == MS_SURVIVED) {
      print_finding(path, m, "survived: '" + m.before + "' -> '" + m.after + "'; no test failed", github);
    } else if (m.status == MS_NO_COVERAGE) {
      print_finding(path, m,
                    "not covered: '" + m.before + "' -> '" + m.after + "'; no test reaches line " +
                        std::to_string(m.lines.empty() ? m.line : m.lines[0]),
                    github);
    }
  }
  const MutationTally tally = tally_mutants(mutants);
  // No mutant that counts: said as such, never a score of 100 %.
  std::string score_text;
  if (tally.counted() > 0) {
    char score[96];
    snprintf(score, sizeof score, "%d of %d killed (%.1f %%)", tally.detected(), tally.counted(), tally.score());
    score_text = score;
  } else if (all.empty()) {
    score_text = "nothing to mutate (the program has no statement a mutator changes)";
  } else if (kept == 0 && !options.since.empty()) {
    score_text = "nothing to mutate (no mutant on the lines changed since " + options.since + ")";
  } else if (kept == 0) {
    score_text = "nothing to mutate (the chosen mutators make no mutant)";
  } else if (mutants.empty()) {
    score_text = "nothing to mutate (no mutant in shard " + std::to_string(shard + 1) + " of " +
                 std::to_string(shards) + ")";
  } else {
    score_text = "nothing to mutate (the syntax pass refuses every mutant)";
  }
  printf("%zu mutants: %d killed, %d timed out, %d survived, %d not covered, %d refused by the syntax pass (%.2fs)\n",
         mutants.size(), tally.killed, tally.timeouts, tally.survived, tally.uncovered, tally.refused, taken);
  printf("mutation score: %s\n", score_text.c_str());
  fflush(stdout);
  int code = EXIT_OK;
  if (!options.mutation_report.empty()) {
    std::string why;
    if (!write_mutation_report(options.mutation_report, path, text, mutants, tests, options.mutation_threshold, why)) {
      fprintf(stderr, "basic: --mutation-report: cannot write '%s': %s\n", options.mutation_report.c_str(), why.c_str());
      code = EXIT_USAGE;
    }
  }
  MutationPage page;
  page.program = path;
  page.text = &text;
  page.mutants = &mutants;
  page.tests = &tests;
  page.seconds = &seconds;
  page.tracefiles = &tracefiles;
  page.campaign_seconds = now_seconds() - campaign_began;
  page.score = score_text;
  if (!options.report.empty()) {
    std::string why;
    if (!write_mutation_page(options.report, page, why)) {
      fprintf(stderr, "basic: --report: cannot write '%s': %s\n", options.report.c_str(), why.c_str());
      code = EXIT_USAGE;
    }
  }
  if (!options.summary.empty()) {
    std::string why;
    if (!write_mutation_summary(options.summary, page, why)) {
      fprintf(stderr, "basic: --summary: cannot write '%s': %s\n", options.summary.c_str(), why.c_str());
      code = EXIT_USAGE;
    }
  }
  if (code == EXIT_OK && options.mutation_threshold >= 0 && tally.counted() == 0) {
    fprintf(stderr, "basic: --mutation-threshold: nothing to mutate, so no score to meet %g %%\n",
            options.mutation_threshold);
    code = EXIT_EXPECTATION;
  } else if (code == EXIT_OK && options.mutation_threshold >= 0 && tally.score() < options.mutation_threshold) {
    fprintf(stderr, "basic: --mutation-threshold: the score %.1f %% is below %g %%\n", tally.score(),
            options.mutation_threshold);
    code = EXIT_EXPECTATION;
  }
  // A signal while the reports were written: they are whole; the
  // campaign ends by it now.
  if (ending_signal() != 0) return end_by_ending_signal();
  return code;
}

}  // namespace basic
