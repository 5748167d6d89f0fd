#include "classify.h"

#include <array>

#include "scanner.h"
#include "state/state.h"

namespace basic {

namespace {

struct Keyword {
  const char* word;
  int8_t code;  // STMT_DO and STMT_END read a second word
  int8_t length;
};

constexpr int8_t length_of(const char* s) {
  int8_t n = 0;
  while (s[n] != '\0') n++;
  return n;
}

// Tested in this order; the first keyword that begins the word decides.
// "endif" stands before "end" so that it is taken at once.
#define KEYWORD(word, code) {word, code, length_of(word)}
constexpr Keyword keywords[] = {
    KEYWORD("do", STMT_DO),       KEYWORD("loop", STMT_LOOP),   KEYWORD("rem", STMT_REM),
    KEYWORD("let", STMT_LET),     KEYWORD("if", STMT_IF),       KEYWORD("else", STMT_ELSE),
    KEYWORD("endif", STMT_ENDIF), KEYWORD("end", STMT_END),     KEYWORD("sub", STMT_SUB),
    KEYWORD("call", STMT_CALL),   KEYWORD("for", STMT_FOR),     KEYWORD("next", STMT_NEXT),
    KEYWORD("log", STMT_LOG),     KEYWORD("email", STMT_EMAIL), KEYWORD("print", STMT_PRINT),
};
#undef KEYWORD
constexpr int KEYWORD_COUNT = sizeof keywords / sizeof keywords[0];
static_assert(KEYWORD_COUNT == 15);

// Only a keyword with the word's first character can begin the word: the
// keywords of each first character, chained in table order, so that the
// first match is the same as in a scan of the whole table.
struct Chains {
  std::array<int8_t, 256> first;           // first keyword of a character, or -1
  std::array<int8_t, KEYWORD_COUNT> next;  // next keyword of the same character, or -1
};
constexpr Chains make_chains() {
  Chains chains{};
  chains.first.fill(-1);
  chains.next.fill(-1);
  for (int i = KEYWORD_COUNT - 1; i >= 0; i--) {
    const uint8_t c = static_cast<uint8_t>(keywords[i].word[0]);
    chains.next[i] = chains.first[c];
    chains.first[c] = static_cast<int8_t>(i);
  }
  return chains;
}
constexpr Chains chains = make_chains();

// Whether the lowered word begins with the keyword: match_word under the
// keyword's length + 1.
bool begins_with(const Token& token, const char* keyword, int length) {
  return match_word(token.data(), keyword, length + 1) == 0;
}

// Reads and lowers the next word into token.
void read_second_word(Token& token) {
  int length = next_word(token);
  lower_word(token, length);
}

}  // namespace

int8_t classify_statement() {
  Token token;
  int token_length = next_word(token);
  if (token_length == 0) return STMT_BLANK;
  if (token_length == TOKEN_CAPACITY) return set_error(ERR_MISSING_STATEMENT);
  lower_word(token, token_length);
  for (int i = chains.first[static_cast<uint8_t>(token[0])]; i >= 0; i = chains.next[i]) {
    const Keyword& keyword = keywords[i];
    if (!begins_with(token, keyword.word, keyword.length)) continue;
    if (keyword.code == STMT_DO) {
      read_second_word(token);
      return begins_with(token, "while", 5) ? STMT_DO_WHILE : STMT_DO;
    }
    if (keyword.code == STMT_END) {
      read_second_word(token);
      if (begins_with(token, "if", 2)) return STMT_ENDIF;
      if (begins_with(token, "sub", 3)) return STMT_END_SUB;
      return STMT_END;
    }
    return keyword.code;
  }
  return set_error(ERR_MISSING_STATEMENT);
}

}  // namespace basic
