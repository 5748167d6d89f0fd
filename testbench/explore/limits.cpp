// The program's limits: a scan of its lines for the constants of its
// comparisons and of its timer loads, and the properties' comparisons.
#include "testbench/explore/limits.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "exec/exec.h"
#include "parse/decode.h"
#include "testbench/names.h"

namespace basic::explore {

namespace {

constexpr size_t MOST_WORDS = 8;       // words of a line looked at
constexpr size_t MOST_WORD_CHARS = 24;  // characters of a word looked at

// A line's first words, lowered, the comment cut off.
struct Words {
  size_t count = 0;
  std::string word[MOST_WORDS];
};

Words words_of(const char* line, const char* end) {
  Words words;
  const char* c = line;
  while (c < end && *c != '\'' && words.count < MOST_WORDS) {
    while (c < end && (*c == ' ' || *c == '\t' || *c == '\r')) c++;
    if (c >= end || *c == '\'') break;
    std::string& word = words.word[words.count++];
    while (c < end && *c != ' ' && *c != '\t' && *c != '\r' && *c != '\'') {
      if (word.size() < MOST_WORD_CHARS) word += static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
      c++;
    }
  }
  return words;
}

int8_t comparison_of(const std::string& word) {
  if (word == "=") return CMP_EQ;
  if (word == "<") return CMP_LT;
  if (word == ">") return CMP_GT;
  if (word == "<=") return CMP_LE;
  if (word == ">=") return CMP_GE;
  if (word == "<>") return CMP_NE;
  return -1;
}

int8_t arithmetic_of(const std::string& word) {
  if (word == "+") return OP_ADD;
  if (word == "-") return OP_SUB;
  if (word == "*") return OP_MUL;
  if (word == "/") return OP_DIV;
  if (word == "%") return OP_MOD;
  return -1;
}

void add_value(std::vector<float>& values, float value) {
  if (!std::isfinite(value) || values.size() >= MOST_LIMITS) return;
  const auto at = std::lower_bound(values.begin(), values.end(), value);
  if (at == values.end() || *at != value) values.insert(at, value);
}

void add_limit(ProgramLimits& found, int8_t var_type, int8_t var_id, float value) {
  for (CompareLimits& limits : found.compared) {
    if (limits.var_type == var_type && limits.var_id == var_id) {
      add_value(limits.values, value);
      return;
    }
  }
  CompareLimits limits;
  limits.var_type = var_type;
  limits.var_id = var_id;
  add_value(limits.values, value);
  found.compared.push_back(limits);
}

// The reader's state over one program.
struct Scan {
  std::array<std::vector<float>, LETTER_COUNT> letters;  // each letter's constants and its start value
};

bool is_name(const std::string& word, int8_t& var_type, int8_t& var_id) {
  return !word.empty() && parse_point_name(word, var_type, var_id);
}

// The values an operand word may have: a number, or a letter's constants.
std::vector<float> operand_values(const std::string& word, const Scan* scan) {
  std::vector<float> values;
  if (word.empty()) return values;
  if (is_number_word(word.c_str(), static_cast<int>(word.size()))) {
    float value = 0;
    parse_number(word.c_str(), value);
    add_value(values, value);
    return values;
  }
  int8_t var_type = -1, var_id = -1;
  if (scan != nullptr && is_name(word, var_type, var_id) && var_type == VT_LETTER && var_id >= 0 && var_id < LETTER_COUNT) {
    values = scan->letters[static_cast<size_t>(var_id)];
  }
  return values;
}

// The values of an expression of words [first, count): one operand, or
// two with an arithmetic operator between them.
std::vector<float> expression_values(const Words& words, size_t first, const Scan* scan) {
  if (first >= words.count) return {};
  std::vector<float> left = operand_values(words.word[first], scan);
  if (first + 1 >= words.count) return left;
  const int8_t op = arithmetic_of(words.word[first + 1]);
  if (op < 0 || first + 2 >= words.count) return left;
  const std::vector<float> right = operand_values(words.word[first + 2], scan);
  std::vector<float> values;
  for (float a : left) {
    for (float b : right) add_value(values, evaluate_values(a, op, b));
  }
  return values;
}

// The line's assignment, when it is one: the target's word index and the
// expression's first word (LET X = E, X = E, FOR X = A TO B).
bool assignment_of(const Words& words, size_t& target, size_t& expression) {
  const size_t t = words.count > 0 && (words.word[0] == "let" || words.word[0] == "for") ? 1 : 0;
  if (t + 2 >= words.count || words.word[t + 1] != "=") return false;
  target = t;
  expression = t + 2;
  return true;
}

// The comparison of an IF or DO WHILE line: the target's word index; the
// operator and the expression follow.
bool condition_of(const Words& words, size_t& target) {
  if (words.count >= 4 && words.word[0] == "if") {
    target = 1;
  } else if (words.count >= 5 && words.word[0] == "do" && words.word[1] == "while") {
    target = 2;
  } else {
    return false;
  }
  return comparison_of(words.word[target + 1]) >= 0;
}

template <typename Each>
void each_line(const char* text, Each each) {
  const char* c = text;
  for (int line = 0; *c != '\0' && line <= TEXT_LIMIT; line++) {
    const char* end = c;
    while (*end != '\0' && *end != '\n') end++;
    const Words words = words_of(c, end);
    if (words.count > 0 && words.word[0] != "rem") each(words);
    c = *end == '\0' ? end : end + 1;
  }
}

}  // namespace

void read_limits(const char* text, const std::array<float, LETTER_COUNT>& letters,
                 const std::vector<properties::Property>* properties, ProgramLimits& found) {
  Scan scan;
  for (int l = 0; l < LETTER_COUNT; l++) add_value(scan.letters[static_cast<size_t>(l)], letters[static_cast<size_t>(l)]);
  std::vector<float> timer_compares;  // the constants the timers are compared with
  // The letters' constants first, wherever they are assigned.
  if (text != nullptr) {
    each_line(text, [&](const Words& words) {
      size_t target = 0, expression = 0;
      int8_t var_type = -1, var_id = -1;
      if (!assignment_of(words, target, expression) || !is_name(words.word[target], var_type, var_id) ||
          var_type != VT_LETTER || var_id < 0 || var_id >= LETTER_COUNT) {
        return;
      }
      std::vector<float>& values = scan.letters[static_cast<size_t>(var_id)];
      if (words.word[0] == "for") {
        for (float v : operand_values(words.word[expression], nullptr)) add_value(values, v);
        if (expression + 2 < words.count && words.word[expression + 1] == "to") {
          for (float v : operand_values(words.word[expression + 2], nullptr)) add_value(values, v);
        }
        return;
      }
      for (float v : expression_values(words, expression, nullptr)) add_value(values, v);
    });
    each_line(text, [&](const Words& words) {
      size_t target = 0, expression = 0;
      int8_t var_type = -1, var_id = -1;
      if (words.word[0] != "for" && assignment_of(words, target, expression) &&
          is_name(words.word[target], var_type, var_id) && var_type == VT_TIMER) {
        for (float v : expression_values(words, expression, &scan)) {
          if (v >= 1 && v < 1e6f && found.timer_tenths.size() < MOST_LIMITS) {
            found.timer_tenths.push_back(static_cast<int32_t>(std::ceil(v)));
          }
        }
        return;
      }
      if (!condition_of(words, target) || !is_name(words.word[target], var_type, var_id)) return;
      const size_t right = target + 2;
      for (float v : expression_values(words, right, &scan)) {
        add_limit(found, var_type, var_id, v);
        if (var_type == VT_TIMER) add_value(timer_compares, v);
      }
      // A letter on the left limits a point alone on the right.
      int8_t other_type = -1, other_id = -1;
      if (var_type == VT_LETTER && right + 1 == words.count && is_name(words.word[right], other_type, other_id) &&
          other_type != VT_LETTER) {
        for (float v : scan.letters[static_cast<size_t>(var_id)]) add_limit(found, other_type, other_id, v);
      }
    });
  }
  // A timer compared with c some time after its load L: L - c tenths.
  const size_t loads = found.timer_tenths.size();
  for (size_t i = 0; i < loads; i++) {
    for (float c : timer_compares) {
      const int32_t load = found.timer_tenths[i];
      if (c > 0 && c < static_cast<float>(load) && found.timer_tenths.size() < MOST_LIMITS) {
        found.timer_tenths.push_back(load - static_cast<int32_t>(std::ceil(c)));
      }
    }
  }
  std::sort(found.timer_tenths.begin(), found.timer_tenths.end());
  found.timer_tenths.erase(std::unique(found.timer_tenths.begin(), found.timer_tenths.end()), found.timer_tenths.end());

  if (properties == nullptr) return;
  for (const properties::Property& property : *properties) {
    // A response shows only once its condition held for hold and its
    // window ran out; a duty only past its least time.
    auto add_wait = [&](int64_t ticks) {
      if (ticks > 0 && found.wait_ticks.size() < MOST_LIMITS) found.wait_ticks.push_back(ticks);
    };
    if (property.kind == properties::KIND_RESPONSE) {
      add_wait(property.hold);
      add_wait(property.hold + property.within);
    } else if (property.kind == properties::KIND_DUTY) {
      add_wait(property.hold);
    }
    for (const properties::Program* program : {&property.condition, &property.response}) {
      for (uint8_t a = 0; a < program->atom_count && a < properties::MOST_ATOMS; a++) {
        const properties::Atom& atom = program->atoms[a];
        if (atom.var_type < 0) continue;
        if (atom.other_type < 0) {
          add_limit(found, atom.var_type, atom.var_id, atom.value);
        } else if (atom.other_type == VT_LETTER && atom.other_id >= 0 && atom.other_id < LETTER_COUNT) {
          for (float v : scan.letters[static_cast<size_t>(atom.other_id)]) add_limit(found, atom.var_type, atom.var_id, v);
        } else if (atom.var_type == VT_LETTER && atom.var_id >= 0 && atom.var_id < LETTER_COUNT) {
          for (float v : scan.letters[static_cast<size_t>(atom.var_id)]) add_limit(found, atom.other_type, atom.other_id, v);
        }
      }
    }
  }
  std::sort(found.wait_ticks.begin(), found.wait_ticks.end());
  found.wait_ticks.erase(std::unique(found.wait_ticks.begin(), found.wait_ticks.end()), found.wait_ticks.end());
}

const std::vector<float>* limits_of(const ProgramLimits& limits, int8_t var_type, int8_t var_id) {
  for (const CompareLimits& compared : limits.compared) {
    if (compared.var_type == var_type && compared.var_id == var_id) return &compared.values;
  }
  return nullptr;
}

std::vector<float> limit_values(const ExplorePoint& point, const std::vector<float>& limits) {
  std::vector<float> values;
  if (point.binary) return values;
  if (point.step > 0) {
    // The grid's values, as the uniform drawing computes them: low + k step.
    const int64_t last = static_cast<int64_t>(std::floor((point.high - point.low) / point.step + 1e-6));
    for (float limit : limits) {
      const double k = (static_cast<double>(limit) - point.low) / point.step;
      const int64_t nearest = std::llround(k);
      int64_t ks[3] = {nearest - 1, nearest, nearest + 1};  // on the grid: a step below, at, a step above
      size_t count = 3;
      if (std::fabs(k - static_cast<double>(nearest)) > 1e-4) {
        ks[0] = static_cast<int64_t>(std::floor(k));  // off it: the grid's values around it
        ks[1] = ks[0] + 1;
        count = 2;
      }
      for (size_t i = 0; i < count; i++) {
        if (values.size() < 3 * MOST_LIMITS) {
          add_value(values, point.low + point.step * static_cast<float>(std::clamp<int64_t>(ks[i], 0, last)));
        }
      }
    }
    return values;
  }
  for (float limit : limits) {
    const double at = limit;
    for (double value : {at - 0.01, at, at + 0.01}) {
      if (values.size() < 3 * MOST_LIMITS) add_value(values, std::clamp(static_cast<float>(value), point.low, point.high));
    }
  }
  return values;
}

std::vector<int64_t> dwell_boundaries(const ExplorePoint& point, const std::vector<int32_t>& timer_tenths,
                                      int64_t tenth_ticks, int64_t millisecond_ticks,
                                      const std::vector<int64_t>& waits) {
  std::vector<int64_t> dwells;
  const int64_t ms = std::max<int64_t>(1, millisecond_ticks);
  auto add = [&](int64_t dwell) {
    dwell = dwell / ms * ms;
    if (dwell > 0 && dwell >= point.dwell_low && dwell <= point.dwell_high) dwells.push_back(dwell);
  };
  for (int32_t tenths : timer_tenths) {
    add(static_cast<int64_t>(tenths - 1) * tenth_ticks);
    add(static_cast<int64_t>(tenths + 1) * tenth_ticks);
  }
  for (int64_t wait : waits) {
    add(wait - tenth_ticks);
    add(wait + tenth_ticks);
  }
  std::sort(dwells.begin(), dwells.end());
  dwells.erase(std::unique(dwells.begin(), dwells.end()), dwells.end());
  return dwells;
}

}  // namespace basic::explore
