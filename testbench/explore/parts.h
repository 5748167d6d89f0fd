// The explorer's parts, shared among its files and for them alone: the
// runs of the blocks over the jobs (jobs.cpp), shrinking (shrink.cpp), the
// counterexamples and the trace (counterexamples.cpp); explore.cpp puts
// them together (explore.h).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "state/state.h"
#include "testbench/explore/runs.h"
#include "testbench/settings.h"

namespace basic::explore::parts {

// A failure a job found: the run, what it found, its stimulus and what made it.
struct Failure {
  int32_t run;
  Outcome outcome;
  Stimulus stimulus;
  int32_t strategy = STRATEGY_UNIFORM;  // Strategy of the stimulus
};

// The tally of the runs, as the jobs report them.
struct Tally {
  int runs_done = 0;
  std::vector<Failure> failures;
  std::vector<int32_t> failed_runs;
  uint8_t lines[TEXT_LIMIT + 1] = {};
};

// A failure shrunk: its stimulus, its run's length in ticks, what the
// last failing run found, the runs shrinking took.
struct Shrunk {
  Stimulus stimulus;
  int64_t length = 0;
  Outcome outcome;
  int tries = 0;
  int32_t strategy = STRATEGY_UNIFORM;  // Strategy of the failure's stimulus before shrinking
};

extern int program_lines;   // the program's lines (for the coverage of the progress line)
extern bool show_progress;  // the progress line is shown (standard error a terminal)
extern timespec began;      // when the exploration began

// Real seconds since start (CLOCK_MONOTONIC).
double seconds_since(const timespec& start);

// The progress line on standard error (under show_progress), last the
// one after the final run.
void progress(const Tally& tally, bool last);

// The blocks of this shard, divided among jobs (forked after loading).
void run_blocks(const std::vector<int64_t>& blocks, uint64_t seed, int runs, int jobs, Tally& tally);

// The failure shrunk: without the changes that set a point to the value
// it already holds (by the start values and the stimulus before them; also
// after the times moved), then fewer changes, then later times and rounder
// values, then rounder jumps of the clock and a rounder start (whole
// hours, minutes, ten seconds, within the explored windows), then a
// shorter run, as long as the same property fails (at most
// MOST_SHRINK_RUNS runs). The start is kept.
Shrunk shrink(const Failure& failure);

// A duration word the scenario lines read back: "1.25s", "0s".
std::string duration_text(int64_t ticks);

// A change as the scenario line that makes it ("at 1.25s set NAME = V",
// "at 3s set time = 23:59:58", "at 3s set clock = 02/29/2028 23:59:58"),
// the start as the header line "start mm/dd/yyyy hh:mm:ss".
std::string change_line(const Change& change);

// The clock at tick at of a run of stimulus: its start, the seconds run
// and the clock's changes before it, each made at the first pass at or
// after its time.
uint32_t clock_at(const Stimulus& stimulus, int64_t at);

// The editor line of a text position and the line itself.
std::string program_line(const Loaded& loaded, int16_t position);

// What a run found, in words (a property's line, a run-time error, a
// disagreement).
std::string what_failed(int32_t found);

// The program's lines marked in hit (one byte per text position).
int count_lines(const uint8_t* hit);

// Reads the scenario's lines that a counterexample keeps (its timed
// stimulus lines and header sets, its world's lines but the compares);
// false when the file cannot be read.
bool read_kept_lines(const std::string& path);

// The place "FILE:LINE" of the first timed line or property of the
// scenario at path whose time is written as a moment (at 08/04/2009
// 22:30:00, from 5s to 08/04/2009 23:00:00), which would not move with
// a drawn start; empty when there is none (or the file cannot be read).
std::string moment_written_line(const std::string& path);

// Forgets the kept lines, for the next exploration of the process.
void forget_kept_lines();

// Saves text as base + ".scenario", never over another file (then base-2,
// base-3, ...): the path saved, or empty with the reason in why.
std::string save_counterexample(const std::string& base, const std::string& text, std::string& why);

// --against: the first disagreement of the shrunk run (run again here),
// told line by line (standard error shows them indented, the reports
// and JUnit after the verdict). A relay: the change of each
// program that makes it ("A.bas:12: relay2 = 1 at 00:00:01.500: the
// line"), or that the program made none within the tolerance (and its
// next one). The output: the line each program printed there, quoted,
// with the program line that printed it, or that it printed nothing more.
std::vector<std::string> divergence_lines(const Shrunk& shrunk);

// --against: the check that replays the shrunk run's disagreement, taken
// from program_a's behaviour around it, so that a plain run of the
// counterexample with program_a passes it and one with program_b fails
// it at the disagreement (the records of the last run_once). A relay: a
// "from T to T2 always NAME = V" over a stretch where program_a holds V
// and program_b does not. The output: "at T expect output \"TEXT\"" with
// text program_a printed by T and program_b did not, or "expect no
// output" with text program_b printed first. Empty, with the reason in
// why, when no such line can be written (a stretch shorter than the
// milliseconds of a scenario line, output past the bytes kept).
std::string divergence_check(std::string& why);

// The counterexample's scenario text: its start (the stimulus's,
// run_start), the kept lines, then the shrunk stimulus (paths relative to
// dir, where it is saved); with --against the check of divergence_check
// after a comment naming both programs.
std::string counterexample_text(const Shrunk& shrunk, const std::string& dir, uint64_t seed, int32_t run,
                                size_t found_changes);

// The trace of the two seconds up to the failure: the values as they
// begin of the stimulus points, of the points the property names and of
// the points the program's lines run in them read, then the changes of
// these (at most MOST_TRACE_LINES, the last). With --against, each
// program's changes of the relays.
void print_trace(const Shrunk& shrunk);

// A replay of the shrunk counterexample for the reports (explore/findings.h),
// with the points print_trace watched: the points the property names
// first, then the stimulus points; with --against both programs' relays
// that changed in either, then the stimulus points. Without --against the
// replay goes on past the failure to the end of the shrunk run (the
// properties are not looked at). A change is stamped as the records of a
// run stamp it: at the pass whose watch or step made it, one pass before
// the tick the explorer's step tells.
void keep_trace(const Shrunk& shrunk);

// The name of the counterexamples of a scenario: its file name less ".scenario".
std::string counterexample_name(const std::string& scenario_path);

// The folder of a scenario's counterexamples: --save, else counterexamples/ beside it.
std::string counterexample_folder(const std::string& scenario_path, const Options& options);

// Why a counterexample could not be saved in dir, asked before the first
// run: dir is a folder that may be written, or one that can be made (its
// parent is such a folder). Empty when it can be.
std::string why_no_folder(const std::string& dir);

// The saved counterexamples of a scenario NAME in dir: NAME-*.scenario, sorted.
std::vector<std::string> saved_counterexamples(const std::string& dir, const std::string& name);

}  // namespace basic::explore::parts
