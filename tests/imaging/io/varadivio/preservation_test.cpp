// A photographer's metadata survives the two rewrites of a JPEG file: the date write-back and the
// lossless rotation change only what their step must change. Checked with independent tools over every
// camera file of the shared samples and over files made here with exiftool (a GPS directory without its
// version tag, IPTC data, XMP before the EXIF segment, a comment, bytes after the image, a
// multi-picture file): exiftool's and exiv2's full listings, the segments and trailing bytes byte for
// byte, and the pixels against jpegtran's transform.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "imaging/formats/jpegfilt/internal.h"
#include "imaging/io/varadivio.h"
#include "imaging/io/varadivio/internal.h"
#include "tests/support/testsupport.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

bool haveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}
std::string quoted(const std::string& path) { return "'" + path + "'"; }

Bytes readBytes(const std::string& path) {
  Bytes b;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
    std::fclose(f);
  }
  return b;
}
void writeBytes(const std::string& path, const Bytes& b) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
}

// ---------------------------------------------------------------------------------------------
// The file's structure, read here without the system under test.

struct Segment {
  uint8_t marker;
  Bytes bytes;  // FF, marker, length, payload
  bool startsWith(const char* text, size_t n) const {
    return bytes.size() >= 4 + n && std::equal(text, text + n, bytes.begin() + 4);
  }
};

struct Layout {
  std::vector<Segment> metadata;  // APPn and COM before the scan, in order
  Bytes trailer;                  // after the first end of image
  size_t imageEnd = 0;
};

Layout layoutOf(const Bytes& b) {
  Layout l;
  size_t pos = 2;
  while (pos + 4 <= b.size() && b[pos] == 0xFF && b[pos + 1] != 0xDA) {
    const size_t end = pos + 2 + (size_t(b[pos + 2]) << 8 | b[pos + 3]);
    if (end > b.size()) break;
    const uint8_t m = b[pos + 1];
    if ((m >= 0xE0 && m <= 0xEF) || m == 0xFE) l.metadata.push_back({m, Bytes(b.begin() + long(pos), b.begin() + long(end))});
    pos = end;
  }
  for (size_t i = pos; i + 1 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == 0xD9) {
      l.imageEnd = i + 2;
      l.trailer.assign(b.begin() + long(i) + 2, b.end());
      break;
    }
  return l;
}

bool isExif(const Segment& s) { return s.marker == 0xE1 && s.startsWith("Exif\0", 5); }
bool isMpf(const Segment& s) { return s.marker == 0xE2 && s.startsWith("MPF\0", 4); }

// The segments a step must leave byte for byte: all but the first EXIF one (and, after a transform,
// the multi-picture index, whose offsets follow the new image).
std::vector<Bytes> keptSegments(const Layout& l, bool transformed) {
  std::vector<Bytes> out;
  bool exifSeen = false;
  for (const Segment& s : l.metadata) {
    if (isExif(s) && !exifSeen) {
      exifSeen = true;
      continue;
    }
    if (transformed && isMpf(s)) continue;
    out.push_back(s.bytes);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Files made for the cases the samples lack.

Bytes withSegmentMoved(const Bytes& file, bool (*which)(const Segment&), bool (*before)(const Segment&)) {
  const Layout l = layoutOf(file);
  std::vector<Segment> order = l.metadata;
  const auto moved = std::find_if(order.begin(), order.end(), which);
  if (moved == order.end()) return {};
  const Segment seg = *moved;
  order.erase(moved);
  const auto at = std::find_if(order.begin(), order.end(), before);
  order.insert(at, seg);
  Bytes out = {0xFF, 0xD8};
  for (const Segment& s : order) out.insert(out.end(), s.bytes.begin(), s.bytes.end());
  // Everything from the first segment that is not metadata on.
  size_t pos = 2;
  while (pos + 4 <= file.size() && file[pos] == 0xFF) {
    const uint8_t m = file[pos + 1];
    if (!((m >= 0xE0 && m <= 0xEF) || m == 0xFE)) break;
    pos += 2 + (size_t(file[pos + 2]) << 8 | file[pos + 3]);
  }
  out.insert(out.end(), file.begin() + long(pos), file.end());
  return out;
}

void le32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void le16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

// Two pictures in one file with the multi-picture index (CIPA DC-007) after the first one's EXIF
// segment: the second picture follows the first one's end of image.
Bytes multiPicture(const Bytes& first, const Bytes& second) {
  const Layout l = layoutOf(first);
  size_t insertAt = 2;
  for (size_t pos = 2, k = 0; k < l.metadata.size(); ++k) {
    pos += l.metadata[k].bytes.size();
    if (isExif(l.metadata[k])) insertAt = pos;
  }
  const size_t payloadSize = 4 + 8 + 2 + 3 * 12 + 4 + 32;
  const size_t firstSize = first.size() + 4 + payloadSize;
  const size_t mpfHeader = insertAt + 4 + 4;  // the TIFF header inside the segment
  Bytes mpf = {'M', 'P', 'F', 0, 'I', 'I', 42, 0};
  le32(mpf, 8);
  le16(mpf, 3);
  const auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    le16(mpf, tag), le16(mpf, type), le32(mpf, count), le32(mpf, value);
  };
  entry(0xB000, 7, 4, uint32_t('0') | uint32_t('1') << 8 | uint32_t('0') << 16 | uint32_t('0') << 24);
  entry(0xB001, 4, 1, 2);
  entry(0xB002, 7, 32, 8 + 2 + 36 + 4);
  le32(mpf, 0);
  le32(mpf, 0x20030000), le32(mpf, uint32_t(firstSize)), le32(mpf, 0), le32(mpf, 0);
  le32(mpf, 0x00020002), le32(mpf, uint32_t(second.size())), le32(mpf, uint32_t(firstSize - mpfHeader)), le32(mpf, 0);
  Bytes out(first.begin(), first.begin() + long(insertAt));
  out.insert(out.end(), {0xFF, 0xE2, uint8_t((mpf.size() + 2) >> 8), uint8_t(mpf.size() + 2)});
  out.insert(out.end(), mpf.begin(), mpf.end());
  out.insert(out.end(), first.begin() + long(insertAt), first.end());
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

// The second picture as the index gives it: its offset counts from the index's TIFF header.
Bytes secondPicture(const Bytes& file) {
  size_t pos = 2;
  while (pos + 4 <= file.size() && file[pos] == 0xFF && file[pos + 1] != 0xDA) {
    const size_t length = size_t(file[pos + 2]) << 8 | file[pos + 3];
    if (file[pos + 1] == 0xE2 && std::equal(file.begin() + long(pos) + 4, file.begin() + long(pos) + 8, "MPF")) {
      const size_t tiff = pos + 8;
      auto u32 = [&](size_t at) {
        return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
               uint32_t(file[at + 3]) << 24;
      };
      const size_t entries = tiff + u32(tiff + 8 + 2 + 2 * 12 + 8);
      const size_t size = u32(entries + 16 + 4), offset = u32(entries + 16 + 8);
      if (tiff + offset + size > file.size()) return {};
      return Bytes(file.begin() + long(tiff + offset), file.begin() + long(tiff + offset + size));
    }
    pos += 2 + length;
  }
  return {};
}

// An EXIF block laid out by hand as a camera's firmware may lay it out (big-endian, as Kodak's): each
// directory followed by its values. An entry holds its value's bytes, or points at another directory
// (Dir), or gives the offset of its bytes stored apart (AsOffset: a thumbnail's JPEG).
struct RawEntry {
  uint16_t tag, type;
  Bytes value;
  int dir = -1;
  bool asOffset = false;
};
struct RawDir {
  std::vector<RawEntry> entries;
  int next = -1;  // the directory the chain goes on with; -1: none
};
// The payload ("Exif" 00 00 and the TIFF structure), and the bytes of it that a date write-back may
// change: the values of DateTime and DateTimeOriginal, and the pointers at directories, which follow a
// directory that moves.
struct RawBlock {
  Bytes payload;
  std::vector<std::pair<size_t, size_t>> mayChange;  // [start, end) in the payload
};

RawEntry text(uint16_t tag, const std::string& s) {
  Bytes b(s.begin(), s.end());
  b.push_back(0);
  return {tag, 2, b};
}
RawEntry number(uint16_t tag, uint16_t type, uint32_t v) {
  if (type == 3) return {tag, 3, {uint8_t(v >> 8), uint8_t(v)}};
  return {tag, 4, {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}};
}
RawEntry pointer(uint16_t tag, int dir) { return {tag, 4, {}, dir}; }

RawBlock rawExif(const std::vector<RawDir>& dirs) {
  const auto unit = [](uint16_t type) { return type == 3 ? 2u : type == 4 ? 4u : type == 5 ? 8u : 1u; };
  const auto apart = [](const RawEntry& e) { return e.dir < 0 && (e.asOffset || e.value.size() > 4); };
  std::vector<uint32_t> at(dirs.size());
  uint32_t end = 8;
  for (size_t d = 0; d < dirs.size(); ++d) {
    at[d] = end;
    end += 2 + 12 * uint32_t(dirs[d].entries.size()) + 4;
    for (const RawEntry& e : dirs[d].entries)
      if (apart(e)) end += (uint32_t(e.value.size()) + 1) & ~1u;
  }
  RawBlock block;
  Bytes t(end);
  const auto put16 = [&](size_t p, uint32_t v) { t[p] = uint8_t(v >> 8), t[p + 1] = uint8_t(v); };
  const auto put32 = [&](size_t p, uint32_t v) { put16(p, v >> 16), put16(p + 2, v & 0xFFFF); };
  const auto mayChange = [&](size_t p, size_t n) { block.mayChange.push_back({p + 6, p + 6 + n}); };
  t[0] = t[1] = 'M';
  put16(2, 42);
  put32(4, at[0]);
  mayChange(4, 4);
  for (size_t d = 0; d < dirs.size(); ++d) {
    const std::vector<RawEntry>& entries = dirs[d].entries;
    size_t p = at[d], value = at[d] + 2 + 12 * entries.size() + 4;
    put16(p, uint32_t(entries.size()));
    p += 2;
    for (const RawEntry& e : entries) {
      put16(p, e.tag);
      put16(p + 2, e.type);
      put32(p + 4, e.dir >= 0 || e.asOffset ? 1 : uint32_t(e.value.size()) / unit(e.type));
      if (e.dir >= 0) {
        put32(p + 8, at[size_t(e.dir)]);
        mayChange(p + 8, 4);
      } else if (apart(e)) {
        put32(p + 8, uint32_t(value));
        std::copy(e.value.begin(), e.value.end(), t.begin() + long(value));
        if (e.tag == 306 || e.tag == 36867) mayChange(value, e.value.size());
        value += (e.value.size() + 1) & ~size_t(1);
      } else {
        std::copy(e.value.begin(), e.value.end(), t.begin() + long(p) + 8);
      }
      p += 12;
    }
    put32(p, dirs[d].next >= 0 ? at[size_t(dirs[d].next)] : 0);
    mayChange(p, 4);
  }
  block.payload = {'E', 'x', 'i', 'f', 0, 0};
  block.payload.insert(block.payload.end(), t.begin(), t.end());
  return block;
}

// A camera's picture with Payload as its only EXIF segment, right after the start of image, and none
// of its own segments (none at all for an empty Payload).
Bytes withExif(const Bytes& camera, const Bytes& payload) {
  Bytes out = {0xFF, 0xD8};
  if (!payload.empty()) {
    out.insert(out.end(), {0xFF, 0xE1, uint8_t((payload.size() + 2) >> 8), uint8_t(payload.size() + 2)});
    out.insert(out.end(), payload.begin(), payload.end());
  }
  size_t pos = 2;
  while (pos + 4 <= camera.size() && camera[pos] == 0xFF && camera[pos + 1] >= 0xE0 && camera[pos + 1] <= 0xEF)
    pos += 2 + (size_t(camera[pos + 2]) << 8 | camera[pos + 3]);
  out.insert(out.end(), camera.begin() + long(pos), camera.end());
  return out;
}

// Blocks whose directories are reached twice, and whose dates stand in more than one directory, as
// cameras write them: a Kodak ProBack's interoperability pointer leads to IFD0, which holds
// DateTimeOriginal (and some EXIF directory's interoperability pointer leads back to that directory
// itself). Each around the compressed data of a real camera picture of 59 x 100 pixels, whose height
// is no whole number of blocks.
struct RawCase {
  std::string name;
  RawBlock block;
};
std::vector<RawCase> rawCases(const Bytes& thumbnail) {
  const std::string old = "2005:06:01 10:00:00", digitized = "2005:06:01 10:00:02";
  const RawEntry make = text(271, "Kodak"), model = text(272, "DCS Pro Back 645");
  const RawEntry version = {36864, 7, {'0', '2', '2', '0'}};
  return {
      // IFD0 without DateTime and orientation, the EXIF directory without DateTimeOriginal: each step
      // adds a tag to a directory reached twice, which moves. The thumbnail's directory has a date too.
      {"proback_interop_at_ifd0.jpg",
       rawExif({{{make, model, pointer(34665, 1), text(36867, old)}, 2},
                {{version, text(36868, digitized), number(40962, 4, 59), number(40963, 4, 100), pointer(40965, 0)}},
                {{number(259, 3, 6), text(306, old), {513, 4, thumbnail, -1, true},
                  number(514, 4, uint32_t(thumbnail.size()))}}})},
      // Every date where it belongs and in IFD0 too, nothing to add; the pixel dimensions exchanged (a
      // program that turned the picture left them) with orientation 6.
      {"proback_dates_everywhere.jpg",
       rawExif({{{make, model, number(274, 3, 6), text(306, old), pointer(34665, 1), text(36867, old)}},
                {{version, text(36867, old), text(36868, digitized), number(40962, 4, 100), number(40963, 4, 59),
                  pointer(40965, 0)}}})},
      // An EXIF directory whose interoperability pointer leads back to itself, without DateTimeOriginal.
      {"exif_interop_loop.jpg",
       rawExif({{{make, model, number(274, 3, 6), text(306, old), pointer(34665, 1)}},
                {{version, text(36868, digitized), number(40962, 3, 59), number(40963, 3, 100),
                  pointer(40965, 1)}}})},
  };
}

// The directories of a big-endian block as read here, pointer by pointer: where the first one, the
// thumbnail's, the EXIF one and the interoperability one stand, and the texts of every directory
// reached (each once).
struct Walked {
  uint32_t ifd0 = 0, ifd1 = 0, exif = 0, interop = 0;
  std::map<uint32_t, std::map<uint16_t, std::string>> texts;
};
Walked walk(const Bytes& payload) {
  Walked w;
  const Bytes t(payload.begin() + 6, payload.end());
  const auto u16 = [&](size_t p) { return p + 2 <= t.size() ? uint32_t(t[p]) << 8 | t[p + 1] : 0u; };
  const auto u32 = [&](size_t p) { return p + 4 <= t.size() ? u16(p) << 16 | u16(p + 2) : 0u; };
  std::vector<uint32_t> pending = {w.ifd0 = u32(4)};
  while (!pending.empty()) {
    const uint32_t at = pending.back();
    pending.pop_back();
    if (at == 0 || at >= t.size() || w.texts.count(at)) continue;
    auto& texts = w.texts[at];
    const uint32_t n = u16(at);
    for (uint32_t i = 0; i < n; ++i) {
      const size_t e = at + 2 + 12 * i;
      const uint32_t tag = u16(e), type = u16(e + 2), count = u32(e + 4), value = u32(e + 8);
      if (tag == 34665) pending.push_back(w.exif = value);
      if (tag == 40965) pending.push_back(w.interop = value);
      if (type == 2 && count > 4 && value + count <= t.size())
        texts[uint16_t(tag)].assign(t.begin() + value, t.begin() + value + count - 1);
    }
    if (at == w.ifd0) pending.push_back(w.ifd1 = u32(at + 2 + 12 * n));
  }
  return w;
}

// The first EXIF segment's payload.
Bytes exifPayloadOf(const Bytes& file) {
  for (const Segment& s : layoutOf(file).metadata)
    if (isExif(s)) return Bytes(s.bytes.begin() + 4, s.bytes.end());
  return {};
}

// ---------------------------------------------------------------------------------------------
// The oracles' listings.

using Listing = std::multiset<std::string>;

// exiftool of many files in one run: each file's lines "[Group] Tag : value".
std::map<std::string, Listing> exiftoolListings(const std::vector<std::string>& files) {
  std::string command = "exiftool -a -G1 -s -n";
  for (const std::string& f : files) command += " " + quoted(f);
  const std::string out = output(command + " 2>/dev/null");
  std::map<std::string, Listing> by;
  std::string current = files.size() == 1 ? files[0] : "";
  size_t start = 0;
  while (start < out.size()) {
    const size_t end = std::min(out.find('\n', start), out.size());
    const std::string line = out.substr(start, end - start);
    start = end + 1;
    if (line.rfind("======== ", 0) == 0) {
      current = line.substr(9);
      continue;
    }
    if (line.empty() || line[0] != '[' || line.rfind("[System]", 0) == 0 || line.rfind("[ExifTool]      ExifToolVersion", 0) == 0)
      continue;
    // Group and tag kept apart from the padding exiftool puts between them.
    const size_t close = line.find(']');
    const size_t tagStart = line.find_first_not_of(' ', close + 1);
    const size_t tagEnd = line.find(' ', tagStart);
    const size_t colon = line.find(": ", tagEnd);
    by[current].insert(line.substr(0, close + 1) + " " + line.substr(tagStart, tagEnd - tagStart) +
                       (colon == std::string::npos ? "" : " = " + line.substr(colon + 2)));
  }
  return by;
}

// exiv2 of many files: each file's "key type count value" lines.
std::map<std::string, Listing> exiv2Listings(const std::vector<std::string>& files) {
  std::string command = "exiv2 -pa";
  for (const std::string& f : files) command += " " + quoted(f);
  const std::string out = output(command + " 2>/dev/null");
  std::map<std::string, Listing> by;
  size_t start = 0;
  while (start < out.size()) {
    const size_t end = std::min(out.find('\n', start), out.size());
    std::string line = out.substr(start, end - start);
    start = end + 1;
    std::string file = files.size() == 1 ? files[0] : "";
    if (files.size() > 1) {
      for (const std::string& f : files)
        if (line.rfind(f + " ", 0) == 0 && f.size() > file.size()) file = f;
      if (file.empty()) continue;
      line = line.substr(file.size());
    }
    const size_t key = line.find_first_not_of(' ');
    if (key == std::string::npos) continue;
    std::string compact;
    for (size_t i = key; i < line.size(); ++i)
      if (line[i] != ' ' || (!compact.empty() && compact.back() != ' ')) compact += line[i];
    by[file].insert(compact);
  }
  return by;
}

bool keyIn(const std::string& line, const std::vector<std::string>& keys) {
  for (const std::string& k : keys)
    if (line.rfind(k + " ", 0) == 0 || line == k) return true;
  return false;
}

// The lines of Before and After that differ, those with an allowed key left out.
std::vector<std::string> differences(const Listing& before, const Listing& after, const std::vector<std::string>& allowed) {
  std::vector<std::string> out;
  for (const std::string& l : before)
    if (!keyIn(l, allowed) && after.count(l) < before.count(l)) out.push_back("lost: " + l);
  for (const std::string& l : after)
    if (!keyIn(l, allowed) && before.count(l) < after.count(l)) out.push_back("new:  " + l);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += "\n  " + l;
  return s;
}

// Tags a step must change (and what exiftool derives from them).
// exiftool gives the thumbnail's place in the file, which moves with the EXIF segment: the new one stands
// right after the first APP0 or APP1 segment, ahead of an XMP segment the old one followed.
// Every copy of the two dates changes wherever the block holds one, and a directory that gains a tag
// moves (the pointers at it follow).
const std::vector<std::string> kDateTags = {
    "[IFD0] ModifyDate",         "[ExifIFD] DateTimeOriginal",        "[IFD0] DateTimeOriginal",
    "[IFD1] ModifyDate",         "[Composite] SubSecDateTimeOriginal", "[Composite] SubSecModifyDate",
    "[IFD1] ThumbnailOffset",    "[IFD0] ExifOffset",                  "[ExifIFD] InteropOffset"};
// A file that had no EXIF block gets one: its byte order is new as well.
const std::vector<std::string> kNewBlockTags = {"[File] ExifByteOrder", "[IFD0] ExifOffset"};
// A turn rebuilds the thumbnail: its directory says what the new one is (old-style JPEG, oriented as the
// picture), and a picture whose camera wrote none gets one.
const std::vector<std::string> kTurnTags = {
    "[IFD0] Orientation",        "[IFD0] ImageWidth",          "[IFD0] ImageHeight",
    "[ExifIFD] ExifImageWidth",  "[ExifIFD] ExifImageHeight",  "[IFD1] ThumbnailOffset",
    "[IFD1] ThumbnailLength",    "[IFD1] ThumbnailImage",      "[IFD1] Orientation",
    "[IFD1] Compression",        "[IFD1] XResolution",         "[IFD1] YResolution",
    "[IFD1] ResolutionUnit",     "[File] ImageWidth",          "[File] ImageHeight",
    "[File] EncodingProcess",    "[File] YCbCrSubSampling",    "[Composite] ImageSize",
    "[Composite] Megapixels",    "[Composite] ThumbnailImage", "[MPImage1] MPImageLength",
    "[MPImage2] MPImageStart",   "[ExifIFD] InteropOffset"};
// exiv2 lists the offsets of the EXIF and GPS directories, which move when a directory gains a tag.
const std::vector<std::string> kDateKeys = {"Exif.Image.DateTime",         "Exif.Photo.DateTimeOriginal",
                                            "Exif.Image.DateTimeOriginal", "Exif.Thumbnail.DateTime",
                                            "Exif.Image.ExifTag",          "Exif.Image.GPSTag",
                                            "Exif.Photo.InteroperabilityTag"};
const std::vector<std::string> kTurnKeys = {"Exif.Image.Orientation",       "Exif.Image.ImageWidth",
                                            "Exif.Image.ImageLength",       "Exif.Photo.PixelXDimension",
                                            "Exif.Photo.PixelYDimension",   "Exif.Thumbnail.JPEGInterchangeFormat",
                                            "Exif.Thumbnail.JPEGInterchangeFormatLength",
                                            "Exif.Thumbnail.Orientation",   "Exif.Thumbnail.Compression",
                                            "Exif.Thumbnail.XResolution",   "Exif.Thumbnail.YResolution",
                                            "Exif.Thumbnail.ResolutionUnit", "Exif.Photo.InteroperabilityTag"};

// A line of an exiftool listing that starts with Prefix ("[Group] Tag = value" or a part of it).
bool listed(const Listing& l, const std::string& prefix) {
  return std::any_of(l.begin(), l.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

// The key of a listing line: "[Group] Tag".
std::string keyOf(const std::string& line) { return line.substr(0, line.find(" = ")); }

std::vector<std::string> warnings(const Listing& l) {
  std::vector<std::string> w;
  for (const std::string& line : l)
    if (line.rfind("[ExifTool] Warning", 0) == 0) w.push_back(line);
  return w;
}

std::string pixels(const std::string& path) { return output("djpeg -ppm " + quoted(path) + " 2>/dev/null"); }

const char* jpegtranOp(TIEJpegTransformOp op) {
  switch (op) {
    case jtoRotate90: return "-rotate 90";
    case jtoRotate180: return "-rotate 180";
    case jtoRotate270: return "-rotate 270";
    default: return "";
  }
}

// A JPEG picture's size, from the decoder's header read.
std::pair<int, int> pictureSize(std::span<const uint8_t> jpeg) {
  TIEMemStream in(jpeg.data(), int64_t(jpeg.size()));
  ie::detail::jpeg::DecodeOptions o;
  o.paramsOnly = true;
  ie::detail::jpeg::DecodeResult r;
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  ie::detail::jpeg::decode(in, nullptr, o, progress, r);
  return {r.fileWidth, r.fileHeight};
}

// The EXIF thumbnail's size, read through the block editor and the decoder's header read.
std::pair<int, int> thumbnailSize(const Bytes& file) {
  for (const Segment& s : layoutOf(file).metadata) {
    if (!isExif(s)) continue;
    ie::detail::jpeg::ExifBlockEditor e;
    std::string why;
    std::span<const uint8_t> thumb;
    if (!e.open(std::span<const uint8_t>(s.bytes).subspan(4), why) || !e.thumbnail(thumb)) return {0, 0};
    return pictureSize(thumb);
  }
  return {0, 0};
}

struct Case {
  std::string name, source;
};

struct Result {
  std::string step;  // "date" or a rotation
  TIEJpegTransformOp op = jtoNone;
  std::string source, path;
  bool done = false;
  std::string why;
};

}  // namespace

TEST(MetadataPreservation, DateWriteBackAndRotationChangeOnlyWhatTheyMust) {
  for (const char* tool : {"exiftool", "exiv2", "jpegtran", "djpeg"})
    if (!haveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  const std::string dir = vep::test::makeTempDir("preserve");
  const std::string photos = vep::test::photosDir() + "/jpg/";
  std::vector<Case> cases;
  for (const auto& e : fs::directory_iterator(photos))
    if (e.is_regular_file()) cases.push_back({e.path().filename().string(), e.path().string()});
  std::sort(cases.begin(), cases.end(), [](const Case& a, const Case& b) { return a.name < b.name; });
  cases.push_back({"no_exif.jpg", photos + "xmp/no_exif.jpg"});

  // The generated files, made by exiftool from one camera file, or byte by byte.
  const std::string base = dir + "/base.jpg";
  fs::copy_file(photos + "Canon_40D.jpg", base);
  fs::permissions(base, fs::perms::owner_write, fs::perm_options::add);
  auto made = [&](const std::string& name, const std::string& args) {
    const std::string path = dir + "/" + name;
    std::system(("exiftool -q -q " + args + " -o " + quoted(path) + " " + quoted(base)).c_str());
    ASSERT_TRUE(fs::exists(path)) << name;
    cases.push_back({name, path});
  };
  made("gps.jpg", "-GPSLatitude=48.8583 -GPSLatitudeRef=N -GPSLongitude=2.2945 -GPSLongitudeRef=E -GPSAltitude=35");
  std::system(("exiftool -q -q -overwrite_original -GPSVersionID= " + quoted(dir + "/gps.jpg")).c_str());
  ASSERT_EQ(output("exiftool -s3 -GPSVersionID " + quoted(dir + "/gps.jpg")), "") << "GPS without its version";
  made("iptc.jpg", "-IPTC:Keywords=alpine -IPTC:By-line=Someone -IPTC:City=Chamonix");
  made("comment.jpg", "-Comment='taken from the ridge'");
  made("xmp.jpg", "-XMP-dc:Title=Ridge -XMP-dc:Creator=Someone");
  {
    const Bytes xmpFirst = withSegmentMoved(
        readBytes(dir + "/xmp.jpg"), [](const Segment& s) { return s.marker == 0xE1 && !isExif(s); }, isExif);
    ASSERT_FALSE(xmpFirst.empty());
    writeBytes(dir + "/xmp_first.jpg", xmpFirst);
    cases.push_back({"xmp_first.jpg", dir + "/xmp_first.jpg"});
  }
  {
    Bytes trailer = readBytes(base);
    std::mt19937 random(40);
    for (int i = 0; i < 5000; ++i) trailer.push_back(uint8_t(random()));
    writeBytes(dir + "/trailer.jpg", trailer);
    cases.push_back({"trailer.jpg", dir + "/trailer.jpg"});
  }
  writeBytes(dir + "/mpo.jpg", multiPicture(readBytes(base), readBytes(photos + "Fujifilm_FinePix_E500.jpg")));
  ASSERT_EQ(secondPicture(readBytes(dir + "/mpo.jpg")), readBytes(photos + "Fujifilm_FinePix_E500.jpg"));
  cases.push_back({"mpo.jpg", dir + "/mpo.jpg"});
  const Bytes fujifilm = withExif(readBytes(photos + "Fujifilm_FinePix_E500.jpg"), {});
  for (const RawCase& c : rawCases(fujifilm)) {
    writeBytes(dir + "/" + c.name, withExif(fujifilm, c.block.payload));
    cases.push_back({c.name, dir + "/" + c.name});
  }

  // Each step on its own copy.
  std::vector<Result> results;
  const std::string kDate = "2021:06:07 08:09:10";
  for (const Case& c : cases) {
    for (TIEJpegTransformOp op : {jtoNone, jtoRotate90, jtoRotate180, jtoRotate270}) {
      Result r;
      r.step = op == jtoNone ? "date" : "rotate" + std::to_string(int(op));
      r.op = op;
      r.source = c.source;
      r.path = dir + "/" + r.step + "_" + c.name;
      fs::copy_file(c.source, r.path);
      fs::permissions(r.path, fs::perms::owner_write, fs::perm_options::add);
      if (op == jtoNone) {
        TVaradIvIO io(nullptr);
        io.LoadParamsFromFile(r.path);
        io.Params->EXIFDateTime = kDate;
        io.Params->EXIFDateTimeOriginal = kDate;
        r.done = io.ReplaceJpegEXIF(r.path);
      } else {
        r.done = IEJpegLosslessTransformFile(r.path, op, false, jmcAll, TRect(), true);
      }
      r.why = ie::jpegFileFailure();
      results.push_back(r);
    }
  }

  std::vector<std::string> all;
  for (const Case& c : cases) all.push_back(c.source);
  for (const Result& r : results) all.push_back(r.path);
  const std::map<std::string, Listing> exiftool = exiftoolListings(all);
  const std::map<std::string, Listing> exiv2 = exiv2Listings(all);

  for (const Result& r : results) {
    SCOPED_TRACE(r.path);
    const Bytes before = readBytes(r.source), after = readBytes(r.path);
    if (r.source.find("corrupted") != std::string::npos) {
      // Damaged compressed data (codes that are no markers) are not rewritten: the reason says so, and
      // the file is as it was.
      EXPECT_FALSE(r.done);
      EXPECT_NE(r.why.find(r.op == jtoNone ? "invalid marker" : "damaged"), std::string::npos) << r.why;
      EXPECT_EQ(after, before);
      continue;
    }
    ASSERT_TRUE(r.done) << r.why;
    const bool date = r.op == jtoNone;
    const Layout a = layoutOf(before), b = layoutOf(after);
    EXPECT_EQ(keptSegments(a, !date), keptSegments(b, !date)) << "every other segment byte for byte";
    EXPECT_EQ(a.trailer, b.trailer) << "the bytes after the image";
    const long exifBefore = std::count_if(a.metadata.begin(), a.metadata.end(), isExif);
    EXPECT_EQ(std::count_if(b.metadata.begin(), b.metadata.end(), isExif),
              date ? std::max<long>(1, exifBefore) : exifBefore)
        << "the EXIF segment replaced, never a second one added";

    std::vector<std::string> allowed = date ? kDateTags : kTurnTags;
    std::vector<std::string> allowedKeys = date ? kDateKeys : kTurnKeys;
    if (date && std::none_of(a.metadata.begin(), a.metadata.end(), isExif))
      allowed.insert(allowed.end(), kNewBlockTags.begin(), kNewBlockTags.end());
    const Listing& tagsBefore = exiftool.at(r.source);
    const Listing& tagsAfter = exiftool.at(r.path);
    EXPECT_EQ(differences(tagsBefore, tagsAfter, allowed), std::vector<std::string>()) << "exiftool:"
        << joined(differences(tagsBefore, tagsAfter, allowed));
    for (const std::string& w : warnings(tagsAfter))
      EXPECT_TRUE(tagsBefore.count(w)) << "new exiftool warning: " << w;
    const auto e1 = exiv2.find(r.source), e2 = exiv2.find(r.path);
    if (e1 != exiv2.end() || e2 != exiv2.end()) {
      const Listing none;
      const auto d = differences(e1 != exiv2.end() ? e1->second : none, e2 != exiv2.end() ? e2->second : none,
                                 allowedKeys);
      EXPECT_TRUE(d.empty()) << "exiv2:" << joined(d);
    }

    if (date) {
      EXPECT_TRUE(tagsAfter.count("[IFD0] ModifyDate = " + kDate)) << "DateTime written";
      EXPECT_TRUE(tagsAfter.count("[ExifIFD] DateTimeOriginal = " + kDate)) << "DateTimeOriginal written";
      // Every copy of the two dates in the block's directories, wherever the camera put it.
      for (const std::string& line : tagsAfter) {
        const std::string key = keyOf(line);
        const bool ofBlock = key.rfind("[IFD", 0) == 0 || key.rfind("[ExifIFD]", 0) == 0 ||
                             key.rfind("[InteropIFD]", 0) == 0 || key.rfind("[GPS]", 0) == 0;
        if (ofBlock && (key.ends_with(" ModifyDate") || key.ends_with(" DateTimeOriginal"))) {
          EXPECT_EQ(line, key + " = " + kDate);
        }
      }
      // The image itself is untouched.
      EXPECT_TRUE(std::equal(before.begin() + long(a.imageEnd) - 2, before.end(), after.begin() + long(b.imageEnd) - 2));
      continue;
    }
    if (tagsBefore.count("[IFD0] Orientation = 6") || tagsBefore.count("[IFD0] Orientation = 3") ||
        tagsBefore.count("[IFD0] Orientation = 8") || tagsBefore.count("[IFD0] Orientation = 1")) {
      EXPECT_TRUE(tagsAfter.count("[IFD0] Orientation = 1")) << "orientation reset";
    }
    // The pixel dimensions, where the block gives them, are the turned picture's, whatever they were (a
    // camera's full size in a picture made smaller, values a program left exchanged).
    const auto [width, height] = pictureSize(after);
    for (const auto& [tag, value] : {std::pair<std::string, int>{"[ExifIFD] ExifImageWidth", width},
                                     {"[ExifIFD] ExifImageHeight", height}}) {
      if (listed(tagsBefore, tag + " = ")) {
        EXPECT_TRUE(tagsAfter.count(tag + " = " + std::to_string(value))) << tag << " of a " << width << "x" << height << " picture";
      }
    }
    // The pixels are jpegtran's.
    const std::string peer = r.path + ".jpegtran.jpg";
    std::system(("jpegtran -copy none " + std::string(jpegtranOp(r.op)) + " -trim " + quoted(r.source) + " > " +
                 quoted(peer))
                    .c_str());
    const std::string expected = pixels(peer);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(pixels(r.path) == expected) << "the same pixels as jpegtran's transform";
    // The thumbnail is made from the turned picture: 160 pixels wide, the height in the picture's
    // proportion; also where the camera wrote none.
    if (std::any_of(a.metadata.begin(), a.metadata.end(), isExif)) {
      const auto [w, h] = pictureSize(after);
      const auto [nw, nh] = thumbnailSize(after);
      EXPECT_EQ(nw, 160);
      EXPECT_EQ(nh, 160 * h / w) << "of a " << w << "x" << h << " picture";
    }
    if (r.source.find("mpo") != std::string::npos) {
      EXPECT_EQ(secondPicture(after), secondPicture(before)) << "the index still points at the second picture";
    }
  }
  fs::remove_all(dir);
}

// A picture its owner may not write is never rewritten, whoever runs the program: the step fails with
// the reason and the file keeps every byte.
TEST(MetadataPreservation, ReadOnlyPicturesAreNotRewritten) {
  const std::string dir = vep::test::makeTempDir("readonly");
  const std::string path = dir + "/a.jpg";
  fs::copy_file(vep::test::photosDir() + "/jpg/orientation/landscape_6.jpg", path);
  ::chmod(path.c_str(), 0444);
  const Bytes before = readBytes(path);
  {
    TVaradIvIO io(nullptr);
    io.LoadParamsFromFile(path);
    io.Params->EXIFDateTime = io.Params->EXIFDateTimeOriginal = "2020:01:02 03:04:05";
    EXPECT_FALSE(io.ReplaceJpegEXIF(path));
    EXPECT_NE(ie::jpegFileFailure().find("read-only"), std::string::npos) << ie::jpegFileFailure();
  }
  EXPECT_FALSE(IEJpegLosslessTransformFile(path, jtoRotate90, false, jmcAll, TRect(), true));
  EXPECT_NE(ie::jpegFileFailure().find("read-only"), std::string::npos) << ie::jpegFileFailure();
  EXPECT_EQ(readBytes(path), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

namespace {

// The fields of the file's EXIF segment as the library's EXIF glue reads them (the JPEG reader would
// put a JFIF header's resolution in the place of the block's).
bool readExifSegment(const std::string& path, TIOParamsVals& out) {
  for (const Segment& s : layoutOf(readBytes(path)).metadata)
    if (isExif(s)) return IELoadEXIFFromAPP1(s.bytes.data() + 4, int32_t(s.bytes.size() - 4), out);
  return false;
}

}  // namespace

// Each field group of the record reaches the file through the EXIF replacement, and nothing else
// changes: set through its setter on the record read from a camera file (whose block also holds a
// maker note, an interoperability directory and a GPS directory), written, then read back by the
// library and listed by exiftool. The file is a multi-picture one, so that its index follows the
// block's new size.
TEST(MetadataPreservation, EachFieldOfTheRecordReachesTheFileAndNothingElseChanges) {
  if (!haveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  const std::string dir = vep::test::makeTempDir("fields");
  const std::string photos = vep::test::photosDir() + "/jpg/";
  const std::string base = dir + "/base.jpg";
  writeBytes(base, multiPicture(readBytes(photos + "Canon_40D.jpg"), readBytes(photos + "Fujifilm_FinePix_E500.jpg")));
  using Set = void (*)(TIOParamsVals&);
  using Check = bool (*)(const TIOParamsVals&);
  const struct {
    const char* name;
    Set set;
    std::vector<std::string> expected;  // listing lines (or their beginnings) after the write
    Check readBack;
    bool fromFile = true;               // the record read from the file, or a fresh one
  } kCases[] = {
      {"IFD0 text", [](TIOParamsVals& p) { p.EXIFArtist = "Someone"; }, {"[IFD0] Artist = Someone"},
       [](const TIOParamsVals& p) { return p.EXIFArtist == "Someone"; }},
      {"EXIF text", [](TIOParamsVals& p) { p.EXIFImageUniqueID = "0123456789ABCDEF0123456789ABCDEF"; },
       {"[ExifIFD] ImageUniqueID = 0123456789ABCDEF0123456789ABCDEF"},
       [](const TIOParamsVals& p) { return p.EXIFImageUniqueID == "0123456789ABCDEF0123456789ABCDEF"; }},
      {"recorded rational the file has", [](TIOParamsVals& p) { p.SetEXIFExposureTime(0.5); },
       {"[ExifIFD] ExposureTime = 0.5"}, [](const TIOParamsVals& p) { return p.EXIFExposureTime == 0.5; }},
      {"recorded rational the file lacks", [](TIOParamsVals& p) { p.SetEXIFSubjectDistance(2.5); },
       {"[ExifIFD] SubjectDistance = 2.5"}, [](const TIOParamsVals& p) { return p.EXIFSubjectDistance == 2.5; }},
      {"recorded integer", [](TIOParamsVals& p) { p.SetEXIFFlash(16); }, {"[ExifIFD] Flash = 16"},
       [](const TIOParamsVals& p) { return p.EXIFFlash == 16; }},
      {"integer whose absence is -1", [](TIOParamsVals& p) { p.EXIFContrast = 2; }, {"[ExifIFD] Contrast = 2"},
       [](const TIOParamsVals& p) { return p.EXIFContrast == 2; }},
      {"ISO", [](TIOParamsVals& p) { p.SetEXIFISOSpeedRatings(0, 1234); }, {"[ExifIFD] ISO = 1234"},
       [](const TIOParamsVals& p) { return p.EXIFISOSpeedRatings[0] == 1234; }},
      {"resolution", [](TIOParamsVals& p) { p.SetDpiX(123), p.SetDpiY(123); },
       {"[IFD0] XResolution = 123", "[IFD0] YResolution = 123", "[IFD0] ResolutionUnit = 2"},
       [](const TIOParamsVals& p) { return p.EXIFXResolution == 123 && p.EXIFYResolution == 123; }},
      {"XP text", [](TIOParamsVals& p) { p.EXIFXPTitle = "Ridge"; }, {"[IFD0] XPTitle = Ridge"},
       [](const TIOParamsVals& p) { return p.EXIFXPTitle == "Ridge"; }},
      {"user comment",
       [](TIOParamsVals& p) {
         p.EXIFUserComment = "from the ridge";
         p.EXIFUserCommentCode = std::string("ASCII\0\0\0", 8);
       },
       {"[ExifIFD] UserComment = from the ridge"},
       [](const TIOParamsVals& p) { return p.EXIFUserComment == "from the ridge"; }},
      {"rating", [](TIOParamsVals& p) { p.EXIFRating = 3; }, {"[IFD0] Rating = 3"},
       [](const TIOParamsVals& p) { return p.EXIFRating == 3; }},
      {"GPS", [](TIOParamsVals& p) { p.EXIFGPSLatitudeRef = "N", p.EXIFGPSLatitude = {48, 51, 30}; },
       {"[GPS] GPSLatitudeRef = N", "[GPS] GPSLatitude = 48.858333"},
       [](const TIOParamsVals& p) { return p.EXIFGPSLatitude[1] == 51 && p.EXIFGPSLatitudeRef == "N"; }},
      {"orientation", [](TIOParamsVals& p) { p.SetEXIFOrientation(6); }, {"[IFD0] Orientation = 6"},
       [](const TIOParamsVals& p) { return p.EXIFOrientation == 6; }},
      {"pixel dimensions", [](TIOParamsVals& p) { p.SetEXIFPixelXDimension(1234); },
       {"[ExifIFD] ExifImageWidth = 1234"}, [](const TIOParamsVals& p) { return p.EXIFPixelXDimension == 1234; }},
      {"thumbnail",
       [](TIOParamsVals& p) {
         p.EXIFThumbnail = std::make_unique<TIEBitmap>(80, 60, ie24RGB);
         p.EXIFThumbnail->Fill(200);
         p.SetEXIFThumbnailTurnedFrom(0);
       },
       {"[IFD1] ThumbnailLength", "[IFD1] ThumbnailImage", "[IFD1] ThumbnailOffset"},
       [](const TIOParamsVals& p) { return p.EXIFThumbnail && p.EXIFThumbnail->GetWidth() == 80; }},
      {"a field cleared", [](TIOParamsVals& p) { p.EXIFSoftware.clear(); }, {"[IFD0] Software"},
       [](const TIOParamsVals& p) { return p.EXIFSoftware.empty(); }},
      {"a record read from no file clears nothing",
       [](TIOParamsVals& p) { p.EXIFArtist = "Someone"; }, {"[IFD0] Artist = Someone"},
       [](const TIOParamsVals& p) { return p.EXIFArtist == "Someone" && p.EXIFSoftware == "GIMP 2.4.5"; }, false},
  };
  std::vector<std::string> paths;
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(kCases[i].name);
    const std::string path = dir + "/case" + std::to_string(i) + ".jpg";
    fs::copy_file(base, path);
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    TVaradIvIO io(nullptr);
    if (kCases[i].fromFile) io.LoadParamsFromFile(path);
    kCases[i].set(*io.Params);
    ASSERT_TRUE(io.ReplaceJpegEXIF(path)) << ie::jpegFileFailure();
    TIOParamsVals back(nullptr);
    ASSERT_TRUE(readExifSegment(path, back));
    EXPECT_TRUE(kCases[i].readBack(back)) << "read back by the library";
    EXPECT_EQ(secondPicture(readBytes(path)), secondPicture(readBytes(base))) << "the index follows the block";
    paths.push_back(path);
  }
  std::vector<std::string> all = paths;
  all.push_back(base);
  const std::map<std::string, Listing> listings = exiftoolListings(all);
  const Listing& before = listings.at(base);
  // What a changed block moves: the directories' offsets and the index's entries for the second picture.
  // What a changed block moves (the directories' offsets, the index's entries for the second picture) and
  // what exiftool derives from the fields.
  const std::vector<std::string> moved = {"[IFD0] ExifOffset",         "[IFD0] GPSInfo",
                                          "[ExifIFD] InteropOffset",   "[MPImage1] MPImageLength",
                                          "[MPImage2] MPImageStart",   "[Composite]"};
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(kCases[i].name);
    const Listing& after = listings.at(paths[i]);
    std::vector<std::string> allowed = moved;
    for (const std::string& e : kCases[i].expected) {
      allowed.push_back(keyOf(e));
      if (kCases[i].name != std::string("a field cleared")) {
        EXPECT_TRUE(listed(after, e)) << "missing: " << e;
      } else {
        EXPECT_TRUE(listed(before, e)) << "the base has " << e;
        EXPECT_FALSE(listed(after, e)) << "not cleared: " << e;
      }
    }
    const auto d = differences(before, after, allowed);
    EXPECT_TRUE(d.empty()) << "exiftool:" << joined(d);
    for (const std::string& w : warnings(after)) EXPECT_TRUE(before.count(w)) << "new exiftool warning: " << w;
  }
  fs::remove_all(dir);
}

// Loading a camera JPEG and saving it again keeps every tag of its EXIF block, with the field the caller
// changed: only what the new compressed image and the library's own JFIF header say may differ.
TEST(MetadataPreservation, LoadThenSaveKeepsEveryTagAndWhatTheCallerChanged) {
  if (!haveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  const std::string dir = vep::test::makeTempDir("resave");
  std::vector<std::string> sources;
  for (const auto& e : fs::directory_iterator(vep::test::photosDir() + "/jpg/"))
    if (e.is_regular_file()) sources.push_back(e.path().string());
  std::sort(sources.begin(), sources.end());
  std::vector<std::string> all = sources;
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    const std::string name = fs::path(source).stem().string();
    TVaradIvIO io(nullptr);
    io.LoadFromFile(source);
    ASSERT_FALSE(io.Aborting) << io.LastFailure();
    io.SaveToFile(dir + "/" + name + "_same.jpg");
    ASSERT_FALSE(io.Aborting) << io.LastFailure();
    io.Params->EXIFArtist = "Someone";
    io.SaveToFile(dir + "/" + name + "_artist.jpg");
    ASSERT_FALSE(io.Aborting) << io.LastFailure();
    all.push_back(dir + "/" + name + "_same.jpg");
    all.push_back(dir + "/" + name + "_artist.jpg");
  }
  const std::map<std::string, Listing> listings = exiftoolListings(all);
  // The new image's own description, the library's JFIF header (an Adobe marker is never written back),
  // and what exiftool derives from them; exiftool gives the thumbnail's place in the file, which moves
  // when the header comes in front of the EXIF segment, and a preview in the bytes after the image, which
  // a save does not keep, stays where the maker note says.
  const std::vector<std::string> allowed = {"[File]", "[JFIF]", "[Adobe]", "[Composite]", "[IFD1] ThumbnailOffset",
                                            "[Olympus] PreviewImageStart"};
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    const std::string name = fs::path(source).stem().string();
    const Listing& before = listings.at(source);
    for (const char* kind : {"_same", "_artist"}) {
      const Listing& after = listings.at(dir + "/" + name + kind + ".jpg");
      std::vector<std::string> ok = allowed;
      if (std::string(kind) == "_artist") {
        EXPECT_TRUE(after.count("[IFD0] Artist = Someone")) << kind;
        ok.push_back("[IFD0] Artist");
        ok.push_back("[IFD0] ExifOffset");
        ok.push_back("[IFD0] GPSInfo");
      }
      const auto d = differences(before, after, ok);
      EXPECT_TRUE(d.empty()) << kind << " exiftool:" << joined(d);
    }
  }
  fs::remove_all(dir);
}

// The renamer's date write-back on blocks whose directories are reached twice and whose dates stand in
// more than one directory, read here byte by byte: every DateTime and DateTimeOriginal of every
// directory takes the new date and DateTimeDigitized stays; a directory that gains a tag moves with
// every pointer at it, so that the interoperability pointer still leads to IFD0 (or the EXIF directory
// to itself) and no stale copy is reached; and every byte of the old block is where it was, but the
// dates and the pointers. The turn, which moves IFD0 where it adds an orientation, keeps the pointers
// alike.
TEST(MetadataPreservation, DatesReachEveryDirectoryAndADirectoryReachedTwiceStaysOne) {
  const std::string dir = vep::test::makeTempDir("twice");
  const Bytes fujifilm = withExif(readBytes(vep::test::photosDir() + "/jpg/Fujifilm_FinePix_E500.jpg"), {});
  const std::string kDate = "2021:06:07 08:09:10";
  for (const RawCase& c : rawCases(fujifilm)) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name;
    const Bytes source = withExif(fujifilm, c.block.payload);
    writeBytes(path, source);
    const Walked before = walk(c.block.payload);
    {
      TVaradIvIO io(nullptr);
      io.LoadParamsFromFile(path);
      io.Params->EXIFDateTime = io.Params->EXIFDateTimeOriginal = kDate;
      bool cut = false;
      ASSERT_TRUE(ie::detail::replaceJpegExifOfWholeImage(io, path, cut)) << ie::jpegFileFailure();
    }
    const Bytes dated = readBytes(path), payload = exifPayloadOf(dated);
    ASSERT_GE(payload.size(), c.block.payload.size());
    for (size_t i = 0; i < c.block.payload.size(); ++i) {
      if (payload[i] == c.block.payload[i]) continue;
      EXPECT_TRUE(std::any_of(c.block.mayChange.begin(), c.block.mayChange.end(),
                              [&](const auto& r) { return i >= r.first && i < r.second; }))
          << "byte " << i << " of the block changed";
    }
    const Walked after = walk(payload);
    EXPECT_EQ(after.texts.size(), before.texts.size()) << "as many directories as before, each reached once";
    EXPECT_EQ(after.interop == after.ifd0, before.interop == before.ifd0);
    EXPECT_EQ(after.interop == after.exif, before.interop == before.exif);
    EXPECT_EQ(after.ifd1 != 0, before.ifd1 != 0);
    for (const auto& [at, texts] : after.texts) {
      for (const auto& [tag, text] : texts) {
        SCOPED_TRACE(tag);
        if (tag == 306 || tag == 36867) {
          EXPECT_EQ(text, kDate);
        } else if (tag == 36868) {
          EXPECT_EQ(text, "2005:06:01 10:00:02");
        }
      }
    }
    EXPECT_TRUE(std::equal(source.end() - long(fujifilm.size()) + 2, source.end(), dated.end() - long(fujifilm.size()) + 2))
        << "the picture's own bytes stay";

    ASSERT_TRUE(IEJpegLosslessTransformFile(path, jtoRotate90, false, jmcAll, TRect(), true)) << ie::jpegFileFailure();
    const Walked turned = walk(exifPayloadOf(readBytes(path)));
    EXPECT_EQ(turned.interop == turned.ifd0, before.interop == before.ifd0);
    EXPECT_EQ(turned.interop == turned.exif, before.interop == before.exif);
    EXPECT_EQ(turned.texts.size(), before.texts.size() + (before.ifd1 ? 0 : 1)) << "a thumbnail's directory at most";
    EXPECT_EQ(turned.texts.at(turned.ifd0).at(272), "DCS Pro Back 645");
  }
  fs::remove_all(dir);
}
