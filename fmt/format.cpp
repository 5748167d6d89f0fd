#include "format.h"

#include <array>
#include <cstring>
#include <vector>

#include "testbench/lint/lint.h"
#include "parse/lines.h"
#include "parse/words.h"
#include "state/state.h"

namespace basic {

namespace {

bool is_gap(char c) { return c == ' ' || c == '\t'; }

char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string lower(const std::string& word) {
  std::string out = word;
  for (char& c : out) c = lowered(c);
  return out;
}

std::string strip_end(std::string text) {
  while (!text.empty() && is_gap(text.back())) text.pop_back();
  return text;
}

// The forms the layout tells apart, as the classifier reads a line's
// first word (and for DO and END the second): by its beginning, in the
// classifier's order.
enum Form : int8_t { F_UNKNOWN, F_WORDS, F_REM, F_CALL, F_PRINT, F_OPEN, F_MIDDLE, F_CLOSE };

// The layout of a statement: the words after REM, CALL and PRINT are
// read in ways of their own; the others by their part in the blocks.
Form form_of(int8_t code) {
  if (code == STMT_REM) return F_REM;
  if (code == STMT_CALL) return F_CALL;
  if (code == STMT_PRINT) return F_PRINT;
  const StatementWord* w = statement_word(code);
  if (w == nullptr) return F_UNKNOWN;
  switch (w->role) {
    case ROLE_OPEN: return F_OPEN;
    case ROLE_MIDDLE: return F_MIDDLE;
    case ROLE_CLOSE: return F_CLOSE;
    case ROLE_PLAIN: break;
  }
  return F_WORDS;
}

// The run of word characters from p (blank, tab and apostrophe end it).
size_t run_end(const std::string& line, size_t p) {
  while (p < line.size() && !is_gap(line[p]) && line[p] != '\'') p++;
  return p;
}

// The words of a line read word by word, joined by one blank; a comment
// keeps its text and whether a gap stood before it. keyword_words: the
// keyword each run at that index is written as when it is that keyword
// in any case (the first word, the second of DO WHILE, END IF and END
// SUB, the TO of FOR, which the device reads by its first character).
std::string join_words(const std::string& line, size_t p, const std::array<const char*, 5>& keyword_words) {
  std::string out;
  size_t index = 0;
  bool gap_before = false;
  while (p < line.size()) {
    if (is_gap(line[p])) {
      gap_before = true;
      p++;
      continue;
    }
    if (line[p] == '\'') {
      if (!out.empty() && gap_before) out += ' ';
      out += strip_end(line.substr(p));
      break;
    }
    const size_t end = run_end(line, p);
    std::string run = line.substr(p, end - p);
    if (index < keyword_words.size() && keyword_words[index] != nullptr && lower(run) == keyword_words[index]) {
      run = keyword_words[index];
    }
    if (!out.empty()) out += ' ';
    out += run;
    index++;
    gap_before = false;
    p = end;
  }
  return out;
}

}  // namespace

std::string format_line(const std::string& line, int& depth, int indent_width) {
  size_t p = 0;
  while (p < line.size() && is_gap(line[p])) p++;
  if (p == line.size()) return "";
  auto indent = [indent_width](int level) { return std::string(static_cast<size_t>(level * indent_width), ' '); };
  if (line[p] == '\'') return indent(depth) + strip_end(line.substr(p));

  const size_t first_end = run_end(line, p);
  const std::string first = lower(line.substr(p, first_end - p));
  // The classifier refuses a first word of 20 characters or more, and a
  // word that no keyword begins: such a line stays as written.
  const int row = first_word_row(first.data(), first.size());
  if (row < 0) return line;
  const KeywordWord* keyword = &first_words[static_cast<size_t>(row)];
  // The second word of DO and END.
  size_t second_start = first_end;
  if (second_start < line.size() && line[second_start] != '\'') {
    while (second_start < line.size() && is_gap(line[second_start])) second_start++;
  }
  const bool has_second = second_start < line.size() && line[second_start] != '\'';
  const std::string second =
      has_second ? lower(line.substr(second_start, run_end(line, second_start) - second_start)) : std::string();
  int8_t code = keyword->code;
  const char* second_keyword = nullptr;
  const int second_row = has_second ? second_word_row(code, second.data(), second.size()) : -1;
  if (second_row >= 0) {
    code = second_words[static_cast<size_t>(second_row)].code;
    second_keyword = second_words[static_cast<size_t>(second_row)].word;
  }
  const Form form = form_of(code);
  const char* first_keyword = first == keyword->word ? keyword->word : nullptr;
  std::string written_first = first_keyword != nullptr ? std::string(first_keyword) : line.substr(p, first_end - p);

  int level = depth;
  if (form == F_OPEN) depth++;
  if (form == F_MIDDLE && level > 0) level--;
  if (form == F_CLOSE) {
    if (depth > 0) depth--;
    level = depth;
  }

  std::string body;
  if (form == F_PRINT) {
    // The argument is read from the raw text after blanks (not tabs).
    size_t q = first_end;
    bool tab = false;
    while (q < line.size() && is_gap(line[q])) tab |= line[q++] == '\t';
    body = written_first;
    if (q == line.size()) {
      // nothing follows: a line break, whatever the blanks
    } else if (q == first_end || tab) {
      body += line.substr(first_end);
    } else {
      body += ' ' + line.substr(q);
    }
  } else if (form == F_CALL || form == F_REM) {
    // The CALL name is every character up to a blank or a tab (an
    // apostrophe belongs to it); the text after REM is not read.
    size_t q = first_end;
    while (q < line.size() && is_gap(line[q])) q++;
    body = written_first;
    if (first_end < line.size() && line[first_end] == '\'') {
      body += strip_end(line.substr(first_end));
    } else if (q < line.size()) {
      if (form == F_CALL) {
        size_t name_end = q;
        while (name_end < line.size() && !is_gap(line[name_end])) name_end++;
        body += ' ' + line.substr(q, name_end - q);
        size_t r = name_end;
        while (r < line.size() && is_gap(line[r])) r++;
        if (r < line.size()) body += ' ' + strip_end(line.substr(r));
      } else {
        body += ' ' + strip_end(line.substr(q));
      }
    }
  } else {
    const bool for_line = code == STMT_FOR;
    body = join_words(line, p, {first_keyword, second_keyword, nullptr, nullptr, for_line ? FOR_TO_WORD : nullptr});
  }
  return indent(level) + body;
}

int8_t format_text(const char* bytes, size_t size, const FormatSettings& settings, std::string& out,
                   std::string& reason) {
  out.assign(bytes, size);
  reason.clear();
  if (memchr(bytes, '\0', size) != nullptr) {
    reason = "it holds a NUL character, where the device's text ends";
    return FORMAT_REFUSED;
  }
  if (size > static_cast<size_t>(TEXT_LIMIT)) {
    reason = "it has more than " + std::to_string(TEXT_LIMIT) + " characters";
    return FORMAT_REFUSED;
  }
  // Warnings of lines that stop the run with an error report: the report
  // shows positions in the text, which a new indentation moves.
  constexpr std::array<int8_t, 14> stopping{W_UNKNOWN_NAME, W_READ_ONLY, W_MINUS_ONE,    W_OPERATOR,     W_PRINT_ITEM,
                                            W_FOR_NEXT,     W_CASE,      W_BLOCK_PAIRING, W_STACK_DEPTH, W_DO_WHILE_SCAN,
                                            W_CALL_TARGET,  W_SUB_BEFORE_END, W_LAST_LINE, W_TOO_LARGE};
  std::vector<bool> warned;
  for (const Diagnostic& d : lint_text(bytes, size, default_lint_settings())) {
    const std::string where = d.line > 0 ? "line " + std::to_string(d.line) + ": " : std::string();
    bool stops = d.error;
    for (int8_t w : stopping) stops |= d.warning == w;
    if (stops) {
      reason = "the checker reports " + where + d.text;
      return FORMAT_REFUSED;
    }
    if (d.line > 0) {
      if (warned.size() <= static_cast<size_t>(d.line)) warned.resize(static_cast<size_t>(d.line) + 1, false);
      warned[static_cast<size_t>(d.line)] = true;
    }
  }

  const int width = settings.indent_width < 0 ? 0 : (settings.indent_width > 16 ? 16 : settings.indent_width);
  std::string formatted;
  formatted.reserve(size + size / 4);
  int depth = 0;
  int32_t editor_line = 1;
  for (const size_t start : line_starts(bytes, size)) {
    const size_t end = line_end(bytes, size, start);
    if (end == size) {
      // Text after the last terminator is never run: it stays as it is.
      formatted.append(bytes + start, size - start);
      break;
    }
    const std::string line(bytes + start, end - start);
    const std::string laid_out = format_line(line, depth, width);
    // A line the checker warns of stays as written. So does a line of
    // blanks between a lone CR and an LF: emptied, its CR and LF would
    // become one CR LF, one editor line less, and every later line would
    // get another number.
    const bool warned_line =
        static_cast<size_t>(editor_line) < warned.size() && warned[static_cast<size_t>(editor_line)];
    const bool between_cr_and_lf = start > 0 && bytes[start - 1] == '\r' && bytes[end] == '\n';
    const bool keep = warned_line || (between_cr_and_lf && !line.empty() && laid_out.empty());
    formatted += keep ? line : laid_out;
    // The line's end as written: CR, LF, or the CR LF of one editor line.
    const bool cr_lf = bytes[end] == '\r' && end + 1 < size && bytes[end + 1] == '\n';
    formatted.append(bytes + end, cr_lf ? 2 : 1);
    editor_line++;
  }
  if (size <= static_cast<size_t>(DEVICE_TEXT_LIMIT) && formatted.size() > static_cast<size_t>(DEVICE_TEXT_LIMIT)) {
    reason = "formatted it would have " + std::to_string(formatted.size()) + " characters, more than the device's " +
             std::to_string(DEVICE_TEXT_LIMIT);
    return FORMAT_REFUSED;
  }
  if (formatted.size() > static_cast<size_t>(TEXT_LIMIT)) {
    reason = "formatted it would have more than " + std::to_string(TEXT_LIMIT) + " characters";
    return FORMAT_REFUSED;
  }
  if (formatted == out) return FORMAT_UNCHANGED;
  out = formatted;
  return FORMAT_CHANGED;
}

}  // namespace basic
