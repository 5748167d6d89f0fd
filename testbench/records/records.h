// The records of a run, each written to a file of its own and read by the
// tools that users already have: a value change dump (--vcd, IEEE 1364,
// for GTKWave and other waveform viewers), an lcov tracefile of the lines
// and IF branches that ran (--coverage, for lcov and genhtml), and JSON
// Lines of every event (--events). All three observe the run through the
// observation layer (observe.h) and write nothing to the console.
#pragma once

#include <string>

#include "observe.h"
#include "testbench.h"

namespace basic {

// Before loading: tries the files of the dump and the events that options
// asks for (created when missing, their contents kept), so that a path
// that cannot be written stops before the run. false after a message
// "basic: --OPTION: cannot write FILE: REASON" on standard error.
bool open_records(const Options& options);

// Before the first pass: opens (empties) the files of the dump and the
// events and adds the observers of the records. Call before
// start_observing.
void start_records();

// After the run: the coverage is written (or merged) and every file
// closed. false after a message on standard error when one could not be
// written.
bool close_records();

// Closes whatever is still open, writing nothing more, and forgets the
// options. After a run that never began (bad syntax, a missing program)
// the files are as they were found: those the try created are removed.
void reset_records();

// ---- The value change dump (vcd.cpp) ----

// Opens path for the dump; false with errno's reason in why.
bool open_vcd(const std::string& path, std::string& why);
// The dump's observer: header and values at run_start, a timestamp and a
// value per change, the end time at run_end.
Observer vcd_observer();
// Closes the dump; false when the file could not be written whole.
bool close_vcd();

// ---- The event record (events.cpp) ----

bool open_events(const std::string& path, std::string& why);
// program is the path of the program file, named in the start event.
Observer events_observer(const std::string& program);
bool close_events();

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
// (the program was changed between the runs).
bool merge_tracefile(const std::string& path, const std::string& addition, std::string& why);

// Writes text to path whole (replacing it); false with the reason in why.
bool write_tracefile(const std::string& path, const std::string& text, std::string& why);

}  // namespace basic
