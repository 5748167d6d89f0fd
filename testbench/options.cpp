#include <getopt.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdlib>

#include "testbench.h"
#include "calendar.h"
#include "clock_words.h"
#include "scenario/language.h"
#include "trace.h"

namespace basic {

namespace {

constexpr const char* VERSION_TEXT = "basic 1.3 (simulator and test bench of the Velk Basic Interpreter V1.3)\n";

constexpr const char* HELP_TEXT =
    "Usage: basic [OPTIONS] FILE [mm/dd/yyyy] [hh:mm:ss]\n"
    "\n"
    "Runs the BASIC program FILE on a simulated controller. Without a date and a time\n"
    "the clock starts at 08/04/2009 22:15:48; the computer's clock is never read.\n"
    "Options:\n"
    "  --fast              virtual time: 6250 steps make one second, as fast as the machine runs\n"
    "  --for=DURATION      end the run after that much simulated time (250ms, 90s, 15m, 36h, 1h30m)\n"
    "  --until=MOMENT      end the run when the clock reaches \"mm/dd/yyyy hh:mm:ss\"\n"
    "  --scenario=FILE     timed stimulus and expectations (may be given more than once)\n"
    "  --set=NAME=VALUE    assign a variable or point at the start (may be given more than once)\n"
    "  --ci                unattended: no pause; exit status 0 passed, 1 expectation failed,\n"
    "                      2 syntax, usage, file or scenario error, 3 run-time error,\n"
    "                      4 timed out (--timeout), 5 a write to standard output or standard error failed\n"
    "  --no-pause          no pause on any way out\n"
    "  --trace             each step and each change of a variable on standard error\n"
    "  --check FILE...     check every file without running it: the syntax pass's errors and\n"
    "                      the device's silent traps, FILE:LINE:COLUMN: error|warning: TEXT [NAME];\n"
    "                      exit status 0 passed, 1 an error, 2 usage or file error, 5 write error\n"
    "  --werror            with --check, a warning fails the check like an error\n"
    "  --warn=LIST         choose warnings: NAME, -NAME, all, none, applied in order\n"
    "  --format=FORM       gcc (FILE:LINE:COLUMN: ...) or github (::error file=...::TEXT)\n"
    "  --trace=changes     only the changes, each with its cause\n"
    "  --trace=NAME,NAME   only the changes of those variables and points\n"
    "  --trace-time=clock  trace stamps show the clock (mm/dd/yyyy hh:mm:ss), not the time since the start\n"
    "  --vcd=FILE          a value change dump of the run in simulated time (GTKWave)\n"
    "  --coverage=FILE     an lcov tracefile of the lines and IF branches that ran (lcov, genhtml)\n"
    "  --coverage-merge    add the run's counts to those FILE holds (for a suite of runs)\n"
    "  --events=FILE       every event of the run as JSON Lines\n"
    "  --timeout=DURATION  stop a run that takes longer in real time (status 4); --ci: 10m by default\n"
    "  --seed=N            the seed of the scenarios' noise lines (1 by default)\n"
    "  --junit=FILE        write a JUnit XML report of the run (or of every test of --test)\n"
    "  --test [PATH...]    run every test (*.scenario) under the paths (default: this folder)\n"
    "  -j N, --jobs=N      with --test: N tests at once (default: the cores)\n"
    "  --shard=K/N         with --test: only shard K of N (1 to N); also TEST_TOTAL_SHARDS/TEST_SHARD_INDEX\n"
    "  --mutate PROGRAM    mutation testing: run the tests (--test PATH..., default PROGRAM's\n"
    "                      NAME*.scenario) on small changes of PROGRAM and list those no test notices\n"
    "  --mutators=LIST     with --mutate: compare, negate, arith, constant, timer, remove, else\n"
    "  --mutation-report=FILE  with --mutate: the mutation-testing-elements JSON report\n"
    "  --mutation-threshold=P  with --mutate: exit status 1 when the score is below P %\n"
    "  --since=GIT_REF     with --mutate: only the lines changed since that commit\n"
    "  --panel             a live view of the device in the terminal: points, program, output;\n"
    "                      keys change points, step, pause and set breakpoints\n"
    "  --break=LINE        the panel stops before that editor line (may be given more than once)\n"
    "  --break-when=COND   the panel stops when NAME OP VALUE becomes true (may be repeated)\n"
    "  --no-cache          parse every line afresh each time it runs (the reference; same output, slower)\n"
    "  --help, --version   this text, the version\n"
    "\n"
    "Without --ci and --check the exit status is 0 on every way out.\n";

enum OptionCode : int {
  OPT_FAST = 256,
  OPT_FOR,
  OPT_UNTIL,
  OPT_SCENARIO,
  OPT_SET,
  OPT_CI,
  OPT_NO_PAUSE,
  OPT_CHECK,
  OPT_TRACE,
  OPT_NO_CACHE,
  OPT_HELP,
  OPT_VERSION,
  // The checker's warnings.
  OPT_WERROR,
  OPT_WARN,
  OPT_FORMAT,
  // The records and the trace's filters.
  OPT_TRACE_TIME,
  OPT_VCD,
  OPT_COVERAGE,
  OPT_COVERAGE_MERGE,
  OPT_EVENTS,
  // Tests that stand alone.
  OPT_TIMEOUT,
  OPT_JUNIT,
  OPT_TEST,
  OPT_JOBS,
  OPT_SHARD,
  // The panel.
  OPT_PANEL,
  OPT_BREAK,
  OPT_BREAK_WHEN,
  // The world around the device.
  OPT_SEED,
  // Mutation testing.
  OPT_MUTATE,
  OPT_MUTATORS,
  OPT_MUTATION_REPORT,
  OPT_MUTATION_THRESHOLD,
  OPT_SINCE,
};

// TABLE: the options; those with a value take it after "=".
constexpr struct option long_options[] = {
    {"fast", no_argument, nullptr, OPT_FAST},
    {"for", required_argument, nullptr, OPT_FOR},
    {"until", required_argument, nullptr, OPT_UNTIL},
    {"scenario", required_argument, nullptr, OPT_SCENARIO},
    {"set", required_argument, nullptr, OPT_SET},
    {"ci", no_argument, nullptr, OPT_CI},
    {"no-pause", no_argument, nullptr, OPT_NO_PAUSE},
    {"check", no_argument, nullptr, OPT_CHECK},
    {"trace", optional_argument, nullptr, OPT_TRACE},
    {"no-cache", no_argument, nullptr, OPT_NO_CACHE},
    {"help", no_argument, nullptr, OPT_HELP},
    {"version", no_argument, nullptr, OPT_VERSION},
    // The checker's warnings.
    {"werror", no_argument, nullptr, OPT_WERROR},
    {"warn", required_argument, nullptr, OPT_WARN},
    {"format", required_argument, nullptr, OPT_FORMAT},
    // The records and the trace's filters.
    {"trace-time", required_argument, nullptr, OPT_TRACE_TIME},
    {"vcd", required_argument, nullptr, OPT_VCD},
    {"coverage", required_argument, nullptr, OPT_COVERAGE},
    {"coverage-merge", no_argument, nullptr, OPT_COVERAGE_MERGE},
    {"events", required_argument, nullptr, OPT_EVENTS},
    // Tests that stand alone: the real-time guard, the JUnit report, the suite runner.
    {"timeout", required_argument, nullptr, OPT_TIMEOUT},
    {"seed", required_argument, nullptr, OPT_SEED},
    {"junit", required_argument, nullptr, OPT_JUNIT},
    {"test", no_argument, nullptr, OPT_TEST},
    {"jobs", required_argument, nullptr, OPT_JOBS},
    {"shard", required_argument, nullptr, OPT_SHARD},
    // The panel.
    {"panel", no_argument, nullptr, OPT_PANEL},
    {"break", required_argument, nullptr, OPT_BREAK},
    {"break-when", required_argument, nullptr, OPT_BREAK_WHEN},
    // Mutation testing.
    {"mutate", no_argument, nullptr, OPT_MUTATE},
    {"mutators", required_argument, nullptr, OPT_MUTATORS},
    {"mutation-report", required_argument, nullptr, OPT_MUTATION_REPORT},
    {"mutation-threshold", required_argument, nullptr, OPT_MUTATION_THRESHOLD},
    {"since", required_argument, nullptr, OPT_SINCE},
    {nullptr, 0, nullptr, 0},
};

// The name of an option word, up to its "=".
std::string option_name(const char* word) {
  const char* equals = strchr(word, '=');
  return equals == nullptr ? std::string(word) : std::string(word, static_cast<size_t>(equals - word));
}

// One line on standard error; the result of a bad command line.
int bad(const std::string& message) {
  fprintf(stderr, "basic: %s\n", message.c_str());
  return 2;
}

// The option a name given on the command line stands for: an exact name,
// else the only one it begins (getopt_long's abbreviations); nullptr when
// it names none or more than one.
const struct option* resolve_option(const std::string& name) {
  const struct option* found = nullptr;
  int prefixed = 0;
  for (const struct option& o : long_options) {
    if (o.name == nullptr || name.empty()) continue;
    if (name == o.name) return &o;
    if (strncmp(o.name, name.c_str(), name.size()) == 0) {
      found = &o;
      prefixed++;
    }
  }
  return prefixed == 1 ? found : nullptr;
}

// A number of tests at once: 1 to 1024.
bool parse_jobs(const char* text, int& jobs) {
  char* end = nullptr;
  const long n = strtol(text, &end, 10);
  if (end == text || *end != '\0' || n < 1 || n > 1024) return false;
  jobs = static_cast<int>(n);
  return true;
}

}  // namespace

int parse_options(int argc, char** argv, Options& options) {
  // Split the words: options to getopt_long, the rest kept in order.
  std::vector<char*> option_words;
  option_words.push_back(argv[0]);
  bool options_ended = false;
  // With --test, "-j N" and "-jN" give the number of tests at once.
  bool testing = false;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--") == 0) break;
    if (strcmp(argv[i], "--test") == 0 || strcmp(argv[i], "--mutate") == 0) testing = true;
  }
  for (int i = 1; i < argc; i++) {
    if (!options_ended && testing && strncmp(argv[i], "-j", 2) == 0) {
      const char* count = argv[i][2] != '\0' ? argv[i] + 2 : (i + 1 < argc ? argv[++i] : "");
      if (!parse_jobs(count, options.jobs)) return bad(std::string("-j: '") + count + "' is not a number of tests at once");
    } else if (!options_ended && strcmp(argv[i], "--") == 0) {
      options_ended = true;
    } else if (!options_ended && strncmp(argv[i], "--", 2) == 0) {
      option_words.push_back(argv[i]);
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
    const struct option* o = resolve_option(word + 2);
    if (o == nullptr) continue;
    if (o->val == OPT_CI) options.ci = true;
    if (o->val == OPT_CHECK) options.check = true;
    if (o->val == OPT_NO_PAUSE) options.no_pause = true;
    if (o->val == OPT_TEST) options.test = true;
    if (o->val == OPT_MUTATE) options.mutate = true;
  }

  // A value always comes after "=": a following word is a positional word.
  for (size_t i = 1; i + 1 < option_words.size(); i++) {
    const char* word = option_words[i];
    if (strchr(word, '=') != nullptr) continue;
    const struct option* o = resolve_option(word + 2);
    if (o != nullptr && o->has_arg == required_argument) {
      return bad(std::string("option '--") + o->name + "' needs a value, as in --" + o->name + "=...");
    }
  }

  opterr = 0;
  optind = 1;
  const int count = static_cast<int>(option_words.size()) - 1;
  int code;
  bool help = false;
  bool version = false;
  while ((code = getopt_long(count, option_words.data(), ":", long_options, nullptr)) != -1) {
    const char* word = option_words[static_cast<size_t>(optind - 1)];
    if (code != OPT_TEST && code != OPT_JUNIT && code != OPT_JOBS && code != OPT_SHARD && code != OPT_FAST &&
        code != OPT_CI && code != OPT_SCENARIO && code != OPT_HELP && code != OPT_VERSION && code < OPT_MUTATE &&
        code > 0) {
      options.passed_on.push_back(word);
    }
    switch (code) {
      case OPT_FAST: options.fast = true; break;
      case OPT_CI: options.ci = true; break;
      case OPT_NO_PAUSE: options.no_pause = true; break;
      case OPT_CHECK: options.check = true; break;
      case OPT_TRACE: {
        options.trace = true;
        std::string bad_word;
        if (optarg != nullptr && !parse_trace_filter(optarg, options, bad_word)) {
          return bad("--trace: '" + bad_word + "' is neither 'changes' nor the name of a variable or point");
        }
        break;
      }
      case OPT_NO_CACHE: options.no_cache = true; break;
      case OPT_HELP: help = true; break;
      case OPT_VERSION: version = true; break;
      case OPT_FOR:
        if (!parse_duration(optarg, options.for_seconds) || options.for_seconds <= 0) {
          return bad(std::string("--for: '") + optarg + "' is not a duration (forms like 250ms, 90s, 15m, 36h, 1h30m)");
        }
        break;
      case OPT_UNTIL: {
        uint32_t moment;
        const int result = parse_moment(optarg, moment);
        if (result == MOMENT_OUT_OF_RANGE) {
          return bad(std::string("--until: '") + optarg + "' is outside the clock's range (01/01/1970 00:00:00 to " +
                     MOMENT_LAST_TEXT + ")");
        }
        if (result != MOMENT_OK) {
          return bad(std::string("--until: '") + optarg + "' is not a moment \"mm/dd/yyyy hh:mm:ss\"");
        }
        options.until = optarg;
        break;
      }
      case OPT_SCENARIO:
        if (*optarg == '\0') return bad("--scenario: no file named");
        options.scenarios.push_back(optarg);
        break;
      case OPT_SET:
        if (strchr(optarg, '=') == nullptr) return bad(std::string("--set: '") + optarg + "' is not NAME=VALUE");
        options.sets.push_back(optarg);
        break;
      case OPT_WERROR: options.werror = true; break;
      case OPT_WARN: options.warn = optarg; break;
      case OPT_FORMAT:
        if (strcmp(optarg, "gcc") != 0 && strcmp(optarg, "github") != 0) {
          return bad(std::string("--format: '") + optarg + "' is neither gcc nor github");
        }
        options.format = optarg;
        break;
      // The records and the trace's filters.
      case OPT_TRACE_TIME:
        if (strcmp(optarg, "clock") != 0 && strcmp(optarg, "offset") != 0) {
          return bad(std::string("--trace-time: '") + optarg + "' is neither 'clock' nor 'offset'");
        }
        options.trace_clock = strcmp(optarg, "clock") == 0;
        break;
      case OPT_VCD:
        if (*optarg == '\0') return bad("--vcd: no file named");
        options.vcd = optarg;
        break;
      case OPT_COVERAGE:
        if (*optarg == '\0') return bad("--coverage: no file named");
        options.coverage = optarg;
        break;
      case OPT_COVERAGE_MERGE: options.coverage_merge = true; break;
      case OPT_EVENTS:
        if (*optarg == '\0') return bad("--events: no file named");
        options.events = optarg;
        break;
      case OPT_TIMEOUT:
        if (!parse_duration(optarg, options.timeout_seconds) || options.timeout_seconds <= 0) {
          return bad(std::string("--timeout: '") + optarg + "' is not a duration (forms like 90s, 10m, 1h)");
        }
        break;
      case OPT_JUNIT:
        if (*optarg == '\0') return bad("--junit: no file named");
        options.junit = optarg;
        break;
      case OPT_TEST: options.test = true; break;
      case OPT_JOBS:
        if (!parse_jobs(optarg, options.jobs)) return bad(std::string("--jobs: '") + optarg + "' is not a number of tests at once");
        break;
      case OPT_SHARD: {
        int k = 0;
        int n = 0;
        char tail = 0;
        if (sscanf(optarg, "%d/%d%c", &k, &n, &tail) != 2 || n < 1 || k < 1 || k > n) {
          return bad(std::string("--shard: '") + optarg + "' is not K/N with 1 <= K <= N");
        }
        options.shard_index = k - 1;
        options.shard_count = n;
        break;
      }
      case OPT_SEED: {
        char* end = nullptr;
        options.seed = strtoull(optarg, &end, 10);
        if (end == optarg || *end != '\0' || *optarg == '-') {
          return bad(std::string("--seed: '") + optarg + "' is not a whole number of at least 0");
        }
        break;
      }
      case OPT_PANEL: options.panel = true; break;
      case OPT_BREAK: {
        char* end = nullptr;
        const long line = strtol(optarg, &end, 10);
        if (end == optarg || *end != '\0' || line < 1 || line > 100000) {
          return bad(std::string("--break: '") + optarg + "' is not an editor line (1, 2, ...)");
        }
        options.breaks.push_back(static_cast<int>(line));
        break;
      }
      case OPT_BREAK_WHEN: {
        Condition condition;
        std::string why;
        if (!parse_condition(optarg, condition, why)) {
          return bad(std::string("--break-when: '") + optarg + "': " + why);
        }
        options.break_whens.push_back(condition);
        break;
      }
      case OPT_MUTATE: options.mutate = true; break;
      case OPT_MUTATORS: options.mutators = optarg; break;
      case OPT_MUTATION_REPORT:
        if (*optarg == '\0') return bad("--mutation-report: no file named");
        options.mutation_report = optarg;
        break;
      case OPT_MUTATION_THRESHOLD: {
        char* end = nullptr;
        options.mutation_threshold = strtod(optarg, &end);
        if (end == optarg || *end != '\0' || !(options.mutation_threshold >= 0 && options.mutation_threshold <= 100)) {
          return bad(std::string("--mutation-threshold: '") + optarg + "' is not a percentage from 0 to 100");
        }
        break;
      }
      case OPT_SINCE:
        if (*optarg == '\0') return bad("--since: no commit named");
        options.since = optarg;
        break;
      case ':': return bad("option '" + option_name(word) + "' needs a value");
      default:
        if (optopt != 0) {
          return bad("option '" + option_name(word) + "' takes no value");
        }
        return bad("unknown option '" + option_name(word) + "'");
    }
  }
  if (options.coverage_merge && options.coverage.empty()) return bad("--coverage-merge needs --coverage=FILE");
  if (help) {
    fputs(HELP_TEXT, stdout);
    return 1;
  }
  if (version) {
    fputs(VERSION_TEXT, stdout);
    return 1;
  }
  if (!options.mutate && (!options.mutators.empty() || !options.mutation_report.empty() ||
                          options.mutation_threshold >= 0 || !options.since.empty())) {
    return bad("--mutators, --mutation-report, --mutation-threshold and --since go with --mutate");
  }
  if (!options.panel && (!options.breaks.empty() || !options.break_whens.empty())) {
    return bad(std::string(options.breaks.empty() ? "--break-when" : "--break") + " stops the panel's run: it needs --panel");
  }
  return 0;
}

}  // namespace basic
