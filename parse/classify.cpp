#include "classify.h"

#include <array>

#include "scanner.h"
#include "words.h"
#include "state/state.h"

namespace basic {

namespace {

constexpr int8_t length_of(const char* s) {
  int8_t n = 0;
  while (s[n] != '\0') n++;
  return n;
}

// The keywords of words.h with their lengths, in the table's order.
struct Keyword {
  const char* word;  // first_words[i].word
  int8_t code;       // first_words[i].code; STMT_DO and STMT_END read a second word
  int8_t length;     // its characters
};
constexpr int KEYWORD_COUNT = FIRST_WORD_COUNT;
constexpr std::array<Keyword, KEYWORD_COUNT> make_keywords() {
  std::array<Keyword, KEYWORD_COUNT> out{};
  for (int i = 0; i < KEYWORD_COUNT; i++) {
    const KeywordWord& k = first_words[static_cast<size_t>(i)];
    out[static_cast<size_t>(i)] = Keyword{k.word, k.code, length_of(k.word)};
  }
  return out;
}
constexpr std::array<Keyword, KEYWORD_COUNT> keywords = make_keywords();

// The second words of words.h with their lengths, in the table's order.
constexpr std::array<Keyword, SECOND_WORD_COUNT> make_seconds() {
  std::array<Keyword, SECOND_WORD_COUNT> out{};
  for (int i = 0; i < SECOND_WORD_COUNT; i++) {
    const KeywordWord& k = second_words[static_cast<size_t>(i)];
    out[static_cast<size_t>(i)] = Keyword{k.word, k.code, length_of(k.word)};
  }
  return out;
}
constexpr std::array<Keyword, SECOND_WORD_COUNT> seconds = make_seconds();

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
    const uint8_t c = static_cast<uint8_t>(keywords[static_cast<size_t>(i)].word[0]);
    chains.next[static_cast<size_t>(i)] = chains.first[c];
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
    const Keyword& keyword = keywords[static_cast<size_t>(i)];
    if (!begins_with(token, keyword.word, keyword.length)) continue;
    if (reads_second_word(keyword.code)) {
      read_second_word(token);
      for (size_t k = 0; k < seconds.size(); k++) {
        if (second_words[k].after == keyword.code && begins_with(token, seconds[k].word, seconds[k].length)) {
          return seconds[k].code;
        }
      }
    }
    return keyword.code;
  }
  return set_error(ERR_MISSING_STATEMENT);
}

}  // namespace basic
