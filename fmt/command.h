// basic --fmt [-l|-d|-w] [--indent=N] FILE...: the formatter on files.
//   no mode  the formatted text of each file on standard output
//   -l       the name of each file that formatting would change
//   -d       a unified diff of each change on standard output
//   -w       each file that changes rewritten in place (a temporary file
//            beside it, then renamed over it; its permissions, owner and
//            group kept). Not written, with "basic: --fmt: FILE: not
//            written: REASON" and status 2: a read-only file (mode bits
//            without a write bit refuse root too), a file with more names
//            than one (hard links: the other names would keep the old
//            text), a file whose owner and group cannot be kept, and a
//            file that changed since it was read (an edit saved meanwhile
//            is left as saved; compared just before the rename).
// A file the formatter leaves as it is gets "FILE: left as it is: REASON"
// on standard error.
#pragma once

#include <string>

#include "testbench/safety/safety.h"
#include "testbench/testbench.h"

namespace basic {

// Formats every file of options.words as options.fmt_mode says. Returns 0;
// 1 with -l or -d when a file would change; 2 when no file is named or a
// file cannot be read or written (the other files are still done).
int run_formatter(const Options& options);

// Reads path for -w: snapshot's content, and its identity, size and time
// described before and after the read, which must agree. false with the
// reason in why when it cannot be read or changed while it was read.
bool read_for_rewrite(const char* path, FileSnapshot& snapshot, std::string& why);

// -w's write of text as the new content of path, read before as
// snapshot: through replace_file with the rules above. A ReplaceResult,
// with the reason in why; the file is as it was unless REPLACE_OK.
int rewrite_file(const char* path, const FileSnapshot& snapshot, const std::string& text, std::string& why);

// The unified diff of two texts of the same lines (split at line feeds),
// with three lines of context; empty when they are equal. The formatter
// never adds or removes a line, so line i of one is line i of the other.
std::string line_diff(const std::string& path, const std::string& before, const std::string& after);

}  // namespace basic
