// The editor tools of the program: the language server (--lsp) and the
// formatter (--fmt), for the test bench's editor_tools.
#pragma once

#include "testbench/testbench.h"

namespace basic::lsp {

// Serves the language server on standard input and output until exit:
// standard output carries only the protocol (anything else the program
// would print there goes to /dev/null meanwhile). Returns 0 after
// shutdown and exit, 1 when the input ended or exit came first.
int run_language_server(const Options& options);

// The tools, to put in basic::editor_tools.
EditorTools tools();

}  // namespace basic::lsp
