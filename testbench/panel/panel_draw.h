// The panel's drawing: the screen from P, at most 30 times a second, cell
// by cell and row by row only where something changed since it was last
// drawn (all of it when P.full). Reads P and the interpreter's state;
// moves only what P keeps of the screen as drawn (the *_shown fields,
// P.program_top, P.full) and clears reclaimed.
#pragma once

namespace basic::panel_parts {

// Draws the screen and refreshes the terminal. After a stop (reclaimed)
// it first puts curses mode back and draws everything. While the terminal
// takes no output (Ctrl-S stopped it) it draws nothing, so that no write
// waits for the terminal: what changed is drawn once output flows again.
void draw();

// Whether the terminal on standard output takes output now without a
// wait (poll: not stopped by XOFF, room in its buffer).
bool terminal_takes_output();

// The next key as getch() gives it (ERR: none within the window's
// timeout), but with no wait on the terminal: while it takes no output,
// the refresh that getch makes of a changed screen first is put off (the
// screen is marked to be drawn whole once output flows).
int next_key();

}  // namespace basic::panel_parts
