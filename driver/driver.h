// The program: banner, command line, loading, the syntax pass, the run
// and the common exit with its pause.
#pragma once

namespace basic {

// Runs the whole program for the command-line words (word 0 is the
// program's name, not used) and returns the exit status. Uses host for
// the counter, the keyboard and the pause, and prints through the console.
int run_basic(int argc, char** argv);

}  // namespace basic
