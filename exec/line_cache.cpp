#include "line_cache.h"

#include <array>
#include <cstring>

#include "parse/decode.h"
#include "exec.h"
#include "parse/line_parser.h"
#include "state/marks.h"
#include "parse/scanner.h"
#include "state/state.h"

namespace basic {

namespace {

constexpr int8_t STACK_TOP = STACK_DEPTH - 1;

// How a decoded line runs. TABLE: one form per group of statement codes
// that run alike; decode_form chooses it.
enum : uint8_t {
  FORM_REPARSE = 0,  // always step_reparsed (the parse fails, or the handler always fails)
  FORM_NEXT_LINE,    // blank, REM and SUB lines: next_line
  FORM_LET,
  FORM_IF,
  FORM_ELSE,
  FORM_ENDIF,
  FORM_FOR,
  FORM_NEXT,
  FORM_DO,
  FORM_DO_WHILE,
  FORM_LOOP,
  FORM_CALL,
  FORM_END_SUB,
  FORM_OUTPUT,  // PRINT, LOG and EMAIL: their own handler once nothing can fail
  FORM_END,
  FORM_LET_COPY,  // LET of a float operand into a float variable
  FORM_LET_ADD,   // LET of the sum of two float operands into a float variable
  FORM_IF_PLAIN,  // IF of a float or byte target against one float operand
};

// The outcome of a forward scan (DO WHILE false, CALL) run through the
// reparse's own scan: the state it leaves besides the stacks.
struct ScanOutcome {
  CommandStruct command;  // command as the scan leaves it
  int16_t line_pos;       // where the scan moved line_pos
  int16_t code_index;     // code_index after the scan
  int16_t word_start;     // last_word_start after the scan
};

// Operand slots: fop1, fop2 and the target that IF, DO WHILE and PRINT read.
enum : int { SLOT_FOP1 = 0, SLOT_FOP2 = 1, SLOT_TARGET = 2, SLOT_COUNT = 3 };

// One decoded line, 128 bytes: the fields a step reads first come first.
struct alignas(128) DecodedLine {
  uint8_t form;             // FORM_*
  bool skippable;           // passed over in an inactive branch (every statement but IF, ELSE, ENDIF)
  bool moves_scan;          // parse_line sets code_index and last_word_start (not for an empty line)
  bool floats_only;         // fop1 and fop2 are floats that value_at points to
  uint8_t store_kind;       // LET: STORE_* of the target
  int8_t store_index;       // LET: the element of STORE_EVENT_TIME
  uint8_t scans_run;        // DO WHILE: bit d + 1 once the scan from do_sp d was run; CALL: bit 0
  uint8_t scans_fast;       // of those, the scans that ended at scan with result 1
  int16_t next;             // where next_line moves line_pos, or -1 when it fails
  int16_t code_index;       // code_index after parse_line
  int16_t word_start;       // last_word_start after parse_line
  int16_t scan_sub_start;   // CALL: the sub_start its scan started from
  CommandStruct parsed;     // command as parse_line leaves it; fop1 and fop2 read afresh
  std::array<const void*, SLOT_COUNT> value_at;  // a slot's variable, or its constant below
  void* store_at;           // LET: the variable stored
  std::array<float, SLOT_COUNT> constants;       // a constant slot's value
  std::array<uint8_t, SLOT_COUNT> source_kind;   // SOURCE_* of each slot (a constant reads as SOURCE_FLOAT)
  int8_t store_row;         // LET: the row of the variable stored (marks.h)
  int8_t store_element;     // LET: its element in that row
  int16_t position;         // the line start of this entry
  uint16_t skip_count;      // skippable: lines of the run passed over from here (0: not known yet)
  uint16_t skip_last;       // the entry of the run's last line
  uint16_t skip_scan;       // the entry of the run's last line that moves the scan; 0: none
  uint32_t mark_element;    // LET, FOR, NEXT: the mark of the element stored (1 << store_element)
};
static_assert(sizeof(DecodedLine) == 128);

// The entries, in the order their lines were first stepped; entry 0 is
// never used, so that slot_of holds 0 for a line not yet decoded.
constexpr int LINE_CAPACITY = TEXT_LIMIT + 2;
std::array<DecodedLine, LINE_CAPACITY + 1> lines;
std::array<ScanOutcome, LINE_CAPACITY + 1> scans;  // each entry's scan: where it ends
std::array<uint16_t, TEXT_LIMIT + 2> slot_of;  // entry of each line start, 0: none
int line_count = 0;                            // entries in use
int highest_position = -1;                     // largest line start with an entry
uint32_t decoded_serial = 0;                   // program_serial of the entries
bool decoded_any = false;                      // decoded_serial means something

// The longest run of lines passed over at once: a bound of the scan that
// finds a run, and of the count's field.
constexpr int SKIP_RUN_LIMIT = 4096;

ScanOutcome& scan_of(const DecodedLine& line) {
  return scans[static_cast<size_t>(&line - lines.data())];
}

constexpr int16_t UNSET = INT16_MIN;  // no position: marks a field that parse_line did not write

float value_of(const DecodedLine& line, int slot) {
  const size_t i = static_cast<size_t>(slot);
  return read_source(OperandSource{line.source_kind[i], 0.0f, line.value_at[i]});
}

// Makes the command, code_index and last_word_start what parse_line leaves.
[[gnu::always_inline]] inline void commit(const DecodedLine& line, float fop1, float fop2) {
  command = line.parsed;
  command.fop1 = fop1;
  command.fop2 = fop2;
  if (line.moves_scan) {
    machine.code_index = line.code_index;
    last_word_start = line.word_start;
  }
}

void apply_scan(const ScanOutcome& scan) {
  command = scan.command;
  machine.line_pos = scan.line_pos;
  machine.code_index = scan.code_index;
  last_word_start = scan.word_start;
}

ScanOutcome scan_outcome() { return ScanOutcome{command, machine.line_pos, machine.code_index, last_word_start}; }

bool same_outcome(const ScanOutcome& a, const ScanOutcome& b) {
  const CommandStruct& x = a.command;
  const CommandStruct& y = b.command;
  return x.code == y.code && x.var_id == y.var_id && x.var_type == y.var_type && x.comp_assign_op == y.comp_assign_op &&
         x.op == y.op && memcmp(&x.fop1, &y.fop1, sizeof x.fop1) == 0 && memcmp(&x.fop2, &y.fop2, sizeof x.fop2) == 0 &&
         x.line_start == y.line_start && x.line_end == y.line_end && x.str_start == y.str_start &&
         x.str_end == y.str_end && a.line_pos == b.line_pos && a.code_index == b.code_index &&
         a.word_start == b.word_start;
}

// The globals a scan moves, saved around a scan run in a sandbox.
struct Saved {
  StateMachine machine;
  CommandStruct command;
  int16_t word_start;
};
Saved save() { return Saved{machine, command, last_word_start}; }
void restore(const Saved& saved) {
  machine = saved.machine;
  command = saved.command;
  last_word_start = saved.word_start;
}

// Runs the forward scan of the DO WHILE line from do_sp depth in a
// sandbox and records whether it ends with result 1, do_sp back at depth
// and no error code, and where. Scans from different depths that end
// well end alike (only the stack's room differs); a disagreement keeps
// the later depth on the reparse.
[[gnu::noinline]] void learn_do_scan(DecodedLine& line, int8_t depth) {
  const uint8_t bit = static_cast<uint8_t>(1u << (depth + 1));
  const Saved saved = save();
  command = line.parsed;
  machine.do_sp = depth;
  const uint8_t error_before = machine.error_code;
  const int8_t result = skip_do_loop();
  const bool good = result == 1 && machine.do_sp == depth && machine.error_code == error_before;
  const ScanOutcome outcome = scan_outcome();
  restore(saved);
  line.scans_run = static_cast<uint8_t>(line.scans_run | bit);
  if (!good) return;
  if (line.scans_fast != 0 && !same_outcome(scan_of(line), outcome)) return;
  scan_of(line) = outcome;
  line.scans_fast = static_cast<uint8_t>(line.scans_fast | bit);
}

// Runs the CALL's scan of the subroutine area from the current sub_start
// in a sandbox (with an empty call stack) and records its outcome when it
// finds the SUB.
[[gnu::noinline]] void learn_call_scan(DecodedLine& line) {
  const Saved saved = save();
  command = line.parsed;
  machine.call_sp = NONE;
  const uint8_t error_before = machine.error_code;
  const int8_t result = exec_call();
  const bool good = result == 1 && machine.error_code == error_before;
  const ScanOutcome outcome = scan_outcome();
  restore(saved);
  line.scans_run = 1;
  line.scans_fast = good ? 1 : 0;
  line.scan_sub_start = machine.sub_start;
  scan_of(line) = outcome;
}

// Whether exec_print can fail on this parse (its string checks).
bool print_can_fail(const CommandStruct& c) {
  if (c.var_id != NONE && c.var_type != NONE) return false;
  const int start = c.str_start;
  const int end = c.str_end;
  return (start == NONE && end == NONE) || start > end || start > machine.code_size || end > machine.code_size ||
         start < 0;
}

// The form of a parsed line: the handler's failures that follow from the
// parse alone send the line to FORM_REPARSE.
uint8_t decode_form(const CommandStruct& c, bool has_next) {
  const bool fits_loop = c.line_end + 1 < machine.code_size;  // a line follows: FOR, DO, DO WHILE
  switch (c.code) {
    case STMT_BLANK:
    case STMT_REM:
    case STMT_SUB: return FORM_NEXT_LINE;
    case STMT_LET: {
      if (c.comp_assign_op != CMP_EQ || c.var_type == NONE || c.var_id == NONE) return FORM_REPARSE;
      return store_target(c.var_type, c.var_id).kind == STORE_NONE ? static_cast<uint8_t>(FORM_REPARSE) : static_cast<uint8_t>(FORM_LET);
    }
    case STMT_IF:
      return c.comp_assign_op == NONE || c.var_type == NONE || c.var_id == NONE ? FORM_REPARSE : FORM_IF;
    case STMT_ELSE: return FORM_ELSE;
    case STMT_ENDIF: return FORM_ENDIF;
    case STMT_FOR:
      return c.op != OP_TO || c.var_id == NONE || c.var_type != VT_LETTER || !fits_loop ? FORM_REPARSE : FORM_FOR;
    case STMT_NEXT:
      return c.var_type != VT_LETTER || c.var_id < 0 || c.var_id >= LETTER_COUNT ? FORM_REPARSE : FORM_NEXT;
    case STMT_DO: return fits_loop ? FORM_DO : FORM_REPARSE;
    case STMT_DO_WHILE: return c.comp_assign_op == NONE || !fits_loop ? FORM_REPARSE : FORM_DO_WHILE;
    case STMT_LOOP: return FORM_LOOP;
    case STMT_CALL: return c.str_start == NONE && c.str_end == NONE ? FORM_REPARSE : FORM_CALL;
    case STMT_END_SUB: return FORM_END_SUB;
    case STMT_PRINT: return print_can_fail(c) ? FORM_REPARSE : FORM_OUTPUT;
    case STMT_LOG:
    case STMT_EMAIL: return has_next ? FORM_OUTPUT : FORM_REPARSE;
    case STMT_END: return FORM_END;
    default: return FORM_REPARSE;
  }
}

// Points a slot at its value: the variable, or for a constant the
// line's own copy of it, read as a float variable.
void set_slot(DecodedLine& line, int slot, const OperandSource& source) {
  const size_t i = static_cast<size_t>(slot);
  line.constants[i] = source.constant;
  line.source_kind[i] = source.kind == SOURCE_CONSTANT ? static_cast<uint8_t>(SOURCE_FLOAT) : source.kind;
  line.value_at[i] = source.kind == SOURCE_CONSTANT ? &line.constants[i] : source.at;
}

// The first step of a line: the reparse, keeping what the parse found.
[[gnu::noinline]] int8_t decode_and_step(int position) {
  const int16_t index_before = machine.code_index;
  const int16_t word_before = last_word_start;
  machine.code_index = UNSET;
  last_word_start = UNSET;
  clear_command();
  const int8_t parsed = parse_line();
  const bool moved_index = machine.code_index != UNSET;
  const bool moved_word = last_word_start != UNSET;
  if (!moved_index) machine.code_index = index_before;
  if (!moved_word) last_word_start = word_before;

  line_count++;
  DecodedLine& line = lines[static_cast<size_t>(line_count)];
  line = DecodedLine{};
  line.position = static_cast<int16_t>(position);
  slot_of[static_cast<size_t>(position)] = static_cast<uint16_t>(line_count);
  if (position > highest_position) highest_position = position;

  line.parsed = command;
  line.moves_scan = moved_index;
  line.code_index = machine.code_index;
  line.word_start = last_word_start;
  const bool has_next = command.line_end != NONE && command.line_end + 1 < machine.code_size;
  line.next = has_next ? static_cast<int16_t>(command.line_end + 1) : static_cast<int16_t>(NONE);
  line.form = parsed == 1 && moved_index == moved_word ? decode_form(command, has_next) : static_cast<uint8_t>(FORM_REPARSE);
  // A line that always reparses is never passed over here: its parse
  // decides first.
  line.skippable = line.form != FORM_REPARSE && command.code != STMT_IF && command.code != STMT_ELSE &&
                   command.code != STMT_ENDIF;
  const int reads = parsed == 1 ? line_operand_count : 0;
  for (int i = 0; i < reads; i++) set_slot(line, i, line_operands[i]);
  if (reads < 1) set_slot(line, SLOT_FOP1, OperandSource{SOURCE_CONSTANT, command.fop1, nullptr});
  if (reads < 2) set_slot(line, SLOT_FOP2, OperandSource{SOURCE_CONSTANT, command.fop2, nullptr});
  set_slot(line, SLOT_TARGET, variable_source(command.var_type, command.var_id));
  const StoreTarget store = store_target(command.var_type, command.var_id);
  line.store_kind = store.kind;
  line.store_index = store.index;
  line.store_at = store.at;
  line.store_row = store.row;
  line.store_element = store.element;
  line.mark_element = 1u << store.element;
  line.floats_only = line.source_kind[SLOT_FOP1] == SOURCE_FLOAT && line.source_kind[SLOT_FOP2] == SOURCE_FLOAT;
  // The commonest IF (a variable against one operand) compared without it.
  if (line.form == FORM_IF && line.floats_only && command.op == -1 &&
      (line.source_kind[SLOT_TARGET] == SOURCE_FLOAT || line.source_kind[SLOT_TARGET] == SOURCE_BYTE)) {
    line.form = FORM_IF_PLAIN;
  }
  // The commonest LETs (a copy, a sum) stored without the operator's dispatch.
  if (line.form == FORM_LET && line.floats_only && line.store_kind == STORE_FLOAT) {
    if (command.op == -1) line.form = FORM_LET_COPY;
    if (command.op == OP_ADD) line.form = FORM_LET_ADD;
  }

  if (parsed != 1) return -1;
  return execute_statement();
}

// The reparse, kept out of the decoded step's own code.
[[gnu::noinline]] int8_t reparse() { return step_reparsed(); }

// An operand slot's value: a float (the common case) read in place.
[[gnu::always_inline]] inline float slot_value(const DecodedLine& line, int slot) {
  const size_t i = static_cast<size_t>(slot);
  if (line.source_kind[i] == SOURCE_FLOAT) return *static_cast<const float*>(line.value_at[i]);
  if (line.source_kind[i] == SOURCE_BYTE) return static_cast<float>(*static_cast<const uint8_t*>(line.value_at[i]));
  return value_of(line, slot);
}

// What the steps of a batch leave in command, code_index and
// last_word_start, kept aside until the batch ends or a step needs them
// (commit): the last line run and the operand values it read, and the
// last line that moved the scan.
struct Pending {
  const DecodedLine* line = nullptr;  // the last line whose parse stands; nullptr: command is current
  float fop1 = 0.0f;                  // its operand values as it read them
  float fop2 = 0.0f;
  const DecodedLine* scan = nullptr;  // the last of them that moves the scan; nullptr: none since the last flush
};

[[gnu::always_inline]] inline void defer(Pending& pending, const DecodedLine& line, float fop1, float fop2) {
  pending.line = &line;
  pending.fop1 = fop1;
  pending.fop2 = fop2;
  if (line.moves_scan) pending.scan = &line;
}

// Writes what the pending steps left into the globals.
[[gnu::always_inline]] inline void flush(Pending& pending) {
  if (pending.line != nullptr) {
    command = pending.line->parsed;
    command.fop1 = pending.fop1;
    command.fop2 = pending.fop2;
    pending.line = nullptr;
  }
  if (pending.scan != nullptr) {
    machine.code_index = pending.scan->code_index;
    last_word_start = pending.scan->word_start;
    pending.scan = nullptr;
  }
}

// The run of lines passed over from `line` in an inactive branch: every
// line of it decoded, skippable and followed by a line. Known once every
// line up to the first that ends it has been decoded; until then 0.
[[gnu::noinline]] void learn_skip_run(DecodedLine& line) {
  int count = 0;
  uint16_t last = 0;
  uint16_t scan = 0;
  int position = line.position;
  for (; count < SKIP_RUN_LIMIT; count++) {
    if (position < 0 || position > TEXT_LIMIT) break;
    const uint16_t slot = slot_of[static_cast<size_t>(position)];
    if (slot == 0) return;  // not decoded yet: learnt later
    const DecodedLine& here = lines[slot];
    if (!here.skippable || here.next < 0) break;
    last = slot;
    if (here.moves_scan) scan = slot;
    position = here.next;
  }
  if (count == 0) return;
  line.skip_count = static_cast<uint16_t>(count);
  line.skip_last = last;
  line.skip_scan = scan;
}

// Step results besides 1, 2 and -1: the decoded form cannot run this
// step (it would fail, or has no form), so the reparse runs it from the
// untouched state and reports it.
constexpr int8_t FALL_BACK = 0;

// One step of a decoded line whose branch runs (or IF, ELSE, ENDIF in any
// branch): each form's rule, written once. Every test that can fail comes
// before the first change. Returns 1 or 2, or FALL_BACK.
[[gnu::always_inline]] inline int8_t run_form(DecodedLine& line, Pending& pending, bool inactive) {
  const float fop1 = line.floats_only ? *static_cast<const float*>(line.value_at[SLOT_FOP1]) : value_of(line, SLOT_FOP1);
  const float fop2 = line.floats_only ? *static_cast<const float*>(line.value_at[SLOT_FOP2]) : value_of(line, SLOT_FOP2);
  const CommandStruct& c = line.parsed;
  const int8_t if_sp = machine.if_sp;

  switch (line.form) {
    case FORM_NEXT_LINE:
      if (line.next < 0) return FALL_BACK;
      defer(pending, line, fop1, fop2);
      machine.line_pos = line.next;
      return 1;

    case FORM_LET: {
      if (line.next < 0) return FALL_BACK;
      const float value = evaluate_values(fop1, c.op, fop2);
      defer(pending, line, fop1, fop2);
      if (line.store_kind == STORE_FLOAT) {
        *static_cast<float*>(line.store_at) = value;
        mark_element(line.store_row, line.mark_element);
      } else {
        store_into(StoreTarget{line.store_kind, line.store_index, line.store_at, line.store_row, line.store_element}, value);
      }
      machine.line_pos = line.next;
      return 1;
    }

    case FORM_LET_COPY:
    case FORM_LET_ADD:
      if (line.next < 0) return FALL_BACK;
      defer(pending, line, fop1, fop2);
      *static_cast<float*>(line.store_at) = line.form == FORM_LET_ADD ? fop1 + fop2 : fop1;
      mark_element(line.store_row, line.mark_element);
      machine.line_pos = line.next;
      return 1;

    case FORM_IF:
    case FORM_IF_PLAIN: {
      if (fop1 == -1.0f || if_sp == STACK_TOP || line.next < 0) return FALL_BACK;
      const float expression = line.form == FORM_IF_PLAIN ? fop1 : evaluate_values(fop1, c.op, fop2);
      const int8_t holds =
          inactive ? 0 : static_cast<int8_t>(compare_values(slot_value(line, SLOT_TARGET), c.comp_assign_op, expression));
      defer(pending, line, fop1, fop2);
      machine.if_sp = static_cast<int8_t>(if_sp + 1);
      machine.if_stack[static_cast<size_t>(if_sp + 1)] = holds;
      machine.line_pos = line.next;
      return 1;
    }

    case FORM_ELSE: {
      if (if_sp == NONE || line.next < 0) return FALL_BACK;
      defer(pending, line, fop1, fop2);
      int8_t& top = machine.if_stack[static_cast<size_t>(if_sp)];
      if (if_sp >= 1 && machine.if_stack[static_cast<size_t>(if_sp - 1)] != 1) {
        top = 0;
      } else {
        top = top == 1 ? 0 : 1;
      }
      machine.line_pos = line.next;
      return 1;
    }

    case FORM_ENDIF:
      if (if_sp == NONE || line.next < 0) return FALL_BACK;
      defer(pending, line, fop1, fop2);
      machine.if_sp = static_cast<int8_t>(if_sp - 1);
      machine.line_pos = line.next;
      return 1;

    case FORM_FOR: {
      if (fop1 == -1.0f || fop2 == -1.0f || machine.for_sp == STACK_TOP) return FALL_BACK;
      defer(pending, line, fop1, fop2);
      const size_t id = static_cast<size_t>(c.var_id);
      letters[id] = static_cast<float>(low_word(fop1));
      mark_element(ROW_LETTERS, line.mark_element);
      machine.for_limit[id] = low_word(fop2);
      machine.for_sp = static_cast<int8_t>(machine.for_sp + 1);
      machine.for_stack[static_cast<size_t>(machine.for_sp)] = static_cast<int16_t>(c.line_end + 1);
      machine.line_pos = line.next;
      return 1;
    }

    case FORM_NEXT: {
      if (machine.for_sp == NONE) return FALL_BACK;
      const size_t id = static_cast<size_t>(c.var_id);
      const float limit = static_cast<float>(machine.for_limit[id]);
      const float variable = letters[id];
      if (variable == limit) {
        if (line.next < 0) return FALL_BACK;
        defer(pending, line, fop1, fop2);
        machine.for_sp = static_cast<int8_t>(machine.for_sp - 1);
        machine.line_pos = line.next;
        return 1;
      }
      const int16_t body = machine.for_stack[static_cast<size_t>(machine.for_sp)];
      if (body >= machine.code_size) return FALL_BACK;
      defer(pending, line, fop1, fop2);
      machine.line_pos = body;
      mark_element(ROW_LETTERS, line.mark_element);
      if (variable < limit) {
        letters[id] = variable + 1.0f;
      } else if (variable > limit) {
        letters[id] = variable - 1.0f;
      }
      return 1;
    }

    case FORM_DO:
      if (machine.do_sp == STACK_TOP) return FALL_BACK;
      // DO sets the condition that a plain DO holds: written at once.
      flush(pending);
      commit(line, fop1, fop2);
      command.fop1 = 0.0f;
      command.comp_assign_op = CMP_EQ;
      machine.do_sp = static_cast<int8_t>(machine.do_sp + 1);
      machine.do_stack[static_cast<size_t>(machine.do_sp)] = c.line_start;
      machine.line_pos = line.next;
      return 1;

    case FORM_DO_WHILE: {
      if (fop1 == -1.0f || machine.do_sp == STACK_TOP) return FALL_BACK;
      if (compare_values(slot_value(line, SLOT_TARGET), c.comp_assign_op, evaluate_values(fop1, c.op, fop2)) != 0) {
        defer(pending, line, fop1, fop2);
        machine.do_sp = static_cast<int8_t>(machine.do_sp + 1);
        machine.do_stack[static_cast<size_t>(machine.do_sp)] = c.line_start;
        machine.line_pos = line.next;
        return 1;
      }
      const int8_t depth = machine.do_sp;
      const uint8_t bit = static_cast<uint8_t>(1u << (depth + 1));
      if ((line.scans_run & bit) == 0) {
        flush(pending);
        learn_do_scan(line, depth);
      }
      if ((line.scans_fast & bit) == 0) return FALL_BACK;
      pending = Pending{};  // the scan leaves command and the scan positions itself
      apply_scan(scan_of(line));
      return 1;
    }

    case FORM_LOOP: {
      if (machine.do_sp == NONE) return FALL_BACK;
      const int16_t target = machine.do_stack[static_cast<size_t>(machine.do_sp)];
      if (target >= machine.code_size) return FALL_BACK;
      defer(pending, line, fop1, fop2);
      machine.line_pos = target;
      machine.do_sp = static_cast<int8_t>(machine.do_sp - 1);
      return 1;
    }

    case FORM_CALL:
      if (machine.sub_start >= machine.code_size || machine.call_sp == STACK_TOP) return FALL_BACK;
      if (line.scans_run == 0 || line.scan_sub_start != machine.sub_start) {
        flush(pending);
        learn_call_scan(line);
      }
      if (line.scans_fast == 0) return FALL_BACK;
      pending = Pending{};
      machine.call_sp = static_cast<int8_t>(machine.call_sp + 1);
      machine.call_stack[static_cast<size_t>(machine.call_sp)] = static_cast<int16_t>(c.line_end + 1);
      apply_scan(scan_of(line));
      return 1;

    case FORM_END_SUB: {
      if (machine.call_sp == NONE) return FALL_BACK;
      const int16_t target = machine.call_stack[static_cast<size_t>(machine.call_sp)];
      if (target >= machine.code_size) return FALL_BACK;
      defer(pending, line, fop1, fop2);
      machine.line_pos = target;
      machine.call_sp = static_cast<int8_t>(machine.call_sp - 1);
      return 1;
    }

    case FORM_OUTPUT:
      if (line.next < 0) return FALL_BACK;
      // The handler reads command: written at once.
      flush(pending);
      commit(line, fop1, fop2);
      if (c.code == STMT_PRINT) return exec_print();
      if (c.code == STMT_LOG) return exec_log();
      return exec_email();

    case FORM_END:
      defer(pending, line, fop1, fop2);
      return 2;

    default: return FALL_BACK;
  }
}

}  // namespace

void forget_decoded_lines() {
  for (int p = 0; p <= highest_position; p++) slot_of[static_cast<size_t>(p)] = 0;
  highest_position = -1;
  line_count = 0;
  decoded_serial = program_serial;
  decoded_any = true;
}

int decoded_line_count() { return decoded_any && decoded_serial == program_serial ? line_count : 0; }

namespace {

// The batch; Watched: a step that stores an element of watch_marks ends
// it (marks.h).
template <bool Watched>
int64_t cached_steps(int64_t count, int8_t& result, int16_t& last_position) {
  Pending pending;
  int64_t done = 0;
  int8_t r = 1;
  while (done < count) {
    const int position = machine.line_pos;
    last_position = static_cast<int16_t>(position);
    const uint16_t slot = position < 0 || position > TEXT_LIMIT ? 0 : slot_of[static_cast<size_t>(position)];
    if (slot == 0) {
      flush(pending);
      r = position < 0 || position > TEXT_LIMIT ? reparse() : decode_and_step(position);
      done++;
      if (r != 1 || (Watched && watch_marked())) break;
      continue;
    }
    DecodedLine& line = lines[slot];
    const int8_t if_sp = machine.if_sp;
    const bool inactive = if_sp >= 0 && machine.if_stack[static_cast<size_t>(if_sp)] == 0;

    // The skip rule: in an inactive branch every statement but IF, ELSE
    // and ENDIF only moves on; a run of such lines is passed over at once
    // when the batch has room for all of it (nothing happens between them).
    if (inactive && line.skippable && line.next >= 0) {
      if (line.skip_count == 0) learn_skip_run(line);
      const int64_t run = line.skip_count;
      if (run > 1 && run <= count - done) {
        const DecodedLine& last = lines[line.skip_last];
        defer(pending, last, slot_value(last, SLOT_FOP1), slot_value(last, SLOT_FOP2));
        if (line.skip_scan != 0) pending.scan = &lines[line.skip_scan];
        last_position = last.position;
        machine.line_pos = last.next;
        done += run;
        continue;
      }
      defer(pending, line, slot_value(line, SLOT_FOP1), slot_value(line, SLOT_FOP2));
      machine.line_pos = line.next;
      done++;
      continue;
    }

    r = line.form == FORM_REPARSE || (inactive && line.skippable) ? FALL_BACK : run_form(line, pending, inactive);
    done++;
    if (r == FALL_BACK) {
      // Nothing has changed yet: the reparse runs the step from the same
      // state and reports it.
      flush(pending);
      r = reparse();
    }
    if (r == 1 && !(Watched && watch_marked())) continue;
    break;
  }
  flush(pending);
  result = r;
  return done;
}

}  // namespace

int64_t run_cached_steps(int64_t count, int8_t& result, int16_t& last_position) {
  if (decoded_serial != program_serial || !decoded_any) forget_decoded_lines();
  return watch_marks.rows != 0 ? cached_steps<true>(count, result, last_position)
                               : cached_steps<false>(count, result, last_position);
}

int8_t step_decoded() {
  int8_t result = 1;
  int16_t position = NONE;
  run_cached_steps(1, result, position);
  return result;
}

}  // namespace basic
