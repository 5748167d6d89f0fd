// The formatter: the layout of single lines (a table of cases), the
// programs of tests/fmt/ against their goldens, what format_text leaves
// alone, and -w's write, which never overwrites a
// change saved after the file was read.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fmt/command.h"
#include "fmt/format.h"

namespace basic {
namespace {

struct LineCase {
  const char* in;    // one line, without its terminator
  int depth_before;  // blocks open before it
  const char* out;   // laid out with two blanks per block
  int depth_after;   // blocks open after it
};

TEST(FormatLine, LaysOutEachFormAndKeepsWhatTheDeviceReadsRaw) {
  const LineCase cases[] = {
      // Indentation by the blocks, keywords written in full lowered.
      {"LET A = 1", 0, "let A = 1", 0},
      {"   If a > 0", 0, "if a > 0", 1},
      {"Else", 1, "else", 1},
      {"ENDIF", 1, "endif", 0},
      {"  End If", 2, "  end if", 1},
      {"DO WHILE t0 > 0", 1, "  do while t0 > 0", 2},
      {"do WHILEX t0 > 0", 0, "do WHILEX t0 > 0", 1},  // read as DO WHILE, not written in full
      {"LOOP", 2, "  loop", 1},
      {"FOR b = 1 TO 3", 0, "for b = 1 to 3", 1},
      {"next b", 1, "next b", 0},
      {"SUB Pump", 0, "sub Pump", 1},  // the SUB's name keeps its case
      {"end   SUB", 1, "end sub", 0},
      {"endif", 0, "endif", 0},  // a closer with nothing open stays at the margin
      // Words read word by word: one blank between them, none at the end.
      {"let\ta   =  b   +   1   ", 0, "let a = b + 1", 0},
      {"let a = 1' note", 0, "let a = 1' note", 0},       // the comment stays attached
      {"let a = 1    '  note  ", 0, "let a = 1 '  note", 0},
      {"let abcdefghijklmnopqrstuvwxy = 1", 0, "let abcdefghijklmnopqrstuvwxy = 1", 0},  // a long run is not split
      // PRINT: the item is read raw after blanks; a tab is not skipped.
      {"PRINT   \"a  b\"", 0, "print \"a  b\"", 0},
      {"print \"open string   ", 0, "print \"open string   ", 0},
      {"print\t a", 0, "print\t a", 0},
      {"print 'x", 0, "print 'x", 0},
      {"print'x", 0, "print'x", 0},
      {"print    ", 0, "print", 0},
      {"Printer a", 0, "Printer a", 0},  // PRINT by its beginning: the word stays
      // CALL: the name runs to a blank or a tab, an apostrophe included.
      {"CALL   Fill'x   ' note  ", 1, "  call Fill'x ' note", 1},
      {"call\tpump", 0, "call pump", 0},
      // REM and comments keep their text.
      {"REM   Two  blanks  ", 0, "rem Two  blanks", 0},
      {"      '  a comment  ", 2, "    '  a comment", 2},
      {"   \t ", 3, "", 3},
      // What the classifier refuses stays as written.
      {"  bogus words  here", 0, "  bogus words  here", 0},
  };
  for (const LineCase& c : cases) {
    int depth = c.depth_before;
    EXPECT_EQ(format_line(c.in, depth, 2), c.out) << "line: " << c.in;
    EXPECT_EQ(depth, c.depth_after) << "line: " << c.in;
  }
}

TEST(FormatLine, IndentWidthIsBlanksPerBlock) {
  int depth = 2;
  EXPECT_EQ(format_line("let a = 1", depth, 4), "        let a = 1");
  depth = 2;
  EXPECT_EQ(format_line("let a = 1", depth, 0), "let a = 1");
}

// The bytes of the file at path.
std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The programs of tests/fmt/: each NAME.bas beside either NAME.golden, what
// the formatter makes of it byte for byte (the same bytes when it leaves
// the text as it is), or NAME.refused, the reason the formatter gives for
// leaving the whole text alone. The names, sorted.
std::vector<std::string> fmt_cases() {
  std::vector<std::string> names;
  std::error_code code;
  for (const auto& entry : std::filesystem::directory_iterator(BASIC_SOURCE_DIR "/tests/fmt", code)) {
    if (entry.path().extension() == ".bas") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class FormatFile : public testing::TestWithParam<std::string> {};

// Formats NAME.bas and compares with its golden byte for byte; formats the
// golden again, which must leave it as it is (gofmt's tests do the same).
// Every terminator stays what and where it was: CR LF, a lone CR; a warned
// line stays as written; an error, or a warning of a line that fails when
// it runs, leaves the whole text, whose error report would show other
// positions.
TEST_P(FormatFile, FormatsToItsGoldenAndTheGoldenStaysAsItIs) {
  const std::string base = std::string(BASIC_SOURCE_DIR) + "/tests/fmt/" + GetParam();
  const std::string in = bytes_of(base + ".bas");
  const bool refused = std::filesystem::exists(base + ".refused");
  ASSERT_NE(refused, std::filesystem::exists(base + ".golden")) << GetParam() << ": needs a .golden or a .refused";
  std::string out;
  std::string reason;
  const int8_t result = format_text(in.data(), in.size(), FormatSettings{}, out, reason);
  if (refused) {
    EXPECT_EQ(result, FORMAT_REFUSED) << "text: " << testing::PrintToString(in);
    EXPECT_EQ(out, in);
    EXPECT_EQ(reason + "\n", bytes_of(base + ".refused"));
    return;
  }
  const std::string golden = bytes_of(base + ".golden");
  EXPECT_EQ(result, golden == in ? FORMAT_UNCHANGED : FORMAT_CHANGED) << "reason: " << reason;
  EXPECT_EQ(out, golden) << "text: " << testing::PrintToString(in);
  EXPECT_EQ(reason, "");
  std::string again;
  EXPECT_EQ(format_text(golden.data(), golden.size(), FormatSettings{}, again, reason), FORMAT_UNCHANGED)
      << "reason: " << reason;
  EXPECT_EQ(again, golden);
}

INSTANTIATE_TEST_SUITE_P(Programs, FormatFile, testing::ValuesIn(fmt_cases()),
                         [](const testing::TestParamInfo<std::string>& param) { return param.param; });

TEST(FormatText, NeverGrowsAProgramPastTheDevicesSize) {
  // 2040 characters that fit the device; indented they would not.
  std::string text = "if a > 0\n";
  while (text.size() < 2020) text += "let b = 1\n";
  text += "endif\nend\n";
  ASSERT_LE(text.size(), 2048u);
  std::string out;
  std::string reason;
  EXPECT_EQ(format_text(text.data(), text.size(), FormatSettings{}, out, reason), FORMAT_REFUSED);
  EXPECT_NE(reason.find("2048"), std::string::npos) << reason;
  EXPECT_EQ(out, text);
}

TEST(FormatText, IsIdempotent) {
  const std::string text =
      "REM x\nDO\n IF input1 = 0\n\tLET relay1 = 1\n Else\nlet relay1 = 0\n ENDIF\nFOR a = 1 TO 2\nprint a\nNEXT a\nLOOP\n"
      "END\nSUB s\n  DO WHILE t0 > 0\nLOOP\nEND SUB\n";
  std::string once;
  std::string twice;
  std::string reason;
  ASSERT_EQ(format_text(text.data(), text.size(), FormatSettings{}, once, reason), FORMAT_CHANGED) << reason;
  EXPECT_EQ(format_text(once.data(), once.size(), FormatSettings{}, twice, reason), FORMAT_UNCHANGED);
  EXPECT_EQ(once, twice);
}

// The device's lines (cut at every CR and every LF) and the editor's
// lines (CR, LF and CR LF each end one) of a text.
std::vector<std::string> device_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\n' || text[i] == '\r') {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return lines;
}

int editor_line_count(const std::string& text) {
  int count = 0;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) count++;
  }
  return count;
}

TEST(FormatText, KeepsEveryLineItsNumberWhateverTheTerminators) {
  // Every mix of the terminators around lines of blanks and tabs.
  const char* terminators[] = {"\n", "\r", "\r\n"};
  const char* fillers[] = {"", " ", "\t", " \t ", "let a = 1", "  LET   a = 2  "};
  int texts = 0;
  for (const char* t1 : terminators) {
    for (const char* t2 : terminators) {
      for (const char* f1 : fillers) {
        for (const char* f2 : fillers) {
          const std::string text = std::string("DO") + t1 + f1 + t2 + f2 + t1 + "LOOP\nEND\n";
          std::string once;
          std::string reason;
          const int8_t result = format_text(text.data(), text.size(), FormatSettings{}, once, reason);
          if (result == FORMAT_REFUSED) continue;
          texts++;
          EXPECT_EQ(editor_line_count(once), editor_line_count(text)) << "text: " << testing::PrintToString(text);
          EXPECT_EQ(device_lines(once).size(), device_lines(text).size()) << "text: " << testing::PrintToString(text);
          std::string twice;
          EXPECT_EQ(format_text(once.data(), once.size(), FormatSettings{}, twice, reason), FORMAT_UNCHANGED)
              << "text: " << testing::PrintToString(text);
        }
      }
    }
  }
  EXPECT_GT(texts, 200);
}

// A folder of its own for a test, removed with what it holds.
struct Scratch {
  std::string dir;
  Scratch() {
    const char* tmp = getenv("TMPDIR");
    std::string name = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/fmt_rewrite.XXXXXX";
    if (mkdtemp(name.data()) != nullptr) dir = name;
  }
  ~Scratch() {
    if (!dir.empty()) (void)!system(("rm -rf '" + dir + "'").c_str());
  }
  // The names in the folder, the hidden ones too.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return out;
    while (const dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") out.push_back(n);
    }
    closedir(d);
    return out;
  }
};

void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string text_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct EditCase {
  const char* name;                  // how the edit is saved
  void (*save)(const std::string&);  // saves it, between the read and the write
  const char* saved;                 // what the file then holds
};

TEST(FormatRewrite, LeavesAnEditSavedAfterTheRead) {
  const std::string messy = "DO\nLET a = 1\nLOOP\nEND\n";
  const std::string formatted = "do\n  let a = 1\nloop\nend\n";
  const EditCase cases[] = {
      {"nothing saved", nullptr, "do\n  let a = 1\nloop\nend\n"},
      {"appended", [](const std::string& p) { write_text(p, "DO\nLET a = 1\nLOOP\nEND\nREM\n"); },
       "DO\nLET a = 1\nLOOP\nEND\nREM\n"},
      // The same size and, put back, the same time: only the bytes differ.
      {"same size, time put back",
       [](const std::string& p) {
         struct stat before;
         stat(p.c_str(), &before);
         const int fd = open(p.c_str(), O_WRONLY);
         (void)!pwrite(fd, "B", 1, 11);
         const struct timespec times[2] = {before.st_atim, before.st_mtim};
         futimens(fd, times);
         close(fd);
       },
       "DO\nLET a = B\nLOOP\nEND\n"},
      // An editor that saves a new file and renames it over the old one.
      {"renamed over it",
       [](const std::string& p) {
         write_text(p + ".new", "DO\nLET a = 1\nLOOP\nEND\n");
         rename((p + ".new").c_str(), p.c_str());
       },
       "DO\nLET a = 1\nLOOP\nEND\n"},
  };
  for (const EditCase& c : cases) {
    Scratch scratch;
    ASSERT_FALSE(scratch.dir.empty());
    const std::string path = scratch.dir + "/p.bas";
    write_text(path, messy);
    FileSnapshot snapshot;
    std::string why;
    ASSERT_TRUE(read_for_rewrite(path.c_str(), snapshot, why)) << why;
    EXPECT_EQ(snapshot.content, messy);
    if (c.save != nullptr) c.save(path);
    const int result = rewrite_file(path.c_str(), snapshot, formatted, why);
    EXPECT_EQ(result, c.save == nullptr ? REPLACE_OK : REPLACE_CHANGED) << c.name << ": " << why;
    EXPECT_EQ(text_of(path), c.saved) << c.name;
    EXPECT_EQ(scratch.names(), std::vector<std::string>{"p.bas"}) << c.name << ": a temporary file is left";
  }
}

TEST(FormatRewrite, RefusesAFileOfOtherNamesOrNoWriteBit) {
  Scratch scratch;
  ASSERT_FALSE(scratch.dir.empty());
  const std::string messy = "DO\nLET a = 1\nLOOP\nEND\n";
  const std::string path = scratch.dir + "/p.bas";
  const std::string other = scratch.dir + "/other.bas";
  write_text(path, messy);
  ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
  FileSnapshot snapshot;
  std::string why;
  ASSERT_TRUE(read_for_rewrite(path.c_str(), snapshot, why)) << why;
  EXPECT_EQ(rewrite_file(path.c_str(), snapshot, "x", why), REPLACE_REFUSED);
  EXPECT_NE(why.find("hard links"), std::string::npos) << why;
  EXPECT_EQ(text_of(other), messy);
  ASSERT_EQ(unlink(other.c_str()), 0);
  // Read-only by its mode: refused to every user, root included.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  ASSERT_TRUE(read_for_rewrite(path.c_str(), snapshot, why)) << why;
  EXPECT_EQ(rewrite_file(path.c_str(), snapshot, "x", why), REPLACE_REFUSED);
  EXPECT_NE(why.find("read-only"), std::string::npos) << why;
  EXPECT_EQ(text_of(path), messy);
  EXPECT_EQ(scratch.names(), std::vector<std::string>{"p.bas"});
}

TEST(LineDiff, HunksWithContextThatPatchReads) {
  const std::string a = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n";
  const std::string b = "1\n2\n3\nfour\n5\n6\n7\n8\n9\n10\n11\ntwelve\n";
  EXPECT_EQ(line_diff("p.bas", a, b),
            "--- p.bas\n+++ p.bas (formatted)\n"
            "@@ -1,7 +1,7 @@\n 1\n 2\n 3\n-4\n+four\n 5\n 6\n 7\n"
            "@@ -9,4 +9,4 @@\n 9\n 10\n 11\n-12\n+twelve\n");
  EXPECT_EQ(line_diff("p.bas", a, a), "");
}

}  // namespace
}  // namespace basic
