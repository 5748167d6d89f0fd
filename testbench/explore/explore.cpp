// The explorer: the program loaded once, each run put back to the
// snapshot taken after loading, the stimulus made from the seed, the runs
// spread over jobs by block, the lowest failure shrunk, saved and told.
#include "testbench/explore/explore.h"

#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <pugixml.hpp>

#include "testbench/clock_words.h"
#include "state/console.h"
#include "diag/report.h"
#include "driver/driver.h"
#include "exec/exec.h"
#include "testbench/junit.h"
#include "testbench/suite.h"
#include "parse/line_parser.h"
#include "testbench/line_numbers.h"
#include "testbench/names.h"
#include "state/points.h"
#include "testbench/records/observe.h"
#include "testbench/explore/findings.h"
#include "testbench/explore/runs.h"
#include "testbench/properties/properties.h"
#include "testbench/safety/safety.h"
#include "driver/run_loop.h"
#include "testbench/scenario/failures.h"
#include "testbench/run/files.h"
#include "testbench/scenario/timeline.h"
#include "testbench/run/scenario_run.h"
#include "testbench/run/watch.h"
#include "state/snapshot.h"
#include "state/state.h"
#include "testbench/scenario/language.h"
#include "testbench/world/world.h"

namespace basic {

ExploreFindings explore_findings;

namespace {

using namespace explore;
using explore::Change;  // not the observers' Change (observe.h)

// --- The runs of the blocks -----------------------------------------------

// What a job tells of a run (and, for a failure, its stimulus after it).
struct RunRecord {
  int32_t run;      // the run's number; -1 the job's last record (its lines after it)
  int32_t found;    // Outcome::found
  int64_t at;       // Outcome::at
  int32_t line;     // Outcome::line
  int32_t count;    // changes (or line positions) that follow
  int32_t error;    // Outcome::error
};

struct Failure {
  int32_t run;
  Outcome outcome;
  Stimulus stimulus;
};

uint64_t block_seed(uint64_t seed, int64_t block) {
  Random mix{seed * 0x2545f4914f6cdd1dULL + static_cast<uint64_t>(block) * 0x9e3779b97f4a7c15ULL + 1};
  mix.next();
  return mix.next();
}

// Runs block b, calling each(run, outcome, stimulus) after every run.
template <typename Each>
void run_block(uint64_t seed, int64_t block, int runs, Each each) {
  Random random{block_seed(seed, block)};
  std::vector<Stimulus> kept;
  static uint8_t block_edges[EDGE_BYTES];
  memset(block_edges, 0, sizeof block_edges);
  const int first = static_cast<int>(block) * explore::BLOCK_RUNS;
  const int last = std::min(runs, first + explore::BLOCK_RUNS);
  for (int run = first; run < last; run++) {
    const bool fresh = kept.empty() || random.between(0, 2) == 0;
    const Stimulus stimulus =
        fresh ? random_stimulus(random) : varied(kept[static_cast<size_t>(random.between(0, static_cast<int64_t>(kept.size()) - 1))], random);
    const Outcome outcome = run_once(stimulus, run_length);
    bool new_edges = false;
    for (int i = 0; i < EDGE_BYTES; i++) {
      if (edges[i] != 0 && block_edges[i] == 0) {
        block_edges[i] = 1;
        new_edges = true;
      }
    }
    if (new_edges && kept.size() < 64) kept.push_back(stimulus);
    each(run, outcome, stimulus);
  }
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

// The tally of the runs, as the jobs report them.
struct Tally {
  int runs_done = 0;
  std::vector<Failure> failures;
  std::vector<int32_t> failed_runs;
  uint8_t lines[TEXT_LIMIT + 1] = {};
};

int count_lines(const uint8_t* hit);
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

void note_run(Tally& tally, int32_t run, const Outcome& outcome, const Stimulus& stimulus) {
  tally.runs_done++;
  if (outcome.found == explore::FOUND_NOTHING) return;
  tally.failed_runs.push_back(run);
  // Only the lowest failure is shrunk: keep the lowest few.
  tally.failures.push_back(Failure{run, outcome, stimulus});
  std::sort(tally.failures.begin(), tally.failures.end(), [](const Failure& x, const Failure& y) { return x.run < y.run; });
  if (tally.failures.size() > 1) tally.failures.resize(1);
}

// The blocks of this shard, divided among jobs (forked after loading).
void run_blocks(const std::vector<int64_t>& blocks, uint64_t seed, int runs, int jobs, Tally& tally) {
  if (jobs <= 1 || blocks.size() <= 1) {
    double shown = 0;
    for (int64_t block : blocks) {
      run_block(seed, block, runs, [&](int32_t run, const Outcome& outcome, const Stimulus& stimulus) {
        note_run(tally, run, outcome, stimulus);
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
        run_block(seed, blocks[i], runs, [&](int32_t run, const Outcome& outcome, const Stimulus& stimulus) {
          const bool failed = outcome.found != explore::FOUND_NOTHING;
          RunRecord record{run, outcome.found, outcome.at, outcome.line, failed ? static_cast<int32_t>(stimulus.size()) : 0,
                           outcome.error};
          write_all(fds[1], &record, sizeof record);
          if (failed) write_all(fds[1], stimulus.data(), stimulus.size() * sizeof(Change));
        });
      }
      std::vector<int16_t> hit;
      for (int i = 0; i <= TEXT_LIMIT; i++) {
        if (lines_hit[i] != 0) hit.push_back(static_cast<int16_t>(i));
      }
      RunRecord last{-1, 0, 0, 0, static_cast<int32_t>(hit.size()), 0};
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
                 stimulus);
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

// --- Shrinking ------------------------------------------------------------

struct Shrunk {
  Stimulus stimulus;
  int64_t length = 0;
  Outcome outcome;
  int tries = 0;
};

Shrunk shrink(const Failure& failure) {
  Shrunk best{failure.stimulus, run_length, failure.outcome, 0};
  const int32_t target = failure.outcome.found;
  auto still_fails = [&](const Stimulus& s, int64_t length, Outcome& outcome) {
    if (best.tries >= explore::MOST_SHRINK_RUNS) return false;
    best.tries++;
    outcome = run_once(s, length);
    return outcome.found == target;
  };
  Outcome outcome;
  // Changes after the failure cannot have made it.
  Stimulus cut;
  for (const Change& c : best.stimulus) {
    if (c.at <= best.outcome.at) cut.push_back(c);
  }
  if (still_fails(cut, best.length, outcome)) best.stimulus = cut, best.outcome = outcome;
  const int64_t second = milliseconds * 1000;
  for (int round = 0; round < 2; round++) {
  // Fewer changes: chunks of halving size, then one by one.
  for (size_t chunk = std::max<size_t>(best.stimulus.size() / 2, 1); chunk >= 1; chunk /= 2) {
    for (size_t at = 0; at < best.stimulus.size();) {
      Stimulus fewer = best.stimulus;
      fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(at),
                  fewer.begin() + static_cast<std::ptrdiff_t>(std::min(at + chunk, fewer.size())));
      if (still_fails(fewer, best.length, outcome)) {
        best.stimulus = fewer;
        best.outcome = outcome;
      } else {
        at += chunk;
      }
    }
    if (chunk == 1) break;
  }
  // Later, rounder times (whole seconds, then whole tenths).
  for (int64_t grain : {second, second / 10}) {
    for (size_t i = 0; i < best.stimulus.size(); i++) {
      Stimulus later = best.stimulus;
      later[i].at = (later[i].at + grain - 1) / grain * grain;
      if (later[i].at == best.stimulus[i].at || later[i].at >= best.length) continue;
      sort_stimulus(later);
      if (still_fails(later, best.length, outcome)) best.stimulus = later, best.outcome = outcome;
    }
  }
  }
  // Rounder values.
  for (size_t i = 0; i < best.stimulus.size(); i++) {
    const ExplorePoint& point = explore_points[static_cast<size_t>(best.stimulus[i].point)];
    if (point.binary) continue;
    Stimulus rounder = best.stimulus;
    rounder[i].value = std::round(rounder[i].value);
    if (rounder[i].value == best.stimulus[i].value || rounder[i].value < point.low || rounder[i].value > point.high) continue;
    if (point.step > 0) {
      const float steps_from_low = (rounder[i].value - point.low) / point.step;
      if (steps_from_low != std::round(steps_from_low)) continue;  // off the grid
    }
    if (still_fails(rounder, best.length, outcome)) best.stimulus = rounder, best.outcome = outcome;
  }
  // A shorter run: up to the next whole second after the failure.
  const int64_t shorter = (best.outcome.at / second + 1) * second;
  if (shorter < best.length && still_fails(best.stimulus, shorter, outcome)) {
    best.length = shorter;
    best.outcome = outcome;
  }
  // The failure as the shrunk run shows it.
  best.outcome = run_once(best.stimulus, best.length);
  return best;
}

// --- Reports and files ----------------------------------------------------

std::string number_text(float value) {
  char text[32];
  snprintf(text, sizeof text, "%g", static_cast<double>(value));
  if (strtof(text, nullptr) != value) snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  return text;
}

// A duration word the scenario lines read back: "1.25s", "0s".
std::string duration_text(int64_t ticks) {
  const int64_t ms = ticks / milliseconds;
  char text[48];
  if (ms % 1000 == 0) {
    snprintf(text, sizeof text, "%llds", static_cast<long long>(ms / 1000));
  } else {
    snprintf(text, sizeof text, "%lld.%03llds", static_cast<long long>(ms / 1000), static_cast<long long>(ms % 1000));
    std::string t = text;
    while (t.size() > 2 && t[t.size() - 2] == '0') t.erase(t.size() - 2, 1);
    return t;
  }
  return text;
}

std::string change_line(const Change& change) {
  return "at " + duration_text(change.at) + " set " + explore_points[static_cast<size_t>(change.point)].name + " = " +
         number_text(change.value);
}

// The editor line of a text position and the line itself.
std::string program_line(const Loaded& loaded, int16_t position) {
  if (position < 0) return "";
  const char* text = loaded.text;
  int end = position;
  while (text[end] != '\0' && text[end] != '\n' && text[end] != '\r') end++;
  return loaded.path + ":" + std::to_string(editor_line(position)) + ": " +
         std::string(text + position, static_cast<size_t>(end - position));
}

std::string what_failed(int32_t found) {
  if (found >= 0) return properties::list[static_cast<size_t>(found)].shown;
  if (found == explore::FOUND_RUN_ERROR) return "the run ended in a run-time error";
  const std::string what = divergence == OUTPUT_LINE
                               ? std::string("their output")
                               : point_name(watched[static_cast<size_t>(divergence)].first, watched[static_cast<size_t>(divergence)].second);
  return program_a.path + " and " + program_b.path + " disagree: " + what + " differs";
}

int count_lines(const uint8_t* hit) {
  // Positions are the lines' first characters: each is one line.
  int n = 0;
  for (int i = 0; i <= TEXT_LIMIT; i++) n += hit[i] != 0 ? 1 : 0;
  return n;
}

// A path from the folder dir to the file path (both as given, from here).
std::string relative_path(const std::string& dir, const std::string& path) {
  char* real_dir = realpath(dir.c_str(), nullptr);
  char* real_path = realpath(path.c_str(), nullptr);
  std::string result = path;
  if (real_dir != nullptr && real_path != nullptr) {
    std::string d = std::string(real_dir) + "/";
    const std::string p = real_path;
    size_t common = 0;
    for (size_t i = 0; i < d.size() && i < p.size() && d[i] == p[i]; i++) {
      if (d[i] == '/') common = i + 1;
    }
    result.clear();
    for (size_t i = common; i < d.size(); i++) {
      if (d[i] == '/') result += "../";
    }
    result += p.substr(common);
  }
  free(real_dir);
  free(real_path);
  return result;
}

// The lines of the scenario that a counterexample keeps: its timed
// stimulus lines and header sets, as written, and its world's lines but
// the compares (which the explorer does not judge, as it does not judge
// expect lines).
std::vector<std::string> kept_headers;
std::vector<std::string> kept_timed;
struct WorldLine {
  std::string line;  // as written
  std::string file;  // a replay: its CSV file's path from here, for the counterexample's folder; else empty
  std::string rest;  // a replay: the words after the file
};
std::vector<WorldLine> kept_world;

bool read_kept_lines(const std::string& path) {
  FILE* file = fopen(path.c_str(), "r");
  if (file == nullptr) return false;
  char buffer[4200];
  while (fgets(buffer, sizeof buffer, file) != nullptr) {
    std::string line = buffer;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    line = trim_blanks(line.substr(0, scenario::comment_start(line)));
    if (line.empty()) continue;
    size_t pos = 0;
    const std::string first = scenario::take_word(line, pos);
    if (first == "set") kept_headers.push_back(line);
    if (world::is_world_word(first) && first != "compare") {
      WorldLine kept{line, "", ""};
      if (first == "replay") {
        // The file is named from the scenario's folder (field_logs.h).
        const std::string csv = scenario::take_word(line, pos);
        const size_t slash = path.find_last_of('/');
        kept.file = csv.empty() || csv[0] == '/' || slash == std::string::npos ? csv : path.substr(0, slash + 1) + csv;
        kept.rest = line.substr(pos);
      }
      kept_world.push_back(kept);
    }
    if (first != "at" && first != "from" && first[0] != '+') continue;
    if (line.find(" expect ") != std::string::npos || line.find(" always ") != std::string::npos) continue;
    kept_timed.push_back(line);
  }
  fclose(file);
  return true;
}

// Saves text as the counterexample base + ".scenario" in a file of its
// own, never over another: a file there that holds these very bytes is
// the one kept; anything else there (another counterexample, a file
// written by hand, a symbolic link) is left as it is and the next free
// name of base-2, base-3, ... (at most kMostCounterexampleNames) is taken,
// and a line says so. The path saved, or empty with the reason in why.
constexpr int kMostCounterexampleNames = 1000;

std::string save_counterexample(const std::string& base, const std::string& text, std::string& why) {
  const std::string first = base + ".scenario";
  for (int k = 1; k <= kMostCounterexampleNames; k++) {
    const std::string path = k == 1 ? first : base + "-" + std::to_string(k) + ".scenario";
    const int made = create_new_file(path, text, why);
    if (made == REPLACE_OK) {
      if (k > 1) fprintf(stderr, "explore: %s holds another file, left as it is: the counterexample goes beside it\n", first.c_str());
      return path;
    }
    if (made != NEW_FILE_TAKEN) return "";
    // The same counterexample again: the file that holds it stays.
    struct stat info;
    std::string there;
    InputRefusal refusal;
    if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && static_cast<size_t>(info.st_size) == text.size() &&
        read_input(path.c_str(), there, text.size() + 1, refusal) && there == text) {
      return path;
    }
  }
  why = "every name from " + first + " to " + base + "-" + std::to_string(kMostCounterexampleNames) + ".scenario is taken";
  return "";
}

std::string counterexample_text(const Shrunk& shrunk, const std::string& dir, uint64_t seed, int32_t run,
                                size_t found_changes, uint32_t start_clock) {
  char clock_text[CLOCK_TEXT_SIZE];
  write_clock(start_clock, clock_text);
  std::string text = "# A counterexample found by basic --explore: seed " + std::to_string(seed) + ", run " +
                     std::to_string(run) + ", shrunk from " + std::to_string(found_changes) + " to " +
                     std::to_string(shrunk.stimulus.size()) + " stimulus changes.\n";
  if (against) text += "# The programs disagree: " + program_a.path + " against " + program_b.path + ".\n";
  text += "# Replay: basic --fast --ci --scenario=THIS_FILE\n";
  text += "program " + relative_path(dir, program_a.path) + "\n";
  text += std::string("start ") + clock_text + "\n";
  text += "for " + duration_text(shrunk.length) + "\n";
  for (const std::string& line : kept_headers) text += line + "\n";
  for (const WorldLine& line : kept_world) {
    text += (line.file.empty() ? line.line : "replay " + relative_path(dir, line.file) + line.rest) + "\n";
  }
  for (const std::string& line : kept_timed) text += line + "\n";
  for (const Change& change : shrunk.stimulus) text += change_line(change) + "\n";
  if (shrunk.outcome.found >= 0) text += properties::list[static_cast<size_t>(shrunk.outcome.found)].line + "\n";
  return text;
}

// The points the program's lines at the positions marked in lines read:
// every name of a variable or point in their text outside strings, but a
// LET's target that the line does not also read. Added to names, each once.
void add_points_read(const char* text, const uint8_t* lines, std::vector<std::pair<int8_t, int8_t>>& names) {
  for (int position = 0; position <= TEXT_LIMIT && text[position] != '\0'; position++) {
    if (lines[position] == 0) continue;
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    for (int c = position; c <= TEXT_LIMIT && text[c] != '\0' && text[c] != '\n' && text[c] != '\r'; c++) {
      const char k = text[c];
      if (k == '"') quoted = !quoted;
      if (!quoted && (isalnum(static_cast<unsigned char>(k)) != 0 || k == '_')) {
        word += static_cast<char>(tolower(static_cast<unsigned char>(k)));
        continue;
      }
      if (!word.empty()) words.push_back(word);
      word.clear();
    }
    if (!word.empty()) words.push_back(word);
    for (size_t w = 0; w < words.size(); w++) {
      int8_t type = 0;
      int8_t id = 0;
      if (!parse_point_name(words[w], type, id)) continue;
      const bool target = w > 0 && words[w - 1] == "let" &&
                          std::count(words.begin(), words.end(), words[w]) == 1;
      if (target) continue;
      if (std::find(names.begin(), names.end(), std::make_pair(type, id)) == names.end()) names.emplace_back(type, id);
    }
  }
}

constexpr size_t MOST_TRACE_LINES = 40;  // changes the trace shows (the last before the failure)

// The trace of the two seconds up to the failure: the values as they
// begin of the stimulus points, of the points the property names and of
// the points the program's lines run in them read, then the changes of
// these (at most MOST_TRACE_LINES, the last). With --against, each
// program's changes of the relays.
void print_trace(const Shrunk& shrunk) {
  watched.clear();
  auto add = [](int8_t type, int8_t id) {
    for (const auto& w : watched) {
      if (w.first == type && w.second == id) return;
    }
    watched.emplace_back(type, id);
  };
  const int64_t from = std::max<int64_t>(shrunk.outcome.at - 2 * 1000 * milliseconds, 0);
  std::vector<std::pair<int8_t, int8_t>> base;  // what keep_trace watches after
  if (against) {
    watch_relays();
  } else {
    watching_relays = false;
    for (const ExplorePoint& point : explore_points) add(point.var_type, point.var_id);
    if (shrunk.outcome.found >= 0) {
      const properties::Property& p = properties::list[static_cast<size_t>(shrunk.outcome.found)];
      if (p.kind == properties::KIND_CHANGES) add(p.var_type, p.var_id);
      for (const properties::Program* program : {&p.condition, &p.response}) {
        for (int i = 0; i < program->atom_count; i++) {
          add(program->atoms[i].var_type, program->atoms[i].var_id);
          if (program->atoms[i].other_type >= 0) add(program->atoms[i].other_type, program->atoms[i].other_id);
        }
      }
    }
    base = watched;
    // The lines the program runs in the window, from a run of their own.
    path_from = from;
    run_once(shrunk.stimulus, shrunk.length);
    path_from = -1;
    std::vector<std::pair<int8_t, int8_t>> read;
    add_points_read(program_a.text, path_lines, read);
    for (const auto& [type, id] : read) add(type, id);
    watched_last.assign(watched.size(), 0);
  }
  auto show = [&](const char* title, const std::vector<Seen>& changes, bool values) {
    fprintf(stderr, "  trace%s (from %s to the failure):\n", title, duration_text(from).c_str());
    char when[TICKS_TEXT_SIZE];
    if (values) {
      // The values as the window begins: the values at the start, then each change before it.
      std::vector<float> value = watched_first;
      value.resize(watched.size(), 0);
      for (const Seen& s : changes) {
        if (s.at < from) value[static_cast<size_t>(s.what)] = s.value;
      }
      std::string list;
      for (size_t i = 0; i < watched.size(); i++) {
        list += (i == 0 ? "" : ", ") + point_name(watched[i].first, watched[i].second) + " = " + number_text(value[i]);
      }
      write_ticks(from, timing.freq, when);
      fprintf(stderr, "    %s  as it begins: %s\n", when, list.c_str());
    }
    std::vector<const Seen*> shown;
    for (const Seen& s : changes) {
      if (s.at < from || s.at > shrunk.outcome.at + tolerance) continue;
      shown.push_back(&s);
    }
    const size_t left_out = shown.size() > MOST_TRACE_LINES ? shown.size() - MOST_TRACE_LINES : 0;
    if (left_out > 0) fprintf(stderr, "    (%zu earlier change%s not shown)\n", left_out, left_out == 1 ? "" : "s");
    for (size_t k = left_out; k < shown.size(); k++) {
      const Seen& s = *shown[k];
      write_ticks(s.at, timing.freq, when);
      const auto& w = watched[static_cast<size_t>(s.what)];
      fprintf(stderr, "    %s  %s = %s\n", when, point_name(w.first, w.second).c_str(), number_text(s.value).c_str());
    }
  };
  if (against) {
    run_once(shrunk.stimulus, shrunk.length);
    show((" of " + program_a.path).c_str(), seen_a, false);
    show((" of " + program_b.path).c_str(), seen, false);
  } else {
    recording = true;
    seen.clear();
    run_once(shrunk.stimulus, shrunk.length);
    recording = false;
    show("", seen, true);
    watched = base;
    watched_last.assign(watched.size(), 0);
  }
}

// A replay of the shrunk counterexample for the reports (explore/findings.h),
// with the points print_trace watched: the points the property names
// first, then the stimulus points; with --against both programs' relays
// that changed in either, then the stimulus points. Without --against the
// replay goes on past the failure to the end of the shrunk run (the
// properties are not looked at). A change is stamped as the records of a
// run stamp it: at the pass whose watch or step made it, one pass before
// the tick the explorer's step tells.
void keep_trace(const Shrunk& shrunk) {
  if (!against) {
    std::vector<properties::Property> looked_at;
    looked_at.swap(properties::list);
    recording = true;
    seen.clear();
    run_once(shrunk.stimulus, shrunk.length);
    recording = false;
    looked_at.swap(properties::list);
  }
  auto ns_of = [](int64_t ticks) {
    const int64_t freq = timing.freq > 0 ? timing.freq : 1;
    return ticks / freq * 1000000000 + ticks % freq * 1000000000 / freq;
  };
  // The points of one kind (relays, inputs, temperatures, analogs) share
  // a var_type: the array is the one whose ids hold the id.
  auto digital = [](int8_t type, int8_t id) {
    for (const PointArray& array : point_arrays) {
      if (array.var_type == type && id >= array.first_id && id < array.first_id + array.size) {
        return array.element == ELEMENT_BYTE;
      }
    }
    return false;
  };
  std::vector<size_t> order;
  for (size_t i = 0; i < watched.size(); i++) {
    bool stimulus = false;
    for (const ExplorePoint& point : explore_points) stimulus = stimulus || (point.var_type == watched[i].first && point.var_id == watched[i].second);
    if (!stimulus) order.push_back(i);
  }
  for (size_t i = 0; i < watched.size(); i++) {
    if (std::find(order.begin(), order.end(), i) == order.end()) order.push_back(i);
  }
  std::vector<bool> changed(watched.size(), !against);
  for (const std::vector<Seen>* changes : {&seen_a, &seen}) {
    for (const Seen& s : *changes) {
      if (s.at <= shrunk.length && (against || changes == &seen)) changed[static_cast<size_t>(s.what)] = true;
    }
  }
  auto trace_of = [&](const std::string& program, const std::vector<Seen>& changes) {
    FoundTrace trace;
    trace.program = program;
    std::vector<int> lane(watched.size(), -1);
    for (size_t i : order) {
      if (!changed[i] || trace.signals.size() >= 8) continue;
      FoundSignal signal;
      signal.name = point_name(watched[i].first, watched[i].second);
      signal.digital = digital(watched[i].first, watched[i].second);
      signal.initial = i < watched_first.size() ? watched_first[i] : 0;
      lane[i] = static_cast<int>(trace.signals.size());
      trace.signals.push_back(signal);
    }
    for (const Seen& s : changes) {
      if (s.at > shrunk.length || lane[static_cast<size_t>(s.what)] < 0) continue;
      trace.signals[static_cast<size_t>(lane[static_cast<size_t>(s.what)])].changes.emplace_back(ns_of(s.at - period), s.value);
    }
    return trace;
  };
  explore_findings.traces.clear();
  explore_findings.traces.push_back(trace_of(program_a.path, against ? seen_a : seen));
  if (against) explore_findings.traces.push_back(trace_of(program_b.path, seen));
  // --against watches the relays alone: the stimulus points as the stimulus sets them.
  for (FoundTrace& trace : explore_findings.traces) {
    for (size_t p = 0; against && p < explore_points.size() && trace.signals.size() < 8; p++) {
      FoundSignal signal;
      signal.name = explore_points[p].name;
      signal.digital = digital(explore_points[p].var_type, explore_points[p].var_id);
      signal.initial = p < start_values.size() ? start_values[p] : 0;
      for (const Change& change : shrunk.stimulus) {
        // A set is made at the first pass at or after its time.
        const int64_t at = (change.at + period - 1) / period * period;
        if (change.point == static_cast<int32_t>(p) && at <= shrunk.length) signal.changes.emplace_back(ns_of(at), change.value);
      }
      trace.signals.push_back(signal);
    }
  }
  explore_findings.fail_ns = ns_of(shrunk.outcome.at);
  explore_findings.length_ns = ns_of(shrunk.length);
}

// --- Loading --------------------------------------------------------------

// Loads a scenario file into the timeline, the properties and the explore lines.
// The world's snapshot is taken then, before any run: each run starts
// from it. The noise takes the seed a plain run takes by default, so that
// a counterexample replays under --scenario alone.
bool load_scenario_file(const std::string& path, uint32_t start_clock) {
  reset_scenario_run();
  Options only;
  only.scenarios.push_back(path);
  const bool loaded = load_scenario_run(only, start_clock, timing.freq);
  world::take_world_snapshot(world_start);
  return loaded;
}

// The name of the counterexamples of a scenario: its file name less ".scenario".
std::string counterexample_name(const std::string& scenario_path) {
  const std::string slash_name = scenario_path.substr(scenario_path.find_last_of('/') + 1);
  return slash_name.size() > 9 && slash_name.compare(slash_name.size() - 9, 9, ".scenario") == 0
             ? slash_name.substr(0, slash_name.size() - 9)
             : slash_name;
}

// The folder of a scenario's counterexamples: --save, else counterexamples/ beside it.
std::string counterexample_folder(const std::string& scenario_path, const Options& options) {
  const size_t slash = scenario_path.find_last_of('/');
  return !options.save.empty()       ? options.save
         : slash == std::string::npos ? std::string("counterexamples")
                                      : scenario_path.substr(0, slash) + "/counterexamples";
}

// Why a counterexample could not be saved in dir, asked before the first
// run: dir is a folder that may be written, or one that can be made (its
// parent is such a folder). Empty when it can be.
std::string why_no_folder(const std::string& dir) {
  struct stat info;
  if (stat(dir.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) return "it is not a folder";
    if (access(dir.c_str(), W_OK | X_OK) != 0) return std::string("it cannot be written (") + strerror(errno) + ")";
    return "";
  }
  std::string parent = dir;
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  const size_t slash = parent.find_last_of('/');
  parent = slash == std::string::npos ? "." : slash == 0 ? "/" : parent.substr(0, slash);
  if (stat(parent.c_str(), &info) != 0) return "its parent folder " + parent + " does not exist";
  if (!S_ISDIR(info.st_mode)) return parent + " is not a folder";
  if (access(parent.c_str(), W_OK | X_OK) != 0) {
    return "its parent folder " + parent + " cannot be written (" + strerror(errno) + ")";
  }
  return "";
}

// The saved counterexamples of a scenario NAME in dir: NAME-*.scenario, sorted.
std::vector<std::string> saved_counterexamples(const std::string& dir, const std::string& name) {
  std::vector<std::string> found;
  DIR* folder = opendir(dir.c_str());
  if (folder == nullptr) return found;
  const std::string prefix = name + "-";
  for (dirent* entry = readdir(folder); entry != nullptr; entry = readdir(folder)) {
    const std::string file = entry->d_name;
    if (file.rfind(prefix, 0) == 0 && file.size() > 9 && file.compare(file.size() - 9, 9, ".scenario") == 0) {
      found.push_back(dir + "/" + file);
    }
  }
  closedir(folder);
  std::sort(found.begin(), found.end());
  return found;
}

// The JUnit report of the exploration: a testcase per property. 0, or
// save_report's status after a message on standard error.
int write_junit(const Options& options, const std::string& name, const std::string& failure_text, int32_t found,
                double seconds) {
  pugi::xml_document document;
  pugi::xml_node suite = begin_report(document, "basic --explore " + name);
  auto testcase = [&](const std::string& title, bool failed) {
    pugi::xml_node node = suite.append_child("testcase");
    node.append_attribute("name") = xml_text(title).c_str();
    node.append_attribute("classname") = "explore";
    node.append_attribute("time") = "0";
    if (failed) {
      pugi::xml_node element = node.append_child("failure");
      element.append_attribute("message") = xml_text(title).c_str();
      element.append_attribute("type") = "property failed";
      element.append_child(pugi::node_pcdata).set_value(xml_text(failure_text).c_str());
    }
  };
  for (size_t i = 0; i < properties::list.size(); i++) {
    testcase(properties::list[i].place + ": " + properties::list[i].shown, found == static_cast<int32_t>(i));
  }
  testcase("the runs end without a run-time error", found == explore::FOUND_RUN_ERROR);
  if (against) testcase(program_a.path + " agrees with " + program_b.path, found == explore::FOUND_DISAGREE);
  end_report(suite, seconds);
  return save_report(document, options.junit);
}

int explore_with(const Options& options) {
  if (options.words.empty()) {
    fprintf(stderr, "basic: --explore: name the scenario: basic --explore SCENARIO [PROGRAM]\n");
    return EXIT_USAGE;
  }
  const std::string scenario_path = options.words[0];
  if (!missing_scenario_file({scenario_path}).empty()) {
    fprintf(stderr, "%s: error: file not found\n", scenario_path.c_str());
    return EXIT_USAGE;
  }
  ScenarioHeader header;
  read_scenario_headers({scenario_path}, header);
  const std::string program_path = options.words.size() > 1 ? std::string(options.words[1]) : header.program;
  if (program_path.empty()) {
    fprintf(stderr, "basic: --explore: %s names no program: give one after the scenario\n", scenario_path.c_str());
    return EXIT_USAGE;
  }
  const double seconds = options.for_seconds > 0 ? options.for_seconds : header.for_seconds;
  if (seconds <= 0) {
    fprintf(stderr, "basic: --explore: %s: each run needs its length: 'for DURATION' (or --for)\n", scenario_path.c_str());
    return EXIT_USAGE;
  }
  derive_timing(1000000000);
  period = timing.step_period;
  second_passes = (timing.freq + period - 1) / period;
  tenth_passes = (timing.tenth_threshold + period - 1) / period;
  milliseconds = timing.ticks_per_ms;
  run_length = static_cast<int64_t>(seconds * static_cast<double>(timing.freq) + 0.5);
  tolerance = static_cast<int64_t>(options.tolerance_seconds * static_cast<double>(timing.freq) + 0.5);
  const uint32_t start_clock = header.has_start ? header.start : CLOCK_START;

  if (!load_program(program_path, program_a, start_clock)) return EXIT_USAGE;
  against = !options.against.empty();
  if (against && !load_program(options.against, program_b, start_clock)) return EXIT_USAGE;
  if (against) watch_relays();
  if (against) attach_program(program_a.text);
  number_lines(program_a.text, static_cast<int>(strlen(program_a.text)));
  for (const char* c = program_a.text; *c != '\0';) {
    const char* end = c;
    while (*end != '\0' && *end != '\n') end++;
    bool blank = true;
    for (const char* k = c; k < end; k++) blank = blank && (*k == ' ' || *k == '\t' || *k == '\r');
    program_lines += blank ? 0 : 1;
    c = *end == '\0' ? end : end + 1;
  }

  // Every run starts from one snapshot of the interpreter, the timeline
  // and the world (its models, noise and logs).
  if (!load_scenario_file(scenario_path, start_clock)) return EXIT_USAGE;
  if (explore_points.empty()) {
    fprintf(stderr, "basic: --explore: %s has no explore line (explore NAME, NAME every D to D2)\n", scenario_path.c_str());
    return EXIT_USAGE;
  }
  base_events.clear();
  for (const scenario::Event& event : scenario::events) {
    if (event.span == scenario::SPAN_WAIT) {
      fprintf(stderr, "%s: error: an explored scenario holds no 'wait' lines\n", event.place.c_str());
      return EXIT_USAGE;
    }
    if (event.kind == scenario::EVENT_EXPECT_VALUE || event.kind == scenario::EVENT_EXPECT_OUTPUT ||
        event.kind == scenario::EVENT_EXPECT_NO_OUTPUT) {
      continue;  // the explorer looks at the properties
    }
    base_events.push_back(event);
  }
  if (against) properties::list.clear();  // the two programs' agreement is what is looked at
  const std::vector<ExplorePoint> points = explore_points;
  const std::vector<properties::Property> property_list = properties::list;
  for (const properties::Property& p : properties::list) explore_findings.properties.emplace_back(p.place, p.shown);
  read_kept_lines(scenario_path);
  // Each point's value at the start: its header set, else the snapshot's.
  put_snapshot(program_a.start);
  for (const scenario::Event& event : base_events) {
    if (!event.timed && event.kind == scenario::EVENT_SET) store_variable(event.var_type, event.var_id, event.value);
  }
  for (const ExplorePoint& point : explore_points) start_values.push_back(read_variable(point.var_type, point.var_id));

  const std::string name = counterexample_name(scenario_path);
  const std::string dir = counterexample_folder(scenario_path, options);
  {
    const std::string why = why_no_folder(dir);
    if (!why.empty()) {
      fprintf(stderr, "basic: --explore: cannot save counterexamples in %s: %s\n", dir.c_str(), why.c_str());
      return EXIT_USAGE;
    }
  }
  int shard_index = 0;
  int shard_count = 1;
  if (!find_suite_shard(options, shard_index, shard_count)) return EXIT_USAGE;
  fprintf(stderr, "explore %s: %s%s%s, seed %llu, %d runs of %s%s\n", scenario_path.c_str(), program_a.path.c_str(),
          against ? " against " : "", against ? program_b.path.c_str() : "",
          static_cast<unsigned long long>(options.seed), options.runs, duration_text(run_length).c_str(),
          shard_count > 1 ? (", shard " + std::to_string(shard_index + 1) + "/" + std::to_string(shard_count)).c_str() : "");
  FILE* saved_console = console.file;
  console.file = nullptr;
  listen_console(record_output);
  properties::quiet = true;

  // The saved counterexamples first.
  int replay_failed = 0;
  for (const std::string& path : saved_counterexamples(dir, name)) {
    if (!load_scenario_file(path, start_clock)) {
      replay_failed++;
      explore_findings.replays_failing.push_back(path);
      continue;
    }
    ScenarioHeader saved;
    read_scenario_headers({path}, saved);
    const int64_t length = saved.for_seconds > 0 ? static_cast<int64_t>(saved.for_seconds * 1e9 + 0.5) : run_length;
    properties::quiet = false;
    std::vector<scenario::Event> lines = scenario::events;
    std::vector<ExplorePoint> none;
    explore_points.swap(none);
    if (!against) {
      const Outcome outcome = run_program(program_a, {}, lines, length);
      const bool failed = outcome.found != explore::FOUND_NOTHING || scenario::failed > 0;
      if (failed && outcome.found == explore::FOUND_RUN_ERROR) fprintf(stderr, "%s: the run ends in a run-time error\n", path.c_str());
      fprintf(stderr, "replay %s: %s\n", path.c_str(), failed ? "fails again" : "passes");
      replay_failed += failed ? 1 : 0;
      if (failed) explore_findings.replays_failing.push_back(path);
    } else {
      base_events.swap(lines);
      const Outcome outcome = run_once({}, length);
      base_events.swap(lines);
      fprintf(stderr, "replay %s: %s\n", path.c_str(), outcome.found != explore::FOUND_NOTHING ? "fails again" : "passes");
      replay_failed += outcome.found != explore::FOUND_NOTHING ? 1 : 0;
      if (outcome.found != explore::FOUND_NOTHING) explore_findings.replays_failing.push_back(path);
    }
    properties::quiet = true;
  }
  if (replay_failed > 0) {
    unlisten_console(record_output);
    console.file = saved_console;
    fprintf(stderr, "explore: %d saved counterexample%s of %s still fail%s; mend the program first\n", replay_failed,
            replay_failed == 1 ? "" : "s", scenario_path.c_str(), replay_failed == 1 ? "s" : "");
    return EXIT_EXPECTATION;
  }
  // The replays loaded their own worlds: the scenario's again.
  if (!load_scenario_file(scenario_path, start_clock)) return EXIT_USAGE;
  explore_points = points;
  properties::list = property_list;
  properties::quiet = true;

  const int64_t block_count = (options.runs + explore::BLOCK_RUNS - 1) / explore::BLOCK_RUNS;
  std::vector<int64_t> blocks;
  for (int64_t b = 0; b < block_count; b++) {
    if (b % shard_count == shard_index) blocks.push_back(b);
  }
  int jobs = options.jobs;
  if (jobs <= 0) jobs = static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
  show_progress = isatty(2) != 0;
  clock_gettime(CLOCK_MONOTONIC, &began);
  Tally tally;
  memset(lines_hit, 0, sizeof lines_hit);
  run_blocks(blocks, options.seed, options.runs, jobs, tally);
  const double explored_seconds = seconds_since(began);
  progress(tally, true);
  std::sort(tally.failed_runs.begin(), tally.failed_runs.end());

  int code = EXIT_OK;
  std::string failure_text;
  int32_t found = explore::FOUND_NOTHING;
  if (!tally.failures.empty()) {
    code = EXIT_EXPECTATION;
    const Failure& first = tally.failures.front();
    timespec shrink_began;
    clock_gettime(CLOCK_MONOTONIC, &shrink_began);
    const Shrunk shrunk = shrink(first);
    const double shrink_seconds = seconds_since(shrink_began);
    found = shrunk.outcome.found;
    const std::string place = found >= 0 ? properties::list[static_cast<size_t>(found)].place : scenario_path;
    scenario::frequency_used = timing.freq;
    char moment[scenario::MOMENT_TEXT_SIZE];
    // The clock at the failure: the start plus the whole seconds run.
    scenario::show_moment(shrunk.outcome.at, start_clock + static_cast<uint32_t>(shrunk.outcome.at / timing.freq), moment);
    failure_text = place + ": " + (found >= 0 ? "property failed: " : "") + what_failed(found) + " at " + moment;
    if (found == explore::FOUND_RUN_ERROR) {
      // The cause as the device tells it, as a plain run reports it.
      const char* message = error_message(shrunk.outcome.error);
      failure_text += std::string(": ") + (message[0] != '\0' ? message : "the statement failed; the device shows an empty message");
    }
    if (found >= 0) {
      run_once(shrunk.stimulus, shrunk.length);
      failure_text += "; read " + properties::values_read(properties::list[static_cast<size_t>(found)]);
    }
    fprintf(stderr, "%s\n", failure_text.c_str());
    const std::string line = program_line(program_a, shrunk.outcome.line);
    if (!line.empty() && found >= 0) fprintf(stderr, "  made false by %s\n", line.c_str());
    if (found >= 0 && shrunk.outcome.line == properties::LINE_OUTSIDE) {
      fprintf(stderr, "  made false outside the program: the scenario's stimulus or the world\n");
    }
    if (!line.empty() && found == explore::FOUND_RUN_ERROR) fprintf(stderr, "  failed at %s\n", line.c_str());
    fprintf(stderr, "  found in run %d; shrunk from %zu to %zu stimulus changes in %d runs (%.2f s)\n", first.run,
            first.stimulus.size(), shrunk.stimulus.size(), shrunk.tries, shrink_seconds);
    fprintf(stderr, "  stimulus:\n");
    for (const Change& change : shrunk.stimulus) fprintf(stderr, "    %s\n", change_line(change).c_str());
    print_trace(shrunk);
    keep_trace(shrunk);
    ExploreFindings& kept = explore_findings;
    kept.found = true;
    kept.place = place;
    kept.what = found >= 0 ? "property failed" : found == explore::FOUND_RUN_ERROR ? "run-time error" : "programs disagree";
    kept.message = failure_text.substr(place.size() + 2 + (found >= 0 ? 17 : 0));
    kept.program_line = shrunk.outcome.line >= 0 && found != explore::FOUND_DISAGREE ? editor_line(shrunk.outcome.line) : 0;
    kept.program_line_text = kept.program_line > 0 ? line.substr(line.find(':', program_a.path.size() + 1) + 2) : "";
    kept.found_run = first.run;
    kept.found_changes = first.stimulus.size();
    for (const Change& change : shrunk.stimulus) kept.stimulus.push_back(change_line(change));
    kept.start_clock = start_clock;
    mkdir(dir.c_str(), 0777);
    const std::string base = dir + "/" + name + "-" + std::to_string(options.seed);
    const std::string counterexample = counterexample_text(shrunk, dir, options.seed, first.run, first.stimulus.size(), start_clock);
    std::string why;
    const std::string path = save_counterexample(base, counterexample, why);
    if (!path.empty()) {
      fprintf(stderr, "counterexample: %s\n", path.c_str());
      kept.counterexample = path;
      kept.counterexample_text = counterexample;
    } else {
      fprintf(stderr, "basic: --explore: cannot write %s.scenario: %s\n", base.c_str(), why.c_str());
      code = EXIT_USAGE;
    }
  }
  unlisten_console(record_output);
  console.file = saved_console;
  std::string runs_list;
  for (size_t i = 0; i < tally.failed_runs.size() && i < 20; i++) {
    runs_list += (i == 0 ? "" : " ") + std::to_string(tally.failed_runs[i]);
  }
  if (tally.failed_runs.size() > 20) runs_list += " ...";
  fprintf(stderr, "explore: %d runs, %.0f runs/s, %d of %d lines covered, %zu failed%s%s\n", tally.runs_done,
          explored_seconds > 0 ? tally.runs_done / explored_seconds : 0.0, count_lines(tally.lines), program_lines,
          tally.failed_runs.size(), runs_list.empty() ? "" : ": runs ", runs_list.c_str());
  explore_findings.ended = true;
  explore_findings.scenario = scenario_path;
  explore_findings.program = program_a.path;
  explore_findings.against = against ? program_b.path : "";
  explore_findings.seed = options.seed;
  explore_findings.runs = tally.runs_done;
  explore_findings.seconds = explored_seconds;
  explore_findings.lines_covered = count_lines(tally.lines);
  explore_findings.program_lines = program_lines;
  explore_findings.failed_runs = static_cast<int>(tally.failed_runs.size());
  for (int i = 0; i <= TEXT_LIMIT; i++) {
    if (tally.lines[i] != 0) explore_findings.hit_lines.push_back(editor_line(static_cast<int16_t>(i)));
  }
  std::sort(explore_findings.hit_lines.begin(), explore_findings.hit_lines.end());
  if (!options.junit.empty()) {
    const int written = write_junit(options, scenario_path, failure_text, found, explored_seconds);
    if (written != 0) code = written;
  }
  return code;
}

}  // namespace

std::vector<std::string> explore_replayed_files(const Options& options) {
  if (options.words.empty()) return {};
  const std::string scenario_path = options.words[0];
  return saved_counterexamples(counterexample_folder(scenario_path, options), counterexample_name(scenario_path));
}

int run_explorer(const Options& options) {
  explore_findings = ExploreFindings{};
  const int code = explore_with(options);
  run_step = step;
  run_watch = nullptr;
  free(program_a.text);
  free(program_b.text);
  program_a = Loaded{};
  program_b = Loaded{};
  machine.code = nullptr;
  base_events.clear();
  world_start = world::WorldSnapshot{};
  start_values.clear();
  kept_headers.clear();
  kept_world.clear();
  kept_timed.clear();
  program_lines = 0;
  against = false;
  watching_relays = false;
  reset_scenario_run();
  return code;
}

}  // namespace basic
