#include "decode.h"
#include "state/state.h"

namespace basic {

namespace {

// The raw text of a PRINT argument is copied into a window this wide: the
// longest look of the rules is position 10 (the second digit of an
// rmt_relay number).
constexpr int WINDOW = 16;

// The index n of a numbered name from position p: two digits when the
// character after p is a digit, else one; signed 8-bit. Returns 1 and sets
// var_type and var_id when n is 0 to 19; else sets both to 0 and fails.
int8_t numbered_item(const char* x, int p, int8_t var_type, int first_id) {
  const int8_t n = index_by_digit(x, p);
  if (n < 0 || n >= POINT_COUNT) {
    command.var_type = VT_NOTHING;
    command.var_id = 0;
    return set_error(ERR_BAD_PRINT_STATEMENT);
  }
  command.var_type = var_type;
  command.var_id = static_cast<int8_t>(first_id + n);
  return 1;
}

bool begins(const char* x, const char* prefix, int length) { return match_word(x, prefix, length + 1) == 0; }

}  // namespace

int8_t index_by_digit(const char* text, int p) {
  auto c = [text](int k) { return static_cast<int8_t>(text[k]); };
  if (is_digit(c(p + 1))) return static_cast<int8_t>((c(p) - '0') * 10 + (c(p + 1) - '0') - 1);
  return static_cast<int8_t>(c(p) - '1');
}

int8_t parse_print_item() {
  const char* text = machine.code;
  const int end = command.line_end;
  command.str_start = NONE;
  command.str_end = NONE;
  int a = machine.code_index;
  while (a < end && text[a] == ' ') a = a + 1;

  // x[k] is the text at a + k up to the line's terminator (the NUL after
  // the text for a last line); positions beyond it hold NUL and fail every
  // test.
  char x[WINDOW + 1] = {};
  for (int k = 0; k < WINDOW && a + k <= end; k++) {
    x[k] = a + k < machine.code_size ? text[a + k] : '\0';
  }
  auto c = [&x](int k) { return static_cast<int8_t>(x[k]); };

  if (c(0) == '"') {
    command.str_start = static_cast<int16_t>(a + 1);
    int p = a + 1;
    while (p < end && text[p] != '"') p = p + 1;
    command.str_end = static_cast<int16_t>(p - 1);
    return 1;
  }
  if ((c(0) == 't' || c(0) == 'T') && c(3) == 'e') {
    command.var_type = VT_TIME;
    command.var_id = 1;
    return 1;
  }
  if ((c(0) == 'd' || c(0) == 'D') && c(3) == 'e') {
    command.var_type = VT_DATE;
    command.var_id = 1;
    return 1;
  }
  if (c(0) == 'e' && (c(1) == 't' || c(1) == 'd')) {
    if (!is_digit(c(2))) return set_error(ERR_BAD_PRINT_STATEMENT);
    command.var_type = c(1) == 't' ? VT_EVENT_TIME : VT_EVENT_DATE;
    command.var_id = static_cast<int8_t>(c(2) - '0');
    return 1;
  }
  if (c(0) == 'e' && c(2) == 't' && c(5) == 'r') {
    command.var_type = VT_EXTVAR;
    command.var_id = static_cast<int8_t>(c(6) - '0');
    return 1;
  }
  if (c(0) >= 'a' && c(0) <= 'j') {
    if (begins(x, "input", 5)) return numbered_item(x, 5, VT_IO, IO_INPUT);
    if (begins(x, "count", 5)) return numbered_item(x, 5, VT_COUNTER, 0);
    if (begins(x, "ana", 3)) return numbered_item(x, 3, VT_IO, IO_ANALOG);
    command.var_type = VT_LETTER;
    command.var_id = static_cast<int8_t>(c(0) - 'a');
    return 1;
  }
  if (c(0) == 't') {
    if (is_digit(c(1))) {
      command.var_type = VT_TIMER;
      command.var_id = static_cast<int8_t>(c(1) - '0');
      return 1;
    }
    if (begins(x, "temp", 4)) return numbered_item(x, 4, VT_IO, IO_TEMP);
    return set_error(ERR_BAD_PRINT_STATEMENT);
  }
  if (c(0) == 'r') {
    if (begins(x, "relay", 5)) return numbered_item(x, 5, VT_IO, IO_RELAY);
    if (begins(x, "rmt_relay", 9)) return numbered_item(x, 9, VT_IO, IO_RMT_RELAY);
    return set_error(ERR_BAD_PRINT_STATEMENT);
  }
  command.var_type = VT_NEWLINE;
  command.var_id = 0;
  return 1;
}

int8_t parse_email_item() {
  Token w;
  const int length = next_word(w);
  lower_word(w, length);
  auto c = [&w](int k) { return static_cast<int8_t>(w[k]); };
  int kind;
  int8_t n;
  int limit;
  if (c(0) == 't' && c(3) == 'p') {
    kind = 0;
    n = static_cast<int8_t>(c(4) - '1');
    limit = 8;
  } else if (c(0) == 'i' && c(4) == 't') {
    kind = 1;
    n = index_by_digit(w.data(), 5);
    limit = POINT_COUNT;
  } else if (c(0) == 'a' && c(2) == 'a') {
    kind = 2;
    n = index_by_digit(w.data(), 3);
    limit = POINT_COUNT;
  } else if (c(0) == 'r' && c(4) == 'y') {
    kind = 3;
    n = index_by_digit(w.data(), 5);
    limit = POINT_COUNT;
  } else {
    command.fop1 = 4.0f;
    command.fop2 = 0.0f;
    return 1;
  }
  if (n >= limit) return set_error(ERR_MISSING_OPERAND);
  command.fop1 = static_cast<float>(kind);
  command.fop2 = static_cast<float>(n);
  return 1;
}

}  // namespace basic
