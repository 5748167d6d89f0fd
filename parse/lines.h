// Editor lines of a program text: CR, LF and CR LF each end one line (the
// device ends a line at every CR and every LF; an editor takes CR LF as
// one line end). For the tools around the simulator (the checker, the
// trace, the panel, the formatter, the language server); the run loop
// never calls it.
#pragma once

#include <cstddef>
#include <vector>

namespace basic {

// The byte offset of the first character of every editor line of text
// (size bytes, any bytes; a NUL is an ordinary byte here), in order: 0,
// then the offset after each line end (after the LF of a CR LF). A text
// that ends with a line end has a last, empty line starting at size; the
// empty text has one line. Reads text once; allocates the result.
std::vector<size_t> line_starts(const char* text, size_t size);

// Where the editor line that starts at start ends: the offset of its
// first CR or LF, or size when it has none.
size_t line_end(const char* text, size_t size, size_t start);

}  // namespace basic
