// Statement classifier: reads a line's keywords by the rule and the tables
// of words.h.
#pragma once

#include <cstdint>

namespace basic {

// Reads the first word of the current line (and for "do" and "end" a
// second one) from code_index and returns its statement code, STMT_BLANK
// for a line without a word, or -1 with ERR_MISSING_STATEMENT (no keyword
// begins the lowered word, or the word has 20 characters or more).
// Before: find_line_end returned 1 and code_index = line_start. After:
// code_index stands behind the words consumed. Writes no CommandStruct field.
int8_t classify_statement();

}  // namespace basic
