// The panel's keys and commands: what a key or a command line does to the
// run. Stores go through store_variable between steps (the observers hear
// the clock's and timers' changes before as the run loop's, the store as
// the panel's); the rest moves P only (pause, step, next, quit, speed,
// breakpoints, the cursor, the entry, the command line, the message).
#pragma once

#include <string>

namespace basic::panel_parts {

// Does what key (a curses key code) does in the panel's current state.
void handle_key(int key);

// Runs one command line (set, break, clear, step, next, continue, pause,
// speed, quit); its outcome is left in P.message.
void run_command(const std::string& text);

// Holds the run before the line about to run, showing why.
void stop_here(const std::string& why);

}  // namespace basic::panel_parts
