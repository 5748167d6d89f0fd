// The explorer's counterexamples and the trace of a failure: the words
// of a change, the kept lines of the scenario, the file saved, the trace
// printed and kept for the reports, the folder and the saved ones replayed.
#include "testbench/explore/parts.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "testbench/clock_words.h"
#include "driver/driver.h"
#include "testbench/line_numbers.h"
#include "testbench/names.h"
#include "testbench/explore/findings.h"
#include "testbench/properties/properties.h"
#include "testbench/safety/safety.h"
#include "testbench/run/files.h"

namespace basic::explore::parts {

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
  if (change.point == START_POINT) return "start " + format_clock(change.moment);
  if (change.point == SET_CLOCK_POINT) return "at " + duration_text(change.at) + " set clock = " + format_clock(change.moment);
  if (change.point == SET_TIME_POINT) {
    return "at " + duration_text(change.at) + " set time = " + format_clock(change.moment).substr(11);
  }
  return "at " + duration_text(change.at) + " set " + explore_points[static_cast<size_t>(change.point)].name + " = " +
         number_text(change.value);
}

uint32_t clock_at(const Stimulus& stimulus, int64_t at) {
  // The clock moves on at every second_passes-th pass, before the sets of that pass.
  const int64_t pass = at / period;
  uint32_t reading = run_start(stimulus);
  int64_t since = 0;  // the pass the reading holds from
  for (const Change& change : stimulus) {
    if (change.point != SET_TIME_POINT && change.point != SET_CLOCK_POINT) continue;
    const int64_t made = (change.at + period - 1) / period;  // the first pass at or after its time
    if (made > pass) break;
    reading += static_cast<uint32_t>(made / second_passes - since / second_passes);
    reading = change.point == SET_CLOCK_POINT ? change.moment : reading - reading % 86400u + change.moment;
    since = made;
  }
  return reading + static_cast<uint32_t>(pass / second_passes - since / second_passes);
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

void forget_kept_lines() {
  kept_headers.clear();
  kept_world.clear();
  kept_timed.clear();
}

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

std::string moment_written_line(const std::string& path) {
  FILE* file = fopen(path.c_str(), "r");
  if (file == nullptr) return "";
  char buffer[4200];
  std::string found;
  auto is_day = [](const std::string& word) { return word.size() == 10 && word[2] == '/' && word[5] == '/'; };
  for (int number = 1; found.empty() && fgets(buffer, sizeof buffer, file) != nullptr; number++) {
    std::string line = buffer;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    line = line.substr(0, scenario::comment_start(line));
    size_t pos = 0;
    const std::string first = scenario::take_word(line, pos);
    if (first != "at" && first != "from") continue;
    bool moment = is_day(scenario::take_word(line, pos));
    for (std::string word = scenario::take_word(line, pos); first == "from" && !moment && !word.empty();
         word = scenario::take_word(line, pos)) {
      if (word == "to") moment = is_day(scenario::take_word(line, pos));
      if (word == "to") break;
    }
    if (moment) found = path + ":" + std::to_string(number);
  }
  fclose(file);
  return found;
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

// --- The disagreement of --against -----------------------------------------

// The editor line, from 1, of a text position of a program (CR, LF and
// CR LF each end one line).
int line_number(const Loaded& loaded, int16_t position) {
  int line = 1;
  for (int i = 0; i < position && i < TEXT_LIMIT && loaded.text[i] != '\0'; i++) {
    if (loaded.text[i] == '\n' || (loaded.text[i] == '\r' && loaded.text[i + 1] != '\n')) line++;
  }
  return line;
}

// "PATH:LINE" of a text position and, after ": ", its line less the
// blanks before it; the path alone for no position.
std::string place_and_text(const Loaded& loaded, int16_t position) {
  if (position < 0) return loaded.path;
  int begin = position;
  while (begin <= TEXT_LIMIT && (loaded.text[begin] == ' ' || loaded.text[begin] == '\t')) begin++;
  int end = begin;
  while (end <= TEXT_LIMIT && loaded.text[end] != '\0' && loaded.text[end] != '\n' && loaded.text[end] != '\r') end++;
  return loaded.path + ":" + std::to_string(line_number(loaded, position)) + ": " +
         std::string(loaded.text + begin, static_cast<size_t>(end - begin));
}

// Bytes as a scenario's quoted text writes them (\n, \r, \t, \\, \"),
// any other control byte as \xNN (shown, not read back).
std::string quoted(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

// The stretch of a record that printed byte i; nullptr past its bytes.
const Stretch* stretch_of(const OutputRecord& record, size_t i) {
  if (i >= record.bytes.size()) return nullptr;
  for (const Stretch& stretch : record.stretches) {
    if (stretch.end > i) return &stretch;
  }
  return nullptr;
}

int64_t whole_ms_up(int64_t ticks) { return (ticks + milliseconds - 1) / milliseconds * milliseconds; }
int64_t whole_ms_down(int64_t ticks) { return ticks / milliseconds * milliseconds; }

constexpr size_t MOST_SHOWN_BYTES = 40;  // bytes of an output line shown on each side of the one that disagrees
constexpr size_t MOST_CHECK_BYTES = 200;  // bytes of the text of an output check

std::vector<std::string> divergence_lines(const Shrunk& shrunk) {
  run_once(shrunk.stimulus, shrunk.length);
  std::vector<std::string> lines;
  const Divergence& d = divergence_found;
  char when[TICKS_TEXT_SIZE];
  if (d.what != OUTPUT_LINE) {
    const auto& point = watched[static_cast<size_t>(d.what)];
    const std::string name = point_name(point.first, point.second);
    for (const auto& side : {std::pair<const Loaded*, const std::vector<Seen>*>{&program_a, &seen_a},
                             std::pair<const Loaded*, const std::vector<Seen>*>{&program_b, &seen}}) {
      const Loaded* loaded = side.first;  // a plain name, which a lambda may capture
      const std::vector<Seen>* changes = side.second;
      // Its change nearest the disagreement within the tolerance, else its next one.
      const Seen* made = nullptr;
      const Seen* next = nullptr;
      for (const Seen& change : *changes) {
        if (change.what != d.what) continue;
        const int64_t apart = std::llabs(change.at - d.at);
        if (apart <= tolerance && (made == nullptr || apart < std::llabs(made->at - d.at))) made = &change;
        if (change.at > d.at + tolerance && next == nullptr) next = &change;
      }
      auto told = [&](const Seen& change) {
        const std::string where = place_and_text(*loaded, change.line);
        const size_t colon = where.find(": ", loaded->path.size());
        write_ticks(change.at, timing.freq, when);
        return where.substr(0, colon) + ": " + name + " = " + number_text(change.value) + " at " + when + ":" +
               where.substr(colon + 1);
      };
      if (made != nullptr) {
        lines.push_back(told(*made));
      } else {
        lines.push_back(loaded->path + " made no change of " + name + " within " + duration_text(tolerance) +
                        (next != nullptr ? "; its next: " + told(*next) : std::string()));
      }
    }
    return lines;
  }
  if (d.byte >= MOST_OUTPUT_BYTES) {
    lines.push_back("their output differs past the first " + std::to_string(MOST_OUTPUT_BYTES) + " bytes, compared whole");
    return lines;
  }
  for (const auto& [loaded, record] : {std::pair<const Loaded*, const OutputRecord*>{&program_a, &output_a},
                                       std::pair<const Loaded*, const OutputRecord*>{&program_b, &output_seen}}) {
    const Stretch* stretch = stretch_of(*record, d.byte);
    if (stretch == nullptr) {
      lines.push_back(loaded->path + " printed nothing more (" + std::to_string(record->bytes.size()) + " bytes in all)");
      continue;
    }
    // The output line that holds the byte: from the line break before it to the one at or after it.
    const std::string& bytes = record->bytes;
    size_t begin = d.byte;
    while (begin > 0 && bytes[begin - 1] != '\n' && d.byte - begin < MOST_SHOWN_BYTES) begin--;
    size_t end = d.byte;
    while (end < bytes.size() && bytes[end] != '\n' && end - d.byte < MOST_SHOWN_BYTES) end++;
    if (end < bytes.size()) end++;
    const std::string where = place_and_text(*loaded, stretch->line);
    const size_t colon = where.find(": ", loaded->path.size());
    write_ticks(stretch->at, timing.freq, when);
    lines.push_back(where.substr(0, colon) + ": printed \"" + quoted(bytes.substr(begin, end - begin)) + "\" at " + when +
                    ":" + where.substr(colon + 1));
  }
  return lines;
}

std::string divergence_check(std::string& why) {
  const Divergence& d = divergence_found;
  if (d.what != OUTPUT_LINE) {
    // A stretch of [d.at, d.until) where program_a holds one value, with
    // a millisecond to spare at each end for the stamps of a plain run.
    const size_t kind = static_cast<size_t>(d.what);
    const std::string name = point_name(watched[kind].first, watched[kind].second);
    auto over = [&](int64_t from, int64_t to, float value) {
      const int64_t first = whole_ms_up(from) + milliseconds;
      const int64_t last = whole_ms_down(to) - milliseconds;
      if (first > last) return std::string();
      return "from " + duration_text(first) + " to " + duration_text(last) + " always " + name + " = " + number_text(value);
    };
    float value = kind < watched_first_a.size() ? watched_first_a[kind] : 0;
    int64_t from = d.at;
    for (const Seen& change : seen_a) {
      if (change.what != d.what) continue;
      if (change.at <= d.at) {
        value = change.value;
        continue;
      }
      const std::string line = over(from, std::min(change.at, d.until), value);
      if (!line.empty()) return line;
      if (change.at >= d.until) break;
      from = change.at;
      value = change.value;
    }
    const std::string line = from < d.until ? over(from, d.until, value) : std::string();
    if (line.empty()) why = "the disagreement lasts less than the milliseconds a scenario line can name";
    return line;
  }
  if (d.byte >= MOST_OUTPUT_BYTES) {
    why = "the output differs past the bytes kept";
    return "";
  }
  // The program that printed the byte first: its text up to it, which
  // the other had not printed by the moment of the check.
  const Stretch* in_a = stretch_of(output_a, d.byte);
  const Stretch* in_b = stretch_of(output_seen, d.byte);
  const bool a_first = in_b == nullptr || (in_a != nullptr && in_a->at <= in_b->at);
  const OutputRecord& first = a_first ? output_a : output_seen;
  const OutputRecord& other = a_first ? output_seen : output_a;
  const int64_t at = whole_ms_up((a_first ? in_a : in_b)->at) + milliseconds;
  size_t other_end = 0;  // the other's bytes printed by a millisecond after the check
  for (const Stretch& stretch : other.stretches) {
    if (stretch.at > at + milliseconds) break;
    other_end = stretch.end;
  }
  const std::string other_text = other.bytes.substr(0, other_end);
  for (size_t length = 1; length <= MOST_CHECK_BYTES && length <= d.byte + 1; length++) {
    const unsigned char c = static_cast<unsigned char>(first.bytes[d.byte + 1 - length]);
    if ((c < 0x20 && c != '\n' && c != '\r' && c != '\t') || c >= 0x7f) break;
    const std::string text = first.bytes.substr(d.byte + 1 - length, length);
    if (other_text.find(text) == std::string::npos) {
      return "at " + duration_text(at) + " expect " + (a_first ? "" : "no ") + "output \"" + quoted(text) + "\"";
    }
  }
  why = "no text of at most " + std::to_string(MOST_CHECK_BYTES) + " printable bytes tells the two outputs apart";
  return "";
}

std::string counterexample_text(const Shrunk& shrunk, const std::string& dir, uint64_t seed, int32_t run,
                                size_t found_changes) {
  char clock_text[CLOCK_TEXT_SIZE];
  write_clock(run_start(shrunk.stimulus), clock_text);
  std::string text = "# A counterexample found by basic --explore: seed " + std::to_string(seed) + ", run " +
                     std::to_string(run) + " (" + strategy_word(shrunk.strategy) + "), shrunk from " + std::to_string(found_changes) + " to " +
                     std::to_string(shrunk.stimulus.size()) + " stimulus changes.\n";
  std::string check;
  if (against) {
    run_once(shrunk.stimulus, shrunk.length);
    std::string why;
    check = divergence_check(why);
    text += "# Made against " + program_b.path + ": " + program_a.path + " and " + program_b.path + " disagree at " +
            duration_text(divergence_found.at) + ".\n";
    if (!check.empty()) {
      text += "# The last line is what " + program_a.path + " does there: it holds for " + program_a.path +
              " and fails for " + program_b.path + "\n# (basic --fast --ci --scenario=THIS_FILE " +
              relative_path(dir, program_b.path) + ").\n";
    } else {
      text += "# No line replays the disagreement: " + why + ".\n";
    }
  }
  text += "# Replay: basic --fast --ci --scenario=THIS_FILE\n";
  text += "program " + relative_path(dir, program_a.path) + "\n";
  text += std::string("start ") + clock_text + "\n";
  text += "for " + duration_text(shrunk.length) + "\n";
  for (const std::string& line : kept_headers) text += line + "\n";
  for (const WorldLine& line : kept_world) {
    text += (line.file.empty() ? line.line : "replay " + relative_path(dir, line.file) + line.rest) + "\n";
  }
  for (const std::string& line : kept_timed) text += line + "\n";
  for (const Change& change : shrunk.stimulus) {
    if (change.point != START_POINT) text += change_line(change) + "\n";  // the start is its header line
  }
  if (shrunk.outcome.found >= 0) text += properties::list[static_cast<size_t>(shrunk.outcome.found)].line + "\n";
  if (!check.empty()) text += check + "\n";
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

// The name of a watched point as the scenarios write it: a point's, or
// the clock's time and date (which a property may name).
std::string watched_name(int8_t type, int8_t id) {
  if (type == VT_TIME) return "time";
  if (type == VT_DATE) return "date";
  return point_name(type, id);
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
      for (const auto& [type, id] : properties::names_read(p)) add(type, id);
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
        list += (i == 0 ? "" : ", ") + watched_name(watched[i].first, watched[i].second) + " = " + number_text(value[i]);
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
      fprintf(stderr, "    %s  %s = %s\n", when, watched_name(w.first, w.second).c_str(), number_text(s.value).c_str());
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
      signal.name = watched_name(watched[i].first, watched[i].second);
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

}  // namespace basic::explore::parts
