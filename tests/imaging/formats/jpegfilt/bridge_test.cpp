// The libjpeg bridge: message texts, the start-of-image search, and the ICC
// chunk gathering that reads a file's own bytes.
#include <gtest/gtest.h>

#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/jpegfilt/libjpeg_bridge.h"
#include "tests/imaging/formats/jpegfilt/fixtures.h"

namespace {

using namespace jpegtest;

// Each code gets its text in one call to IEJPEGMessageText, with no decompressor behind it. That
// is why the values a running library would fill in can only appear as question marks. Codes
// outside the table, negative ones included, give a fixed word instead of reading beyond it.
TEST(JpegBridge, MessageTextsWritePlaceholdersAsQuestionMarks) {
  const struct {
    int code;
    const char* text;
  } kCases[] = {
      {JERR_CONVERSION_NOTIMPL, "Unsupported color conversion request"},
      {JERR_TOO_LITTLE_DATA, "Application transferred too few scanlines"},
      {JERR_NO_SOI, "Not a JPEG file: starts with 0x? 0x?"},
      {JERR_BAD_COMPONENT_ID, "Invalid component ID ? in SOS"},
      {JERR_FILE_READ, "Input file read error"},
      {73, ""},  // the copyright and version notices are no messages
      {74, ""},
      {123, "Application transferred too many scanlines"},
      {124, "Corrupted"},  // beyond the classic table
      {-1, "Corrupted"},
      {100000, "Corrupted"},
  };
  for (const auto& c : kCases) {
    char text[JMSG_LENGTH_MAX];
    // EXPECT_STREQ reads up to the NUL, so the call has to terminate the text even when the
    // message is empty.
    IEJPEGMessageText(c.code, text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.code;
  }
}

// The window is the 150 offsets 0 to 149 counted from the stream position, not from the start of
// the stream. From position 20, a marker at 160 is 140 bytes on and is found; one at 170 is 150
// bytes on and is not. A search answers with the absolute position, while the exact test answers 0
// for a match wherever the stream stands.
TEST(JpegBridge, FindSOISearchesTheNext150BytesAndKeepsThePosition) {
  const Bytes soi = {0xFF, 0xD8, 0xFF, 0xE0};
  const struct {
    const char* name;
    size_t before;  // bytes in front of FF D8 FF
    int64_t start;  // stream position when searching
    bool search;
    int64_t expected;
  } kCases[] = {
      {"at the position", 0, 0, true, 0},
      {"149 bytes on", 149, 0, true, 149},
      {"150 bytes on", 150, 0, true, -1},
      {"absolute position", 160, 20, true, 160},
      {"from a later position, 150 on", 170, 20, true, -1},
      {"exact test at the position gives 0", 20, 20, false, 0},
      {"exact test elsewhere", 21, 20, false, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The last fill byte stands directly before the real FF D8, so a matcher that consumes FF
    // bytes in pairs could step over the marker.
    Bytes b(c.before, 0xFF);  // fill bytes do not fool it
    b.insert(b.end(), soi.begin(), soi.end());
    TIEMemStream s(b.data(), int64_t(b.size()));
    s.SetPosition(c.start);
    EXPECT_EQ(IEJPEGFindSOI(s, c.search), c.expected);
    // Callers go on reading from where they were, so the search has to put the position back
    // whether or not it found anything.
    EXPECT_EQ(s.Position(), c.start);
  }
  // The last of these is long enough but has 00 as its third byte: FF D8 alone is not accepted, a
  // further FF must follow.
  const Bytes shortOnes[] = {{}, {0xFF}, {0xFF, 0xD8}, {0xFF, 0xD8, 0x00}};
  for (const Bytes& b : shortOnes) {
    TIEMemStream s(b.data(), int64_t(b.size()));
    EXPECT_EQ(IEJPEGFindSOI(s, true), -1);
    EXPECT_EQ(IEJPEGFindSOI(s, false), -1);
  }
}

// SOI, the given APP2 payloads, a frame header, and one more APP2 after it.
Bytes withApp2(const std::vector<Bytes>& payloads) {
  Bytes b = {0xFF, 0xD8};
  for (const Bytes& p : payloads) {
    b.push_back(0xFF);
    b.push_back(0xE2);
    // A segment's length is big-endian and counts its own two bytes but not the marker. The
    // payload of chunk(1, 1, "abc") is 14 + 3 = 17 bytes, so 00 13 is written.
    b.push_back(uint8_t((p.size() + 2) >> 8));
    b.push_back(uint8_t(p.size() + 2));
    b.insert(b.end(), p.begin(), p.end());
  }
  // The late chunk calls itself number 2 of 2, so it would fit a profile whose first chunk is 1 of
  // 2. Only its place after the frame header keeps it out.
  const Bytes tail = {0xFF, 0xC0, 0x00, 0x0B, 8, 0, 1, 0, 1, 1, 1, 0x11, 0,
                      0xFF, 0xE2, 0x00, 0x13, 'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 2, 2, 'L', 'A', 'T', 'E'};
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

// The payload starts with 14 bytes: the identifier with its closing NUL (12), the sequence number
// counted from 1, and the number of chunks.
Bytes chunk(int seq, int count, const std::string& data) {
  Bytes p = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, uint8_t(seq), uint8_t(count)};
  p.reserve(p.size() + data.size());
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

// The first valid chunk fixes the count, and each number is filled once. A chunk with another
// count is passed over without using up its number, so the 2 of 2 that follows a 2 of 3 still
// lands. A missing chunk does not void the profile: 1 of 2 alone gives "abc".
TEST(JpegBridge, IccChunksAreJoinedInSequenceAndBadOnesIgnored) {
  const struct {
    const char* name;
    std::vector<Bytes> payloads;
    std::string profile;
  } kCases[] = {
      {"one chunk", {chunk(1, 1, "abc")}, "abc"},
      {"two chunks out of order", {chunk(2, 2, "def"), chunk(1, 2, "abc")}, "abcdef"},
      {"other APP2 between", {chunk(1, 2, "abc"), Bytes{'F', 'P', 'X', 'R', 0}, chunk(2, 2, "def")}, "abcdef"},
      {"shorter than the chunk header", {Bytes{'I', 'C', 'C', '_'}, chunk(1, 1, "abc")}, "abc"},
      {"numbered 0", {chunk(0, 2, "zzz"), chunk(1, 2, "abc"), chunk(2, 2, "def")}, "abcdef"},
      {"numbered above the count", {chunk(3, 2, "zzz"), chunk(1, 2, "abc"), chunk(2, 2, "def")}, "abcdef"},
      {"repeated: the first one stays", {chunk(1, 2, "abc"), chunk(1, 2, "zzz"), chunk(2, 2, "def")}, "abcdef"},
      {"another count than the first", {chunk(1, 2, "abc"), chunk(2, 3, "zzz"), chunk(2, 2, "def")}, "abcdef"},
      {"none", {}, ""},
      {"chunks after the frame header are not read", {chunk(1, 2, "abc")}, "abc"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes file = withApp2(c.payloads);
    TIEMemStream s(file.data(), int64_t(file.size()));
    const std::vector<uint8_t> profile = jpeg::readIccProfile(s);
    EXPECT_EQ(std::string(profile.begin(), profile.end()), c.profile);
    EXPECT_EQ(s.Position(), 0);
  }
}

}  // namespace
