// --check of a scenario file and of the program it runs.
#include "testbench/run/check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "testbench/scenario/explore_lines.h"
#include "testbench/names.h"
#include "testbench/properties/properties.h"
#include "testbench/run/files.h"
#include "testbench/scenario/language.h"
#include "testbench/run/watch.h"
#include "state/state.h"
#include "testbench/run/program_lookup.h"

namespace basic {

namespace {

// Durations in ticks of the virtual-time counter, moments from the start.
constexpr int64_t kFrequency = 1000000000;
// One step in virtual time: 6250 steps make a second.
constexpr int64_t kStepTicks = kFrequency / 6250;
// The most bytes of a program or scenario the warnings read (far above
// what either may hold).
constexpr size_t kMostBytes = 1u << 24;

// The lines of text, without their line ends.
std::vector<std::string> lines_of_text(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// The first word of a program line, in lower case.
std::string first_word(const std::string& line) {
  size_t pos = 0;
  std::string word = scenario::take_word(line, pos);
  for (char& c : word) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return word;
}

// What the warnings know of the program: its main loop and the names it reads.
struct ProgramFacts {
  int loop_first = 0;  // the main loop's DO line, from 1; 0 none
  int loop_last = 0;   // its LOOP line
  std::vector<std::pair<int8_t, int8_t>> read;  // (VT_*, index) of every name it reads
  bool reads_clock = false;  // it reads time or date
};

// The main loop is the first DO outside a SUB, to its LOOP: every line of
// it takes one step per pass, taken branch or not. The names read are the
// words outside quotes and REM lines that name a point, the target of a
// LET left out.
ProgramFacts program_facts(const std::string& text) {
  ProgramFacts facts;
  const std::vector<std::string> lines = lines_of_text(text);
  int depth = 0;
  bool in_sub = false;
  for (size_t i = 0; i < lines.size(); i++) {
    const std::string word = first_word(lines[i]);
    const int number = static_cast<int>(i) + 1;
    if (word == "rem") continue;
    if (word == "sub") in_sub = true;
    if (word == "end") {
      size_t pos = 0;
      scenario::take_word(lines[i], pos);
      if (first_word(lines[i].substr(pos)) == "sub") in_sub = false;
    }
    if (!in_sub && facts.loop_last == 0) {
      if (word == "do") {
        if (depth++ == 0 && facts.loop_first == 0) facts.loop_first = number;
      } else if (word == "loop" && depth > 0 && --depth == 0) {
        facts.loop_last = number;
      }
    }
    // The words of the line outside quotes.
    bool quoted = false;
    std::string current;
    std::string before;  // the word before current
    auto take = [&]() {
      if (current.empty()) return;
      std::string lower = current;
      for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      int8_t type = -1, id = -1;
      if (before != "let" && parse_point_name(lower, type, id)) facts.read.emplace_back(type, id);
      if (lower == "time" || lower == "date") facts.reads_clock = true;
      before = lower;
      current.clear();
    };
    for (const char c : lines[i]) {
      if (c == '"') {
        take();
        quoted = !quoted;
      } else if (!quoted && (isalnum(static_cast<unsigned char>(c)) != 0 || c == '_')) {
        current += c;
      } else {
        take();
      }
    }
    take();
  }
  if (facts.loop_last == 0) facts.loop_first = 0;
  return facts;
}

// The editor line of a place "FILE:LINE".
int32_t line_of_place(const std::string& place) {
  const size_t colon = place.find_last_of(':');
  return colon == std::string::npos ? 0 : static_cast<int32_t>(atoi(place.c_str() + colon + 1));
}

// A duration of ticks as the warnings write it, in milliseconds.
std::string milliseconds(int64_t ticks) {
  char text[32];
  snprintf(text, sizeof text, "%.2f ms", static_cast<double>(ticks) / 1e6);
  return text;
}

// Whether a point is an output the program sets (a relay, a remote relay).
bool is_output_point(int8_t type, int8_t id) {
  return type == VT_IO && ((id >= IO_RELAY && id < IO_INPUT) || id >= IO_RMT_RELAY);
}

// The scenario's warnings: its explore lines against what the program
// reads and sets, and its within windows against one pass of the
// program's main loop. The lines are loaded (load_scenarios) and the
// scenario's text is scenario_text. In the order of the scenario's lines.
std::vector<Diagnostic> scenario_warnings(const std::string& scenario_text, const std::string& program_text,
                                          const LintSettings& settings) {
  std::vector<Diagnostic> found;
  const ProgramFacts facts = program_facts(program_text);
  if (settings.enabled[W_SHORT_WINDOW] && facts.loop_first > 0) {
    const int lines = facts.loop_last - facts.loop_first + 1;
    const int64_t pass = lines * kStepTicks;
    auto warn = [&](const std::string& place, const std::string& shown, int64_t within) {
      if (within >= pass) return;
      found.push_back(Diagnostic{line_of_place(place), 1, false, W_SHORT_WINDOW, "",
                                 "the window of '" + shown + "' (" + milliseconds(within) +
                                     ") is shorter than one pass of the program's main loop (lines " +
                                     std::to_string(facts.loop_first) + " to " + std::to_string(facts.loop_last) +
                                     ", " + std::to_string(lines) + " steps of 0.16 ms: " + milliseconds(pass) +
                                     "): whether it holds depends on where in the pass it opens"});
    };
    for (const scenario::Event& event : scenario::events) {
      if (event.span == scenario::SPAN_WITHIN || event.span == scenario::SPAN_WAIT) warn(event.place, event.shown, event.length);
    }
    for (const properties::Property& property : properties::list) {
      if (property.kind == properties::KIND_RESPONSE) warn(property.place, property.shown, property.within);
    }
  }
  if (settings.enabled[W_EXPLORE_POINT]) {
    // Each explore line read again, to know the line of each point.
    forget_explore_lines();
    std::vector<int32_t> line_of_point;
    const std::vector<std::string> lines = lines_of_text(scenario_text);
    for (size_t i = 0; i < lines.size(); i++) {
      const std::string content = lines[i].substr(0, scenario::comment_start(lines[i]));
      size_t pos = 0;
      if (scenario::take_word(content, pos) != "explore") continue;
      std::string why;
      if (read_explore_line(content, kFrequency, why) < 0) continue;
      line_of_point.resize(explore_points.size(), static_cast<int32_t>(i) + 1);
      const std::string what = scenario::take_word(content, pos);
      if ((what == "clock" || what == "date") && !facts.reads_clock) {
        found.push_back(Diagnostic{static_cast<int32_t>(i) + 1, 1, false, W_EXPLORE_POINT, "",
                                   "the program never reads 'time' or 'date': exploring the clock changes nothing"});
      }
    }
    for (size_t k = 0; k < explore_points.size(); k++) {
      const ExplorePoint& point = explore_points[k];
      std::string what;
      for (size_t j = 0; j < k && what.empty(); j++) {
        if (explore_points[j].var_type == point.var_type && explore_points[j].var_id == point.var_id) {
          what = "'" + point.name + "' is explored on line " + std::to_string(line_of_point[j]) +
                 " already: the explorer drives it from both lines";
        }
      }
      if (what.empty() && is_output_point(point.var_type, point.var_id)) {
        what = "'" + point.name + "' is an output that the program sets: exploring it drives nothing the program reads";
      }
      const bool read = std::find(facts.read.begin(), facts.read.end(), std::make_pair(point.var_type, point.var_id)) !=
                        facts.read.end();
      if (what.empty() && !read) {
        what = "the program never reads '" + point.name + "': exploring it changes nothing";
      }
      if (!what.empty()) found.push_back(Diagnostic{line_of_point[k], 1, false, W_EXPLORE_POINT, "", what});
    }
    forget_explore_lines();
  }
  std::stable_sort(found.begin(), found.end(), [](const Diagnostic& a, const Diagnostic& b) { return a.line < b.line; });
  return found;
}

}  // namespace

bool is_scenario_path(const char* path) {
  const size_t length = strlen(path);
  constexpr size_t suffix = sizeof ".scenario" - 1;
  return length > suffix && strcmp(path + length - suffix, ".scenario") == 0;
}

void check_scenario_file(const char* path, const LintSettings& settings, LintCounts& counts) {
  struct stat info;
  if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) {
    fprintf(stderr, "%s: error: cannot read the scenario file\n", path);
    counts.errors++;
    counts.unreadable = true;
    return;
  }
  reset_scenario();
  ScenarioHeader header;
  read_scenario_headers({path}, header);
  Options loaded;
  loaded.scenarios.push_back(path);
  const bool good = load_scenarios(loaded, header.has_start ? header.start : clock, kFrequency);
  if (!good) counts.errors++;

  std::string program = header.program;
  if (program.empty()) program = suite_program_beside(path);
  // The scenario's own warnings, for a scenario without errors whose program can be read.
  std::string scenario_text, program_text;
  InputRefusal refusal;
  if (good && !program.empty() && read_input(path, scenario_text, kMostBytes, refusal) &&
      read_input(program.c_str(), program_text, kMostBytes, refusal)) {
    for (const Diagnostic& d : scenario_warnings(scenario_text, program_text, settings)) {
      print_diagnostic(stderr, path, d, settings.format);
      counts.warnings++;
    }
  }
  reset_scenario();
  if (program.empty()) {
    fprintf(stderr, "%s: error: no program: no 'program' line, and no .bas file beside it whose name begins its own\n",
            path);
    counts.errors++;
    counts.unreadable = true;
    return;
  }
  if (stat(program.c_str(), &info) != 0) {
    fprintf(stderr, "%s: error: its program was looked for as %s, which does not exist\n", path, program.c_str());
    counts.errors++;
    counts.unreadable = true;
    return;
  }
  lint_file(program.c_str(), settings, counts);
}

}  // namespace basic
