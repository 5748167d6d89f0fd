// Whether the panel can take this terminal. Kept apart from the panel's
// drawing: term.h defines many short macros.
#include <curses.h>
#include <term.h>
#include <unistd.h>

#include "panel.h"

namespace basic {

const char* panel_unusable() {
  if (isatty(0) != 1) return "standard input is not a terminal";
  if (isatty(1) != 1) return "standard output is not a terminal";
  if (tcgetpgrp(0) != getpgrp()) return "the run is not in the terminal's foreground";
  int error = 0;
  if (setupterm(nullptr, 1, &error) != OK) return "the terminal type (TERM) has no description";
  del_curterm(cur_term);
  cur_term = nullptr;
  return nullptr;
}

}  // namespace basic
