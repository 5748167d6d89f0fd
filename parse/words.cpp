#include "words.h"

#include "scanner.h"

namespace basic {

namespace {

// Every statement's row stands at its code.
constexpr bool rows_at_their_codes() {
  for (int i = 0; i < STATEMENT_WORD_COUNT; i++) {
    if (statement_words[static_cast<size_t>(i)].code != i + 1) return false;
  }
  return true;
}
static_assert(rows_at_their_codes());

// A statement that opens a block names its closer, and only such a one.
constexpr bool closers_close() {
  for (const StatementWord& w : statement_words) {
    const bool names_one = w.closer >= 1 && w.closer <= STATEMENT_WORD_COUNT;
    if ((w.role == ROLE_OPEN) != names_one) return false;
    if (names_one && statement_words[static_cast<size_t>(w.closer - 1)].role != ROLE_CLOSE) return false;
  }
  return true;
}
static_assert(closers_close());
static_assert(TOKEN_CAPACITY == KEYWORD_WORD_LIMIT);

// Whether word (length characters) begins with keyword.
bool begins(const char* word, size_t length, const char* keyword) {
  size_t i = 0;
  for (; keyword[i] != '\0'; i++) {
    if (i >= length || word[i] != keyword[i]) return false;
  }
  return true;
}

}  // namespace

int first_word_row(const char* word, size_t length) {
  if (length >= static_cast<size_t>(KEYWORD_WORD_LIMIT)) return -1;
  for (size_t i = 0; i < first_words.size(); i++) {
    if (begins(word, length, first_words[i].word)) return static_cast<int>(i);
  }
  return -1;
}

int second_word_row(int8_t code, const char* word, size_t length) {
  for (size_t i = 0; i < second_words.size(); i++) {
    if (second_words[i].after == code && begins(word, length, second_words[i].word)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace basic
