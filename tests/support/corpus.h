#pragma once
// A fuzz target's corpus replayed in a test: every file of the folder cut at about a hundred
// lengths and then whole, each handed to the target's exercise function. A file is refused or
// read without a read outside its data; the sanitizers watch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace vep::test {

// Returns the count of files replayed.
template <class Exercise>
size_t replayCorpus(const std::filesystem::path& folder, Exercise exercise) {
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    SCOPED_TRACE(e.path().filename().string());
    std::ifstream in(e.path(), std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    const size_t step = std::max<size_t>(1, bytes.size() / 97);
    for (size_t cut = 0; cut < bytes.size(); cut += step) exercise(bytes.data(), cut);
    exercise(bytes.data(), bytes.size());
    ++files;
  }
  return files;
}

}  // namespace vep::test
