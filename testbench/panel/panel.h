// The panel (--panel): a full-screen view of the run in the terminal. It
// shows the device (lamps, switches and values of every point and
// variable, the clock), the program with the line about to run and the
// breakpoints, and the console output; keys and a command line change
// points, pause, step, set breakpoints and change the speed. It takes part
// in a run only through the test bench's PanelView: the run loop's step,
// the host's counter and keyboard, a console listener, and the host's screen
// hooks for the ways out. Whatever it changes goes through store_variable,
// between steps.
#pragma once

#include "testbench/testbench.h"

namespace basic {

// The panel's PanelView, for testbench's panel_view.
PanelView panel();

// Why this process cannot show the panel (standard input or output not a
// terminal, a terminal type without a description), or nullptr.
const char* panel_unusable();

}  // namespace basic
