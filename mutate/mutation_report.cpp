// The JSON report of a campaign, built with nlohmann-json.
#include "mutation_report.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

namespace basic {

namespace {

// The report writes an object here, so start and end of a location share one shape.
nlohmann::json position(int32_t line, int32_t column) { return {{"line", line}, {"column", column}}; }

// Number used in coveredBy, killedBy and testFiles alike, so that the references match: the test
// at index 0 is "1" everywhere. Change it for one and the links between mutants and tests break.
std::string test_id(size_t test) { return std::to_string(test + 1); }

}  // namespace

std::string mutation_report_text(const std::string& program, const std::string& source,
                                 const std::vector<Mutant>& mutants, const std::vector<SuiteTest>& tests,
                                 double threshold) {
  nlohmann::json list = nlohmann::json::array();
  for (const Mutant& m : mutants) {
    nlohmann::json entry = {
        {"id", std::to_string(m.id)},
        {"mutatorName", mutator_names[m.mutator]},
        {"replacement", m.replacement},
        {"location", {{"start", position(m.line, m.column)}, {"end", position(m.end_line, m.end_column)}}},
        {"status", status_name(m.status)},
    };
    std::string reason = "'" + m.before + "' -> '" + m.after + "'";
    if (m.status == MS_SURVIVED) reason += "; no test failed";
    if (m.status == MS_NO_COVERAGE) reason += "; no test reaches its line";
    if (m.status == MS_COMPILE_ERROR) reason += "; the syntax pass refuses it";
    entry["statusReason"] = reason;
    // A mutant that the syntax pass refuses gets no test fields at all, which a reader can tell
    // from empty lists.
    if (m.status != MS_COMPILE_ERROR) {
      nlohmann::json covered = nlohmann::json::array();
      for (size_t t : m.covered_by) covered.push_back(test_id(t));
      nlohmann::json killed = nlohmann::json::array();
      for (size_t t : m.killed_by) killed.push_back(test_id(t));
      entry["coveredBy"] = covered;
      entry["killedBy"] = killed;
      entry["testsCompleted"] = m.tests_run;
    }
    list.push_back(entry);
  }
  nlohmann::json test_files = nlohmann::json::object();
  for (size_t t = 0; t < tests.size(); t++) {
    // The first use of a name creates a null value that push_back turns into an array. Tests with
    // the same shown name gather under one key and keep their own ids.
    test_files[tests[t].shown]["tests"].push_back({{"id", test_id(t)}, {"name", tests[t].shown}});
  }
  // The threshold is rounded down and high never falls below low: 72.9 gives low 72 and high 80,
  // 95.5 gives 95 for both, and -1 gives 60 and 80.
  const int low = threshold >= 0 ? static_cast<int>(std::floor(threshold)) : 60;
  nlohmann::json report = {
      {"schemaVersion", "1"},
      {"thresholds", {{"high", std::max(low, 80)}, {"low", low}}},
      {"files", {{program, {{"language", "basic"}, {"source", source}, {"mutants", list}}}}},
      {"testFiles", test_files},
  };
  // Bytes that are not valid UTF-8 become the replacement character; the default handler would
  // throw on them.
  return report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool write_mutation_report(const std::string& path, const std::string& program, const std::string& source,
                           const std::vector<Mutant>& mutants, const std::vector<SuiteTest>& tests, double threshold,
                           std::string& why) {
  const std::string text = mutation_report_text(program, source, mutants, tests, threshold);
  // The temporary file lies in the same directory as path, since rename cannot cross file systems;
  // the process id keeps two running processes apart.
  const std::string temporary = path + ".tmp-" + std::to_string(getpid());
  FILE* file = fopen(temporary.c_str(), "wb");
  if (file == nullptr) {
    why = strerror(errno);
    return false;
  }
  const bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
  // Kept now because fclose may change errno.
  const int error = errno;
  // fclose stands first so that the file is closed even after a short write. It also flushes the
  // buffer, so a full disk may show only here.
  if (fclose(file) != 0 || !written) {
    why = strerror(written ? errno : error);
    std::remove(temporary.c_str());
    return false;
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    // Taken before the remove below, which may change errno.
    why = strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace basic
