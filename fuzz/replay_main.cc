// A fuzz target without libFuzzer: runs LLVMFuzzerTestOneInput once on each
// file named, or on each file of a folder named, in name order. This is how a
// target's corpus is checked where libFuzzer is not at hand (a cross build,
// g++): the same properties, over the same inputs.
//
//   fuzz_<name> FILE_OR_FOLDER...
//
// A broken property aborts, as under libFuzzer; the file that broke it is
// named on standard error just before.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

bool replay(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", file.c_str());
    return false;
  }
  // Storage of exactly the input's size, as libFuzzer gives, so that a read
  // past the end is one that a checker can see.
  const std::vector<std::uint8_t> input((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  std::fprintf(stderr, "Running: %s\n", file.c_str());
  LLVMFuzzerTestOneInput(input.empty() ? nullptr : input.data(), input.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    const fs::path named(argv[i]);
    std::error_code error;
    if (!fs::is_directory(named, error)) {
      files.push_back(named);
      continue;
    }
    std::vector<fs::path> inside;
    for (const auto& entry : fs::directory_iterator(named, error)) {
      if (entry.is_regular_file()) inside.push_back(entry.path());
    }
    if (error) {
      std::fprintf(stderr, "cannot list %s: %s\n", named.c_str(), error.message().c_str());
      return 1;
    }
    std::sort(inside.begin(), inside.end());
    files.insert(files.end(), inside.begin(), inside.end());
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: %s FILE_OR_FOLDER...: no input given\n", argv[0]);
    return 2;
  }
  std::size_t unread = 0;
  for (const auto& file : files) {
    if (!replay(file)) ++unread;
  }
  std::fprintf(stderr, "replayed %zu inputs\n", files.size() - unread);
  return unread == 0 ? 0 : 1;
}
