// A fixture of the tests that run the built basic as a child process: a
// folder of the test's own (under gtest's temporary folder, named by the
// suite, the process and the test), the files the test writes into it,
// and runs of basic in it to their end.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "helpers.h"

namespace testing_support {

class ScratchFolder : public ::testing::Test {
 protected:
  // Makes the folder empty.
  void SetUp() override {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = std::filesystem::path(::testing::TempDir()) /
              (std::string(test->test_suite_name()) + "_" + std::to_string(getpid()) + "_" + test->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  // Removes the folder with what it holds.
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // The path of name in the folder.
  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  // Writes content to name in the folder (its folders made) and returns its path.
  std::string write(const std::string& name, const std::string& content) const {
    std::filesystem::create_directories((folder_ / name).parent_path());
    std::ofstream(path(name), std::ios::binary) << content;
    return path(name);
  }

  // Runs basic with words in the folder to its end; before_exec is what
  // the child does last before it becomes basic (nullptr nothing).
  BasicRun run(const std::vector<std::string>& words, void (*before_exec)() = nullptr) const {
    RunSettings settings;
    settings.before_exec = before_exec;
    return run_basic(folder_.string(), words, settings);
  }

  std::filesystem::path folder_;  // the test's folder
};

}  // namespace testing_support
