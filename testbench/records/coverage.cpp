// The coverage (--coverage=FILE): an lcov tracefile of the run by editor
// line. A line counts once for each step that ran it; a line that a step
// passed over inside a branch not taken does not count, nor does one that
// a DO WHILE's scan went past. Lines without a statement (blank lines,
// comments, REM) are not code. Each IF has two branches in BRDA lines,
// block 0: branch 0 the times its branch ran, branch 1 the times it was
// skipped ("-" for both while the IF never ran). Each SUB is a function
// (FN, FNDA) that counts the times its line ran.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "parse/classify.h"
#include "testbench/line_numbers.h"
#include "observe.h"
#include "records.h"
#include "testbench/safety/safety.h"
#include "parse/scanner.h"
#include "state/snapshot.h"
#include "state/state.h"

namespace basic {

namespace {

enum LineKind : int8_t { LINE_NONE = 0, LINE_CODE = 1, LINE_IF = 2, LINE_SUB = 3 };

std::string source_file;
std::vector<int8_t> kinds;        // by editor line (index 0 unused)
std::vector<int64_t> hits;        // steps that ran the line
std::vector<int64_t> taken;       // an IF's branch ran
std::vector<int64_t> skipped;     // an IF's branch was skipped
std::map<int32_t, std::string> sub_names;  // SUB line -> its name

// Classifies every line of the text once, as the syntax pass did, and
// puts the interpreter's records back as they were.
void find_code_lines() {
  Snapshot saved;
  take_snapshot(saved);
  const int32_t last = editor_line(machine.code_size);
  kinds.assign(static_cast<size_t>(last) + 1, LINE_NONE);
  hits.assign(kinds.size(), 0);
  taken.assign(kinds.size(), 0);
  skipped.assign(kinds.size(), 0);
  sub_names.clear();
  machine.line_pos = 0;
  while (machine.line_pos < machine.code_size) {
    clear_command();
    if (find_line_end() == 1) {
      machine.code_index = command.line_start;
      const int8_t code = classify_statement();
      const int32_t line = editor_line(command.line_start);
      if (code != STMT_BLANK && code != STMT_REM) {
        kinds[static_cast<size_t>(line)] = code == STMT_IF ? LINE_IF : code == STMT_SUB ? LINE_SUB : LINE_CODE;
      }
      if (code == STMT_SUB) {
        Token name{};
        if (next_word(name) > 0) sub_names[line] = name.data();
      }
    }
    if (command.line_end < 0 || command.line_end >= machine.code_size) break;
    machine.line_pos = after_line(command.line_end);
  }
  put_snapshot(saved);
}

void coverage_start(const char*) { find_code_lines(); }

// A blank step is not a run of its editor line: the empty line between
// the CR and the LF of a CR LF pair belongs to the line that the pair ends.
void coverage_step(const StepSeen& step) {
  if (!step.ran || step.code == STMT_BLANK || step.line <= 0 || static_cast<size_t>(step.line) >= kinds.size()) return;
  const size_t line = static_cast<size_t>(step.line);
  hits[line]++;
  if (step.branch == 1) taken[line]++;
  if (step.branch == 0) skipped[line]++;
}

// ---- Tracefiles as data ----

struct Record {
  std::string test;                              // TN
  std::string source;                            // SF
  std::map<int64_t, int64_t> lines;              // DA: line -> count
  std::map<std::tuple<int64_t, int64_t, int64_t>, int64_t> branches;  // BRDA: -> count, -1 for "-"
  std::map<std::string, int64_t> function_lines;  // FN: name -> line
  std::map<std::string, int64_t> function_hits;   // FNDA: name -> count
};

// Reads up to count comma-separated numbers ("-" reads as -1) from text.
bool numbers(const std::string& text, int64_t* out, int count) {
  const char* p = text.c_str();
  for (int k = 0; k < count; k++) {
    if (*p == '-' && (p[1] == ',' || p[1] == '\0')) {
      out[k] = -1;
      p++;
    } else {
      char* end = nullptr;
      errno = 0;
      const long long n = strtoll(p, &end, 10);
      if (end == p || errno != 0 || n < 0) return false;
      out[k] = n;
      p = end;
    }
    if (k + 1 < count) {
      if (*p != ',') return false;
      p++;
    }
  }
  return true;
}

// Parses a tracefile; false when a line is malformed or a record is not
// closed. Lines of kinds not listed here are dropped.
bool parse_tracefile(const std::string& text, std::vector<Record>& records) {
  Record current;
  bool open = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const size_t colon = line.find(':');
    const std::string key = colon == std::string::npos ? line : line.substr(0, colon);
    const std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
    if (key == "end_of_record") {
      if (!open || current.source.empty()) return false;
      records.push_back(current);
      current = Record();
      open = false;
      continue;
    }
    if (key == "TN") {
      current.test = value;
      open = true;
    } else if (key == "SF") {
      current.source = value;
      open = true;
    } else if (key == "DA") {
      int64_t n[2];
      if (!numbers(value.substr(0, value.find(',', value.find(',') + 1)), n, 2)) return false;
      current.lines[n[0]] += n[1];
    } else if (key == "BRDA") {
      int64_t n[4];
      if (!numbers(value, n, 4)) return false;
      current.branches[{n[0], n[1], n[2]}] = n[3];
    } else if (key == "FN") {
      const size_t comma = value.find(',');
      if (comma == std::string::npos) return false;
      current.function_lines[value.substr(comma + 1)] = strtoll(value.c_str(), nullptr, 10);
    } else if (key == "FNDA") {
      const size_t comma = value.find(',');
      if (comma == std::string::npos) return false;
      current.function_hits[value.substr(comma + 1)] += strtoll(value.c_str(), nullptr, 10);
    } else if (colon == std::string::npos) {
      return false;
    }
  }
  return !open;
}

std::string format_record(const Record& r) {
  std::string out = "TN:" + r.test + "\nSF:" + r.source + "\n";
  int64_t hit = 0;
  for (const auto& [name, line] : r.function_lines) out += "FN:" + std::to_string(line) + "," + name + "\n";
  for (const auto& [name, line] : r.function_lines) {
    const auto found = r.function_hits.find(name);
    const int64_t count = found == r.function_hits.end() ? 0 : found->second;
    if (count > 0) hit++;
    out += "FNDA:" + std::to_string(count) + "," + name + "\n";
  }
  out += "FNF:" + std::to_string(r.function_lines.size()) + "\nFNH:" + std::to_string(hit) + "\n";
  hit = 0;
  for (const auto& [where, count] : r.branches) {
    if (count > 0) hit++;
    out += "BRDA:" + std::to_string(std::get<0>(where)) + "," + std::to_string(std::get<1>(where)) + "," +
           std::to_string(std::get<2>(where)) + "," + (count < 0 ? std::string("-") : std::to_string(count)) + "\n";
  }
  out += "BRF:" + std::to_string(r.branches.size()) + "\nBRH:" + std::to_string(hit) + "\n";
  hit = 0;
  for (const auto& [line, count] : r.lines) {
    if (count > 0) hit++;
    out += "DA:" + std::to_string(line) + "," + std::to_string(count) + "\n";
  }
  out += "LF:" + std::to_string(r.lines.size()) + "\nLH:" + std::to_string(hit) + "\nend_of_record\n";
  return out;
}

// Adds addition's counts to into; false when their lines differ.
bool add_record(Record& into, const Record& addition) {
  if (into.lines.size() != addition.lines.size()) return false;
  for (const auto& [line, count] : addition.lines) {
    const auto found = into.lines.find(line);
    if (found == into.lines.end()) return false;
    found->second += count;
  }
  for (const auto& [where, count] : addition.branches) {
    int64_t& mine = into.branches.try_emplace(where, -1).first->second;
    if (count >= 0) mine = (mine < 0 ? 0 : mine) + count;
  }
  for (const auto& [name, line] : addition.function_lines) into.function_lines[name] = line;
  for (const auto& [name, count] : addition.function_hits) into.function_hits[name] += count;
  return true;
}

}  // namespace

Observer coverage_observer(const std::string& program) {
  char* absolute = realpath(program.c_str(), nullptr);
  source_file = absolute != nullptr ? absolute : program;
  free(absolute);
  Observer observer;
  observer.run_start = coverage_start;
  observer.step_end = coverage_step;
  return observer;
}

std::string coverage_tracefile() {
  Record r;
  r.source = source_file;
  for (size_t line = 1; line < kinds.size(); line++) {
    if (kinds[line] == LINE_NONE) continue;
    r.lines[static_cast<int64_t>(line)] = hits[line];
    if (kinds[line] == LINE_IF) {
      const bool evaluated = hits[line] > 0;
      r.branches[{static_cast<int64_t>(line), 0, 0}] = evaluated ? taken[line] : -1;
      r.branches[{static_cast<int64_t>(line), 0, 1}] = evaluated ? skipped[line] : -1;
    }
  }
  for (const auto& [line, name] : sub_names) {
    r.function_lines[name] = line;
    r.function_hits[name] += hits[static_cast<size_t>(line)];
  }
  return format_record(r);
}

void reset_coverage() {
  kinds.clear();
  hits.clear();
  taken.clear();
  skipped.clear();
  sub_names.clear();
  source_file.clear();
}

bool write_tracefile(const std::string& path, const std::string& text, std::string& why, bool* write_failed) {
  const int result = replace_file(path, text, why);
  if (write_failed != nullptr) *write_failed = result == REPLACE_WRITE_FAILED;
  return result == REPLACE_OK;
}

bool merge_tracefile(const std::string& path, const std::string& addition, std::string& why, bool* write_failed) {
  if (write_failed != nullptr) *write_failed = false;
  std::vector<Record> added;
  if (!parse_tracefile(addition, added)) {
    why = "what is added is not a tracefile";
    return false;
  }
  // The lock is held on the file found at path until the new one is in
  // its place; whoever waited for it then finds another file there and
  // takes the lock of that one, reading what this merge wrote.
  // Each attempt that finds the file replaced lost the lock to a merge that
  // completed, so the bound is on the merges of others, not on time: a
  // writer among many that keeps losing still ends (and --timeout bounds
  // the wait as a whole).
  constexpr int kMostAttempts = 65536;
  for (int attempt = 0; attempt < kMostAttempts; attempt++) {
    const bool created = access(path.c_str(), F_OK) != 0;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      why = strerror(errno);
      return false;
    }
    auto fail = [&](const std::string& reason) {
      why = reason;
      if (created) unlink(path.c_str());
      close(fd);
      return false;
    };
    while (flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) return fail(strerror(errno));
    }
    struct stat info;
    if (fstat(fd, &info) != 0) return fail(strerror(errno));
    if (!still_same_file(path, info.st_dev, info.st_ino)) {
      close(fd);
      continue;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(strerror(errno));
      if (n == 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    std::vector<Record> records;
    if (!parse_tracefile(text, records)) return fail("it is not an lcov tracefile");
    for (const Record& record : added) {
      bool merged = false;
      for (Record& existing : records) {
        if (existing.source != record.source || existing.test != record.test) continue;
        if (!add_record(existing, record)) {
          return fail("it holds " + record.source + " with other lines (was the program changed?)");
        }
        merged = true;
        break;
      }
      if (!merged) records.push_back(record);
    }
    std::string out;
    for (const Record& record : records) out += format_record(record);
    const int result = replace_file(path, out, why);
    if (result != REPLACE_OK) {
      if (write_failed != nullptr) *write_failed = result == REPLACE_WRITE_FAILED;
      return fail(why);
    }
    close(fd);
    return true;
  }
  why = "it was replaced by another writer again and again";
  return false;
}

}  // namespace basic
