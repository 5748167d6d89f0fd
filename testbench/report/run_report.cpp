// The report's ReportView: before a run its observer, after it the
// document of the run and the files drawn from it; under --test the parts
// of the tests gathered into the suite's document.
#include "run_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "driver/driver.h"
#include "explore_section.h"
#include "testbench/records/observe.h"
#include "report_record.h"
#include "testbench/safety/safety.h"
#include "testbench/testbench.h"

namespace basic {

namespace {

using nlohmann::json;

// One test of a suite as its line was printed.
struct SuiteLine {
  bool seen = false;   // the runner printed it
  std::string shown;   // its path as shown
  int status = -1;     // exit status
  double seconds = 0;  // real seconds
  std::string reason;  // what its line says after the name; empty passed
};

// Zero point of the run's time. prepare sets it, and seconds_since_began measures from it on the
// monotonic clock, so a change of the system's date can't distort the result.
timespec began{};
// Indexed by the test's place in the run. on_suite_test fills it and gather_parts reads it, also
// to size its own table.
std::vector<SuiteLine> suite_lines;
// Borrowed from the caller of prepare, so that object must stay alive until finish sets this back
// to null. gather_parts dereferences it without a check.
const Options* suite_options = nullptr;  // the options of the suite being run
std::string suite_temporary;             // the parts' base when no page was asked for; empty none
// gather_parts stores its result here for finish to return. It starts true, so a suite with
// nothing gathered doesn't count as a failed write.
bool suite_written = true;               // the suite's files were written

double seconds_since_began() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The nanosecond part may be negative and the sum still comes out right: from 10.9 s to 12.1 s
  // gives 2 + (-0.8) = 1.2.
  return static_cast<double>(now.tv_sec - began.tv_sec) + static_cast<double>(now.tv_nsec - began.tv_nsec) * 1e-9;
}

}  // namespace

// Reads in binary, so line ends and NUL bytes arrive unchanged. If the file can't be opened, text
// keeps its old content; after a read error it holds what was read so far and the result is false.
bool read_whole_text(const std::string& path, std::string& text) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  text.clear();
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  // fread returns 0 both at the end and on an error, so ferror tells them apart; it has to be
  // asked before fclose ends the stream.
  const bool good = ferror(file) == 0;
  fclose(file);
  return good;
}

// The command line of this process, words quoted where they need it.
std::string command_line() {
  std::string raw;
  // Linux gives the arguments here with a NUL after each, which is why the loop below splits on
  // NUL and not on spaces.
  if (!read_whole_text("/proc/self/cmdline", raw)) return "basic";
  std::string out;
  size_t at = 0;
  bool first = true;
  while (at < raw.size()) {
    const size_t end = raw.find('\0', at);
    std::string word = raw.substr(at, (end == std::string::npos ? raw.size() : end) - at);
    if (first) {
      // The program's own name loses its folder, so /usr/bin/basic shows as basic; later words
      // keep their paths.
      const size_t slash = word.rfind('/');
      if (slash != std::string::npos) word = word.substr(slash + 1);
    }
    if (!first) out += ' ';
    if (word.find_first_of(" \t\"'$\\") != std::string::npos) {
      std::string quoted = "'";
      // A single quote can't stand inside single quotes in a shell, so it closes them, adds an
      // escaped quote and opens them again: it's becomes 'it'\''s'.
      for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
      word = quoted + "'";
    }
    out += word;
    first = false;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

// Cuts at newlines and drops one carriage return before each: "a\r\n\r\nb\n" gives a, an empty
// line and b. A final newline adds no empty line, and empty text gives no lines.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

namespace {

// Only a failed expectation counts as failed; a usage error, a run-time error, a timeout or an
// unknown status is an error.
const char* outcome_of(int status) {
  return status == EXIT_OK ? "passed" : status == EXIT_EXPECTATION ? "failed" : "error";
}

// The first line of a failure list, as the suite's line gives it.
std::string first_reason(const json& test) {
  // The list can be empty even with a failing status, so it is checked before its first element is
  // taken.
  if (!test["failures"].empty()) return test["failures"][0]["message"].get<std::string>();
  return "";
}

// The document of the single run just ended.
json run_document(const Options& options, int status) {
  // Draws on what the observer recorded, so it has to run before reset_report_record; finish keeps
  // that order.
  json test;
  test["name"] = !options.scenarios.empty() ? options.scenarios[0]
                 : !options.words.empty()   ? std::string(options.words[0])
                                            : std::string("basic");
  test["description"] = options.description;
  test["status"] = status;
  test["outcome"] = outcome_of(status);
  test["seconds"] = seconds_since_began();
  // Normalizing makes ./a/../b.bas and b.bas the same path. gather_parts compares these paths as
  // text when it merges listings from several tests.
  const std::string program =
      options.words.empty() ? std::string() : std::filesystem::path(options.words[0]).lexically_normal().string();
  test["program"] = program;
  json scenarios = json::array();
  for (const std::string& path : options.scenarios) {
    std::string text;
    json lines = json::array();
    // A scenario that can't be read stays in the document with no lines, so its path is still
    // shown.
    if (read_whole_text(path, text)) {
      for (const std::string& line : split_lines(text)) lines.push_back(line);
    }
    scenarios.push_back({{"path", path}, {"lines", lines}});
  }
  test["scenarios"] = scenarios;
  test["expectations"] = report_expectations();
  test["failures"] = report_failures(program);
  // The whole history was kept only if prepare saw report_passing too, so the two conditions must
  // change together.
  if (options.report_passing && status == EXIT_OK && report_run_seen()) test["diagram"] = report_whole_run();
  // first_reason reads test["failures"], so the failures have to be stored before this.
  test["reason"] = status == EXIT_OK ? std::string()
                   : status == EXIT_EXPECTATION ? first_reason(test)
                   : status == EXIT_USAGE       ? std::string("the test could not run (status 2)")
                   : status == EXIT_RUN_ERROR   ? std::string("run-time error (status 3)")
                   : status == EXIT_TIMEOUT     ? std::string("timed out (status 4)")
                                                : "status " + std::to_string(status);
  json document;
  document["format"] = "basic-report";
  document["version"] = 1;
  document["command"] = command_line();
  document["seconds"] = test["seconds"];
  document["programs"] = json::array();
  if (report_run_seen()) {
    const std::string text = report_program_text();
    document["programs"].push_back({{"path", program}, {"sha256", sha256_hex(text)}, {"lines", report_listing_lines()}});
  }
  // json::array states that a list of one is meant; bare braces around a single json value can be
  // taken as a copy of that value.
  document["tests"] = json::array({test});
  document["sections"] = json::array();
  return document;
}

// Writes the files options asks for from the document; false after a
// message on standard error.
bool write_files(const Options& options, const std::string& document) {
  // A failure is remembered but doesn't stop the rest: the other files asked for are still tried.
  bool good = true;
  std::string why;
  if (!options.report.empty()) {
    std::string page;
    if (!render_page(document, page) || !write_whole_file(options.report, page, why)) {
      fprintf(stderr, "basic: --report: cannot write %s: %s\n", options.report.c_str(), why.c_str());
      good = false;
    }
  }
  if (!options.summary.empty()) {
    std::string markdown;
    std::string before;
    struct stat info;
    // Only a regular file is read back, since reading a terminal or a pipe could wait for input. A
    // file that doesn't exist yet leaves before empty.
    const bool regular = stat(options.summary.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    if (regular && !read_whole_text(options.summary, before)) {
      why = strerror(errno);
      good = false;
      fprintf(stderr, "basic: --summary: cannot read %s: %s\n", options.summary.c_str(), why.c_str());
    } else {
      // The summary is added after what the file already holds, with a blank line between: "old"
      // becomes "old\n\n" and then the new markdown.
      if (!before.empty() && before.back() != '\n') before += '\n';
      if (!before.empty()) before += '\n';
      if (!render_summary(document, markdown) || !write_whole_file(options.summary, before + markdown, why)) {
        fprintf(stderr, "basic: --summary: cannot write %s: %s\n", options.summary.c_str(), why.c_str());
        good = false;
      }
    }
  }
  if (!options.wavedrom.empty()) {
    std::string wave;
    if (!render_wavedrom(document, wave) || !write_whole_file(options.wavedrom, wave, why)) {
      fprintf(stderr, "basic: --wavedrom: cannot write %s: %s\n", options.wavedrom.c_str(), why.c_str());
      good = false;
    }
  }
  return good;
}

void on_suite_test(size_t index, const std::string& shown, int status, double seconds, const std::string& reason) {
  // Results may arrive out of order. If index 4 comes first, entries 0 to 3 are made with seen
  // false, and gather_parts passes over those still unseen.
  if (index >= suite_lines.size()) suite_lines.resize(index + 1);
  suite_lines[index] = SuiteLine{true, shown, status, seconds, reason};
}

// The parts' documents gathered into the suite's: the tests in the order
// of the run, the listings of the same program (and the same text) added.
void gather_parts(const std::string& target, const std::vector<std::string>& parts) {
  std::vector<json> tests(suite_lines.size());
  json programs = json::array();
  for (const std::string& part : parts) {
    // The last .test- is taken, so a folder or base name containing the same text does no harm.
    // For out.html.test-12 the 6 skips the marker and strtoul gives index 12.
    const size_t mark = part.rfind(".test-");
    if (mark == std::string::npos) continue;
    const size_t index = strtoul(part.c_str() + mark + 6, nullptr, 10);
    std::string page;
    if (index >= tests.size() || !read_whole_text(part, page)) continue;
    // With exceptions turned off, a damaged part gives a discarded value. Such a part is skipped,
    // and its test still appears below from the runner's line.
    const json document = json::parse(read_page_document(page), nullptr, false);
    if (document.is_discarded() || !document.is_object() || !document.contains("tests") || !document["tests"].is_array() ||
        document["tests"].empty() || !document.contains("programs")) {
      continue;
    }
    tests[index] = document["tests"][0];
    for (const json& program : document["programs"]) {
      bool added = false;
      for (json& known : programs) {
        // Counts may be added only when path and hash both agree, as only then does line n mean
        // the same text in both listings.
        if (known["path"] != program["path"] || known["sha256"] != program["sha256"]) continue;
        for (size_t line = 0; line < known["lines"].size() && line < program["lines"].size(); line++) {
          // A line run 3 times in one test and 4 times in another shows 7 for the suite.
          known["lines"][line]["count"] =
              known["lines"][line]["count"].get<int64_t>() + program["lines"][line]["count"].get<int64_t>();
        }
        added = true;
      }
      if (!added) programs.push_back(program);
    }
  }
  json document;
  document["format"] = "basic-report";
  document["version"] = 1;
  document["command"] = command_line();
  document["seconds"] = seconds_since_began();
  document["programs"] = programs;
  document["tests"] = json::array();
  for (size_t i = 0; i < suite_lines.size(); i++) {
    const SuiteLine& line = suite_lines[i];
    if (!line.seen) continue;
    // A test that left no usable part, for instance because it died early, gets an empty record
    // with the same keys, so the renderers find the fields they would find in a full one.
    json test = tests[i].is_object() ? tests[i] : json{{"description", ""}, {"failures", json::array()},
                                                       {"expectations", json::array()}, {"scenarios", json::array()},
                                                       {"program", ""}};
    // The runner's view of the test wins: its name, status, time and line.
    test["name"] = line.shown;
    test["status"] = line.status;
    test["outcome"] = outcome_of(line.status);
    test["seconds"] = line.seconds;
    test["reason"] = line.reason;
    document["tests"].push_back(test);
  }
  document["sections"] = json::array();
  Options options = *suite_options;
  // The temporary base is not a page the user asked for. Emptying report in this copy makes
  // write_files produce just the summary and the waveform, and the caller's options stay
  // unchanged.
  if (!suite_temporary.empty() && target == suite_temporary) options.report.clear();
  // Program text or messages may hold bytes that aren't valid UTF-8. The replace handler
  // substitutes them, where the default would throw; -1 gives compact output.
  suite_written = write_files(options, document.dump(-1, ' ', false, json::error_handler_t::replace));
}

// Whether the folder of path lets a file be written there; false after a
// message naming the option. (That no report is an input of the run or
// another record is the guard's, which knows every input: guard.h.)
bool writable_beside(const char* option, const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    fprintf(stderr, "basic: %s: cannot write %s: %s\n", option, path.c_str(), strerror(EISDIR));
    return false;
  }
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (access(folder.c_str(), W_OK) != 0) {
    fprintf(stderr, "basic: %s: cannot write %s: %s\n", option, path.c_str(), strerror(errno));
    return false;
  }
  return true;
}

bool prepare(Options& options) {
  clock_gettime(CLOCK_MONOTONIC, &began);
  if ((!options.report.empty() && !writable_beside("--report", options.report)) ||
      (!options.summary.empty() && !writable_beside("--summary", options.summary)) ||
      (!options.wavedrom.empty() && !writable_beside("--wavedrom", options.wavedrom))) {
    return false;
  }
  reset_report_record();
  report_keep_whole_run(options.report_passing && !options.test);
  if (options.explore) return true;  // the explorer keeps its own findings
  if (!options.test) {
    if (add_observer(report_observer())) return true;
    fprintf(stderr, "basic: --report: too many records of the run at once\n");
    return false;
  }
  // Every test writes its page as a part; without a page of the suite the
  // parts go to a temporary base in TMPDIR.
  suite_lines.clear();
  suite_options = &options;
  suite_written = true;
  suite_temporary.clear();
  if (options.report.empty()) {
    const char* folder = getenv("TMPDIR");
    std::string name = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/basic-report-XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) {
      fprintf(stderr, "basic: --summary: cannot make a temporary file: %s\n", strerror(errno));
      return false;
    }
    close(fd);
    suite_temporary = name;
    options.passed_on.push_back("--report=" + name);
  }
  suite_test_hook = on_suite_test;
  register_suite_record("--report", gather_parts);
  return true;
}

// Returns whether the files were written, not whether the run passed. A suite's files were already
// written by gather_parts, so that branch only cleans up and hands back the stored result.
bool finish(const Options& options, int status) {
  if (options.explore) return write_files(options, explore_document(options, status, command_line(), seconds_since_began()));
  if (options.test) {
    suite_test_hook = nullptr;
    suite_options = nullptr;
    // Removes the placeholder that mkstemp created; the name must still be known here, so it is
    // cleared afterwards.
    if (!suite_temporary.empty()) std::remove(suite_temporary.c_str());
    suite_temporary.clear();
    return suite_written;
  }
  // The document is complete before the records are reset on the next line; swapping the two would
  // give an empty report.
  const bool good = write_files(options, run_document(options, status).dump(-1, ' ', false, json::error_handler_t::replace));
  reset_report_record();
  return good;
}

}  // namespace

ReportView report() {
  ReportView view;
  view.prepare = prepare;
  view.finish = finish;
  return view;
}

bool write_whole_file(const std::string& path, const std::string& text, std::string& why) {
  // A terminal, a pipe or a device (/dev/stdout) is written as it is.
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    // Opened without creating or truncating, since the target already exists and isn't a regular
    // file that could be replaced by a rename.
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    if (fd < 0) {
      why = strerror(errno);
      return false;
    }
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = write(fd, text.data() + done, text.size() - done);
      // A pipe or terminal may take part of the text, so the loop goes on from done; a signal
      // before any byte was written just means trying again.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (done < text.size()) why = strerror(errno);
    // close stands first so that the descriptor is released even after a short write, and an error
    // it reports also makes the result false.
    return close(fd) == 0 && done == text.size();
  }
  // A file: written beside it and renamed over it once whole.
  return replace_file(path, text, why) == REPLACE_OK;
}

}  // namespace basic
