#pragma once
// A fuzz target's corpus replayed in a test: every file of the folder cut at about a hundred
// lengths and then whole, each handed to the target's exercise function. A file is refused or
// read without a read outside its data; the sanitizers watch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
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

// Every regular file of the folder, as bytes.
inline std::vector<std::vector<uint8_t>> readCorpus(const std::filesystem::path& folder) {
  std::vector<std::vector<uint8_t>> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return out;
}

// Each input handed to the exercise whole, cut by a third and by half, and cut at each of
// the lengths given that it reaches (where a format's fixed header and first records end).
template <class Exercise>
void replayCuts(const std::vector<std::vector<uint8_t>>& inputs, std::initializer_list<size_t> lengths,
                Exercise exercise) {
  for (const std::vector<uint8_t>& whole : inputs) {
    for (size_t cut : {whole.size(), whole.size() - whole.size() / 3, whole.size() / 2}) exercise(whole.data(), cut);
    for (size_t cut : lengths)
      if (cut <= whole.size()) exercise(whole.data(), cut);
  }
}

}  // namespace vep::test
