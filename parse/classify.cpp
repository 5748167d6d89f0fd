#include "classify.h"

#include "scanner.h"
#include "state.h"

namespace basic {

namespace {

struct Keyword {
  const char* word;
  int8_t code;  // STMT_DO and STMT_END read a second word
};

// Tested in this order; the first keyword that begins the word decides.
// "endif" stands before "end" so that it is taken at once.
constexpr Keyword keywords[] = {
    {"do", STMT_DO},       {"loop", STMT_LOOP},   {"rem", STMT_REM},     {"let", STMT_LET},
    {"if", STMT_IF},       {"else", STMT_ELSE},   {"endif", STMT_ENDIF}, {"end", STMT_END},
    {"sub", STMT_SUB},     {"call", STMT_CALL},   {"for", STMT_FOR},     {"next", STMT_NEXT},
    {"log", STMT_LOG},     {"email", STMT_EMAIL}, {"print", STMT_PRINT},
};
static_assert(sizeof keywords / sizeof keywords[0] == 15);

constexpr int length_of(const char* s) {
  int n = 0;
  while (s[n] != '\0') n++;
  return n;
}

// Whether the lowered word begins with keyword.
bool begins_with(const Token& token, const char* keyword) {
  return match_word(token.data(), keyword, length_of(keyword) + 1) == 0;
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
    if (!begins_with(token, keyword.word)) continue;
    if (keyword.code == STMT_DO) {
      read_second_word(token);
      return begins_with(token, "while") ? STMT_DO_WHILE : STMT_DO;
    }
    if (keyword.code == STMT_END) {
      read_second_word(token);
      if (begins_with(token, "if")) return STMT_ENDIF;
      if (begins_with(token, "sub")) return STMT_END_SUB;
      return STMT_END;
    }
    return keyword.code;
  }
  return set_error(ERR_MISSING_STATEMENT);
}

}  // namespace basic
