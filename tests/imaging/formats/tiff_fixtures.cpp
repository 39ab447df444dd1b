/*
 * Builds small TIFF files in memory, reads their first directory back, and hands bytes to the
 * tiffcp tool through temporary files. On the writing side, every number goes through one
 * byte-order-aware buffer, and the directory comes last because it needs the offsets of the strips
 * and long values before it. On the reading side, parseTiff keeps a copy of the file beside its
 * tags, and stripsOf cuts the strips out of that copy. Reads past the end give 0 or shortened
 * data, so damaged files can be parsed too.
 */
#include "tests/imaging/formats/tiff_fixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "imaging/formats/tiflzw.h"
#include "platform/streams.h"
#include "tests/support/testsupport.h"

namespace vep::test {
namespace {

struct Out {
  bool big;
  std::vector<uint8_t> bytes;
  void u8(uint32_t v) { bytes.push_back(uint8_t(v)); }
  void u16(uint32_t v) {
    if (big) {
      u8(v >> 8);
      u8(v);
    } else {
      u8(v);
      u8(v >> 8);
    }
  }
  void u32(uint32_t v) {
    if (big) {
      u16(v >> 16);
      u16(v);
    } else {
      u16(v);
      u16(v >> 16);
    }
  }
  // Pads to an even offset, where TIFF wants values and directories to begin.
  void align() {
    if (bytes.size() & 1) u8(0);
  }
};

// Encodes an entry's values in the file's byte order and sets count to the number of values, not
// bytes. For ASCII the two agree and include the closing NUL: "Acm" gives 4.
std::vector<uint8_t> valueBytes(const TiffEntry& e, bool big, uint32_t& count) {
  Out o{big, {}};
  if (e.type == 2) {
    for (char c : e.text) o.u8(uint8_t(c));
    o.u8(0);
    count = uint32_t(o.bytes.size());
    return o.bytes;
  }
  for (uint32_t v : e.values) {
    if (e.type == 3)
      o.u16(v);
    else if (e.type == 4)
      o.u32(v);
    else
      o.u8(v);
  }
  count = uint32_t(e.values.size());
  return o.bytes;
}

uint32_t readU16(const std::vector<uint8_t>& f, size_t at, bool big) {
  if (at + 2 > f.size()) return 0;
  return big ? uint32_t(f[at] << 8 | f[at + 1]) : uint32_t(f[at] | f[at + 1] << 8);
}
uint32_t readU32(const std::vector<uint8_t>& f, size_t at, bool big) {
  if (at + 4 > f.size()) return 0;
  return big ? (readU16(f, at, true) << 16 | readU16(f, at + 2, true))
             : (readU16(f, at, false) | readU16(f, at + 2, false) << 16);
}

}  // namespace

std::vector<uint8_t> buildTiff(std::vector<TiffEntry> entries, const std::vector<std::vector<uint8_t>>& strips,
                               bool bigEndian) {
  Out o{bigEndian, {}};
  o.u8(bigEndian ? 'M' : 'I');
  o.u8(bigEndian ? 'M' : 'I');
  o.u16(42);
  o.u32(0);  // patched below
  std::vector<uint32_t> offsets, counts;
  for (const auto& s : strips) {
    // With strips of 3 and 5 bytes the offsets are 8 and 12: the first ends at 11 and one zero
    // byte follows. The pad is not part of the strip's count.
    o.align();
    offsets.push_back(uint32_t(o.bytes.size()));
    counts.push_back(uint32_t(s.size()));
    o.bytes.insert(o.bytes.end(), s.begin(), s.end());
  }
  entries.push_back({273, 4, offsets, {}});
  entries.push_back({279, 4, counts, {}});
  // TIFF requires ascending tags, so callers may pass entries in any order.
  std::sort(entries.begin(), entries.end(), [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });
  struct Placed {
    uint16_t tag, type;
    uint32_t count;
    std::vector<uint8_t> inlineBytes;
    uint32_t offset;
  };
  std::vector<Placed> placed;
  for (const auto& e : entries) {
    uint32_t count = 0;
    std::vector<uint8_t> v = valueBytes(e, bigEndian, count);
    Placed p{e.tag, e.type, count, {}, 0};
    // Values of up to four bytes sit in the entry itself, left-justified and zero-filled. One
    // strip's LONG offset fits; two strips need 8 bytes and go out of line.
    if (v.size() <= 4) {
      p.inlineBytes = v;
      p.inlineBytes.resize(4, 0);
    } else {
      o.align();
      p.offset = uint32_t(o.bytes.size());
      o.bytes.insert(o.bytes.end(), v.begin(), v.end());
    }
    placed.push_back(p);
  }
  o.align();
  uint32_t ifd = uint32_t(o.bytes.size());
  o.u16(uint32_t(placed.size()));
  for (const auto& p : placed) {
    o.u16(p.tag);
    o.u16(p.type);
    o.u32(p.count);
    // Empty means stored out of line, since inline values were always padded to four bytes.
    if (p.inlineBytes.empty())
      o.u32(p.offset);
    else
      o.bytes.insert(o.bytes.end(), p.inlineBytes.begin(), p.inlineBytes.end());
  }
  o.u32(0);
  // The directory's place is known only now, so it replaces the zero written at bytes 4 to 7.
  Out head{bigEndian, {}};
  head.u32(ifd);
  std::copy(head.bytes.begin(), head.bytes.end(), o.bytes.begin() + 4);
  return o.bytes;
}

std::vector<uint8_t> lzwStrip(const std::vector<uint8_t>& data, size_t rowLength) {
  if (rowLength == 0) rowLength = std::max<size_t>(data.size(), 1);
  TMemoryStream out;
  void* state = nullptr;
  // Ten bytes with a rowLength of 4 go in as 4, 4 and 2; the shared state carries the coding from
  // one call to the next.
  for (size_t at = 0; at < data.size(); at += rowLength)
    IETIFFLZWCompress(data.data() + at, int32_t(std::min(rowLength, data.size() - at)), out, state);
  IETIFFLZWCompress(nullptr, 0, out, state);
  return out.Bytes();
}

uint32_t ParsedTiff::get(uint16_t tag, uint32_t fallback) const {
  auto it = tags.find(tag);
  return it == tags.end() || it->second.empty() ? fallback : it->second[0];
}

ParsedTiff parseTiff(const std::vector<uint8_t>& file) {
  ParsedTiff t;
  t.file = file;
  if (file.size() < 8 || (file[0] != 'I' && file[0] != 'M')) return t;
  bool big = file[0] == 'M';
  t.bigEndian = big;
  size_t ifd = readU32(file, 4, big);
  // A directory offset beyond the file reads as 0 entries, which leaves tags empty.
  uint32_t n = readU16(file, ifd, big);
  for (uint32_t i = 0; i < n; ++i) {
    size_t e = ifd + 2 + 12 * size_t(i);
    uint16_t tag = uint16_t(readU16(file, e, big)), type = uint16_t(readU16(file, e + 2, big));
    uint32_t count = readU32(file, e + 4, big);
    size_t size = type == 3 ? 2 : type == 4 ? 4 : 1;
    // Keeps a damaged count from filling memory; the tag is then absent from the map.
    if (count > (1u << 24)) continue;
    // Two SHORTs fill the four-byte field and are read in place; three take 6 bytes, so the field
    // holds their offset.
    size_t at = size * count <= 4 ? e + 8 : readU32(file, e + 8, big);
    std::vector<uint32_t> values;
    for (uint32_t k = 0; k < count; ++k) {
      size_t p = at + size * k;
      values.push_back(size == 2   ? readU16(file, p, big)
                       : size == 4 ? readU32(file, p, big)
                                   : (p < file.size() ? file[p] : 0));
    }
    t.tags[tag] = values;
  }
  return t;
}

std::vector<std::vector<uint8_t>> stripsOf(const ParsedTiff& tiff, bool tiles) {
  std::vector<std::vector<uint8_t>> out;
  auto offsets = tiff.tags.find(tiles ? 324 : 273);
  auto counts = tiff.tags.find(tiles ? 325 : 279);
  if (offsets == tiff.tags.end() || counts == tiff.tags.end()) return out;
  for (size_t i = 0; i < offsets->second.size() && i < counts->second.size(); ++i) {
    // Both ends are clamped to the file: offset 90 with count 20 in a 100-byte file gives 10
    // bytes. An offset past the end gives an empty block, so later strips keep their index.
    size_t from = std::min<size_t>(offsets->second[i], tiff.file.size());
    size_t to = std::min<size_t>(from + counts->second[i], tiff.file.size());
    out.emplace_back(tiff.file.begin() + long(from), tiff.file.begin() + long(to));
  }
  return out;
}

bool haveTiffTools() { return std::system("command -v tiffcp >/dev/null 2>&1") == 0; }

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::vector<uint8_t> runTiffcp(const std::vector<uint8_t>& in, const std::string& args, std::string* log) {
  std::string dir = makeTempDir("tiffcp");
  std::string inPath = dir + "/in.tif", outPath = dir + "/out.tif", logPath = dir + "/log.txt";
  {
    // The inner scope closes the stream, flushing the input before tiffcp opens it.
    std::ofstream f(inPath, std::ios::binary);
    f.write(reinterpret_cast<const char*>(in.data()), std::streamsize(in.size()));
  }
  // The arguments stay unquoted so that the shell splits them into separate options.
  std::string cmd = "tiffcp " + args + " '" + inPath + "' '" + outPath + "' >'" + logPath + "' 2>&1";
  int rc = std::system(cmd.c_str());
  std::vector<uint8_t> out;
  if (rc == 0) out = readFile(outPath);
  if (log) {
    // Must be read before the directory is removed below.
    std::vector<uint8_t> text = readFile(logPath);
    log->assign(text.begin(), text.end());
  }
  std::filesystem::remove_all(dir);
  return out;
}

}  // namespace vep::test
