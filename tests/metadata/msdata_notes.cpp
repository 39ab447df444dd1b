// Maker notes built byte by byte: one fixture per maker layout, the Canon sub-fields,
// trace lines and hostile notes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "metadata/msData.h"
#include "tests/metadata/exifdata_builders.h"

namespace {

// A maker directory after a header of the maker's own. Values longer than four bytes follow
// the directory; their offsets X are written so that X + origin is their note position.
class Note {
 public:
  // The origin is the note position of offset 0. It is 1 when offsets count from the start of the
  // note, and 11 when they count from an inner TIFF header that follows ten bytes of the maker's
  // own.
  Note(bool bigEndian, std::string header, int64_t origin)
      : be_(bigEndian), header_(std::move(header)), origin_(origin) {}

  // The bytes must already be in the note's byte order. Whether they go into the entry or behind
  // the directory is decided later, in bytes().
  Note& value(uint16_t tag, uint16_t format, uint32_t count, const std::string& bytes) {
    entries_.push_back({tag, format, count, bytes, false, 0});
    return *this;
  }
  // An entry whose count and value field are written as given.
  Note& rawEntry(uint16_t tag, uint16_t format, uint32_t count, uint32_t field) {
    // The value stays empty, so bytes() appends nothing for this entry; a test can claim a size or
    // offset that the note does not back up.
    entries_.push_back({tag, format, count, {}, true, field});
    return *this;
  }
  Note& shorts(uint16_t tag, std::initializer_list<uint16_t> v) {
    std::string b;
    for (uint16_t x : v) put16(b, x);
    // The count is the number of values, not of bytes: three shorts give 3 and six bytes.
    return value(tag, 3, uint32_t(v.size()), b);
  }
  Note& longValue(uint16_t tag, uint32_t v) {
    std::string b;
    put32(b, v);
    return value(tag, 4, 1, b);
  }
  Note& rationals(uint16_t tag, std::initializer_list<std::pair<uint32_t, uint32_t>> v) {
    std::string b;
    for (auto [n, d] : v) {
      put32(b, n);
      put32(b, d);
    }
    // One rational counts once although it takes two longs, so each pair adds eight bytes and 1 to
    // the count.
    return value(tag, 5, uint32_t(v.size()), b);
  }
  Note& ascii(uint16_t tag, const std::string& text) {
    // The count includes the closing NUL, so "MODE2" counts 6 and no longer fits the four-byte
    // value field.
    return value(tag, 2, uint32_t(text.size() + 1), text + std::string(1, '\0'));
  }
  // No terminator is added here; the count is exactly the number of bytes handed over.
  Note& undefined(uint16_t tag, const std::string& bytes) { return value(tag, 7, uint32_t(bytes.size()), bytes); }

  // 1-based note position of the directory.
  int64_t directoryPosition() const { return int64_t(header_.size()) + 1; }

  std::string bytes() const {
    std::string out = header_;
    put16(out, uint16_t(entries_.size()));
    // Long values start after the entry count (2), the entries (12 each) and the next-directory
    // offset (4). An eight-byte header and two entries give 9 + 2 + 24 + 4 = 39.
    int64_t valuePos = directoryPosition() + 2 + 12 * int64_t(entries_.size()) + 4;
    std::string values;
    for (const E& e : entries_) {
      put16(out, e.tag);
      put16(out, e.format);
      put32(out, e.count);
      if (e.raw) {
        put32(out, e.field);
      } else if (e.bytes.size() > 4) {
        // Turns the note position into the offset a maker would store. With one entry, no header
        // and origin -31, the value lies at 19 and the offset is 50; the block position 50 + 9 =
        // 59 is the note's start 41 plus 18.
        put32(out, uint32_t(valuePos - origin_));
        // Values follow one another without padding, so valuePos must grow by exactly the bytes
        // appended or later offsets would point beside their values.
        valuePos += int64_t(e.bytes.size());
        values += e.bytes;
      } else {
        // A short value is left-aligned in the field and filled up with zeros, in either byte
        // order.
        out += e.bytes + std::string(4 - e.bytes.size(), '\0');
      }
    }
    // No further directory follows. These four bytes are already counted in valuePos and cannot be
    // left out.
    put32(out, 0);
    return out + values;
  }

  void put16(std::string& s, uint16_t v) const {
    if (be_) {
      s += char(v >> 8);
      s += char(v);
    } else {
      s += char(v);
      s += char(v >> 8);
    }
  }
  void put32(std::string& s, uint32_t v) const {
    // The highest byte goes first in Motorola order and the lowest first in Intel order; the cast
    // to char keeps the low eight bits of the shifted value.
    for (int i = 0; i < 4; ++i) s += char(be_ ? v >> (24 - 8 * i) : v >> (8 * i));
  }

 private:
  // raw decides which member counts: field is written as it stands when it is set, otherwise bytes
  // are placed inline or by offset.
  struct E {
    uint16_t tag, format;
    uint32_t count;
    std::string bytes;
    bool raw;
    uint32_t field;
  };
  bool be_;
  std::string header_;
  int64_t origin_;
  std::vector<E> entries_;
};

// Where the fixtures put the note inside the block, and the matching origin of offsets
// that count from the EXIF block's TIFF header (JPEG: position = offset + 9).
constexpr int64_t kNotePosition = 41;
// A block position is X + 9, and note position 1 is block position 41, so the note position is X +
// 9 - 40 = X - 31.
constexpr int64_t kBlockOrigin = 10 - kNotePosition;
// The same sum for a buffer whose positions are 16 lower: X - 7 in the block, hence X - 47 in the
// note.
constexpr int64_t kTiffBlockOrigin = 10 - (kNotePosition + 16);

// The defaults describe the commonest case, an EXIF 2.2 JPEG in Intel order, so many cases give
// just the make. The members are filled by position, so their order matters to the tables below.
struct Camera {
  const char* make;
  const char* version = "0220";
  const char* model = "";
  bool fromTiff = false;
  bool bigEndian = false;  // the block's byte order
};

// A copy of what the decoder left behind, as the image and its info end with decode(). The two
// "After" members show whether the decoder put back the state it changes while reading.
struct Decoded {
  bool read = false;
  std::string trace;
  std::vector<TTagEntry> listed;
  bool bigEndianAfter = false;
  std::string rawBytesAfter;
  std::string errStr;
};

// Runs the maker-note decoder on a note placed at kNotePosition of a block.
Decoded decode(const Camera& cam, const std::string& note, std::string block = {}) {
  // The info object reports errors through its parent image, so img has to exist first and ErrStr
  // is read from there at the end.
  TimgData img;
  TImageInfo info(&img, 255);
  // Without a block of the caller's, 40 filler bytes put the note at position 41 and 16 bytes
  // follow it. A caller that passes a block has to place the note at 41 itself.
  if (block.empty()) block = std::string(size_t(kNotePosition - 1), 'b') + note + std::string(16, 'e');
  info.RawBytes = block;
  info.BigEndian = cam.bigEndian;
  info.FromTiff = cam.fromTiff;
  info.MakeText = cam.make;
  info.VersionText = cam.version;
  info.ModelText = cam.model;
  // The decoder gets the note twice, as bytes of its own and as a position in the block; the
  // second is needed for values that lie outside the note.
  info.MakerNoteBytes = note;
  info.MakerNotePosition = int(kNotePosition);
  Decoded d;
  d.read = DecodeMakerNoteOf(info, cam.fromTiff);
  d.trace = info.MakerTrace;
  // Kind 1 marks maker entries, which separates them from other tags in the shared list.
  for (const TTagEntry& e : info.TagList)
    if (e.Kind == 1) d.listed.push_back(e);
  d.bigEndianAfter = info.BigEndian;
  d.rawBytesAfter = info.RawBytes;
  d.errStr = img.ErrStr;
  return d;
}

// The length is spelled out because the text holds NULs. Ten bytes come before the inner header,
// so its offset 8 leads to note position 11 + 8 = 19, right behind these 18 bytes.
const std::string kNikonInnerTiff = std::string("Nikon\0\x02\x10\0\0MM\0\x2A\0\0\0\x08", 18);
// The inner header in Intel order, as Coolpix cameras write it.
const std::string kNikonInnerTiffIntel = std::string("Nikon\0\x02\x10\0\0II\x2A\0\x08\0\0\0", 18);

Note nikonNewNote(bool bigEndian = true) {
  // The inner header and the entries have to agree on the byte order, so one flag picks both. Tag
  // 0x0010 and tag 0x0F00 add neither a trace line nor a listed entry, which leaves three of the
  // five. The lens value is traced as 180/10 = 18.0 up to 45/10 = 4.5.
  return Note(bigEndian, bigEndian ? kNikonInnerTiff : kNikonInnerTiffIntel, 11)
      .shorts(0x0002, {0, 200})
      .rationals(0x0084, {{180, 10}, {700, 10}, {35, 10}, {45, 10}})
      .ascii(0x008D, "MODE2")
      .shorts(0x0010, {1})
      .undefined(0x0F00, "skipped bytes");
}
const char* const kNikonNewTrace =
    "\r\nISO Speed = 0, 200\r\nLens information = 18.0-70.0(mm)  F3.5-F4.5\r\nColor Mode = Mode 2 (Adobe RGB)";

Note canonNote(int64_t origin) {
  // The first value of tag 0x0001 is the array's size in bytes, 8 x 2 = 16. In tag 0x000F the high
  // byte is the function and the low byte its setting: 0x0101 is function 1 set to 1, 0x0300
  // function 3 set to 0. Tag 0x0000 gives no line.
  return Note(false, "", origin)
      .shorts(0x0000, {0, 0, 0})
      .shorts(0x0001, {16, 2, 100, 3, 0, 1, 0, 0})
      .ascii(0x0006, "IMG:PowerShot S40 JPEG")
      .shorts(0x000F, {1, 0x0101, 0x0300});
}
// The array has eight values, so the lines end with the focus mode; settings further on in the
// layout are left out rather than shown as zero. The value at index 6 has no line.
const char* const kCanonExposureLines =
    "\r\nMacro mode = Normal\r\nSelf Timer = 100\r\nCompression Rate = Fine\r\nFlash Mode = Not fired"
    "\r\nDrive Mode = Continuous\r\nFocus Mode = One-Shot";
const char* const kCanonFunctionLines = "\r\nNoise Reduction = On\r\nMirror Lockup = Disable";

TEST(MakerNotes, EachMakerLayoutReadsItsDirectory) {
  // The layout depends on the make and, for some makers, also on the EXIF version, the model or
  // the note's first bytes. Trace lines and listed entries are counted apart because they can
  // differ: the older Casio note gives three lines but two entries.
  const struct {
    const char* name;
    Camera cam;
    std::string note;
    bool read;
    std::string trace;
    size_t listed;
  } cases[] = {
      {"Nikon, EXIF 2.2: inner TIFF header", {"NIKON CORPORATION", "0220", "NIKON D70", false, true}, nikonNewNote().bytes(),
       true, kNikonNewTrace, 3},
      // The note's own TIFF header decides its byte order, not the block around it.
      {"Nikon, Intel inner header in a Motorola block", {"NIKON", "0220", "COOLPIX P1", false, true},
       nikonNewNote(false).bytes(), true, kNikonNewTrace, 3},
      {"Nikon, Motorola inner header in an Intel block", {"NIKON CORPORATION", "0220", "NIKON D70", false, false},
       nikonNewNote().bytes(), true, kNikonNewTrace, 3},
      {"Nikon D-series NEF without version", {"NIKON", "", "NIKON D1X", true, true}, nikonNewNote().bytes(), true,
       kNikonNewTrace, 3},
      {"Nikon, older note that begins with Nikon", {"NIKON", "0210", "E995"},
       Note(false, std::string("Nikon\0\x01\0", 8), kBlockOrigin)
           .shorts(0x0003, {5})
           .shorts(0x0009, {1})
           .ascii(0x0008, "AF-C  ")
           .bytes(),
       true, "\r\nQuality = SXGA Normal\r\nFocus = \"AF-C  \"", 2},
      {"Nikon, note without header", {"NIKON", "", "E5700", false, true},
       Note(true, "", kBlockOrigin).ascii(0x0003, "COLOR").shorts(0x0002, {0, 100}).bytes(), true,
       "\r\nColor Mode = \"COLOR\"\r\nISO Speed = 0, 100", 2},
      {"Olympus", {"OLYMPUS OPTICAL CO.,LTD"},
       Note(false, std::string("OLYMP\0\x01\0", 8), kBlockOrigin)
           .shorts(0x0201, {3})
           .shorts(0x0203, {0})
           .ascii(0x0207, "SX755")
           .bytes(),
       true, "\r\nJpegQual = SHQ\r\nFirmware = \"SX755\"", 2},
      {"Casio, note that begins with QVC", {"CASIO COMPUTER CO.,LTD.", "0220", "", false, true},
       Note(true, std::string("QVC\0\0\0", 6), kBlockOrigin).shorts(0x0008, {2}).ascii(0x3006, "Tokyo").bytes(),
       true, "\r\nQuality = Super Fine\r\nTime Zone = \"Tokyo\"", 2},
      {"Casio, older note", {"CASIO", "0220", "", false, true},
       Note(true, "", kBlockOrigin)
           .shorts(0x0001, {5})
           .shorts(0x0014, {250})
           .ascii(0x0100, "hello!")
           .bytes(),
       true, "\r\nRecordingMode = Landscape\r\nCCDSensitivity = +2.0\r\nUnknown = \"hello!\"", 2},
      {"Fuji: Intel order inside a Motorola block", {"FUJIFILM", "0220", "", false, true},
       Note(false, std::string("FUJIFILM\x0C\0\0\0", 12), 1)
           .undefined(0x0000, "0130")
           .shorts(0x1001, {3})
           .ascii(0x1000, "NORMAL ")
           .bytes(),
       true, "\r\nVersion = \"0130\"\r\nSharpness = Normal\r\nQuality = \"NORMAL \"", 2},
      {"Canon", {"Canon"}, canonNote(kBlockOrigin).bytes(), true,
       std::string(kCanonExposureLines) + "\r\nExposureInfo1 = 16, 2, 100, 3, 0, 1, 0, 0" +
           "\r\nImageType = \"IMG:PowerShot S40 JPEG\"" + kCanonFunctionLines + "\r\nCustomFunctions = 1, 257, 768",
       3},
      {"Canon in a TIFF block", {"Canon", "0220", "", true}, canonNote(kTiffBlockOrigin).bytes(), true,
       std::string(kCanonExposureLines) + "\r\nExposureInfo1 = 16, 2, 100, 3, 0, 1, 0, 0" +
           "\r\nImageType = \"IMG:PowerShot S40 JPEG\"" + kCanonFunctionLines + "\r\nCustomFunctions = 1, 257, 768",
       3},
      {"Epson", {"SEIKO EPSON CORP."},
       Note(false, std::string("EPSON\0\x01\0", 8), kBlockOrigin)
           .longValue(0x020B, 640)
           .ascii(0x0209, "PhotoPC")
           .ascii(0x020A, "Caf\xE9 \x01")
           .bytes(),
       true, "\r\nWidth = 640\r\nCameraID = \"PhotoPC\"\r\nComments = \"Caf\xC3\xA9 .\"", 3},
      {"Sanyo", {"SANYO Electric Co.,Ltd.", "0220", "", false, true},
       Note(true, std::string("SANYO\0\x01\0", 8), kBlockOrigin)
           .rationals(0x0204, {{1, 1}})
           .undefined(0x0F00, "\x01\x02\x03")
           .bytes(),
       true, "\r\nDigiZoom = 1/1\r\nDataDump = \"...\"", 2},
      {"Minolta", {"Minolta Co., Ltd.", "0220", "", false, true},
       Note(true, "", kBlockOrigin).ascii(0x0000, "MLY0").undefined(0x0E00, "PrintIM").bytes(), true,
       "\r\nModelID = \"MLY0\"\r\nPIMdata = \"PrintIM\"", 1},  // tag 0 is traced, never listed
      {"a maker without a table", {"PENTAX Corporation"}, Note(true, "", kBlockOrigin).shorts(0x0001, {1}).bytes(),
       false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built exactly as decode() builds its default block, so that the bytes left afterwards can be
    // compared.
    const std::string block = std::string(size_t(kNotePosition - 1), 'b') + c.note + std::string(16, 'e');
    const Decoded d = decode(c.cam, c.note);
    EXPECT_EQ(d.read, c.read);
    EXPECT_EQ(d.trace, c.trace);
    EXPECT_EQ(d.listed.size(), c.listed);
    // A note may use another byte order than its block, as the Fuji one does. If the old order
    // were not put back, the EXIF entries after the note would be misread.
    EXPECT_EQ(d.bigEndianAfter, c.cam.bigEndian);
    EXPECT_EQ(d.rawBytesAfter, block);
    EXPECT_EQ(d.errStr, "");
  }
}

TEST(MakerNotes, ListedEntriesCarryTheRowAndTheValue) {
  const Decoded d = decode({"Canon"}, canonNote(kBlockOrigin).bytes());
  // The checks below index the list, so a wrong count has to end the test here.
  ASSERT_EQ(d.listed.size(), 3u);
  EXPECT_EQ(d.listed[0].Tag, 0x0001);
  EXPECT_EQ(d.listed[0].Name, "ExposureInfo1");
  EXPECT_EQ(d.listed[0].Format, 3);
  // Eight shorts of two bytes each; the raw value keeps the whole array even though the text is
  // made of sub-fields.
  EXPECT_EQ(d.listed[0].RawValue.size(), 16u);
  // An entry with sub-field lines lists its value text.
  EXPECT_EQ(d.listed[0].DisplayValue, "16, 2, 100, 3, 0, 1, 0, 0");
  // The quotes belong to the value text of maker strings, in the list as well as in the trace.
  EXPECT_EQ(d.listed[1].DisplayValue, "\"IMG:PowerShot S40 JPEG\"");
  EXPECT_EQ(d.listed[2].Name, "CustomFunctions");
}

// Sets the shared trace level for one scope and puts the former one back on leaving, even when a
// failed ASSERT returns early.
class TraceLevel {
 public:
  // The old level is saved in the initialiser, before the body overwrites it.
  explicit TraceLevel(int level) : saved_(ExifTraceLevel()) { SetExifTraceLevel(level); }
  ~TraceLevel() { SetExifTraceLevel(saved_); }

 private:
  int saved_;
};

TEST(MakerNotes, DetailedTraceLines) {
  TraceLevel level(1);
  // The 20-byte value exceeds the raw listing, which stops after 16 bytes with "..." while the
  // size still says 20. Start positions count within the note, not within the block.
  const Decoded olympus = decode({"OLYMPUS"}, Note(false, std::string("OLYMP\0\x01\0", 8), kBlockOrigin)
                                                  .shorts(0x0201, {3})
                                                  .undefined(0x0208, std::string(20, 'A'))
                                                  .bytes());
  // Directory at 9, entries at 11 and 23; the long value follows the directory (11 + 24 + 4).
  EXPECT_EQ(olympus.trace,
            "\r\ntag[$0201]: JpegQual = SHQ [size: 2] [raw: 03 00 ] [start: 19]"
            "\r\ntag[$0208]: Picture Info = \"AAAAAAAAAAAAAAAAAAAA\" [size: 20] "
            "[raw: 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 ...] [start: 39]");

  const Decoded canon =
      decode({"Canon"}, Note(false, "", kBlockOrigin).shorts(0x000F, {1, 0x0101, 0x0300}).bytes());
  // At this level the entry's own line comes before its sub-field lines; in the plain trace it
  // comes after them. The six value bytes start at 1 + 2 + 12 + 4 = 19.
  EXPECT_EQ(canon.trace, std::string("\r\ntag[$000F]: CustomFunctions = 1, 257, 768 [size: 6] "
                                     "[raw: 01 00 01 01 00 03 ] [start: 19]") +
                             kCanonFunctionLines);
}

TEST(MakerNotes, ValueBeyondTheNoteIsReadFromTheBlock) {
  // A value that lies past the note is read from the block where its offset points: offset
  // plus the block's offset base (9 in a JPEG, -7 in a TIFF buffer) for offsets of the EXIF
  // block, the bytes after the note for offsets that count from the note itself.
  const uint32_t offset = 200;
  // For the Olympus JPEG, offset 200 is block position 209 but note position 169, far behind a
  // note of 38 bytes. For the inner Nikon header it is note position 211 and so block position
  // 251.
  const struct {
    const char* name;
    Camera cam;
    std::string header;
    int64_t origin;  // of the note's offsets
    uint16_t tag;
    int64_t blockPosition;  // where offset 200 lies in the block
    const char* trace;
  } cases[] = {
      {"Olympus in a JPEG", {"OLYMPUS"}, std::string("OLYMP\0\x01\0", 8), kBlockOrigin, 0x0207, 9 + offset,
       "\r\nFirmware = \"FALLBACK\""},
      {"Canon in a JPEG", {"Canon"}, "", kBlockOrigin, 0x0006, 9 + offset, "\r\nImageType = \"FALLBACK\""},
      {"Canon in a TIFF buffer", {"Canon", "0220", "", true}, "", kTiffBlockOrigin, 0x0006, offset - 7,
       "\r\nImageType = \"FALLBACK\""},
      {"Olympus in a TIFF buffer", {"OLYMPUS", "0220", "", true}, std::string("OLYMP\0\x01\0", 8),
       kTiffBlockOrigin, 0x0207, offset - 7, "\r\nFirmware = \"FALLBACK\""},
      {"Nikon inner TIFF header", {"NIKON", "0220", "NIKON D70"}, kNikonInnerTiffIntel,
       11, 0x0003, kNotePosition - 1 + 11 + offset, "\r\nColor Mode = \"FALLBACK\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The count 9 covers "FALLBACK" and its NUL. The second entry points beyond the note and the
    // block and must leave no line.
    const std::string note = Note(false, c.header, c.origin)
                                 .rawEntry(c.tag, 2, 9, offset)
                                 .rawEntry(0x0209, 2, 9, 5000)  // in neither: not read
                                 .bytes();
    std::string block = std::string(size_t(kNotePosition - 1), 'b') + note;
    // The resize below has to lengthen the block; if it were longer already, the note itself would
    // be cut.
    ASSERT_LT(int64_t(block.size()), c.blockPosition);
    // Filling up to one byte less than the target makes the next byte appended the 1-based
    // blockPosition. A wrong offset base would land elsewhere and not give the text FALLBACK.
    block.resize(size_t(c.blockPosition - 1), 'x');
    block += std::string("FALLBACK\0", 9) + "tail";
    const Decoded d = decode(c.cam, note, block);
    EXPECT_EQ(d.trace, c.trace);
    EXPECT_EQ(d.rawBytesAfter, block);
  }
}

TEST(MakerNotes, ValueCallBacks) {
  // A call-back gets the value as text, with quotes around strings and commas between numbers, and
  // returns what is shown. The Canon ones return whole trace lines, each starting with a line
  // break, so an empty text gives no line at all.
  const struct {
    TTagCallBack callBack;
    const char* text;
    const char* shown;
  } cases[] = {
      {NikonColorModeText, "\"MODE1\"", "Mode1 (sRGB)"},
      {NikonColorModeText, "\"MODE3 \"", "Mode 3 (sRGB): higher saturation"},
      {NikonColorModeText, "\"MODE7xyz\"", "MODE7"},
      {NikonColorModeText, "", ""},
      {NikonLensText, "24/1, 120/1, 35/10, 56/10", "24.0-120.0(mm)  F3.5-F5.6"},
      {NikonLensText, "garbage", "0.0-0.0(mm)  F0.0-F0.0"},
      {CanonExposureInfo2Text, "0, 0, 0, 0, 0, 0, 0, 2, 7, 0, 3, 0, 0, 0, 0, 65524, 0, 0, 250",
       "\r\nWhite balance = Cloudy\r\nSequence Number = 7\r\nOpticalZoom Step = 3\r\nAF point = 0"
       "\r\nFlash bias = -0.33 EV\r\nDistance = 250"},
      {CanonExposureInfo1Text, "", ""},
      // Settings that are codes of their own show as stored: spot metering (3), AF point
      // 0x3005, program AE (1), continuous focus (1), a two-second self timer.
      {CanonExposureInfo1Text,
       "66, 1, 20, 2, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 3, 0, 12293, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1",
       "\r\nMacro mode = Macro\r\nSelf Timer = 20\r\nCompression Rate = Normal\r\nFlash Mode = Not fired"
       "\r\nDrive Mode = Single\r\nFocus Mode = AI Servo\r\nImage Size = Medium\r\nEasy Shoot = Manual"
       "\r\nContrast = Normal\r\nSaturation = Normal\r\nSharpness = Normal\r\nCCD ISO = Not used"
       "\r\nMetering Mode = 3\r\nAF Point = 12293\r\nExposure Mode = 1\r\nLong focal = 0\r\nShort focal = 0"
       "\r\nFocal Units = 0\r\nFlash Details = 0\r\nFocus Mode = 1"},
      // Items that do not parse, function 0, and values past 4095 are skipped; so is a
      // setting the function's list does not name.
      {CanonCustomFunctionsText, "x, 4, 5000, 0x0E01, 0x0F07, 0x0700", "\r\nSuperimposed Display = Off"
                                                                     "\r\nAEB Sequence = 0, -, + / Enabled"},
      {CanonCustomFunctionsText, "0x0701, 0x0702, 0x0703", "\r\nAEB Sequence = 0, -, + / Disabled"
                                                             "\r\nAEB Sequence = -, 0, + / Enabled"
                                                             "\r\nAEB Sequence = -, 0, + / Disabled"},
      {CanonCustomFunctionsText, "0x0101", "\r\nNoise Reduction = On"},
      // An EOS D60's whole array: its byte count (32), then functions 1 to 15, the last one
      // included; exiftool reads the same settings from a note laid out this way.
      {CanonCustomFunctionsText,
       "32, 257, 512, 769, 1025, 1280, 1537, 1794, 2049, 2305, 2561, 2818, 3075, 3329, 3585, 3841",
       "\r\nNoise Reduction = On\r\nShutter AE Lock Button = AF/AE lock\r\nMirror Lockup = Enable"
       "\r\nExposure Level = 1/3 stop\r\nAF Assist = On (auto)\r\nAV Shutter Speed = 1/200 (fixed)"
       "\r\nAEB Sequence = -, 0, + / Enabled\r\nShutter Sync = 2nd-curtain sync\r\nLens AF Button = Operate AF"
       "\r\nFill Flash Reduction = Disable\r\nMenu Return = Previous\r\nSet Button = Select parameters"
       "\r\nSensor Cleaning = Enable\r\nSuperimposed Display = Off\r\nShutter Release w/o CF Card = Disable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Some numbers to follow: "MODE7xyz" has no known text and is cut to five characters; 65524 is
    // -12 as a signed 16-bit value and reads as -0.33 EV; 0x0E01 is function 14 with setting 1.
    // For one function several settings may appear, and each gives its own line.
    EXPECT_EQ(c.callBack(c.text), c.shown);
  }
}

TEST(MakerNotes, HostileNotesAreReadWithinTheirBytes) {
  {
    SCOPED_TRACE("format above 12 ends the maker walk");
    // Unlike the EXIF walk, which passes over types it does not know, the maker walk stops at the
    // first one: the entry before it is traced, the one after it is not.
    const Decoded d = decode({"CASIO"}, Note(false, "", kBlockOrigin)
                                            .shorts(0x0002, {3})
                                            .rawEntry(0x0003, 13, 1, 0)
                                            .shorts(0x0004, {2})
                                            .bytes());
    // The result says that a layout was found for the make, not that the walk reached the end of
    // the directory.
    EXPECT_TRUE(d.read);
    EXPECT_EQ(d.trace, "\r\nQuality = Fine");
    EXPECT_EQ(d.errStr, "Error Detected = Format invalide");
  }
  {
    SCOPED_TRACE("counts and offsets out of every bound");
    // 0x40000000 values of 8 bytes make 0x200000000, which would be 0 in 32 bits, so sizes need a
    // wider type. The good entry comes last to show that the three before it are skipped one by
    // one.
    const Decoded d = decode({"CASIO"}, Note(false, "", kBlockOrigin)
                                            .rawEntry(0x0006, 4, 0xFFFFFFFF, 0)           // 16 GiB
                                            .rawEntry(0x0007, 12, 0x40000000, 0x7FFFFFF0)  // size overflows 32 bits
                                            .rawEntry(0x000A, 2, 8, 0xFFFFFFFF)           // offset past everything
                                            .shorts(0x0002, {2})
                                            .bytes());
    EXPECT_EQ(d.trace, "\r\nQuality = Normal");
  }
  {
    SCOPED_TRACE("entry count beyond the note");
    std::string note = Note(false, "", kBlockOrigin).shorts(0x0002, {3}).bytes();
    // This note has no header, so its first two bytes are the entry count, now 65535. The real
    // entry is still read, whereas an EXIF directory with such a count is refused whole.
    note[0] = '\xFF';
    note[1] = '\xFF';
    EXPECT_EQ(decode({"CASIO"}, note).trace, "\r\nQuality = Fine");
  }
  {
    SCOPED_TRACE("directory position past the end of a short note");
    // The Olympus directory would start at position 9, but the note has five bytes; that must end
    // quietly, without a line.
    EXPECT_EQ(decode({"OLYMPUS"}, "OLYMP").trace, "");
    EXPECT_EQ(decode({"FUJIFILM"}, "").trace, "");
  }
  // Every cut of a note: no read outside the bytes held, the block restored every time.
  const std::string full = canonNote(kBlockOrigin).bytes();
  // The range includes both ends: the empty note and the complete one.
  for (size_t n = 0; n <= full.size(); ++n) {
    SCOPED_TRACE(n);
    const std::string cut = full.substr(0, n);
    const std::string block = std::string(size_t(kNotePosition - 1), 'b') + cut + std::string(16, 'e');
    const Decoded d = decode({"Canon"}, cut, block);
    // The trace is not compared, because a cut note may still hold readable entries; what must
    // hold for each length is that the block comes back unchanged.
    EXPECT_EQ(d.rawBytesAfter, block);
  }
}

TEST(MakerNotes, GarbledNotesOfEveryLayoutStayInBounds) {
  // Each layout's own header, then bytes from a fixed pseudo-random sequence: counts,
  // formats and offsets land anywhere, and every read must stay inside the note or block.
  const struct {
    Camera cam;
    std::string header;
  } layouts[] = {
      {{"NIKON", "0220", "", false, true}, kNikonInnerTiff},
      {{"NIKON", "0100"}, std::string("Nikon\0\x01\0", 8)},
      {{"NIKON", ""}, ""},
      {{"OLYMPUS"}, std::string("OLYMP\0\x01\0", 8)},
      {{"CASIO", "0220", "", false, true}, std::string("QVC\0\0\0", 6)},
      {{"CASIO"}, ""},
      {{"FUJIFILM", "0220", "", false, true}, std::string("FUJIFILM\x0C\0\0\0", 12)},
      {{"Canon", "0220", "", true}, ""},
      {{"SEIKO EPSON"}, std::string("EPSON\0\x01\0", 8)},
      {{"SANYO"}, std::string("SANYO\0\x01\0", 8)},
      {{"MINOLTA"}, ""},
  };
  // A fixed seed gives the same notes on each run, so a failing round can be repeated.
  uint32_t seed = 12345;
  auto next = [&seed] {
    // Unsigned arithmetic wraps by definition, which the generator relies on. The byte is taken
    // from bit 16 upwards because the low bits of such a sequence repeat after short periods.
    seed = seed * 1103515245u + 12345u;
    return uint8_t(seed >> 16);
  };
  for (const auto& l : layouts) {
    SCOPED_TRACE(l.cam.make);
    for (int round = 0; round < 50; ++round) {
      std::string note = l.header;
      // Together with the next byte this is the entry count: 1 to 12 in Motorola order. In Intel
      // order the same bytes read as 256 to 3072, more entries than the at most 510 bytes behind
      // them can hold.
      note += char(0);
      note += char(1 + next() % 12);  // a plausible entry count keeps the walk going
      const size_t extra = next() * 2u;
      for (size_t k = 0; k < extra; ++k) note += char(next());
      const std::string block = std::string(size_t(kNotePosition - 1), 'b') + note + "tail";
      const Decoded d = decode(l.cam, note, block);
      // The walk may stop early on garbage, yet the layout is still recognised, since the make and
      // the header are intact.
      EXPECT_TRUE(d.read);
      EXPECT_EQ(d.rawBytesAfter, block);
      EXPECT_EQ(d.bigEndianAfter, l.cam.bigEndian);
    }
  }
}

using namespace vep::test::meta;

// A JPEG whose EXIF directory holds Make, Model, ExifVersion, the maker note and, after it,
// the picture width.
std::string jpegWithNote(bool bigEndian, const std::string& make, const std::string& model, const std::string& note) {
  TiffBlock tiff(bigEndian);
  Ifd first;
  // The pointer names directory 1, so the EXIF directory has to be the second one added.
  first.entries = {Entry::ascii(0x010F, make), Entry::ascii(0x0110, model), Entry::pointer(0x8769, 1)};
  tiff.add(first);
  Ifd exif;
  // The order matters: the version comes before the note because the choice of a Nikon layout
  // depends on it, and the width comes after the note to show that the byte order was put back.
  exif.entries = {Entry::undefined(0x9000, "0220"), Entry::undefined(0x927C, note), Entry::shorts(0xA002, {640})};
  tiff.add(exif);
  return JpegBytes().soi().exif(tiff.bytes()).sos().str();
}

TEST(MakerNotes, ReadWhileWalkingAPicture) {
  {
    SCOPED_TRACE("Fuji note in a Motorola block; the width after it is read in Motorola order");
    TimgData img;
    ASSERT_TRUE(readJpeg(img, jpegWithNote(true, "FUJIFILM", "FinePix",
                                           Note(false, std::string("FUJIFILM\x0C\0\0\0", 12), 1)
                                               .shorts(0x1001, {4})
                                               .bytes())));
    ASSERT_NE(img.ExifInfo, nullptr);
    EXPECT_TRUE(img.ExifInfo->MakerNotesRead);
    EXPECT_EQ(img.ExifInfo->MakerTrace, "\r\nSharpness = Hard");
    EXPECT_TRUE(img.ExifInfo->BigEndian);
    EXPECT_EQ(img.ExifInfo->PixelWidth, 640);
    // The decoder works on the info's copy of the block; afterwards it must equal the section's
    // bytes again.
    EXPECT_EQ(img.ExifInfo->RawBytes, img.ExifSection->Bytes);
    TTagEntry e;
    img.ExifInfo->RewindTags();
    // The wanted kind is 1, so the EXIF entries listed before the note are passed over.
    ASSERT_TRUE(img.ExifInfo->NextTag(1, e));
    EXPECT_EQ(e.Name, "Sharpness");
    EXPECT_EQ(e.DisplayValue, "Hard");
  }
  {
    SCOPED_TRACE("Nikon with EXIF 2.2 and an inner TIFF header");
    TimgData img;
    ASSERT_TRUE(readJpeg(img, jpegWithNote(true, "NIKON CORPORATION", "NIKON D70", nikonNewNote().bytes())));
    EXPECT_EQ(img.ExifInfo->MakerTrace, kNikonNewTrace);
    EXPECT_EQ(img.ExifInfo->PixelWidth, 640);
  }
  {
    SCOPED_TRACE("a make without a table");
    TimgData img;
    ASSERT_TRUE(readJpeg(img, jpegWithNote(false, "PENTAX Corporation", "PENTAX K10D",
                                           Note(false, "AOC\0", kBlockOrigin).shorts(0x0001, {1}).bytes())));
    // The note is present, but a make without a layout leaves it unread, and the picture itself
    // still reads successfully.
    EXPECT_FALSE(img.ExifInfo->MakerNotesRead);
    EXPECT_EQ(img.ExifInfo->MakerTrace, "");
  }
}


// Canon note offsets are file offsets in a TIFF: they lead to the value whether the file's
// directories lie near its start or deep inside a large file, where the buffer holds only their
// neighbourhood.
TEST(MakerNotes, CanonNoteInTiffFilesNearAndFar) {
  // The cases put both directories near the start, both far into the file, or the EXIF one far
  // behind the first, so that a single buffer position cannot serve for everything.
  const struct { size_t gap, exifGap; } kCases[] = {{300, 0}, {20'000'000, 0}, {300, 400'000}};
  for (const auto& [gap, exifGap] : kCases) {
    SCOPED_TRACE(testing::Message() << gap << " before the first directory, " << exifGap << " before the EXIF one");
    // One ASCII entry whose value follows the directory; its offset is patched in below.
    std::string note;
    // Written by hand because the offset is not known until the file is laid out. The bytes are
    // one entry, tag 0x0006, ASCII, count 9, a four-byte mark in place of the offset, and no next
    // directory.
    note += std::string("\x01\0" "\x06\0\x02\0\x09\0\0\0" "\xDD\xCC\xBB\xAA" "\0\0\0\0", 18);
    note += std::string("FARCANON\0", 9);
    TiffBlock tiff(false);
    Ifd first;
    first.entries = {Entry::ascii(0x010F, "Canon"), Entry::pointer(0x8769, 1)};
    tiff.setGap(gap);
    tiff.add(first);
    Ifd exif;
    exif.entries = {Entry::undefined(0x927C, note)};
    exif.gapBefore = exifGap;
    tiff.add(exif);
    std::string file = tiff.bytes();
    const size_t value = file.find("FARCANON");
    const size_t field = file.find("\xDD\xCC\xBB\xAA");
    // A failed search would make the patch below write far outside the string, so the test ends
    // here instead.
    ASSERT_NE(value, std::string::npos);
    ASSERT_NE(field, std::string::npos);
    // The value's index in the file is its file offset, written over the mark with the low byte
    // first, as the file is in Intel order.
    for (int k = 0; k < 4; ++k) file[field + size_t(k)] = char((value >> (8 * k)) & 0xFF);
    TimgData img;
    ASSERT_TRUE(readTiff(img, file));
    EXPECT_TRUE(img.ExifInfo->MakerNotesRead);
    EXPECT_EQ(img.ExifInfo->MakerTrace, "\r\nImageType = \"FARCANON\"");
  }
}

}  // namespace

// Each code of these lists reads as its own text, not a neighbour's or none.
TEST(MakerNotes, CodeListsNameEveryCode) {
  auto codes = [](const TTagTable& table, uint16_t tag) {
    const int i = FindTagIndex(tag, table);
    // A tag missing from the table gives an empty list, so its case fails on the text instead of
    // indexing the table with -1.
    return i < 0 ? std::string() : table[size_t(i)].CodeList;
  };
  // The two-digit keys 10 and 12 check that a whole key is matched, not just its first digit.
  const struct { std::string list, key, text; } kCases[] = {
      {codes(NikonTagTable1(), 0x0003), "5", "SXGA Normal"},
      {codes(NikonTagTable1(), 0x0003), "6", "SXGA Fine"},
      {codes(NikonTagTable1(), 0x0003), "10", "2 Mpixel Basic"},
      {codes(NikonTagTable1(), 0x0003), "12", "2 Mpixel Fine"},
      {codes(OlympusTagTable(), 0x0202), "0", "Normal"},
      {codes(OlympusTagTable(), 0x0202), "1", "Macro;"},  // the list's stray ";" is kept
  };
  for (const auto& c : kCases) EXPECT_EQ(CodeLookup(c.list, c.key), c.text) << c.list << " " << c.key;
}
