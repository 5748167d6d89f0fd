// Virtual time (--fast): every pass of the run loop takes exactly one step
// period of a counter that the test bench moves, so a run takes the same
// simulated time on any machine, as fast as the host can step it.
#pragma once

#include "driver/run_loop.h"

namespace basic {

// Replaces the host's counter by a virtual one (every pass of the run loop
// takes exactly one step period) and polls the keyboard about once every
// ten simulated milliseconds. Call after derive_timing.
void use_virtual_time();

// Runs the program in the virtual time set up by use_virtual_time: the
// lean loop (run_loop_virtual) with the same passes. Keys from anything
// but a terminal are looked at once every ten simulated milliseconds, the
// first pass included, as use_virtual_time's counter does, so that a file
// or pipe of keys gives the same run every time. Keys from a terminal
// are looked at in real time instead, at most once per millisecond
// (checked every 1024 passes), so that ESC ends a run within about a
// millisecond however fast the steps are.
RunEnd run_in_virtual_time();

}  // namespace basic
