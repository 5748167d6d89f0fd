#include "scanner.h"

#include "state.h"

namespace basic {

namespace {
bool is_terminator(char c) { return c == '\n' || c == '\r'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

int8_t find_line_end() {
  const char* text = machine.code;
  int i = machine.line_pos;
  command.line_start = machine.line_pos;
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
  int end = command.line_end;
  int p = machine.code_index;
  int n = 0;
  token.fill('\0');
  while (p < end && is_blank(text[p])) p = p + 1;
  const int start = p;
  while (p < end && n < TOKEN_CAPACITY) {
    char c = text[p];
    if (is_blank(c) || is_terminator(c) || c == '\'') break;
    token[n] = c;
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
