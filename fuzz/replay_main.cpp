// Runs a fuzz target over every file of the given directories (or the
// given files), in name order, as the libFuzzer binary would run one input.
// A fault aborts the process; a directory that does not exist is an error,
// so that a replay never passes by replaying nothing. Hidden files (a
// .gitkeep) are skipped.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool hidden(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  return !name.empty() && name[0] == '.';
}

bool replay(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    fprintf(stderr, "replay: cannot read %s\n", path.c_str());
    return false;
  }
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A copy of exactly the input's size, as libFuzzer passes it.
  std::vector<uint8_t> input(bytes.begin(), bytes.end());
  static const uint8_t no_byte = 0;
  LLVMFuzzerTestOneInput(input.empty() ? &no_byte : input.data(), input.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s DIRECTORY_OR_FILE...\n", argv[0]);
    return 2;
  }
  size_t count = 0;
  for (int i = 1; i < argc; i++) {
    const std::filesystem::path where(argv[i]);
    std::error_code error;
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(where, error)) {
      for (const auto& entry : std::filesystem::directory_iterator(where, error)) {
        if (entry.is_regular_file(error) && !hidden(entry.path())) files.push_back(entry.path());
      }
      std::sort(files.begin(), files.end());
    } else if (std::filesystem::is_regular_file(where, error)) {
      files.push_back(where);
    } else {
      fprintf(stderr, "replay: %s is neither a directory nor a file\n", argv[i]);
      return 2;
    }
    for (const auto& file : files) {
      if (!replay(file)) return 2;
      count++;
    }
  }
  printf("replayed %zu inputs\n", count);
  return 0;
}
