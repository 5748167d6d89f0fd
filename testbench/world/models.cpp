// Plant models: expressions read into postfix programs by one pass with
// an operator stack, models moved on by their exact solutions over each
// interval between two calls of the watch.
#include "testbench/world/models.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "testbench/clock_words.h"
#include "exec/exec.h"
#include "testbench/names.h"
#include "testbench/records/observe.h"
#include "testbench/scenario/language.h"

namespace basic::world {

namespace {

enum ModelKind : int8_t {
  MODEL_LAG,    // follows EXPR with lag D
  MODEL_RATE,   // rate EXPR per s between A and B
  MODEL_DELAY,  // = EXPR after D
  MODEL_HOLD,   // no model: noise on the values stored into the name
};

// One change of a delay's expression: its value from the moment at on.
struct Past {
  int64_t at;    // ticks of the run
  double value;  // the expression's value from then on
};

struct Model {
  ModelKind kind = MODEL_HOLD;
  int8_t var_type = 0;        // the name the model drives (VT_*)
  int8_t var_id = 0;          // its index
  OperandSource read{};       // where reading the name reads
  StoreTarget target{};       // where storing into it stores, as LET
  Expr expr;                  // what it follows, integrates or echoes (not MODEL_HOLD)
  double seconds = 0;         // the lag's time constant; the delay's dead time
  double low = -HUGE_VAL;     // the integrator's range
  double high = HUGE_VAL;
  double state = 0;           // the model's value, without noise
  float stored = 0;           // what reading the name gave after the model's last store
  double noise = 0;           // the noise's half width; 0 none
  uint64_t random = 0;        // the noise's generator state
  int64_t factor_ticks = -1;  // the interval the lag's factor was worked out for
  double factor = 0;          // 1 - exp(-interval / time constant)
  std::vector<Past> past;     // a delay's changes in flight: a ring of DELAY_MOST_CHANGES
  size_t past_first = 0;      // the oldest change in the ring
  size_t past_count = 0;      // changes in the ring
  double last_input = 0;      // a delay's expression at the last call
};

std::vector<Model> models;
// A noise line before its model: applied by finish_model_lines.
struct NoiseLine {
  int8_t var_type;
  int8_t var_id;
  double width;
};
std::vector<NoiseLine> noise_lines;
bool begun = false;      // settle_models took the states
int64_t last_now = 0;    // the moment of the last advance_models

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A decimal number, the whole text; false when it is not one.
bool read_number(const std::string& text, double& number) {
  if (text.empty()) return false;
  char* end = nullptr;
  number = strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(number)) return false;
  for (char c : text) {
    if (isdigit(static_cast<unsigned char>(c)) == 0 && c != '.' && c != '-' && c != '+' && c != 'e' && c != 'E') {
      return false;
    }
  }
  return true;
}

// Operators' binding: * and / before + and -, negation before both.
int precedence(ExprCode code) {
  switch (code) {
    case CODE_NEG: return 3;
    case CODE_MUL:
    case CODE_DIV: return 2;
    default: return 1;
  }
}

// splitmix64: the noise's numbers, the same for the same seed.
uint64_t next_random(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

Model* model_of(int8_t var_type, int8_t var_id) {
  for (Model& m : models) {
    if (m.var_type == var_type && m.var_id == var_id) return &m;
  }
  return nullptr;
}

// Splits text at the last " KEYWORD " into head and tail (trimmed).
bool split_last(const std::string& text, const char* keyword, std::string& head, std::string& tail) {
  const std::string spaced = std::string(" ") + keyword + " ";
  const std::string padded = text + " ";
  const size_t at = padded.rfind(spaced);
  if (at == std::string::npos) return false;
  head = trimmed(text.substr(0, at));
  tail = trimmed(padded.substr(at + spaced.size()));
  return true;
}

// Stores value into the model's name as LET does, and keeps what reading
// it gives.
void store(Model& m, double value) {
  if (m.noise > 0) {
    const double unit = static_cast<double>(next_random(m.random) >> 11) * 0x1.0p-53;  // [0, 1)
    value += m.noise * (2 * unit - 1);
  }
  store_into(m.target, static_cast<float>(value));
  m.stored = read_source(m.read);
}

// A store someone else made to the model's name moves its state.
void take_in_stores() {
  for (Model& m : models) {
    const float now = read_source(m.read);
    if (now != m.stored) {
      m.state = static_cast<double>(now);
      m.stored = now;
    }
  }
}

void push_past(Model& m, int64_t at, double value) {
  if (m.past_count == m.past.size()) {
    m.past_first = (m.past_first + 1) % m.past.size();  // full: the oldest comes out at once
    m.past_count--;
    m.state = m.past[m.past_first == 0 ? m.past.size() - 1 : m.past_first - 1].value;
  }
  m.past[(m.past_first + m.past_count) % m.past.size()] = Past{at, value};
  m.past_count++;
}

}  // namespace

std::string parse_expr(const std::string& text, Expr& expr) {
  expr.count = 0;
  // The operators waiting for their right operand; '(' as CODE_NUMBER.
  ExprCode waiting[EXPR_MOST_CODES];
  int waiting_count = 0;
  bool operand_expected = true;
  auto emit = [&](const ExprInstr& instr) {
    if (expr.count >= EXPR_MOST_CODES) return false;
    expr.codes[expr.count++] = instr;
    return true;
  };
  const std::string too_long = "the expression is longer than " + std::to_string(EXPR_MOST_CODES) + " parts";
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\t') {
      i++;
      continue;
    }
    if (operand_expected) {
      if (c == '(') {
        if (waiting_count >= EXPR_MOST_CODES) return too_long;
        waiting[waiting_count++] = CODE_NUMBER;
        i++;
      } else if (c == '-' || c == '+') {
        if (c == '-') {
          if (waiting_count >= EXPR_MOST_CODES) return too_long;
          waiting[waiting_count++] = CODE_NEG;
        }
        i++;
      } else if (isdigit(static_cast<unsigned char>(c)) != 0 || c == '.') {
        size_t end = i;
        while (end < text.size() && (isdigit(static_cast<unsigned char>(text[end])) != 0 || text[end] == '.')) end++;
        if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
          size_t exponent = end + 1;
          if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) exponent++;
          if (exponent < text.size() && isdigit(static_cast<unsigned char>(text[exponent])) != 0) {
            end = exponent;
            while (end < text.size() && isdigit(static_cast<unsigned char>(text[end])) != 0) end++;
          }
        }
        ExprInstr instr;
        if (!read_number(text.substr(i, end - i), instr.number)) return "'" + text.substr(i, end - i) + "' is not a number";
        if (!emit(instr)) return too_long;
        operand_expected = false;
        i = end;
      } else if (isalpha(static_cast<unsigned char>(c)) != 0) {
        size_t end = i;
        while (end < text.size() && (isalnum(static_cast<unsigned char>(text[end])) != 0 || text[end] == '_')) end++;
        const std::string name = text.substr(i, end - i);
        ExprInstr instr;
        instr.code = CODE_NAME;
        if (!parse_point_name(name, instr.var_type, instr.var_id)) return "unknown name '" + name + "'";
        instr.source = variable_source(instr.var_type, instr.var_id);
        if (!emit(instr)) return too_long;
        operand_expected = false;
        i = end;
      } else {
        return std::string("expected a number, a name or '(' at '") + text.substr(i) + "'";
      }
      continue;
    }
    if (c == ')') {
      while (waiting_count > 0 && waiting[waiting_count - 1] != CODE_NUMBER) {
        ExprInstr instr;
        instr.code = waiting[--waiting_count];
        if (!emit(instr)) return too_long;
      }
      if (waiting_count == 0) return "a ')' without its '('";
      waiting_count--;
      i++;
      continue;
    }
    ExprCode code;
    switch (c) {
      case '+': code = CODE_ADD; break;
      case '-': code = CODE_SUB; break;
      case '*': code = CODE_MUL; break;
      case '/': code = CODE_DIV; break;
      default: return std::string("expected + - * / or ')' at '") + text.substr(i) + "'";
    }
    while (waiting_count > 0 && waiting[waiting_count - 1] != CODE_NUMBER &&
           precedence(waiting[waiting_count - 1]) >= precedence(code)) {
      ExprInstr instr;
      instr.code = waiting[--waiting_count];
      if (!emit(instr)) return too_long;
    }
    if (waiting_count >= EXPR_MOST_CODES) return too_long;
    waiting[waiting_count++] = code;
    operand_expected = true;
    i++;
  }
  if (expr.count == 0 && waiting_count == 0) return "the expression is empty";
  if (operand_expected) return "the expression ends where a value is expected";
  while (waiting_count > 0) {
    ExprInstr instr;
    instr.code = waiting[--waiting_count];
    if (instr.code == CODE_NUMBER) return "a '(' without its ')'";
    if (!emit(instr)) return too_long;
  }
  return "";
}

double eval_expr(const Expr& expr) {
  double stack[EXPR_MOST_CODES];
  int top = 0;  // values on the stack; a program from parse_expr never leaves it empty where it pops
  for (int k = 0; k < expr.count; k++) {
    const ExprInstr& instr = expr.codes[k];
    switch (instr.code) {
      case CODE_NUMBER: stack[top++] = instr.number; break;
      case CODE_NAME: stack[top++] = static_cast<double>(read_source(instr.source)); break;
      case CODE_NEG: stack[top - 1] = -stack[top - 1]; break;
      default: {
        const double b = stack[--top];
        double& a = stack[top - 1];
        if (instr.code == CODE_ADD) {
          a += b;
        } else if (instr.code == CODE_SUB) {
          a -= b;
        } else if (instr.code == CODE_MUL) {
          a *= b;
        } else {
          a = b == 0 ? 0 : a / b;
        }
      }
    }
  }
  return top > 0 ? stack[top - 1] : 0;
}

bool is_model_word(const std::string& word) { return word == "model" || word == "noise"; }

std::string parse_model_line(const std::string& text) {
  size_t pos = 0;
  const std::string word = scenario::take_word(text, pos);
  const std::string name = scenario::take_word(text, pos);
  Model m;
  if (name.empty()) return "'" + word + "' names a variable or point";
  if (!parse_point_name(name, m.var_type, m.var_id)) return "unknown name '" + name + "'";
  if (store_target(m.var_type, m.var_id).kind == STORE_NONE) return "'" + name + "' cannot be stored into";
  if (models.size() + noise_lines.size() >= static_cast<size_t>(MOST_MODELS)) {
    return "a run holds at most " + std::to_string(MOST_MODELS) + " models and noise lines";
  }
  const std::string rest = trimmed(text.substr(pos));
  if (word == "noise") {
    double width;
    if (!read_number(rest, width) || width < 0) return "'noise NAME V' takes a number V of at least 0, not '" + rest + "'";
    for (const NoiseLine& line : noise_lines) {
      if (line.var_type == m.var_type && line.var_id == m.var_id) return "'" + name + "' has its noise already";
    }
    noise_lines.push_back(NoiseLine{m.var_type, m.var_id, width});
    return "";
  }
  if (model_of(m.var_type, m.var_id) != nullptr) return "'" + name + "' has a model already";
  size_t look = 0;
  const std::string verb = scenario::take_word(rest, look);
  const std::string after_verb = trimmed(rest.substr(look));
  std::string expr_text;
  if (verb == "follows") {
    std::string lag;
    if (!split_last(after_verb, "with lag", expr_text, lag)) return "expected 'model NAME follows EXPR with lag DURATION'";
    if (!parse_duration(lag.c_str(), m.seconds) || m.seconds <= 0) return "'" + lag + "' is not a duration above 0 after 'with lag'";
    m.kind = MODEL_LAG;
  } else if (verb == "rate") {
    std::string unit;
    if (!split_last(after_verb, "per", expr_text, unit)) return "expected 'model NAME rate EXPR per s [between A and B]'";
    size_t at = 0;
    const std::string per = scenario::take_word(unit, at);
    m.seconds = per == "s" ? 1 : per == "m" ? 60 : per == "h" ? 3600 : 0;
    if (m.seconds == 0) return "'per' takes s, m or h, not '" + per + "'";
    const std::string range = trimmed(unit.substr(at));
    if (!range.empty()) {
      size_t r = 0;
      const std::string between = scenario::take_word(range, r);
      const std::string low = scenario::take_word(range, r);
      const std::string and_word = scenario::take_word(range, r);
      const std::string high = scenario::take_word(range, r);
      if (between != "between" || and_word != "and" || !scenario::take_word(range, r).empty()) {
        return "expected 'between A and B' after 'per " + per + "'";
      }
      if (!read_number(low, m.low)) return "'" + low + "' is not a number after 'between'";
      if (!read_number(high, m.high)) return "'" + high + "' is not a number after 'and'";
      if (m.low > m.high) return "the range " + low + " to " + high + " is empty";
    }
    m.kind = MODEL_RATE;
  } else if (verb == "=" || (!verb.empty() && verb[0] == '=')) {
    std::string delay;
    const std::string echoed = trimmed(rest.substr(rest.find('=') + 1));
    if (!split_last(echoed, "after", expr_text, delay)) return "expected 'model NAME = EXPR after DURATION'";
    if (!parse_duration(delay.c_str(), m.seconds) || m.seconds < 0) return "'" + delay + "' is not a duration after 'after'";
    m.kind = MODEL_DELAY;
    m.past.resize(DELAY_MOST_CHANGES);
  } else {
    return "expected 'follows', 'rate' or '=' after 'model " + name + "'";
  }
  const std::string what = parse_expr(expr_text, m.expr);
  if (!what.empty()) return what;
  models.push_back(std::move(m));
  return "";
}

void finish_model_lines(uint64_t seed) {
  for (const NoiseLine& line : noise_lines) {
    Model* m = model_of(line.var_type, line.var_id);
    if (m == nullptr) {
      models.emplace_back();
      m = &models.back();
      m->var_type = line.var_type;
      m->var_id = line.var_id;
    }
    m->noise = line.width;
  }
  noise_lines.clear();
  for (size_t k = 0; k < models.size(); k++) models[k].random = seed * 0x100000001B3ull + k;
}

bool models_loaded() { return !models.empty(); }

void advance_models(int64_t now, int64_t frequency) {
  if (!begun) return;
  take_in_stores();
  const int64_t ticks = now - last_now;
  const double seconds = static_cast<double>(ticks) / static_cast<double>(frequency);
  for (Model& m : models) {
    switch (m.kind) {
      case MODEL_LAG: {
        if (ticks != m.factor_ticks) {
          m.factor_ticks = ticks;
          m.factor = -std::expm1(-seconds / m.seconds);
        }
        m.state += (eval_expr(m.expr) - m.state) * m.factor;
        store(m, m.state);
        break;
      }
      case MODEL_RATE:
        m.state += eval_expr(m.expr) * seconds / m.seconds;
        m.state = m.state < m.low ? m.low : m.state > m.high ? m.high : m.state;
        store(m, m.state);
        break;
      case MODEL_DELAY: {
        // The expression's value since the last call began then.
        const double input = eval_expr(m.expr);
        if (input != m.last_input) {
          push_past(m, last_now, input);
          m.last_input = input;
        }
        const int64_t dead = static_cast<int64_t>(std::llround(m.seconds * static_cast<double>(frequency)));
        bool out = false;
        while (m.past_count > 0 && m.past[m.past_first].at + dead <= now) {
          m.state = m.past[m.past_first].value;
          m.past_first = (m.past_first + 1) % m.past.size();
          m.past_count--;
          out = true;
        }
        if (out || m.noise > 0) store(m, m.state);
        break;
      }
      case MODEL_HOLD: store(m, m.state); break;
    }
  }
  last_now = now;
  note_changes(CAUSE_MODEL);
}

void settle_models() {
  if (begun) {
    take_in_stores();
    return;
  }
  begun = true;
  last_now = 0;
  for (Model& m : models) {
    m.read = variable_source(m.var_type, m.var_id);
    m.target = store_target(m.var_type, m.var_id);
    m.stored = read_source(m.read);
    m.state = static_cast<double>(m.stored);
    if (m.kind == MODEL_DELAY) m.last_input = eval_expr(m.expr);
  }
}

void take_models_snapshot(ModelsSnapshot& snapshot) {
  snapshot.begun = begun;
  snapshot.last_now = last_now;
  snapshot.models.resize(models.size());
  for (size_t k = 0; k < models.size(); k++) {
    const Model& m = models[k];
    ModelMoving& moving = snapshot.models[k];
    moving.state = m.state;
    moving.stored = m.stored;
    moving.random = m.random;
    moving.factor_ticks = m.factor_ticks;
    moving.factor = m.factor;
    moving.last_input = m.last_input;
    moving.in_flight.clear();
    for (size_t i = 0; i < m.past_count; i++) {
      const Past& past = m.past[(m.past_first + i) % m.past.size()];
      moving.in_flight.emplace_back(past.at, past.value);
    }
  }
}

void put_models_snapshot(const ModelsSnapshot& snapshot) {
  if (snapshot.models.size() != models.size()) return;
  begun = snapshot.begun;
  last_now = snapshot.last_now;
  for (size_t k = 0; k < models.size(); k++) {
    Model& m = models[k];
    const ModelMoving& moving = snapshot.models[k];
    m.state = moving.state;
    m.stored = moving.stored;
    m.random = moving.random;
    m.factor_ticks = moving.factor_ticks;
    m.factor = moving.factor;
    m.last_input = moving.last_input;
    if (begun) {
      m.read = variable_source(m.var_type, m.var_id);
      m.target = store_target(m.var_type, m.var_id);
    }
    m.past_first = 0;
    m.past_count = std::min(moving.in_flight.size(), m.past.size());
    for (size_t i = 0; i < m.past_count; i++) m.past[i] = Past{moving.in_flight[i].first, moving.in_flight[i].second};
  }
}

void forget_models() {
  models.clear();
  noise_lines.clear();
  begun = false;
  last_now = 0;
}

}  // namespace basic::world
