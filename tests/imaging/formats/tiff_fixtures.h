#pragma once
// TIFF files built byte by byte for the codec tests, a small directory
// reader for files made by other tools, and libtiff's command-line tools as
// an independent decoder and encoder.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vep::test {

// One directory entry to write: SHORT (3), LONG (4) or ASCII (2, from text).
struct TiffEntry {
  uint16_t tag = 0;
  uint16_t type = 3;
  std::vector<uint32_t> values;
  std::string text;
};

// A one-directory TIFF whose strips are the given byte blocks; StripOffsets
// and StripByteCounts are added. BigEndian writes an "MM" file.
std::vector<uint8_t> buildTiff(std::vector<TiffEntry> entries, const std::vector<std::vector<uint8_t>>& strips,
                               bool bigEndian = false);

// Data coded as one LZW strip by the library's encoder, rowLength bytes per
// call (0: all at once).
std::vector<uint8_t> lzwStrip(const std::vector<uint8_t>& data, size_t rowLength = 0);

// The first directory of a TIFF file: every entry's values as integers
// (SHORT, LONG, BYTE) and the raw file. Empty tags when the file is no TIFF.
struct ParsedTiff {
  bool bigEndian = false;
  std::map<uint16_t, std::vector<uint32_t>> tags;
  std::vector<uint8_t> file;
  uint32_t get(uint16_t tag, uint32_t fallback = 0) const;
};
ParsedTiff parseTiff(const std::vector<uint8_t>& file);

// The strips (or tiles) of a parsed file, each as its bytes.
std::vector<std::vector<uint8_t>> stripsOf(const ParsedTiff& tiff, bool tiles = false);

// True when tiffcp can be run.
bool haveTiffTools();
// Runs "tiffcp <args> in out" on the bytes; the output file, or empty when
// tiffcp failed. Log receives what it printed.
std::vector<uint8_t> runTiffcp(const std::vector<uint8_t>& in, const std::string& args, std::string* log = nullptr);

std::vector<uint8_t> readFile(const std::string& path);

}  // namespace vep::test
