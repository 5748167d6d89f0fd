// The panel's drawing: the screen from P, at most 30 times a second, cell
// by cell and row by row only where something changed since it was last
// drawn (all of it when P.full). Reads P and the interpreter's state;
// moves only what P keeps of the screen as drawn (the *_shown fields,
// P.program_top, P.full) and clears reclaimed.
#pragma once

namespace basic::panel_parts {

// Draws the screen and refreshes the terminal. After a stop (reclaimed)
// it first puts curses mode back and draws everything.
void draw();

}  // namespace basic::panel_parts
