// Which paths a run may write: compared by identity, not by spelling.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "safety.h"

namespace basic {

namespace {

// A file's identity: its own device and inode when it exists, else its
// folder's with its name (two spellings of one new file are one file).
struct Identity {
  bool known = false;  // the file or its folder could be looked at
  bool exists = false; // the file itself exists
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;    // the last part of the path, when !exists
  mode_t mode = 0;     // the file's type and permissions, when exists
};

Identity identify(const std::string& path) {
  Identity id;
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    id.known = true;
    id.exists = true;
    id.device = info.st_dev;
    id.inode = info.st_ino;
    id.mode = info.st_mode;
    return id;
  }
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  id.name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (stat(folder.c_str(), &info) == 0) {
    id.known = true;
    id.device = info.st_dev;
    id.inode = info.st_ino;
  }
  return id;
}

bool same(const Identity& a, const Identity& b) {
  if (!a.known || !b.known || a.exists != b.exists) return false;
  return a.device == b.device && a.inode == b.inode && (a.exists || a.name == b.name);
}

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

int check_paths(const NamedPath* inputs, size_t input_count, const NamedPath* records, size_t record_count,
                std::string& why) {
  for (size_t r = 0; r < record_count; r++) {
    const NamedPath& record = records[r];
    if (record.path.empty()) continue;
    const Identity id = identify(record.path);
    if (id.exists && !S_ISREG(id.mode) && !record.stream) {
      why = std::string(record.role) + ": " + record.path + " is " + kind_of(id.mode) +
            ": a record is written whole and put in place of a regular file";
      return PATHS_NOT_REGULAR;
    }
    for (size_t i = 0; i < input_count; i++) {
      if (inputs[i].path.empty() || !same(id, identify(inputs[i].path))) continue;
      why = std::string(record.role) + ": " + record.path + " is " + inputs[i].role + " " + inputs[i].path +
            ": the record would overwrite it";
      return PATHS_SAME_FILE;
    }
    for (size_t e = 0; e < r; e++) {
      if (records[e].path.empty() || !same(id, identify(records[e].path))) continue;
      why = std::string(record.role) + ": " + record.path + " is the file of " + records[e].role + " " +
            records[e].path + ": each record needs a file of its own";
      return PATHS_SAME_FILE;
    }
  }
  return PATHS_OK;
}

bool still_same_file(const std::string& path, dev_t device, ino_t inode) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

}  // namespace basic
