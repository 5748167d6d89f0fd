// The checker (--check): the syntax pass alone, every failing line as
// FILE:LINE:COLUMN: error: MESSAGE on standard error.
#include <cstdio>
#include <cstring>

#include "console.h"
#include "line.h"
#include "lines.h"
#include "report.h"
#include "scanner.h"
#include "state.h"
#include "testbench.h"

namespace basic {

namespace {

const char* checked_path = "";
int failures = 0;

// The first word of the line that starts at from.
int first_word(int from) {
  int p = from;
  while (p < command.line_end && (machine.code[p] == ' ' || machine.code[p] == '\t')) p++;
  return p;
}

void list_failure() {
  failures++;
  int position;
  switch (machine.error_code) {
    case ERR_MISSING_STATEMENT:
    case ERR_SUBROUTINE_NOT_FOUND: position = first_word(command.line_start); break;
    case ERR_BAD_PRINT_STATEMENT: {
      position = machine.code_index;
      while (position < command.line_end && machine.code[position] == ' ') position++;
      break;
    }
    default: position = last_word_start >= 0 ? last_word_start : first_word(command.line_start); break;
  }
  fprintf(stderr, "%s:%d:%d: error: %s\n", checked_path, editor_line(position), editor_column(machine.code, position),
          error_message(machine.error_code));
}

}  // namespace

int check_program(const char* path, const char* text) {
  checked_path = path;
  failures = 0;
  number_lines(text, static_cast<int>(strnlen(text, TEXT_LIMIT)));
  FILE* saved = console.file;
  console.file = nullptr;
  syntax_failure_hook = list_failure;
  attach_program(text);
  const int8_t result = check_syntax();
  syntax_failure_hook = nullptr;
  console.file = saved;
  if (result == 1) return 0;
  if (failures == 0 || machine.error_code == ERR_MISSING_END_STATEMENT) {
    fprintf(stderr, "%s: error: %s\n", path, error_message(ERR_MISSING_END_STATEMENT));
  }
  return 1;
}

}  // namespace basic
