// The records the options ask for: their files opened before the run,
// their observers added before the first pass, the coverage written at
// the end.
#include "records.h"

#include <cstdio>

#include "console.h"
#include "observe.h"

namespace basic {

namespace {

const Options* wanted = nullptr;  // the options of the run; nullptr: no records
bool vcd_open = false;
bool events_open = false;

bool refuse(const char* option, const std::string& path, const std::string& why) {
  out_flush();
  fprintf(stderr, "basic: %s: cannot write %s: %s\n", option, path.c_str(), why.c_str());
  return false;
}

}  // namespace

bool open_records(const Options& options) {
  wanted = &options;
  std::string why;
  if (!options.vcd.empty()) {
    if (!open_vcd(options.vcd, why)) return refuse("--vcd", options.vcd, why);
    vcd_open = true;
  }
  if (!options.events.empty()) {
    if (!open_events(options.events, why)) return refuse("--events", options.events, why);
    events_open = true;
  }
  return true;
}

void start_records() {
  if (wanted == nullptr || wanted->words.empty()) return;
  const std::string program = wanted->words[0];
  if (vcd_open) add_observer(vcd_observer());
  if (events_open) add_observer(events_observer(program));
  if (!wanted->coverage.empty()) add_observer(coverage_observer(program));
}

bool close_records() {
  bool good = true;
  if (vcd_open && !close_vcd()) good = refuse("--vcd", wanted->vcd, "the file could not be written whole");
  vcd_open = false;
  if (events_open && !close_events()) good = refuse("--events", wanted->events, "the file could not be written whole");
  events_open = false;
  if (wanted != nullptr && !wanted->coverage.empty()) {
    std::string why;
    const std::string tracefile = coverage_tracefile();
    const bool written = wanted->coverage_merge ? merge_tracefile(wanted->coverage, tracefile, why)
                                                : write_tracefile(wanted->coverage, tracefile, why);
    if (!written) good = refuse("--coverage", wanted->coverage, why);
  }
  reset_coverage();
  wanted = nullptr;
  return good;
}

void reset_records() {
  if (vcd_open) close_vcd();
  if (events_open) close_events();
  vcd_open = false;
  events_open = false;
  reset_coverage();
  wanted = nullptr;
}

}  // namespace basic
