// The explorer's runs of the blocks: each block's seed and runs, the
// blocks of a shard divided among forked jobs, their records read back
// into the tally, the progress line.
#include "testbench/explore/parts.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace basic::explore::parts {

// --- The runs of the blocks -----------------------------------------------

// What a job tells of a run (and, for a failure, its stimulus after it).
struct RunRecord {
  int32_t run;      // the run's number; -1 the job's last record (its lines after it)
  int32_t found;    // Outcome::found
  int64_t at;       // Outcome::at
  int32_t line;     // Outcome::line
  int32_t count;    // changes (or line positions) that follow
  int32_t error;    // Outcome::error
  int32_t strategy; // Strategy: what made the run's stimulus
};

uint64_t block_seed(uint64_t seed, int64_t block) {
  Random mix{seed * 0x2545f4914f6cdd1dULL + static_cast<uint64_t>(block) * 0x9e3779b97f4a7c15ULL + 1};
  mix.next();
  return mix.next();
}

// Runs block b, calling each(run, outcome, stimulus, strategy) after
// every run. Half the runs are drawn uniformly, a quarter at the
// program's limits (uniformly when it has none), and a quarter vary a run
// kept before (all are drawn afresh while none is kept). A run is kept (at most
// 64 in a block) when it reached what no run of the block reached before
// it: a new edge (pair of lines run one after the other), a new outcome
// of a comparison (an IF taken or not), or a comparison that came closer
// to flipping than ever (a smaller |left - right| for that site and
// outcome).
template <typename Each>
void run_block(uint64_t seed, int64_t block, int runs, Each each) {
  Random random{block_seed(seed, block)};
  std::vector<Stimulus> kept;
  static Reached reached;
  reached.clear();
  const bool limits = has_limits();
  const int first = static_cast<int>(block) * explore::BLOCK_RUNS;
  const int last = std::min(runs, first + explore::BLOCK_RUNS);
  guiding = true;
  for (int run = first; run < last; run++) {
    // So a fault that any uniform run may find is found about as soon as
    // a blind tester finds it, and the limits and the guidance add what
    // uniform draws seldom reach.
    const int64_t pick = random.between(0, 3);
    const bool fresh = kept.empty() || pick < 3;
    Strategy strategy = STRATEGY_GUIDED;
    if (fresh) strategy = limits && pick == 2 ? STRATEGY_LIMITS : STRATEGY_UNIFORM;
    const Stimulus stimulus =
        fresh ? random_stimulus(random, strategy)
              : varied(kept[static_cast<size_t>(random.between(0, static_cast<int64_t>(kept.size()) - 1))], random);
    const Outcome outcome = run_once(stimulus, run_length);
    if (reached.add(edges, closest) && kept.size() < 64) kept.push_back(stimulus);
    each(run, outcome, stimulus, strategy);
  }
  guiding = false;
}

bool write_all(int fd, const void* data, size_t n) {
  const char* bytes = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = write(fd, bytes, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    bytes += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool read_all(int fd, void* data, size_t n) {
  char* bytes = static_cast<char*>(data);
  while (n > 0) {
    const ssize_t r = read(fd, bytes, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    bytes += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

int program_lines = 0;
bool show_progress = false;
timespec began{};

double seconds_since(const timespec& start) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - start.tv_sec) + static_cast<double>(now.tv_nsec - start.tv_nsec) * 1e-9;
}

void progress(const Tally& tally, bool last) {
  if (!show_progress) return;
  const double seconds = seconds_since(began);
  fprintf(stderr, "\rexplore: %d runs, %.0f runs/s, %d of %d lines covered, %zu failed\033[K", tally.runs_done,
          seconds > 0 ? tally.runs_done / seconds : 0.0, count_lines(tally.lines), program_lines, tally.failed_runs.size());
  if (last) fprintf(stderr, "\r\033[K");
  fflush(stderr);
}

void note_run(Tally& tally, int32_t run, const Outcome& outcome, const Stimulus& stimulus, int32_t strategy) {
  tally.runs_done++;
  if (outcome.found == explore::FOUND_NOTHING) return;
  tally.failed_runs.push_back(run);
  // Only the lowest failure is shrunk: keep the lowest few.
  tally.failures.push_back(Failure{run, outcome, stimulus, strategy});
  std::sort(tally.failures.begin(), tally.failures.end(), [](const Failure& x, const Failure& y) { return x.run < y.run; });
  if (tally.failures.size() > 1) tally.failures.resize(1);
}

// The blocks of this shard, divided among jobs (forked after loading).
void run_blocks(const std::vector<int64_t>& blocks, uint64_t seed, int runs, int jobs, Tally& tally) {
  if (jobs <= 1 || blocks.size() <= 1) {
    double shown = 0;
    for (int64_t block : blocks) {
      run_block(seed, block, runs, [&](int32_t run, const Outcome& outcome, const Stimulus& stimulus, int32_t strategy) {
        note_run(tally, run, outcome, stimulus, strategy);
        if (show_progress && seconds_since(began) - shown > 0.1) {
          shown = seconds_since(began);
          progress(tally, false);
        }
      });
    }
    for (int i = 0; i <= TEXT_LIMIT; i++) tally.lines[i] |= lines_hit[i];
    return;
  }
  jobs = std::min<int>(jobs, static_cast<int>(blocks.size()));
  std::vector<int> reads;
  std::vector<pid_t> children;
  fflush(stdout);
  fflush(stderr);
  for (int job = 0; job < jobs; job++) {
    int fds[2];
    if (pipe(fds) != 0) break;
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      for (int r : reads) close(r);
      for (size_t i = static_cast<size_t>(job); i < blocks.size(); i += static_cast<size_t>(jobs)) {
        run_block(seed, blocks[i], runs, [&](int32_t run, const Outcome& outcome, const Stimulus& stimulus, int32_t strategy) {
          const bool failed = outcome.found != explore::FOUND_NOTHING;
          RunRecord record{run, outcome.found, outcome.at, outcome.line, failed ? static_cast<int32_t>(stimulus.size()) : 0,
                           outcome.error, strategy};
          write_all(fds[1], &record, sizeof record);
          if (failed) write_all(fds[1], stimulus.data(), stimulus.size() * sizeof(Change));
        });
      }
      std::vector<int16_t> hit;
      for (int i = 0; i <= TEXT_LIMIT; i++) {
        if (lines_hit[i] != 0) hit.push_back(static_cast<int16_t>(i));
      }
      RunRecord last{-1, 0, 0, 0, static_cast<int32_t>(hit.size()), 0, 0};
      write_all(fds[1], &last, sizeof last);
      write_all(fds[1], hit.data(), hit.size() * sizeof(int16_t));
      close(fds[1]);
      _exit(0);
    }
    close(fds[1]);
    if (pid < 0) {
      close(fds[0]);
      break;
    }
    reads.push_back(fds[0]);
    children.push_back(pid);
  }
  std::vector<pollfd> open;
  for (int fd : reads) open.push_back(pollfd{fd, POLLIN, 0});
  while (!open.empty()) {
    if (poll(open.data(), open.size(), 100) <= 0) {
      progress(tally, false);
      continue;
    }
    for (size_t i = 0; i < open.size();) {
      if (open[i].revents == 0) {
        i++;
        continue;
      }
      RunRecord record;
      bool done = !read_all(open[i].fd, &record, sizeof record);
      if (!done && record.run >= 0) {
        Stimulus stimulus(static_cast<size_t>(record.count));
        if (record.count > 0) read_all(open[i].fd, stimulus.data(), stimulus.size() * sizeof(Change));
        note_run(tally, record.run,
                 Outcome{record.found, record.at, static_cast<int16_t>(record.line), static_cast<uint8_t>(record.error)},
                 stimulus, record.strategy);
      } else if (!done) {
        std::vector<int16_t> hit(static_cast<size_t>(record.count));
        read_all(open[i].fd, hit.data(), hit.size() * sizeof(int16_t));
        for (int16_t h : hit) tally.lines[h] = 1;
        done = true;
      }
      if (done) {
        close(open[i].fd);
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        i++;
      }
    }
    progress(tally, false);
  }
  for (pid_t pid : children) waitpid(pid, nullptr, 0);
}

}  // namespace basic::explore::parts
