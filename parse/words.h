// The words of the dialect: every statement with its code, the keyword
// words the classifier reads it by, its name as shown, what it does to
// the blocks around it, and its help text. The classifier, the checker,
// the language server and the formatter all read these tables, so a
// keyword is spelled here and nowhere else. Plain constant data.
//
// How the device reads a statement's keyword (classify_statement): the
// first word of the line, lowered, is tested against first_words in
// table order, and the first keyword that the word begins with decides
// ("printer" is PRINT, "endless" is END, "e" and "x" are no keyword); a
// first word of 20 characters or more is none. When that keyword is DO or
// END, the next word, lowered, is tested against the second_words of that
// code in table order in the same way ("do whiles" is DO WHILE, "end
// iffy" is ENDIF); when none begins it, the statement stays DO or END.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "state/state.h"

namespace basic {

// What a statement does to the blocks around it.
enum WordRole : int8_t {
  ROLE_PLAIN = 0,   // nothing
  ROLE_OPEN = 1,    // opens a block: IF, FOR, DO, DO WHILE, SUB
  ROLE_MIDDLE = 2,  // parts the block it stands in: ELSE
  ROLE_CLOSE = 3,   // closes a block: ENDIF, NEXT, LOOP, END SUB
};

struct StatementWord {
  int8_t code;          // STMT_*
  const char* word;     // the statement in full, lower case, one blank between two words ("do while")
  const char* shown;    // the statement as messages name it ("DO WHILE")
  WordRole role;        // its part in the blocks
  int8_t closer;        // ROLE_OPEN: the statement that closes its block; 0 otherwise
  const char* meaning;  // what it does, in one or two lines (the language server's hover)
  const char* syntax;   // its shape, the parameters in capitals; "" for a statement of keywords alone
};

// TABLE: every statement, in the order of its code (row i is code i + 1).
inline constexpr int STATEMENT_WORD_COUNT = 17;
inline constexpr std::array<StatementWord, STATEMENT_WORD_COUNT> statement_words{{
    {STMT_LET, "let", "LET", ROLE_PLAIN, 0,
     "Assigns a variable or point: one operand, or two with one operator (+ - * /).",
     "let TARGET = OPERAND [OPERATOR OPERAND]"},
    {STMT_IF, "if", "IF", ROLE_OPEN, STMT_ENDIF,
     "Runs the lines up to ELSE or ENDIF when the comparison holds; one comparison only.",
     "if TARGET COMPARISON OPERAND [OPERATOR OPERAND]"},
    {STMT_ELSE, "else", "ELSE", ROLE_MIDDLE, 0, "Starts the lines an IF runs when its comparison does not hold.", ""},
    {STMT_ENDIF, "endif", "ENDIF", ROLE_CLOSE, 0, "Ends an IF block (END IF is the same).", ""},
    {STMT_FOR, "for", "FOR", ROLE_OPEN, STMT_NEXT,
     "Counts a letter variable by 1 from START to LIMIT, both included; the body runs at least once.",
     "for LETTER = START to LIMIT"},
    {STMT_NEXT, "next", "NEXT", ROLE_CLOSE, 0,
     "Ends a FOR body: counts its letter and jumps back until it equals its limit.", "next LETTER"},
    {STMT_DO, "do", "DO", ROLE_OPEN, STMT_LOOP,
     "Starts a loop that LOOP closes; it runs for ever (only END or ESC leaves it).", ""},
    {STMT_DO_WHILE, "do while", "DO WHILE", ROLE_OPEN, STMT_LOOP,
     "Starts a loop that runs while the comparison holds, tested at DO WHILE.",
     "do while TARGET COMPARISON OPERAND [OPERATOR OPERAND]"},
    {STMT_LOOP, "loop", "LOOP", ROLE_CLOSE, 0, "Ends a DO or DO WHILE loop: jumps back to its DO.", ""},
    {STMT_CALL, "call", "CALL", ROLE_PLAIN, 0,
     "Runs the SUB of that exact name (case and length) after the last END; END SUB comes back.", "call NAME"},
    {STMT_SUB, "sub", "SUB", ROLE_OPEN, STMT_END_SUB, "Starts a subroutine; it belongs after the END of the main program.",
     "sub NAME"},
    {STMT_END_SUB, "end sub", "END SUB", ROLE_CLOSE, 0, "Returns from a subroutine to the line after its CALL.", ""},
    {STMT_REM, "rem", "REM", ROLE_PLAIN, 0, "A comment line: nothing after REM is read.", ""},
    {STMT_PRINT, "print", "PRINT", ROLE_PLAIN, 0,
     "Prints one string or one value; anything else prints a line break.", "print \"TEXT\" | NAME"},
    {STMT_END, "end", "END", ROLE_PLAIN, 0, "Ends the run; the subroutines follow the last END.", ""},
    {STMT_LOG, "log", "LOG", ROLE_PLAIN, 0, "Writes \"Logging\" to the console, whatever follows it.", ""},
    {STMT_EMAIL, "email", "EMAIL", ROLE_PLAIN, 0,
     "Tells that an e-mail about one point would be sent (temp1-8, inputN, anaN, relayN).", "email POINT"},
}};

// The row of a statement code; nullptr for a code that is no statement
// (STMT_BLANK, -1).
constexpr const StatementWord* statement_word(int8_t code) {
  return code >= 1 && code <= STATEMENT_WORD_COUNT ? &statement_words[static_cast<size_t>(code - 1)] : nullptr;
}

struct KeywordWord {
  int8_t after;      // second_words: the code whose next word is tested (STMT_DO, STMT_END); first_words: 0
  const char* word;  // the keyword, lower case: a word that begins with it is read as it
  int8_t code;       // the statement the word gives
};

// TABLE: the first words, in the order the classifier tests them. ENDIF
// stands before END so that "endif" is taken at once.
inline constexpr int FIRST_WORD_COUNT = 15;
inline constexpr std::array<KeywordWord, FIRST_WORD_COUNT> first_words{{
    {0, "do", STMT_DO},       {0, "loop", STMT_LOOP},   {0, "rem", STMT_REM},     {0, "let", STMT_LET},
    {0, "if", STMT_IF},       {0, "else", STMT_ELSE},   {0, "endif", STMT_ENDIF}, {0, "end", STMT_END},
    {0, "sub", STMT_SUB},     {0, "call", STMT_CALL},   {0, "for", STMT_FOR},     {0, "next", STMT_NEXT},
    {0, "log", STMT_LOG},     {0, "email", STMT_EMAIL}, {0, "print", STMT_PRINT},
}};

// TABLE: the second words of the forms of two words, in the order the
// classifier tests them.
inline constexpr int SECOND_WORD_COUNT = 3;
inline constexpr std::array<KeywordWord, SECOND_WORD_COUNT> second_words{{
    {STMT_DO, "while", STMT_DO_WHILE},
    {STMT_END, "if", STMT_ENDIF},
    {STMT_END, "sub", STMT_END_SUB},
}};

// The word between the start and the limit of FOR, read by its first
// character (a second word beginning with 't'), and its help.
inline constexpr const char* FOR_TO_WORD = "to";
inline constexpr const char* FOR_TO_MEANING = "Separates the start value and the limit of FOR.";

// The first words of 20 characters or more are no keyword.
inline constexpr int KEYWORD_WORD_LIMIT = 20;

// Whether a first word reads a second one (DO and END).
constexpr bool reads_second_word(int8_t code) { return code == STMT_DO || code == STMT_END; }

// The classifier's rule for a first word: word (length characters,
// already lowered; need not end in a NUL) read as a statement. Returns
// the index in first_words of the first row whose keyword word begins
// with, or -1 when none does or length is KEYWORD_WORD_LIMIT or more. The
// row's code may be STMT_DO or STMT_END: then second_word_row decides.
int first_word_row(const char* word, size_t length);

// The classifier's rule for the second word after a first word of code
// (STMT_DO or STMT_END): the index in second_words of the first row of
// that code whose keyword word (length characters, lowered) begins with;
// -1 when none does (the statement stays code), and for any other code.
int second_word_row(int8_t code, const char* word, size_t length);

}  // namespace basic
