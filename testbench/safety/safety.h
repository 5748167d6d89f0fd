// The files a run reads and writes, kept safe from the run itself.
//
// - check_paths: before the run, the records a run writes are compared
//   with its inputs and with each other by identity (device and inode,
//   symbolic links followed), so that no record overwrites a file the run
//   reads (the program, a scenario, a file a scenario names) or another
//   record, however the path is spelled; a record on something that is
//   not a regular file (a device, a FIFO, a folder) is refused.
// - create_new_file: a file written whole and linked into place under a
//   name that nothing holds yet, never over anything there.
// - Replacement: a record is written to a temporary file in the target's
//   folder and renamed over the target only when it is complete; a write
//   that fails leaves the old file as it was. A tool that rewrites a
//   program's source asks more (ReplaceRules): a writable file, its owner
//   kept, one name only, and no change saved since it was read.
// - arm_wait_bound: a backstop timer that ends the process when a wait
//   outside the run (a pipe or FIFO without a writer, a lock) lasts longer
//   than the run's time limit.
// - Capture: what a child writes to a pipe, kept up to a limit and the
//   rest read and dropped, so that a test that prints without end costs
//   neither memory nor disk.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace basic {

// One path that a run names.
struct NamedPath {
  const char* role;  // how the messages name it: "--vcd", "the program", "--scenario"
  std::string path;  // as given; empty: not named
  bool stream = false;  // a record that may be a terminal, a pipe or a device (written as it is, as the
                        // reports for people are): its kind is left to the writer, its identity is checked
};

// What check_paths found.
enum PathVerdict : int {
  PATHS_OK = 1,           // every record may be written
  PATHS_SAME_FILE = -1,   // a record is one of the inputs or another record
  PATHS_NOT_REGULAR = 2,  // a record names something that is not a regular file
};

// Reads the paths (nothing is opened or written). inputs are every file
// the run reads (the program, the scenarios, the files they name), records
// the files it writes, in the order of the options. A record that does not
// exist yet is compared by its folder's identity and its name; a record
// that is not a regular file is refused unless it is a stream record.
// PATHS_OK, or the first fault with a one-line message naming both files
// (or the record and what it is) in why.
int check_paths(const NamedPath* inputs, size_t input_count, const NamedPath* records, size_t record_count,
                std::string& why);

// A regular file as it was read: for a replacement that must not
// overwrite a change saved since.
struct FileSnapshot {
  dev_t device = 0;      // identity: its file system
  ino_t inode = 0;       // identity: the file on it
  off_t size = -1;       // its length in bytes; -1: nothing described
  int64_t mtime_ns = 0;  // the time of its last change of content, in nanoseconds since the epoch
  std::string content;   // every byte it held (filled by the reader)
};

// Fills the identity, size and time of snapshot from the file at path
// (symbolic links followed); content is not touched. false when it cannot
// be described (missing, stat failed).
bool describe_file(const std::string& path, FileSnapshot& snapshot);

// Whether two descriptions are of one file with one size and time.
bool same_description(const FileSnapshot& a, const FileSnapshot& b);

// A file being written whole before it replaces its target.
struct Replacement {
  std::string target;  // the file replaced on commit (a symbolic link's target, when the path is one)
  std::string temp;    // the temporary file in the target's folder; empty: none open
  int fd = -1;         // open for writing on temp; -1 none
  const FileSnapshot* expected = nullptr;  // what the target must still be at the commit; null: anything
};

// What begin_replacement and commit_replacement say.
enum ReplaceResult : int {
  REPLACE_OK = 1,           // done
  REPLACE_CANNOT_OPEN = -1, // no temporary file could be made beside the target (a missing or
                            // unwritable folder, a target that is not a regular file): a bad path
  REPLACE_WRITE_FAILED = 2, // writing, closing or renaming failed (a full disk, a size limit): the
                            // target is as it was and the temporary file is removed
  REPLACE_REFUSED = 3,      // a rule of ReplaceRules refused the target, which is as it was
  REPLACE_CHANGED = 4,      // the target is no longer what was read (ReplaceRules::expected): it
                            // is left as it is now and the temporary file is removed
};

// What a replacement asks of its target beyond being a regular file, for
// a program's source that a tool rewrites (a record replaces without them).
struct ReplaceRules {
  bool only_writable = false;   // refuse a target that this user may not write: no write bit in its
                                // mode (root is refused too) or the access rules deny it
  bool keep_owner = false;      // the new file gets the target's owner and group, or it is refused
  bool refuse_linked = false;   // refuse a target that has more names than one (hard links), whose
                                // other names would keep the old text
  const FileSnapshot* expected = nullptr;  // just before the rename the target must still be this:
                                           // identity, size, time and content; else REPLACE_CHANGED
};

// Makes the temporary file "FOLDER/.NAME.XXXXXX" beside path with the
// target's permissions (or those a new file gets), open for writing in
// replacement.fd. REPLACE_OK, REPLACE_CANNOT_OPEN with errno's reason in
// why, or REPLACE_REFUSED when a rule refuses the target (why says which;
// no temporary file is left). rules.expected is kept for the commit (the
// caller keeps it alive until then).
int begin_replacement(const std::string& path, Replacement& replacement, std::string& why,
                      const ReplaceRules& rules = ReplaceRules{});

// Writes the whole of bytes to replacement.fd; REPLACE_OK or
// REPLACE_WRITE_FAILED with the reason in why (the file stays open; the
// caller abandons it).
int write_replacement(Replacement& replacement, const char* bytes, size_t length, std::string& why);

// Closes the temporary file and renames it over the target. With an
// expected snapshot, first reads the target again and compares it; when
// it differs, REPLACE_CHANGED (temporary removed, target as it is now).
// REPLACE_OK, or REPLACE_WRITE_FAILED with the reason in why (temporary
// removed, target untouched).
int commit_replacement(Replacement& replacement, std::string& why);

// Closes and removes the temporary file; the target is untouched. Safe
// when nothing is open.
void abandon_replacement(Replacement& replacement);

// Removes the temporary file of every open Replacement, from a signal
// handler too (async-signal-safe): for a process about to end.
void remove_replacement_temporaries();

// Writes text as the whole new content of path: begin, write, commit.
// A ReplaceResult, with the reason in why.
int replace_file(const std::string& path, const std::string& text, std::string& why,
                 const ReplaceRules& rules = ReplaceRules{});

// What create_new_file says besides a ReplaceResult.
constexpr int NEW_FILE_TAKEN = 3;  // something is at path already (a file, a symbolic link, a folder): left as it is

// Writes text as a new file at path and never over anything there: the
// text goes whole to a temporary file in path's folder, which is then
// linked into place, so that a file, a symbolic link (not followed) or
// another process's file that appears meanwhile is never replaced.
// REPLACE_OK; NEW_FILE_TAKEN with nothing changed; REPLACE_CANNOT_OPEN or
// REPLACE_WRITE_FAILED with the reason in why (no file left behind).
int create_new_file(const std::string& path, const std::string& text, std::string& why);

// begin_replacement with a stdio stream on the temporary file (buffered,
// for records written as the run goes); nullptr with the reason in why.
// The stream is closed by close_replacement_stream only.
FILE* open_replacement_stream(const std::string& path, Replacement& replacement, std::string& why);

// Flushes and closes stream; when keep and every write succeeded, commits
// (the target replaced), else abandons (the target as it was). A
// ReplaceResult (REPLACE_OK when !keep), with the reason in why.
int close_replacement_stream(FILE* stream, Replacement& replacement, bool keep, std::string& why);

// Whether the identity of the file at path is (device, inode); false also
// when path is gone. For a lock held on a file that another process may
// have replaced meanwhile.
bool still_same_file(const std::string& path, dev_t device, ino_t inode);

// When path is a FIFO: waits until it has had a writer (data, or its
// end; the wait is the one the backstop below bounds) and returns a
// descriptor that holds it open, so that what the writer wrote and closed
// stays there to be read. -1, without a wait, for anything else.
int hold_fifo_until_written(const char* path);

// Arms a real-time backstop of seconds for the whole process (seconds > 0;
// a second call re-arms): when it expires, the temporary files of every
// open Replacement are removed, before_exit runs (async-signal-safe; may
// be null), message goes to standard error and the process exits with
// status. Uses SIGALRM and ITIMER_REAL.
void arm_wait_bound(double seconds, const char* message, int status, void (*before_exit)());

// Disarms the backstop and puts SIGALRM's handler back.
void disarm_wait_bound();

// At most this much of each stream of a child is kept.
constexpr size_t CAPTURE_LIMIT = size_t{1} << 20;

// The output of a child on one pipe.
struct Capture {
  int fd = -1;           // the pipe's reading end (non-blocking); -1 once it ended
  std::string kept;      // the first CAPTURE_LIMIT bytes
  size_t dropped = 0;    // bytes read beyond them and dropped
};

// Reads what the pipe holds now, keeping up to CAPTURE_LIMIT and dropping
// the rest. 1 when more may come, 0 at the end (fd then closed and -1).
int drain_capture(Capture& capture);

// After the child has ended: reads what is left (a bounded number of
// reads) and closes the pipe.
void finish_capture(Capture& capture);

// What was kept, with a line saying how much was cut when anything was.
std::string captured_text(const Capture& capture);

}  // namespace basic
