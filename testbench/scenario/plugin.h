// A plug-in of a scenario run (the properties, the world): one row that
// tells the run composed (run/) which lines are its own, how it reads one,
// and what it does around the steps. The loader and the watch go over the
// rows in their order; a member left null does nothing (a hook) or says
// yes (settled).
#pragma once

#include <cstdint>
#include <string>

namespace basic {

// One scenario line as the loader hands it to a plug-in.
struct PluginLine {
  const std::string* content = nullptr;  // the line, comments removed
  const std::string* first = nullptr;    // its first word
  const std::string* file = nullptr;     // the scenario file it stands in
  const std::string* place = nullptr;    // "FILE:LINE" of the line
  uint32_t start_clock = 0;              // the clock when the run begins
  int64_t frequency = 0;                 // ticks per second of the run
  int64_t previous = 0;                  // ticks of the line before in its file, when known
  bool after_wait = false;               // a wait came before in the file: previous is not known
};

// What a plug-in made of a line.
struct PluginRead {
  int result = 0;         // 1 read and kept, 0 not its line (nothing moved), -1 bad (why)
  std::string why;        // with -1: what is wrong
  std::string where;      // with -1: "FILE.csv:LINE" when the fault is in a file the line reads; empty the line's
  bool has_moment = false;  // with 1: the line has a moment of its file (not after a wait), which the next line counts from
  int64_t moment = 0;       // that moment in ticks
};

struct ScenarioPlugin {
  // Whether word begins a line of this plug-in that stands outside the
  // file's order: the header lines may come after it, and the header scan
  // skips it. Null: every line of the plug-in is a timed line.
  bool (*owns_word)(const std::string& word) = nullptr;
  // Reads one line of a scenario file (result 0 when it is not its own).
  PluginRead (*read_line)(const PluginLine& line) = nullptr;
  // After the last line of every file: takes the noise's seed, returns
  // the expectations it adds to the scenario's.
  int (*finish_lines)(uint64_t seed) = nullptr;
  // Whether it keeps a run of timed expectations going until it settles.
  bool (*holds_run)() = nullptr;
  // The file that a line (text) of the scenario file scenario makes the run
  // read, resolved as the run resolves it; empty none.
  std::string (*line_file)(const std::string& text, const std::string& scenario) = nullptr;
  // Whether this run loaded anything of it: the watch calls the hooks
  // below only then (with nothing loaded they would do nothing). Null: never.
  bool (*loaded)() = nullptr;
  // The watch's hooks at now (ticks of the run): before the scenario's
  // lines of now (returns the tick at which it wants the next call), after
  // them, and whether it lets the run end now.
  int64_t (*before_step)(int64_t now, int64_t frequency) = nullptr;
  void (*after_step)(int64_t now) = nullptr;
  bool (*settled)(int64_t now) = nullptr;
  // At the end of the run, after the end expectations: judges what it holds.
  void (*finish)(int64_t end_ticks) = nullptr;
  // Forgets everything loaded, for the next run of the process.
  void (*reset)() = nullptr;
};

}  // namespace basic
