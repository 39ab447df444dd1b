// Sigma's X3F files. "FOVb" and a header; the file's last four bytes give the offset of its section
// directory: "SECd", a version, a count, then per section its offset, length and type ("PROP",
// "IMAG", "IMA2", "CAMF"). The property section ("SECp", version, count, character format, a reserved
// word, the length of its text in characters) lists name and value offsets, in characters, into a
// text of UTF-16 little-endian characters; CAMMANUF, CAMMODEL and TIME (seconds since 1970 as decimal
// digits) are the camera and the shooting date. Later cameras add a preview section ("SECi", version,
// type, format 18 for JPEG, width, height, row size, then the data) whose JPEG carries an EXIF block.
#include <algorithm>
#include <cstring>
#include <vector>

#include "metadata/rawlayout.h"
#include "metadata/rawlayout/internal.h"
#include "platform/bytereader.h"

namespace vep::meta::raw {

namespace {

constexpr uint32_t kMaxSections = 256;
// A property section holds a few hundred characters; cameras' stay far below this.
constexpr uint64_t kMaxPropertyBytes = uint64_t(1) << 20;
constexpr uint32_t kJpegFormat = 18;

// The text of a zero-terminated UTF-16 string starting at character Index of Chars, as UTF-8
// (characters of the basic plane), and where it ends.
std::string wideText(std::span<const uint8_t> chars, uint64_t index, uint64_t& end) {
  std::string s;
  for (end = index; 2 * end + 1 < chars.size(); ++end) {
    const unsigned c = unsigned(chars[2 * end]) | unsigned(chars[2 * end + 1]) << 8;
    if (c == 0) return s;
    if (c < 0x80) {
      s += char(c);
    } else if (c < 0x800) {
      s += char(0xC0 | c >> 6);
      s += char(0x80 | (c & 0x3F));
    } else {
      s += char(0xE0 | c >> 12);
      s += char(0x80 | ((c >> 6) & 0x3F));
      s += char(0x80 | (c & 0x3F));
    }
  }
  end = ~uint64_t(0);  // no terminator within the text
  return s;
}

bool readProperties(Source& in, uint64_t offset, uint64_t length) {
  if (length > kMaxPropertyBytes) return in.fail("a property section of %llu bytes", (unsigned long long)length);
  std::vector<uint8_t> bytes;
  if (!in.bytes(offset, size_t(length), bytes, "the property section")) return false;
  vep::detail::ByteReader r(bytes);
  uint32_t count = 0, format = 0, reserved = 0, characters = 0;
  if (!r.skip(8) || !r.u32(count) || !r.u32(format) || !r.u32(reserved) || !r.u32(characters) ||
      std::memcmp(bytes.data(), "SECp", 4) != 0)
    return in.fail("no property section at offset %llu", (unsigned long long)offset);
  const uint64_t table = r.position(), text = table + uint64_t(count) * 8;
  if (format != 0 || text > bytes.size() || uint64_t(characters) * 2 > bytes.size() - text)
    return in.fail("the property section at offset %llu holds %u properties and %u characters in %llu bytes",
                   (unsigned long long)offset, count, characters, (unsigned long long)length);
  const std::span<const uint8_t> chars = std::span<const uint8_t>(bytes).subspan(size_t(text), size_t(characters) * 2);
  TRawLayout& out = in.out();
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t nameAt = getU32(bytes.data() + table + 8 * i, false), valueAt = getU32(bytes.data() + table + 8 * i + 4, false);
    uint64_t end = 0;
    const std::string name = wideText(chars, nameAt, end);
    if (name != "CAMMANUF" && name != "CAMMODEL" && name != "TIME") continue;
    const std::string value = wideText(chars, valueAt, end);
    if (end == ~uint64_t(0)) return in.fail("property %s has no end", name.c_str());
    if (name == "CAMMANUF") out.Make = value;
    if (name == "CAMMODEL") out.Model = value;
    if (name != "TIME") continue;
    uint64_t seconds = 0;
    bool digits = !value.empty() && value.size() <= 12;
    for (const char c : value) {
      digits = digits && c >= '0' && c <= '9';
      seconds = seconds * 10 + uint64_t(c - '0');
    }
    if (!digits) return in.fail("its TIME property holds \"%s\"", value.c_str());
    out.DateText = RawSecondsToDateText(seconds);
    out.Dates.push_back({TRawDateField::Encoding::X3fSecondsText, offset + text + 2 * uint64_t(valueAt),
                         uint32_t(2 * value.size()), false, "X3F TIME property"});
  }
  return true;
}

}  // namespace

bool locateX3f(Source& in) {
  uint32_t dir = 0;
  if (in.size() < 8 || !in.u32(in.size() - 4, false, dir, "the section directory's offset")) return false;
  uint8_t head[12];
  if (dir > in.size() - 4 || in.size() - 4 - dir < 12)
    return in.fail("its section directory at offset %u lies outside the %llu-byte file", dir, (unsigned long long)in.size());
  if (!in.read(dir, head, sizeof head, "the section directory")) return false;
  const uint32_t count = getU32(head + 8, false);
  if (std::memcmp(head, "SECd", 4) != 0) return in.fail("no section directory at offset %u", dir);
  if (count > kMaxSections || uint64_t(count) * 12 > in.size() - 4 - dir - 12)
    return in.fail("its section directory at offset %u lists %u sections", dir, count);
  std::vector<uint8_t> entries;
  if (!in.bytes(uint64_t(dir) + 12, size_t(count) * 12, entries, "the section directory")) return false;
  bool ok = true, properties = false, exif = false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = entries.data() + 12 * i;
    const uint64_t offset = getU32(e, false), length = getU32(e + 4, false);
    const bool prop = std::memcmp(e + 8, "PROP", 4) == 0;
    const bool image = std::memcmp(e + 8, "IMA2", 4) == 0 || std::memcmp(e + 8, "IMAG", 4) == 0;
    if (!prop && !(image && !exif)) continue;
    if (!in.holds(offset, length)) {
      ok = in.fail("section %.4s (%llu bytes at offset %llu) runs past the end of the file", reinterpret_cast<const char*>(e + 8),
                   (unsigned long long)length, (unsigned long long)offset);
      continue;
    }
    if (prop) {
      ok = readProperties(in, offset, length) && ok;
      properties = true;
      continue;
    }
    // An image section: its header, and for a JPEG the EXIF block of its segments.
    uint8_t section[28];
    if (length < sizeof section) continue;
    if (!in.read(offset, section, sizeof section, "an image section's header")) {
      ok = false;
      continue;
    }
    if (std::memcmp(section, "SECi", 4) != 0 || getU32(section + 12, false) != kJpegFormat) continue;
    TRawTiffBlock block;
    if (findJpegExif(in, offset + sizeof section, offset + length, block)) {
      in.out().Blocks.push_back(block);
      exif = true;
    } else {
      ok = in.out().Why.empty() && ok;
    }
  }
  if (ok && !properties && !exif) return in.fail("neither properties nor an EXIF block among its %u sections", count);
  return ok;
}

}  // namespace vep::meta::raw
