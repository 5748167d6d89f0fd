// Helpers of every test program that need nothing of the simulator: a
// file read whole, a text split into lines, a monotonic clock for the
// deadlines of tests that drive a process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// The bytes of the file at path; empty when it cannot be read.
std::string read_file(const std::string& path);

// The lines of a text, each without its line feed (a last line without
// one included; nothing after a last line feed).
std::vector<std::string> lines_of(const std::string& text);

// Milliseconds of a monotonic clock, for deadlines.
int64_t now_ms();

}  // namespace testing_support
