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

int64_t mtime_of(const struct stat& info) {
  return static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + static_cast<int64_t>(info.st_mtim.tv_nsec);
}

// Whether this user may write the file: some write bit in its mode (a
// read-only file is refused to root too, whom the kernel lets write
// anything) and the access rules of the effective user.
bool may_write(const std::string& target, const struct stat& info) {
  if ((info.st_mode & 0222) == 0) return false;
  return faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0;
}

// Whether the file at target is still expected: its identity, size and
// time by fstat, then every byte, read once more (at most size + 1
// bytes). why says what differs when it is not.
bool still_as_read(const std::string& target, const FileSnapshot& expected, std::string& why) {
  const int fd = open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = "it is gone or unreadable now";
    return false;
  }
  struct stat info;
  bool same = fstat(fd, &info) == 0;
  if (!same) why = strerror(errno);
  if (same && (info.st_dev != expected.device || info.st_ino != expected.inode)) {
    same = false;
    why = "another file has taken its name";
  }
  if (same && (info.st_size != expected.size || mtime_of(info) != expected.mtime_ns)) {
    same = false;
    why = "its size or time changed";
  }
  if (same) {
    std::string now(static_cast<size_t>(expected.size) + 1, '\0');
    size_t got = 0;
    while (got < now.size()) {
      const ssize_t n = read(fd, now.data() + got, now.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    now.resize(got);
    if (now != expected.content) {
      same = false;
      why = "its content changed";
    }
  }
  close(fd);
  return same;
}

// The commit of a replacement whose target must still be as expected (a
// change saved since the read is never overwritten). A last look at the
// target, then the new file and the target trade names in one step
// (renameat2 RENAME_EXCHANGE), so that what stood under the target's name
// at that instant is now under the temporary name and is looked at once
// more: when it is still the file that was read, it is removed; when a
// save came in between, the two trade names back, the save again under
// the target's name. Where the file system cannot exchange, a plain
// rename follows the last look. written describes the new file.
int commit_expected(Replacement& replacement, const struct stat& written, std::string& why) {
  const FileSnapshot& expected = *replacement.expected;
  if (!still_as_read(replacement.target, expected, why)) {
    why = "it changed since it was read (" + why + ")";
    abandon_replacement(replacement);
    return REPLACE_CHANGED;
  }
  const char* temp = replacement.temp.c_str();
  const char* target = replacement.target.c_str();
  if (renameat2(AT_FDCWD, temp, AT_FDCWD, target, RENAME_EXCHANGE) != 0) {
    const bool cannot_exchange = errno == EINVAL || errno == ENOSYS || errno == ENOTSUP;
    if (!cannot_exchange || rename(temp, target) != 0) {
      why = strerror(errno);
      abandon_replacement(replacement);
      return REPLACE_WRITE_FAILED;
    }
    forget_pending(replacement.temp);
    replacement.temp.clear();
    return REPLACE_OK;
  }
  std::string late;
  if (still_as_read(replacement.temp, expected, late)) {
    abandon_replacement(replacement);  // removes the file that was read, now under the temporary name
    return REPLACE_OK;
  }
  // A save came between the last look and the exchange: it goes back
  // under the target's name, and the new file, back under the temporary
  // name, is removed when it is still only what was written.
  why = "it changed while it was written (" + late + "): the change is kept";
  if (renameat2(AT_FDCWD, temp, AT_FDCWD, target, RENAME_EXCHANGE) != 0) {
    why = "it changed while it was written, and the change is now " + replacement.temp + ": " + strerror(errno);
    forget_pending(replacement.temp);
    replacement.temp.clear();
    return REPLACE_CHANGED;
  }
  struct stat back;
  const bool ours = lstat(temp, &back) == 0 && back.st_dev == written.st_dev && back.st_ino == written.st_ino &&
                    back.st_size == written.st_size && mtime_of(back) == mtime_of(written);
  if (!ours) {
    // Yet another save, on the new file in that instant: both stay.
    why = "it changed twice while it was written: one change is under its name, the other in " + replacement.temp;
    forget_pending(replacement.temp);
    replacement.temp.clear();
    return REPLACE_CHANGED;
  }
  abandon_replacement(replacement);
  return REPLACE_CHANGED;
}

}  // namespace

bool describe_file(const std::string& path, FileSnapshot& snapshot) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  snapshot.device = info.st_dev;
  snapshot.inode = info.st_ino;
  snapshot.size = info.st_size;
  snapshot.mtime_ns = mtime_of(info);
  return true;
}

bool same_description(const FileSnapshot& a, const FileSnapshot& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && a.mtime_ns == b.mtime_ns;
}

void remove_replacement_temporaries() {
  for (int s = 0; s < kPendingSlots; s++) {
    if (pending[s][0] != '\0') unlink(pending[s]);
  }
}

int begin_replacement(const std::string& path, Replacement& replacement, std::string& why, const ReplaceRules& rules) {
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
  const bool exists = stat(target.c_str(), &info) == 0;
  if (exists) {
    if (!S_ISREG(info.st_mode)) {
      why = "not a regular file";
      return REPLACE_CANNOT_OPEN;
    }
    mode = info.st_mode & 07777;
    if (rules.only_writable && !may_write(target, info)) {
      char octal[8];
      snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
      why = std::string("it is read-only for this user (mode ") + octal + ")";
      return REPLACE_REFUSED;
    }
    if (rules.refuse_linked && info.st_nlink > 1) {
      why = "it has " + std::to_string(info.st_nlink) +
            " names (hard links), and a new file under this one would leave the others with the old text";
      return REPLACE_REFUSED;
    }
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
  note_pending(temp);
  replacement.target = target;
  replacement.temp = temp;
  replacement.fd = fd;
  replacement.expected = rules.expected;
  // The owner and group first: a change of owner clears the set-user and
  // set-group bits, which the mode then puts back.
  struct stat made;
  if (exists && rules.keep_owner && fstat(fd, &made) == 0 && (made.st_uid != info.st_uid || made.st_gid != info.st_gid) &&
      fchown(fd, info.st_uid, info.st_gid) != 0) {
    why = "its owner and group (" + std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid) +
          ") cannot be kept: " + strerror(errno);
    abandon_replacement(replacement);
    return REPLACE_REFUSED;
  }
  fchmod(fd, mode);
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
  struct stat written;
  const bool described = fstat(fd, &written) == 0;
  if (close(fd) != 0 || !described) {
    why = strerror(errno);
    abandon_replacement(replacement);
    return REPLACE_WRITE_FAILED;
  }
  if (replacement.expected != nullptr) return commit_expected(replacement, written, why);
  if (rename(replacement.temp.c_str(), replacement.target.c_str()) != 0) {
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
  replacement.expected = nullptr;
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

int replace_file(const std::string& path, const std::string& text, std::string& why, const ReplaceRules& rules) {
  Replacement replacement;
  int result = begin_replacement(path, replacement, why, rules);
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
