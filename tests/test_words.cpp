// The words of the dialect as the language server reads them, against the
// core's own reading: every line of every golden and example program is
// classified by both, and every name the server marks is decoded by the
// core's target decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "fmt/command.h"
#include "lsp/analysis.h"
#include "lsp/server.h"
#include "parse/classify.h"
#include "parse/decode.h"
#include "parse/lines.h"
#include "parse/scanner.h"
#include "parse/words.h"
#include "state/points.h"
#include "state/state.h"
#include "testbench/line_numbers.h"
#include "testbench/names.h"

namespace basic::lsp {
namespace {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every .bas file under the golden tests and the examples, sorted.
std::vector<std::filesystem::path> programs() {
  std::vector<std::filesystem::path> out;
  for (const char* folder : {"tests/golden", "examples"}) {
    const std::filesystem::path root = std::filesystem::path(BASIC_SOURCE_DIR) / folder;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (entry.is_regular_file() && entry.path().extension() == ".bas") out.push_back(entry.path());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Makes the device line at pos current, as the line parser does.
void at_line(int pos) {
  machine.line_pos = static_cast<int16_t>(pos);
  clear_command();
  find_line_end();
  machine.code_index = command.line_start;
}

// The form the core's classifier gives the line at pos.
LineForm core_form(int pos) {
  at_line(pos);
  const int8_t code = classify_statement();
  machine.error_code = 0;
  if (code == STMT_BLANK) return LF_BLANK;
  if (code < 0) return LF_UNKNOWN;
  return static_cast<LineForm>(code);
}

// Checks text; returns the number of lines it compared.
size_t check_program(const std::string& name, const std::string& text) {
  restore_start_state();
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  EXPECT_EQ(attach_program(buffer.data()), 1) << name;
  const Analysis a = analyse(text.data(), text.size());
  for (size_t i = 0; i < a.lines.size(); i++) {
    const Line& line = a.lines[i];
    const std::string where = name + " line " + std::to_string(i + 1) + ": " + text.substr(static_cast<size_t>(line.offset), static_cast<size_t>(line.length));
    if (static_cast<size_t>(line.offset) >= text.size()) continue;  // the empty line after the last terminator
    EXPECT_EQ(line.form, core_form(line.offset)) << where;
    for (const Token& t : line.tokens) {
      if (t.kind != TK_NAME) continue;
      at_line(line.offset);
      machine.code_index = static_cast<int16_t>(line.offset + t.start);
      EXPECT_EQ(parse_target(), 1) << where;
      int8_t var_type = 0;
      int8_t var_id = 0;
      if (t.name == "time" || t.name == "date") {
        // The clock values, which no point name of the test bench stands for.
        EXPECT_EQ(command.var_type, t.name == "time" ? VT_TIME : VT_DATE) << where;
      } else {
        EXPECT_TRUE(parse_point_name(t.name, var_type, var_id)) << where << " (" << t.name << ")";
        EXPECT_EQ(command.var_type, var_type) << where << " (" << t.name << ")";
        EXPECT_EQ(command.var_id, var_id) << where << " (" << t.name << ")";
      }
      machine.error_code = 0;
    }
  }
  return a.lines.size();
}

TEST(Words, TheLanguageServerReadsEveryLineOfTheProgramsAsTheCoreDoes) {
  size_t lines = 0;
  for (const std::filesystem::path& path : programs()) lines += check_program(path.filename().string(), read_all(path));
  EXPECT_GT(lines, 100u);
}

// Lines made to sit on the edges of the rule: prefixes, second words, the
// word limit, case, words that only begin like a keyword.
TEST(Words, TheLanguageServerReadsTheEdgesOfTheKeywordRuleAsTheCoreDoes) {
  const char* const lines[] = {
      "printer", "PRINTX \"a\"", "pr", "endif", "endiffy", "end if", "end iffy", "end i", "end sub", "end subway",
      "end su", "end", "endless", "END SUB", "do", "do while a < 1", "do whilst", "do whiles a < 1", "DOWHILE",
      "dox", "d", "e", "x", "email temp1", "emailer", "else", "elsewhere", "loop", "looping", "rem", "remark",
      "let a = 1", "letter = 1", "if a = 1", "iffy", "for a = 1 to 2", "forward", "next a", "nexus", "log",
      "logger", "sub s", "subway", "call s", "caller", "abcdefghijklmnopqrs", "printabcdefghijklmno",
      "printabcdefghijklmn", "' a comment", "   ", "\tlet a = 1", "call", "print",
  };
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\n";
  text += "end\n";
  check_program("edges", text);
}

// The statement table is in the order of the codes, and each statement's
// first word is one of the classifier's first words.
TEST(Words, EveryStatementIsReachedByTheClassifiersWords) {
  for (const StatementWord& w : statement_words) {
    std::string text = std::string(w.word) + "\nend\n";
    restore_start_state();
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    ASSERT_EQ(attach_program(buffer.data()), 1);
    EXPECT_EQ(static_cast<int>(core_form(0)), static_cast<int>(w.code)) << w.word;
    EXPECT_EQ(statement_word(w.code), &w);
  }
  EXPECT_EQ(statement_word(STMT_BLANK), nullptr);
  EXPECT_EQ(statement_word(-1), nullptr);
}

// Every name of every array of the point table, and the numbers just
// outside each array, as the language server and the test bench's names
// read them; in capitals and with a leading zero as well.
TEST(Words, TheLanguageServerNamesEveryPointOfThePointTable) {
  for (const PointArray& array : point_arrays) {
    if (array.prefix[0] == '\0') continue;  // the letters: no number
    for (int number = array.first_number - 1; number <= array.first_number + array.named; number++) {
      const std::string name = array.prefix + std::to_string(number);
      int8_t var_type = 0;
      int8_t var_id = 0;
      const bool known = parse_point_name(name, var_type, var_id);
      EXPECT_EQ(canonical_name(name), known ? name : std::string()) << name;
      if (!known || number >= 10) continue;
      std::string upper = name;
      for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      EXPECT_EQ(canonical_name(upper), name) << upper;
      if (array.var_type == VT_IO || array.var_type == VT_COUNTER) {  // a family: two digits read as a number
        EXPECT_EQ(canonical_name(array.prefix + ("0" + std::to_string(number))), name);
      }
    }
  }
}

// The language server's lines and the checker's line numbers are the
// editor lines of line_starts, whatever ends them.
TEST(Words, TheLanguageServerAndTheCheckerCountTheEditorLinesOfLineStarts) {
  const std::string texts[] = {"", "end", "a\n", "a\r", "a\r\nb", "a\n\rb", "\r\r\n\n", "let a = 1\r\n\r\nend\r\n",
                               "do\rloop\nend", std::string("a\0b\nc", 5)};
  for (const std::string& text : texts) {
    const std::vector<size_t> starts = line_starts(text.data(), text.size());
    const Analysis a = analyse(text.data(), text.size());
    ASSERT_EQ(a.lines.size(), starts.size()) << testing::PrintToString(text);
    number_lines(text.data(), static_cast<int>(text.size()));
    for (size_t k = 0; k < starts.size(); k++) {
      EXPECT_EQ(static_cast<size_t>(a.lines[k].offset), starts[k]) << testing::PrintToString(text) << " line " << k + 1;
      EXPECT_EQ(static_cast<size_t>(a.lines[k].length), line_end(text.data(), text.size(), starts[k]) - starts[k])
          << testing::PrintToString(text) << " line " << k + 1;
      const size_t next = k + 1 < starts.size() ? starts[k + 1] : text.size() + 1;
      for (size_t position = starts[k]; position < next; position++) {
        EXPECT_EQ(editor_line(static_cast<int>(position)), static_cast<int32_t>(k + 1))
            << testing::PrintToString(text) << " position " << position;
      }
    }
  }
}

// The language server tells the version that the banner and --version
// show: the interpreter's one constant.
TEST(Words, TheLanguageServerTellsTheInterpretersVersion) {
  Session session;
  const std::vector<std::string> out =
      handle(session, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{}}})");
  ASSERT_FALSE(out.empty());
  const nlohmann::json answer = nlohmann::json::parse(out.front());
  EXPECT_EQ(answer["result"]["serverInfo"]["version"], INTERPRETER_VERSION) << out.front();
  EXPECT_STREQ(INTERPRETER_VERSION, "1.3");
}

// The exit statuses of one enum: a run's outcomes are told apart, and the
// editor tools return theirs by name.
TEST(Words, TheExitStatusesAreOneEnumThatTheToolsReturn) {
  const int outcomes[] = {EXIT_OK, EXIT_EXPECTATION, EXIT_USAGE, EXIT_RUN_ERROR, EXIT_TIMEOUT, EXIT_WRITE_ERROR};
  for (size_t i = 0; i < std::size(outcomes); i++) {
    for (size_t j = i + 1; j < std::size(outcomes); j++) EXPECT_NE(outcomes[i], outcomes[j]) << i << " " << j;
  }
  EXPECT_EQ(EXIT_TIMEOUT, 4);
  Session session;
  EXPECT_EQ(exit_status(session), EXIT_LSP_FAILED);
  handle(session, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{}}})");
  handle(session, R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})");
  EXPECT_EQ(exit_status(session), EXIT_OK);
  Options options;
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_formatter(options), EXIT_USAGE);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("--fmt needs a program file"), std::string::npos);
}

}  // namespace
}  // namespace basic::lsp
