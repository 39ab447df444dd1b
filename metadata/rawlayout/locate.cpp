// Telling a picture file's kind from its first bytes, and the kinds whose metadata lies at fixed
// places or a short walk from the start: TIFF-structured files, JPEG streams (also inside RAF and
// X3F files), RAF, MRW and Kyocera files.
#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <utility>

#include "metadata/rawlayout.h"
#include "metadata/rawlayout/internal.h"

namespace vep::meta::raw {

namespace {
// No real file needs more reads than a few hundred; hostile structures stop here.
constexpr int kMaxReads = 4096;
// Segments a JPEG header holds before its scan, fill bytes between them.
constexpr int kMaxJpegSegments = 64;
constexpr int kMaxFillBytes = 64;
// Blocks of an MRW header (real files hold four or five), entries of an RW2's first directory.
constexpr int kMaxMrwBlocks = 64;
constexpr uint16_t kMaxIfdEntries = 1024;
}  // namespace

uint16_t getU16(const uint8_t* p, bool be) { return be ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]); }
uint32_t getU32(const uint8_t* p, bool be) {
  return be ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
            : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
uint64_t getU64(const uint8_t* p, bool be) {
  return be ? uint64_t(getU32(p, true)) << 32 | getU32(p + 4, true) : uint64_t(getU32(p + 4, false)) << 32 | getU32(p, false);
}

bool Source::fail(const char* format, ...) {
  if (!out_.Why.empty()) return false;
  char text[400];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  out_.Why = std::string(RawKindName(out_.Kind)) + ": " + text;
  return false;
}

bool Source::read(uint64_t offset, void* buffer, size_t count, const char* what) {
  if (!holds(offset, count))
    return fail("%s (%zu bytes at offset %llu) runs past the end of the %llu-byte file", what, count,
                (unsigned long long)offset, (unsigned long long)size_);
  if (count == 0) return true;
  if (++reads_ > kMaxReads) return fail("more than %d reads for its metadata", kMaxReads);
  const int64_t got = read_(offset, buffer, count);
  if (got < 0) return fail("%s at offset %llu cannot be read", what, (unsigned long long)offset);
  if (uint64_t(got) < count)
    return fail("%s (%zu bytes at offset %llu) is not at hand: %lld bytes read", what, count,
                (unsigned long long)offset, (long long)got);
  return true;
}

bool Source::bytes(uint64_t offset, size_t count, std::vector<uint8_t>& out, const char* what) {
  if (!holds(offset, count)) return read(offset, nullptr, count, what);  // the reason, without allocating
  out.resize(count);
  return read(offset, out.data(), count, what);
}

bool Source::u16(uint64_t offset, bool be, uint16_t& v, const char* what) {
  uint8_t b[2];
  if (!read(offset, b, 2, what)) return false;
  v = getU16(b, be);
  return true;
}
bool Source::u32(uint64_t offset, bool be, uint32_t& v, const char* what) {
  uint8_t b[4];
  if (!read(offset, b, 4, what)) return false;
  v = getU32(b, be);
  return true;
}
bool Source::u64(uint64_t offset, bool be, uint64_t& v, const char* what) {
  uint8_t b[8];
  if (!read(offset, b, 8, what)) return false;
  v = getU64(b, be);
  return true;
}

bool findJpegExif(Source& in, uint64_t start, uint64_t end, TRawTiffBlock& block) {
  uint8_t b[10];
  if (end > in.size() || start > end || end - start < 4) return in.fail("the JPEG stream at %llu has no room", (unsigned long long)start);
  if (!in.read(start, b, 2, "the JPEG stream's start")) return false;
  if (b[0] != 0xFF || b[1] != 0xD8) return in.fail("no JPEG stream at offset %llu", (unsigned long long)start);
  uint64_t at = start + 2;
  for (int segment = 0, fill = 0; segment < kMaxJpegSegments;) {
    if (end - at < 4) return in.fail("the JPEG stream's segments run past its end at %llu", (unsigned long long)end);
    if (!in.read(at, b, 4, "a JPEG segment's marker")) return false;
    if (b[0] != 0xFF) return in.fail("no JPEG marker at offset %llu", (unsigned long long)at);
    if (b[1] == 0xFF) {  // a fill byte before the marker
      if (++fill > kMaxFillBytes) return in.fail("fill bytes without end at offset %llu", (unsigned long long)at);
      ++at;
      continue;
    }
    ++segment;
    if (b[1] == 0xD9 || b[1] == 0xDA) return false;  // the image data starts: no EXIF segment before it
    if (b[1] == 0x01 || (b[1] >= 0xD0 && b[1] <= 0xD7)) {  // markers without a length
      at += 2;
      continue;
    }
    const uint64_t size = getU16(b + 2, true);
    if (size < 2 || size > end - at - 2)
      return in.fail("JPEG segment 0x%02X at offset %llu, %llu bytes long, runs past the stream's end", b[1],
                     (unsigned long long)at, (unsigned long long)size);
    // "Exif" 00, a pad byte, then the TIFF header (EXIF 2.3, 4.5.4).
    if (b[1] == 0xE1 && size >= 16) {
      if (!in.read(at + 4, b, 8, "the APP1 segment's header")) return false;
      if (std::memcmp(b, "Exif\0", 5) == 0) {
        if (!((b[6] == 'I' && b[7] == 'I') || (b[6] == 'M' && b[7] == 'M')))
          return in.fail("the EXIF segment at offset %llu holds no TIFF header", (unsigned long long)at);
        block = {at + 10, size - 8, TRawTiffBlock::Holds::Exif};
        return true;
      }
    }
    at += 2 + size;
  }
  return false;
}

namespace {
// An IIQ file's Phase One container follows its TIFF header: "IIII", a name, its directory's offset
// from the container's start; the directory holds a count, a word, then entries of four 32-bit
// fields (tag, type, size, value or offset). True when there is none.
bool phaseOneDate(Source& in) {
  TRawLayout& out = in.out();
  uint8_t head[12];
  if (!in.holds(8, sizeof head) || !in.read(8, head, sizeof head, "the Phase One container's header")) return out.Why.empty();
  if (std::memcmp(head, "IIII", 4) != 0) return true;
  const uint64_t dir = 8 + uint64_t(getU32(head + 8, false));
  uint32_t count = 0;
  if (!in.u32(dir, false, count, "the Phase One directory's entry count")) return false;
  if (count > kMaxIfdEntries) return in.fail("the Phase One directory holds %u entries", count);
  std::vector<uint8_t> entries;
  if (!in.bytes(dir + 8, size_t(count) * 16, entries, "the Phase One directory")) return false;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = entries.data() + 16 * i;
    if (getU32(e, false) != 0x0112 || getU32(e + 8, false) != 4) continue;
    out.Dates.push_back({TRawDateField::Encoding::PhaseOneSeconds, dir + 8 + 16 * i + 12, 4, false, "Phase One shooting date"});
    break;
  }
  return true;
}
}  // namespace

bool locateTiff(Source& in, bool be, uint16_t magic, TRawWanted wanted) {
  TRawLayout& out = in.out();
  out.Blocks.push_back({0, in.size(), TRawTiffBlock::Holds::Exif});
  uint32_t first = 0;
  if (!in.u32(4, be, first, "the header's first directory offset")) return false;
  if (first < 8 || !in.holds(first, 2))
    return in.fail("the first directory at offset %u lies outside the %llu-byte file", first, (unsigned long long)in.size());
  if (wanted == TRawWanted::Facts) return true;
  if (magic == 0x55) {
    // An RW2 keeps a preview JPEG with an EXIF block of its own in tag 0x002E of its first directory.
    uint16_t count = 0;
    if (!in.u16(first, be, count, "the first directory's entry count")) return false;
    if (count > kMaxIfdEntries) return in.fail("the first directory holds %u entries", count);
    std::vector<uint8_t> entries;
    if (!in.bytes(first + 2, size_t(count) * 12, entries, "the first directory")) return false;
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* e = entries.data() + 12 * i;
      if (getU16(e, be) != 0x002E || getU16(e + 2, be) != 7) continue;
      const uint64_t size = getU32(e + 4, be), offset = getU32(e + 8, be);
      if (!in.holds(offset, size))
        return in.fail("the preview JPEG (%llu bytes at offset %llu) runs past the end of the file",
                       (unsigned long long)size, (unsigned long long)offset);
      TRawTiffBlock block;
      if (findJpegExif(in, offset, offset + size, block)) out.Blocks.push_back(block);
      break;
    }
  }
  return (wanted != TRawWanted::Everything || phaseOneDate(in)) && tiffPictureData(in, be, first);
}

bool locateRaf(Source& in, TRawWanted wanted) {
  // "FUJIFILMCCD-RAW ", a format version, the camera's number and name, a directory version, then
  // big-endian offsets and lengths of the embedded JPEG at 0x54, of the raw data's header at 0x5C and
  // of the raw data at 0x64.
  uint8_t b[24];
  if (!in.read(0x54, b, 8, "the header's JPEG offset and length")) return false;
  const uint64_t offset = getU32(b, true), length = getU32(b + 4, true);
  if (!in.holds(offset, length))
    return in.fail("the embedded JPEG (%llu bytes at offset %llu) runs past the end of the %llu-byte file",
                   (unsigned long long)length, (unsigned long long)offset, (unsigned long long)in.size());
  TRawTiffBlock block;
  if (!findJpegExif(in, offset, offset + length, block))
    return in.out().Why.empty() ? in.fail("the embedded JPEG at offset %llu holds no EXIF segment", (unsigned long long)offset)
                                : false;
  in.out().Blocks.push_back(block);
  if (wanted == TRawWanted::Facts) return true;
  // A file cut short ends inside or before its raw data, which follow the JPEG.
  if (!in.read(0x54, b, 24, "the header's offsets and lengths")) return false;
  for (const auto& [at, what] : {std::pair<size_t, const char*>{8, "the raw data's header"}, {16, "the raw data"}}) {
    const uint64_t from = getU32(b + at, true), count = getU32(b + at + 4, true);
    if (count != 0 && !in.holds(from, count))
      return in.fail("%s (%llu bytes at offset %llu) runs past the end of the %llu-byte file", what, (unsigned long long)count,
                     (unsigned long long)from, (unsigned long long)in.size());
  }
  return true;
}

bool locateMrw(Source& in) {
  // "\0MRM" and the big-endian length of the blocks that follow (the image data comes after them);
  // each block has a four-byte name and a big-endian length. "\0TTW" is a TIFF block.
  uint32_t length = 0;
  if (!in.u32(4, true, length, "the header's length")) return false;
  if (!in.holds(8, length))
    return in.fail("its blocks (%u bytes) run past the end of the %llu-byte file", length, (unsigned long long)in.size());
  const uint64_t end = 8 + uint64_t(length);
  uint64_t at = 8;
  for (int k = 0; k < kMaxMrwBlocks && end - at >= 8; ++k) {
    uint8_t b[8];
    if (!in.read(at, b, 8, "a block's header")) return false;
    const uint64_t size = getU32(b + 4, true);
    if (size > end - at - 8)
      return in.fail("block %.3s at offset %llu, %llu bytes long, runs past the header's end", reinterpret_cast<const char*>(b + 1),
                     (unsigned long long)at, (unsigned long long)size);
    if (std::memcmp(b, "\0TTW", 4) == 0) {
      in.out().Blocks.push_back({at + 8, size, TRawTiffBlock::Holds::Exif});
      return true;
    }
    at += 8 + size;
  }
  return in.fail("no TTW block among its blocks");
}

bool locateKyocera(Source& in) {
  // Fixed fields, each stored last character first: the model (12 bytes) at 0x0C, the make (7) at
  // 0x19 and the shooting date (19) at 0x21.
  uint8_t b[0x34];
  if (!in.read(0, b, sizeof b, "the header")) return false;
  auto reversed = [&](size_t at, size_t n) {
    std::string s;
    for (size_t i = at + n; i-- > at;)
      if (b[i] != 0) s += char(b[i]);
    return s;
  };
  TRawLayout& out = in.out();
  out.Make = reversed(0x19, 7);
  out.Model = reversed(0x0C, 12);
  const std::string date = reversed(0x21, 19);
  static const char kShape[] = "dddd:dd:dd dd:dd:dd";
  bool dated = date.size() == 19;
  for (size_t i = 0; dated && i < 19; ++i) dated = kShape[i] == 'd' ? date[i] >= '0' && date[i] <= '9' : date[i] == kShape[i];
  if (!dated) return in.fail("its date field at offset 0x21 holds no date");
  out.DateText = date;
  out.Dates.push_back({TRawDateField::Encoding::KyoceraReversedText, 0x21, 19, false, "Kyocera shooting date"});
  return true;
}

}  // namespace vep::meta::raw

using namespace vep::meta::raw;

const char* RawKindName(TRawKind Kind) {
  switch (Kind) {
    case TRawKind::Jpeg: return "JPEG";
    case TRawKind::Tiff: return "TIFF";
    case TRawKind::Ciff: return "CRW";
    case TRawKind::Raf: return "RAF";
    case TRawKind::Mrw: return "MRW";
    case TRawKind::X3f: return "X3F";
    case TRawKind::Cr3: return "CR3";
    case TRawKind::Kyocera: return "Kyocera RAW";
    case TRawKind::None: break;
  }
  return "picture";
}

std::string RawSecondsToDateText(uint64_t Seconds) {
  // Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
  const uint64_t days = Seconds / 86400, rest = Seconds % 86400;
  const uint64_t z = days + 719468, era = z / 146097, doe = z - era * 146097;
  const uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  const uint64_t day = doy - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
  const uint64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  if (year > 9999) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%04u:%02u:%02u %02u:%02u:%02u", unsigned(year), unsigned(month), unsigned(day),
                unsigned(rest / 3600), unsigned(rest / 60 % 60), unsigned(rest % 60));
  return text;
}

TRawKind RawKindOf(std::span<const uint8_t> First) {
  const uint8_t* b = First.data();
  const size_t n = First.size();
  auto at = [&](size_t offset, const char* text, size_t len) { return offset + len <= n && std::memcmp(b + offset, text, len) == 0; };
  const bool ii = at(0, "II", 2), mm = at(0, "MM", 2);
  const uint16_t magic = n >= 4 ? getU16(b + 2, mm) : 0;
  if (n >= 2 && b[0] == 0xFF && b[1] == 0xD8) return TRawKind::Jpeg;
  if ((ii || mm) && at(6, "HEAPCCDR", 8)) return TRawKind::Ciff;
  if ((ii && (magic == 42 || magic == 0x55 || magic == 0x4F52 || magic == 0x5352)) || (mm && (magic == 42 || magic == 0x4F52)))
    return TRawKind::Tiff;
  if (at(0, "FUJIFILMCCD-RAW ", 16)) return TRawKind::Raf;
  if (at(0, "\0MRM", 4)) return TRawKind::Mrw;
  if (at(0, "FOVb", 4)) return TRawKind::X3f;
  if (at(4, "ftypcrx ", 8)) return TRawKind::Cr3;
  if (at(0x19, "ARECOYK", 7)) return TRawKind::Kyocera;
  return TRawKind::None;
}

bool LocateRawLayout(const TRawRead& Read, uint64_t FileSize, TRawLayout& Out, TRawWanted Wanted) {
  Out = TRawLayout();
  Source in(Read, FileSize, Out);
  uint8_t b[kRawSignatureBytes] = {};
  const size_t n = size_t(std::min<uint64_t>(FileSize, sizeof b));
  if (!in.read(0, b, n, "the first bytes")) return false;
  Out.Kind = RawKindOf({b, n});
  const bool mm = b[0] == 'M';
  bool ok = false;
  switch (Out.Kind) {
    case TRawKind::Jpeg: {
      TRawTiffBlock block;
      ok = findJpegExif(in, 0, FileSize, block);
      if (ok) Out.Blocks.push_back(block);
      if (!ok && Out.Why.empty()) in.fail("no EXIF segment before the image data");
      break;
    }
    case TRawKind::Ciff: ok = locateCiff(in, mm); break;
    case TRawKind::Tiff: ok = locateTiff(in, mm, getU16(b + 2, mm), Wanted); break;
    case TRawKind::Raf: ok = locateRaf(in, Wanted); break;
    case TRawKind::Mrw: ok = locateMrw(in); break;
    case TRawKind::X3f: ok = locateX3f(in); break;
    case TRawKind::Cr3: ok = locateCr3(in, Wanted); break;
    case TRawKind::Kyocera: ok = locateKyocera(in); break;
    case TRawKind::None:
      if (Out.Why.empty()) Out.Why = n == 0 ? "an empty file" : "no kind of picture with metadata starts this way";
      break;
  }
  return ok && Out.Why.empty();
}
