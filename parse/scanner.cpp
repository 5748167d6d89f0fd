#include "scanner.h"

#include <bit>
#include <cstring>

#include "state/state.h"

namespace basic {

namespace {

// The five bytes the scanner gives a meaning to; every other byte is an
// ordinary word character.
enum : uint8_t { CH_WORD = 0, CH_BLANK = 1, CH_TERMINATOR = 2, CH_APOSTROPHE = 3 };

constexpr std::array<uint8_t, 256> make_classes() {
  std::array<uint8_t, 256> classes{};
  classes[' '] = CH_BLANK;
  classes['\t'] = CH_BLANK;
  classes['\n'] = CH_TERMINATOR;
  classes['\r'] = CH_TERMINATOR;
  classes['\''] = CH_APOSTROPHE;
  return classes;
}
constexpr std::array<uint8_t, 256> classes = make_classes();

uint8_t class_of(char c) { return classes[static_cast<uint8_t>(c)]; }
bool is_terminator(char c) { return class_of(c) == CH_TERMINATOR; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }
// The five meaningful bytes are all at or below the apostrophe (0x27), so
// letters, digits and most operators take the first test alone.
bool is_word_character(char c) { return static_cast<uint8_t>(c) > '\'' || class_of(c) == CH_WORD; }

// The line scan looks at eight bytes at a time while eight bytes lie
// within the text, and at the last few one at a time.
static_assert(std::endian::native == std::endian::little);
constexpr uint64_t ONES = 0x0101010101010101ull;
constexpr uint64_t LOWS = 0x7f7f7f7f7f7f7f7full;

// All 21 bytes NUL, in three overlapping 8-byte stores.
void clear_token(Token& token) {
  static_assert(sizeof(Token) == 21);
  const uint64_t zero = 0;
  memcpy(token.data(), &zero, 8);
  memcpy(token.data() + 8, &zero, 8);
  memcpy(token.data() + 13, &zero, 8);
}

uint64_t load8(const char* at) {
  uint64_t v;
  memcpy(&v, at, 8);
  return v;
}

// The high bit of every byte of x that is zero, and of no other byte.
uint64_t zero_bytes(uint64_t x) { return ~(((x & LOWS) + LOWS) | x | LOWS); }

// The high bit of every byte of v equal to c.
uint64_t bytes_equal(uint64_t v, char c) { return zero_bytes(v ^ (ONES * static_cast<uint8_t>(c))); }

// Index (0 to 7) of the first byte whose high bit is set in mask (not 0).
int first_byte(uint64_t mask) { return std::countr_zero(mask) / 8; }

}  // namespace

int8_t find_line_end() {
  const char* text = machine.code;
  int i = machine.line_pos;
  command.line_start = machine.line_pos;
  while (i + 8 <= machine.code_size) {
    const uint64_t v = load8(text + i);
    const uint64_t terminators = bytes_equal(v, '\n') | bytes_equal(v, '\r');
    if (terminators != 0) {
      i += first_byte(terminators);
      command.line_end = static_cast<int16_t>(i);
      return i == machine.line_pos ? 0 : 1;
    }
    i += 8;
  }
  while (i < machine.code_size) {
    if (is_terminator(text[i])) {
      command.line_end = static_cast<int16_t>(i);
      return i == machine.line_pos ? 0 : 1;
    }
    i = i + 1;
  }
  command.line_end = machine.code_size;
  return 0;
}

int16_t last_word_start = NONE;

int8_t next_word(Token& token) {
  const char* text = machine.code;
  const int end = command.line_end;
  int p = machine.code_index;
  int n = 0;
  clear_token(token);
  while (p < end && is_blank(text[p])) p = p + 1;
  const int start = p;
  while (p < end && n < TOKEN_CAPACITY && is_word_character(text[p])) {
    token[n] = text[p];
    n = n + 1;
    p = p + 1;
  }
  last_word_start = static_cast<int16_t>(n > 0 ? start : NONE);
  if (p < end && text[p] == '\'') {
    machine.code_index = static_cast<int16_t>(end);
  } else {
    machine.code_index = static_cast<int16_t>(p);
  }
  return static_cast<int8_t>(n);
}

void lower_word(Token& token, int token_length) {
  for (int i = 0; i < token_length && i < TOKEN_CAPACITY; i++) {
    if (token[i] >= 'A' && token[i] <= 'Z') token[i] = static_cast<char>(token[i] + 32);
  }
}

int match_word(const char* word, const char* keyword, int n) {
  if (n <= 0) return 0;
  int i = 0;
  for (;;) {
    n = n - 1;
    if (n == 0) break;
    if (word[i] != keyword[i]) return 1;
    i = i + 1;
    if (word[i] == '\0') break;
  }
  return keyword[i] == '\0' ? 0 : 1;
}

int8_t next_line() {
  if (command.line_end != NONE && command.line_end + 1 < machine.code_size) {
    machine.line_pos = static_cast<int16_t>(command.line_end + 1);
    return 1;
  }
  return set_error(ERR_END_OF_LINE_MISSING);
}

int is_digit(int c) { return c >= '0' && c <= '9' ? 1 : 0; }

int16_t after_line(int16_t end) {
  int next = end + 1;
  return next > TEXT_LIMIT ? static_cast<int16_t>(TEXT_LIMIT) : static_cast<int16_t>(next);
}

}  // namespace basic
