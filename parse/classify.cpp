#include "classify.h"

#include "scanner.h"
#include "state.h"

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
static_assert(sizeof keywords / sizeof keywords[0] == 15);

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
  for (const Keyword& keyword : keywords) {
    // The first characters differ: match_word could not give 0.
    if (token[0] != keyword.word[0] || !begins_with(token, keyword.word, keyword.length)) continue;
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
