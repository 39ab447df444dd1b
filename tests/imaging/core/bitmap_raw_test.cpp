// The raw bitmap record: size of the layout, round trips and damaged records.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/core/ravovirov.h"
#include "imaging/core/ravovirov/helpers.h"

namespace {

TEST(BitmapRaw, LayoutSizeAndRoundTrip) {
  TIEBitmap b(2, 2, ie24RGB);
  b.Fill(clRed);
  b.SetPixelRGB(1, 1, IEMakeRGB(1, 2, 3));
  TMemoryStream plain;
  b.SaveRawToStream(nullptr, &plain);
  EXPECT_EQ(plain.Size(), 92);

  b.SetAlpha(0, 1, 77);
  TMemoryStream withAlpha;
  b.SaveRawToStream(nullptr, &withAlpha);
  EXPECT_EQ(withAlpha.Size(), 92 + 9);

  withAlpha.SetPosition(0);
  TIEBitmap back;
  ASSERT_TRUE(back.LoadRawFromStream(nullptr, &withAlpha));
  EXPECT_EQ(back.GetPixelFormat(), ie24RGB);
  EXPECT_EQ(back.GetPixelRGB(1, 1), IEMakeRGB(1, 2, 3));
  EXPECT_EQ(back.GetPixelRGB(0, 0), IEMakeRGB(255, 0, 0));
  EXPECT_EQ(back.GetAlpha(0, 1), 77);

  // The buffer form writes the same bytes.
  std::vector<uint8_t> buffer(size_t(withAlpha.Size()));
  b.SaveRawToStream(buffer.data(), nullptr);
  EXPECT_EQ(0, std::memcmp(buffer.data(), withAlpha.Memory(), buffer.size()));

  // With a buffer and a stream, the bytes go to the buffer and the stream is
  // only grown by the rows (2 x 8) and the alpha rows (2 x 4).
  std::vector<uint8_t> both(buffer.size());
  TMemoryStream sized;
  b.SaveRawToStream(both.data(), &sized);
  EXPECT_EQ(both, buffer);
  EXPECT_EQ(sized.Size(), 16 + 8);
  EXPECT_EQ(sized.Position(), 0);
}

TEST(BitmapRaw, AnEmptyBitmapSurvivesARoundTrip) {
  for (bool withAlpha : {false, true}) {
    SCOPED_TRACE(withAlpha ? "an alpha channel" : "no alpha channel");
    TIEBitmap empty;
    empty.Contrast = 12;
    if (withAlpha) empty.GetAlphaChannel();
    TMemoryStream s;
    empty.SaveRawToStream(nullptr, &s);
    EXPECT_EQ(s.Size(), 75 + 1 + (withAlpha ? 1 : 0));
    s.WriteBuffer("next", 4);  // whatever follows the record stays in step
    s.SetPosition(0);
    TIEBitmap back(3, 3, ie24RGB);
    ASSERT_TRUE(back.LoadRawFromStream(nullptr, &s));
    EXPECT_TRUE(back.IsEmpty());
    EXPECT_EQ(back.GetWidth(), 0);
    EXPECT_EQ(back.GetHeight(), 0);
    EXPECT_EQ(back.GetPixelFormat(), empty.GetPixelFormat());
    EXPECT_EQ(back.Contrast, 12);
    EXPECT_EQ(s.Position(), s.Size() - 4);
  }
}

TEST(BitmapRaw, GoldenBytesOfASmallRecord) {
  TIEBitmap b(2, 2, ie24RGB);
  b.SetPixelRGB(0, 0, IEMakeRGB(1, 2, 3));
  b.SetPixelRGB(1, 0, IEMakeRGB(4, 5, 6));
  b.SetPixelRGB(0, 1, IEMakeRGB(7, 8, 9));
  b.SetPixelRGB(1, 1, IEMakeRGB(10, 11, 12));
  b.Full = false;
  b.RangeMax = 2.0;
  b.ChannelOffsetGreen = -2;
  b.Contrast = 7;
  TMemoryStream s;
  b.SaveRawToStream(nullptr, &s);
  const uint8_t kExpected[92] = {
      'T', 'I', 'E', 'B', 'I', 'T', 'M', 'A', 'P', 'R', 'A', 'W',  // magic
      0, 0, 0, 0,                                                  // version
      0, 0, 0, 0,                                                  // palette entries
      2, 0, 0, 0, 2, 0, 0, 0,                                      // width, height
      5, 0,                                                        // ie24RGB, Full
      0, 1, 0, 0,                                                  // PaletteColorCount 256
      0, 0, 0, 0, 0, 0, 0, 0,                                      // RangeMin 0.0
      0, 0, 0, 0, 0, 0, 0, 0x40,                                   // RangeMax 2.0
      0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0,              // channel offsets
      0, 0, 0, 0,                                                  // reserved
      0,                                                           // AdjustEnabled
      7, 0, 0, 0,                                                  // Contrast
      32, 0, 0, 0,                                                 // row alignment
      3, 2, 1, 6, 5, 4, 0, 0,                                      // top row, padded to 8
      9, 8, 7, 12, 11, 10, 0, 0,                                   // bottom row
      0};                                                          // no alpha
  ASSERT_EQ(s.Size(), 92);
  for (size_t i = 0; i < sizeof kExpected; ++i) EXPECT_EQ(s.Memory()[i], kExpected[i]) << "byte " << i;
}

TEST(BitmapRaw, PaletteIsStoredAndRestored) {
  TIEBitmap b(3, 1, ie8p);
  b.Fill(4);
  b.SetPaletteColor(4, IEMakeRGB(10, 20, 30));
  TMemoryStream s;
  b.SaveRawToStream(nullptr, &s);
  EXPECT_EQ(s.Size(), 75 + 768 + 4 + 1);
  s.SetPosition(0);
  TIEBitmap back;
  ASSERT_TRUE(back.LoadRawFromStream(nullptr, &s));
  EXPECT_EQ(back.GetPixelAsRGB(2, 0), IEMakeRGB(10, 20, 30));
}

TEST(BitmapRaw, DamagedRecordsAreRefused) {
  TIEBitmap b(4, 3, ie8g);
  b.Fill(9);
  TMemoryStream good;
  b.SaveRawToStream(nullptr, &good);
  const std::vector<uint8_t> bytes(good.Memory(), good.Memory() + good.Size());
  auto patched = [&](size_t at, std::vector<uint8_t> with) {
    std::vector<uint8_t> v = bytes;
    std::memcpy(v.data() + at, with.data(), with.size());
    return v;
  };
  const struct { const char* name; std::vector<uint8_t> record; } kBad[] = {
      {"other magic", patched(0, {'X'})},
      {"negative version", patched(12, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"palette count beyond 256", patched(16, {0x01, 0x01, 0x00, 0x00})},
      {"negative palette count", patched(16, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"rows cut short", std::vector<uint8_t>(bytes.begin(), bytes.end() - 6)},
      {"height larger than the rows", patched(24, {0x00, 0x00, 0x10, 0x00})},
      {"unknown pixel format", patched(28, {11})},
      {"rows without a pixel format", patched(28, {ieNoFormat})},
      {"negative width", patched(20, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"row alignment 0", patched(71, {0, 0, 0, 0})},
      {"header cut short", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 30)},
  };
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.name);
    TBytesStream in(c.record.data(), int64_t(c.record.size()));
    TIEBitmap back;
    EXPECT_FALSE(back.LoadRawFromStream(nullptr, &in));
  }
}

// The record of a 5 x 3 bitmap of pf filled with level, with an alpha channel.
std::vector<uint8_t> recordWithAlpha(TIEPixelFormat pf, int level) {
  TIEBitmap b(5, 3, pf);
  b.Fill(level);
  b.SetAlpha(1, 1, 9);
  TMemoryStream s;
  b.SaveRawToStream(nullptr, &s);
  return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
}

TEST(BitmapRaw, MutatedRecordsNeverReadOutOfBounds) {
  const std::vector<uint8_t> bytes = recordWithAlpha(ie8p, 2);
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> v = bytes;
    int edits = 1 + int(next() % 4);
    for (int e = 0; e < edits; ++e) {
      // Mostly the header, where counts and sizes live.
      size_t at = (next() % 4 != 0) ? next() % 100 : 768 + next() % (v.size() - 768);
      if (at < v.size()) v[at] = uint8_t(next() >> 16);
    }
    if (next() % 8 == 0) v.resize(next() % v.size());
    TBytesStream in(v.data(), int64_t(v.size()));
    TIEBitmap back;
    if (back.LoadRawFromStream(nullptr, &in)) {
      // A record mutated into a size of 0 is an empty bitmap's record.
      EXPECT_EQ(back.IsEmpty(), back.GetWidth() == 0 || back.GetHeight() == 0);
      EXPECT_LE(int64_t(back.GetRowLen()) * back.GetHeight(), int64_t(v.size()) * 8);
    }
  }
}

// Loading into a bitmap that already has an alpha channel: a record with alpha
// brings its own (a smaller channel must not take the record's alpha rows); a
// record without alpha leaves the channel of a bitmap whose size and format
// stay, and a bitmap rebuilt at another size has none. In memory and in a
// toolkit bitmap, whose rows lie in one block.
TEST(BitmapRaw, LoadingReplacesAnAlphaChannelThatWasThere) {
  const struct {
    const char* name;
    int oldW, oldH;
    bool oldAlpha, recordAlpha;
    bool keepsOld;
  } kCases[] = {
      {"smaller channel", 2, 2, true, true, false},
      {"larger channel", 9, 7, true, true, false},
      {"same size", 5, 3, true, true, false},
      {"channel the record lacks, same size", 5, 3, true, false, true},
      {"channel the record lacks, other size", 4, 3, true, false, false},
      {"no channel yet", 5, 3, false, true, false},
  };
  for (bool toolkit : {false, true}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (toolkit ? ", toolkit bitmap" : ", memory"));
      TIEBitmap source(5, 3, ie24RGB);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
          source.SetPixelRGB(x, y, IEMakeRGB(uint8_t(x * 40), uint8_t(y * 70), 9));
          if (c.recordAlpha) source.SetAlpha(x, y, uint8_t(x * 50 + y));
        }
      TMemoryStream s;
      source.SaveRawToStream(nullptr, &s);
      s.SetPosition(0);

      TIEBitmap back;
      back.Location = toolkit ? ieTBitmap : ieMemory;
      ASSERT_TRUE(back.Allocate(c.oldW, c.oldH, ie24RGB));
      if (c.oldAlpha) back.GetAlphaChannel()->Fill(3);
      ASSERT_TRUE(back.LoadRawFromStream(nullptr, &s));
      EXPECT_EQ(back.Location, toolkit ? ieTBitmap : ieMemory);
      ASSERT_EQ(back.GetWidth(), 5);
      ASSERT_EQ(back.GetHeight(), 3);
      ASSERT_EQ(back.HasAlphaChannel(), c.recordAlpha || c.keepsOld);
      if (c.recordAlpha) {
        EXPECT_EQ(back.GetAlphaChannel()->GetWidth(), 5);
        EXPECT_EQ(back.GetAlphaChannel()->GetHeight(), 3);
      }
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
          EXPECT_EQ(back.GetPixelRGB(x, y), source.GetPixelRGB(x, y)) << x << "," << y;
          if (c.recordAlpha) {
            EXPECT_EQ(back.GetAlpha(x, y), source.GetAlpha(x, y)) << x << "," << y;
          }
          if (c.keepsOld) {
            EXPECT_EQ(back.GetAlpha(x, y), 3) << x << "," << y;
          }
        }
      EXPECT_EQ(s.Position(), s.Size());
    }
  }
}

TEST(BitmapRaw, AnAlphaChannelReadsARecordWithAlphaToItsEnd) {
  const std::vector<uint8_t> record = recordWithAlpha(ie8g, 77);
  TMemoryStream s;
  s.WriteBuffer(record.data(), int64_t(record.size()));
  s.SetPosition(0);
  TIEBitmap owner(5, 3, ie24RGB);
  TIEBitmap* channel = owner.GetAlphaChannel();
  ASSERT_TRUE(channel->LoadRawFromStream(nullptr, &s));
  EXPECT_EQ(s.Position(), s.Size());  // the next record would start here
  EXPECT_EQ(channel->GetPixel8(1, 1), 77);
  EXPECT_FALSE(channel->HasAlphaChannel());
}

}  // namespace
