// The mutators: each line is read with the core's own scanner and
// classifier (so a mutant changes exactly the words the device reads),
// then every chosen mutator offers its one-word or one-statement changes.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "parse/classify.h"
#include "parse/decode.h"
#include "parse/line_parser.h"
#include "testbench/line_numbers.h"
#include "testbench/lint/lint.h"
#include "mutate.h"
#include "parse/scanner.h"
#include "state/state.h"

namespace basic {

const char* const mutator_names[MUTATOR_COUNT] = {"compare", "negate", "arith", "constant", "timer", "remove", "else"};

bool parse_mutator_list(const std::string& list, bool (&chosen)[MUTATOR_COUNT], std::string& bad) {
  for (bool& c : chosen) c = list.empty();
  size_t from = 0;
  while (!list.empty()) {
    const size_t comma = list.find(',', from);
    const std::string item = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    bool known = item == "all";
    if (known) {
      for (bool& c : chosen) c = true;
    }
    for (int m = 0; m < MUTATOR_COUNT && !known; m++) {
      if (item == mutator_names[m]) {
        chosen[m] = true;
        known = true;
      }
    }
    if (!known) {
      bad = item;
      return false;
    }
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return true;
}

const char* status_name(MutantStatus status) {
  switch (status) {
    case MS_KILLED: return "Killed";
    case MS_SURVIVED: return "Survived";
    case MS_TIMEOUT: return "Timeout";
    case MS_NO_COVERAGE: return "NoCoverage";
    case MS_COMPILE_ERROR: return "CompileError";
    case MS_PENDING: break;
  }
  return "Pending";
}

MutationTally tally_mutants(const std::vector<Mutant>& mutants) {
  MutationTally tally;
  for (const Mutant& m : mutants) {
    switch (m.status) {
      case MS_KILLED: tally.killed++; break;
      case MS_TIMEOUT: tally.timeouts++; break;
      case MS_SURVIVED: tally.survived++; break;
      case MS_NO_COVERAGE: tally.uncovered++; break;
      case MS_COMPILE_ERROR: tally.refused++; break;
      case MS_PENDING: break;
    }
  }
  return tally;
}

std::string mutated_text(const std::string& text, const Mutant& mutant) {
  return text.substr(0, static_cast<size_t>(mutant.start)) + mutant.replacement +
         text.substr(static_cast<size_t>(mutant.end));
}

namespace {

// One word of a line as the scanner delivers it.
struct Word {
  int start;         // text position of its first character
  int end;           // just after its last character
  std::string text;  // as written
};

// One line of the program, as the walk over the text found it.
struct Line {
  int start;               // its first character (line_pos)
  int end;                 // its terminator
  int8_t code;             // statement code, STMT_BLANK, or -1 when it is none
  int8_t var_type;         // the target's kind (LET, IF, FOR, DO WHILE), -1 none
  int8_t var_id;           // the target's index within its kind
  int keywords;            // words the classifier consumed (1, or 2 for DO WHILE)
  std::vector<Word> words; // every word of the line
};

// Reads every line of text with the core's scanner, classifier and line
// parser; puts back the globals it borrows.
std::vector<Line> read_lines(const std::string& text) {
  const StateMachine saved_machine = machine;
  const CommandStruct saved_command = command;
  machine.code = text.c_str();
  machine.code_size = static_cast<int16_t>(text.size());
  machine.line_pos = 0;
  std::vector<Line> lines;
  // Every line takes at least one character, so the walk ends within
  // code_size + 1 lines.
  for (int guard = 0; guard <= machine.code_size; guard++) {
    clear_command();
    Line line{machine.line_pos, 0, STMT_BLANK, -1, -1, 0, {}};
    const bool terminated = find_line_end() == 1;
    line.end = command.line_end;
    if (terminated) {
      machine.code_index = command.line_start;
      Token token;
      for (int n; (n = next_word(token)) > 0;) {
        line.words.push_back(Word{last_word_start, last_word_start + n, std::string(token.data(), static_cast<size_t>(n))});
      }
      clear_command();
      parse_line();
      line.code = command.code;
      line.var_type = command.var_type;
      line.var_id = command.var_id;
      line.keywords = line.code == STMT_DO_WHILE ? 2 : 1;
      machine.error_code = ERR_NONE;
    }
    lines.push_back(line);
    command.line_end = static_cast<int16_t>(line.end);
    if (next_line() == -1) break;
  }
  machine = saved_machine;
  command = saved_command;
  return lines;
}

// A number operand that a mutant may change: digits with at most one
// point and a leading minus sign, as a reader writes a number.
bool plain_number(const std::string& word, double& value) {
  size_t i = word[0] == '-' ? 1 : 0;
  int points = 0;
  int digits = 0;
  for (; i < word.size(); i++) {
    if (word[i] == '.') points++;
    else if (word[i] >= '0' && word[i] <= '9') digits++;
    else return false;
  }
  if (points > 1 || digits == 0 || word.size() > 15) return false;
  value = strtod(word.c_str(), nullptr);
  return true;
}

// A value written as a number word: whole numbers without a point, others
// with the digits they need.
std::string number_text(double value) {
  char text[32];
  if (value == std::floor(value) && std::fabs(value) < 1e9) {
    snprintf(text, sizeof text, "%.0f", value);
  } else {
    snprintf(text, sizeof text, "%.6f", value);
    size_t n = strlen(text);
    while (n > 0 && text[n - 1] == '0') text[--n] = '\0';
  }
  if (strcmp(text, "-0") == 0) return "0";
  return text;
}

// Whether a target is a relay, a remote relay or a digital input, whose
// values are 0 and 1.
bool binary_point(int8_t var_type, int8_t var_id) {
  return var_type == VT_IO && ((var_id >= 1 && var_id <= 40) || (var_id >= 91 && var_id <= 110));
}

struct Maker {
  const std::string& text;
  std::vector<Mutant> mutants;
  std::set<std::string> seen;  // the mutated texts made so far

  // Adds the change of [start, end) to replacement; shown is the span of
  // the text the report quotes.
  void add(Mutator mutator, int start, int end, const std::string& replacement, int shown_from, int shown_to,
           const std::vector<int32_t>& lines) {
    Mutant m;
    m.mutator = mutator;
    m.start = start;
    m.end = end;
    m.replacement = replacement;
    if (!seen.insert(mutated_text(text, m)).second) return;
    m.before = text.substr(static_cast<size_t>(shown_from), static_cast<size_t>(shown_to - shown_from));
    m.after = text.substr(static_cast<size_t>(shown_from), static_cast<size_t>(start - shown_from)) + replacement +
              text.substr(static_cast<size_t>(end), static_cast<size_t>(shown_to - end));
    m.line = editor_line(start);
    m.column = editor_column(text.c_str(), start);
    m.end_line = editor_line(end);
    m.end_column = editor_column(text.c_str(), end);
    m.lines = lines;
    mutants.push_back(m);
  }

  // The word w of line replaced.
  void replace_word(Mutator mutator, const Line& line, size_t w, const std::string& replacement) {
    const int from = line.words[static_cast<size_t>(line.keywords)].start;
    add(mutator, line.words[w].start, line.words[w].end, replacement, from, line.words.back().end,
        {editor_line(line.start)});
  }
};

// The comparison mutants of an operator word.
std::vector<std::string> compare_changes(const std::string& op) {
  if (op == "<") return {"<=", ">"};
  if (op == ">") return {">=", "<"};
  if (op == "<=") return {"<"};
  if (op == ">=") return {">"};
  if (op == "=") return {"<>"};
  if (op == "<>") return {"="};
  return {};
}

std::string negated(const std::string& op) {
  if (op == "=") return "<>";
  if (op == "<>") return "=";
  if (op == "<") return ">=";
  if (op == ">=") return "<";
  if (op == ">") return "<=";
  if (op == "<=") return ">";
  return "";
}

std::string arith_change(const std::string& op) {
  if (op.empty() || op.size() > 2) return "";
  switch (op[0]) {
    case '+': return "-";
    case '-': return "+";
    case '*': return "/";
    case '/': return "*";
    default: return "";
  }
}

// A code line: one that a step runs (not blank, not REM).
bool is_code(const Line& line) { return line.code != STMT_BLANK && line.code != STMT_REM && !line.words.empty(); }

// The operand and operator mutants of a LET, IF, FOR or DO WHILE line.
void expression_mutants(Maker& maker, const Line& line, const bool (&chosen)[MUTATOR_COUNT]) {
  const size_t k = static_cast<size_t>(line.keywords);
  if (line.words.size() < k + 3) return;
  const size_t cmp = k + 1;
  const bool condition = line.code == STMT_IF || line.code == STMT_DO_WHILE;
  const std::string& op = line.words[cmp].text;
  if (chosen[MUT_COMPARE] && condition) {
    for (const std::string& change : compare_changes(op)) maker.replace_word(MUT_COMPARE, line, cmp, change);
  }
  if (chosen[MUT_NEGATE] && line.code == STMT_IF && !negated(op).empty()) {
    maker.replace_word(MUT_NEGATE, line, cmp, negated(op));
  }
  const bool has_op = line.words.size() >= k + 5;
  if (chosen[MUT_ARITH] && has_op && line.code != STMT_FOR) {
    const std::string change = arith_change(line.words[k + 3].text);
    if (!change.empty()) maker.replace_word(MUT_ARITH, line, k + 3, change);
  }
  const bool timer_load = line.code == STMT_LET && line.var_type == VT_TIMER && line.var_id >= 0 &&
                          line.var_id < TIMER_COUNT && !has_op;
  for (size_t w = k + 2; w < line.words.size() && w <= k + 4; w += 2) {
    if (w == k + 4 && !has_op) break;
    double c = 0;
    if (!plain_number(line.words[w].text, c)) continue;
    if (timer_load) {
      if (chosen[MUT_TIMER] && c != 0) {
        maker.replace_word(MUT_TIMER, line, w, number_text(std::floor(c / 2)));
        maker.replace_word(MUT_TIMER, line, w, number_text(c * 2));
      }
      continue;
    }
    if (!chosen[MUT_CONSTANT]) continue;
    if (!has_op && binary_point(line.var_type, line.var_id) && (c == 0 || c == 1)) {
      maker.replace_word(MUT_CONSTANT, line, w, c == 0 ? "1" : "0");
      continue;
    }
    maker.replace_word(MUT_CONSTANT, line, w, number_text(c + 1));
    maker.replace_word(MUT_CONSTANT, line, w, number_text(c - 1));
    if (c != 0) maker.replace_word(MUT_CONSTANT, line, w, "0");
  }
}

// The end of a line's statement text: its last character that is not a
// blank or a tab.
int statement_end(const std::string& text, const Line& line) {
  int end = line.end;
  while (end > line.words[0].start && (text[static_cast<size_t>(end - 1)] == ' ' || text[static_cast<size_t>(end - 1)] == '\t')) {
    end--;
  }
  return end;
}

// The ELSE branch after lines[e]: every code line up to the ENDIF that
// closes it becomes a REM.
void else_mutant(Maker& maker, const std::vector<Line>& lines, size_t e) {
  int depth = 0;
  size_t close = lines.size();
  for (size_t i = e + 1; i < lines.size(); i++) {
    if (lines[i].code == STMT_IF) depth++;
    if (lines[i].code == STMT_ENDIF) {
      if (depth == 0) {
        close = i;
        break;
      }
      depth--;
    }
  }
  size_t first_code = e + 1;
  while (first_code < close && !is_code(lines[first_code])) first_code++;
  if (close == lines.size() || first_code == close) return;
  const int from = lines[first_code].words[0].start;
  const int to = lines[close].start;
  std::string replacement;
  int at = from;
  std::vector<int32_t> reached;
  std::string first;
  for (size_t i = first_code; i < close; i++) {
    if (!is_code(lines[i])) continue;
    const int word = lines[i].words[0].start;
    replacement += maker.text.substr(static_cast<size_t>(at), static_cast<size_t>(word - at)) + "rem ";
    at = word;
    reached.push_back(editor_line(lines[i].start));
    if (first.empty()) {
      first = maker.text.substr(static_cast<size_t>(word), static_cast<size_t>(statement_end(maker.text, lines[i]) - word));
    }
  }
  if (reached.empty()) return;
  replacement += maker.text.substr(static_cast<size_t>(at), static_cast<size_t>(to - at));
  const size_t before_count = maker.mutants.size();
  maker.add(MUT_ELSE, from, to, replacement, from, to, reached);
  if (maker.mutants.size() == before_count) return;
  Mutant& m = maker.mutants.back();
  const std::string else_word = lines[e].words[0].text;
  m.before = else_word + " " + first + (reached.size() > 1 ? " ..." : "");
  m.after = else_word;
}

}  // namespace

std::vector<Mutant> make_mutants(const std::string& program, const bool (&chosen)[MUTATOR_COUNT]) {
  const std::string text = program.substr(0, strnlen(program.c_str(), program.size()));
  number_lines(text.c_str(), static_cast<int>(text.size()));
  const std::vector<Line> lines = read_lines(text);
  Maker maker{text, {}, {}};
  maker.seen.insert(text);
  for (size_t i = 0; i < lines.size(); i++) {
    const Line& line = lines[i];
    if (!is_code(line)) continue;
    switch (line.code) {
      case STMT_LET:
      case STMT_IF:
      case STMT_FOR:
      case STMT_DO_WHILE: expression_mutants(maker, line, chosen); break;
      case STMT_ELSE:
        if (chosen[MUT_ELSE]) else_mutant(maker, lines, i);
        break;
      default: break;
    }
    const bool removable = line.code == STMT_LET || line.code == STMT_CALL || line.code == STMT_PRINT ||
                           line.code == STMT_LOG || line.code == STMT_EMAIL;
    if (chosen[MUT_REMOVE] && removable) {
      const int from = line.words[0].start;
      const int to = statement_end(text, line);
      maker.add(MUT_REMOVE, from, to, "rem " + text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from)),
                from, to, {editor_line(line.start)});
    }
  }
  // The syntax pass over each mutant, silently: its errors refuse it.
  const LintSettings settings = default_lint_settings();
  for (size_t i = 0; i < maker.mutants.size(); i++) {
    Mutant& m = maker.mutants[i];
    m.id = static_cast<int>(i) + 1;
    const std::string changed = mutated_text(text, m);
    for (const Diagnostic& d : lint_text(changed.c_str(), changed.size(), settings)) {
      if (d.error) m.status = MS_COMPILE_ERROR;
    }
  }
  // lint_text numbered the mutants' lines: put back the program's own.
  number_lines(text.c_str(), static_cast<int>(text.size()));
  return maker.mutants;
}

}  // namespace basic
