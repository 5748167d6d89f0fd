// Mutants run inside the interpreter: the tests loaded once per worker,
// the globals put back before each run, and the workers fed mutant after
// mutant through a pipe by the campaign.
#include "in_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "testbench/clock_words.h"
#include "state/console.h"
#include "driver/driver.h"
#include "ending.h"
#include "testbench/entry.h"
#include "exec/exec.h"
#include "host/host.h"
#include "parse/line_parser.h"
#include "testbench/options.h"
#include "testbench/properties/properties.h"
#include "driver/run_loop.h"
#include "testbench/run/files.h"
#include "testbench/scenario/language.h"
#include "testbench/scenario/timeline.h"
#include "testbench/run/scenario_run.h"
#include "testbench/run/watch.h"
#include "state/snapshot.h"
#include "state/state.h"
#include "testbench/virtual_time.h"
#include "testbench/world/world.h"

namespace basic {

namespace {

// What a loaded scenario leaves in the timeline, kept to be put back
// before each run.
struct KeptTest {
  bool loaded = false;                        // the scenario loaded
  std::vector<scenario::Event> events;        // the lines as loaded, none begun
  std::vector<scenario::Matcher> matchers;    // the output texts, nothing matched
  std::vector<uint32_t> pending;              // the lines with a known moment, in order
  bool ends_when_settled = false;             // the run ends once every timed line is settled
  int expectations = 0;                       // expectations loaded
  bool active_scenario = false;               // anything was loaded
  uint32_t start_clock = CLOCK_START;         // the clock when the run begins (a start header)
  int64_t limit_ticks = -1;                   // --for, --until or the header's for/until; -1 none
  bool no_cache = false;                      // --no-cache
};

std::vector<KeptTest> kept;
Snapshot start_state;  // the interpreter's globals every run starts from

constexpr int64_t VIRTUAL_FREQUENCY = 1000000000;  // --fast's counter, ticks per second

// Loads one scenario as the test bench's run would; false when the words
// or the scenario are bad.
bool load_test(const std::string& scenario, const std::vector<std::string>& extra, KeptTest& test) {
  std::vector<std::string> words = {"basic", "--fast", "--ci", "--scenario=" + scenario};
  words.insert(words.end(), extra.begin(), extra.end());
  words.push_back("--");
  words.push_back("program");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  Options options;
  if (parse_options(static_cast<int>(words.size()), argv.data(), options) != 0) return false;
  ScenarioHeader header;
  header.for_seconds = options.for_seconds;
  header.until = options.until;
  read_scenario_headers(options.scenarios, header);
  if (options.for_seconds < 0 && options.until.empty()) {
    options.for_seconds = header.for_seconds;
    options.until = header.until;
  }
  host.frequency = VIRTUAL_FREQUENCY;
  derive_timing(host.frequency);
  test.start_clock = header.has_start ? header.start : CLOCK_START;
  test.limit_ticks = -1;
  if (options.for_seconds > 0) {
    test.limit_ticks = static_cast<int64_t>(options.for_seconds * static_cast<double>(timing.freq) + 0.5);
  }
  if (!options.until.empty()) {
    uint32_t moment = 0;
    parse_moment(options.until, moment);
    if (moment <= test.start_clock) return false;  // the child says so and fails
    const int64_t until_ticks = static_cast<int64_t>(moment - test.start_clock) * timing.freq;
    if (test.limit_ticks < 0 || until_ticks < test.limit_ticks) test.limit_ticks = until_ticks;
  }
  test.no_cache = options.no_cache;
  reset_scenario_run();
  if (!load_scenario_run(options, test.start_clock, timing.freq)) {
    reset_scenario_run();
    return false;
  }
  // The kept copy holds the timeline alone: a scenario with properties or
  // with the world's lines (models, noise, replays, compares), whose state
  // a run moves too, runs in a child process.
  if (!properties::list.empty() || world::world_loaded()) {
    reset_scenario_run();
    return false;
  }
  test.events = scenario::events;
  test.matchers = scenario::matchers;
  test.pending = scenario::pending;
  test.ends_when_settled = scenario::ends_when_settled;
  test.expectations = scenario::expectations;
  test.active_scenario = scenario::active_scenario;
  test.loaded = true;
  reset_scenario_run();
  return true;
}

// Puts the kept scenario back into the timeline, as loading left it.
void put_back(const KeptTest& test) {
  reset_scenario_run();
  scenario::events = test.events;
  scenario::matchers = test.matchers;
  scenario::pending = test.pending;
  scenario::ends_when_settled = test.ends_when_settled;
  scenario::frequency_used = timing.freq;
  scenario::start_clock_used = test.start_clock;
  scenario::expectations = test.expectations;
  scenario::active_scenario = test.active_scenario;
}

double now_seconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// ---- The workers ----

// A worker's report to the campaign; every message is this size, well
// under PIPE_BUF, so each write and read is whole.
struct Message {
  int32_t kind;    // MESSAGE_*
  int32_t mutant;  // index into the mutants; -1 for READY
  int32_t test;    // index into the tests; -1 in DONE when every test passed
  int32_t status;  // READY: the program as it is, its status on the test; DONE: the last test's status
  int64_t ticks;   // READY: the virtual ticks of that run
};

enum : int32_t {
  MESSAGE_READY = 1,      // one per test, before any mutant
  MESSAGE_READY_END = 2,  // the tests are loaded and tried
  MESSAGE_STARTED = 3,    // the mutant's run of the test begins
  MESSAGE_DONE = 4,       // the mutant is done
  MESSAGE_LOST = 5,       // the test (a usable one) no longer loads: the worker ends
};

struct Worker {
  pid_t pid = -1;
  int to = -1;            // the worker's command pipe: mutant indexes
  int from = -1;          // its messages
  int32_t mutant = -1;    // the mutant it runs; -1 idle
  int32_t test = -1;      // the test it runs; -1 none yet
  double started = 0;     // now_seconds when the test began
};

bool write_all(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads size bytes whole; false at the end, on an error or when an
// ending signal (ending.h) interrupts it.
bool read_all(int fd, void* data, size_t size) {
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = read(fd, bytes, size);
    if (n < 0 && errno == EINTR && ending_signal() == 0) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool send(int fd, int32_t kind, int32_t mutant, int32_t test, int32_t status, int64_t ticks = 0) {
  const Message message{kind, mutant, test, status, ticks};
  return write_all(fd, &message, sizeof message);
}

// A forked process's start: nothing read, nothing shown, the globals as
// a new process has them, the tests loaded.
std::vector<bool> begin_forked(const WorkerPlan& plan) {
  const int null_fd = open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    close(null_fd);
  }
  console.file = nullptr;
  console.flush_each = false;
  release_ending_signals();  // a worker ends on them as the campaign would have
  restore_start_state();
  return load_in_process_tests(*plan.scenarios, plan.extra);
}

// The trial's life: every test tried with the program as it is, reported.
[[noreturn]] void trial_main(const WorkerPlan& plan, int out) {
  const std::vector<bool> loaded = begin_forked(plan);
  for (size_t t = 0; t < loaded.size(); t++) {
    int64_t ticks = -1;
    const int status = loaded[t] ? run_in_process(t, plan.text->c_str(), (*plan.limits)[t], &ticks) : EXIT_USAGE;
    send(out, MESSAGE_READY, -1, static_cast<int32_t>(t), status, ticks);
  }
  send(out, MESSAGE_READY_END, -1, -1, 0);
  _exit(EXIT_OK);
}

// The worker's life: the tests loaded, then one mutant per index read.
[[noreturn]] void worker_main(const WorkerPlan& plan, const std::vector<Mutant>& mutants,
                              const std::vector<std::vector<size_t>>& order, const std::vector<char>& usable, int in,
                              int out) {
  const std::vector<bool> loaded = begin_forked(plan);
  // A test the trial ran here that no longer loads (its scenario changed
  // or removed since) cannot run: said, never left out.
  for (size_t t = 0; t < loaded.size(); t++) {
    if (usable[t] != 0 && !loaded[t]) {
      send(out, MESSAGE_LOST, -1, static_cast<int32_t>(t), EXIT_USAGE);
      _exit(EXIT_OK);
    }
  }
  std::vector<char> use(loaded.size(), 0);
  for (size_t t = 0; t < loaded.size(); t++) use[t] = static_cast<char>(usable[t] != 0 && loaded[t]);
  int32_t index = 0;
  while (read_all(in, &index, sizeof index)) {
    if (index < 0 || static_cast<size_t>(index) >= mutants.size()) break;
    const std::string text = mutated_text(*plan.text, mutants[static_cast<size_t>(index)]);
    int32_t failing = -1;
    int status = EXIT_OK;
    for (size_t t : order[static_cast<size_t>(index)]) {
      if (use[t] == 0) continue;
      send(out, MESSAGE_STARTED, index, static_cast<int32_t>(t), 0);
      status = run_in_process(t, text.c_str(), (*plan.limits)[t]);
      if (status != EXIT_OK) {
        failing = static_cast<int32_t>(t);
        break;
      }
    }
    if (!send(out, MESSAGE_DONE, index, failing, status)) break;
  }
  _exit(EXIT_OK);
}

// Forks a worker; false when it could not be started.
bool start_worker(const WorkerPlan& plan, const std::vector<Mutant>* mutants,
                  const std::vector<std::vector<size_t>>* order, const std::vector<char>* usable,
                  std::vector<Worker>& workers, Worker& worker) {
  int to[2];
  int from[2];
  if (pipe2(to, O_CLOEXEC) != 0) return false;
  if (pipe2(from, O_CLOEXEC) != 0) {
    close(to[0]);
    close(to[1]);
    return false;
  }
  fflush(stdout);
  fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    // The other workers' pipes are theirs: a copy kept here would hold
    // their command pipes open after the campaign closes them.
    for (const Worker& other : workers) {
      if (other.to >= 0) close(other.to);
      if (other.from >= 0) close(other.from);
    }
    close(to[1]);
    close(from[0]);
    if (mutants == nullptr) trial_main(plan, from[1]);
    worker_main(plan, *mutants, *order, *usable, to[0], from[1]);
  }
  close(to[0]);
  close(from[1]);
  if (pid < 0) {
    close(to[1]);
    close(from[0]);
    return false;
  }
  worker = Worker{};
  worker.pid = pid;
  worker.to = to[1];
  worker.from = from[0];
  return true;
}

void stop_worker(Worker& worker, bool kill_it) {
  if (worker.to >= 0) close(worker.to);
  if (worker.from >= 0) close(worker.from);
  worker.to = worker.from = -1;
  if (worker.pid > 0) {
    if (kill_it) kill(worker.pid, SIGKILL);
    int wait_status = 0;
    while (waitpid(worker.pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
  }
  worker.pid = -1;
}

}  // namespace

std::vector<bool> load_in_process_tests(const std::vector<std::string>& scenarios, const std::vector<std::string>& extra) {
  take_snapshot(start_state);
  kept.assign(scenarios.size(), KeptTest{});
  std::vector<bool> loaded(scenarios.size(), false);
  for (size_t t = 0; t < scenarios.size(); t++) loaded[t] = load_test(scenarios[t], extra, kept[t]);
  put_snapshot(start_state);
  return loaded;
}

int run_in_process(size_t test, const char* text, double limit_seconds, int64_t* ticks) {
  if (ticks != nullptr) *ticks = -1;
  if (test >= kept.size() || !kept[test].loaded) return EXIT_USAGE;
  const KeptTest& k = kept[test];
  put_snapshot(start_state);
  host.frequency = VIRTUAL_FREQUENCY;
  derive_timing(host.frequency);
  use_virtual_time();
  run_step = step;
  use_decoded_lines = !k.no_cache;
  put_back(k);
  clock = k.start_clock;
  attach_program(text);
  if (machine.code_size > DEVICE_TEXT_LIMIT || check_syntax(nullptr, nullptr) != 1) {
    machine.code = nullptr;
    reset_scenario_run();
    return EXIT_USAGE;
  }
  reset_interpreter();
  ScenarioStart start;
  start.limit_ticks = k.limit_ticks;
  start.guard_seconds = limit_seconds;
  begin_scenario_run(start, timing.freq);
  const RunEnd end = run_in_virtual_time();
  out_flush();
  const ScenarioEnd scenario_end = finish_scenario_run(run_ticks, timing.freq);
  if (ticks != nullptr) *ticks = run_ticks;
  const bool timed_out = scenario_end.timed_out;
  const int missed = scenario_end.missed;
  reset_scenario_run();
  machine.code = nullptr;
  use_decoded_lines = true;
  if (timed_out) return EXIT_TIMEOUT;
  if (end == RUN_ERROR) return EXIT_RUN_ERROR;
  return missed > 0 ? EXIT_EXPECTATION : EXIT_OK;
}

void forget_in_process_tests() { kept.clear(); }

bool try_tests_in_process(const WorkerPlan& plan, std::vector<char>& usable, std::vector<int64_t>& ticks) {
  const size_t tests = plan.scenarios->size();
  usable.assign(tests, 0);
  ticks.assign(tests, -1);
  std::vector<Worker> none;
  Worker trial;
  if (!start_worker(plan, nullptr, nullptr, nullptr, none, trial)) return false;
  close(trial.to);
  trial.to = -1;
  Message message{};
  while (read_all(trial.from, &message, sizeof message) && message.kind == MESSAGE_READY) {
    if (message.test < 0 || static_cast<size_t>(message.test) >= tests || message.status != EXIT_OK) continue;
    usable[static_cast<size_t>(message.test)] = 1;
    ticks[static_cast<size_t>(message.test)] = message.ticks;
  }
  const bool whole = message.kind == MESSAGE_READY_END;
  stop_worker(trial, !whole);
  if (!whole) {
    usable.assign(tests, 0);
    ticks.assign(tests, -1);
  }
  return true;
}

bool run_mutants_in_workers(const WorkerPlan& plan, const std::vector<char>& usable, std::vector<Mutant>& mutants,
                            const std::vector<std::vector<size_t>>& order, std::vector<std::vector<size_t>>& left,
                            std::string& error) {
  left.assign(mutants.size(), {});
  std::vector<int32_t> queue;  // mutants to run, the next at the back
  for (size_t i = mutants.size(); i-- > 0;) {
    if (mutants[i].status == MS_PENDING) queue.push_back(static_cast<int32_t>(i));
  }
  if (queue.empty()) return false;
  const int count = std::max(1, std::min(plan.workers, static_cast<int>(queue.size())));
  bool any = false;
  for (char u : usable) any = any || u != 0;
  if (!any) return false;
  // A write to a worker that died must not end the campaign.
  struct sigaction ignore{};
  struct sigaction before{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &before);
  std::vector<Worker> workers;
  for (int w = 0; w < count; w++) {
    Worker worker;
    if (!start_worker(plan, &mutants, &order, &usable, workers, worker)) break;
    workers.push_back(worker);
  }
  if (workers.empty()) {
    sigaction(SIGPIPE, &before, nullptr);
    return false;
  }

  // The tests of a mutant that run in process, and those left.
  auto split = [&](size_t i, bool& in_process) {
    in_process = false;
    for (size_t t : order[i]) {
      if (usable[t] != 0) in_process = true;
      else left[i].push_back(t);
    }
  };
  {
    std::vector<int32_t> kept_queue;
    for (int32_t i : queue) {
      bool in_process = false;
      split(static_cast<size_t>(i), in_process);
      if (in_process) kept_queue.push_back(i);
    }
    queue.swap(kept_queue);
  }
  // A worker that dies at once again and again is not started for ever.
  int restarts_left = 64 + 4 * count;
  auto replace = [&](Worker& worker, bool kill_it) {
    stop_worker(worker, kill_it);
    Worker fresh;
    if (restarts_left-- > 0 && start_worker(plan, &mutants, &order, &usable, workers, fresh)) worker = fresh;
  };
  auto ended = [&](int32_t index, int32_t test, int status) {
    Mutant& m = mutants[static_cast<size_t>(index)];
    if (test < 0) {
      if (left[static_cast<size_t>(index)].empty()) m.status = MS_SURVIVED;
      return;
    }
    m.status = status == EXIT_TIMEOUT ? MS_TIMEOUT : MS_KILLED;
    m.killed_by.push_back(static_cast<size_t>(test));
    left[static_cast<size_t>(index)].clear();
  };
  for (;;) {
    if (ending_signal() != 0 || !error.empty()) break;
    bool busy = false;
    for (Worker& worker : workers) {
      if (worker.pid > 0 && worker.mutant < 0 && !queue.empty()) {
        const int32_t index = queue.back();
        if (!write_all(worker.to, &index, sizeof index)) {
          replace(worker, true);
          continue;
        }
        queue.pop_back();
        worker.mutant = index;
        worker.test = -1;
      }
      busy = busy || worker.mutant >= 0;
    }
    if (!busy) {
      bool alive = false;
      for (const Worker& worker : workers) alive = alive || worker.pid > 0;
      if (queue.empty() || !alive) break;
      continue;
    }
    std::vector<pollfd> fds;
    std::vector<size_t> owner;
    for (size_t w = 0; w < workers.size(); w++) {
      if (workers[w].mutant < 0) continue;
      fds.push_back(pollfd{workers[w].from, POLLIN, 0});
      owner.push_back(w);
    }
    const int ready = poll(fds.data(), fds.size(), 20);
    if (ready < 0 && errno != EINTR) break;
    for (size_t f = 0; f < fds.size() && ready > 0; f++) {
      if ((fds[f].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      Worker& worker = workers[owner[f]];
      Message message{};
      if (!read_all(worker.from, &message, sizeof message)) {
        if (ending_signal() != 0) break;
        // The worker died on the mutant: as a child process that dies,
        // a kill by the test it ran.
        if (worker.mutant >= 0 && worker.test >= 0) {
          ended(worker.mutant, worker.test, EXIT_RUN_ERROR);
        } else if (worker.mutant >= 0) {
          queue.push_back(worker.mutant);
        }
        worker.mutant = -1;
        replace(worker, true);
        continue;
      }
      if (message.kind == MESSAGE_LOST) {
        const size_t t = message.test >= 0 ? static_cast<size_t>(message.test) : 0;
        error = "the test " + (t < plan.scenarios->size() ? (*plan.scenarios)[t] : std::string("?")) +
                " no longer loads (was it changed or removed during the campaign?)";
        break;
      }
      if (message.kind == MESSAGE_STARTED) {
        worker.test = message.test;
        worker.started = now_seconds();
        mutants[static_cast<size_t>(message.mutant)].tests_run++;
      } else if (message.kind == MESSAGE_DONE) {
        ended(message.mutant, message.test, message.status);
        worker.mutant = -1;
        worker.test = -1;
      }
    }
    // The campaign's own limit, should a worker's guard not stop it.
    const double t = now_seconds();
    for (Worker& worker : workers) {
      if (worker.mutant < 0 || worker.test < 0) continue;
      if (t - worker.started <= 2 * (*plan.limits)[static_cast<size_t>(worker.test)] + 1) continue;
      ended(worker.mutant, worker.test, EXIT_TIMEOUT);
      worker.mutant = -1;
      replace(worker, true);
    }
  }
  const bool stopping = ending_signal() != 0 || !error.empty();
  for (Worker& worker : workers) stop_worker(worker, stopping);
  // Whatever no worker could take is left to child processes whole.
  for (int32_t i : queue) left[static_cast<size_t>(i)] = order[static_cast<size_t>(i)];
  sigaction(SIGPIPE, &before, nullptr);
  return true;
}

}  // namespace basic
