// Reading the scenario files: each file read once (a pipe can be read
// only once) into its lines without comments, then walked twice, for the
// header lines before the run and for the timeline when the run begins.
#include "testbench/run/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "testbench/cause.h"
#include "driver/driver.h"
#include "testbench/scenario/explore_lines.h"
#include "testbench/run/plugins.h"
#include "testbench/scenario/language.h"
#include "testbench/scenario/timeline.h"

namespace basic {

using namespace scenario;

namespace {

// Whether word begins a line of a plug-in that stands anywhere in a file.
bool owned_anywhere(const std::string& word) {
  for (const ScenarioPlugin* plugin : scenario_plugins) {
    if (plugin->owns_word != nullptr && plugin->owns_word(word)) return true;
  }
  return false;
}

// A scenario line holds at most this many characters, and a file stops
// being read at this many bad lines.
constexpr size_t kLongestLine = 4096;
constexpr int kMostErrors = 20;

// Opens a scenario file with open_input (a FIFO without a writer reads as
// empty); nullptr with the reason in refused otherwise.
FILE* open_scenario(const char* path, const char*& refused) {
  InputRefusal refusal;
  const int fd = open_input(path, refusal);
  if (fd < 0) {
    struct stat info;
    refused = refusal == INPUT_DIRECTORY                        ? "the scenario is a directory, not a file"
              : refusal == INPUT_OTHER_KIND                     ? "the scenario is not a regular file or a pipe"
              : stat(path, &info) != 0 && (errno == ENOENT || errno == ENOTDIR) ? "file not found"
                                                                : "cannot read the scenario file";
    return nullptr;
  }
  FILE* file = fdopen(fd, "r");
  if (file == nullptr) {
    close(fd);
    refused = "cannot read the scenario file";
  }
  return file;
}

// A scenario file as read once: the header pass and the load both walk
// it, and a pipe can be read only once. At most kMostLines lines are kept.
constexpr size_t kMostLines = 1000000;

struct ScenarioLine {
  int number;            // the editor line, from 1
  bool too_long;         // longer than kLongestLine: nothing of it kept
  std::string content;   // without its line end and its comment; not blank
};

struct ScenarioFile {
  std::string name;                 // the path as given
  bool readable = false;            // opened and read
  const char* refused = nullptr;    // why not, when not readable
  bool cut = false;                 // more than kMostLines lines: the rest not read
  std::vector<ScenarioLine> lines;  // the lines that hold something
};

std::vector<ScenarioFile> scenario_files;  // read in this process's current run

const ScenarioFile& read_scenario_file(const std::string& file_name) {
  for (const ScenarioFile& known : scenario_files) {
    if (known.name == file_name) return known;
  }
  ScenarioFile read;
  read.name = file_name;
  FILE* file = open_scenario(file_name.c_str(), read.refused);
  if (file != nullptr) {
    read.readable = true;
    std::string line;
    int number = 0;
    int c;
    bool more = true;
    while (more) {
      if (read.lines.size() >= kMostLines) {
        read.cut = true;
        break;
      }
      line.clear();
      bool long_line = false;
      while ((c = fgetc(file)) != EOF && c != '\n') {
        if (line.size() < kLongestLine) {
          line += static_cast<char>(c);
        } else {
          long_line = true;
        }
      }
      more = c != EOF;
      number++;
      if (long_line) {
        read.lines.push_back(ScenarioLine{number, true, ""});
        continue;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // A byte order mark, which editors put at the start of a file, is skipped.
      if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
      std::string content = line.substr(0, comment_start(line));
      if (content.find_first_not_of(" \t") == std::string::npos) continue;
      read.lines.push_back(ScenarioLine{number, false, std::move(content)});
    }
    fclose(file);
  }
  scenario_files.push_back(std::move(read));
  return scenario_files.back();
}

// Walks a file's lines (read_scenario_file): each(number, content) for
// every line that holds something, too_long(number) for a line longer
// than kLongestLine, cut() when the file held more than kMostLines lines.
// Stops once *errors reaches kMostErrors. false with the reason in
// refused when the file cannot be read.
template <typename Each, typename TooLong, typename Cut>
bool for_each_line(const std::string& file_name, Each each, TooLong too_long, Cut cut, const int* errors,
                   const char*& refused) {
  const ScenarioFile& file = read_scenario_file(file_name);
  if (!file.readable) {
    refused = file.refused;
    return false;
  }
  for (size_t i = 0; i < file.lines.size() && *errors < kMostErrors; i++) {
    const ScenarioLine& line = file.lines[i];
    if (line.too_long) {
      too_long(line.number);
    } else {
      each(line.number, line.content);
    }
  }
  if (file.cut && *errors < kMostErrors) cut();
  return true;
}

// The place, kind and count of every timed line of one file, added to
// events. Returns false after reporting a bad line.
bool load_file(const std::string& file_name, uint32_t start_clock, int64_t frequency, std::vector<Event>& header_sets,
               std::vector<Event>& at_end) {
  bool good = true;
  bool timed_seen = false;
  int64_t previous = 0;      // the moment of the line before, when known
  int32_t anchor = -1;       // the last wait of the file; -1 none
  int errors = 0;
  auto bad_line = [&](int number, const std::string& what) {
    fprintf(stderr, "%s:%d: error: %s\n", file_name.c_str(), number, what.c_str());
    note_cause(file_name + ":" + std::to_string(number) + ": error: " + what);
    good = false;
    errors++;
  };
  // Asks the plug-ins that stand anywhere (anywhere true) or those whose
  // lines are timed for the line: true when one read it (or found it bad,
  // reported here); a line with a moment moves previous, as an interval
  // does.
  auto read_plugin_line = [&](const PluginLine& line, bool anywhere, int number) {
    for (const ScenarioPlugin* plugin : scenario_plugins) {
      if ((plugin->owns_word != nullptr) != anywhere) continue;
      const PluginRead read = plugin->read_line(line);
      if (read.result == 0) continue;
      if (read.result < 0 && read.where.empty()) {
        bad_line(number, read.why);
      } else if (read.result < 0) {
        fprintf(stderr, "%s: error: %s (%s:%d)\n", read.where.c_str(), read.why.c_str(), file_name.c_str(), number);
        good = false;
        errors++;
      } else if (read.has_moment) {
        previous = read.moment;
      }
      return true;
    }
    return false;
  };
  const char* refused = nullptr;
  const bool read = for_each_line(file_name, [&](int number, const std::string& content) {
    Event event;
    event.place = file_name + ":" + std::to_string(number);
    size_t pos = 0;
    const std::string first = take_word(content, pos);
    // The plug-ins' lines: those that stand anywhere, before the header
    // lines are looked at; the others after them, as timed lines.
    const PluginLine line{&content, &first, &file_name, &event.place, start_clock, frequency, previous, anchor >= 0};
    if (read_plugin_line(line, true, number)) return;
    if (is_header_word(first)) {
      if (timed_seen) return bad_line(number, "header lines (" + first + ") come before the first timed line");
      const std::string what = parse_header(content, file_name, nullptr);
      if (!what.empty()) return bad_line(number, what);
      if (first == "set") {
        header_set_event(content.substr(pos), event);
        header_sets.push_back(event);
      }
      return;
    }
    if (read_plugin_line(line, false, number)) {
      timed_seen = true;
      return;
    }
    // Explore lines: anywhere after the header lines.
    std::string why;
    const int explored = first == "explore" ? read_explore_line(content, frequency, why) : 0;
    if (explored < 0) return bad_line(number, why);
    if (explored > 0) {
      timed_seen = true;
      return;
    }
    When when;
    const std::string what = parse_timed_line(content, first, pos, start_clock, frequency, event, when);
    if (!what.empty()) return bad_line(number, what);
    if (when.at_end) {
      event.at = AT_END;
      at_end.push_back(event);
      return;
    }
    timed_seen = true;
    event.timed = true;
    if (anchor >= 0) {
      event.anchor = anchor;
      event.offset = when.ticks;
      event.relative = when.relative;
      event.at = UNRESOLVED;
    } else {
      event.at = when.relative ? later(previous, when.ticks) : when.ticks;
      previous = event.at;
    }
    if (event.span == SPAN_WAIT) {
      // The lines after it count from the moment it is met.
      events.push_back(event);
      anchor = static_cast<int32_t>(events.size() - 1);
      return;
    }
    events.push_back(event);
  }, [&](int number) { bad_line(number, "the line is longer than " + std::to_string(kLongestLine) + " characters"); },
  [&]() {
    fprintf(stderr, "%s: error: more than %zu lines; the rest of the file is not read\n", file_name.c_str(),
            kMostLines);
    good = false;
  }, &errors, refused);
  if (!read) {
    fprintf(stderr, "%s: error: %s\n", file_name.c_str(), refused);
    note_cause(file_name + ": error: " + refused);
    return false;
  }
  if (errors >= kMostErrors) {
    fprintf(stderr, "%s: error: %d errors; the rest of the file is not read\n", file_name.c_str(), errors);
  }
  return good;
}

}  // namespace

void forget_scenario_files() { scenario_files.clear(); }

std::string missing_scenario_file(const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    struct stat info;
    if (stat(file.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) return file;
  }
  return "";
}

bool read_scenario_headers(const std::vector<std::string>& files, ScenarioHeader& header) {
  bool any = false;
  const int no_errors = 0;  // bad lines are counted by load_scenarios
  const char* refused = nullptr;
  for (const std::string& file_name : files) {
    bool timed_seen = false;
    for_each_line(file_name, [&](int, const std::string& content) {
      size_t pos = 0;
      const std::string first = take_word(content, pos);
      if (owned_anywhere(first)) return;
      if (!is_header_word(first)) {
        timed_seen = true;
        return;
      }
      if (!timed_seen && parse_header(content, file_name, &header).empty()) any = true;
    }, [](int) {}, []() {}, &no_errors, refused);
  }
  return any;
}

void scenario_inputs(const std::string& scenario, std::string& program, std::vector<std::string>& logs) {
  ScenarioHeader header;
  read_scenario_headers({scenario}, header);
  program = header.program;
  const int no_errors = 0;
  const char* refused = nullptr;
  for_each_line(scenario, [&](int, const std::string& content) {
    for (const ScenarioPlugin* plugin : scenario_plugins) {
      const std::string file = plugin->line_file == nullptr ? "" : plugin->line_file(content, scenario);
      if (!file.empty()) logs.push_back(file);
    }
  }, [](int) {}, []() {}, &no_errors, refused);
}

bool load_scenarios(const Options& options, uint32_t start_clock, int64_t frequency) {
  frequency_used = frequency;
  start_clock_used = start_clock;
  bool good = true;
  std::vector<Event> header_sets;
  std::vector<Event> at_end;
  std::vector<Event> command_sets;
  for (const std::string& set : options.sets) {
    Event event;
    event.place = "--set";
    const std::string what = parse_set_word(set, event);
    if (!what.empty()) {
      fprintf(stderr, "basic: --set=%s: %s\n", set.c_str(), what.c_str());
      good = false;
      continue;
    }
    command_sets.push_back(event);
  }
  // The sets at the start come first: the headers' and then the command
  // line's (which override them); then the timed lines.
  std::vector<Event> timed;
  events.swap(timed);
  for (const std::string& file_name : options.scenarios) {
    if (!load_file(file_name, start_clock, frequency, header_sets, at_end)) good = false;
  }
  events.swap(timed);
  // Anchors are indexes into the timed lines: shift them past the sets
  // that come first.
  const size_t lead = header_sets.size() + command_sets.size();
  for (Event& event : timed) {
    if (event.anchor >= 0) event.anchor += static_cast<int32_t>(lead);
  }
  events.clear();
  events.insert(events.end(), header_sets.begin(), header_sets.end());
  events.insert(events.end(), command_sets.begin(), command_sets.end());
  events.insert(events.end(), timed.begin(), timed.end());
  events.insert(events.end(), at_end.begin(), at_end.end());

  pending.clear();
  pending.reserve(events.size());
  active.clear();
  active.reserve(events.size());
  bool any_timed = false;
  for (size_t i = 0; i < events.size(); i++) {
    Event& event = events[i];
    const bool expectation = event.kind == EVENT_EXPECT_VALUE || event.kind == EVENT_EXPECT_OUTPUT ||
                             event.kind == EVENT_EXPECT_NO_OUTPUT;
    if (expectation) expectations++;
    // A scenario of stimulus alone does not end a run.
    if (event.timed && expectation) any_timed = true;
    if (event.at != AT_END && event.at != UNRESOLVED) pending.push_back(static_cast<uint32_t>(i));
  }
  std::stable_sort(pending.begin(), pending.end(), [](uint32_t a, uint32_t b) { return events[a].at < events[b].at; });
  bool held = false;
  for (const ScenarioPlugin* plugin : scenario_plugins) {
    if (plugin->finish_lines != nullptr) expectations += plugin->finish_lines(options.seed);
    held = held || (plugin->holds_run != nullptr && plugin->holds_run());
  }
  ends_when_settled = any_timed || held;
  active_scenario = !options.sets.empty() || !options.scenarios.empty();
  return good;
}

}  // namespace basic
