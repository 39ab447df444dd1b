// Writes the CMYK profile as C++ constant data, zlib-compressed: the library
// inflates it at its first CMYK conversion, so the program carries about half
// the profile's size and a run that converts no CMYK pixel never expands it.
//   vep-embed-cmyk-profile OUTPUT.cpp [PROFILE.icc]
// Without a profile the data is empty and the conversions use their formulas.
// An output that would not change is left alone, so its object file is kept.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

bool readFile(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s OUTPUT.cpp [PROFILE.icc]\n", argv[0]);
    return 2;
  }
  std::string profile;
  if (argc == 3 && !readFile(argv[2], profile)) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[2]);
    return 1;
  }
  Bytes packed;
  if (!profile.empty()) {
    uLongf size = compressBound(uLong(profile.size()));
    packed.resize(size);
    if (compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(profile.data()), uLong(profile.size()), 9) !=
        Z_OK) {
      std::fprintf(stderr, "%s: zlib could not compress %s\n", argv[0], argv[2]);
      return 1;
    }
    packed.resize(size);
  }

  std::string out =
      "// Generated at build time by tools/cmykprofile/embed_cmyk_profile.cpp: the\n"
      "// embedded CMYK profile, zlib-compressed, and its size once inflated.\n"
      "#include <cstddef>\n#include <cstdint>\n#include <span>\n\nnamespace ie::detail {\n\n";
  if (packed.empty()) {
    out += "std::span<const uint8_t> embeddedCMYKProfileDeflated() { return {}; }\n";
  } else {
    out += "static const uint8_t kDeflated[" + std::to_string(packed.size()) + "] = {";
    for (size_t i = 0; i < packed.size(); ++i) {
      if (i % 16 == 0) out += "\n   ";
      char hex[8];
      std::snprintf(hex, sizeof hex, " 0x%02X,", packed[i]);
      out += hex;
    }
    out += "\n};\n\nstd::span<const uint8_t> embeddedCMYKProfileDeflated() { return {kDeflated, sizeof kDeflated}; }\n";
  }
  out += "size_t embeddedCMYKProfileSize() { return " + std::to_string(profile.size()) + "; }\n\n";
  out += "}  // namespace ie::detail\n";

  std::string previous;
  if (readFile(argv[1], previous) && previous == out) return 0;
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << out;
  return file.good() ? 0 : 1;
}
