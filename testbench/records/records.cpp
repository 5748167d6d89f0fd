// The records the options ask for: their files tried before loading, so
// that a bad path stops before the run; opened (and emptied) and their
// observers added before the first pass; the coverage written at the end.
// A run that never begins (bad syntax, no such program) leaves a file as
// it found it, and removes one it had to create.
#include "records.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console.h"
#include "observe.h"

namespace basic {

namespace {

// A record written as the run goes.
struct Streamed {
  const char* option;  // "--vcd" or "--events"
  std::string path;    // empty: not asked for
  bool created;        // the try before loading made the file
  bool open;           // opened for the run
};

const Options* wanted = nullptr;  // the options of the run; nullptr: no records
bool begun = false;               // start_records ran: the run began
Streamed vcd_record{"--vcd", "", false, false};
Streamed events_record{"--events", "", false, false};
bool late_failure = false;        // a file could be tried but not opened for the run

bool refuse(const char* option, const std::string& path, const std::string& why) {
  out_flush();
  fprintf(stderr, "basic: %s: cannot write %s: %s\n", option, path.c_str(), why.c_str());
  return false;
}

// Whether path can be written, without changing what it holds.
bool try_file(Streamed& record, const std::string& path) {
  record.path = path;
  record.created = access(path.c_str(), F_OK) != 0;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) {
    record.created = false;
    return refuse(record.option, path, strerror(errno));
  }
  close(fd);
  return true;
}

void open_streamed(Streamed& record, bool (*opener)(const std::string&, std::string&)) {
  if (record.path.empty()) return;
  std::string why;
  record.open = opener(record.path, why);
  if (!record.open) late_failure = !refuse(record.option, record.path, why);
}

// After a run that never began: the file as it was found.
void forget(Streamed& record) {
  if (!begun && record.created) unlink(record.path.c_str());
  record.path.clear();
  record.created = false;
  record.open = false;
}

}  // namespace

bool open_records(const Options& options) {
  wanted = &options;
  begun = false;
  late_failure = false;
  if (!options.vcd.empty() && !try_file(vcd_record, options.vcd)) return false;
  if (!options.events.empty() && !try_file(events_record, options.events)) return false;
  return true;
}

void start_records() {
  if (wanted == nullptr || wanted->words.empty()) return;
  begun = true;
  const std::string program = wanted->words[0];
  open_streamed(vcd_record, open_vcd);
  open_streamed(events_record, open_events);
  if (vcd_record.open) add_observer(vcd_observer());
  if (events_record.open) add_observer(events_observer(program));
  if (!wanted->coverage.empty()) add_observer(coverage_observer(program));
}

bool close_records() {
  bool good = !late_failure;
  if (vcd_record.open && !close_vcd()) good = refuse("--vcd", vcd_record.path, "the file could not be written whole");
  vcd_record.open = false;
  if (events_record.open && !close_events()) {
    good = refuse("--events", events_record.path, "the file could not be written whole");
  }
  events_record.open = false;
  if (wanted != nullptr && !wanted->coverage.empty() && begun) {
    std::string why;
    const std::string tracefile = coverage_tracefile();
    const bool written = wanted->coverage_merge ? merge_tracefile(wanted->coverage, tracefile, why)
                                                : write_tracefile(wanted->coverage, tracefile, why);
    if (!written) good = refuse("--coverage", wanted->coverage, why);
  }
  reset_records();
  return good;
}

void reset_records() {
  if (vcd_record.open) close_vcd();
  if (events_record.open) close_events();
  forget(vcd_record);
  forget(events_record);
  reset_coverage();
  wanted = nullptr;
  begun = false;
  late_failure = false;
}

}  // namespace basic
