// basic --fmt [-l|-d|-w] [--indent=N] FILE...: the formatter on files.
//   no mode  the formatted text of each file on standard output
//   -l       the name of each file that formatting would change
//   -d       a unified diff of each change on standard output
//   -w       each file that changes rewritten in place (a temporary file
//            beside it, then renamed over it; its permissions kept)
// A file the formatter leaves as it is gets "FILE: left as it is: REASON"
// on standard error.
#pragma once

#include <string>

#include "testbench/testbench.h"

namespace basic {

// Formats every file of options.words as options.fmt_mode says. Returns 0;
// 1 with -l or -d when a file would change; 2 when no file is named or a
// file cannot be read or written (the other files are still done).
int run_formatter(const Options& options);

// The unified diff of two texts of the same lines (split at line feeds),
// with three lines of context; empty when they are equal. The formatter
// never adds or removes a line, so line i of one is line i of the other.
std::string line_diff(const std::string& path, const std::string& before, const std::string& after);

}  // namespace basic
