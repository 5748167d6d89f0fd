// The records of a run, each written to a file of its own and read by the
// tools that users already have: a value change dump (--vcd, IEEE 1364,
// for GTKWave and other waveform viewers), an lcov tracefile of the lines
// and IF branches that ran (--coverage, for lcov and genhtml), and JSON
// Lines of every event (--events). All three observe the run through the
// observation layer (observe.h) and write nothing to the console.
#pragma once

#include <string>

#include "observe.h"
#include "testbench/settings.h"

namespace basic {

// Every record is written to a temporary file beside its target
// (safety.h) and renamed over it only once it is whole: a record that
// cannot be written whole leaves the file that was there as it was.

// Before loading: opens the temporary files of the dump and the events
// that options asks for, so that a path that cannot be written stops
// before the run. false after a message "basic: --OPTION: cannot write
// FILE: REASON" on standard error.
bool open_records(const Options& options);

// Before the first pass: adds the observers of the records. Call before
// start_observing.
void start_records();

// After the run: the dump and the events put in place, the coverage
// written (or merged). 0 when all went well; after a message on standard
// error, EXIT_WRITE_ERROR when a write failed (a full disk, a size limit;
// "..., the file is left as it was"), else EXIT_USAGE (a path that cannot
// be written, a tracefile that cannot be merged).
int close_records();

// Removes the temporary files still open, writing nothing more, and
// forgets the options: after a run that never began (bad syntax, a
// missing program) the files are as they were found.
void reset_records();

// ---- The value change dump (vcd.cpp) ----

// Opens path for the dump; false with errno's reason in why.
bool open_vcd(const std::string& path, std::string& why);
// The dump's observer: header and values at run_start, a timestamp and a
// value per change, the end time at run_end.
Observer vcd_observer();
// Closes the dump: when keep and it was written whole, it replaces the
// file at the path; else the path is left as it was. A ReplaceResult
// (safety.h), with the reason in why.
int close_vcd(bool keep, std::string& why);

// ---- The event record (events.cpp) ----

bool open_events(const std::string& path, std::string& why);
// program is the path of the program file, named in the start event.
Observer events_observer(const std::string& program);
// As close_vcd.
int close_events(bool keep, std::string& why);

// ---- The coverage (coverage.cpp) ----

// The coverage's observer: counts each line that ran and each IF's two
// ways; program is the source file the tracefile names (made absolute).
Observer coverage_observer(const std::string& program);
// The tracefile of the run, one record (TN, SF, BRDA, BRF, BRH, DA, LF,
// LH, end_of_record).
std::string coverage_tracefile();
// Forgets the counts.
void reset_coverage();

// Adds the records of the tracefile text addition into the tracefile at
// path, under an exclusive lock of that file, so that runs in parallel
// (the tests of a suite) each add their counts and none is lost: a record
// of the same source file (SF) has its line, branch and function counts
// added; other records are kept as they are and new ones appended. A
// missing or empty file is created with addition. false, with the reason
// in why and the file unchanged, when the file cannot be read or written,
// is not a tracefile, or holds the same source file with other lines
// (the program was changed between the runs). The new tracefile is
// written beside the old and renamed over it; *write_failed (when given)
// tells a write that failed (the disk full) from the rest.
bool merge_tracefile(const std::string& path, const std::string& addition, std::string& why,
                     bool* write_failed = nullptr);

// Writes text to path whole (a temporary file renamed over it); false with
// the reason in why, and *write_failed (when given) as merge_tracefile's.
bool write_tracefile(const std::string& path, const std::string& text, std::string& why,
                     bool* write_failed = nullptr);

}  // namespace basic
