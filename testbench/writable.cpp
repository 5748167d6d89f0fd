// Whether the files a run writes can be written, asked before the run.
#include "testbench/writable.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "state/console.h"
#include "testbench/record_options.h"

namespace basic {

namespace {

// Why path cannot be written; empty when it can.
std::string why_not_writable(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return "it is a folder";
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (stat(folder.c_str(), &info) != 0) return "its folder " + folder + " does not exist";
  if (!S_ISDIR(info.st_mode)) return folder + " is not a folder";
  // The file is written beside itself and renamed over the target.
  if (access(folder.c_str(), W_OK | X_OK) != 0) return "its folder " + folder + " cannot be written (" + strerror(errno) + ")";
  return "";
}

}  // namespace

bool record_paths_writable(const Options& options) {
  for (const RecordOption& file : record_options) {
    const std::string& path = options.*file.path;
    if (path.empty()) continue;
    const std::string why = why_not_writable(path);
    if (why.empty()) continue;
    out_flush();
    fprintf(stderr, "basic: %s: cannot write %s: %s\n", file.option, path.c_str(), why.c_str());
    return false;
  }
  return true;
}

}  // namespace basic
