// The test bench's way into a run (entry.cpp): the options, then the
// driver with the hooks of the test bench; and what the panel, a library
// of its own, offers it.
#pragma once

#include "driver/driver.h"
#include "testbench/settings.h"

namespace basic {


// The panel as the test bench sees it: installed by the program that links
// it (app/main.cpp); every member null otherwise, and --panel is refused.
struct PanelView {
  // Why the panel cannot run here (standard input or output not a
  // terminal, a terminal type without a description), or nullptr.
  const char* (*unusable)() = nullptr;
  // Before the first pass, after the watches and the trace are in place:
  // takes the screen, and puts itself in the run loop's step, counter and
  // keyboard and on the console (text is the program).
  void (*open)(const Options& options, const char* text) = nullptr;
  // After the run loop returned: shows how the run ended (and waits for a
  // key when pauses is set and the user did not end the run), gives the
  // screen, the host, the step and the console back, then writes the whole
  // console output of the run to the console file.
  void (*close)(RunEnd end, bool pauses) = nullptr;
};
extern PanelView panel_view;

// The mutation campaign (--mutate), installed by the program that links
// it (app/main.cpp); null otherwise, and --mutate is refused. Returns the
// exit status.
extern int (*mutation_campaign)(const Options& options);

// The reports for people (--report, --summary, --wavedrom) as the test
// bench sees them: installed by the program that links them (app/main.cpp);
// every member null otherwise, and the options are refused.
struct ReportView {
  // After the options, before a run or a suite: for a run, adds the
  // report's observer; for --test, asks every test for its part of the
  // report and arranges to gather the parts. false after a message on
  // standard error (a path that cannot be written, or is the program).
  bool (*prepare)(Options& options) = nullptr;
  // After a single run that ended with status: writes the files asked
  // for. false after a message on standard error.
  bool (*finish)(const Options& options, int status) = nullptr;
};
extern ReportView report_view;

// The editor tools (--lsp, --fmt), built on the test bench; the program
// sets them. Each returns the exit status.
struct EditorTools {
  int (*lsp)(const Options& options) = nullptr;  // serves until exit
  int (*fmt)(const Options& options) = nullptr;  // formats options.words
};
extern EditorTools editor_tools;


// Runs the program as the options say (word 0 is the program's name) and
// returns the exit status; without options exactly what run_basic does.
// Puts host back as it found it.
int run_testbench(int argc, char** argv);

}  // namespace basic
