#include <getopt.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>

#include "driver/driver.h"
#include "testbench/settings.h"
#include "testbench/clock_words.h"
#include "testbench/lint/lint.h"
#include "testbench/scenario/language.h"
#include "testbench/trace.h"

namespace basic {

namespace {

// What --version prints: "basic 1.3 (... Interpreter V1.3)".
constexpr const char* VERSION_FORMAT = "basic %s (simulator and test bench of the Velk Basic Interpreter V%s)\n";

constexpr const char* HELP_HEAD =
    "Usage: basic [OPTIONS] FILE [mm/dd/yyyy] [hh:mm:ss]\n"
    "\n"
    "Runs the BASIC program FILE on a simulated controller. Without a date and a time\n"
    "the clock starts at 08/04/2009 22:15:48; the computer's clock is never read.\n"
    "Options:\n";
// Begins with a newline because help_text ends the warnings list with just one, and the two
// together leave a blank line.
constexpr const char* HELP_TAIL =
    "\n"
    "Without --ci and --check the exit status is 0 on every way out but a bad\n"
    "command line, which gives 2.\n";

// Reads an option's value into options: true, or false with the whole
// message (without "basic: ") in why. name is the option's, without "--".
using Setter = bool (*)(const char* name, const char* value, Options& options, std::string& why);

// What else an option takes part in, as bits.
enum OptionUse : uint8_t {
  // parse_options copies such a word, as written, to options.passed_on.
  USE_EACH_TEST = 1,  // --test gives the word to every test it runs
  // parse_options sets these through flag without testing it, so a row with this bit must have a
  // flag and take no value.
  USE_WAY_OUT = 2,    // decides the pause and the exit status: counts wherever it stands, even after a bad option
  // These rows repeat a name, so the name lookup, getopt_long's table and option_names skip them;
  // help_text alone reads them.
  USE_FORM = 4,       // one more form of the option in the row before it, a line of --help alone
};

// Exactly one of flag and set is non-null in each row: parse_options looks at flag first and
// otherwise calls set without a test. A new row that leaves both null would crash when its option
// is given.
struct OptionRow {
  const char* name;      // the option after "--"
  int argument;          // no_argument, required_argument (after "=") or optional_argument
  // A pointer to member, applied to the Options being filled as options.*flag, so the constant
  // table needs no particular object.
  bool Options::*flag;   // what an option without a value sets; nullptr: set stores the value
  // Gets a null value only from an option with an optional argument that was given without "=".
  Setter set;            // reads the value; nullptr: flag
  uint8_t uses;          // OptionUse bits
  // Padded to 18 characters by help_text, in a buffer of 64 that also holds the four blanks around
  // it; a longer text than 18 pushes its help further right.
  const char* shown;     // the left column of --help; nullptr: shown with the row before
  // May be null only where shown is null too, since help_text walks it without a test.
  const char* help;      // the right column of --help; each "\n" begins one more line of it
};

// Shared by the options that need a duration above zero; in Options a negative number of seconds
// means the option was not given. forms serves the message alone, so each caller can show examples
// that suit its option.
bool set_duration(const char* name, const char* value, double& seconds, const char* forms, std::string& why) {
  if (parse_duration(value, seconds) && seconds > 0) return true;
  why = std::string("--") + name + ": '" + value + "' is not a duration (forms like " + forms + ")";
  return false;
}

bool set_for(const char* name, const char* value, Options& options, std::string& why) {
  return set_duration(name, value, options.for_seconds, "250ms, 90s, 15m, 36h, 1h30m", why);
}

bool set_timeout(const char* name, const char* value, Options& options, std::string& why) {
  return set_duration(name, value, options.timeout_seconds, "90s, 10m, 1h", why);
}

// The moment is worked out only to check the value; what is kept is the text, so whoever uses
// options.until has to parse it again.
bool set_until(const char*, const char* value, Options& options, std::string& why) {
  uint32_t moment;
  const int result = parse_moment(value, moment);
  // A moment the clock can't hold gets its own message with the limits, so that the user doesn't
  // look for a spelling mistake.
  if (result == MOMENT_OUT_OF_RANGE) {
    why = std::string("--until: '") + value + "' is outside the clock's range (01/01/1970 00:00:00 to " +
          MOMENT_LAST_TEXT + ")";
    return false;
  }
  if (result != MOMENT_OK) {
    why = std::string("--until: '") + value + "' is not a moment \"mm/dd/yyyy hh:mm:ss\"";
    return false;
  }
  options.until = value;
  return true;
}

bool set_trace(const char*, const char* value, Options& options, std::string& why) {
  options.trace = true;
  std::string bad_word;
  // A bare --trace arrives with a null value and leaves the filters as they are. The null test
  // must come first, as the filter parser would otherwise be handed the null pointer.
  if (value == nullptr || parse_trace_filter(value, options, bad_word)) return true;
  why = "--trace: '" + bad_word + "' is neither 'changes' nor the name of a variable or point";
  return false;
}

// A file to write or read: any name but the empty one.
template <std::string Options::*field>
bool set_file(const char* name, const char* value, Options& options, std::string& why) {
  // "--vcd=" with nothing after the "=" arrives here as an empty string, not as null. It has to be
  // refused because an empty member means that the option wasn't given. The member is a template
  // argument, so each file option gets a plain function that fits Setter.
  if (*value == '\0') {
    why = std::string("--") + name + ": no file named";
    return false;
  }
  options.*field = value;
  return true;
}

bool set_scenario(const char*, const char* value, Options& options, std::string& why) {
  if (*value == '\0') {
    why = "--scenario: no file named";
    return false;
  }
  // Appends, so repeated options add up in the order given, while a setter that assigns keeps the
  // last value.
  options.scenarios.push_back(value);
  return true;
}

bool set_set(const char*, const char* value, Options& options, std::string& why) {
  // Looked for first so that a word without "=" gets a message about its form, before the scenario
  // parser judges the name and the value.
  if (strchr(value, '=') == nullptr) {
    why = std::string("--set: '") + value + "' is not NAME=VALUE";
    return false;
  }
  // Filled by the trial parse and then dropped. An empty result means the word is good, and the
  // word itself is stored as text.
  scenario::Event probe;
  const std::string what = scenario::parse_set_word(value, probe);
  if (!what.empty()) {
    why = std::string("--set: '") + value + "': " + what;
    return false;
  }
  options.sets.push_back(value);
  return true;
}

bool set_warn(const char*, const char* value, Options& options, std::string& why) {
  // A throwaway copy of the defaults on which the list is tried, so that a bad item is reported
  // while the command line is read. Only the text of the list is kept.
  LintSettings settings = default_lint_settings();
  std::string bad_item;
  if (!apply_warn_list(value, settings, bad_item)) {
    why = bad_warn_message(bad_item);
    return false;
  }
  options.warn = value;
  return true;
}

// Whether value is first or second; false with message in why otherwise.
bool either(const char* value, const char* first, const char* second, const std::string& message, std::string& why) {
  if (strcmp(value, first) == 0 || strcmp(value, second) == 0) return true;
  why = message;
  return false;
}

bool set_format(const char*, const char* value, Options& options, std::string& why) {
  if (!either(value, "gcc", "github", std::string("--format: '") + value + "' is neither gcc nor github", why)) return false;
  options.format = value;
  return true;
}

bool set_trace_time(const char*, const char* value, Options& options, std::string& why) {
  const std::string message = std::string("--trace-time: '") + value + "' is neither 'clock' nor 'offset'";
  if (!either(value, "clock", "offset", message, why)) return false;
  // Kept as a bool: "clock" gives true and "offset" false, so a later --trace-time=offset undoes
  // an earlier clock.
  options.trace_clock = strcmp(value, "clock") == 0;
  return true;
}

// A number of tests at once: 1 to 1024.
bool parse_jobs(const char* text, int& jobs) {
  char* end = nullptr;
  const long n = strtol(text, &end, 10);
  // end == text catches an empty or non-numeric word and *end catches a tail, as in "8x". A number
  // too big for long comes back from strtol as its largest value and fails the 1024 limit. jobs is
  // written only on success, so 0 keeps meaning that no number was given.
  if (end == text || *end != '\0' || n < 1 || n > 1024) return false;
  jobs = static_cast<int>(n);
  return true;
}

bool set_jobs(const char*, const char* value, Options& options, std::string& why) {
  if (parse_jobs(value, options.jobs)) return true;
  why = std::string("--jobs: '") + value + "' is not a number of tests at once";
  return false;
}

bool set_shard(const char*, const char* value, Options& options, std::string& why) {
  int k = 0;
  int n = 0;
  char tail = 0;
  // The %c is there to catch a tail: "2/4" fills two fields and passes, "2/4x" fills three and is
  // refused, and "2" fills only one.
  if (sscanf(value, "%d/%d%c", &k, &n, &tail) != 2 || n < 1 || k < 1 || k > n) {
    why = std::string("--shard: '") + value + "' is not K/N with 1 <= K <= N";
    return false;
  }
  // Counted from 1 on the command line but from 0 in Options: "2/4" is stored as index 1 and count
  // 4.
  options.shard_index = k - 1;
  options.shard_count = n;
  return true;
}

bool set_break(const char*, const char* value, Options& options, std::string& why) {
  char* end = nullptr;
  const long line = strtol(value, &end, 10);
  // The upper limit also keeps the cast to int below from losing digits.
  if (end == value || *end != '\0' || line < 1 || line > 100000) {
    why = std::string("--break: '") + value + "' is not an editor line (1, 2, ...)";
    return false;
  }
  options.breaks.push_back(static_cast<int>(line));
  return true;
}

bool set_break_when(const char*, const char* value, Options& options, std::string& why) {
  Condition condition;
  if (!parse_condition(value, condition, why)) {
    // parse_condition has left its reason in why; the right side is built in full before the
    // assignment, so the old text survives as the end of the new one.
    why = std::string("--break-when: '") + value + "': " + why;
    return false;
  }
  options.break_whens.push_back(condition);
  return true;
}

bool set_mutators(const char*, const char* value, Options& options, std::string&) {
  // Stored as written; the names in the list are not checked here, which is why this setter has no
  // use for a message.
  options.mutators = value;
  return true;
}

bool set_mutation_threshold(const char*, const char* value, Options& options, std::string& why) {
  char* end = nullptr;
  options.mutation_threshold = strtod(value, &end);
  // Written as a negated range so that "nan", which strtod accepts, is refused: every comparison
  // with it is false. The member is assigned before the check, which does no harm because a false
  // result ends parse_options with status 2.
  if (end == value || *end != '\0' || !(options.mutation_threshold >= 0 && options.mutation_threshold <= 100)) {
    why = std::string("--mutation-threshold: '") + value + "' is not a percentage from 0 to 100";
    return false;
  }
  return true;
}

bool set_since(const char*, const char* value, Options& options, std::string& why) {
  if (*value == '\0') {
    why = "--since: no commit named";
    return false;
  }
  // Only an empty name is refused here; whether the commit exists is not looked at.
  options.since = value;
  return true;
}

bool set_indent(const char*, const char* value, Options& options, std::string& why) {
  char* end = nullptr;
  const long width = strtol(value, &end, 10);
  // 0 is a valid width, so unlike the counts of jobs and runs the range starts there.
  if (end == value || *end != '\0' || width < 0 || width > 16) {
    why = std::string("--indent: '") + value + "' is not a number of blanks from 0 to 16";
    return false;
  }
  options.indent_width = static_cast<int>(width);
  return true;
}

bool set_runs(const char*, const char* value, Options& options, std::string& why) {
  char* end = nullptr;
  const long runs = strtol(value, &end, 10);
  if (end == value || *end != '\0' || runs < 1 || runs > 100000000) {
    why = std::string("--runs: '") + value + "' is not a number of runs (1 to 100000000)";
    return false;
  }
  options.runs = static_cast<int>(runs);
  return true;
}

// A seed is digits alone, at most 2^64 - 1 (a larger one is refused, not
// cut to the largest).
bool set_seed(const char*, const char* value, Options& options, std::string& why) {
  uint64_t seed = 0;
  bool digits = *value != '\0';
  bool too_large = false;
  for (const char* c = value; *c != '\0' && digits; c++) {
    digits = *c >= '0' && *c <= '9';
    const uint64_t digit = static_cast<uint64_t>(*c - '0');
    if (digits && (seed > (UINT64_MAX - digit) / 10)) too_large = true;
    if (digits && !too_large) seed = seed * 10 + digit;
  }
  if (!digits) {
    why = std::string("--seed: '") + value + "' is not a whole number of at least 0";
    return false;
  }
  if (too_large) {
    why = std::string("--seed: '") + value + "' is larger than the largest seed, 18446744073709551615";
    return false;
  }
  options.seed = seed;
  return true;
}

bool set_save(const char*, const char* value, Options& options, std::string& why) {
  if (*value == '\0') {
    why = "--save: no folder named";
    return false;
  }
  options.save = value;
  return true;
}

bool set_against(const char*, const char* value, Options& options, std::string& why) {
  if (*value == '\0') {
    why = "--against: no program named";
    return false;
  }
  options.against = value;
  return true;
}

bool set_tolerance(const char*, const char* value, Options& options, std::string& why) {
  // Unlike set_duration this does not ask for more than zero, so what parse_duration accepts is
  // taken as it is.
  if (parse_duration(value, options.tolerance_seconds)) return true;
  why = std::string("--tolerance: '") + value + "' is not a duration (forms like 100ms, 1s)";
  return false;
}

constexpr int NO = no_argument;
constexpr int VALUE = required_argument;
constexpr uint8_t EACH = USE_EACH_TEST;

// TABLE: every option, in the order --help shows them; those with a value
// take it after "=" or as the next word, those whose value is optional
// (--trace) only after "=".
constexpr OptionRow option_table[] = {
    {"fast", NO, &Options::fast, nullptr, 0, "--fast",
     "virtual time: 6250 steps make one second, as fast as the machine runs"},
    {"for", VALUE, nullptr, set_for, EACH, "--for=DURATION",
     "end the run after that much simulated time (250ms, 90s, 15m, 36h, 1h30m)"},
    {"until", VALUE, nullptr, set_until, EACH, "--until=MOMENT",
     "end the run when the clock reaches \"mm/dd/yyyy hh:mm:ss\""},
    {"scenario", VALUE, nullptr, set_scenario, 0, "--scenario=FILE",
     "timed stimulus and expectations (may be given more than once)"},
    {"set", VALUE, nullptr, set_set, EACH, "--set=NAME=VALUE",
     "assign a variable or point at the start (may be given more than once)"},
    {"ci", NO, &Options::ci, nullptr, USE_WAY_OUT, "--ci",
     "unattended: no pause; exit status 0 passed, 1 expectation failed,\n"
     "2 syntax, usage, file or scenario error, 3 run-time error,\n"
     "4 timed out (--timeout), 5 a write to standard output or standard error failed"},
    {"no-pause", NO, &Options::no_pause, nullptr, EACH | USE_WAY_OUT, "--no-pause", "no pause on any way out"},
    {"trace", optional_argument, nullptr, set_trace, EACH, "--trace",
     "each step and each change of a variable on standard error"},
    {"check", NO, &Options::check, nullptr, EACH | USE_WAY_OUT, "--check FILE...",
     "check every file without running it: the syntax pass's errors and\n"
     "the device's silent traps, FILE:LINE:COLUMN: error|warning: TEXT [NAME];\n"
     "exit status 0 passed, 1 an error, 2 usage or file error, 5 write error"},
    {"werror", NO, &Options::werror, nullptr, EACH, "--werror", "with --check, a warning fails the check like an error"},
    {"warn", VALUE, nullptr, set_warn, EACH, "--warn=LIST", "choose warnings: NAME, -NAME, all, none, applied in order"},
    {"format", VALUE, nullptr, set_format, EACH, "--format=FORM",
     "gcc (FILE:LINE:COLUMN: ...) or github (::error file=...::TEXT)"},
    {"trace", optional_argument, nullptr, set_trace, USE_FORM, "--trace=changes", "only the changes, each with its cause"},
    {"trace", optional_argument, nullptr, set_trace, USE_FORM, "--trace=NAME,NAME",
     "only the changes of those variables and points"},
    {"trace-time", VALUE, nullptr, set_trace_time, EACH, "--trace-time=clock",
     "trace stamps show the clock (mm/dd/yyyy hh:mm:ss), not the time since the start"},
    {"seed", VALUE, nullptr, set_seed, EACH, "--seed=N",
     "the seed of the scenarios' noise lines and of --explore's runs (1 by default)"},
    {"vcd", VALUE, nullptr, set_file<&Options::vcd>, EACH, "--vcd=FILE",
     "a value change dump of the run in simulated time (GTKWave)"},
    {"coverage", VALUE, nullptr, set_file<&Options::coverage>, EACH, "--coverage=FILE",
     "an lcov tracefile of the lines and IF branches that ran (lcov, genhtml)"},
    {"coverage-merge", NO, &Options::coverage_merge, nullptr, EACH, "--coverage-merge",
     "add the run's counts to those FILE holds (for a suite of runs)"},
    {"events", VALUE, nullptr, set_file<&Options::events>, EACH, "--events=FILE", "every event of the run as JSON Lines"},
    {"timeout", VALUE, nullptr, set_timeout, EACH, "--timeout=DURATION",
     "stop a run that takes longer in real time (status 4); --ci: 10m by default"},
    {"junit", VALUE, nullptr, set_file<&Options::junit>, 0, "--junit=FILE",
     "write a JUnit XML report of the run (or of every test of --test)"},
    {"report", VALUE, nullptr, set_file<&Options::report>, EACH, "--report=FILE.html",
     "one self-contained page of the run or suite: outcomes, timing diagrams, coverage"},
    {"summary", VALUE, nullptr, set_file<&Options::summary>, 0, "--summary=FILE.md",
     "a Markdown summary for a CI job (failed tests, counts, slowest); appended"},
    {"wavedrom", VALUE, nullptr, set_file<&Options::wavedrom>, 0, "--wavedrom=FILE",
     "the timing diagram of each failure as WaveDrom JSON"},
    {"report-passing", NO, &Options::report_passing, nullptr, EACH, "--report-passing",
     "with --report, a passing test's timing diagram of its whole run"},
    {"test", NO, &Options::test, nullptr, USE_WAY_OUT, "--test [PATH...]",
     "run every test (*.scenario) under the paths (default: this folder)"},
    {"jobs", VALUE, nullptr, set_jobs, 0, "-j N, --jobs=N", "with --test: N tests at once (default: the cores); with --explore: N jobs"},
    {"shard", VALUE, nullptr, set_shard, 0, "--shard=K/N",
     "with --test: only shard K of N (1 to N); also TEST_TOTAL_SHARDS/TEST_SHARD_INDEX"},
    {"mutate", NO, &Options::mutate, nullptr, USE_WAY_OUT, "--mutate PROGRAM",
     "mutation testing: run the tests (--test PATH..., default PROGRAM's\n"
     "NAME*.scenario) on small changes of PROGRAM and list those no test notices"},
    {"mutators", VALUE, nullptr, set_mutators, 0, "--mutators=LIST",
     "with --mutate: compare, negate, arith, constant, timer, remove, else"},
    {"mutation-report", VALUE, nullptr, set_file<&Options::mutation_report>, 0, "--mutation-report=FILE",
     "with --mutate: the mutation-testing-elements JSON report"},
    {"mutation-threshold", VALUE, nullptr, set_mutation_threshold, 0, "--mutation-threshold=P",
     "with --mutate: exit status 1 when the score is below P %"},
    {"since", VALUE, nullptr, set_since, 0, "--since=GIT_REF", "with --mutate: only the lines changed since that commit"},
    {"explore", NO, &Options::explore, nullptr, USE_WAY_OUT, "--explore SCENARIO [PROGRAM]",
     "drive the scenario's explore points at random, guided by\n"
     "coverage, until a property fails; the failure is shrunk and saved"},
    {"runs", VALUE, nullptr, set_runs, 0, "--runs=N", "with --explore: runs to try (default 1000)"},
    {"save", VALUE, nullptr, set_save, 0, "--save=DIR", "with --explore: the counterexamples' folder (default counterexamples/)"},
    {"against", VALUE, nullptr, set_against, 0, "--against=OTHER.bas",
     "with --explore: the relays and output of OTHER.bas must agree"},
    {"tolerance", VALUE, nullptr, set_tolerance, 0, "--tolerance=DURATION",
     "with --against: how far apart the same change may come (default 100ms)"},
    {"mutants-in-children", NO, &Options::mutants_in_children, nullptr, 0, "--mutants-in-children",
     "with --mutate: each test run of a mutant in a process of its own (the reference; slower)"},
    {"panel", NO, &Options::panel, nullptr, EACH, "--panel",
     "a live view of the device in the terminal: points, program, output;\n"
     "keys change points, step, pause and set breakpoints"},
    {"break", VALUE, nullptr, set_break, EACH, "--break=LINE",
     "the panel stops before that editor line (may be given more than once)"},
    {"break-when", VALUE, nullptr, set_break_when, EACH, "--break-when=COND",
     "the panel stops when NAME OP VALUE becomes true (may be repeated)"},
    {"lsp", NO, &Options::lsp, nullptr, USE_WAY_OUT, "--lsp", "a language server (LSP 3.17) on standard input and output"},
    {"fmt", NO, &Options::fmt, nullptr, USE_WAY_OUT, "--fmt [-l|-d|-w] FILE...",
     "format programs: print, -l list those that change, -d diff, -w write"},
    {"indent", VALUE, nullptr, set_indent, 0, "--indent=N", "with --fmt and --lsp: blanks per block level (default 2)"},
    {"no-cache", NO, &Options::no_cache, nullptr, EACH, "--no-cache",
     "parse every line afresh each time it runs (the reference; same output, slower)"},
    {"help", NO, &Options::help, nullptr, 0, "--help, --version", "this text, the version"},
    {"version", NO, &Options::version, nullptr, 0, nullptr, nullptr},
};
// Taken from the table itself, further forms included, so a new row needs no count changed. It
// bounds the codes and sizes getopt_long's table.
constexpr int OPTION_COUNT = static_cast<int>(sizeof option_table / sizeof option_table[0]);
// getopt_long's code of row i.
constexpr int FIRST_CODE = 256;

// The --help text, from the table.
std::string help_text() {
  std::string text = HELP_HEAD;
  for (const OptionRow& row : option_table) {
    // The --version row has neither text, as the row before it shows both options; skipping it
    // here also keeps the loop below off its null help.
    if (row.shown == nullptr) continue;
    char column[64];
    // Two blanks, 18 characters and two blanks make 22, the number of blanks put after each
    // newline of the help text so that its further lines stand under the first. Change the two
    // together.
    snprintf(column, sizeof column, "  %-18s  ", row.shown);
    text += column;
    for (const char* c = row.help; *c != '\0'; c++) {
      text += *c;
      if (*c == '\n') text += std::string(22, ' ');
    }
    text += '\n';
  }
  // The checker's warnings, wrapped to the width of the rest.
  text += "\nWarnings (--warn=NAME,-NAME,all,none):\n ";
  // Counts the blank that already begins the line. A name costs its length plus the blank before
  // it: at width 70 a name of 8 characters would make 79, over 78, so it starts a new line.
  size_t width = 1;
  for (const WarningInfo& w : warning_table) {
    const size_t size = strlen(w.name) + 1;
    if (width + size > 78) {
      text += "\n ";
      width = 1;
    }
    text += std::string(" ") + w.name;
    width += size;
  }
  return text + "\n" + HELP_TAIL;
}

// The name of an option word, up to its "=".
std::string option_name(const char* word) {
  const char* equals = strchr(word, '=');
  return equals == nullptr ? std::string(word) : std::string(word, static_cast<size_t>(equals - word));
}

// One line on standard error; the result of a bad command line.
int bad(const std::string& message) {
  // The status is returned so that a caller can report and leave in one statement, return
  // bad(...).
  fprintf(stderr, "basic: %s\n", message.c_str());
  return 2;
}

// The option a name given on the command line stands for: an exact name,
// else the only one it begins (getopt_long's abbreviations); nullptr when
// it names none or more than one.
const OptionRow* resolve_option(const std::string& name) {
  const OptionRow* found = nullptr;
  int prefixed = 0;
  for (const OptionRow& o : option_table) {
    if ((o.uses & USE_FORM) != 0 || name.empty()) continue;
    // An exact name wins at once, even where it begins a longer one: "trace" is found although
    // "trace-time" starts with it. "cov" begins both coverage and coverage-merge, so it gives
    // nullptr, while "pan" begins only panel.
    if (name == o.name) return &o;
    if (strncmp(o.name, name.c_str(), name.size()) == 0) {
      found = &o;
      prefixed++;
    }
  }
  return prefixed == 1 ? found : nullptr;
}

}  // namespace

int parse_options(int argc, char** argv, Options& options) {
  // Split the words: options to getopt_long, the rest kept in order.
  std::vector<char*> option_words;
  option_words.push_back(argv[0]);
  bool options_ended = false;
  // With --test, "-j N" and "-jN" give the number of tests at once.
  bool testing = false;
  // With --fmt, "-l", "-d" and "-w" choose what is done with the result.
  bool formatting = false;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--") == 0) break;
    if (strcmp(argv[i], "--test") == 0 || strcmp(argv[i], "--mutate") == 0 || strcmp(argv[i], "--explore") == 0) {
      testing = true;
    }
    if (strcmp(argv[i], "--fmt") == 0) formatting = options.fmt = true;
  }
  // A value given as the next word ("--runs 2000") is joined to its
  // option ("--runs=2000") here, so that getopt_long and the words passed
  // on to every test see one form; an option whose value is optional
  // takes it only after "=", and a next word that begins with "--" is an
  // option, not a value. The first bad word is refused after the
  // whole line is read, so that the flags of the ways out still count.
  std::vector<std::string> joined;
  joined.reserve(static_cast<size_t>(argc));
  std::string refused;
  for (int i = 1; i < argc; i++) {
    const char* word = argv[i];
    if (options_ended) {
      options.words.push_back(argv[i]);
    } else if (strcmp(word, "--") == 0) {
      options_ended = true;
    } else if (strncmp(word, "--", 2) == 0) {
      const OptionRow* o = strchr(word, '=') == nullptr ? resolve_option(word + 2) : nullptr;
      if (o == nullptr || o->argument != required_argument) {
        option_words.push_back(argv[i]);
      } else if (i + 1 < argc && strncmp(argv[i + 1], "--", 2) != 0) {
        joined.push_back(std::string("--") + o->name + "=" + argv[++i]);
        option_words.push_back(joined.back().data());
      } else if (refused.empty()) {
        refused = std::string("option '--") + o->name + "' needs a value, as in --" + o->name + "=VALUE or --" +
                  o->name + " VALUE";
      }
    } else if (formatting && (strcmp(word, "-l") == 0 || strcmp(word, "-d") == 0 || strcmp(word, "-w") == 0)) {
      if (options.fmt_mode != 0 && options.fmt_mode != word[1] && refused.empty()) {
        refused = "--fmt: -l, -d and -w exclude each other";
      }
      options.fmt_mode = word[1];
    } else if (strncmp(word, "-j", 2) == 0 && !testing &&
               (word[2] == '\0' || isdigit(static_cast<unsigned char>(word[2])) != 0)) {
      if (refused.empty()) refused = "-j: the number of tests at once goes with --test";
      if (word[2] == '\0' && i + 1 < argc) i++;
    } else if (strncmp(word, "-j", 2) == 0 && testing) {
      const char* count = word[2] != '\0' ? word + 2 : (i + 1 < argc ? argv[++i] : "");
      if (!parse_jobs(count, options.jobs) && refused.empty()) {
        refused = std::string("-j: '") + count + "' is not a number of tests at once";
      }
    } else if (word[0] == '-' && word[1] != '\0') {
      // A word that begins with "-" is an option, never a file's name.
      if (refused.empty()) {
        refused = std::string("unknown option '") + word + "' (a file whose name begins with '-' is given as ./" +
                  word + ")";
      }
    } else {
      options.words.push_back(argv[i]);
    }
  }
  option_words.push_back(nullptr);

  // The flags that decide the ways out (the pause and the exit status)
  // count wherever they stand, also after a bad option.
  for (size_t i = 1; i + 1 < option_words.size(); i++) {
    const char* word = option_words[i];
    if (strchr(word, '=') != nullptr) continue;
    const OptionRow* o = resolve_option(word + 2);
    if (o != nullptr && (o->uses & USE_WAY_OUT) != 0) options.*(o->flag) = true;
  }
  if (!refused.empty()) return bad(refused);

  // getopt_long's table: every row but the further forms, row i as code
  // FIRST_CODE + i.
  struct option long_options[OPTION_COUNT + 1] = {};
  int listed = 0;
  for (int i = 0; i < OPTION_COUNT; i++) {
    const OptionRow& row = option_table[i];
    if ((row.uses & USE_FORM) != 0) continue;
    long_options[listed++] = {row.name, row.argument, nullptr, FIRST_CODE + i};
  }

  opterr = 0;
  optind = 1;
  const int count = static_cast<int>(option_words.size()) - 1;
  int code;
  while ((code = getopt_long(count, option_words.data(), ":", long_options, nullptr)) != -1) {
    const char* word = option_words[static_cast<size_t>(optind - 1)];
    if (code >= FIRST_CODE && code < FIRST_CODE + OPTION_COUNT) {
      const OptionRow& row = option_table[code - FIRST_CODE];
      if ((row.uses & USE_EACH_TEST) != 0) options.passed_on.push_back(word);
      std::string why;
      if (row.flag != nullptr) {
        options.*(row.flag) = true;
      } else if (!row.set(row.name, optarg, options, why)) {
        return bad(why);
      }
      continue;
    }
    if (code == ':') return bad("option '" + option_name(word) + "' needs a value");
    if (optopt != 0) return bad("option '" + option_name(word) + "' takes no value");
    return bad("unknown option '" + option_name(word) + "'");
  }
  if (options.coverage_merge && options.coverage.empty()) return bad("--coverage-merge needs --coverage=FILE");
  if (!testing && (options.jobs != 0 || options.shard_count != 0)) {
    return bad(std::string(options.jobs != 0 ? "--jobs" : "--shard") + " goes with --test");
  }
  if (options.report_passing && options.report.empty()) return bad("--report-passing needs --report=FILE.html");
  if (options.help) {
    fputs(help_text().c_str(), stdout);
    return 1;
  }
  if (options.version) {
    printf(VERSION_FORMAT, INTERPRETER_VERSION, INTERPRETER_VERSION);
    return 1;
  }
  if (!options.mutate && (!options.mutators.empty() || !options.mutation_report.empty() ||
                          options.mutation_threshold >= 0 || !options.since.empty() || options.mutants_in_children)) {
    return bad("--mutators, --mutation-report, --mutation-threshold, --since and --mutants-in-children go with --mutate");
  }
  if (!options.explore && (options.runs != 1000 || !options.save.empty() || !options.against.empty() ||
                           options.tolerance_seconds != 0.1)) {
    return bad("--runs, --save, --against and --tolerance go with --explore");
  }
  if (!options.panel && (!options.breaks.empty() || !options.break_whens.empty())) {
    return bad(std::string(options.breaks.empty() ? "--break-when" : "--break") + " stops the panel's run: it needs --panel");
  }
  return 0;
}

std::vector<std::string> option_names() {
  std::vector<std::string> names;
  for (const OptionRow& row : option_table) {
    if ((row.uses & USE_FORM) != 0) continue;
    names.push_back(row.name);
  }
  // Added by hand because -j has no row in the table: parse_options picks it out before
  // getopt_long sees the words.
  names.push_back("j");
  return names;
}

bool has_options(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    if (argv[i] != nullptr && argv[i][0] == '-' && argv[i][1] != '\0') return true;
  }
  return false;
}

}  // namespace basic
