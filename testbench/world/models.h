// Plant models: the world around the device that answers the program.
// A model drives one variable or point (its NAME) from an expression of
// other values, and is moved on by the watch after every step:
//   model NAME follows EXPR with lag D          first-order lag, time constant D
//   model NAME rate EXPR per s [between A and B] integrator, clamped to [A, B]
//   model NAME = EXPR after D                   the value of EXPR D earlier
//   noise NAME V                                uniform noise of at most +-V on what is read
// An expression holds numbers, names of variables and points, + - * / and
// parentheses; it is read into a postfix program of at most
// EXPR_MOST_CODES codes and evaluated on a fixed stack (no recursion).
// Every store goes through store_variable, as LET stores (a relay
// truncates, a counter clamps). A store that someone else made to NAME (a
// scenario's set or ramp, the program's LET) moves the model's state to
// the value read. At most MOST_MODELS models; everything is kept until
// forget_models.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "parse/decode.h"

namespace basic::world {

constexpr int EXPR_MOST_CODES = 64;  // codes of one expression's program
constexpr int MOST_MODELS = 64;      // models (and noise lines) of one run
// A delay keeps at most this many changes of its expression in flight; a
// change beyond them makes the oldest come out at once.
constexpr int DELAY_MOST_CHANGES = 65536;

enum ExprCode : int8_t {
  CODE_NUMBER,  // push number
  CODE_NAME,    // push the value of the variable or point
  CODE_ADD,     // pop b, a; push a + b
  CODE_SUB,     // pop b, a; push a - b
  CODE_MUL,     // pop b, a; push a * b
  CODE_DIV,     // pop b, a; push a / b (0 when b is 0)
  CODE_NEG,     // pop a; push -a
};

struct ExprInstr {
  ExprCode code = CODE_NUMBER;  // what the instruction does
  double number = 0;            // CODE_NUMBER: the constant
  int8_t var_type = 0;          // CODE_NAME: the kind of the value read (VT_*)
  int8_t var_id = 0;            // CODE_NAME: its index
  OperandSource source{};       // CODE_NAME: where reading it reads (variable_source of the kind and index)
};

// An expression as a postfix program.
struct Expr {
  ExprInstr codes[EXPR_MOST_CODES];  // the program, in order
  int count = 0;                     // codes used
};

// Reads text into expr; empty when good, else what is wrong with it.
std::string parse_expr(const std::string& text, Expr& expr);

// The value of expr with the variables and points as they stand now.
double eval_expr(const Expr& expr);

// Whether word begins a model line ("model", "noise").
bool is_model_word(const std::string& word);

// Reads a model or noise line (text, its first word a model word) into
// the models; empty when good, else what is wrong (a name modelled twice,
// a bad expression, duration or number).
std::string parse_model_line(const std::string& text);

// After the last line of the scenarios: gives each noise line its model
// (a name with noise and no model keeps the values stored into it) and
// seeds the noise with seed.
void finish_model_lines(uint64_t seed);

// Whether any model was loaded (the watch then runs after every step).
bool models_loaded();

// First half of the watch at now (ticks of the run, frequency ticks per
// second): takes in the stores others made since the last call, then
// moves every model from the last call to now with its expression's value
// as it stands now, and stores the results (with noise). Nothing on the
// first call, which only begins the clock of the models.
void advance_models(int64_t now, int64_t frequency);

// Second half of the watch, after the scenario's lines of now: on the
// first call takes every model's state from the value of its name (and a
// delay's past from its expression); later, takes in the stores the lines
// made.
void settle_models();

// What a run moves in one model, as a snapshot keeps it.
struct ModelMoving {
  double state = 0;         // the model's value, without noise
  float stored = 0;         // what reading its name gave after its last store
  uint64_t random = 0;      // the noise's generator state
  int64_t factor_ticks = -1;  // the interval the lag's factor was worked out for
  double factor = 0;        // 1 - exp(-interval / time constant)
  double last_input = 0;    // a delay's expression at the last call
  std::vector<std::pair<int64_t, double>> in_flight;  // a delay's changes in flight (moment, value), oldest first
};

// The models as a run leaves them: whether they began, the moment of the
// last call, and each model's moving part, in the order of the lines.
struct ModelsSnapshot {
  bool begun = false;               // settle_models took the states
  int64_t last_now = 0;             // the moment of the last advance_models
  std::vector<ModelMoving> models;  // one per model
};

// Copies what the models move into snapshot (the lines read stay where
// they are).
void take_models_snapshot(ModelsSnapshot& snapshot);

// Puts snapshot back into the models it was taken from (the same lines,
// loaded once): the run goes on as from the moment it was taken. A
// snapshot of other models (another count) puts back nothing.
void put_models_snapshot(const ModelsSnapshot& snapshot);

// Forgets every model and noise line.
void forget_models();

}  // namespace basic::world
