// Records written whole: a temporary file beside the target, renamed over
// it once complete. The temporary files open now are listed in a fixed
// table, so that the wait bound's handler can remove them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "safety.h"

namespace basic {

namespace {

// TABLE: the temporary files open now, by name, for removal from a signal
// handler. A slot is free when its first byte is NUL.
constexpr int kPendingSlots = 16;
constexpr size_t kPendingLength = 4096;
char pending[kPendingSlots][kPendingLength];

void note_pending(const std::string& temp) {
  if (temp.size() >= kPendingLength) return;
  for (int s = 0; s < kPendingSlots; s++) {
    if (pending[s][0] != '\0') continue;
    memcpy(pending[s], temp.c_str(), temp.size() + 1);
    return;
  }
}

void forget_pending(const std::string& temp) {
  for (int s = 0; s < kPendingSlots; s++) {
    if (pending[s][0] != '\0' && temp == pending[s]) pending[s][0] = '\0';
  }
}

// The permissions a new file gets here (0666 less the umask).
mode_t new_file_mode() {
  const mode_t mask = umask(022);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

void remove_replacement_temporaries() {
  for (int s = 0; s < kPendingSlots; s++) {
    if (pending[s][0] != '\0') unlink(pending[s]);
  }
}

int begin_replacement(const std::string& path, Replacement& replacement, std::string& why) {
  abandon_replacement(replacement);
  // A symbolic link stays: the file it points to is the one replaced.
  std::string target = path;
  char resolved[PATH_MAX];
  struct stat link_info;
  if (lstat(path.c_str(), &link_info) == 0 && S_ISLNK(link_info.st_mode) && realpath(path.c_str(), resolved)) {
    target = resolved;
  }
  mode_t mode = new_file_mode();
  struct stat info;
  if (stat(target.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) {
      why = "not a regular file";
      return REPLACE_CANNOT_OPEN;
    }
    mode = info.st_mode & 07777;
  }
  const size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temp = folder + "." + name + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    why = strerror(errno);
    return REPLACE_CANNOT_OPEN;
  }
  fchmod(fd, mode);
  replacement.target = target;
  replacement.temp = temp;
  replacement.fd = fd;
  note_pending(temp);
  return REPLACE_OK;
}

int write_replacement(Replacement& replacement, const char* bytes, size_t length, std::string& why) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = write(replacement.fd, bytes + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      why = n < 0 ? strerror(errno) : "nothing could be written";
      return REPLACE_WRITE_FAILED;
    }
    done += static_cast<size_t>(n);
  }
  return REPLACE_OK;
}

int commit_replacement(Replacement& replacement, std::string& why) {
  if (replacement.fd < 0) {
    why = "the file was not open";
    return REPLACE_WRITE_FAILED;
  }
  const int fd = replacement.fd;
  replacement.fd = -1;
  if (close(fd) != 0 || rename(replacement.temp.c_str(), replacement.target.c_str()) != 0) {
    why = strerror(errno);
    abandon_replacement(replacement);
    return REPLACE_WRITE_FAILED;
  }
  forget_pending(replacement.temp);
  replacement.temp.clear();
  return REPLACE_OK;
}

void abandon_replacement(Replacement& replacement) {
  if (replacement.fd >= 0) close(replacement.fd);
  replacement.fd = -1;
  if (!replacement.temp.empty()) {
    unlink(replacement.temp.c_str());
    forget_pending(replacement.temp);
  }
  replacement.temp.clear();
}

FILE* open_replacement_stream(const std::string& path, Replacement& replacement, std::string& why) {
  if (begin_replacement(path, replacement, why) != REPLACE_OK) return nullptr;
  // The stream has a descriptor of its own: commit closes replacement.fd.
  const int own = dup(replacement.fd);
  FILE* stream = own < 0 ? nullptr : fdopen(own, "w");
  if (stream == nullptr) {
    why = strerror(errno);
    if (own >= 0) close(own);
    abandon_replacement(replacement);
  }
  return stream;
}

int close_replacement_stream(FILE* stream, Replacement& replacement, bool keep, std::string& why) {
  const bool flushed = stream == nullptr || (fflush(stream) == 0 && ferror(stream) == 0);
  const int flush_errno = errno;
  const bool closed = stream == nullptr || fclose(stream) == 0;
  if (!keep) {
    abandon_replacement(replacement);
    return REPLACE_OK;
  }
  if (!flushed || !closed) {
    why = strerror(!flushed ? flush_errno : errno);
    abandon_replacement(replacement);
    return REPLACE_WRITE_FAILED;
  }
  return commit_replacement(replacement, why);
}

int replace_file(const std::string& path, const std::string& text, std::string& why) {
  Replacement replacement;
  int result = begin_replacement(path, replacement, why);
  if (result != REPLACE_OK) return result;
  result = write_replacement(replacement, text.data(), text.size(), why);
  if (result != REPLACE_OK) {
    abandon_replacement(replacement);
    return result;
  }
  return commit_replacement(replacement, why);
}

int create_new_file(const std::string& path, const std::string& text, std::string& why) {
  struct stat info;
  if (lstat(path.c_str(), &info) == 0) return NEW_FILE_TAKEN;
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  Replacement replacement;
  std::string temp = folder + "." + name + ".XXXXXX";
  replacement.fd = mkostemp(temp.data(), O_CLOEXEC);
  if (replacement.fd < 0) {
    why = strerror(errno);
    return REPLACE_CANNOT_OPEN;
  }
  fchmod(replacement.fd, new_file_mode());
  replacement.temp = temp;
  note_pending(temp);
  int result = write_replacement(replacement, text.data(), text.size(), why);
  const int fd = replacement.fd;
  replacement.fd = -1;
  if (close(fd) != 0 && result == REPLACE_OK) {
    why = strerror(errno);
    result = REPLACE_WRITE_FAILED;
  }
  // link() puts the whole file in place, and fails on anything there,
  // a symbolic link included, without following it.
  if (result == REPLACE_OK && link(temp.c_str(), path.c_str()) != 0) {
    result = errno == EEXIST ? NEW_FILE_TAKEN : REPLACE_WRITE_FAILED;
    if (result == REPLACE_WRITE_FAILED) why = strerror(errno);
  }
  abandon_replacement(replacement);  // the temporary name goes; the new file stays
  return result;
}

}  // namespace basic
