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
#include "in_process.h"
#include "testbench/lint/lint.h"
#include "mutate.h"
#include "mutation_page.h"
#include "mutation_report.h"
#include "testbench/guard.h"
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
// it could not be started.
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
  return failed == 0 ? pid : -1;
}

// The exit status of a child; 128 + N for a signal.
int status_of(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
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
// (status 128 + 9 for a run stopped at its limit). Returns when next has
// nothing more and every child has ended.
template <typename Next, typename Ended>
void run_jobs(int jobs_at_once, Next next, Ended ended) {
  std::vector<Running> running;
  for (;;) {
    Job job;
    while (static_cast<int>(running.size()) < jobs_at_once && next(job)) {
      const pid_t pid = spawn("/proc/self/exe", job.words, "/dev/null");
      if (pid < 0) {
        ended(job, EXIT_USAGE, 0.0);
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
        ended(done.job, status_of(wait_status), now_seconds() - done.started);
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
// false after a message.
bool changed_lines(const std::string& path, const std::string& ref, const std::string& scratch,
                   std::set<int32_t>& changed) {
  const fs::path program(path);
  const std::string folder = program.has_parent_path() ? program.parent_path().string() : ".";
  const std::string out = scratch + "/since.diff";
  const pid_t pid = spawn("git", {"git", "-C", folder, "diff", "--no-color", "--no-ext-diff", "-U0", ref, "--",
                                  program.filename().string()},
                          out.c_str());
  int wait_status = 0;
  if (pid < 0 || waitpid(pid, &wait_status, 0) != pid || status_of(wait_status) != 0) {
    fprintf(stderr, "basic: --since: 'git diff %s' failed for '%s' (is it a git repository, is '%s' a commit?)\n",
            ref.c_str(), path.c_str(), ref.c_str());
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
  if (!options.summary.empty() || !options.wavedrom.empty() || options.report_passing) {
    fprintf(stderr, "basic: --mutate writes its page with --report=FILE.html; --summary, --wavedrom and --report-passing do not go with it\n");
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
  if (guard_run_files(options) != 0) return EXIT_USAGE;
  const double campaign_began = now_seconds();
  int shard = 0;
  int shards = 1;
  if (!find_suite_shard(options, shard, shards)) return EXIT_USAGE;
  const char* status_file = getenv("TEST_SHARD_STATUS_FILE");
  if (status_file != nullptr && *status_file != '\0') {
    const int fd = open(status_file, O_WRONLY | O_CREAT, 0644);
    if (fd >= 0) close(fd);
  }
  const char* tmp = getenv("TMPDIR");
  std::string scratch = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/basic-mutate-XXXXXX";
  if (mkdtemp(scratch.data()) == nullptr) {
    fprintf(stderr, "basic: --mutate: cannot make a temporary folder: %s\n", strerror(errno));
    return EXIT_USAGE;
  }

  // The mutants of this shard (of the changed lines with --since).
  // Every mutator makes its mutants, so that a mutant's id is the same
  // whichever are chosen; the others are dropped here.
  bool every[MUTATOR_COUNT];
  for (bool& m : every) m = true;
  std::vector<Mutant> all = make_mutants(text, every);
  std::set<int32_t> changed;
  if (!options.since.empty() && !changed_lines(path, options.since, scratch, changed)) {
    remove_scratch(scratch);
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
        });
  }
  int failing = 0;
  for (size_t t = 0; t < tests.size(); t++) {
    if (statuses[t] != EXIT_OK) {
      fprintf(stderr, "basic: --mutate: the test %s fails on the program as it is (status %d); see basic --test %s\n",
              tests[t].shown.c_str(), statuses[t], tests[t].shown.c_str());
      failing++;
      continue;
    }
    read_whole(scratch + "/test-" + std::to_string(t) + ".info", tracefiles[t]);
    reached[t] = lines_run(tracefiles[t]);
  }
  if (failing > 0) {
    remove_scratch(scratch);
    return EXIT_USAGE;
  }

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
    if (!options.mutants_in_children) {
      std::vector<std::vector<size_t>> left;
      if (run_mutants_in_workers(plan, usable, mutants, order, left)) child_order = left;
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
          while (!ready.empty()) {
            const size_t i = ready.back();
            ready.pop_back();
            Mutant& m = mutants[i];
            if (next_test[i] == 0 && !write_whole(file_of(i), mutated_text(text, m))) {
              m.status = MS_KILLED;  // not expected: the scratch folder is ours
              continue;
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
          m.tests_run++;
          next_test[job.mutant]++;
          if (status == EXIT_OK) {
            if (next_test[job.mutant] < child_order[job.mutant].size()) {
              ready.push_back(job.mutant);
              return;
            }
            m.status = MS_SURVIVED;
          } else {
            m.status = status == EXIT_TIMEOUT || status == 128 + SIGKILL ? MS_TIMEOUT : MS_KILLED;
            m.killed_by.push_back(job.test);
          }
          std::remove(file_of(job.mutant).c_str());
        });
  }
  const double taken = now_seconds() - began;
  remove_scratch(scratch);

  // The report.
  const bool github = options.format == "github";
  int killed = 0;
  int timeouts = 0;
  int survived = 0;
  int uncovered = 0;
  int refused = 0;
  for (const Mutant& m : mutants) {
    switch (m.status) {
      case MS_KILLED: killed++; break;
      case MS_TIMEOUT: timeouts++; break;
      case MS_SURVIVED:
        survived++;
        print_finding(path, m, "survived: '" + m.before + "' -> '" + m.after + "'; no test failed", github);
        break;
      case MS_NO_COVERAGE:
        uncovered++;
        print_finding(path, m,
                      "not covered: '" + m.before + "' -> '" + m.after + "'; no test reaches line " +
                          std::to_string(m.lines.empty() ? m.line : m.lines[0]),
                      github);
        break;
      case MS_COMPILE_ERROR: refused++; break;
      case MS_PENDING: break;
    }
  }
  const int counted = killed + timeouts + survived + uncovered;
  const double score = counted == 0 ? 100.0 : 100.0 * (killed + timeouts) / counted;
  printf("%zu mutants: %d killed, %d timed out, %d survived, %d not covered, %d refused by the syntax pass (%.2fs)\n",
         mutants.size(), killed, timeouts, survived, uncovered, refused, taken);
  printf("mutation score: %d of %d killed (%.1f %%)\n", killed + timeouts, counted, score);
  fflush(stdout);
  int code = EXIT_OK;
  if (!options.mutation_report.empty()) {
    std::string why;
    if (!write_mutation_report(options.mutation_report, path, text, mutants, tests, options.mutation_threshold, why)) {
      fprintf(stderr, "basic: --mutation-report: cannot write '%s': %s\n", options.mutation_report.c_str(), why.c_str());
      code = EXIT_USAGE;
    }
  }
  if (!options.report.empty()) {
    MutationPage page;
    page.program = path;
    page.text = &text;
    page.mutants = &mutants;
    page.tests = &tests;
    page.seconds = &seconds;
    page.tracefiles = &tracefiles;
    page.campaign_seconds = now_seconds() - campaign_began;
    std::string why;
    if (!write_mutation_page(options.report, page, why)) {
      fprintf(stderr, "basic: --report: cannot write '%s': %s\n", options.report.c_str(), why.c_str());
      code = EXIT_USAGE;
    }
  }
  if (code == EXIT_OK && options.mutation_threshold >= 0 && score < options.mutation_threshold) {
    fprintf(stderr, "basic: --mutation-threshold: the score %.1f %% is below %g %%\n", score, options.mutation_threshold);
    code = EXIT_EXPECTATION;
  }
  return code;
}

}  // namespace basic
