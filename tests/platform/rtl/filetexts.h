#pragma once
// A file's whole contents as a string, for the file tests.
#include <fstream>
#include <sstream>
#include <string>

namespace filetest {
inline void writeAll(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
inline std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
}  // namespace filetest
