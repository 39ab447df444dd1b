// Container recognition: which kind of file this is, and the make, model,
// sensor size, data position and white-balance hints its headers give.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

#include "imaging/formats/ieraw/internal.h"

using namespace ie::detail::raw;

namespace {

// IFD chains and sub-IFD lists of hostile files can loop or fan out; these
// bound the walk whatever the offsets say.
constexpr int kMaxIfds = 64;
constexpr int kMaxSubIfds = 16;
constexpr int kMaxCiffDepth = 16;
// Entries and records that make the walk seek: real files have a few hundred.
constexpr int kMaxEntries = 1024;
// Counts over the whole nested walk, since CIFFRecords is reset in IERawParseCIFF alone;
// kMaxEntries limits a single directory.
constexpr int kMaxCiffRecords = 8192;

// The last resort of IERawIdentify, for files without a known signature: the exact size in bytes
// decides make and model.
constexpr struct {
  int32_t size;
  const char* make;
  const char* model;
} kFileSizes[] = {
    {62464, "Kodak", "DC20"},          {124928, "Kodak", "DC20"},        {2465792, "NIKON", "E950"},
    {2940928, "NIKON", "E2100"},       {4771840, "NIKON", "E990"},       {5865472, "NIKON", "E4500"},
    {5869568, "NIKON", "E4300"},       {787456, "Creative", "PC-CAM 600"}, {1976352, "Casio", "QV-2000UX"},
    {3217760, "Casio", "QV-3*00EX"},   {6218368, "Casio", "QV-5700"},    {7684000, "Casio", "QV-4000"},
    {9313536, "Casio", "EX-P600"},     {4841984, "Pentax", "Optio S"},   {6114240, "Pentax", "Optio S4"},
    {12582980, "Sinar", ""},
};

constexpr const char* kMakers[] = {"Canon", "NIKON", "Kodak", "PENTAX", "MINOLTA", "Minolta", "Konica"};
// Indexed by the TIFF orientation less one: orientation 6 gives 6, 3 gives 3 and 8 gives 5, the
// same Flip values that the CIFF rotations of 90, 180 and 270 degrees produce.
constexpr int32_t kOrientation[] = {0, 1, 3, 2, 4, 6, 7, 5};

// A position from a stored value and a constant, worked out in 64 bits and kept in range: a
// value near the limit points past any file anyway, where reads give nothing.
int32_t offsetPlus(int64_t value, int64_t add) {
  return int32_t(std::clamp<int64_t>(value + add, INT32_MIN, INT32_MAX));
}

bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Reads a text of at most 63 bytes at the stream's position: it always ends inside the 64-byte field.
void readText(TIERawContext& c, char (&dest)[64]) {
  std::memset(dest, 0, sizeof dest);
  c.Stream->read(dest, 63);
}

void setText(char (&dest)[64], const char* text) {
  std::memset(dest, 0, sizeof dest);
  // The 64th byte stays zero from the memset, which ends a text that strncpy had to cut. Because
  // the field is cleared first, text must not point into dest.
  std::strncpy(dest, text, 63);
}

// One 12-byte directory entry. value is either the datum itself or an offset to it, depending on
// type and count, so the code that handles a tag must decide which.
struct IfdEntry {
  uint16_t tag, type;
  int32_t count, value;
  int64_t valueField;  // where the 4 bytes of the value sit in the file
};

IfdEntry readEntry(TIERawContext& c) {
  IfdEntry e{};
  e.valueField = c.Stream->tell() + 8;
  e.tag = IERawGet2(c);
  e.type = IERawGet2(c);
  e.count = IERawGet4(c);
  // One or two 16-bit values sit at the start of the four-byte field. Reading them as one 32-bit
  // number would go wrong in big-endian files: the bytes 01 00 00 00 mean 256 here, not 16777216.
  if (e.type == 3 && e.count < 3) {
    e.value = IERawGet2(c);
    IERawGet2(c);
  } else {
    e.value = IERawGet4(c);
  }
  return e;
}

// Finds the entry list behind one of three openings. The first contains a TIFF header of its own,
// so base and byte order switch to it; the second has eight bytes before the list; without either,
// the list starts at once. The caller's byte order is restored at the end.
void parseMakerNote(TIERawContext& c, int64_t base) {
  const uint16_t savedOrder = c.Order;
  char head[10]{};
  c.Stream->read(head, 10);
  if (std::memcmp(head, "Nikon", 6) == 0) {
    base = c.Stream->tell();
    c.Order = IERawGet2(c);
    IERawGet2(c);
    c.Stream->seek(base + uint32_t(IERawGet4(c)));
  } else if (std::memcmp(head, "OLYMP", 6) == 0) {
    c.Stream->skip(-2);
  } else {
    c.Stream->skip(-10);
  }
  int entries = std::min<int>(IERawGet2(c), kMaxEntries);
  while (entries-- > 0 && !c.Stream->atEnd()) {
    const IfdEntry e = readEntry(c);
    const int64_t save = c.Stream->tell();
    const int64_t at = base + uint32_t(e.value);
    if (e.tag == 12) {
      c.Stream->seek(at);
      // Two fractions of 32-bit words, red and then blue. A zero denominator leaves 0, meaning no
      // hint.
      const double a = uint32_t(IERawGet4(c)), b = uint32_t(IERawGet4(c));
      const double d1 = uint32_t(IERawGet4(c)), d2 = uint32_t(IERawGet4(c));
      c.CameraRed = b != 0 ? float(a / b) : 0;
      c.CameraBlue = d2 != 0 ? float(d1 / d2) : 0;
    } else if (e.tag == 140) {
      c.CurveOffset = int32_t(at + 2112);
    } else if (e.tag == 150) {
      c.CurveOffset = int32_t(at + 2);
    } else if (e.tag == 151) {
      int skip = -1, kind = 0;
      // These names are compared as they stand in the file, make and trailing space included,
      // because IERawIdentify trims Model after parsing. The model must therefore be read before
      // the maker's note, which the ascending tag order of TIFF provides.
      if (std::strcmp(c.Model, "NIKON D100 ") == 0) skip = 72, kind = 0;
      else if (std::strcmp(c.Model, "NIKON D2H") == 0) skip = 10, kind = 1;
      else if (std::strcmp(c.Model, "NIKON D70") == 0) skip = 20, kind = 2;
      if (skip >= 0) {
        c.Stream->seek(at + skip);
        if (kind == 0) {
          c.CameraRed = IERawGet2(c) / 256.0f;
          c.CameraBlue = IERawGet2(c) / 256.0f;
        } else {
          // The reads must happen in file order, which the braces guarantee; arguments of a
          // function call would not. Red is the first word over the second, and kind tells which
          // of the last two is the divisor for blue.
          const float w[4] = {float(IERawGet2(c)), float(IERawGet2(c)), float(IERawGet2(c)), float(IERawGet2(c))};
          c.CameraRed = w[1] != 0 ? w[0] / w[1] : 0;
          if (kind == 1) c.CameraBlue = w[2] != 0 ? w[3] / w[2] : 0;
          else c.CameraBlue = w[3] != 0 ? w[2] / w[3] : 0;
        }
      }
    } else if (e.tag == 4119) {
      c.CameraRed = e.value / 256.0f;
    } else if (e.tag == 4120) {
      c.CameraBlue = e.value / 256.0f;
    }
    c.Stream->seek(save);
  }
  c.Order = savedOrder;
}

// Looks for the maker's note and passes it on for two makes, so Make must already be filled. base
// stays that of the enclosing TIFF header, from which the stored offsets count.
void parseExif(TIERawContext& c, int64_t base) {
  int entries = std::min<int>(IERawGet2(c), kMaxEntries);
  while (entries-- > 0 && !c.Stream->atEnd()) {
    const IfdEntry e = readEntry(c);
    const int64_t save = c.Stream->tell();
    if (e.tag == 37500 && (startsWith(c.Make, "NIKON") || startsWith(c.Make, "OLYMPUS"))) {
      c.Stream->seek(base + uint32_t(e.value));
      parseMakerNote(c, base);
    }
    c.Stream->seek(save);
  }
}

// Writes straight into the context, unlike the main directories, whose sizes IERawParseTIFF holds
// in locals. When several sub-directories give a size or data offset, the last one parsed wins.
void parseSubIfd(TIERawContext& c, int64_t base) {
  int entries = std::min<int>(IERawGet2(c), kMaxEntries);
  while (entries-- > 0 && !c.Stream->atEnd()) {
    const IfdEntry e = readEntry(c);
    const int64_t save = c.Stream->tell();
    switch (e.tag) {
      case 256: c.RawWidth = e.value; break;
      case 257: c.RawHeight = e.value; break;
      case 259: c.TIFFCompression = e.value; break;
      case 262: c.KodakCompression = e.value; break;
      case 273:
        // A single strip has its offset in the entry; with more, the entry points to a list, whose
        // first item is taken.
        if (e.count == 1) {
          c.DataOffset = e.value;
        } else {
          c.Stream->seek(base + uint32_t(e.value));
          c.DataOffset = IERawGet4(c);
        }
        break;
      case 291:
        c.CurveOffset = e.value;
        c.CurveLength = e.count;
        break;
      default: break;
    }
    c.Stream->seek(save);
  }
}

bool isKodakMake(const char* make) { return strncasecmp(make, "KODAK", 5) == 0; }

}  // namespace

// Walks the chain of directories from the header at Base, with all stored offsets counted from
// there. Width, height and strip positions collect in locals, where later directories overwrite
// earlier ones, and the make decides afterwards which of them reach the context. The byte order
// found here stays in force for the caller.
void IERawParseTIFF(TIERawContext& c, int32_t Base) {
  Input& in = *c.Stream;
  const int64_t base = Base < 0 ? 0 : Base;
  in.seek(base);
  c.Order = IERawGet2(c);
  IERawGet2(c);
  int32_t width = 0, height = 0, stripOffset = 0, stripWord = 0;
  bool adobe = false;
  // Tiles alone make no raw file; Leaf's backs also write their own private
  // tags or "Leaf" in the maker's name.
  bool tiled = false, leafTags = false;
  int32_t tileWidth = 0, tileHeight = 0, tileOffset = 0;
  std::set<int64_t> visited;
  for (int ifds = 0; ifds < kMaxIfds; ++ifds) {
    const uint32_t next = uint32_t(IERawGet4(c));
    // The link is read where the stream stands: first in the header, later just behind the last
    // entry, which is why every entry ends by seeking back to save.
    if (next == 0) break;
    const int64_t at = base + next;
    if (at >= in.size() || !visited.insert(at).second) break;
    in.seek(at);
    int entries = std::min<int>(IERawGet2(c), kMaxEntries);
    while (entries-- > 0 && !in.atEnd()) {
      const IfdEntry e = readEntry(c);
      const int64_t save = in.tell();
      const int64_t valueAt = base + uint32_t(e.value);
      // Texts of up to 4 bytes stand in the entry itself (a model such as "E-1").
      const bool inlineText = e.type == 2 && e.count <= 4;
      // Puts the stream on the data before the switch, so the cases can read at once.
      in.seek(inlineText ? e.valueField : valueAt);
      switch (e.tag) {
        case 17: c.CameraRed = e.value / 256.0f; break;
        case 18: c.CameraBlue = e.value / 256.0f; break;
        case 256: width = e.value; break;
        case 257: height = e.value; break;
        case 271: readText(c, c.Make); break;
        case 272: readText(c, c.Model); break;
        case 273:
          // Keeps both readings of the entry: the value as the offset itself, and the word it
          // points to as the first item of a list. The make tests below choose between them.
          stripOffset = e.value;
          stripWord = IERawGet4(c);
          break;
        case 274: c.Flip = kOrientation[(e.value - 1) & 7]; break;
        case 291:
          c.CurveOffset = e.value;
          c.CurveLength = e.count;
          break;
        case 305: {
          char software[64];
          readText(c, software);
          // Files re-written by Adobe's converter keep no usable raw layout.
          if (startsWith(software, "Adobe")) {
            c.Make[0] = 0;
            adobe = true;
          }
          break;
        }
        case 324:
          // The size is copied now, because a later directory may overwrite width and height. Tags
          // 256 and 257 precede 324 in ascending order, so both belong to the tiles.
          tiled = true;
          tileWidth = width;
          tileHeight = height;
          tileOffset = e.count == 1 ? e.value : IERawGet4(c);
          break;
        case 34303:  // Leaf's private tags: the back's identity, white balance, metadata ("PKTS")
        case 34306:
        case 34310: leafTags = true; break;
        case 330: {
          const int limit = isKodakMake(c.Make) ? 2 : kMaxSubIfds;
          const int n = e.count < limit ? e.count : limit;
          std::set<int64_t> seen;
          for (int i = 0; i < n; ++i) {
            // A single offset sits in the entry's last four bytes, just before save. Otherwise
            // item i of the list is at valueAt + 4 x i, and each pass seeks anew because
            // parseSubIfd moves the stream.
            in.seek(e.count == 1 ? save - 4 : valueAt + 4 * int64_t(i));
            const int64_t sub = base + uint32_t(IERawGet4(c));
            if (sub >= in.size() || !seen.insert(sub).second) continue;
            in.seek(sub);
            parseSubIfd(c, base);
          }
          break;
        }
        case 33405: readText(c, c.Model2); break;
        case 34665: parseExif(c, base); break;
        default: break;
      }
      in.seek(save);
    }
  }
  if (tiled && (leafTags || std::strstr(c.Make, "Leaf") != nullptr)) {
    setText(c.Make, "Leaf");
    c.RawWidth = tileWidth;
    c.RawHeight = tileHeight;
    c.DataOffset = tileOffset;
  }
  // Cleared once more, since a later directory or the tile rule above may have filled Make again.
  // Unless the size test below names it, IERawIdentify then rejects the file.
  if (adobe) c.Make[0] = 0;
  if (startsWith(c.Make, "OLYMPUS")) {
    setText(c.Make, "OLYMPUS");
    c.RawWidth = width;
    c.RawHeight = (height + 1) & ~1;
    c.DataOffset = stripWord;
  }
  if (std::strcmp(c.Make, "Canon") == 0 && std::strcmp(c.Model, "EOS D2000C") != 0) c.DataOffset = stripOffset;
  if (c.Make[0] == 0 && width == 680 && height == 680) {
    setText(c.Make, "Imacon");
    setText(c.Model, "Ixpress");
  }
}

namespace {

// A zero divisor leaves no hint (0), never the undivided word: that would be
// taken as a multiplier hundreds of times too large.
void readCanonBlock(TIERawContext& c) {
  // Red is the second word over the first, blue the third over the fourth: 1000, 2000, 1500, 1000
  // give 2 and 1.5.
  const float a = IERawGet2(c), b = IERawGet2(c), d1 = IERawGet2(c), d2 = IERawGet2(c);
  c.CameraRed = a != 0 ? b / a : 0;
  c.CameraBlue = d2 != 0 ? d1 / d2 : 0;
}

// Unpacks 8 x 8 samples of 10 or 12 bits into WhiteTable, from which IERawScaleColors averages
// each filter colour. A header that does not fit returns early and leaves the table as it was.
void parseCanonWhite(TIERawContext& c) {
  static constexpr uint16_t kKey[2] = {0x0C31, 0x4FB6};
  IERawGet2(c);
  if (IERawGet4(c) != 0x80008 || IERawGet4(c) == 0) return;
  const int bits = IERawGet2(c);
  if (bits != 10 && bits != 12) return;
  uint64_t buffer = 0;
  int valid = 0, word = 0;
  for (int row = 0; row < 8; ++row)
    for (int col = 0; col < 8; ++col) {
      // buffer takes 16 bits at a time, each word XORed with the two keys in turn, and valid
      // counts the unused low bits. At 10 bits the first word leaves 6, too few, so the next one
      // raises valid to 22.
      if (valid < bits) {
        buffer = (buffer << 16) | (IERawGet2(c) ^ kKey[word++ & 1]);
        valid += 16;
      }
      // Brings both depths to a 14-bit scale: a 10-bit 1023 becomes 16368 and a 12-bit 4095
      // becomes 16380, which still fits in int16_t.
      c.WhiteTable[row][col] = int16_t(((buffer >> (valid - bits)) & ((1u << bits) - 1)) << (14 - bits));
      valid -= bits;
    }
}

// The last four bytes of a heap give the position of its directory, counted from the heap's start,
// as are the positions of its records. Nested heaps are parsed by recursion. CIFFDepth is raised
// on entry and must be lowered on every way out.
void parseCiffHeap(TIERawContext& c, int64_t offset, int64_t length) {
  Input& in = *c.Stream;
  if (++c.CIFFDepth > kMaxCiffDepth) {
    --c.CIFFDepth;
    return;
  }
  in.seek(offset + length - 4);
  const int64_t dir = offset + uint32_t(IERawGet4(c));
  if (offset + length - 4 >= in.size() || dir >= in.size()) {
    --c.CIFFDepth;
    return;
  }
  in.seek(dir);
  int records = std::min<int>(IERawGet2(c), kMaxEntries);
  while (records-- > 0 && c.CIFFRecords++ < kMaxCiffRecords) {
    const int type = IERawGet2(c);
    const int32_t len = IERawGet4(c);
    const int64_t at = offset + uint32_t(IERawGet4(c));
    const int64_t save = in.tell();
    if (save > in.size()) break;
    in.seek(at);
    switch (type) {
      case 0x080a: {
        readText(c, c.Make);
        // The model follows the zero byte that ends the make: after a make of 5 letters it starts
        // at at + 6.
        in.seek(at + int64_t(std::strlen(c.Make)) + 1);
        readText(c, c.Model);
        break;
      }
      case 0x102a:
        in.seek(at + 14);
        c.WhiteIndex = IERawGet2(c);
        // Depends on Model, so the record with the make and model has to come earlier in the walk;
        // the same holds for the other model tests here.
        if (c.WhiteIndex == 6 && (std::strcmp(c.Model, "Canon EOS DIGITAL REBEL") == 0 ||
                                  std::strcmp(c.Model, "Canon EOS 300D DIGITAL") == 0))
          c.WhiteIndex = 7;
        break;
      case 0x102c:
        if (std::strcmp(c.Model, "Canon PowerShot G1") == 0 || std::strcmp(c.Model, "Canon PowerShot Pro90 IS") == 0) {
          in.seek(at + 120);
          c.WhiteTable[0][1] = int16_t(IERawGet2(c) << 4);
          c.WhiteTable[0][0] = int16_t(IERawGet2(c) << 4);
          c.WhiteTable[1][0] = int16_t(IERawGet2(c) << 4);
          c.WhiteTable[1][1] = int16_t(IERawGet2(c) << 4);
        } else {
          in.seek(at + 100);
          // Index 6 with a zero word here means that this record has no usable block; 15 then
          // makes record 0x1030 supply the white table instead. The else branch seeks again
          // because the test may have consumed four bytes.
          if (c.WhiteIndex == 6 && IERawGet4(c) == 0) {
            c.WhiteIndex = 15;
          } else {
            in.seek(at + 100);
            readCanonBlock(c);
          }
        }
        break;
      case 0x0032:
        if (std::strcmp(c.Model, "Canon EOS D30") == 0) {
          in.seek(at + 72);
          readCanonBlock(c);
        } else if (c.CameraRed == 0) {
          static constexpr int kStep[6] = {1, 2, 3, 4, 5, 1};
          // Blocks are four 16-bit words, 8 bytes apart. Index 2 maps to step 3, so its block
          // starts at at + 104; an index outside the table uses the first block.
          const int step = c.WhiteIndex >= 0 && c.WhiteIndex < 6 ? kStep[c.WhiteIndex] : 0;
          in.seek(at + 80 + 8 * step);
          readCanonBlock(c);
        }
        break;
      case 0x10a9: {
        static constexpr int kRemap[10] = {0, 1, 3, 4, 5, 6, 0, 0, 2, 8};
        int index = c.WhiteIndex;
        if (std::strcmp(c.Model, "Canon EOS 10D") == 0 && index >= 0 && index < 10) index = kRemap[index];
        in.seek(at + 2 + 8 * int64_t(index));
        const float w[4] = {float(IERawGet2(c)), float(IERawGet2(c)), float(IERawGet2(c)), float(IERawGet2(c))};
        c.CameraRed = w[1] != 0 ? w[0] / w[1] : 0;
        c.CameraBlue = w[2] != 0 ? w[3] / w[2] : 0;
        break;
      }
      case 0x1030:
        if (c.WhiteIndex > 14) parseCanonWhite(c);
        break;
      case 0x1031:
        in.seek(at + 2);
        c.RawWidth = IERawGet2(c);
        c.RawHeight = IERawGet2(c);
        break;
      case 0x180e: c.Timestamp = IERawGet4(c); break;
      // The value sits in the record itself, in the field that otherwise holds the length.
      case 0x580e: c.Timestamp = len; break;
      case 0x1810: {
        in.seek(at + 12);
        const int32_t rotation = IERawGet4(c);
        c.Flip = rotation == 90 ? 6 : rotation == 180 ? 3 : rotation == 270 ? 5 : c.Flip;
        break;
      }
      case 0x1835: c.CRWTable = IERawGet4(c); break;
      default:
        // These two type groups are heaps inside the heap, and their offsets count from their own
        // start.
        if ((type >> 8) == 0x28 || (type >> 8) == 0x30) parseCiffHeap(c, at, uint32_t(len));
        break;
    }
    in.seek(save);
  }
  --c.CIFFDepth;
}

}  // namespace

void IERawParseCIFF(TIERawContext& c, int32_t Offset, int32_t Length) {
  c.WhiteIndex = 0;
  c.CIFFDepth = 0;
  c.CIFFRecords = 0;
  parseCiffHeap(c, Offset, Length);
  // IERawScaleColors takes -1 as a request to balance from the picture itself, even when the
  // camera's balance was asked for.
  if (c.WhiteIndex == 0 && std::strcmp(c.Model, "Canon EOS D30") == 0) c.CameraRed = -1;
}

// Reads a text header of key=value lines up to "EOHD". Keys are compared with their padding
// spaces, and a line without "=" counts as the value 0.
void IERawParseRollei(TIERawContext& c) {
  Input& in = *c.Stream;
  in.seek(0);
  int64_t tx = 0, ty = 0, offset = 0;
  for (;;) {
    // One text line of at most 127 bytes, as a line reader with a 128-byte buffer gives it.
    char line[128]{};
    int n = 0, ch = 0;
    while (n < 127 && (ch = in.getc()) >= 0) {
      line[n++] = char(ch);
      if (ch == '\n') break;
    }
    if (n == 0) break;  // the end of the file without "EOHD"
    if (std::strncmp(line, "EOHD", 4) == 0) break;
    char* value = std::strchr(line, '=');
    if (value) *value++ = 0;
    else value = line + std::strlen(line);
    const long v = std::strtol(value, nullptr, 10);
    if (std::strcmp(line, "HDR") == 0) offset = v;
    if (std::strcmp(line, "X  ") == 0) c.RawWidth = int32_t(v);
    if (std::strcmp(line, "Y  ") == 0) c.RawHeight = int32_t(v);
    if (std::strcmp(line, "TX ") == 0) tx = v;
    if (std::strcmp(line, "TY ") == 0) ty = v;
    if (ch < 0) break;
  }
  // The thumbnail (16-bit pixels) sits before the sensor data.
  if (tx < 0 || ty < 0 || tx > in.size() || ty > in.size() || offset < 0 || offset > INT32_MAX) return;
  // Two bytes per thumbnail pixel: an offset of 1024 and a 160 x 120 thumbnail put the sensor data
  // at 39424.
  const int64_t start = offset + tx * ty * 2;
  if (start < 0 || start > INT32_MAX) return;
  c.DataOffset = int32_t(start);
  setText(c.Make, "Rollei");
  setText(c.Model, "d530flex");
}

// The last four bytes point to the directory, which is scanned word by word for the tag of the
// camera properties. The sensor size comes from fixed positions near the start and is read even
// when that tag is missing.
void IERawParseFoveon(TIERawContext& c) {
  Input& in = *c.Stream;
  c.Order = 0x4949;
  in.seek(in.size() - 4);
  const int64_t dir = uint32_t(IERawGet4(c));
  if (dir >= in.size()) return;
  in.seek(dir);
  bool found = false;
  while (!in.atEnd())
    if (uint32_t(IERawGet4(c)) == 0x464d4143) {  // "CAMF"
      found = true;
      break;
    }
  if (found) {
    int64_t b = uint32_t(IERawGet4(c));
    in.seek(b + 8);
    // Passes the table of 8-byte entries to reach the texts: b = 1000 with 20 entries gives 1184.
    b += 8 * int64_t(uint32_t(IERawGet4(c))) + 24;
    // Only a span that ends before the directory holds names.
    if (b < dir && b >= 0) {
      std::vector<char> text(size_t((dir - b) / 2) + 1, 0);
      in.seek(b);
      // Characters take 16 bits and the low byte is kept. The extra element stays zero, so strlen
      // below stops inside the buffer.
      for (size_t i = 0; i + 1 < text.size(); ++i) text[i] = char(IERawGet2(c) & 0xFF);
      std::vector<const char*> parts;
      for (size_t i = 0; i + 1 < text.size();) {
        parts.push_back(&text[i]);
        i += std::strlen(&text[i]) + 1;
      }
      // Texts alternate between name and value; a last name without a value is ignored.
      for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (std::strcmp(parts[i], "CAMMANUF") == 0) setText(c.Make, parts[i + 1]);
        if (std::strcmp(parts[i], "CAMMODEL") == 0) setText(c.Model, parts[i + 1]);
        if (std::strcmp(parts[i], "TIME") == 0) c.Timestamp = int32_t(std::strtol(parts[i + 1], nullptr, 10));
      }
    }
  }
  in.seek(248);
  c.RawWidth = IERawGet4(c);
  c.RawHeight = IERawGet4(c);
}

// Expects Model with the make already removed. One model can carry the compressed tag on plain
// data; it counts as plain when every sixteenth byte of the first 256 (15, 31, up to 255) is zero.
bool IERawNikonIsCompressed(TIERawContext& c) {
  if (c.TIFFCompression != 34713) return false;
  if (std::strcmp(c.Model, "D100") != 0) return true;
  uint8_t test[256];
  c.Stream->seek(c.DataOffset);
  c.Stream->read(test, 256);
  for (int i = 15; i < 256; i += 16)
    if (test[i]) return true;
  return false;
}

// True when 0, 85, 170 or 255, the bytes that repeat one pair of bits four times, makes up more
// than 400 of the 2000 bytes sampled.
bool IERawNikonE990Test(TIERawContext& c) {
  int histogram[256]{};
  uint8_t bytes[2000];
  c.Stream->seek(2383920);
  c.Stream->read(bytes, 2000);
  for (uint8_t b : bytes) ++histogram[b];
  for (int v : {0, 85, 170, 255})
    if (histogram[v] > 400) return true;
  return false;
}

// In each of the first 1024 groups of 12 bytes, bits 4 and 5 of bytes 2, 4, 7 and 9 and bits 0 and
// 1 of bytes 1, 6, 8 and 11 must be set. One exception is enough for false.
bool IERawNikonE2100Test(TIERawContext& c) {
  uint8_t t[12];
  c.Stream->seek(0);
  for (int i = 0; i < 1024; ++i) {
    c.Stream->read(t, 12);
    if (((t[2] & t[4] & t[7] & t[9]) >> 4 & t[1] & t[6] & t[8] & t[11] & 3) != 3) return false;
  }
  return true;
}

// False means that the file's last 424 bytes are all zero.
bool IERawMinoltaZ2Test(TIERawContext& c) {
  uint8_t tail[424];
  c.Stream->seek(c.Stream->size() - 424);
  c.Stream->read(tail, 424);
  for (uint8_t b : tail)
    if (b) return true;
  return false;
}

void IERawInitContext(TIERawContext& c) {
  c.BitBuffer = 0;
  c.BitCount = 0;
  c.PadIndex = 0;
  c.FreeNode = 0;
}

// Tells the container by its first 32 bytes, lets the matching parser fill the context, then
// normalises make and model before IERawCameraParameters uses them. An empty Make after all this
// is the sign of an unrecognised file and returns 1.
int32_t IERawIdentify(TIERawContext& c) {
  Input& in = *c.Stream;
  c.RawHeight = c.RawWidth = c.Flip = 0;
  std::memset(c.Make, 0, sizeof c.Make);
  std::memset(c.Model, 0, sizeof c.Model);
  std::memset(c.Model2, 0, sizeof c.Model2);
  std::memset(c.WhiteTable, 0, sizeof c.WhiteTable);
  // The parsers set what they find and nothing else, so old values would pass for new ones;
  // parseCiffHeap also tests CameraRed for 0 to see whether a hint exists.
  c.CameraRed = c.CameraBlue = 0;
  c.Timestamp = c.DataOffset = c.CurveOffset = c.CurveLength = c.TIFFCompression = c.KodakCompression = 0;
  c.ZeroAfterFF = 0;
  c.CRWTable = 0;

  in.seek(0);
  c.Order = 0;
  c.Order = IERawGet2(c);  // read big-endian: any value but "II"
  const int32_t hlen = IERawGet4(c);
  in.seek(0);
  in.read(c.Head, 32);
  c.FileSize = in.size();
  const uint8_t* head = c.Head;
  const char* h = reinterpret_cast<const char*>(head);

  // Searched before the byte-order tests, because this marker starts with "MM" and would otherwise
  // pass for a TIFF header.
  const void* phase = memmem(head, 32, "MMMMRawT", 8);
  if (phase) {
    setText(c.Make, "Phase One");
    c.DataOffset = int32_t(static_cast<const uint8_t*>(phase) - head);
    in.seek(c.DataOffset + 8);
    const int64_t skip = uint32_t(IERawGet4(c));
    in.skip(skip + 136);
    c.RawWidth = IERawGet4(c);
    in.skip(12);
    c.RawHeight = IERawGet4(c);
  } else if ((c.Order == 0x4949 || c.Order == 0x4D4D) && std::memcmp(head + 6, "HEAPCCDR", 8) != 0) {
    IERawParseTIFF(c, 0);
    // For this make the raw width can only come from a sub-directory; without one, the emptied
    // Make has the file rejected.
    if (startsWith(c.Make, "NIKON") && c.RawWidth == 0) c.Make[0] = 0;
  } else if (c.Order == 0x4949 || c.Order == 0x4D4D) {
    c.DataOffset = hlen;
    IERawParseCIFF(c, hlen, int32_t(std::min<int64_t>(c.FileSize - hlen, INT32_MAX)));
  } else if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF && head[3] == 0xE1 &&
             std::memcmp(head + 6, "Exif", 4) == 0) {
    in.seek(4);
    const int64_t length = IERawGet2(c);
    in.seek(4 + length);
    // The first segment ends at 4 + length. An 0xFF there starts another JPEG marker, so this is
    // an ordinary picture and Make stays empty. Otherwise the TIFF header inside the Exif segment
    // is parsed, 12 bytes into the file.
    if (in.getc() != 0xFF) IERawParseTIFF(c, 12);
  } else if (head[0] == 'B' && (head[1] == 'M' || head[1] == 'R')) {
    bool nucore = head[1] == 'R';
    if (head[1] == 'M') {
      c.DataOffset = 4096;
      c.Order = 0x4949;
      in.seek(38);
      if (IERawGet4(c) == 2834 && IERawGet4(c) == 2834) {
        setText(c.Model, "BMQ");
        nucore = true;
      }
    } else {
      setText(c.Model, "RAW");
    }
    if (nucore) {
      setText(c.Make, "Nucore");
      c.Order = 0x4949;
      in.seek(10);
      c.DataOffset = offsetPlus(c.DataOffset, IERawGet4(c));
      IERawGet4(c);
      c.RawWidth = IERawGet4(c);
      c.RawHeight = IERawGet4(c);
      if (c.Model[0] == 'B' && c.RawWidth == 2597) {
        // Corrects the width by one and takes back the 4096 bytes that were assumed above.
        c.RawWidth = 2598;
        c.DataOffset = offsetPlus(c.DataOffset, -4096);
      }
    }
  } else if (std::memcmp(head + 25, "ARECOYK", 7) == 0) {
    setText(c.Make, "CONTAX");
    setText(c.Model, "N DIGITAL");
  } else if (std::memcmp(h, "FUJIFILM", 8) == 0) {
    in.seek(84);
    IERawParseTIFF(c, offsetPlus(IERawGet4(c), 12));
    // The embedded TIFF has set its own byte order; the outer header is big-endian, so this must
    // come before the data offset is read.
    c.Order = 0x4D4D;
    in.seek(100);
    c.DataOffset = IERawGet4(c);
  } else if (std::memcmp(h, "DSC-Image", 9) == 0) {
    IERawParseRollei(c);
  } else if (std::memcmp(h, "FOVb", 4) == 0) {
    IERawParseFoveon(c);
  } else if (std::memcmp(h, "\0MRM", 4) == 0) {
    IERawParseTIFF(c, 48);
    in.seek(4);
    c.DataOffset = offsetPlus(IERawGet4(c), 8);
    in.seek(24);
    c.RawHeight = IERawGet2(c);
    c.RawWidth = IERawGet2(c);
    in.seek(12);
    in.skip(int64_t(uint32_t(IERawGet4(c))) + 4);
    in.skip(int64_t(uint32_t(IERawGet4(c))) + 12);
    const float a = IERawGet2(c), b = IERawGet2(c), cc = IERawGet2(c), d = IERawGet2(c);
    c.CameraRed = b != 0 ? a / b : 0;
    c.CameraBlue = cc != 0 ? d / cc : 0;
  } else {
    for (const auto& row : kFileSizes)
      if (c.FileSize == row.size) {
        setText(c.Make, row.make);
        setText(c.Model, row.model);
        break;
      }
  }

  for (const char* maker : kMakers)
    if (std::strstr(c.Make, maker)) setText(c.Make, maker);
  if (startsWith(c.Make, "KODAK")) c.Make[16] = c.Model[16] = 0;
  for (char* text : {c.Make, c.Model}) {
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ') text[--n] = 0;
  }
  // Needs the short make and the trimmed spaces from above to recognise the prefix. The make and
  // one separator are cut from the model, unless nothing would follow; memmove is used because the
  // ranges overlap.
  const size_t makeLength = std::strlen(c.Make);
  if (makeLength > 0 && std::strncmp(c.Model, c.Make, makeLength) == 0 && c.Model[makeLength] != 0)
    std::memmove(c.Model, c.Model + makeLength + 1, std::strlen(c.Model + makeLength + 1) + 1);
  if (c.Make[0] == 0) return fail("camera RAW: no camera make in the file"), 1;
  return IERawCameraParameters(c);
}
