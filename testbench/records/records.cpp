// The records the options ask for: their temporary files opened before
// loading, so that a bad path stops before the run; their observers added
// before the first pass; each put in place of its file at the end. A run
// that never begins (bad syntax, no such program) leaves the files as it
// found them.
#include "records.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/driver.h"
#include "state/console.h"
#include "observe.h"
#include "testbench/safety/safety.h"

namespace basic {

namespace {

// A record written as the run goes.
struct Streamed {
  const char* option;  // "--vcd" or "--events"
  std::string path;    // empty: not asked for
  bool open;           // its temporary file is open
};

const Options* wanted = nullptr;  // the options of the run; nullptr: no records
bool begun = false;               // start_records ran: the run began
Streamed vcd_record{"--vcd", "", false};
Streamed events_record{"--events", "", false};

bool refuse(const char* option, const std::string& path, const std::string& why) {
  out_flush();
  fprintf(stderr, "basic: %s: cannot write %s: %s\n", option, path.c_str(), why.c_str());
  return false;
}

bool open_streamed(Streamed& record, const std::string& path, bool (*opener)(const std::string&, std::string&)) {
  record.path = path;
  std::string why;
  record.open = opener(path, why);
  return record.open || refuse(record.option, path, why);
}

// The status of a failed close: a write that failed, or a bad path.
int failed_close(const char* option, const std::string& path, const std::string& why, bool write_failed) {
  if (!write_failed) {
    refuse(option, path, why);
    return EXIT_USAGE;
  }
  refuse(option, path, why + "; the file is left as it was");
  return EXIT_WRITE_ERROR;
}

// The worse of two statuses of close_records: a write error over a usage error.
int worse(int a, int b) { return a == EXIT_WRITE_ERROR || b == EXIT_WRITE_ERROR ? EXIT_WRITE_ERROR : a != 0 ? a : b; }

int close_streamed(Streamed& record, int (*closer)(bool, std::string&)) {
  if (!record.open) return 0;
  record.open = false;
  std::string why;
  const int result = closer(begun, why);
  if (result == REPLACE_OK) return 0;
  return failed_close(record.option, record.path, why, result == REPLACE_WRITE_FAILED);
}

}  // namespace

bool open_records(const Options& options) {
  wanted = &options;
  begun = false;
  if (!options.vcd.empty() && !open_streamed(vcd_record, options.vcd, open_vcd)) return false;
  if (!options.events.empty() && !open_streamed(events_record, options.events, open_events)) return false;
  return true;
}

void start_records() {
  if (wanted == nullptr || wanted->words.empty()) return;
  begun = true;
  const std::string program = wanted->words[0];
  if (vcd_record.open) add_observer(vcd_observer());
  if (events_record.open) add_observer(events_observer(program));
  if (!wanted->coverage.empty()) add_observer(coverage_observer(program));
}

int close_records() {
  int code = close_streamed(vcd_record, close_vcd);
  code = worse(code, close_streamed(events_record, close_events));
  if (wanted != nullptr && !wanted->coverage.empty() && begun) {
    std::string why;
    bool write_failed = false;
    const std::string tracefile = coverage_tracefile();
    const bool written = wanted->coverage_merge ? merge_tracefile(wanted->coverage, tracefile, why, &write_failed)
                                                : write_tracefile(wanted->coverage, tracefile, why, &write_failed);
    if (!written) code = worse(code, failed_close("--coverage", wanted->coverage, why, write_failed));
  }
  reset_records();
  return code;
}

void reset_records() {
  std::string why;
  if (vcd_record.open) close_vcd(false, why);
  if (events_record.open) close_events(false, why);
  vcd_record = Streamed{"--vcd", "", false};
  events_record = Streamed{"--events", "", false};
  reset_coverage();
  wanted = nullptr;
  begun = false;
}

}  // namespace basic
