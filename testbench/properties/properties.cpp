// Properties over time: reading the lines into postfix programs, checking
// them after every step, and the reports of their failures.
#include "testbench/properties/properties.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "testbench/clock_words.h"
#include "state/console.h"
#include "exec/exec.h"
#include "testbench/line_numbers.h"
#include "testbench/names.h"
#include "state/points.h"
#include "driver/run_loop.h"
#include "testbench/scenario/failures.h"
#include "testbench/scenario/language.h"
#include "testbench/scenario/timeline.h"
#include "state/state.h"

namespace basic {

namespace properties {

std::vector<Property> list;
bool quiet = false;
int first_failed = -1;
bool no_response_pending = false;

namespace {

// Indexed by the CMP_ codes: read_atom stores the index of the matching word as the atom's op, so
// the order here must follow those codes.
constexpr const char* operator_words[] = {"", "=", "<", ">", "<=", ">=", "<>"};

// The step the run loop called before start_run put check_step in.
int8_t (*inner_step)() = nullptr;
int64_t pass_period = 0;  // ticks of a pass in virtual time; 0 real time
int64_t steps_taken = 0;  // steps of this run so far

// A name as a condition reads it: a point or variable, time or date.
bool read_name(const std::string& name, int8_t& type, int8_t& id) {
  if (name == "time" || name == "date") {
    type = name == "time" ? VT_TIME : VT_DATE;
    id = 1;
    return true;
  }
  return parse_point_name(name, type, id);
}

bool holds(const Atom& atom) {
  // A name on the right is read anew at each evaluation, so two changing points can be compared.
  const float right = atom.other_type >= 0 ? read_variable(atom.other_type, atom.other_id) : atom.value;
  return compare_values(read_variable(atom.var_type, atom.var_id), atom.op, right) != 0;
}

// The run's counts of events: the name, the edge, the value after the
// last look and the events since the start of the run.
struct Count {
  int8_t var_type = -1;  // VT_* of the point counted
  int8_t var_id = -1;    // its index
  int8_t edge = -1;      // EDGE_*
  float last = 0;        // its value at the last look
  int32_t events = 0;    // events since begin_run
};
Count counts[MOST_COUNTS];
int count_total = 0;  // counts in use
constexpr const char* edge_words[] = {"rises", "falls", "changes"};

bool counted_since_check = false;  // a count moved at note_before_step since the last check

// Looks at every count's name: an event since the last look adds one.
// True when a count moved.
bool update_counts() {
  bool moved = false;
  for (int i = 0; i < count_total; i++) {
    Count& c = counts[i];
    const float value = read_variable(c.var_type, c.var_id);
    if (value == c.last || (std::isnan(value) && std::isnan(c.last))) continue;
    if (c.edge == EDGE_CHANGES || (c.edge == EDGE_RISES ? value > c.last : value < c.last)) {
      c.events++;
      moved = true;
    }
    c.last = value;
  }
  return moved;
}

float term_value(const Term& term) {
  if (term.kind == TERM_NUMBER) return term.value;
  if (term.kind == TERM_NAME) return read_variable(term.var_type, term.var_id);
  return static_cast<float>(counts[term.count].events);
}

// Calls visit(type, id, count) for each value a property reads, in the
// order written: count -1 for a name, else the run's count of that point.
template <typename Visit>
void each_value(const Property& p, Visit visit) {
  if (p.kind == KIND_CHANGES) visit(p.var_type, p.var_id, -1);
  for (const Program* program : {&p.condition, &p.response}) {
    for (int i = 0; i < program->size; i++) {
      const uint8_t code = program->code[i];
      if (code < MOST_ATOMS) {
        const Atom& atom = program->atoms[code];
        visit(atom.var_type, atom.var_id, -1);
        if (atom.other_type >= 0) visit(atom.other_type, atom.other_id, -1);
      } else if (code >= CODE_TERM && code < CODE_AND) {
        const Term& term = program->terms[code - CODE_TERM];
        if (term.kind != TERM_NUMBER) visit(term.var_type, term.var_id, term.kind == TERM_COUNT ? term.count : -1);
      }
    }
  }
}

// The postfix program's operators, ranked for the conversion (a higher
// rank binds closer): a sign, * /, + -, the comparisons, not, and, or.
constexpr uint8_t OPEN = 200;  // a parenthesis on the operator stack
int rank(uint8_t code) {
  if (code == CODE_NEG) return 8;
  if (code == CODE_MUL || code == CODE_DIV) return 7;
  if (code == CODE_ADD || code == CODE_SUB) return 6;
  if (code >= CODE_COMPARE && code < CODE_COMPARE + MOST_ATOMS) return 5;
  if (code == CODE_NOT) return 3;
  return code == CODE_AND ? 2 : 1;
}
bool is_arithmetic(uint8_t code) { return code >= CODE_ADD && code <= CODE_NEG; }

// What came last in a condition as it is read, for the messages.
enum Last : int8_t { LAST_NONE, LAST_VALUE, LAST_OPEN, LAST_CLOSE, LAST_ARITHMETIC, LAST_COMPARE, LAST_JOIN };

// Reads a condition into a postfix program by the operator stack: one
// pass over the text, bounded by its length, with a fixed stack of
// operators and a fixed stack of what each value on the program's stack
// is (a truth or a value, and the text it came from).
class ConditionReader {
 public:
  ConditionReader(const std::string& text, Program& program) : text_(text), program_(program) {}

  // The program from the whole text; "" when good, else what is wrong.
  std::string read() {
    program_ = Program{};
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == ' ' || c == '\t') {
        pos_++;
        continue;
      }
      const std::string what = want_value_ ? read_operand() : read_operator();
      if (!what.empty()) return what;
    }
    if (want_value_) {
      if (last_ == LAST_ARITHMETIC) return missing_after();
      if (last_ == LAST_COMPARE) return "expected a value after '" + compared_ + "'";
      return last_ == LAST_NONE ? "a condition is missing" : "the condition ends where a comparison was expected";
    }
    while (depth_ > 0) {
      if (stack_[depth_ - 1] == OPEN) return "'(' without its ')'";
      const std::string what = emit(stack_[--depth_]);
      if (!what.empty()) return what;
    }
    if (kinds_ != 1) return "the condition does not join its comparisons";
    if (!truth_[0]) return "expected a comparison, not the value '" + shown(0) + "'";
    return "";
  }

 private:
  const std::string& text_;
  Program& program_;
  size_t pos_ = 0;
  bool want_value_ = true;     // an operand comes next (else an operator)
  Last last_ = LAST_NONE;      // what was read last
  Last before_last_ = LAST_NONE;  // what was read before it
  std::string last_operator_;  // the arithmetic operator read last, as written
  std::string compared_;       // "A OP" of the comparison read last
  uint8_t stack_[MOST_CODE];   // the operators waiting
  int depth_ = 0;
  // What each value on the program's stack is: a truth or a value, and
  // where in the text it came from.
  bool truth_[MOST_CODE];
  size_t from_[MOST_CODE];
  size_t to_[MOST_CODE];
  int kinds_ = 0;

  static constexpr const char* too_long = "the condition is too long";

  std::string shown(int k) const { return trim_blanks(text_.substr(from_[k], to_[k] - from_[k])); }
  std::string missing_after() const { return "'" + last_operator_ + "' is missing a value after it"; }
  void note(Last last) {
    before_last_ = last_;
    last_ = last;
  }

  // Puts one code at the end of the program, checking what it takes.
  std::string emit(uint8_t code) {
    if (program_.size >= MOST_CODE) return too_long;
    if (code >= CODE_TERM && code < CODE_AND) {
      program_.code[program_.size++] = code;
      return "";  // its kind is pushed by the reader, who knows its text
    }
    if (code == CODE_NOT || code == CODE_NEG) {
      if (code == CODE_NOT && !truth_[kinds_ - 1]) {
        return "expected a comparison, not the value '" + shown(kinds_ - 1) + "'";
      }
      if (code == CODE_NEG && truth_[kinds_ - 1]) return "'-' takes a value, not a comparison";
      program_.code[program_.size++] = code;
      from_[kinds_ - 1] = std::min(from_[kinds_ - 1], unary_from_[--unary_depth_]);
      return "";
    }
    const int a = kinds_ - 2, b = kinds_ - 1;
    if (code == CODE_AND || code == CODE_OR) {
      for (const int k : {a, b}) {
        if (!truth_[k]) return "expected a comparison, not the value '" + shown(k) + "'";
      }
      program_.code[program_.size++] = code;
    } else if (is_arithmetic(code)) {
      if (truth_[a] || truth_[b]) {
        constexpr const char* words[] = {"+", "-", "*", "/"};
        return std::string("'") + words[code - CODE_ADD] + "' takes values, not a comparison";
      }
      program_.code[program_.size++] = code;
    } else {
      // A comparison: plain when both sides are one term each, a name
      // then a name or a constant.
      const int k = code - CODE_COMPARE;
      Atom& atom = program_.atoms[k];
      if (truth_[a] || truth_[b]) return std::string("'") + operator_words[atom.op] + "' compares values, not a comparison";
      const uint8_t* last = program_.code + program_.size;
      if (program_.size >= 2 && last[-2] >= CODE_TERM && last[-2] < CODE_AND && last[-1] >= CODE_TERM &&
          last[-1] < CODE_AND && program_.terms[last[-2] - CODE_TERM].kind == TERM_NAME &&
          program_.terms[last[-1] - CODE_TERM].kind != TERM_COUNT) {
        const Term& left = program_.terms[last[-2] - CODE_TERM];
        const Term& right = program_.terms[last[-1] - CODE_TERM];
        atom.var_type = left.var_type;
        atom.var_id = left.var_id;
        if (right.kind == TERM_NAME) {
          atom.other_type = right.var_type;
          atom.other_id = right.var_id;
        } else {
          atom.value = right.value;
        }
        atom.plain = true;
        program_.term_count = static_cast<uint8_t>(program_.term_count - 2);
        program_.size = static_cast<uint8_t>(program_.size - 2);
        program_.code[program_.size++] = static_cast<uint8_t>(k);
      } else {
        atom.plain = false;
        program_.code[program_.size++] = code;
      }
    }
    truth_[a] = code == CODE_AND || code == CODE_OR || !is_arithmetic(code);
    to_[a] = to_[b];
    kinds_--;
    return "";
  }

  // The start of each unary operator waiting, for the text of its value.
  size_t unary_from_[MOST_CODE];
  int unary_depth_ = 0;

  std::string push_operator(uint8_t code, size_t at) {
    if (code == CODE_NOT || code == CODE_NEG) {
      if (depth_ >= MOST_CODE || unary_depth_ >= MOST_CODE) return too_long;
      unary_from_[unary_depth_++] = at;
      stack_[depth_++] = code;
      return "";
    }
    while (depth_ > 0 && stack_[depth_ - 1] != OPEN && rank(stack_[depth_ - 1]) >= rank(code)) {
      const std::string what = emit(stack_[--depth_]);
      if (!what.empty()) return what;
    }
    if (depth_ >= MOST_CODE) return too_long;
    stack_[depth_++] = code;
    return "";
  }

  // One value pushed: term (its text from `from` to pos_).
  std::string push_term(const Term& term, size_t from) {
    if (program_.term_count >= MOST_TERMS) {
      return "a condition holds at most " + std::to_string(MOST_TERMS) + " values (names, counts and numbers)";
    }
    if (kinds_ >= MOST_CODE) return too_long;
    program_.terms[program_.term_count] = term;
    const std::string what = emit(static_cast<uint8_t>(CODE_TERM + program_.term_count));
    if (!what.empty()) return what;
    program_.term_count++;
    truth_[kinds_] = false;
    from_[kinds_] = from;
    to_[kinds_] = pos_;
    kinds_++;
    want_value_ = false;
    note(LAST_VALUE);
    return "";
  }

  // The word at pos_ (letters, digits, '_'), pos_ after it.
  std::string take_name() {
    const size_t from = pos_;
    while (pos_ < text_.size() && (isalnum(static_cast<unsigned char>(text_[pos_])) != 0 || text_[pos_] == '_')) pos_++;
    return text_.substr(from, pos_ - from);
  }
  void skip_blanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) pos_++;
  }

  // "count EDGE of NAME", pos_ after "count".
  std::string read_count(size_t from) {
    skip_blanks();
    const std::string edge_word = take_name();
    int8_t edge = -1;
    for (int8_t e = EDGE_RISES; e <= EDGE_CHANGES; e++) {
      if (edge_word == edge_words[e]) edge = e;
    }
    skip_blanks();
    if (edge < 0 || take_name() != "of") {
      return "expected 'count rises of NAME', 'count falls of NAME' or 'count changes of NAME'";
    }
    const std::string counted = std::string("'count ") + edge_words[edge] + " of'";
    skip_blanks();
    const std::string name = take_name();
    if (name.empty()) return "expected a name after " + counted;
    Term term;
    term.kind = TERM_COUNT;
    term.edge = edge;
    if (!read_name(name, term.var_type, term.var_id)) return "unknown name '" + name + "' after " + counted;
    for (int i = 0; i < count_total && term.count < 0; i++) {
      if (counts[i].edge == edge && counts[i].var_type == term.var_type && counts[i].var_id == term.var_id) {
        term.count = static_cast<int8_t>(i);
      }
    }
    if (term.count < 0) {
      if (count_total >= MOST_COUNTS) {
        return "a run counts at most " + std::to_string(MOST_COUNTS) +
               " kinds of event (count rises, falls or changes of a name)";
      }
      counts[count_total] = Count{term.var_type, term.var_id, edge, 0, 0};
      term.count = static_cast<int8_t>(count_total++);
    }
    return push_term(term, from);
  }

  // A number, a date or a time at pos_.
  std::string read_number(size_t from) {
    size_t end = pos_;
    const bool date = text_.size() - pos_ >= 10 && text_[pos_ + 2] == '/' && text_[pos_ + 5] == '/';
    const bool time = text_.size() - pos_ >= 8 && text_[pos_ + 2] == ':' && text_[pos_ + 5] == ':';
    if (date || time) {
      end = pos_ + (date ? 10 : 8);
    } else {
      if (end < text_.size() && (text_[end] == '-' || text_[end] == '+')) end++;
      while (end < text_.size() && (isdigit(static_cast<unsigned char>(text_[end])) != 0 || text_[end] == '.')) end++;
      if (end < text_.size() && (text_[end] == 'e' || text_[end] == 'E')) {
        size_t exponent = end + 1;
        if (exponent < text_.size() && (text_[exponent] == '+' || text_[exponent] == '-')) exponent++;
        if (exponent < text_.size() && isdigit(static_cast<unsigned char>(text_[exponent])) != 0) {
          end = exponent;
          while (end < text_.size() && isdigit(static_cast<unsigned char>(text_[end])) != 0) end++;
        }
      }
    }
    size_t word_end = end;
    while (word_end < text_.size() && (isalnum(static_cast<unsigned char>(text_[word_end])) != 0 ||
                                        text_[word_end] == '_' || text_[word_end] == '.' || text_[word_end] == ':')) {
      word_end++;
    }
    Term term;
    if (word_end != end || !scenario::parse_value_word(text_.substr(pos_, end - pos_), term.value)) {
      return "'" + text_.substr(pos_, word_end - pos_) + "' is neither a value nor a name";
    }
    pos_ = end;
    return push_term(term, from);
  }

  std::string read_operand() {
    const size_t from = pos_;
    const char c = text_[pos_];
    const bool digit_next = pos_ + 1 < text_.size() && (isdigit(static_cast<unsigned char>(text_[pos_ + 1])) != 0 ||
                                                       text_[pos_ + 1] == '.');
    if (c == '(') {
      if (depth_ >= MOST_CODE) return too_long;
      stack_[depth_++] = OPEN;
      pos_++;
      note(LAST_OPEN);
      return "";
    }
    if (isdigit(static_cast<unsigned char>(c)) != 0 || c == '.' || ((c == '-' || c == '+') && digit_next)) {
      return read_number(from);
    }
    if (c == '-') {
      pos_++;
      last_operator_ = "-";
      note(LAST_ARITHMETIC);
      return push_operator(CODE_NEG, from);
    }
    if (isalpha(static_cast<unsigned char>(c)) != 0 || c == '_') {
      const std::string word = take_name();
      if (word == "and" || word == "or" || word == "not") {
        if (word == "not") {
          note(LAST_JOIN);
          return push_operator(CODE_NOT, from);
        }
        if (last_ == LAST_ARITHMETIC) return missing_after();
        if (last_ == LAST_COMPARE) return "expected a value after '" + compared_ + "'";
        return "'" + word + "' where a comparison was expected";
      }
      if (word == "count") return read_count(from);
      Term term;
      term.kind = TERM_NAME;
      if (read_name(word, term.var_type, term.var_id)) return push_term(term, from);
      if (last_ == LAST_COMPARE) return "'" + word + "' is neither a value nor a name";
      return "unknown name '" + word + "'";
    }
    if (last_ == LAST_ARITHMETIC) return missing_after();
    if (last_ == LAST_COMPARE) return "expected a value after '" + compared_ + "'";
    if (c == ')') return "')' where a comparison was expected";
    if (strchr("+*/<>=", c) != nullptr) {
      size_t end = pos_ + 1;
      while (c != '+' && c != '*' && c != '/' && end < text_.size() && strchr("<>=", text_[end]) != nullptr) end++;
      return "'" + text_.substr(pos_, end - pos_) + "' is missing a value before it";
    }
    return "'" + std::string(1, c) + "' is neither a value, a name nor an operator";
  }

  std::string read_operator() {
    const size_t at = pos_;
    const char c = text_[pos_];
    if (c == ')') {
      while (depth_ > 0 && stack_[depth_ - 1] != OPEN) {
        const std::string what = emit(stack_[--depth_]);
        if (!what.empty()) return what;
      }
      if (depth_ == 0) return "')' without its '('";
      depth_--;
      pos_++;
      note(LAST_CLOSE);
      return "";
    }
    if (c == '+' || c == '-' || c == '*' || c == '/') {
      pos_++;
      last_operator_ = std::string(1, c);
      note(LAST_ARITHMETIC);
      want_value_ = true;
      return push_operator(c == '+' ? CODE_ADD : c == '-' ? CODE_SUB : c == '*' ? CODE_MUL : CODE_DIV, at);
    }
    if (strchr("<>=", c) != nullptr) {
      size_t end = pos_;
      while (end < text_.size() && strchr("<>=", text_[end]) != nullptr) end++;
      const std::string op = text_.substr(pos_, end - pos_);
      int8_t found = -1;
      for (int8_t i = CMP_EQ; i <= CMP_NE; i++) {
        if (op == operator_words[i]) found = i;
      }
      if (found < 0) return "'" + op + "' is not one of = < > <= >= <>";
      if (program_.atom_count >= MOST_ATOMS) {
        return "a condition holds at most " + std::to_string(MOST_ATOMS) + " comparisons";
      }
      const uint8_t code = static_cast<uint8_t>(CODE_COMPARE + program_.atom_count);
      // The operators that bind closer go first: the left side is then the top value.
      while (depth_ > 0 && stack_[depth_ - 1] != OPEN && rank(stack_[depth_ - 1]) >= rank(code)) {
        const std::string what = emit(stack_[--depth_]);
        if (!what.empty()) return what;
      }
      if (depth_ >= MOST_CODE) return too_long;
      stack_[depth_++] = code;
      program_.atoms[program_.atom_count] = Atom{};
      program_.atoms[program_.atom_count].op = found;
      program_.atom_count++;
      compared_ = shown(kinds_ - 1) + " " + op;
      pos_ = end;
      note(LAST_COMPARE);
      want_value_ = true;
      return "";
    }
    if (isalpha(static_cast<unsigned char>(c)) != 0 || c == '_') {
      const std::string word = take_name();
      if (word == "and" || word == "or") {
        note(LAST_JOIN);
        want_value_ = true;
        return push_operator(word == "and" ? CODE_AND : CODE_OR, at);
      }
      if (word == "not") return "'not' where an operator was expected";
      if (before_last_ == LAST_COMPARE && last_ == LAST_VALUE) return "expected one value after '" + compared_ + "'";
      if (truth_[kinds_ - 1]) return "expected 'and', 'or' or ')' before '" + word + "'";
      return "expected an operator before '" + word + "'";
    }
    if (c == '(') return "'(' where an operator was expected";
    if (before_last_ == LAST_COMPARE && last_ == LAST_VALUE) return "expected one value after '" + compared_ + "'";
    return "expected an operator before '" + text_.substr(pos_, 1) + "'";
  }
};

// Takes one count of a running time window off the ring (CHANGES).
void drop_oldest(Property& p) {
  // The ring has MOST_CHANGES + 1 slots, one above the largest N allowed, so the change that
  // breaks the limit still has a place.
  p.change_head = (p.change_head + 1) % (MOST_CHANGES + 1);
  p.change_count--;
}

// The report of a failure on standard error, as expectations are told.
void report(const Property& p) {
  scenario::failed++;
  char moment[scenario::MOMENT_TEXT_SIZE];
  scenario::show_moment(p.failed_at, clock, moment);
  std::string message = p.shown + " at " + moment + "; read " + values_read(p);
  if (p.kind == KIND_RESPONSE) {
    // No line makes a response late: it did not come.
    message += p.pending_at_end ? "; the response was still pending when the run ended"
                                : "; the response did not come within its bound";
  } else if (p.failed_line >= 0) {
    message += "; made false by line " + std::to_string(editor_line(p.failed_line));
  } else if (p.failed_line == LINE_OUTSIDE) {
    message += "; made false outside the program (the scenario's stimulus or the world)";
  } else if (p.false_at_open) {
    message += "; already false when its window opened";
  }
  out_flush();
  fprintf(stderr, "%s\n", failure_report_line(p.place, "property failed", message, annotate_failures).c_str());
  fflush(stderr);
  if (scenario_report_hook != nullptr) scenario_report_hook(p.place.c_str(), "property failed", message.c_str(), "");
}

// Marks the property failed, after which check passes over it until begin_run, so it is reported
// once a run. The moment and the line are stored before report, which reads them.
void fail(size_t index, int64_t now, int16_t line) {
  Property& p = list[index];
  p.failed = true;
  p.failed_at = now;
  p.failed_line = line;
  if (first_failed < 0) first_failed = static_cast<int>(index);
  if (!quiet) report(p);
}

// The bytes of every value the properties read, and the tick at which a
// property's verdict may change though no value did: between the two, a
// step that changed nothing they read cannot change a verdict, and the
// check is skipped.
struct Raw {
  const unsigned char* at;  // the value's storage
  int8_t bytes;             // 1 or 4
};
constexpr int MOST_RAW = 64;
Raw raw[MOST_RAW];
uint32_t raw_last[MOST_RAW];
int raw_count = 0;
bool raw_all = false;   // a value without storage of its own: check after every step
int64_t next_due = 0;
uint64_t seeing_change = 0;  // the checks of this run that saw a value change (checks_seeing_change)

// Compares bits, not numbers: a NaN that stays the same is no change, and going from 0 to -0 costs
// just one needless check.
uint32_t raw_value(const Raw& r) {
  if (r.bytes == 1) return *r.at;
  uint32_t v;
  memcpy(&v, r.at, 4);
  return v;
}

// Adds the storage behind one name to the watched values. When it has none, or the table is full,
// raw_all makes every step check, which is slower but misses nothing.
void add_raw(int8_t type, int8_t id) {
  const unsigned char* at = nullptr;
  int8_t bytes = 0;
  if (type == VT_TIME || type == VT_DATE) {
    // Time and date are both watched through the first four bytes of clock.
    at = reinterpret_cast<const unsigned char*>(&clock);
    bytes = 4;
  }
  for (const PointArray& array : point_arrays) {
    if (array.var_type == type && id >= array.first_id && id < array.first_id + array.size) {
      bytes = static_cast<int8_t>(element_bytes(array));
      // In an array with first_id 1 and elements of four bytes, id 3 lies 8 bytes in.
      at = static_cast<const unsigned char*>(array.data) + (id - array.first_id) * bytes;
    }
  }
  if (at == nullptr) {
    raw_all = true;
    return;
  }
  // Storage already watched needs no second slot, as when time and date are both read.
  for (int i = 0; i < raw_count; i++) {
    if (raw[i].at == at) return;
  }
  if (raw_count >= MOST_RAW) {
    raw_all = true;
    return;
  }
  raw[raw_count++] = Raw{at, bytes};
}

// The values as note_before_step found them; changed_outside: some
// differed from the last check's (stored between steps).
uint32_t raw_before[MOST_RAW];
bool changed_outside = false;

void collect_raw() {
  raw_count = 0;
  raw_all = false;
  // A count changes only when its point does: the point stands for it.
  for (const Property& p : list) each_value(p, [](int8_t type, int8_t id, int) { add_raw(type, id); });
  for (int i = 0; i < raw_count; i++) raw_last[i] = raw_value(raw[i]);
  next_due = 0;
  seeing_change = 0;
  changed_outside = false;
}

// The tick of the next check that may change a verdict with the values as they are.
int64_t due_after(int64_t now) {
  int64_t due = scenario::LATEST;
  for (const Property& p : list) {
    if (p.failed) continue;
    int64_t at = scenario::LATEST;
    if ((p.kind == KIND_ALWAYS || p.kind == KIND_NEVER) && now < p.from) at = p.from;
    if (p.kind == KIND_RESPONSE) {
      // A trigger true since 100 with a hold of 50 is due at 150; a deadline still open from an
      // earlier trigger at 120 comes first.
      if (p.was_true && !p.counted) at = p.true_since + p.hold;
      if (p.deadline >= 0 && p.deadline < at) at = p.deadline;
    }
    if (p.kind == KIND_DUTY) at = p.window_end;
    if (at < due) due = at;
  }
  return due;
}

int8_t check_step() {
  const int16_t line = machine.line_pos;
  note_before_step();
  const int8_t result = inner_step();
  steps_taken++;
  check(pass_period > 0 ? steps_taken * pass_period : run_ticks, maker_of_step(line));
  return result;
}

}  // namespace

bool read_condition(const std::string& text, Program& program, std::string& why) {
  const int counts_before = count_total;
  why = ConditionReader(text, program).read();
  if (why.empty()) return true;
  count_total = counts_before;  // a bad condition takes no count
  return false;
}

int evaluate(const Program& program) {
  float stack[MOST_CODE];
  int depth = 0;
  for (int i = 0; i < program.size; i++) {
    const uint8_t code = program.code[i];
    if (code < MOST_ATOMS) {
      stack[depth++] = holds(program.atoms[code]) ? 1.0f : 0.0f;
    } else if (code < CODE_TERM) {
      depth--;
      stack[depth - 1] = compare_values(stack[depth - 1], program.atoms[code - CODE_COMPARE].op, stack[depth]) != 0 ? 1.0f : 0.0f;
    } else if (code < CODE_AND) {
      stack[depth++] = term_value(program.terms[code - CODE_TERM]);
    } else if (code == CODE_NOT) {
      stack[depth - 1] = stack[depth - 1] != 0 ? 0.0f : 1.0f;
    } else if (code == CODE_NEG) {
      stack[depth - 1] = -stack[depth - 1];
    } else {
      depth--;
      const float left = stack[depth - 1];
      const float right = stack[depth];
      float& into = stack[depth - 1];
      switch (code) {
        case CODE_AND: into = left != 0 && right != 0 ? 1.0f : 0.0f; break;
        case CODE_OR: into = left != 0 || right != 0 ? 1.0f : 0.0f; break;
        case CODE_ADD: into = left + right; break;
        case CODE_SUB: into = left - right; break;
        case CODE_MUL: into = left * right; break;
        default: into = right == 0 ? 0.0f : left / right; break;  // a division by zero gives 0
      }
    }
  }
  return depth == 1 && stack[0] != 0 ? 1 : 0;
}

namespace {

// Splits text at the last " KEYWORD " into head and tail.
bool split_last(const std::string& text, const char* keyword, std::string& head, std::string& tail) {
  const std::string spaced = std::string(" ") + keyword + " ";
  const size_t at = text.rfind(spaced);
  if (at == std::string::npos) return false;
  head = trim_blanks(text.substr(0, at));
  tail = trim_blanks(text.substr(at + spaced.size()));
  return true;
}

std::string bad_duration(const std::string& word, const char* after) {
  return "'" + word + "' is not a duration after '" + after + "'";
}

// The lines after the first word: each form read into p; "" when good.
std::string read_form(const std::string& first, const std::string& rest, const std::string& content,
                      int64_t frequency, const Placing& placing, Property& p) {
  std::string why;
  if (first == "always" || first == "never") {
    p.kind = first == "always" ? KIND_ALWAYS : KIND_NEVER;
    if (!read_condition(rest, p.condition, why)) return why;
    p.shown = first + " " + rest;
    return "";
  }
  if (first == "from") {
    // from T to T2 always COND, T and T2 as an expectation's interval writes them
    size_t pos = 0;
    scenario::take_word(content, pos);
    scenario::When when;
    int64_t length = 0;
    const std::string what = scenario::parse_interval(content, pos, placing.start_clock, frequency,
                                                      "from TIME to TIME always CONDITION", when, length);
    if (!what.empty()) return what;
    const size_t interval_end = pos;
    if (scenario::take_word(content, pos) != "always") return "expected 'from TIME to TIME always CONDITION'";
    if (when.relative && placing.previous < 0) {
      return "a property after a wait cannot count from the line before: write its 'from' as a time from the start";
    }
    p.from = when.relative ? scenario::later(placing.previous, when.ticks) : when.ticks;
    p.to = scenario::later(p.from, length);
    const std::string condition = trim_blanks(content.substr(pos));
    if (!read_condition(condition, p.condition, why)) return why;
    p.kind = KIND_ALWAYS;
    p.shown = trim_blanks(content.substr(0, interval_end)) + " always " + condition;
    return "";
  }
  if (first == "whenever") {
    std::string head, window, trigger, response;
    if (!split_last(rest, "within", head, window) || !split_last(head, "expect", trigger, response)) {
      return "expected 'whenever CONDITION [for DURATION] expect CONDITION within DURATION'";
    }
    if (!duration_ticks(window, frequency, p.within)) return bad_duration(window, "within");
    std::string held_condition, lasting;
    if (split_last(trigger, "for", held_condition, lasting) && duration_ticks(lasting, frequency, p.hold)) {
      trigger = held_condition;
    }
    if (!read_condition(trigger, p.condition, why)) return why;
    if (!read_condition(response, p.response, why)) return why;
    p.kind = KIND_RESPONSE;
    p.shown = trim_blanks(content);
    return "";
  }
  // NAME changes at most N times in every D
  size_t look = 0;
  const std::string name = scenario::take_word(content, look);
  const std::string rest_words = trim_blanks(content.substr(look));
  if (rest_words.rfind("changes at most ", 0) == 0) {
    if (!read_name(name, p.var_type, p.var_id)) return "unknown name '" + name + "'";
    int most = -1;
    char every[64] = {};
    char tail = 0;
    if (sscanf(rest_words.c_str(), "changes at most %d times in every %63s %c", &most, every, &tail) != 2) {
      return "expected 'NAME changes at most N times in every DURATION'";
    }
    if (most < 0 || most > MOST_CHANGES) return "N of 'changes at most N times' is from 0 to " + std::to_string(MOST_CHANGES);
    if (!duration_ticks(every, frequency, p.every) || p.every <= 0) return bad_duration(every, "every");
    p.most = most;
    p.kind = KIND_CHANGES;
    p.shown = trim_blanks(content);
    return "";
  }
  // COND for at least D in every D2
  std::string condition, amounts;
  if (!split_last(content, "for at least", condition, amounts)) return "not a property";
  std::string least, every;
  if (!split_last(" " + amounts, "in every", least, every)) return "expected 'CONDITION for at least DURATION in every DURATION'";
  if (!duration_ticks(least, frequency, p.hold)) return bad_duration(least, "at least");
  if (!duration_ticks(every, frequency, p.every) || p.every <= 0) return bad_duration(every, "in every");
  if (p.hold > p.every) return "'for at least' asks for more than the window holds";
  if (!read_condition(condition, p.condition, why)) return why;
  p.kind = KIND_DUTY;
  p.shown = trim_blanks(content);
  return "";
}

}  // namespace

int read_property_line(const std::string& content, const std::string& place, int64_t frequency, std::string& why,
                       const Placing& placing) {
  size_t pos = 0;
  const std::string first = scenario::take_word(content, pos);
  const std::string rest = trim_blanks(content.substr(pos));
  // "at end, no response pending": the words, blanks between them as
  // they come, the comma after "end" optional.
  if (first == "at") {
    std::string words;
    size_t look = pos;
    for (int n = 0; n < 8; n++) {
      const std::string word = scenario::take_word(content, look);
      if (word.empty()) break;
      words += " " + word;
    }
    if (words == " end, no response pending" || words == " end no response pending") {
      no_response_pending = true;
      return 1;
    }
    if (words.rfind(" end,", 0) == 0 || words.rfind(" end no response", 0) == 0) {
      why = "expected 'at end, no response pending'";
      return -1;
    }
    return 0;
  }
  const bool is_property = first == "always" || first == "never" || first == "whenever" ||
                           (first == "from" && (" " + content + " ").find(" always ") != std::string::npos) ||
                           content.find(" changes at most ") != std::string::npos ||
                           content.find(" for at least ") != std::string::npos;
  if (!is_property) return 0;
  Property p;
  p.place = place;
  p.line = trim_blanks(content);
  const int counts_before = count_total;
  why = read_form(first, rest, content, frequency, placing, p);
  if (!why.empty()) {
    count_total = counts_before;  // a bad line takes no count
    return -1;
  }
  list.push_back(p);
  return 1;
}

void begin_run() {
  first_failed = -1;
  for (Property& p : list) {
    p.failed = false;
    p.was_true = false;
    p.counted = false;
    p.true_since = 0;
    p.deadline = -1;
    p.held = 0;
    p.window_end = p.every;
    p.last_check = 0;
    p.last_value = p.kind == KIND_CHANGES ? read_variable(p.var_type, p.var_id) : 0.0f;
    p.change_count = 0;
    p.change_head = 0;
    p.failed_line = -1;
    p.false_at_open = false;
    p.before = -1;
    p.before_line = -1;
    p.opened = false;
    p.pending_at_end = false;
  }
  for (int i = 0; i < count_total; i++) {
    counts[i].last = read_variable(counts[i].var_type, counts[i].var_id);
    counts[i].events = 0;
  }
  counted_since_check = false;
  collect_raw();
}

void finish_at(int64_t now) {
  if (!no_response_pending) return;
  for (size_t i = 0; i < list.size(); i++) {
    Property& p = list[i];
    if (p.failed || p.kind != KIND_RESPONSE || p.deadline < 0) continue;
    p.pending_at_end = p.deadline > now;
    fail(i, now, -1);  // no line made it false: the response had not come
  }
}

void note_before_step() {
  changed_outside = false;
  if (count_total > 0 && update_counts()) counted_since_check = true;
  if (raw_all) return;
  for (int i = 0; i < raw_count; i++) {
    raw_before[i] = raw_value(raw[i]);
    if (raw_before[i] != raw_last[i]) changed_outside = true;
  }
}

int16_t maker_of_step(int16_t line) {
  if (!changed_outside) return line;
  changed_outside = false;
  for (int i = 0; i < raw_count; i++) {
    if (raw_value(raw[i]) != raw_before[i]) return line;  // the step stored one too
  }
  return LINE_OUTSIDE;
}

bool check(int64_t now, int16_t line) {
  // A value the properties read may have changed in this step, or a count
  // moved (a change from outside that the step stored back).
  bool values_changed = raw_all || (count_total > 0 && update_counts()) || counted_since_check;
  counted_since_check = false;
  for (int i = 0; i < raw_count; i++) {
    const uint32_t v = raw_value(raw[i]);
    if (v != raw_last[i]) {
      raw_last[i] = v;
      values_changed = true;
    }
  }
  if (values_changed) seeing_change++;
  if (!values_changed && now < next_due) return true;
  bool good = true;
  for (size_t i = 0; i < list.size(); i++) {
    Property& p = list[i];
    if (p.failed) continue;
    switch (p.kind) {
      case KIND_ALWAYS:
      case KIND_NEVER: {
        if (now < p.from) {
          // Before the window: which step last made COND as it must not
          // be, for a window that opens on it.
          if (!values_changed) break;
          const int8_t bad = (evaluate(p.condition) != 0) != (p.kind == KIND_ALWAYS) ? 1 : 0;
          if (bad == 1 && p.before != 1) p.before_line = p.before == 0 ? line : -1;
          p.before = bad;
          break;
        }
        if (p.to >= 0 && now > p.to) break;
        const bool truth = evaluate(p.condition) != 0;
        const bool opening = !p.opened;
        p.opened = true;
        if (truth == (p.kind == KIND_ALWAYS)) break;
        if (opening && (p.before == 1 || (p.before < 0 && !values_changed && p.from > 0))) {
          // False before this step: the line that made it so, if one was seen.
          const int16_t maker = p.before == 1 ? p.before_line : static_cast<int16_t>(-1);
          p.false_at_open = maker == -1;
          fail(i, now, maker);
        } else {
          fail(i, now, line);
        }
        good = false;
        break;
      }
      case KIND_RESPONSE: {
        const bool truth = evaluate(p.condition) != 0;
        if (truth && !p.was_true) {
          p.true_since = now;
          p.counted = false;
        }
        p.was_true = truth;
        if (truth && !p.counted && now - p.true_since >= p.hold) {
          p.counted = true;
          if (p.deadline < 0) p.deadline = now + p.within;
        }
        if (p.deadline >= 0) {
          if (evaluate(p.response) != 0) {
            p.deadline = -1;
          } else if (now >= p.deadline) {
            fail(i, now, -1), good = false;  // no line made it false: the response did not come
          }
        }
        break;
      }
      case KIND_DUTY: {
        // The time since the check before counts for the state it found,
        // split at the window's end.
        int64_t from = p.last_check;
        while (now >= p.window_end) {
          if (p.was_true) p.held += p.window_end - from;
          if (p.held < p.hold) {
            fail(i, now, line), good = false;
            break;
          }
          from = p.window_end;
          p.window_end += p.every;
          p.held = 0;
        }
        if (p.failed) break;
        if (p.was_true) p.held += now - from;
        p.last_check = now;
        p.was_true = evaluate(p.condition) != 0;
        break;
      }
      case KIND_CHANGES: {
        const float value = read_variable(p.var_type, p.var_id);
        if (value == p.last_value) break;
        p.last_value = value;
        while (p.change_count > 0 && p.changes[p.change_head] <= now - p.every) drop_oldest(p);
        p.changes[(p.change_head + p.change_count) % (MOST_CHANGES + 1)] = now;
        p.change_count++;
        if (p.change_count > p.most) fail(i, now, line), good = false;
        break;
      }
    }
  }
  next_due = due_after(now);
  return good;
}

// While every step must be checked this is 0, a tick already reached.
int64_t next_check_due() { return raw_all ? 0 : next_due; }

uint64_t checks_seeing_change() { return seeing_change; }

// Puts check_step in front of the step in place, whatever it is, and calls that through
// inner_step. finish_run or reset must come before another start, or inner_step would become
// check_step and call itself.
void start_run(const char* text, int64_t period) {
  // Without properties run_step stays untouched and the run pays nothing for them.
  if (list.empty()) return;
  number_lines(text, static_cast<int>(strlen(text)));
  scenario::expectations += static_cast<int>(list.size());
  begin_run();
  pass_period = period;
  steps_taken = 0;
  inner_step = run_step;
  run_step = check_step;
}

void finish_run() {
  if (inner_step != nullptr) {
    finish_at(pass_period > 0 ? steps_taken * pass_period : run_ticks);
    run_step = inner_step;
    inner_step = nullptr;
    for (const Property& p : list) {
      if (!p.failed) scenario::passed++;
    }
  }
}

void reset() {
  if (inner_step != nullptr) run_step = inner_step;
  inner_step = nullptr;
  list.clear();
  quiet = false;
  first_failed = -1;
  no_response_pending = false;
  count_total = 0;
  counted_since_check = false;
}


std::vector<std::pair<int8_t, int8_t>> names_read(const Property& p) {
  std::vector<std::pair<int8_t, int8_t>> names;
  each_value(p, [&](int8_t type, int8_t id, int) {
    for (const auto& seen : names) {
      if (seen.first == type && seen.second == id) return;
    }
    names.emplace_back(type, id);
  });
  return names;
}

std::string values_read(const Property& p) {
  std::string text;
  std::vector<std::pair<int, int>> seen;  // (type, id) of a name; (-1, count) of a count
  each_value(p, [&](int8_t type, int8_t id, int count) {
    const std::pair<int, int> key = count >= 0 ? std::pair<int, int>(-1, count) : std::pair<int, int>(type, id);
    for (const auto& s : seen) {
      if (s == key) return;
    }
    seen.push_back(key);
    char number[32];
    const float value = count >= 0 ? static_cast<float>(counts[count].events) : read_variable(type, id);
    snprintf(number, sizeof number, "%g", static_cast<double>(value));
    std::string name = type == VT_TIME ? "time" : type == VT_DATE ? "date" : point_name(type, id);
    if (count >= 0) name = std::string("count ") + edge_words[counts[count].edge] + " of " + name;
    text += (text.empty() ? "" : ", ") + name + " = " + number;
  });
  return text;
}

PluginRead read_plugin_line(const PluginLine& line) {
  PluginRead read;
  const Placing placing{line.start_clock, line.after_wait ? -1 : line.previous};
  read.result = read_property_line(*line.content, *line.place, line.frequency, read.why, placing);
  if (read.result > 0 && *line.first == "from" && !line.after_wait) {
    read.has_moment = true;
    read.moment = list.back().from;
  }
  return read;
}

}  // namespace properties

}  // namespace basic
