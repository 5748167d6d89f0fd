// Fuzz target of the explorer's exactness: every explored run must be the
// run its scenario makes (explore_exact.h). The input is a program text,
// then, after a line "%%", scenario lines of its own (explore lines,
// properties, stimulus, models; other lines are dropped). To them come an
// explore line and one to three properties drawn from the input's bytes,
// so that any program text is explored. The scenario runs for 1 s; two
// runs from seeds drawn from the bytes are explored in this process and
// compared with their plain runs. A disagreement is printed and aborts.
// A program that does not load, or a scenario that does not, is no
// finding. With BASIC_LAX_IDLE_ROUNDS=1 in the environment the explorer
// passes over its idle rounds blind (basic::explore::lax_idle_rounds),
// which the target must find.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "explore_exact.h"
#include "state/state.h"
#include "testbench/explore/runs.h"

namespace {

// A folder of this process for the inputs' files, removed at exit.
std::string folder;

void remove_folder() {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

const std::string& scratch() {
  if (folder.empty()) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/fuzz_explore.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) abort();
    folder = pattern;
    atexit(remove_folder);
    const char* lax = getenv("BASIC_LAX_IDLE_ROUNDS");
    basic::explore::lax_idle_rounds = lax != nullptr && strcmp(lax, "1") == 0;
  }
  return folder;
}

// TABLES: what the bytes choose among.
const char* const kExplore[] = {
    "explore input1 every 100ms to 500ms",
    "explore input1, input2 every 50ms to 400ms",
    "explore input1, input2, input3 every 10ms to 300ms",
    "explore temp1 from 0 to 30 step 5 every 100ms to 600ms",
    "explore a from 0 to 3 step 1 every 20ms to 200ms",
};
const char* const kProperties[] = {
    "relay1 changes at most 10 times in every 1s",
    "relay2 changes at most 4 times in every 200ms",
    "never relay1 = 1 and relay2 = 1",
    "always relay3 = 0 or input2 = 1",
    "whenever input1 = 1 expect relay1 = 1 within 100ms",
    "whenever input2 = 1 for 50ms expect relay2 = 0 within 100ms",
    "relay1 = 1 for at least 100ms in every 500ms",
    "from 200ms to 600ms always relay2 = 0",
    "never b > 3",
    "a changes at most 20 times in every 100ms",
};

// Whether a scenario line of the input is kept: explore lines,
// properties, the timed stimulus, sets and the world's models and noise.
bool kept(const std::string& line) {
  const size_t end = line.find_first_of(" \t");
  const std::string first = line.substr(0, end);
  for (const char* word : {"explore", "always", "never", "whenever", "from", "at", "set", "model", "noise"}) {
    if (first == word) return true;
  }
  return line.find(" changes at most ") != std::string::npos || line.find(" for at least ") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (input.find('\0') != std::string::npos) return 0;
  const size_t split = input.find("\n%%\n");
  const std::string program = input.substr(0, split == std::string::npos ? input.size() : split + 1);
  if (program.size() > static_cast<size_t>(basic::TEXT_LIMIT)) return 0;
  uint64_t hash = 1469598103934665603ULL;
  for (const unsigned char c : input) hash = (hash ^ c) * 1099511628211ULL;

  std::string scenario = "program p.bas\nfor 1s\n";
  scenario += std::string(kExplore[hash % 5]) + "\n";
  const int properties = 1 + static_cast<int>((hash >> 8) % 3);
  for (int i = 0; i < properties; i++) scenario += std::string(kProperties[(hash >> (12 + 4 * i)) % 10]) + "\n";
  if (split != std::string::npos) {
    size_t at = split + 4;
    while (at < input.size()) {
      size_t end = input.find('\n', at);
      if (end == std::string::npos) end = input.size();
      const std::string line = input.substr(at, end - at);
      if (kept(line)) scenario += line + "\n";
      at = end + 1;
    }
  }

  const std::string& dir = scratch();
  for (const auto& [name, text] : {std::make_pair("p.bas", program), std::make_pair("p.scenario", scenario)}) {
    FILE* file = fopen((dir + "/" + name).c_str(), "wb");
    if (file == nullptr) abort();
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
  }
  const explore_exact::Outcome outcome =
      explore_exact::compare(dir + "/p.bas", dir + "/p.scenario", dir, (hash >> 24) % 1000, 2);
  if (!outcome.same) {
    fprintf(stderr, "an explored run is not the run its scenario makes: %s\nthe program:\n%s\nthe scenario:\n%s",
            outcome.difference.c_str(), program.c_str(), scenario.c_str());
    abort();
  }
  return 0;
}
