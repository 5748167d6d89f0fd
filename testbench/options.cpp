#include <getopt.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "testbench.h"
#include "calendar.h"

namespace basic {

namespace {

constexpr const char* VERSION_TEXT = "basic 1.3 (simulator and test bench of the Velk Basic Interpreter V1.3)\n";

constexpr const char* HELP_TEXT =
    "Usage: basic [OPTIONS] FILE [mm/dd/yyyy] [hh:mm:ss]\n"
    "\n"
    "Runs the BASIC program FILE on a simulated controller. Options:\n"
    "  --fast              virtual time: 6250 steps make one second, as fast as the machine runs\n"
    "  --for=DURATION      end the run after that much simulated time (250ms, 90s, 15m, 36h, 1h30m)\n"
    "  --until=MOMENT      end the run when the clock reaches \"mm/dd/yyyy hh:mm:ss\"\n"
    "  --scenario=FILE     timed stimulus and expectations (may be given more than once)\n"
    "  --set=NAME=VALUE    assign a variable or point at the start (may be given more than once)\n"
    "  --ci                unattended: no pause; exit status 0 passed, 1 expectation failed,\n"
    "                      2 syntax, usage, file or scenario error, 3 run-time error\n"
    "  --no-pause          no pause on any way out\n"
    "  --check             the syntax check alone: FILE:LINE:COLUMN: error: MESSAGE on standard error\n"
    "  --trace             each step and each change of a variable on standard error\n"
    "  --panel             a live view of the device in the terminal: points, program, output;\n"
    "                      keys change points, step, pause and set breakpoints\n"
    "  --break=LINE        the panel stops before that editor line (may be given more than once)\n"
    "  --break-when=COND   the panel stops when NAME OP VALUE becomes true (may be repeated)\n"
    "  --help, --version   this text, the version\n";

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
  OPT_HELP,
  OPT_VERSION,
  // The panel.
  OPT_PANEL,
  OPT_BREAK,
  OPT_BREAK_WHEN,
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
    {"trace", no_argument, nullptr, OPT_TRACE},
    {"help", no_argument, nullptr, OPT_HELP},
    {"version", no_argument, nullptr, OPT_VERSION},
    // The panel.
    {"panel", no_argument, nullptr, OPT_PANEL},
    {"break", required_argument, nullptr, OPT_BREAK},
    {"break-when", required_argument, nullptr, OPT_BREAK_WHEN},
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

bool all_digits(const char* s, int from, int to) {
  for (int i = from; i < to; i++) {
    if (isdigit(static_cast<unsigned char>(s[i])) == 0) return false;
  }
  return true;
}

}  // namespace

bool parse_duration(const char* text, double& seconds) {
  seconds = 0;
  const char* p = text;
  if (*p == '\0') return false;
  while (*p != '\0') {
    if (isdigit(static_cast<unsigned char>(*p)) == 0 && *p != '.') return false;
    double number = 0;
    int digits = 0;
    while (isdigit(static_cast<unsigned char>(*p)) != 0) {
      number = number * 10 + (*p - '0');
      p++;
      digits++;
    }
    if (*p == '.') {
      p++;
      double place = 0.1;
      while (isdigit(static_cast<unsigned char>(*p)) != 0) {
        number += (*p - '0') * place;
        place /= 10;
        p++;
        digits++;
      }
    }
    if (digits == 0) return false;
    double unit;
    if (p[0] == 'm' && p[1] == 's') {
      unit = 0.001;
      p += 2;
    } else if (*p == 'h') {
      unit = 3600;
      p++;
    } else if (*p == 'm') {
      unit = 60;
      p++;
    } else if (*p == 's') {
      unit = 1;
      p++;
    } else {
      return false;
    }
    seconds += number * unit;
  }
  // At most about 31 years, so that the ticks of any counter used here fit
  // in 64 bits.
  return seconds < 1e9;
}

bool parse_moment(const std::string& text, uint32_t& moment) {
  // "mm/dd/yyyy hh:mm:ss": one blank between the date and the time.
  if (text.size() != 19 || text[10] != ' ') return false;
  const std::string date = text.substr(0, 10);
  const std::string time = text.substr(11);
  if (!all_digits(date.c_str(), 0, 2) || !all_digits(date.c_str(), 3, 5) || !all_digits(date.c_str(), 6, 10) ||
      !all_digits(time.c_str(), 0, 2) || !all_digits(time.c_str(), 3, 5) || !all_digits(time.c_str(), 6, 8)) {
    return false;
  }
  const int64_t day = parse_date_argument(date.c_str());
  const float seconds = parse_time_literal(time.c_str());
  if (day < 0 || seconds < 0) return false;
  moment = static_cast<uint32_t>(day) + static_cast<uint32_t>(seconds);
  return true;
}

int parse_options(int argc, char** argv, Options& options) {
  // Split the words: options to getopt_long, the rest kept in order.
  std::vector<char*> option_words;
  option_words.push_back(argv[0]);
  bool options_ended = false;
  for (int i = 1; i < argc; i++) {
    if (!options_ended && strcmp(argv[i], "--") == 0) {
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
    switch (code) {
      case OPT_FAST: options.fast = true; break;
      case OPT_CI: options.ci = true; break;
      case OPT_NO_PAUSE: options.no_pause = true; break;
      case OPT_CHECK: options.check = true; break;
      case OPT_TRACE: options.trace = true; break;
      case OPT_HELP: help = true; break;
      case OPT_VERSION: version = true; break;
      case OPT_FOR:
        if (!parse_duration(optarg, options.for_seconds) || options.for_seconds <= 0) {
          return bad(std::string("--for: '") + optarg + "' is not a duration (forms like 250ms, 90s, 15m, 36h, 1h30m)");
        }
        break;
      case OPT_UNTIL: {
        uint32_t moment;
        if (!parse_moment(optarg, moment)) {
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
      case ':': return bad("option '" + option_name(word) + "' needs a value");
      default:
        if (optopt != 0) {
          return bad("option '" + option_name(word) + "' takes no value");
        }
        return bad("unknown option '" + option_name(word) + "'");
    }
  }
  if (help) {
    fputs(HELP_TEXT, stdout);
    return 1;
  }
  if (version) {
    fputs(VERSION_TEXT, stdout);
    return 1;
  }
  if (!options.panel && (!options.breaks.empty() || !options.break_whens.empty())) {
    return bad(std::string(options.breaks.empty() ? "--break-when" : "--break") + " stops the panel's run: it needs --panel");
  }
  return 0;
}

}  // namespace basic
