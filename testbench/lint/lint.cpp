// The checker's analysis of one program text: the syntax pass, then the
// warnings. Every line is walked as the device walks it (find_line_end,
// next_word, classify_statement, parse_line and the decoders), and the
// block and call warnings ask the device's own DO WHILE and CALL handlers
// where they would go.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calendar/calendar.h"
#include "parse/classify.h"
#include "state/console.h"
#include "parse/decode.h"
#include "exec/exec.h"
#include "parse/line_parser.h"
#include "parse/words.h"
#include "testbench/line_numbers.h"
#include "lint.h"
#include "testbench/names.h"
#include "state/points.h"
#include "diag/report.h"
#include "parse/scanner.h"
#include "state/snapshot.h"
#include "state/state.h"

namespace basic {

namespace {

// ---- The text being checked and what was found ----

// One line of the text, as the walk over it found it.
struct Line {
  int16_t start;        // line_start
  int16_t end;          // line_end
  int8_t code;          // statement code (also of a line that fails later), -1 when it does not classify, STMT_BLANK for none
  int16_t first;        // position of its first word
  int8_t var_type;      // target kind (FOR, NEXT)
  int8_t var_id;        // target index
  int16_t name_start;   // CALL name or SUB name
  int16_t name_end;     // just after it
};

// What one check works on and what it found so far: made by lint_text,
// passed along to every check.
struct Lint {
  const LintSettings* settings = nullptr;  // the warnings chosen and the form
  const char* text = nullptr;              // the device's text (up to the first NUL)
  int text_size = 0;                       // its length
  std::vector<Diagnostic> found;           // the diagnostics so far, in the order found
  std::vector<Line> lines;                 // every line walked so far, in text order
  int failures = 0;                        // lines the syntax pass failed
  std::vector<int> call_target;            // by line: the index of the SUB line a CALL goes to; -1 none
};


// Records a diagnostic at a text position: an error (warning -1) always,
// a warning only when it is chosen.
void add(Lint& lint, int8_t warning, int position, const std::string& message) {
  if (warning >= 0 && !lint.settings->enabled[static_cast<size_t>(warning)]) return;
  Diagnostic d;
  d.line = editor_line(position);
  d.column = editor_column(lint.text, std::min(position, lint.text_size));
  d.error = warning < 0;
  d.warning = warning;
  d.title = warning < 0 ? "syntax" : "";
  d.text = message;
  lint.found.push_back(d);
}

void warn(Lint& lint, WarningId id, int position, const std::string& message) { add(lint, id, position, message); }

// The raw text from..to (exclusive), between quotes.
std::string quoted(Lint& lint, int from, int to) {
  if (to < from) to = from;
  return "'" + std::string(lint.text + from, static_cast<size_t>(to - from)) + "'";
}

std::string quoted_word(const std::string& word) { return "'" + word + "'"; }

std::string lowered(const std::string& word) {
  std::string s = word;
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

// ---- Words of a line, as next_word delivers them ----

struct Word {
  int16_t start;     // position of its first character
  int16_t end;       // just after its last character
  std::string text;  // as written
  bool cut;          // delivered at 20 characters with more word characters after it
};

bool is_word_character(char c) { return c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\'' && c != '\0'; }

// The words from position from up to the line end (command.line_end), as
// the scanner delivers them.
std::vector<Word> words_from(Lint& lint, int from) {
  std::vector<Word> words;
  machine.code_index = static_cast<int16_t>(from);
  Token token;
  for (;;) {
    const int n = next_word(token);
    if (n == 0) break;
    Word w;
    w.start = last_word_start;
    w.end = static_cast<int16_t>(last_word_start + n);
    w.text.assign(token.data(), static_cast<size_t>(n));
    w.cut = n == TOKEN_CAPACITY && w.end < command.line_end && is_word_character(lint.text[w.end]);
    words.push_back(w);
  }
  return words;
}

// Where words[first..] run in the text (from its first character to just
// after the last word's); false when there is no such word.
bool rest_of(const std::vector<Word>& words, size_t first, int& from, int& to) {
  if (first >= words.size()) return false;
  from = words[first].start;
  to = words.back().end;
  return true;
}

// ---- What the operand decoder reads: every variable holds a value of its own ----

// The value that element i of array k holds while the lint runs: small
// whole numbers, distinct, that fit the byte arrays too.
float marker(size_t k, int i) { return static_cast<float>(1 + static_cast<int>(k) * 21 + i); }
// The clock while the lint runs: a day count and a time of day that no
// marker takes.
constexpr uint32_t MARK_DAY = 20000;
constexpr uint32_t MARK_SECONDS = 50000;

void fill_markers() {
  for (size_t k = 0; k < point_arrays.size(); k++) {
    const PointArray& array = point_arrays[k];
    for (int i = 0; i < array.size; i++) {
      const float v = marker(k, i);
      switch (array.element) {
        case ELEMENT_FLOAT: static_cast<float*>(array.data)[i] = v; break;
        case ELEMENT_BYTE: static_cast<uint8_t*>(array.data)[i] = static_cast<uint8_t>(v); break;
        case ELEMENT_COUNT: static_cast<uint32_t*>(array.data)[i] = static_cast<uint32_t>(v); break;
      }
    }
  }
  clock = MARK_DAY * 86400u + MARK_SECONDS;
}

// The name whose variable holds value, or "" for none.
std::string name_of_marker(float value) {
  if (value == static_cast<float>(MARK_SECONDS)) return "time";
  if (value == static_cast<float>(MARK_DAY)) return "date";
  for (size_t k = 0; k < point_arrays.size(); k++) {
    const PointArray& array = point_arrays[k];
    for (int i = 0; i < array.named; i++) {
      if (marker(k, i) == value) return point_name(array.var_type, static_cast<int8_t>(array.first_id + i));
    }
  }
  return "";
}

// Whether word spells name, also with a leading zero before a one-digit
// number (relay05 for relay5).
bool spells(const std::string& word, const std::string& name) {
  if (word == name) return true;
  const size_t digits = name.find_first_of("0123456789");
  if (digits == std::string::npos || digits + 1 != name.size()) return false;
  return word == name.substr(0, digits) + "0" + name.substr(digits);
}

// The row of point_arrays whose prefix begins word the longest, or nullptr.
const PointArray* family_of(const std::string& word) {
  const PointArray* best = nullptr;
  for (const PointArray& array : point_arrays) {
    const size_t n = strlen(array.prefix);
    if (n == 0 || word.compare(0, n, array.prefix) != 0) continue;
    if (best == nullptr || n > strlen(best->prefix)) best = &array;
  }
  return best;
}

std::string range_of(const PointArray& array) {
  const int first = array.prefix[0] == '\0' ? 0 : array.first_number;
  return std::string(array.prefix) + std::to_string(first) + " to " + array.prefix +
         std::to_string(first + array.named - 1);
}

const PointArray* array_of_type(int8_t var_type) {
  for (const PointArray& array : point_arrays) {
    if (array.var_type == var_type && var_type != VT_IO) return &array;
  }
  return nullptr;
}

std::string format_value(float v) {
  char buffer[48];
  const double d = static_cast<double>(v);
  if (d == std::floor(d) && std::fabs(d) < 1e17) {
    snprintf(buffer, sizeof buffer, "%.0f", d);
  } else {
    snprintf(buffer, sizeof buffer, "%.7g", d);
  }
  return buffer;
}



const char* statement_name(int8_t code) {
  const StatementWord* w = statement_word(code);
  return w == nullptr ? "?" : w->shown;
}

// The row of first_words that gives code by the first word alone
// ("endif", "do", "end", "let", ...); nullptr for the forms of two words
// only (DO WHILE, END SUB).
const KeywordWord* alone_keyword(int8_t code) {
  for (const KeywordWord& k : first_words) {
    if (k.code == code) return &k;
  }
  return nullptr;
}

// The row of second_words that gives code (DO WHILE, END IF, END SUB);
// nullptr for the others.
const KeywordWord* second_keyword(int8_t code) {
  for (const KeywordWord& k : second_words) {
    if (k.code == code) return &k;
  }
  return nullptr;
}

bool is_proper_prefix(const std::string& word, const char* keyword) {
  return !word.empty() && word.size() < strlen(keyword) && strncmp(keyword, word.c_str(), word.size()) == 0;
}

// Whether word falls short of a second word after code: "end su", "do whil".
bool short_of_second(const std::string& word, int8_t code) {
  for (const KeywordWord& k : second_words) {
    if (k.after == code && is_proper_prefix(word, k.word)) return true;
  }
  return false;
}

// The first word, and the second for "do" and "end", read as their
// keywords (the classifier's rule of parse/words.h). Returns how many
// words the classifier consumed.
size_t check_keywords(Lint& lint, int8_t code, const std::vector<Word>& words, bool& reported) {
  reported = false;
  const std::string w0 = lowered(words[0].text);
  const KeywordWord* alone = alone_keyword(code);
  const KeywordWord* second = second_keyword(code);
  // ENDIF is one word when the first begins "endif", else END IF.
  const bool one_word_form = alone != nullptr && w0.compare(0, strlen(alone->word), alone->word) == 0;
  const bool two_words = reads_second_word(code) || (second != nullptr && !one_word_form);
  const size_t consumed = two_words && words.size() >= 2 ? 2 : 1;
  const std::string w1 = consumed == 2 ? lowered(words[1].text) : "";
  const int from = words[0].start;
  const int to = words[consumed - 1].end;
  if (code == STMT_REM || (alone == nullptr && second == nullptr)) return consumed;  // the latter: no statement
  auto report = [&](const std::string& what) {
    warn(lint, W_KEYWORD_PREFIX, from, quoted(lint, from, to) + " is read as " + what);
    reported = true;
  };
  if (code == STMT_END) {
    if (w0 != alone->word || short_of_second(w1, code)) report("END: the program stops here");
    return consumed;
  }
  if (code == STMT_DO) {
    if (w0 != alone->word || short_of_second(w1, code)) report("a plain DO: it loops for ever");
    return consumed;
  }
  if (second != nullptr && !one_word_form) {
    if (w0 != alone_keyword(second->after)->word || w1 != second->word) report(statement_name(code));
    return consumed;
  }
  if (w0 != alone->word) report(statement_name(code));
  return consumed;
}

void report_ignored(Lint& lint, const std::vector<Word>& words, size_t first, const std::string& why) {
  int from;
  int to;
  if (!rest_of(words, first, from, to)) return;
  warn(lint, W_IGNORED_WORDS, from, quoted(lint, from, to) + " is ignored: " + why);
}

// A number word, a date or time literal or a name in an operand's place.
void check_operand(Lint& lint, const Word& w) {
  const char* s = w.text.c_str();
  const int length = static_cast<int>(w.text.size());
  if (is_number_word(s, length)) {
    float value = 0;
    parse_number(s, value);
    // A plain decimal: an optional minus, digits, an optional point and digits.
    size_t i = s[0] == '-' ? 1 : 0;
    size_t digits = 0;
    while (i < w.text.size() && is_digit(s[i])) i++, digits++;
    if (i < w.text.size() && s[i] == '.') {
      i++;
      while (i < w.text.size() && is_digit(s[i])) i++, digits++;
    }
    const bool plain = i == w.text.size() && digits > 0;
    if (!plain) {
      warn(lint, W_NUMBER_LITERAL, w.start, quoted_word(w.text) + " is read as " + format_value(value));
    } else if (length > 16) {
      warn(lint, W_NUMBER_LITERAL, w.start,
           quoted_word(w.text) + " is read as " + format_value(value) + ": only the first 16 characters of a number count");
    } else {
      const double exact = strtod(s, nullptr);
      if (std::fabs(exact) > 16777216.0 && static_cast<double>(value) != exact) {
        warn(lint, W_NUMBER_LITERAL, w.start,
             quoted_word(w.text) + " is read as " + format_value(value) + ": numbers have single precision");
      }
    }
    return;
  }
  if (length > 5 && s[2] == '/' && s[5] == '/') {
    if (parse_date_literal(s) < 0) {
      warn(lint, W_NUMBER_LITERAL, w.start, quoted_word(w.text) + " is read as 0: a date is written mm/dd/yyyy");
    }
    return;
  }
  if (length > 5 && s[2] == ':' && s[5] == ':') {
    if (parse_time_literal(s) < 0) {
      warn(lint, W_NUMBER_LITERAL, w.start, quoted_word(w.text) + " is read as 0: a time is written hh:mm:ss");
    }
    return;
  }
}

// The name that an operand word read, from the value it gave.
void check_operand_name(Lint& lint, const Word& w, float value) {
  const char* s = w.text.c_str();
  const int length = static_cast<int>(w.text.size());
  if (is_number_word(s, length)) return;
  if (length > 5 && (s[2] == '/' || s[2] == ':') && s[5] == s[2]) return;
  const std::string name = name_of_marker(value);
  if (name.empty()) return;
  if (!spells(lowered(w.text), name)) {
    warn(lint, W_NAME_SPELLING, w.start, quoted_word(w.text) + " is read as " + name);
  }
}

// The consequence of a target that names nothing, by statement.
std::string fails_or_zero(int8_t code, int8_t var_id) {
  if (code == STMT_LET || code == STMT_FOR || code == STMT_NEXT || var_id == NONE) {
    return std::string(statement_name(code)) + " fails when it runs";
  }
  return "it reads as 0";
}

// The target of LET, IF, FOR, NEXT and DO WHILE. Returns true when the
// warning said everything about the line (the parser stopped there).
bool check_target(Lint& lint, int8_t code, const Word& w, int8_t var_type, int8_t var_id,
                  const std::vector<Word>& words, size_t index) {
  const std::string word = lowered(w.text);
  if (var_type == NONE) {
    std::string message = quoted_word(w.text) + " names nothing";
    const bool ascii = std::all_of(w.text.begin(), w.text.end(), [](char c) { return static_cast<uint8_t>(c) <= 0x7F; });
    if (ascii && w.text.find_first_of("=<>+-*/%") != std::string::npos) message += " (operators need blanks around them)";
    int from;
    int to;
    if (rest_of(words, index + 1, from, to)) message += ": " + quoted(lint, from, to) + " is not read, and";
    else message += ":";
    warn(lint, W_UNKNOWN_NAME, w.start, message + " " + statement_name(code) + " fails when it runs");
    return true;
  }
  if (var_type == VT_NOTHING) {
    const PointArray* family = family_of(word);
    std::string message = quoted_word(w.text) + " names no point";
    if (family != nullptr) message += " (" + range_of(*family) + ")";
    warn(lint, W_UNKNOWN_NAME, w.start, message + ": " + fails_or_zero(code, var_id));
    return code == STMT_FOR || code == STMT_NEXT;
  }
  const PointArray* array = array_of_type(var_type);
  if (array != nullptr && var_type != VT_LETTER && (var_id < 0 || var_id >= array->named)) {
    warn(lint, W_UNKNOWN_NAME, w.start,
         quoted_word(w.text) + " names nothing (" + range_of(*array) + "): " + fails_or_zero(code, var_id));
    return code == STMT_FOR || code == STMT_NEXT;
  }
  if (var_type == VT_TIME || var_type == VT_DATE) {
    const char* name = var_type == VT_TIME ? "time" : "date";
    if (code == STMT_LET) {
      std::string message = quoted_word(w.text) + (word == name ? "" : std::string(" is read as ") + name + ", and") +
                            " is the clock's " + (var_type == VT_TIME ? "time of day" : "date") +
                            ", which cannot be assigned: LET fails when it runs";
      warn(lint, W_READ_ONLY, w.start, message);
      return true;
    }
    if (word != name) warn(lint, W_NAME_SPELLING, w.start, quoted_word(w.text) + " is read as " + name);
  } else {
    const std::string name = point_name(var_type, var_id);
    if (!spells(word, name)) warn(lint, W_NAME_SPELLING, w.start, quoted_word(w.text) + " is read as " + name);
  }
  if ((code == STMT_FOR || code == STMT_NEXT) && var_type != VT_LETTER) {
    warn(lint, W_FOR_NEXT, w.start,
         std::string(statement_name(code)) + " counts only the letters a to j: it fails when it runs");
    return true;
  }
  return false;
}

// LET, IF, FOR, NEXT and DO WHILE after a successful parse.
void check_assignment_form(Lint& lint, int8_t code, const std::vector<Word>& words, size_t kw,
                           const CommandStruct& parsed, const float* operand_values) {
  if (words.size() <= kw) return;
  if (check_target(lint, code, words[kw], parsed.var_type, parsed.var_id, words, kw)) return;
  if (code == STMT_NEXT) {
    report_ignored(lint, words, kw + 1, "NEXT reads only its letter");
    return;
  }
  // The parse read the comparison and the first operand, and with an
  // operator the operator and the second operand: those words are there.
  if (words.size() < kw + (parsed.op == NONE ? 3 : 5)) return;
  const Word& compare = words[kw + 1];
  if (code == STMT_LET && parsed.comp_assign_op != CMP_EQ) {
    warn(lint, W_OPERATOR, compare.start,
         "LET assigns only with '=': " + quoted_word(compare.text) + " fails when it runs");
  }
  const Word& first = words[kw + 2];
  check_operand(lint, first);
  check_operand_name(lint, first, operand_values[0]);
  const bool minus_one_fails = code == STMT_IF || code == STMT_DO_WHILE || code == STMT_FOR;
  if (minus_one_fails && parsed.fop1 == -1.0f && is_number_word(first.text.c_str(), static_cast<int>(first.text.size()))) {
    warn(lint, W_MINUS_ONE, first.start,
         quoted_word(first.text) + " is -1, which the device takes for no operand: " + statement_name(code) +
             " fails when it runs (write 0 - 1)");
  }
  if (parsed.op == NONE) {
    if (code == STMT_FOR) {
      warn(lint, W_FOR_NEXT, first.start, "FOR needs TO and a limit: it fails when it runs");
      return;
    }
    const char* why = code == STMT_LET ? "the expression ends before it" : "a condition is one comparison";
    report_ignored(lint, words, kw + 3, why);
    return;
  }
  const Word& op = words[kw + 3];
  if (code == STMT_FOR && parsed.op != OP_TO) {
    warn(lint, W_FOR_NEXT, op.start, "FOR needs TO: " + quoted_word(op.text) + " makes it fail when it runs");
  } else if (code != STMT_FOR && parsed.op == OP_TO) {
    warn(lint, W_OPERATOR, op.start, quoted_word(op.text) + " is read as TO: the expression is 0");
  } else if (op.text.size() == 2 && parsed.op != OP_TO) {
    warn(lint, W_OPERATOR, op.start, quoted_word(op.text) + " is read as '" + op.text.substr(0, 1) + "'");
  } else if (op.text.size() == 2 && lowered(op.text) != "to") {
    warn(lint, W_OPERATOR, op.start, quoted_word(op.text) + " is read as TO");
  }
  const Word& second = words[kw + 4];
  check_operand(lint, second);
  check_operand_name(lint, second, operand_values[1]);
  if (code == STMT_FOR && parsed.fop2 == -1.0f && is_number_word(second.text.c_str(), static_cast<int>(second.text.size()))) {
    warn(lint, W_MINUS_ONE, second.start,
         quoted_word(second.text) + " is -1, which the device takes for no operand: FOR fails when it runs");
  }
  if (code == STMT_FOR) {
    const bool step = words.size() > kw + 5 && lowered(words[kw + 5].text) == "step";
    report_ignored(lint, words, kw + 5, step ? "FOR counts by 1" : "FOR reads nothing after its limit");
  } else {
    report_ignored(lint, words, kw + 5, "an expression has one operator");
  }
}

// Whether word, lowered, is a name of some variable, point or clock value.
bool looks_like_name(const std::string& word) {
  const std::string w = lowered(word);
  int8_t t;
  int8_t id;
  return w == "time" || w == "date" || parse_point_name(w, t, id);
}

// The PRINT argument, read from where the classifier left the line, as
// parse_print_item read it (parsed): a tab before it, a string without
// its closing quote or empty, words after the item, and an item that
// prints another thing than it names.
void check_print(Lint& lint, int after_keyword, const CommandStruct& parsed) {
  const int end = parsed.line_end;
  int a = after_keyword;
  while (a < end && lint.text[a] == ' ') a++;
  if (a >= end) return;
  if (lint.text[a] == '\t') {
    machine.code_index = static_cast<int16_t>(a);
    const std::vector<Word> rest = words_from(lint, a);
    if (!rest.empty()) {
      warn(lint, W_PRINT_ITEM, a,
           "a tab before the argument: PRINT prints a line break, and " +
               quoted(lint, rest.front().start, rest.back().end) + " is not read (use a blank)");
    }
    return;
  }
  if (lint.text[a] == '\'') return;
  if (lint.text[a] == '"') {
    const int closing = parsed.str_end + 1;
    if (closing >= end || lint.text[closing] != '"') {
      warn(lint, W_PRINT_ITEM, a, "the string has no closing quote: it runs to the end of the line");
      return;
    }
    if (parsed.str_end < parsed.str_start) warn(lint, W_PRINT_ITEM, a, "an empty string: PRINT fails when it runs");
    report_ignored(lint, words_from(lint, closing + 1), 0, "PRINT prints one item");
    return;
  }
  const std::vector<Word> item = words_from(lint, a);
  if (item.empty()) return;
  const Word& w = item[0];
  report_ignored(lint, item, 1, "PRINT prints one item");
  const std::string word = lowered(w.text);
  switch (parsed.var_type) {
    case VT_NEWLINE:
      if (looks_like_name(w.text)) {
        warn(lint, W_CASE, w.start, quoted_word(w.text) + " prints a line break: PRINT reads names in lower case");
      } else if (is_number_word(w.text.c_str(), static_cast<int>(w.text.size()))) {
        warn(lint, W_PRINT_ITEM, w.start, quoted_word(w.text) + " prints a line break: PRINT prints no numbers");
      }
      return;
    case VT_TIME:
    case VT_DATE: {
      const char* name = parsed.var_type == VT_TIME ? "time" : "date";
      if (word != name) warn(lint, W_NAME_SPELLING, w.start, quoted_word(w.text) + " prints " + name);
      return;
    }
    case VT_EVENT_TIME:
    case VT_EVENT_DATE: {
      const char* prefix = parsed.var_type == VT_EVENT_TIME ? "et" : "ed";
      const int n = parsed.var_id;
      std::string message = quoted_word(w.text) + " prints the element that ";
      if (n + 1 <= 9) {
        message += std::string("LET and IF call ") + prefix + std::to_string(n + 1);
      } else {
        message += "no LET or IF name reaches";
      }
      warn(lint, W_NAME_SPELLING, w.start, message + ": PRINT counts from " + prefix + "0");
      return;
    }
    case VT_TIMER:
    case VT_EXTVAR: {
      const PointArray* array = array_of_type(parsed.var_type);
      if (array != nullptr && (parsed.var_id < 0 || parsed.var_id >= array->named)) {
        warn(lint, W_UNKNOWN_NAME, w.start,
             quoted_word(w.text) + " names nothing (" + range_of(*array) + "): it prints 0");
        return;
      }
      break;
    }
    default: break;
  }
  const std::string name = point_name(parsed.var_type, parsed.var_id);
  if (name != "?" && !spells(w.text, name)) {
    warn(lint, W_NAME_SPELLING, w.start, quoted_word(w.text) + " prints " + name);
  }
}

// The EMAIL argument as parse_email_item read it (parsed: fop1 the kind,
// fop2 the number): no point, a point EMAIL does not know, a number below
// 1, another spelling of a point.
void check_email(Lint& lint, int after_keyword, const CommandStruct& parsed) {
  const std::vector<Word> words = words_from(lint, after_keyword);
  if (words.empty()) {
    warn(lint, W_EMAIL_ITEM, parsed.line_start, "EMAIL without a point sends nothing");
    return;
  }
  const Word& w = words[0];
  report_ignored(lint, words, 1, "EMAIL reads one point");
  const int kind = static_cast<int>(parsed.fop1);
  if (kind < 0 || kind > 3) {
    warn(lint, W_EMAIL_ITEM, w.start,
         quoted_word(w.text) + " sends nothing: EMAIL knows temp1 to temp8, input1 to input20, ana1 to ana20 and relay1 to relay20");
    return;
  }
  const int n = static_cast<int>(parsed.fop2);
  static const char* const prefixes[] = {"temp", "input", "ana", "relay"};
  if (n < 0) {
    warn(lint, W_EMAIL_ITEM, w.start, quoted_word(w.text) + " reports point number " + std::to_string(n + 1) + ", which does not exist");
    return;
  }
  const std::string name = prefixes[kind] + std::to_string(n + 1);
  if (!spells(lowered(w.text), name)) warn(lint, W_NAME_SPELLING, w.start, quoted_word(w.text) + " is read as " + name);
}

// One terminated line that parsed (parsed is its CommandStruct, words
// its words, operand_values what its operands read); fills the name
// fields of line for CALL and SUB.
void check_statement(Lint& lint, Line& line, const std::vector<Word>& words, const CommandStruct& parsed,
                     const float* operand_values) {
  const int8_t code = parsed.code;
  if (code == STMT_BLANK || words.empty()) return;
  bool keyword_reported = false;
  const size_t consumed = check_keywords(lint, code, words, keyword_reported);
  // Where the classifier left the scan.
  machine.code_index = parsed.line_start;
  classify_statement();
  const int after_keyword = machine.code_index;

  if (code != STMT_REM && code != STMT_PRINT && code != STMT_CALL) {
    for (const Word& w : words) {
      if (w.cut) {
        warn(lint, W_LONG_WORD, w.start,
             quoted_word(w.text) + "... is cut after 20 characters: the rest is read as another word");
      }
    }
  }
  switch (code) {
    case STMT_LET:
    case STMT_IF:
    case STMT_FOR:
    case STMT_NEXT:
    case STMT_DO_WHILE: check_assignment_form(lint, code, words, consumed, parsed, operand_values); break;
    case STMT_PRINT: check_print(lint, after_keyword, parsed); break;
    case STMT_EMAIL: check_email(lint, after_keyword, parsed); break;
    case STMT_CALL:
      line.name_start = parsed.str_start;
      line.name_end = static_cast<int16_t>(parsed.str_end + 1);
      report_ignored(lint, words_from(lint, parsed.str_end + 1), 0, "CALL reads one name");
      break;
    case STMT_SUB: {
      const std::vector<Word> rest = words_from(lint, after_keyword);
      if (!rest.empty()) {
        line.name_start = rest[0].start;
        line.name_end = rest[0].end;
      }
      report_ignored(lint, rest, 1, "SUB reads only its name");
      break;
    }
    case STMT_REM: break;
    case STMT_DO:
      if (consumed == 2 && !keyword_reported) {
        report_ignored(lint, words, 1, "a plain DO loops for ever; DO WHILE tests a condition");
      } else {
        report_ignored(lint, words, consumed, "DO reads nothing after it");
      }
      break;
    case STMT_END:
      if (!keyword_reported) report_ignored(lint, words, 1, "END stops the program here");
      break;
    case STMT_LOG: report_ignored(lint, words, consumed, "LOG writes no text of its own"); break;
    default:
      report_ignored(lint, words, consumed, std::string(statement_name(code)) + " reads nothing after it");
      break;
  }
}

// ---- Bytes ----

// The file's bytes: a byte order mark, a NUL before the end, carriage
// returns alone in a text of line feeds, the device's size.
void check_bytes(Lint& lint, const char* bytes, size_t size) {
  const bool bom = size >= 3 && static_cast<uint8_t>(bytes[0]) == 0xEF && static_cast<uint8_t>(bytes[1]) == 0xBB &&
                   static_cast<uint8_t>(bytes[2]) == 0xBF;
  if (bom) {
    warn(lint, W_BOM, 0, "the file begins with a byte order mark: the device reads it as part of the first word (save without BOM)");
  }
  if (static_cast<size_t>(lint.text_size) < size) {
    warn(lint, W_NUL, lint.text_size,
         "a NUL character: the device's text ends here, and the " + std::to_string(size - static_cast<size_t>(lint.text_size) - 1) +
             " bytes after it are never read");
  }
  const bool has_lf = memchr(lint.text, '\n', static_cast<size_t>(lint.text_size)) != nullptr;
  for (int i = 0; has_lf && i < lint.text_size; i++) {
    if (lint.text[i] == '\r' && (i + 1 >= lint.text_size || lint.text[i + 1] != '\n')) {
      warn(lint, W_LONE_CR, i, "a carriage return without a line feed: the device ends the line here");
    }
  }
  if (lint.text_size > DEVICE_TEXT_LIMIT) {
    // An error: such a program cannot go onto a device (the run here runs
    // it all the same).
    Diagnostic d{0, 0, true, W_TOO_LARGE, "too-large", ""};
    d.text = "the program has " + std::to_string(lint.text_size) + " characters; the device holds at most " +
             std::to_string(DEVICE_TEXT_LIMIT);
    if (lint.settings->enabled[W_TOO_LARGE]) lint.found.push_back(d);
  }
}

// Bytes above 0x7F where the device reads words: outside comments, REM
// lines and PRINT strings.
void check_non_ascii(Lint& lint, const Line& line, const CommandStruct& parsed) {
  if (line.code == STMT_REM) return;
  int string_from = -1;
  int string_to = -1;
  if (line.code == STMT_PRINT && parsed.str_start >= 0) {
    string_from = parsed.str_start;
    string_to = parsed.str_end + 1;
  }
  const int first =
      line.start == 0 && lint.text_size >= 3 && static_cast<uint8_t>(lint.text[0]) == 0xEF ? 3 : line.start;
  for (int i = first; i < line.end; i++) {
    if (i >= string_from && i <= string_to) continue;
    if (lint.text[i] == '\'') return;
    const uint8_t c = static_cast<uint8_t>(lint.text[i]);
    if (c <= 0x7F) continue;
    char hex[8];
    snprintf(hex, sizeof hex, "0x%02X", c);
    if (c == 0xC2 && i + 1 < line.end && static_cast<uint8_t>(lint.text[i + 1]) == 0xA0) {
      warn(lint, W_NON_ASCII, i, "a no-break space: the device takes it for a letter, so the words on both sides are one word");
    } else {
      warn(lint, W_NON_ASCII, i,
           std::string("byte ") + hex + " is not ASCII: the device takes it for a letter of the word");
    }
    return;
  }
}

// Text after the last line end: never a statement line on the device.
// Loud when it is an END.
void check_last_line(Lint& lint, bool end_seen) {
  if (lint.text_size == 0 || lint.text[lint.text_size - 1] == '\n' || lint.text[lint.text_size - 1] == '\r') return;
  int start = lint.text_size;
  while (start > 0 && lint.text[start - 1] != '\n' && lint.text[start - 1] != '\r') start--;
  clear_command();
  command.line_start = static_cast<int16_t>(start);
  command.line_end = static_cast<int16_t>(lint.text_size);
  machine.code_index = static_cast<int16_t>(start);
  Token token;
  if (next_word(token) == 0) return;  // only blanks or a comment
  machine.code_index = static_cast<int16_t>(start);
  const int8_t code = classify_statement();
  machine.error_code = ERR_NONE;
  int p = start;
  while (p < lint.text_size && (lint.text[p] == ' ' || lint.text[p] == '\t')) p++;
  if (code == STMT_END) {
    warn(lint, W_LAST_LINE, p,
         std::string("END STANDS ON THE LAST LINE WITHOUT A LINE BREAK: the device never sees it") +
             (end_seen ? "" : ", and the program has no END") + " (end the file with a line break)");
  } else {
    warn(lint, W_LAST_LINE, p, "the last line has no line break: the device never runs it");
  }
}

// ---- The syntax pass ----

// Where the failing word of a line is: the first word for a missing
// statement or a CALL name, the PRINT argument, else the word read last.
int first_word_of(int from) {
  int p = from;
  while (p < command.line_end && (machine.code[p] == ' ' || machine.code[p] == '\t')) p++;
  return p;
}

void collect_failure(void* context) {
  Lint& lint = *static_cast<Lint*>(context);
  lint.failures++;
  int position;
  switch (machine.error_code) {
    case ERR_MISSING_STATEMENT:
    case ERR_SUBROUTINE_NOT_FOUND: position = first_word_of(command.line_start); break;
    case ERR_BAD_PRINT_STATEMENT: {
      position = machine.code_index;
      while (position < command.line_end && machine.code[position] == ' ') position++;
      break;
    }
    default: position = last_word_start >= 0 ? last_word_start : first_word_of(command.line_start); break;
  }
  add(lint, -1, position, error_message(machine.error_code));
}

// ---- Blocks, calls and the subroutine area ----

std::string on_line(int position) { return "line " + std::to_string(editor_line(position)); }

struct Open {
  size_t line;   // index into lines
  int8_t kind;   // STMT_IF, STMT_DO (plain or WHILE), STMT_FOR
  int elses;     // ELSE lines met (IF)
};

const char* closer_of(int8_t kind) { return statement_name(statement_word(kind)->closer); }

int8_t kind_of(int8_t code) {
  if (code == STMT_IF) return STMT_IF;
  if (code == STMT_DO || code == STMT_DO_WHILE) return STMT_DO;
  if (code == STMT_FOR) return STMT_FOR;
  return 0;
}

int16_t do_while_exit(const Line& line);

// What an opener without its closer does.
std::string unclosed_consequence(const Line& opener) {
  switch (opener.code) {
    case STMT_IF: return "when its condition is false, every line after it is skipped, END included";
    case STMT_DO: return "its body runs once";
    case STMT_DO_WHILE: return "its body runs once";
    default: return "its body runs once";
  }
}

// Pairs the blocks of the lines from..to (exclusive): the main program or
// one subroutine. Loops are closed by their own closers only.
void check_region(Lint& lint, size_t from, size_t to, bool main_program) {
  std::vector<Open> open;
  int depth[3] = {0, 0, 0};  // IF, DO, FOR open
  auto slot = [](int8_t kind) { return kind == STMT_IF ? 0 : kind == STMT_DO ? 1 : 2; };
  for (size_t i = from; i < to; i++) {
    const Line& line = lint.lines[i];
    const int8_t code = line.code;
    const int8_t kind = kind_of(code);
    if (kind != 0) {
      const int s = slot(kind);
      depth[s]++;
      if (depth[s] > STACK_DEPTH) {
        warn(lint, W_STACK_DEPTH, line.first,
             std::string("a sixth nested ") + statement_name(code) + ": the device holds five, and it fails when it runs");
      }
      open.push_back({i, kind, 0});
      continue;
    }
    if (code == STMT_ELSE) {
      if (open.empty() || open.back().kind != STMT_IF) {
        bool any_if = false;
        for (const Open& o : open) any_if = any_if || o.kind == STMT_IF;
        if (!any_if) {
          warn(lint, W_BLOCK_PAIRING, line.first, "ELSE without IF: it fails when it runs");
          continue;
        }
        while (open.back().kind != STMT_IF) {
          const Open o = open.back();
          warn(lint, W_BLOCK_PAIRING, lint.lines[o.line].first,
               std::string(statement_name(lint.lines[o.line].code)) + " has no " + closer_of(o.kind) + " before the ELSE on " +
                   on_line(line.first));
          depth[slot(o.kind)]--;
          open.pop_back();
        }
      }
      open.back().elses++;
      if (open.back().elses == 2) {
        warn(lint, W_BLOCK_PAIRING, line.first,
             "a second ELSE in one IF: it flips the branch again, so the lines after it run when the condition holds");
      }
      continue;
    }
    int8_t closes = 0;
    if (code == STMT_ENDIF) closes = STMT_IF;
    if (code == STMT_LOOP) closes = STMT_DO;
    if (code == STMT_NEXT) closes = STMT_FOR;
    if (closes == 0) continue;
    bool found_opener = false;
    for (const Open& o : open) found_opener = found_opener || o.kind == closes;
    if (!found_opener) {
      const char* opener = closes == STMT_IF ? "IF" : closes == STMT_DO ? "DO" : "FOR";
      warn(lint, W_BLOCK_PAIRING, line.first,
           std::string(statement_name(code)) + " without " + opener + ": it fails when it runs");
      continue;
    }
    while (open.back().kind != closes) {
      const Open o = open.back();
      const Line& opener = lint.lines[o.line];
      std::string message = std::string(statement_name(opener.code)) + " has no " + closer_of(o.kind) + " before the " +
                            statement_name(code) + " on " + on_line(line.first);
      if (o.kind == STMT_IF && closes != STMT_IF) {
        message += ": each pass of the loop leaves one more IF open, and the sixth pass fails";
      }
      warn(lint, W_BLOCK_PAIRING, opener.first, message);
      depth[slot(o.kind)]--;
      open.pop_back();
    }
    const Open o = open.back();
    if (code == STMT_NEXT && lint.lines[o.line].var_type == VT_LETTER && line.var_type == VT_LETTER &&
        lint.lines[o.line].var_id != line.var_id) {
      const std::string opened(1, static_cast<char>('a' + lint.lines[o.line].var_id));
      const std::string closed(1, static_cast<char>('a' + line.var_id));
      warn(lint, W_NEXT_LETTER, line.first,
           "NEXT " + closed + " closes the FOR of " + opened + " on " + on_line(lint.lines[o.line].first) +
               ": it jumps back into that loop and counts " + closed + " toward its own limit");
    }
    depth[slot(o.kind)]--;
    open.pop_back();
  }
  for (const Open& o : open) {
    const Line& opener = lint.lines[o.line];
    std::string consequence = unclosed_consequence(opener);
    if (opener.code == STMT_DO_WHILE && do_while_exit(opener) >= machine.code_size) {
      consequence += ", and a false condition goes on at the end of the text, where the run fails";
    }
    warn(lint, W_BLOCK_PAIRING, opener.first,
         std::string(statement_name(opener.code)) + " has no " + closer_of(o.kind) +
             (main_program ? " before the subroutines" : " in its subroutine") + ": " + consequence);
  }
}

// The SUB line that a CALL on line i finds, by the device's own handler,
// or -1 (with error_code telling why).
int16_t called_sub(const Line& call) {
  clear_command();
  command.code = STMT_CALL;
  command.line_start = call.start;
  command.line_end = call.end;
  command.str_start = call.name_start;
  command.str_end = static_cast<int16_t>(call.name_end - 1);
  machine.call_sp = NONE;
  machine.line_pos = call.start;
  machine.error_code = ERR_NONE;
  const int8_t result = exec_call();
  machine.call_sp = NONE;
  return result == 1 ? machine.line_pos : static_cast<int16_t>(NONE);
}

// Where a DO WHILE whose condition is false goes on, by the device's own
// handler: the start of the line after its LOOP, or -1 when the scan fails.
int16_t do_while_exit(const Line& line) {
  clear_command();
  command.code = STMT_DO_WHILE;
  command.line_start = line.start;
  command.line_end = line.end;
  command.var_type = VT_NOTHING;  // reads 0
  command.var_id = 0;
  command.comp_assign_op = CMP_EQ;
  command.fop1 = 1.0f;  // 0 = 1 is false
  machine.do_sp = NONE;
  machine.line_pos = line.start;
  const int8_t result = exec_do(false);
  machine.do_sp = NONE;
  machine.error_code = ERR_NONE;
  return result == 1 ? machine.line_pos : static_cast<int16_t>(NONE);
}

size_t line_index_at(Lint& lint, int position) {
  for (size_t i = 0; i < lint.lines.size(); i++) {
    if (lint.lines[i].start == position) return i;
  }
  return lint.lines.size();
}

std::string name_text(Lint& lint, const Line& line) {
  if (line.name_start < 0 || line.name_end <= line.name_start) return "";
  return std::string(lint.text + line.name_start, static_cast<size_t>(line.name_end - line.name_start));
}

// Each CALL, found by the device's own CALL handler: when it finds no SUB,
// why (case, a SUB before the last END, an apostrophe, the length);
// records call_target. And a second SUB of a name, which is never found.
void check_calls(Lint& lint, size_t sub_area) {
  lint.call_target.assign(lint.lines.size(), -1);
  std::vector<size_t> subs;  // SUB lines after END
  for (size_t i = sub_area; i < lint.lines.size(); i++) {
    if (lint.lines[i].code == STMT_SUB) subs.push_back(i);
  }
  for (size_t i = 0; i < lint.lines.size(); i++) {
    if (lint.lines[i].code != STMT_CALL || lint.lines[i].name_start < 0) continue;
    const Line& call = lint.lines[i];
    const std::string name = name_text(lint, call);
    if (machine.sub_start >= machine.code_size) {
      warn(lint, W_CALL_TARGET, call.name_start,
           "CALL " + name + " fails when it runs: nothing follows the last END, so there are no subroutines");
      continue;
    }
    const int16_t found_at = called_sub(call);
    if (found_at >= 0) {
      lint.call_target[i] = static_cast<int>(line_index_at(lint, found_at));
      continue;
    }
    std::string why;
    if (name.find('\'') != std::string::npos) {
      why = "a CALL name with an apostrophe never matches, since a SUB's name ends at one";
    } else if (name.size() > TOKEN_CAPACITY) {
      why = "a name longer than 20 characters never matches";
    } else {
      for (size_t s : subs) {
        const std::string sub_name = name_text(lint, lint.lines[s]);
        if (lowered(sub_name) == lowered(name)) {
          why = "'sub " + sub_name + "' on " + on_line(lint.lines[s].first) + " differs in case, and names are compared with their case";
          break;
        }
      }
      if (why.empty()) {
        for (size_t s = 0; s < sub_area && s < lint.lines.size(); s++) {
          if (lint.lines[s].code == STMT_SUB && lowered(name_text(lint, lint.lines[s])) == lowered(name)) {
            why = "'sub " + name_text(lint, lint.lines[s]) + "' on " + on_line(lint.lines[s].first) +
                  " stands before the last END, where CALL does not look";
            break;
          }
        }
      }
      if (why.empty()) why = "there is no 'sub " + name + "' after the last END";
    }
    warn(lint, W_CALL_TARGET, call.name_start, "CALL " + name + " finds no subroutine: " + why + " (SUBROUTINE NOT FOUND when it runs)");
  }
  // The first SUB of a name is found; a later one never is.
  for (size_t a = 0; a < subs.size(); a++) {
    for (size_t b = a + 1; b < subs.size(); b++) {
      const std::string name = name_text(lint, lint.lines[subs[a]]);
      if (!name.empty() && name == name_text(lint, lint.lines[subs[b]])) {
        warn(lint, W_CALL_TARGET, lint.lines[subs[b]].first,
             "a second 'sub " + name + "': CALL always finds the one on " + on_line(lint.lines[subs[a]].first));
      }
    }
  }
}

// The layout around the last END (at last_end; sub_area is the index of
// the first line after it): SUB and END SUB lines before it, and after
// it SUB ... END SUB blocks with nothing outside them.
void check_layout(Lint& lint, size_t sub_area, int16_t last_end) {
  // SUB lines before the last END: run into, never called.
  bool end_before = false;  // a bare END stands before the line
  for (size_t i = 0; i < sub_area && i < lint.lines.size(); i++) {
    if (lint.lines[i].code == STMT_SUB && end_before) {
      warn(lint, W_SUB_BEFORE_END, lint.lines[i].first,
           "this SUB stands before the last END, on " + on_line(last_end) +
               ", where CALL begins to look: CALL never finds it (an END inside a subroutine moves that place)");
    } else if (lint.lines[i].code == STMT_SUB) {
      warn(lint, W_SUB_BEFORE_END, lint.lines[i].first,
           "this SUB stands before the END on " + on_line(last_end) +
               ": the program runs into it, and CALL never finds it (subroutines go after the last END)");
    }
    if (lint.lines[i].code == STMT_END_SUB && !end_before) {
      warn(lint, W_BLOCK_PAIRING, lint.lines[i].first, "END SUB before the last END: reached without a CALL, it fails when it runs");
    }
    if (lint.lines[i].code == STMT_END) end_before = true;
  }
  // The subroutine area: SUB ... END SUB blocks, nothing outside them.
  size_t i = sub_area;
  bool reported_dead = false;
  while (i < lint.lines.size()) {
    const Line& line = lint.lines[i];
    if (line.code == STMT_SUB) {
      size_t j = i + 1;
      while (j < lint.lines.size() && lint.lines[j].code != STMT_END_SUB && lint.lines[j].code != STMT_SUB) j++;
      if (j >= lint.lines.size() || lint.lines[j].code == STMT_SUB) {
        warn(lint, W_BLOCK_PAIRING, line.first, "SUB has no END SUB: its body runs on into the lines after it");
        check_region(lint, i + 1, j, false);
        i = j;
        continue;
      }
      check_region(lint, i + 1, j, false);
      i = j + 1;
      reported_dead = false;
      continue;
    }
    if (line.code == STMT_END_SUB) {
      warn(lint, W_BLOCK_PAIRING, line.first, "END SUB without SUB");
    } else if (line.code != STMT_BLANK && line.code != STMT_REM && line.code != -1 && !reported_dead) {
      warn(lint, W_DEAD_CODE, line.first, "this line stands after END and outside every SUB: it never runs");
      reported_dead = true;
    }
    i++;
  }
}

// DO WHILE lines whose false condition ends elsewhere than after their
// own LOOP.
void check_do_while_scans(Lint& lint, size_t from, size_t to) {
  std::vector<size_t> open;
  std::vector<std::pair<size_t, size_t>> pairs;  // DO line, LOOP line
  for (size_t i = from; i < to; i++) {
    if (lint.lines[i].code == STMT_DO || lint.lines[i].code == STMT_DO_WHILE) open.push_back(i);
    if (lint.lines[i].code == STMT_LOOP && !open.empty()) {
      pairs.push_back({open.back(), i});
      open.pop_back();
    }
  }
  for (size_t i : open) {
    if (lint.lines[i].code != STMT_DO_WHILE) continue;
    const int16_t exit = do_while_exit(lint.lines[i]);
    const size_t landing = line_index_at(lint, exit);
    if (exit < 0 || landing == 0 || landing >= lint.lines.size()) continue;
    warn(lint, W_DO_WHILE_SCAN, lint.lines[i].first,
         "when the condition is false the device looks for its LOOP counting DO WHILE lines only, and goes on after "
         "the LOOP on " + on_line(lint.lines[landing - 1].first));
  }
  for (const auto& pair : pairs) {
    const Line& line = lint.lines[pair.first];
    if (line.code != STMT_DO_WHILE) continue;
    const int16_t exit = do_while_exit(line);
    const int16_t expected = after_line(lint.lines[pair.second].end);
    if (exit < 0 || exit == expected || (exit >= machine.code_size && expected >= machine.code_size)) continue;
    const size_t landing = line_index_at(lint, exit);
    std::string where = landing < lint.lines.size() && landing > 0
                            ? "after the LOOP on " + on_line(lint.lines[landing - 1].first)
                            : "at the end of the text";
    warn(lint, W_DO_WHILE_SCAN, line.first,
         "when the condition is false the device looks for its LOOP counting DO WHILE lines only, and goes on " + where +
             ", not after the LOOP on " + on_line(lint.lines[pair.second].first));
  }
}

// CALLs that can find five CALLs open: subroutines that call each other
// more than five deep, or one that calls itself, directly or through
// others. The depth of a subroutine is the most CALLs open while its body
// runs, found by relaxation (capped, so that a cycle ends it).
void check_call_depth(Lint& lint, size_t sub_area) {
  // The region of each line: the index of the SUB line whose body holds
  // it, or -1 for the main program.
  std::vector<int> region(lint.lines.size(), -1);
  int current = -1;
  for (size_t i = sub_area; i < lint.lines.size(); i++) {
    if (lint.lines[i].code == STMT_SUB) current = static_cast<int>(i);
    region[i] = current;
    if (lint.lines[i].code == STMT_END_SUB) current = -1;
  }
  std::vector<int> depth(lint.lines.size(), 0);  // by SUB line
  auto depth_of = [&depth](int r) { return r < 0 ? 0 : depth[static_cast<size_t>(r)]; };
  bool changed = true;
  for (int round = 0; changed && round < static_cast<int>(lint.lines.size()) + STACK_DEPTH + 2; round++) {
    changed = false;
    for (size_t i = 0; i < lint.lines.size(); i++) {
      const int target = lint.call_target[i];
      if (target < 0) continue;
      const int reached = std::min(depth_of(region[i]) + 1, STACK_DEPTH + 1);
      if (reached > depth[static_cast<size_t>(target)]) {
        depth[static_cast<size_t>(target)] = reached;
        changed = true;
      }
    }
  }
  for (size_t i = 0; i < lint.lines.size(); i++) {
    if (lint.call_target[i] < 0 || depth_of(region[i]) + 1 <= STACK_DEPTH) continue;
    warn(lint, W_STACK_DEPTH, lint.lines[i].first,
         "this CALL can find five CALLs open (subroutines that call each other that deep, or one that calls itself): "
         "the device holds five, and it fails when it runs");
  }
}

// Blocks left open across a CALL: the IF, DO and FOR stacks are the
// device's, not the subroutine's, so the blocks open where a subroutine
// is called count toward the five its own blocks may open. Each SUB's
// entry depth (per kind) is the most that any CALL of it finds open,
// found by relaxation (capped, so that a cycle ends it); an opener whose
// depth with its entry passes five fails when it runs (an opener that
// passes five by itself is told by check_region).
void check_blocks_through_calls(Lint& lint, size_t sub_area) {
  const size_t count = lint.lines.size();
  std::vector<int> region(count, -1);  // the SUB line of each line's body; -1 the main program
  std::vector<std::array<int, 3>> local(count, {0, 0, 0});  // IF, DO, FOR open at the line (an opener counted)
  std::array<int, 3> open{0, 0, 0};
  int current = -1;
  auto slot = [](int8_t kind) { return kind == STMT_IF ? 0 : kind == STMT_DO ? 1 : 2; };
  for (size_t i = 0; i < count; i++) {
    const int8_t code = lint.lines[i].code;
    if (i == sub_area || code == STMT_SUB) open = {0, 0, 0};
    if (i >= sub_area && code == STMT_SUB) current = static_cast<int>(i);
    region[i] = i < sub_area ? -1 : current;
    const int8_t kind = kind_of(code);
    if (kind != 0) open[static_cast<size_t>(slot(kind))]++;
    const int8_t closes = code == STMT_ENDIF ? STMT_IF : code == STMT_LOOP ? STMT_DO : code == STMT_NEXT ? STMT_FOR : 0;
    local[i] = open;
    if (closes != 0 && open[static_cast<size_t>(slot(closes))] > 0) open[static_cast<size_t>(slot(closes))]--;
    if (i >= sub_area && code == STMT_END_SUB) current = -1;
  }
  std::vector<std::array<int, 3>> entry(count, {0, 0, 0});  // by SUB line
  auto entry_of = [&entry](int r, size_t k) { return r < 0 ? 0 : entry[static_cast<size_t>(r)][k]; };
  bool changed = true;
  for (int round = 0; changed && round < static_cast<int>(count) + STACK_DEPTH + 2; round++) {
    changed = false;
    for (size_t i = 0; i < count; i++) {
      const int target = lint.call_target[i];
      if (target < 0) continue;
      for (size_t k = 0; k < 3; k++) {
        const int reached = std::min(entry_of(region[i], k) + local[i][k], STACK_DEPTH + 1);
        if (reached > entry[static_cast<size_t>(target)][k]) {
          entry[static_cast<size_t>(target)][k] = reached;
          changed = true;
        }
      }
    }
  }
  for (size_t i = sub_area; i < count; i++) {
    const int8_t kind = kind_of(lint.lines[i].code);
    if (kind == 0 || region[i] < 0) continue;
    const size_t k = static_cast<size_t>(slot(kind));
    const int before = entry_of(region[i], k);
    if (before == 0 || local[i][k] > STACK_DEPTH || before + local[i][k] <= STACK_DEPTH) continue;
    warn(lint, W_STACK_DEPTH, lint.lines[i].first,
         std::string("a sixth open ") + statement_name(lint.lines[i].code) + ": a CALL of this subroutine can find " +
             std::to_string(std::min(before, STACK_DEPTH)) + " open already, and the device holds five, so it fails when it runs");
  }
}

// A plain DO whose loop holds no END (itself or in what it calls) never
// ends: END after it is never reached.
void check_way_out(Lint& lint, size_t sub_area) {
  if (!lint.settings->enabled[W_NO_WAY_OUT]) return;
  // Subroutines that reach END, by name, to a fixed point.
  std::vector<std::string> ending;
  bool changed = true;
  while (changed) {
    changed = false;
    for (size_t i = sub_area; i < lint.lines.size(); i++) {
      if (lint.lines[i].code != STMT_SUB) continue;
      const std::string name = name_text(lint, lint.lines[i]);
      if (std::find(ending.begin(), ending.end(), name) != ending.end()) continue;
      for (size_t j = i + 1;
           j < lint.lines.size() && lint.lines[j].code != STMT_END_SUB && lint.lines[j].code != STMT_SUB; j++) {
        const bool calls_ending =
            lint.lines[j].code == STMT_CALL &&
            std::find(ending.begin(), ending.end(), name_text(lint, lint.lines[j])) != ending.end();
        if (lint.lines[j].code == STMT_END || calls_ending) {
          ending.push_back(name);
          changed = true;
          break;
        }
      }
    }
  }
  std::vector<size_t> open;
  for (size_t i = 0; i < sub_area && i < lint.lines.size(); i++) {
    if (lint.lines[i].code == STMT_DO || lint.lines[i].code == STMT_DO_WHILE) open.push_back(i);
    if (lint.lines[i].code != STMT_LOOP || open.empty()) continue;
    const size_t opener = open.back();
    open.pop_back();
    if (lint.lines[opener].code != STMT_DO || !open.empty()) continue;
    bool way_out = false;
    for (size_t j = opener + 1; j < i && !way_out; j++) {
      way_out = lint.lines[j].code == STMT_END ||
                (lint.lines[j].code == STMT_CALL && std::find(ending.begin(), ending.end(), name_text(lint, lint.lines[j])) != ending.end());
    }
    if (!way_out) {
      warn(lint, W_NO_WAY_OUT, lint.lines[opener].first,
           "this DO loops for ever and nothing inside it reaches END: the lines after its LOOP on " + on_line(lint.lines[i].first) +
               " never run");
    }
  }
}

}  // namespace

std::vector<Diagnostic> lint_text(const char* bytes, size_t size, const LintSettings& chosen) {
  Lint lint;
  lint.settings = &chosen;

  // What the lint borrows, to be put back.
  Snapshot saved;
  take_snapshot(saved);

  const std::string device_text(bytes, strnlen(bytes, size));
  lint.text = device_text.c_str();
  lint.text_size = static_cast<int>(device_text.size());
  number_lines(lint.text, lint.text_size);
  fill_markers();

  check_bytes(lint, bytes, size);
  attach_program(lint.text);
  const int8_t passed = check_syntax(collect_failure, &lint);
  bool missing_end = false;
  if (passed != 1 && (lint.failures == 0 || machine.error_code == ERR_MISSING_END_STATEMENT)) missing_end = true;
  const bool end_seen = !(passed != 1 && machine.error_code == ERR_MISSING_END_STATEMENT);

  // The walk over every line, as the syntax pass walks.
  machine.line_pos = 0;
  for (;;) {
    clear_command();
    Line line{machine.line_pos, 0, STMT_BLANK, machine.line_pos, NONE, NONE, NONE, NONE};
    const bool terminated = find_line_end() == 1;
    line.end = command.line_end;
    if (terminated) {
      const std::vector<Word> words = words_from(lint, line.start);
      if (!words.empty()) line.first = words[0].start;
      clear_command();
      const int8_t ok = parse_line();
      const CommandStruct parsed = command;
      // Every variable holds a value of its own: an operand's value tells
      // which one it read.
      const float operand_values[2] = {parsed.fop1, parsed.fop2};
      machine.error_code = ERR_NONE;
      // A line that fails keeps the statement that it begins with, so that
      // the blocks around it still pair up.
      line.code = parsed.code;
      line.var_type = parsed.var_type;
      line.var_id = parsed.var_id;
      if (ok == 1) check_statement(lint, line, words, parsed, operand_values);
      check_non_ascii(lint, line, parsed);
    }
    lint.lines.push_back(line);
    command.line_end = line.end;
    if (next_line() == -1) break;
  }
  machine.error_code = ERR_NONE;
  check_last_line(lint, end_seen);

  // The subroutine area begins after the last END line.
  size_t sub_area = lint.lines.size();
  int16_t last_end = 0;
  if (end_seen) {
    for (size_t i = 0; i < lint.lines.size(); i++) {
      if (lint.lines[i].code == STMT_END) {
        sub_area = i + 1;
        last_end = lint.lines[i].first;
      }
    }
  }
  machine.sub_start = sub_area < lint.lines.size() ? lint.lines[sub_area].start : machine.code_size;
  check_region(lint, 0, sub_area, true);
  check_do_while_scans(lint, 0, lint.lines.size());
  if (end_seen) {
    check_layout(lint, sub_area, last_end);
    check_calls(lint, sub_area);
    check_call_depth(lint, sub_area);
    check_blocks_through_calls(lint, sub_area);
    check_way_out(lint, sub_area);
  }

  std::stable_sort(lint.found.begin(), lint.found.end(), [](const Diagnostic& a, const Diagnostic& b) {
    const int32_t la = a.line == 0 ? INT32_MAX : a.line;
    const int32_t lb = b.line == 0 ? INT32_MAX : b.line;
    if (la != lb) return la < lb;
    return a.column < b.column;
  });
  if (missing_end) {
    Diagnostic d{0, 0, true, -1, "syntax", error_message(ERR_MISSING_END_STATEMENT)};
    lint.found.push_back(d);
  }

  put_snapshot(saved);
  return lint.found;
}

}  // namespace basic
