// Imaging annotations: the layout of TIFF tag 32932 as written, marks read
// back with their points, texts and images, font heights rescaled for the
// screen, and hostile or cut data read within its bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/formats/tiffilt.h"
#include "imaging/io/ioparams.h"
#include "imaging/view/varadivview.h"
#include "platform/streams.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Sets the global screen resolution for a scope. The member initializers save the old values
// before the constructor body overwrites them, and the destructor puts them back, so these objects
// can be nested.
struct ScreenDpi {
  int32_t x = ScreenDpiX, y = ScreenDpiY;
  ScreenDpi(int32_t newX, int32_t newY) { ScreenDpiX = newX, ScreenDpiY = newY; }
  ~ScreenDpi() { ScreenDpiX = x, ScreenDpiY = y; }
};

// A mark with a recognizable attribute block: byte 0 is the type, and from byte 4 on each byte
// holds its own index, so a copy shifted by even one byte differs. The type is stored as one byte
// and must fit in 0 to 255.
std::unique_ptr<TIEImagingObject> mark(int32_t type) {
  auto m = std::make_unique<TIEImagingObject>();
  m->Attributes[0] = uint8_t(type);
  for (size_t i = 4; i < m->Attributes.size(); ++i) m->Attributes[i] = uint8_t(i);
  return m;
}

Bytes saved(const TIEImagingAnnot& list) {
  Bytes b;
  list.SaveToBuffer(b);
  return b;
}

TEST(ImagingAnnot, LayoutOfAnAttributeOnlyMark) {
  TIEImagingAnnot list;
  EXPECT_TRUE(saved(list).empty()) << "no marks, no tag data";
  list.Add(mark(5));
  const Bytes b = saved(list);
  ASSERT_EQ(b.size(), 268u);  // 8 + 22 + 22 + 172 + 22 + 22
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), (Bytes{0, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(Bytes(b.begin() + 8, b.begin() + 30),
            (Bytes{2, 0, 0, 0, 12, 0, 0, 0, 'O', 'i', 'G', 'r', 'o', 'u', 'p', 0, 2, 0, 0, 0, '0', 0}));
  // The attribute block starts after 8 + 22 + 22 = 52 bytes: its type, 5, then at 56 its size,
  // 164. With these two numbers of four bytes it takes 172.
  EXPECT_EQ(b[52], 5);
  EXPECT_EQ(b[56], 164);
  // The last block is 22 bytes: type and size (8), the name with its zero byte (8), a length (4),
  // then the text "0" and its zero byte (2).
  EXPECT_EQ(std::string(b.end() - 22 + 8, b.end() - 22 + 15), "OiIndex");
  EXPECT_EQ(b.back(), 0);
  EXPECT_EQ(b[b.size() - 2], '0') << "the first mark is index 0";
}

TEST(ImagingAnnot, MarksRoundTrip) {
  // Fixes the resolution for saving and loading, so the font height comes back unscaled whatever
  // the machine's own setting is.
  ScreenDpi dpi(96, 96);
  TIEImagingAnnot list;
  auto line = mark(3);
  line->PointCount = 3;
  // 24 bytes for 3 points: each point takes 8 bytes.
  for (int i = 0; i < 24; ++i) line->Points.push_back(uint8_t(i * 3));
  list.Add(std::move(line));
  auto note = mark(7);
  note->Text = "a note";
  note->SetFontHeight(-24);
  list.Add(std::move(note));
  list.Add(mark(8));  // a text mark without text
  for (TIEPixelFormat pf : {ie1g, ie24RGB}) {
    auto picture = mark(1);
    picture->Image = std::make_unique<TIEBitmap>(5, 3, pf);
    picture->Image->Fill(pf == ie1g ? 1.0 : double(0x102030));
    list.Add(std::move(picture));
  }
  list.Add(mark(0));  // type 0: written, never read back as a mark

  TIEImagingAnnot back;
  const Bytes b = saved(list);
  back.LoadFromBuffer(b.data(), int32_t(b.size()));
  // Six marks were saved and five come back, since the one of type 0 is dropped. It was added
  // last, so the indexes of the others still agree between list and back.
  ASSERT_EQ(back.Count(), 5);
  EXPECT_EQ(back.GetObject(0)->PointCount, 3);
  EXPECT_EQ(back.GetObject(0)->Points, list.GetObject(0)->Points);
  EXPECT_EQ(back.GetObject(0)->Attributes, list.GetObject(0)->Attributes);
  EXPECT_EQ(back.GetObject(1)->Text, std::optional<std::string>("a note"));
  EXPECT_EQ(back.GetObject(1)->FontHeight(), -24) << "same screen, same height";
  // The text was never set on this mark, yet it is read back as an empty string, not as an absent
  // one.
  EXPECT_EQ(back.GetObject(2)->Text, std::optional<std::string>(""));
  ASSERT_NE(back.GetObject(3)->Image, nullptr);
  EXPECT_EQ(back.GetObject(3)->Image->GetPixelFormat(), ie1g);
  ASSERT_NE(back.GetObject(4)->Image, nullptr);
  EXPECT_EQ(back.GetObject(4)->Image->GetPixelFormat(), ie24RGB);
  EXPECT_EQ(back.GetObject(4)->Image->GetWidth(), 5);
  // Row 2 is the last of the three. Five pixels of 3 bytes are 15 bytes, so padding at the end of
  // the row is not compared.
  const auto* px = static_cast<const uint8_t*>(back.GetObject(4)->Image->GetScanline(2));
  const auto* was = static_cast<const uint8_t*>(list.GetObject(4)->Image->GetScanline(2));
  EXPECT_EQ(Bytes(px, px + 15), Bytes(was, was + 15));

  // Read on a screen of 120 dots per inch, a height made at 96 is scaled by 96 / 120.
  {
    // Just the vertical resolution differs from the one used for saving. At the closing brace the
    // outer 96 by 96 is back in force.
    ScreenDpi other(96, 120);
    TIEImagingAnnot scaled;
    scaled.LoadFromBuffer(b.data(), int32_t(b.size()));
    EXPECT_EQ(scaled.GetObject(1)->FontHeight(), -19);  // -24 x 0.8 = -19.2
  }
  // Loading again without clearing gives every mark twice; a copy is deep.
  back.LoadFromBuffer(b.data(), int32_t(b.size()));
  // The five marks already held plus the five loaded again.
  EXPECT_EQ(back.Count(), 10);
  TIEImagingAnnot copy;
  copy.Assign(&back);
  ASSERT_EQ(copy.Count(), 10);
  // Different addresses show that the copy has a bitmap of its own and does not share or take over
  // the one in back.
  EXPECT_NE(copy.GetObject(4)->Image.get(), back.GetObject(4)->Image.get());
}

void putI32(Bytes& b, int32_t v) {
  // Least significant byte first: 1000 is 0x3E8 and gives E8 03 00 00. The cast to unsigned lets
  // negative values shift cleanly, so -1 gives four FF bytes.
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

TEST(ImagingAnnot, ByteOrderWordZeroAddsFourBytesPerNamedBlock) {
  Bytes b;
  putI32(b, 0);
  putI32(b, 0);  // byte-order word 0
  // The attribute block of the mark comes straight after the 8 header bytes; no group or index
  // block is needed for the mark to be read.
  putI32(b, 5);
  putI32(b, 164);
  Bytes attributes(164, 0);
  attributes[0] = 9;
  b.insert(b.end(), attributes.begin(), attributes.end());
  putI32(b, 6);
  // 12 is the 8 bytes of the name plus the 4 of the size that follows it.
  putI32(b, 12);
  const char name[8] = {'O', 'i', 'A', 'n', 'T', 'e', 'x', 't'};
  b.insert(b.end(), name, name + 8);
  // 19 covers the four numbers from 0 to 2 (16 bytes) and the three bytes of text. The -1 in
  // between is not counted, so a reader that does not skip it would take every later number from
  // the wrong place.
  putI32(b, 19);
  putI32(b, -1);  // the four further bytes
  putI32(b, 0);
  putI32(b, 1000);
  putI32(b, 750);  // creation scale
  putI32(b, 2);
  b.insert(b.end(), {'h', 'i', 0});
  TIEImagingAnnot list;
  list.LoadFromBuffer(b.data(), int32_t(b.size()));
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.GetObject(0)->Text, std::optional<std::string>("hi"));
}

TEST(ImagingAnnot, EveryPrefixAndDamagedSizeLoadsSafely) {
  TIEImagingAnnot list;
  auto line = mark(4);
  line->PointCount = 2;
  line->Points.assign(16, 7);
  list.Add(std::move(line));
  auto picture = mark(1);
  picture->Image = std::make_unique<TIEBitmap>(9, 4, ie24RGB);
  picture->Image->Fill(0);
  list.Add(std::move(picture));
  auto note = mark(10);
  note->Text = "text";
  list.Add(std::move(note));
  const Bytes b = saved(list);
  for (size_t n = 0; n <= b.size(); ++n) {
    // The prefix has its own allocation instead of a shorter length on b, so a read past n leaves
    // the block, where a memory checker can notice it.
    Bytes prefix(b.begin(), b.begin() + std::ptrdiff_t(n));  // a buffer of exactly n bytes
    TIEImagingAnnot loaded;
    loaded.LoadFromBuffer(prefix.data(), int32_t(n));
    EXPECT_LE(loaded.Count(), 3);
  }
  // Sizes and counts that point past the data are refused, not followed.
  for (size_t at = 0; at + 4 <= b.size(); at += 4) {
    Bytes damaged = b;
    // Read least significant byte first this is 0x7FFFFFF0: positive, but adding 16 or more to it
    // overflows a signed 32-bit number, so a bounds check made by adding an offset is tried as
    // well.
    std::memcpy(&damaged[at], "\xF0\xFF\xFF\x7F", 4);
    TIEImagingAnnot loaded;
    loaded.LoadFromBuffer(damaged.data(), int32_t(damaged.size()));
  }
}

TEST(ImagingAnnot, Tag32932SurvivesATIFFRoundTrip) {
  TIOParamsVals params(nullptr);
  auto line = mark(3);
  line->PointCount = 1;
  line->Points.assign(8, 0x55);
  params.GetImagingAnnot()->Add(std::move(line));
  TIEBitmap image(4, 4, ie24RGB);
  TMemoryStream tiff;
  bool aborted = false;
  TIEProgressContext progress;
  // The writer and the reader report failure through this flag, so aborted must outlive both calls
  // and is checked after each.
  progress.AbortFlag = &aborted;
  IEWriteTIFF(tiff, false, &image, params, &progress);
  ASSERT_FALSE(aborted);
  // Writing moved the stream position; the reader is to start at the beginning of the file.
  tiff.SetPosition(0);
  TIOParamsVals read(nullptr);
  TIEBitmap readImage;
  TIEMask* mask = nullptr;
  int32_t pages = 0;
  IEReadTIFF(&readImage, tiff, pages, read, &progress, true, mask, false, false, false);
  // The reader takes mask by reference and may set it. Deleting is right in either case, as delete
  // on a null pointer does nothing.
  delete mask;
  ASSERT_FALSE(aborted);
  // The field is looked at directly: GetImagingAnnot handed out a list on fresh parameters above,
  // so calling it here would not show whether the reader had made one.
  ASSERT_NE(read.ImagingAnnot, nullptr);
  ASSERT_EQ(read.ImagingAnnot->Count(), 1);
  EXPECT_EQ(read.ImagingAnnot->GetObject(0)->Points, Bytes(8, 0x55));
}

}  // namespace
