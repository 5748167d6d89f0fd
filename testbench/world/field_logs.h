// Field logs: CSV files (csv.h) whose first column is the time and whose
// other columns are named by variables and points.
//   replay FILE.csv [interpolate]   the columns drive their names: each value held
//                                   until the next row, or straight lines between rows
//   compare FILE.csv within D [and V]  the run's outputs against the log
// The time column holds seconds ("12.5"), a duration ("90s", "1h30m") or
// a moment ("mm/dd/yyyy hh:mm:ss", not before the start); it never goes
// backwards. An empty cell keeps the value of the row before.
//
// A compare judges each column at the end of the run: every value of the
// log must be taken by the run (within V) at some moment within D of the
// row's time, and every change the run made to the column must be one the
// log has (a value within V of one the log holds within D of the change).
// Each column counts as one expectation of the scenario.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace basic::world {

// Changes of one compared column that the run keeps; beyond them the
// column fails.
constexpr int COMPARE_MOST_CHANGES = 200000;

// Whether word begins a field log line ("replay", "compare").
bool is_field_log_word(const std::string& word);

// The CSV file that a replay or compare line (text) of the scenario file
// scenario names, resolved against the scenario's folder as the line is
// read; empty when the line names none.
std::string field_log_file(const std::string& text, const std::string& scenario);

// Reads a replay or compare line (text) of the scenario file scenario
// (the CSV path is relative to its folder) and the file it names, times
// resolved against start_clock in ticks of frequency. Empty when good;
// else what is wrong, and where it is in place ("FILE.csv:LINE") when it
// is in the CSV file, else place is left empty.
std::string parse_field_log_line(const std::string& text, const std::string& scenario, uint32_t start_clock,
                                 int64_t frequency, std::string& place);

// Whether any replay or compare was loaded; whether any compare was.
bool field_logs_loaded();
bool compares_loaded();

// The expectations the compares add (one per column).
int compare_expectations();

// The replays' rows due at now stored as LET stores; returns the tick at
// which they want to be called next (now + 1 while a line is drawn).
int64_t replay_rows(int64_t now);

// The compared columns looked at after the step that began at step_at
// (their changes are kept with that moment).
void watch_compared(int64_t step_at);

// The latest moment a compare still looks at (its last row plus D); -1
// without compares.
int64_t compares_end();

// Judges every compared column at the end of the run (end_ticks): each
// failure on standard error as "FILE.csv:LINE: compare failed: ..." and
// to the report hook, counts passed and failed and tells the observers.
void judge_compares(int64_t end_ticks);

// The logs as a run leaves them: for each column of each log, in the
// order of the lines, a replay's next row or a compare's record of the run.
struct FieldLogsSnapshot {
  std::vector<size_t> next;                                 // a replay's first row not yet stored, per column
  std::vector<std::vector<std::pair<int64_t, double>>> run;  // a compare's record (moment, value), per column
  std::vector<bool> overflow;                               // a compare's record ran over, per column
};

// Copies what the runs move in the logs into snapshot.
void take_field_logs_snapshot(FieldLogsSnapshot& snapshot);

// Puts snapshot back into the logs it was taken from (the same lines,
// loaded once). A snapshot of other logs (another count of columns) puts
// back nothing.
void put_field_logs_snapshot(const FieldLogsSnapshot& snapshot);

// Forgets every log.
void forget_field_logs();

// The file of the first log loaded whose times are clock times (a moment
// or a time of day, each counted from the scenario's start); empty when
// every log counts its times from the start (12.5, 90s).
std::string log_with_clock_times();

}  // namespace basic::world
