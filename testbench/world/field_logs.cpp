// Field logs: the CSV file read at load time into one list of rows per
// column; a replay walks its lists during the run, a compare keeps the
// run's changes of its columns and judges them against its lists at the
// end.
#include "testbench/world/field_logs.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

#include "testbench/clock_words.h"
#include "state/console.h"
#include "exec/exec.h"
#include "testbench/names.h"
#include "testbench/records/observe.h"
#include "testbench/scenario/failures.h"
#include "testbench/scenario/language.h"
#include "testbench/scenario/timeline.h"
#include "testbench/world/csv.h"

namespace basic::world {

namespace {

// One value of a column: from at on (a replay) or at at (a compare).
struct Sample {
  int64_t at;    // ticks of the run
  double value;  // the cell's number
  int line;      // the CSV file's line of the row
};

struct Column {
  std::string name;             // the header's word
  int8_t var_type = 0;          // the variable or point it names (VT_*)
  int8_t var_id = 0;
  std::vector<Sample> log;      // the non-empty cells, in time order
  size_t next = 0;              // a replay: the first row not yet stored
  std::vector<Sample> run;      // a compare: the run's value at the start, then each change (line unused)
  bool overflow = false;        // a compare: more than COMPARE_MOST_CHANGES changes
};

struct FieldLog {
  bool compare = false;      // compare, else replay
  bool interpolate = false;  // a replay: straight lines between rows
  std::string file;          // the CSV path as opened
  std::string shown;         // the line as reports show it
  int64_t within = 0;        // a compare: D in ticks
  std::string within_text;   // a compare: D as written
  double tolerance = 0;      // a compare: V
  bool clock_times = false;  // a time cell is a moment or a time of day (counted from the scenario's start)
  std::vector<Column> columns;
};

std::vector<FieldLog> logs;
int64_t frequency_of_logs = 1;

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// The day the run starts, "mm/dd/yyyy", for a time of day alone.
std::string start_moment_day(uint32_t start_clock) {
  return format_clock(start_clock).substr(0, 10);
}

// The digits of a fraction of a second after "hh:mm:ss" (from at): the
// fraction into fraction; false when at holds anything else.
bool second_fraction(const std::string& cell, size_t at, double& fraction) {
  fraction = 0;
  if (at == cell.size()) return true;
  if (cell[at] != '.' || at + 1 == cell.size() || cell.size() - at > 10) return false;
  for (size_t i = at + 1; i < cell.size(); i++) {
    if (isdigit(static_cast<unsigned char>(cell[i])) == 0) return false;
  }
  fraction = strtod(cell.c_str() + at, nullptr);
  return true;
}

// A time cell in ticks from the start: seconds, a duration, a moment
// mm/dd/yyyy hh:mm:ss or a time of the start's day hh:mm:ss, each of the
// last two with an optional fraction of a second (22:00:05.3).
std::string read_time(const std::string& cell, char separator, uint32_t start_clock, int64_t frequency, int64_t& ticks) {
  double seconds;
  uint32_t moment;
  double fraction = 0;
  const bool is_moment = cell.size() >= 19 && cell[2] == '/' && cell[5] == '/' && cell[10] == ' ';
  const bool is_time_of_day = cell.size() >= 8 && cell[2] == ':' && cell[5] == ':';
  if (is_moment || is_time_of_day) {
    const size_t whole = is_moment ? 19 : 8;
    const std::string text = is_moment ? cell.substr(0, whole) : start_moment_day(start_clock) + " " + cell.substr(0, whole);
    if (!second_fraction(cell, whole, fraction) || parse_moment(text, moment) != MOMENT_OK) {
      return quoted_cell(cell) + " is not a moment mm/dd/yyyy hh:mm:ss or a time hh:mm:ss (a fraction of a second may follow)";
    }
    if (!is_calendar_moment(text)) {
      return quoted_cell(cell) + " is no day and time of the calendar (month 1-12, day 1 to the month's last, hh 0-23, mm and ss 0-59)";
    }
    if (moment < start_clock) return "the moment " + cell + " is before the start of the run";  // a moment: short
    seconds = static_cast<double>(moment - start_clock) + fraction;
  } else if (!csv_number(cell, separator, seconds) && !parse_duration(cell.c_str(), seconds)) {
    return quoted_cell(cell) + " is not a time (seconds, a duration such as 90s, mm/dd/yyyy hh:mm:ss or hh:mm:ss)";
  }
  if (seconds < 0 || seconds > 4e9) return "the time " + quoted_cell(cell) + " is outside the run";
  ticks = static_cast<int64_t>(std::llround(seconds * static_cast<double>(frequency)));
  return "";
}

// Whether the compare may name this kind: what a program sets.
bool is_output(int8_t var_type, int8_t var_id) {
  if (var_type == VT_LETTER || var_type == VT_EXTVAR || var_type == VT_COUNTER) return true;
  return var_type == VT_IO && ((var_id >= IO_RELAY && var_id < IO_INPUT) || var_id >= IO_RMT_RELAY);
}

// Reads the CSV file into log's columns.
std::string load_csv(FieldLog& log, uint32_t start_clock, int64_t frequency, std::string& place) {
  CsvTable table;
  int line = 0;
  const std::string what = read_csv(log.file, table, line);
  auto at_line = [&](int n) { place = log.file + ":" + std::to_string(n); };
  if (!what.empty()) {
    if (line > 0) {
      at_line(line);
    } else {
      place = log.file;
    }
    return what;
  }
  if (lower(table.header[0]) != "time") {
    at_line(1);
    return "the first column is 'time', not " + quoted_cell(table.header[0]);
  }
  if (table.header.size() < 2) {
    at_line(1);
    return "the file names no variable or point beside 'time'";
  }
  for (size_t c = 1; c < table.header.size(); c++) {
    Column column;
    column.name = lower(table.header[c]);
    if (!parse_point_name(column.name, column.var_type, column.var_id)) {
      at_line(1);
      return "unknown column " + quoted_cell(table.header[c]);
    }
    if (log.compare && !is_output(column.var_type, column.var_id)) {
      at_line(1);
      return "the column '" + column.name + "' is not an output (a relay, remote relay, counter or variable)";
    }
    for (const Column& other : log.columns) {
      if (other.var_type == column.var_type && other.var_id == column.var_id) {
        at_line(1);
        return "the column '" + column.name + "' is there twice";
      }
    }
    log.columns.push_back(std::move(column));
  }
  int64_t previous = -1;
  for (const CsvRow& row : table.rows) {
    int64_t at = 0;
    if (row.cells[0].empty()) {
      at_line(row.line);
      return "the row has no time";
    }
    const std::string bad_time = read_time(row.cells[0], table.separator, start_clock, frequency, at);
    const std::string& cell = row.cells[0];
    if (cell.size() >= 8 && (cell[2] == '/' || cell[2] == ':')) log.clock_times = true;
    if (!bad_time.empty()) {
      at_line(row.line);
      return bad_time;
    }
    if (at < previous) {
      at_line(row.line);
      return "the time " + row.cells[0] + " goes backwards";  // a time read_time took: short
    }
    previous = at;
    for (size_t c = 1; c < row.cells.size(); c++) {
      if (row.cells[c].empty()) continue;
      double value;
      if (!csv_number(row.cells[c], table.separator, value)) {
        at_line(row.line);
        return quoted_cell(row.cells[c]) + " in column '" + log.columns[c - 1].name + "' is not a number";
      }
      log.columns[c - 1].log.push_back(Sample{at, value, row.line});
    }
  }
  return "";
}

// The log's value at the moment at (the last row at or before it); false
// before its first row.
bool log_value_at(const Column& column, int64_t at, size_t& row) {
  const auto after = std::upper_bound(column.log.begin(), column.log.end(), at,
                                      [](int64_t t, const Sample& s) { return t < s.at; });
  if (after == column.log.begin()) return false;
  row = static_cast<size_t>(after - column.log.begin()) - 1;
  return true;
}

// The run's value at the moment at (its history is the value at the start
// and then each change).
size_t run_index_at(const Column& column, int64_t at) {
  const auto after = std::upper_bound(column.run.begin(), column.run.end(), at,
                                      [](int64_t t, const Sample& s) { return t < s.at; });
  return after == column.run.begin() ? 0 : static_cast<size_t>(after - column.run.begin()) - 1;
}

std::string number_text(double value) {
  char text[32];
  snprintf(text, sizeof text, "%g", value);
  return text;
}

int reported = 0;  // failures of the column being judged

void compare_failure(const FieldLog& log, int line, const std::string& message) {
  if (++reported > 10) return;  // the first ten of a column
  const std::string place = log.file + ":" + std::to_string(line);
  const std::string full = reported == 10 ? message + " (later failures of this column not shown)" : message;
  out_flush();
  fprintf(stderr, "%s: compare failed: %s\n", place.c_str(), full.c_str());
  fflush(stderr);
  if (scenario_report_hook != nullptr) scenario_report_hook(place.c_str(), "compare failed", full.c_str(), "");
}

// Judges one column; true when it passed.
bool judge_column(const FieldLog& log, const Column& column, int64_t end) {
  reported = 0;
  const int64_t d = log.within;
  const double v = log.tolerance + 1e-9;
  const int64_t f = frequency_of_logs;
  if (column.overflow) {
    compare_failure(log, 1, "the run changed " + column.name + " more than " + std::to_string(COMPARE_MOST_CHANGES) +
                                " times");
    return false;
  }
  if (column.run.empty()) return column.log.empty();
  // Every value of the log taken within D of its row's time: a row that
  // changes the log's value must be met by a change of the run into it
  // within D; another row by the run's value at some moment within D.
  for (size_t i = 0; i < column.log.size(); i++) {
    const Sample& row = column.log[i];
    if (row.at - d > end) {
      compare_failure(log, row.line, column.name + " = " + number_text(row.value) + " at " + format_ticks(row.at, f) +
                                         " not reached: the run ended at " + format_ticks(end, f));
      continue;
    }
    const bool change = i > 0 && std::fabs(column.log[i - 1].value - row.value) > v;
    const int64_t from = std::max<int64_t>(0, row.at - d);
    const int64_t to = std::min(end, row.at + d);
    bool taken = false;
    for (size_t k = run_index_at(column, from); k < column.run.size() && column.run[k].at <= to && !taken; k++) {
      taken = std::fabs(column.run[k].value - row.value) <= v && (!change || column.run[k].at >= from);
    }
    if (taken) continue;
    // The run's change into the value nearest to the row, for the report.
    std::string actual = "it never took it";
    int64_t best = -1;
    for (size_t k = 0; k < column.run.size(); k++) {
      if (std::fabs(column.run[k].value - row.value) > v) continue;
      if (best < 0 || std::llabs(column.run[k].at - row.at) < std::llabs(best - row.at)) best = column.run[k].at;
    }
    if (best >= 0) actual = "it took it at " + format_ticks(best, f);
    compare_failure(log, row.line, column.name + " = " + number_text(row.value) + " expected at " +
                                       format_ticks(row.at, f) + " within " + log.within_text + "; the run had " +
                                       number_text(column.run[run_index_at(column, row.at)].value) + " then, and " +
                                       actual);
  }
  // Every change of the run one that the log has within D.
  for (size_t k = 1; k < column.run.size(); k++) {
    const Sample& change = column.run[k];
    if (change.at > end) break;
    size_t row = 0;
    const bool held = log_value_at(column, change.at - d, row);
    bool known = held && std::fabs(column.log[row].value - change.value) <= v;
    size_t first = held ? row + 1 : 0;
    if (!held && (column.log.empty() || column.log[0].at > change.at + d)) continue;  // before the log begins
    for (size_t r = first; r < column.log.size() && column.log[r].at <= change.at + d && !known; r++) {
      known = std::fabs(column.log[r].value - change.value) <= v;
    }
    if (known) continue;
    size_t near = 0;
    if (!log_value_at(column, change.at, near)) near = 0;
    compare_failure(log, column.log[near].line, column.name + " changed to " + number_text(change.value) + " at " +
                                                    format_ticks(change.at, f) + ", a change the log lacks (it has " +
                                                    number_text(column.log[near].value) + " from " +
                                                    format_ticks(column.log[near].at, f) + ")");
  }
  return reported == 0;
}

}  // namespace

bool is_field_log_word(const std::string& word) { return word == "replay" || word == "compare"; }

std::string field_log_file(const std::string& text, const std::string& scenario) {
  size_t pos = 0;
  scenario::take_word(text, pos);
  const std::string file = scenario::take_word(text, pos);
  if (file.empty()) return "";
  const size_t slash = scenario.find_last_of('/');
  return file[0] == '/' || slash == std::string::npos ? file : scenario.substr(0, slash + 1) + file;
}

std::string parse_field_log_line(const std::string& text, const std::string& scenario, uint32_t start_clock,
                                 int64_t frequency, std::string& place) {
  place.clear();
  frequency_of_logs = frequency;
  size_t pos = 0;
  FieldLog log;
  const std::string verb = scenario::take_word(text, pos);
  log.compare = verb == "compare";
  log.file = field_log_file(text, scenario);
  if (log.file.empty()) return "'" + verb + "' names a CSV file";
  scenario::take_word(text, pos);
  std::string word = scenario::take_word(text, pos);
  if (!log.compare) {
    if (word == "interpolate") {
      log.interpolate = true;
      word = scenario::take_word(text, pos);
    }
    if (!word.empty()) return "expected 'replay FILE.csv [interpolate]'";
  } else {
    const std::string form = "expected 'compare FILE.csv within DURATION [and VALUE]'";
    if (word != "within") return form;
    const std::string d = scenario::take_word(text, pos);
    double seconds;
    if (!parse_duration(d.c_str(), seconds) || seconds < 0) return "'" + d + "' is not a duration after 'within'";
    log.within = static_cast<int64_t>(std::llround(seconds * static_cast<double>(frequency)));
    log.within_text = d;
    word = scenario::take_word(text, pos);
    if (word == "and") {
      const std::string v = scenario::take_word(text, pos);
      if (!csv_number(v, ',', log.tolerance) || log.tolerance < 0) return "'" + v + "' is not a number of at least 0 after 'and'";
      word = scenario::take_word(text, pos);
    }
    if (!word.empty()) return form;
  }
  log.shown = text;
  const std::string what = load_csv(log, start_clock, frequency, place);
  if (!what.empty()) return what;
  logs.push_back(std::move(log));
  return "";
}

bool field_logs_loaded() { return !logs.empty(); }

bool compares_loaded() {
  for (const FieldLog& log : logs) {
    if (log.compare) return true;
  }
  return false;
}

int compare_expectations() {
  int count = 0;
  for (const FieldLog& log : logs) {
    if (log.compare) count += static_cast<int>(log.columns.size());
  }
  return count;
}

int64_t replay_rows(int64_t now) {
  int64_t wake = scenario::AT_END;
  for (FieldLog& log : logs) {
    if (log.compare) continue;
    for (Column& column : log.columns) {
      const std::vector<Sample>& rows = column.log;
      const size_t before = column.next;
      while (column.next < rows.size() && rows[column.next].at <= now) column.next++;
      if (log.interpolate && column.next > 0 && column.next < rows.size()) {
        const Sample& a = rows[column.next - 1];
        const Sample& b = rows[column.next];
        const double fraction = static_cast<double>(now - a.at) / static_cast<double>(b.at - a.at);
        store_variable(column.var_type, column.var_id, static_cast<float>(a.value + (b.value - a.value) * fraction));
        wake = std::min(wake, now + 1);
      } else if (column.next != before) {
        store_variable(column.var_type, column.var_id, static_cast<float>(rows[column.next - 1].value));
      }
      if (column.next < rows.size()) wake = std::min(wake, rows[column.next].at);
    }
  }
  return wake;
}

void watch_compared(int64_t step_at) {
  for (FieldLog& log : logs) {
    if (!log.compare) continue;
    for (Column& column : log.columns) {
      const double value = static_cast<double>(read_variable(column.var_type, column.var_id));
      if (!column.run.empty() && column.run.back().value == value) continue;
      if (column.run.size() > static_cast<size_t>(COMPARE_MOST_CHANGES)) {
        column.overflow = true;
        continue;
      }
      column.run.push_back(Sample{column.run.empty() ? 0 : step_at, value, 0});
    }
  }
}

int64_t compares_end() {
  int64_t end = -1;
  for (const FieldLog& log : logs) {
    if (!log.compare) continue;
    for (const Column& column : log.columns) {
      if (!column.log.empty()) end = std::max(end, column.log.back().at + log.within);
    }
  }
  return end;
}

void judge_compares(int64_t end_ticks) {
  for (const FieldLog& log : logs) {
    if (!log.compare) continue;
    for (const Column& column : log.columns) {
      const bool ok = judge_column(log, column, end_ticks);
      if (ok) {
        scenario::passed++;
      } else {
        scenario::failed++;
      }
      const std::string shown = log.shown + " (" + column.name + ")";
      ExpectationSeen seen{log.file.c_str(), shown.c_str(), true, ok, false, 0.0f};
      observe_expectation(seen);
    }
  }
}

void take_field_logs_snapshot(FieldLogsSnapshot& snapshot) {
  snapshot.next.clear();
  snapshot.run.clear();
  snapshot.overflow.clear();
  for (const FieldLog& log : logs) {
    for (const Column& column : log.columns) {
      snapshot.next.push_back(column.next);
      std::vector<std::pair<int64_t, double>> run;
      for (const Sample& sample : column.run) run.emplace_back(sample.at, sample.value);
      snapshot.run.push_back(std::move(run));
      snapshot.overflow.push_back(column.overflow);
    }
  }
}

void put_field_logs_snapshot(const FieldLogsSnapshot& snapshot) {
  size_t columns = 0;
  for (const FieldLog& log : logs) columns += log.columns.size();
  if (columns != snapshot.next.size() || columns != snapshot.run.size() || columns != snapshot.overflow.size()) return;
  size_t c = 0;
  for (FieldLog& log : logs) {
    for (Column& column : log.columns) {
      column.next = std::min(snapshot.next[c], column.log.size());
      column.run.clear();
      for (const auto& [at, value] : snapshot.run[c]) column.run.push_back(Sample{at, value, 0});
      column.overflow = snapshot.overflow[c];
      c++;
    }
  }
}

void forget_field_logs() { logs.clear(); }

std::string log_with_clock_times() {
  for (const FieldLog& log : logs) {
    if (log.clock_times) return log.file;
  }
  return "";
}

}  // namespace basic::world
