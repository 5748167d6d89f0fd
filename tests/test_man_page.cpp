// The man page doc/basic.1 is complete: it names every option of the
// options table, every warning of the checker's table and every word of
// the scenario language's table, and every exit status. Each table is read
// here, so that an option, a warning or a verb added later is asked for
// without a change to this test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>

#include "helpers.h"
#include "testbench/lint/lint.h"
#include "testbench/options.h"
#include "testbench/scenario/language.h"

namespace {

// A word as the page writes it: "-" is "\-".
std::string roff(const std::string& word) {
  std::string out;
  for (const char c : word) {
    if (c == '-') out += "\\-";
    else out += c;
  }
  return out;
}

const std::string& page() {
  static const std::string text = testing_support::read_file(std::string(BASIC_SOURCE_DIR) + "/doc/basic.1");
  return text;
}

// Whether the page shows word in a bold context: after "\fB", or on a
// line of a bold macro (.B, .BR, .BI, .RB, .IB), as a whole word (not
// "--for" inside "--format"); "+" stands for the +DURATION of a line.
bool in_bold(const std::string& word) {
  const std::string w = roff(word);
  const std::string& text = page();
  for (size_t at = text.find(w); at != std::string::npos; at = text.find(w, at + 1)) {
    const size_t line_start = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
    const std::string line = text.substr(line_start, text.find('\n', at) - line_start);
    const bool bold_line = line.rfind(".B ", 0) == 0 || line.rfind(".BR ", 0) == 0 || line.rfind(".BI ", 0) == 0 ||
                           line.rfind(".RB ", 0) == 0 || line.rfind(".IB ", 0) == 0;
    const bool after_font = at >= 3 && text.compare(at - 3, 3, "\\fB") == 0;
    if (!bold_line && !after_font) continue;
    const char before = at > 0 ? text[at - 1] : ' ';
    const char after = at + w.size() < text.size() ? text[at + w.size()] : ' ';
    const bool starts = after_font || before == ' ' || before == '"' || before == '(';
    const char after_next = at + w.size() + 1 < text.size() ? text[at + w.size() + 1] : ' ';
    const bool hyphen_goes_on = after == '\\' && after_next == '-';
    const bool ends = word == "+" || !(isalnum(static_cast<unsigned char>(after)) != 0 || hyphen_goes_on || after == '_');
    if (starts && ends) return true;
  }
  return false;
}

TEST(ManPage, NamesEveryOptionWarningAndScenarioWord) {
  ASSERT_FALSE(page().empty());
  for (const std::string& option : basic::option_names()) {
    SCOPED_TRACE(option);
    EXPECT_TRUE(in_bold(option == "j" ? "-j" : "--" + option)) << "the man page does not name the option";
  }
  for (const basic::WarningInfo& warning : basic::warning_table) {
    SCOPED_TRACE(warning.name);
    EXPECT_TRUE(in_bold(warning.name)) << "the man page does not name the warning";
  }
  for (size_t i = 0; i < basic::scenario::SCENARIO_WORD_COUNT; i++) {
    SCOPED_TRACE(basic::scenario::scenario_words[i].word);
    EXPECT_TRUE(in_bold(basic::scenario::scenario_words[i].word)) << "the man page does not name the scenario word";
  }
  // Every exit status, each a paragraph of EXIT STATUS.
  const size_t statuses = page().find(".SH EXIT STATUS");
  ASSERT_NE(statuses, std::string::npos);
  for (int status = 0; status <= 5; status++) {
    EXPECT_NE(page().find(".TP\n.B " + std::to_string(status) + "\n", statuses), std::string::npos) << status;
  }
}

// doc/testing.md's table of options (the rows "| `--NAME..." of "Testing a
// program") has a row for every option of the table.
TEST(ManPage, ReadmeTableHasEveryOption) {
  const std::string readme = testing_support::read_file(std::string(BASIC_SOURCE_DIR) + "/doc/testing.md");
  const size_t begin = readme.find("| Option | Effect |");
  ASSERT_NE(begin, std::string::npos);
  const size_t end = readme.find("\n\n", begin);
  const std::string table = readme.substr(begin, end - begin);
  for (const std::string& option : basic::option_names()) {
    SCOPED_TRACE(option);
    // The first cell names it: "| `--NAME" or, after another form, ", `--NAME".
    const std::string row = option == "j" ? "| `-j N`" : "`--" + option;
    bool found = false;
    for (size_t at = table.find(row); at != std::string::npos && !found; at = table.find(row, at + 1)) {
      const char after = table[at + row.size()];
      const size_t line = table.rfind('\n', at) + 1;
      const bool first_cell = table.find(" | ", line) > at;
      found = first_cell && (option == "j" || after == '`' || after == '=' || after == ' ');
    }
    EXPECT_TRUE(found) << "doc/testing.md's table of options has no row for it";
  }
}

// Each form of an option heads one entry of OPTIONS, not two: the first
// word of a heading (the line after .TP) that begins with "--", up to a
// blank, is the entry's form (--trace and --trace=changes are two forms).
TEST(ManPage, EachOptionHeadsOneEntry) {
  const std::string& text = page();
  const size_t begin = text.find(".SH OPTIONS");
  ASSERT_NE(begin, std::string::npos);
  const size_t end = text.find("\n.SH ", begin + 1);
  std::map<std::string, int> headed;
  for (size_t at = text.find(".TP\n", begin); at != std::string::npos && at < end; at = text.find(".TP\n", at + 1)) {
    const size_t line = at + 4;
    const std::string heading = text.substr(line, text.find('\n', line) - line);
    const size_t dashes = heading.find("\\-\\-");
    if (dashes == std::string::npos) continue;
    const size_t stop = std::min(heading.find_first_of(" \"", dashes), heading.size());
    headed[heading.substr(dashes, stop - dashes)]++;
  }
  EXPECT_GT(headed.size(), 10u);
  for (const auto& [option, entries] : headed) EXPECT_EQ(entries, 1) << option << " heads more than one entry";
}

}  // namespace
