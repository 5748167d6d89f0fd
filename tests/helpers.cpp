#include "helpers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstdlib>

namespace testing_support {

std::string read_file(const std::string& path) {
  std::string text;
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  fclose(file);
  return text;
}

std::map<std::string, std::string> files_under(const std::string& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> held;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().lexically_relative(dir).string();
    if (entry.is_symlink()) {
      held[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      held[name] = read_file(entry.path().string());
    }
  }
  return held;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // For "a\n" start reaches 2, the size, so the loop ends without adding an empty last line.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

int64_t now_ms() {
  // The clock's epoch is arbitrary, so only the difference between two readings has a meaning.
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

namespace {

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// In the child: from folder, with standard input /dev/null and the given
// standard output and error, becomes basic with words. Never returns.
[[noreturn]] void become_basic(const std::string& folder, const std::vector<std::string>& words, int out, int err,
                               const RunSettings& settings) {
  if (chdir(folder.c_str()) != 0) _exit(126);
  const int in = open("/dev/null", O_RDONLY);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  if (in > 2) close(in);
  if (out > 2) close(out);
  if (err > 2 && err != out) close(err);
  if (settings.file_size >= 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {static_cast<rlim_t>(settings.file_size), static_cast<rlim_t>(settings.file_size)};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  unsetenv("TEST_TOTAL_SHARDS");
  unsetenv("TEST_SHARD_INDEX");
  unsetenv("TEST_SHARD_STATUS_FILE");
  for (const std::string& setting : settings.environment) putenv(const_cast<char*>(setting.c_str()));
  if (settings.before_exec != nullptr) settings.before_exec();
  std::vector<std::string> storage = {BASIC_BINARY};
  storage.insert(storage.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& word : storage) argv.push_back(word.data());
  argv.push_back(nullptr);
  execv(BASIC_BINARY, argv.data());
  _exit(127);
}

}  // namespace

RunSettings with_environment(const std::vector<std::string>& environment) {
  RunSettings settings;
  settings.environment = environment;
  return settings;
}

RunSettings output_to(const std::string& path) {
  RunSettings settings;
  settings.out_to = path;
  return settings;
}

BasicRun run_basic(const std::string& folder, const std::vector<std::string>& words, const RunSettings& settings) {
  BasicRun outcome;
  int out_pipe[2];
  int err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return outcome;
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return outcome;
  }
  int out_file = -1;
  if (!settings.out_to.empty()) out_file = open(settings.out_to.c_str(), O_WRONLY | O_CLOEXEC);
  const double began = now_seconds();
  const pid_t pid = fork();
  if (pid == 0) become_basic(folder, words, !settings.out_to.empty() ? out_file : out_pipe[1], err_pipe[1], settings);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (out_file >= 0) close(out_file);
  if (pid < 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    return outcome;
  }
  pollfd streams[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* into[2] = {&outcome.out, &outcome.err};
  bool killed = false;
  bool termed = false;
  int open_streams = 2;
  while (open_streams > 0) {
    if (settings.term_after_s >= 0 && !termed && now_seconds() - began >= settings.term_after_s) {
      kill(pid, SIGTERM);
      termed = true;
    }
    if (settings.deadline_s > 0 && !killed && now_seconds() - began >= settings.deadline_s) {
      kill(pid, SIGKILL);
      killed = true;
    }
    // The next moment to act at (-1: none), and the wait for the streams.
    double next = -1;
    if (settings.deadline_s > 0 && !killed) next = began + settings.deadline_s;
    if (settings.term_after_s >= 0 && !termed) {
      next = next < 0 ? began + settings.term_after_s : std::min(next, began + settings.term_after_s);
    }
    const int wait_ms = next < 0 ? -1 : static_cast<int>(std::max(0.0, next - now_seconds()) * 1000) + 1;
    if (poll(streams, 2, wait_ms) <= 0) continue;
    for (int s = 0; s < 2; s++) {
      if (streams[s].fd < 0 || streams[s].revents == 0) continue;
      char buffer[65536];
      const ssize_t n = read(streams[s].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[s]->append(buffer, static_cast<size_t>(n));
      } else {
        close(streams[s].fd);
        streams[s].fd = -1;
        open_streams--;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  outcome.seconds = now_seconds() - began;
  outcome.status = killed ? -2 : WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  return outcome;
}

pid_t start_basic(const std::string& folder, const std::vector<std::string>& words, const std::string& out_path,
                  const std::string& err_path, const RunSettings& settings) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    become_basic(folder, words, out, err, settings);
  }
  return pid;
}

}  // namespace testing_support
