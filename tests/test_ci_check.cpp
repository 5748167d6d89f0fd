// --ci checks the text the driver loaded: what it says of the file must be
// what --check says of it.
#include <gtest/gtest.h>

#include <string>

#include "support.h"

namespace {

class CiCheck : public testing_support::RunFixture {
 protected:
  CiCheck() : RunFixture("ci_check_") {}
};

TEST_F(CiCheck, TellsTheSameFileDiagnosticsAsTheChecker) {
  struct Case {
    const char* name;
    std::string content;
    const char* said;  // a diagnostic both must give
  };
  const Case cases[] = {
      {"nul.bas", std::string("let a = 1\nend\n\0junk\n", 20), "the 5 bytes after it are never read [nul]"},
      {"lone_cr.bas", "let a = 1\rlet b = 2\nend\n", "a carriage return without a line feed"},
      {"syntax.bas", "goto 10\nend\n", "error: MISSING STATEMENT"},
  };
  for (const Case& c : cases) {
    const std::string path = write_file(c.name, c.content);
    const testing_support::Outcome ci = testing_support::run_words({"--fast", "--ci", "--for=1s", path}, 1000000, 1);
    const testing_support::Outcome check = testing_support::run_words({"--check", path}, 1000000, 1);
    EXPECT_NE(check.err.find(c.said), std::string::npos) << c.name << ": " << check.err;
    EXPECT_NE(ci.err.find(c.said), std::string::npos) << c.name << ": " << ci.err;
  }
  // A file that is not there is said to be so before anything runs.
  const testing_support::Outcome missing =
      testing_support::run_words({"--fast", "--ci", "--for=1s", "no_such_dir/missing.bas"}, 1000000, 1);
  EXPECT_NE(missing.err.find("no_such_dir/missing.bas: error: cannot read the file"), std::string::npos) << missing.err;
  EXPECT_EQ(missing.status, 2);
}

}  // namespace
