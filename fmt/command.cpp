#include "command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/driver.h"
#include "testbench/safety/safety.h"
#include "format.h"

namespace basic {

namespace {


// A final line feed adds no empty last element: "a\n\nb\n" gives "a", "", "b", and an empty text
// gives no lines. A carriage return stays part of its line.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

bool read_for_rewrite(const char* path, FileSnapshot& snapshot, std::string& why) {
  FileSnapshot after;
  InputRefusal refusal;
  if (!describe_file(path, snapshot)) {
    why = strerror(errno);
    return false;
  }
  if (!read_input(path, snapshot.content, SIZE_MAX, refusal)) {
    const char* words = refusal_words(refusal);
    why = words != nullptr ? words : strerror(errno);
    return false;
  }
  if (!describe_file(path, after) || !same_description(snapshot, after) ||
      snapshot.content.size() != static_cast<size_t>(snapshot.size)) {
    why = "it changed while it was read";
    return false;
  }
  return true;
}

int rewrite_file(const char* path, const FileSnapshot& snapshot, const std::string& text, std::string& why) {
  ReplaceRules rules;
  rules.only_writable = true;
  rules.keep_owner = true;
  rules.refuse_linked = true;
  rules.expected = &snapshot;
  return replace_file(path, text, why, rules);
}

std::string line_diff(const std::string& path, const std::string& before, const std::string& after) {
  const std::vector<std::string> a = split_lines(before);
  const std::vector<std::string> b = split_lines(after);
  const size_t count = a.size() < b.size() ? b.size() : a.size();
  // An index past the end reads as an empty line, so the loops can run to the longer text's count.
  auto line = [](const std::vector<std::string>& lines, size_t i) { return i < lines.size() ? lines[i] : std::string(); };
  std::string out;
  size_t i = 0;
  constexpr size_t context = 3;
  while (i < count) {
    if (line(a, i) == line(b, i)) {
      i++;
      continue;
    }
    // A hunk: from three lines before the change to three lines after the
    // last change that is at most six equal lines from the one before.
    const size_t first = i >= context ? i - context : 0;
    size_t last = i;
    size_t equal_run = 0;
    // With changes at indexes 5 and 12, the six equal lines between leave equal_run at 6 and both
    // share a hunk; with the second at 13 the run reaches 7 and the hunk ends.
    for (size_t j = i; j < count && equal_run <= 2 * context; j++) {
      if (line(a, j) != line(b, j)) {
        last = j;
        equal_run = 0;
      } else {
        equal_run++;
      }
    }
    // Exclusive end: a last change at index 5 gives 9, so indexes 6 to 8 follow as context.
    const size_t end = last + context + 1 < count ? last + context + 1 : count;
    if (out.empty()) out += "--- " + path + "\n+++ " + path + " (formatted)\n";
    const size_t lines_a = (end < a.size() ? end : a.size()) - (first < a.size() ? first : a.size());
    const size_t lines_b = (end < b.size() ? end : b.size()) - (first < b.size() ? first : b.size());
    out += "@@ -" + std::to_string(first + 1) + "," + std::to_string(lines_a) + " +" + std::to_string(first + 1) + "," +
           std::to_string(lines_b) + " @@\n";
    for (size_t j = first; j < end;) {
      if (line(a, j) == line(b, j)) {
        out += " " + line(a, j) + "\n";
        j++;
        continue;
      }
      // A run of changed lines: the old ones, then the new ones.
      size_t k = j;
      while (k < end && line(a, k) != line(b, k)) k++;
      for (size_t m = j; m < k && m < a.size(); m++) out += "-" + a[m] + "\n";
      for (size_t m = j; m < k && m < b.size(); m++) out += "+" + b[m] + "\n";
      j = k;
    }
    // The next change is at least eight lines past last, so its leading context cannot overlap
    // this hunk.
    i = end;
  }
  return out;
}

int run_formatter(const Options& options) {
  if (options.words.empty()) {
    fprintf(stderr, "basic: --fmt needs a program file\n");
    return EXIT_USAGE;
  }
  FormatSettings settings;
  settings.indent_width = options.indent_width;
  int status = EXIT_OK;
  for (const char* path : options.words) {
    FileSnapshot snapshot;
    std::string& text = snapshot.content;
    InputRefusal refusal;
    std::string read_why;
    if (options.fmt_mode == 'w' ? !read_for_rewrite(path, snapshot, read_why)
                                : !read_input(path, text, SIZE_MAX, refusal)) {
      fprintf(stderr, "basic: --fmt: %s: cannot read the file%s%s\n", path, read_why.empty() ? "" : ": ",
              read_why.c_str());
      status = EXIT_USAGE;
      continue;
    }
    std::string formatted;
    std::string reason;
    const int8_t result = format_text(text.data(), text.size(), settings, formatted, reason);
    if (result == FORMAT_REFUSED) fprintf(stderr, "%s: left as it is: %s\n", path, reason.c_str());
    const bool changes = result == FORMAT_CHANGED;
    switch (options.fmt_mode) {
      case 'l':
        if (changes) {
          printf("%s\n", path);
          if (status == EXIT_OK) status = EXIT_NOT_FORMATTED;
        }
        break;
      case 'd':
        if (changes) {
          fputs(line_diff(path, text, formatted).c_str(), stdout);
          if (status == EXIT_OK) status = EXIT_NOT_FORMATTED;
        }
        break;
      case 'w': {
        std::string why;
        const int written = changes ? rewrite_file(path, snapshot, formatted, why) : REPLACE_OK;
        if (written == REPLACE_REFUSED || written == REPLACE_CHANGED) {
          fprintf(stderr, "basic: --fmt: %s: not written: %s\n", path, why.c_str());
          status = EXIT_USAGE;
        } else if (written != REPLACE_OK) {
          fprintf(stderr, "basic: --fmt: %s: cannot write the file: %s\n", path, why.c_str());
          status = EXIT_USAGE;
        }
        break;
      }
      default: fwrite(formatted.data(), 1, formatted.size(), stdout); break;
    }
  }
  fflush(stdout);
  return status;
}

}  // namespace basic
