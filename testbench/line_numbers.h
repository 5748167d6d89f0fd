// Editor lines of the program text: the line and column that an editor
// shows for a text position (CR, LF and CR LF each end one line), for the
// checker's and the trace's reports.
#pragma once

#include <cstdint>

namespace basic {

// Numbers the lines of text (size characters). Call before editor_line.
void number_lines(const char* text, int size);

// The editor line, from 1, of a position; positions outside the text are
// taken as its nearest end.
int32_t editor_line(int position);

// The column, from 1, of a position within its editor line.
int32_t editor_column(const char* text, int position);

}  // namespace basic
