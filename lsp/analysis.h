// What the language server knows of a program's text: its lines, the
// words of each line with what they are, the blocks and the subroutines.
// Read as the device reads the text: a line ends at every line feed and
// every carriage return (CR LF is one line for an editor, as here), words
// are runs between blanks and tabs, an apostrophe starts a comment, the
// first word is the keyword it begins with, a CALL's name is every
// character up to a blank or a tab, and a CALL finds the first SUB line
// of that exact name (case and length) after the last bare END.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "state/state.h"

namespace basic::lsp {

// What a token of a line is.
enum TokenKind : int8_t {
  TK_KEYWORD,   // a statement keyword (or the second word of DO WHILE, END IF, END SUB), or TO
  TK_NAME,      // a variable or point that the device decodes (a to j, t0, relay3, time, ...)
  TK_NUMBER,    // a number, date or time literal
  TK_STRING,    // a PRINT string with its quotes
  TK_COMMENT,   // a comment from its apostrophe, or the text after REM
  TK_OPERATOR,  // an operator word (= <> + ...)
  TK_SUB_NAME,  // the name of a SUB line or of a CALL
  TK_OTHER,     // any other word
};

struct Token {
  int32_t start;      // byte offset of the token in its line
  int32_t length;     // its bytes
  TokenKind kind;     // what it is
  bool store;         // TK_NAME: the statement stores into it (LET, FOR and NEXT targets)
  std::string name;   // TK_NAME: the canonical name (relay05 and RELAY5 are "relay5"); TK_SUB_NAME: as written
};

// Statement forms of a line, as the classifier gives them: a statement's
// form is its code (STMT_* of state.h, the rows of parse/words.h).
enum LineForm : int8_t {
  LF_BLANK = 0,  // no word
  LF_LET = STMT_LET, LF_IF = STMT_IF, LF_ELSE = STMT_ELSE, LF_ENDIF = STMT_ENDIF, LF_FOR = STMT_FOR,
  LF_NEXT = STMT_NEXT, LF_DO = STMT_DO, LF_DO_WHILE = STMT_DO_WHILE, LF_LOOP = STMT_LOOP, LF_CALL = STMT_CALL,
  LF_SUB = STMT_SUB, LF_END_SUB = STMT_END_SUB, LF_REM = STMT_REM, LF_PRINT = STMT_PRINT, LF_END = STMT_END,
  LF_LOG = STMT_LOG, LF_EMAIL = STMT_EMAIL,
  LF_UNKNOWN = STMT_EMAIL + 1,  // a first word that no keyword begins
};

struct Line {
  int32_t offset;              // byte offset of the line's first character in the text
  int32_t length;              // bytes before its terminator
  LineForm form;               // its statement
  int32_t keyword_length;      // bytes of its first word (0 for a blank line)
  int32_t indent;              // bytes of blanks and tabs before the first word
  std::vector<Token> tokens;   // in the order of the line
  int32_t block;               // the index in Analysis::blocks of the block this line opens; -1 none
};

// A block: IF ... ENDIF, DO ... LOOP, FOR ... NEXT, SUB ... END SUB.
struct Block {
  int32_t open;    // the editor line that opens it (from 0)
  int32_t middle;  // the line of its ELSE; -1 none
  int32_t close;   // the line that closes it; -1 when nothing does
  LineForm form;   // LF_IF, LF_DO, LF_DO_WHILE, LF_FOR or LF_SUB
  int32_t parent;  // the block it stands in; -1 none
  std::string name;  // SUB: its name; FOR: its letter
};

struct Analysis {
  std::vector<Line> lines;    // every editor line, from 0
  std::vector<Block> blocks;  // in the order they open
  int32_t sub_area = -1;      // the first line after the last bare END (where CALL looks); -1 no END
  std::map<std::string, int32_t> first_sub;  // each SUB name at or after sub_area: the first line of it
};

// Analyses text (size bytes; any bytes, any size). Bounded by the text:
// every scan moves forward, and a closer looks for its opener among the
// innermost 64 open blocks only (the device holds five of each).
Analysis analyse(const char* text, size_t size);

// The SUB line that a CALL of name finds: the first SUB line of exactly
// that name at or after sub_area; -1 none.
int32_t find_sub(const Analysis& analysis, const std::string& name);

// The token of line at byte column (its start <= column <= its end); -1
// none.
int32_t token_at(const Line& line, int32_t column);

// The canonical name of a word the target decoder accepts as a variable
// or point (lower case, numbers without a leading zero), or empty.
std::string canonical_name(const std::string& word);

// What the device does with a name: "relay 3, 0 (off) or 1 (on); ...".
std::string describe_name(const std::string& canonical);

}  // namespace basic::lsp
