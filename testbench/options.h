// The command line of the test bench: one table of the options (name,
// value, help, where it is stored, which runs take it) from which the
// parser, --help and the words that --test gives every test are made.
#pragma once

#include <string>
#include <vector>

#include "testbench/settings.h"

namespace basic {

// Parses the command line: words that begin with "-" are options
// wherever they stand ("--" alone ends them; a file whose name begins
// with "-" is given as ./NAME), the rest are positional. An option with a
// value takes it after "=" or as the next word; one whose value is
// optional (--trace) only after "=". Returns 0, 1 when --help or
// --version was answered (on standard output), or 2 after a one-line
// message on standard error naming the option.
int parse_options(int argc, char** argv, Options& options);

// Every option's name (after "--"), in the order of the table, each once;
// "j" stands for -j N.
std::vector<std::string> option_names();

// Whether any command-line word (after word 0) is an option, that is
// begins with "-" and is not "-" alone: then the test bench runs the
// program, else the plain driver does.
bool has_options(int argc, char** argv);

}  // namespace basic
