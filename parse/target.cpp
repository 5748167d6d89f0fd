#include "decode.h"
#include "state/state.h"

namespace basic {

namespace {

// A numbered family of targets: the prefix, where its number starts, and
// the var_type and first var_id of its points.
struct Family {
  char letter;
  const char* prefix;
  int8_t number_at;  // the prefix's length: where the number starts
  int8_t var_type;
  int8_t first_id;
};

// By first letter, in the order tried ("relay" before "rmt_relay").
constexpr Family families[] = {
    {'a', "ana", 3, VT_IO, IO_ANALOG},      {'c', "count", 5, VT_COUNTER, 0},
    {'i', "input", 5, VT_IO, IO_INPUT},     {'r', "relay", 5, VT_IO, IO_RELAY},
    {'r', "rmt_relay", 9, VT_IO, IO_RMT_RELAY}, {'t', "temp", 4, VT_IO, IO_TEMP},
};

}  // namespace

int8_t index_by_length(const char* word, int length, int p) {
  auto c = [word](int k) { return static_cast<int8_t>(word[k]); };
  if (length == p + 2) return static_cast<int8_t>((c(p) - '0') * 10 + (c(p + 1) - '0') - 1);
  return static_cast<int8_t>(c(p) - '1');
}

int8_t parse_target() {
  Token w;
  const int length = next_word(w);
  lower_word(w, length);
  // Characters compute as signed 8-bit values; w is NUL beyond the word.
  auto c = [&w](int k) { return static_cast<int8_t>(w[k]); };

  if (length == 1 && c(0) >= 'a' && c(0) <= 'j') {
    command.var_type = VT_LETTER;
    command.var_id = static_cast<int8_t>(c(0) - 'a');
    return 1;
  }
  if (length == 2 && c(0) == 't') {
    command.var_type = VT_TIMER;
    command.var_id = static_cast<int8_t>(c(1) - '0');
    return 1;
  }
  if (length == 4 && c(0) == 't' && c(3) == 'e') {
    command.var_type = VT_TIME;
    command.var_id = 1;
    return 1;
  }
  if (length == 4 && c(0) == 'd' && c(3) == 'e') {
    command.var_type = VT_DATE;
    command.var_id = 1;
    return 1;
  }
  if (length == 3 && c(0) == 'e' && (c(1) == 't' || c(1) == 'd') && c(2) <= '9') {
    command.var_type = c(1) == 't' ? VT_EVENT_TIME : VT_EVENT_DATE;
    command.var_id = static_cast<int8_t>(c(2) - '1');
    return 1;
  }
  if (length == 7 && c(0) == 'e' && c(3) == 'v' && c(5) == 'r') {
    command.var_type = VT_EXTVAR;
    command.var_id = static_cast<int8_t>(c(6) - '0');
    return 1;
  }
  if (length >= TOKEN_CAPACITY) return set_error(ERR_MISSING_VARIABLE);

  bool known_letter = false;
  for (const Family& family : families) {
    if (family.letter != c(0)) continue;
    known_letter = true;
    if (match_word(w.data(), family.prefix, family.number_at + 1) != 0) continue;
    const int8_t n = index_by_length(w.data(), length, family.number_at);
    if (n >= 0 && n < POINT_COUNT) {
      command.var_type = family.var_type;
      command.var_id = static_cast<int8_t>(family.first_id + n);
    } else {
      command.var_type = VT_NOTHING;
      command.var_id = 0;
    }
    return 1;
  }
  command.var_id = 0;
  if (known_letter) return 1;  // a family letter without its prefix: names nothing
  return set_error(ERR_MISSING_VARIABLE);
}

}  // namespace basic
