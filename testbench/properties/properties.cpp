// Properties over time: reading the lines into postfix programs, checking
// them after every step, and the reports of their failures.
#include "testbench/properties/properties.h"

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

namespace {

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

// "NAME OP VALUE" into an atom.
bool read_atom(const std::string& text, Atom& atom, std::string& why) {
  const size_t at = text.find_first_of("<>=");
  if (at == std::string::npos) {
    why = "expected NAME OP VALUE, not '" + text + "'";
    return false;
  }
  size_t after = at;
  while (after < text.size() && strchr("<>=", text[after]) != nullptr) after++;
  const std::string name = trim_blanks(text.substr(0, at));
  const std::string op = text.substr(at, after - at);
  const std::string value = trim_blanks(text.substr(after));
  if (!read_name(name, atom.var_type, atom.var_id)) {
    why = "unknown name '" + name + "'";
    return false;
  }
  atom.op = -1;
  for (int8_t i = CMP_EQ; i <= CMP_NE; i++) {
    if (op == operator_words[i]) atom.op = i;
  }
  if (atom.op < 0) {
    why = "'" + op + "' is not one of = < > <= >= <>";
    return false;
  }
  if (value.empty() || value.find_first_of(" \t") != std::string::npos) {
    why = "expected one value after '" + name + " " + op + "'";
    return false;
  }
  if (scenario::parse_value_word(value, atom.value)) return true;
  if (read_name(value, atom.other_type, atom.other_id)) return true;
  why = "'" + value + "' is neither a value nor a name";
  return false;
}

bool holds(const Atom& atom) {
  const float right = atom.other_type >= 0 ? read_variable(atom.other_type, atom.other_id) : atom.value;
  return compare_values(read_variable(atom.var_type, atom.var_id), atom.op, right) != 0;
}

// Operator ranks for the conversion to postfix: not above and above or.
int rank(uint8_t code) { return code == CODE_NOT ? 3 : code == CODE_AND ? 2 : 1; }
constexpr uint8_t OPEN = 200;  // a parenthesis on the operator stack

// Takes one count of a running time window off the ring (CHANGES).
void drop_oldest(Property& p) {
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
    message += "; the response did not come within its bound";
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

uint32_t raw_value(const Raw& r) {
  if (r.bytes == 1) return *r.at;
  uint32_t v;
  memcpy(&v, r.at, 4);
  return v;
}

void add_raw(int8_t type, int8_t id) {
  const unsigned char* at = nullptr;
  int8_t bytes = 0;
  if (type == VT_TIME || type == VT_DATE) {
    at = reinterpret_cast<const unsigned char*>(&clock);
    bytes = 4;
  }
  for (const PointArray& array : point_arrays) {
    if (array.var_type == type && id >= array.first_id && id < array.first_id + array.size) {
      bytes = static_cast<int8_t>(element_bytes(array));
      at = static_cast<const unsigned char*>(array.data) + (id - array.first_id) * bytes;
    }
  }
  if (at == nullptr) {
    raw_all = true;
    return;
  }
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
  for (const Property& p : list) {
    if (p.kind == KIND_CHANGES) add_raw(p.var_type, p.var_id);
    for (const Program* program : {&p.condition, &p.response}) {
      for (int i = 0; i < program->atom_count; i++) {
        add_raw(program->atoms[i].var_type, program->atoms[i].var_id);
        if (program->atoms[i].other_type >= 0) add_raw(program->atoms[i].other_type, program->atoms[i].other_id);
      }
    }
  }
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
  program = Program{};
  uint8_t stack[MOST_CODE];
  int depth = 0;
  int values = 0;        // the depth the postfix program reaches so far
  bool want_operand = true;
  auto emit = [&](uint8_t code) {
    if (program.size >= MOST_CODE) return false;
    program.code[program.size++] = code;
    values += code < MOST_ATOMS ? 1 : code == CODE_NOT ? 0 : -1;
    return true;
  };
  const char* too_long = "the condition is too long";
  size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == ' ' || text[pos] == '\t') {
      pos++;
      continue;
    }
    if (text[pos] == '(') {
      if (!want_operand || depth >= MOST_CODE) return why = "'(' where an operator was expected", false;
      stack[depth++] = OPEN;
      pos++;
      continue;
    }
    if (text[pos] == ')') {
      if (want_operand) return why = "')' where a comparison was expected", false;
      while (depth > 0 && stack[depth - 1] != OPEN) {
        if (!emit(stack[--depth])) return why = too_long, false;
      }
      if (depth == 0) return why = "')' without its '('", false;
      depth--;
      pos++;
      continue;
    }
    // A word: and, or, not, or the words of one comparison up to the next
    // keyword or parenthesis.
    size_t end = pos;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '(' && text[end] != ')') end++;
    const std::string word = text.substr(pos, end - pos);
    if (word == "and" || word == "or") {
      if (want_operand) return why = "'" + word + "' where a comparison was expected", false;
      const uint8_t code = word == "and" ? CODE_AND : CODE_OR;
      while (depth > 0 && stack[depth - 1] != OPEN && rank(stack[depth - 1]) >= rank(code)) {
        if (!emit(stack[--depth])) return why = too_long, false;
      }
      if (depth >= MOST_CODE) return why = too_long, false;
      stack[depth++] = code;
      want_operand = true;
      pos = end;
      continue;
    }
    if (word == "not") {
      if (!want_operand) return why = "'not' where an operator was expected", false;
      if (depth >= MOST_CODE) return why = too_long, false;
      stack[depth++] = CODE_NOT;
      pos = end;
      continue;
    }
    if (!want_operand) return why = "expected 'and', 'or' or ')' before '" + word + "'", false;
    size_t stop = pos;
    size_t look = pos;
    while (look < text.size()) {
      while (look < text.size() && (text[look] == ' ' || text[look] == '\t')) look++;
      size_t w = look;
      while (w < text.size() && text[w] != ' ' && text[w] != '\t' && text[w] != '(' && text[w] != ')') w++;
      const std::string next = text.substr(look, w - look);
      if (next.empty() || next == "and" || next == "or" || next == "not") break;
      stop = w;
      look = w;
    }
    if (program.atom_count >= MOST_ATOMS) return why = "a condition holds at most 16 comparisons", false;
    if (!read_atom(text.substr(pos, stop - pos), program.atoms[program.atom_count], why)) return false;
    if (!emit(program.atom_count++)) return why = too_long, false;
    want_operand = false;
    pos = stop;
  }
  if (want_operand) return why = text.empty() ? "a condition is missing" : "the condition ends where a comparison was expected", false;
  while (depth > 0) {
    if (stack[depth - 1] == OPEN) return why = "'(' without its ')'", false;
    if (!emit(stack[--depth])) return why = too_long, false;
  }
  if (values != 1) return why = "the condition does not join its comparisons", false;
  return true;
}

int evaluate(const Program& program) {
  bool stack[MOST_CODE];
  int depth = 0;
  for (int i = 0; i < program.size; i++) {
    const uint8_t code = program.code[i];
    if (code < MOST_ATOMS) {
      stack[depth++] = holds(program.atoms[code]);
    } else if (code == CODE_NOT) {
      stack[depth - 1] = !stack[depth - 1];
    } else {
      depth--;
      stack[depth - 1] = code == CODE_AND ? stack[depth - 1] && stack[depth] : stack[depth - 1] || stack[depth];
    }
  }
  return depth == 1 && stack[0] ? 1 : 0;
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
  const bool is_property = first == "always" || first == "never" || first == "whenever" ||
                           (first == "from" && (" " + content + " ").find(" always ") != std::string::npos) ||
                           content.find(" changes at most ") != std::string::npos ||
                           content.find(" for at least ") != std::string::npos;
  if (!is_property) return 0;
  Property p;
  p.place = place;
  p.line = trim_blanks(content);
  why = read_form(first, rest, content, frequency, placing, p);
  if (!why.empty()) return -1;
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
  }
  collect_raw();
}

void note_before_step() {
  changed_outside = false;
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
  bool values_changed = raw_all;  // a value the properties read may have changed in this step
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

int64_t next_check_due() { return raw_all ? 0 : next_due; }

uint64_t checks_seeing_change() { return seeing_change; }

void start_run(const char* text, int64_t period) {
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
}

std::string values_read(const Property& p) {
  std::string text;
  int8_t seen_type[2 * MOST_ATOMS + 1];
  int8_t seen_id[2 * MOST_ATOMS + 1];
  int seen = 0;
  auto add = [&](int8_t type, int8_t id) {
    for (int i = 0; i < seen; i++) {
      if (seen_type[i] == type && seen_id[i] == id) return;
    }
    seen_type[seen] = type;
    seen_id[seen] = id;
    seen++;
    char number[32];
    const float value = read_variable(type, id);
    snprintf(number, sizeof number, "%g", static_cast<double>(value));
    const std::string name = type == VT_TIME ? "time" : type == VT_DATE ? "date" : point_name(type, id);
    text += (text.empty() ? "" : ", ") + name + " = " + number;
  };
  if (p.kind == KIND_CHANGES) {
    add(p.var_type, p.var_id);
    return text;
  }
  for (const Program* program : {&p.condition, &p.response}) {
    for (int i = 0; i < program->atom_count; i++) {
      add(program->atoms[i].var_type, program->atoms[i].var_id);
      if (program->atoms[i].other_type >= 0) add(program->atoms[i].other_type, program->atoms[i].other_id);
    }
  }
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
