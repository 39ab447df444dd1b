// The Photoshop reader and writer: PackBits, round trips of every writable
// pixel format and of layers with masks, documents built byte by byte for
// the reader's rules and faults, and ImageMagick as an independent reader
// and writer.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "imaging/formats/iepsd/internal.h"
#include "imaging/io/ioparams.h"
#include "imaging/view/varadivview.h"
#include "tests/imaging/formats/netpbm_oracle.h"
#include "tests/support/failures.h"

namespace {

namespace psd = ie::detail::psd;
using Bytes = std::vector<uint8_t>;

using Outcome = vep::test::EntryOutcome;

// Owns the layers a read hands over.
struct LayerList {
  // The list stores untyped pointers, so the destructor casts them back to TIELayer before
  // deleting. Anything added must come from new and must not be deleted elsewhere.
  TList list;
  ~LayerList() {
    for (void* p : list.Items()) delete static_cast<TIELayer*>(p);
  }
  TIELayer& at(int i) { return *static_cast<TIELayer*>(list.Get(i)); }
};

// Runs the reader over bytes in memory and returns its abort state and failure text instead of
// asserting, so the same helper serves good and damaged files. What the read found stays in bmp,
// params and layers for the caller to inspect.
Outcome readPsd(const Bytes& file, TIEBitmap* bmp, TIOParamsVals& params, bool loadLayers = false,
                TList* layers = nullptr) {
  TBytesStream s(file.data(), int64_t(file.size()));
  return vep::test::runEntry(
      [&](TIEProgressContext& progress) { IEReadPSD(s, bmp, params, progress, loadLayers, layers); });
}

// Writes to memory and returns the bytes. A null layer list is replaced by an empty one. A caller
// that passes outcome judges the result itself; without it an abort counts as a test failure here.
Bytes writePsd(TIEBitmap& merged, TIOParamsVals& params, TList* layers = nullptr, Outcome* outcome = nullptr) {
  TMemoryStream s;
  TList empty;
  const Outcome o = vep::test::runEntry(
      [&](TIEProgressContext& progress) { IEWritePSD(s, params, progress, &merged, layers ? layers : &empty); });
  if (outcome) *outcome = o;
  else EXPECT_FALSE(o.aborted) << o.failure;
  return s.Bytes();
}

// Odd-sized pictures with every byte of the pixel varied.
std::unique_ptr<TIEBitmap> picture(TIEPixelFormat pf, int w = 13, int h = 7, int seed = 1) {
  auto bmp = std::make_unique<TIEBitmap>(w, h, pf);
  for (int y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(bmp->GetScanline(y));
    // The bytes vary with column, row and seed, so shifted rows or swapped pictures show up as
    // differences. With seed 1, byte 4 of row 0 is (148 + 71) ^ 1 = 218. Pictures used together
    // are given different seeds where a mix-up has to be noticed.
    for (int i = 0; i < bmp->GetRowLen(); ++i) row[i] = uint8_t((i * 37 + y * 11 + seed * 71) ^ (i >> 2));
  }
  // The three components follow different rules, so a swapped palette plane is noticed. The last
  // one wraps at 256: entry 200 is 200, 55, 88.
  if (pf == ie8p)
    for (int c = 0; c < 256; ++c) bmp->SetPaletteColor(c, IEMakeRGB(uint8_t(c), uint8_t(255 - c), uint8_t(c * 3)));
  return bmp;
}

// Compares size, format and stored pixels. Neither the palette nor the alpha channel is looked at,
// so tests that care about those check them separately.
bool samePixels(TIEBitmap& a, TIEBitmap& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetPixelFormat() != b.GetPixelFormat())
    return false;
  // Bytes of a row that hold pixels, rounded up, so row padding is left out of the comparison: 13
  // pixels take 39 bytes at 24 bits and 2 bytes at 1 bit.
  const int used = (a.GetWidth() * a.GetBitCount() + 7) / 8;
  for (int y = 0; y < a.GetHeight(); ++y) {
    auto* ra = static_cast<uint8_t*>(a.GetScanline(y));
    auto* rb = static_cast<uint8_t*>(b.GetScanline(y));
    if (a.GetPixelFormat() == ie1g) {
      // Only the pixels of the row count, not the pad bits of its last byte.
      for (int x = 0; x < a.GetWidth(); ++x)
        if (((ra[x / 8] ^ rb[x / 8]) & (0x80 >> (x % 8))) != 0) return false;
    } else if (std::memcmp(ra, rb, size_t(used)) != 0) {
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// A document built byte by byte.
class PsdBytes {
 public:
  // Appends and returns the builder itself, which lets a document be written as one chain in file
  // order. No length is filled in or checked, so a test can state wrong ones on purpose.
  PsdBytes& u8(uint8_t v) { return b_.push_back(v), *this; }
  // The format is big-endian: the high byte goes first, and u32 builds on this in the same order.
  PsdBytes& u16(uint16_t v) { return u8(uint8_t(v >> 8)).u8(uint8_t(v)); }
  PsdBytes& u32(uint32_t v) { return u16(uint16_t(v >> 16)).u16(uint16_t(v)); }
  PsdBytes& raw(const Bytes& v) { return b_.insert(b_.end(), v.begin(), v.end()), *this; }
  PsdBytes& text(const char* s) { return raw(Bytes(s, s + std::strlen(s))); }
  // Writes the 26 fixed bytes: signature 4, version 2, six zero bytes, channels 2, height 4, width
  // 4, depth 2, mode 2. Note that height comes before width.
  PsdBytes& header(int channels, uint32_t h, uint32_t w, int depth, int mode) {
    return text("8BPS").u16(1).raw(Bytes(6, 0)).u16(uint16_t(channels)).u32(h).u32(w).u16(uint16_t(depth)).u16(uint16_t(mode));
  }
  // Empty colour mode data, resources and layer section.
  PsdBytes& emptySections() { return u32(0).u32(0).u32(0); }
  // Merged data, raw, from the given bytes.
  PsdBytes& rawMerged(const Bytes& samples) { return u16(0).raw(samples); }
  Bytes bytes() const { return b_; }
  // The first n bytes, or the whole document if it is shorter than that.
  Bytes cut(size_t n) const { return Bytes(b_.begin(), b_.begin() + long(std::min(n, b_.size()))); }

 private:
  Bytes b_;
};

// ---------------------------------------------------------------------------

TEST(PsdPackBits, CodesRunsAndLiteralsAsPhotoshopDoes) {
  // A header byte n from 0 to 127 announces n + 1 literal bytes; a negative one announces 1 - n
  // copies of the next byte. So 0xFD (-3) is a run of 4, and the 200 equal bytes become 0x81
  // (-127, 128 copies) and 0xB9 (-71, 72 copies).
  const struct {
    const char* name;
    Bytes row, coded;
  } kCases[] = {
      {"run of four then literals", {5, 5, 5, 5, 1, 2}, {0xFD, 5, 1, 1, 2}},
      {"run of three stays literal", {7, 7, 7}, {2, 7, 7, 7}},
      {"long run split at 128", Bytes(200, 0x33), {0x81, 0x33, 0xB9, 0x33}},
      {"empty row", {}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes out;
    psd::packBits(c.row, out);
    EXPECT_EQ(out, c.coded);
    // The target's size tells the decoder how much to produce, so it is set to the row's length
    // beforehand.
    Bytes back(c.row.size());
    EXPECT_EQ(psd::unpackBits(out, back), c.row.size());
    EXPECT_EQ(back, c.row);
  }
  // A long literal stretch is cut into 128-byte pieces, never with the header -128.
  Bytes noise(300);
  // Neighbouring bytes differ by 7 or 8, so no run can form and the whole row has to be coded as
  // literals.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 7 + (i >> 3));
  Bytes out;
  psd::packBits(noise, out);
  // 127 announces 128 literal bytes, the longest piece one header can describe.
  EXPECT_EQ(out[0], 127);
  Bytes back(noise.size());
  EXPECT_EQ(psd::unpackBits(out, back), noise.size());
  EXPECT_EQ(back, noise);
}

TEST(PsdPackBits, DecoderSkipsMinus128AndStopsAtEitherEnd) {
  Bytes row(4);
  // The input is one skipped header, then 0xFF (-1), which asks for two copies of 9. The return
  // value counts the bytes written, not the row's size of 4.
  EXPECT_EQ(psd::unpackBits(Bytes{0x80, 0xFF, 9}, row), 2u);  // -128 skipped, then a run of 2
  EXPECT_EQ(row[0], 9);
  EXPECT_EQ(row[1], 9);
  row.assign(4, 0);
  // The header asks for 128 copies but the row holds 4.
  EXPECT_EQ(psd::unpackBits(Bytes{0x81, 1}, row), 4u) << "a run is cut at the row's end";
  row.assign(4, 0);
  // The header announces six literals and two follow.
  EXPECT_EQ(psd::unpackBits(Bytes{5, 1, 2}, row), 2u) << "a literal is cut at the input's end";
  EXPECT_EQ(psd::unpackBits(Bytes{0xFE}, row), 0u) << "a run without its byte writes nothing";
}

TEST(PsdRoundTrip, EveryWritableFormatReadsBackNatively) {
  for (TIEPixelFormat pf : {ie1g, ie8g, ie8p, ie16g, ie24RGB, ieCMYK, ieRGB48, ieCIELab}) {
    SCOPED_TRACE(int(pf));
    auto original = picture(pf);
    TIOParamsVals wp(nullptr);
    // The two resolutions differ so that a swap of the axes would be caught.
    wp.SetDpiX(150);
    wp.SetDpiY(75);
    const Bytes file = writePsd(*original, wp);
    TBytesStream probe(file.data(), int64_t(file.size()));
    EXPECT_TRUE(IEIsPSD(probe));
    TIEBitmap back;
    TIOParamsVals rp(nullptr);
    // Without this the reader may convert, as the 16-bit grey case in the next test shows, and the
    // comparison of formats in samePixels would fail.
    rp.NativePixelFormat = true;
    const Outcome o = readPsd(file, &back, rp);
    ASSERT_FALSE(o.aborted) << o.failure;
    EXPECT_TRUE(samePixels(*original, back));
    EXPECT_EQ(rp.DpiX, 150);
    EXPECT_EQ(rp.DpiY, 75);
    if (pf == ie8p) {
      EXPECT_EQ(back.GetPaletteColor(200), original->GetPaletteColor(200));
      // The writer marks index 255 transparent, and the reader honours it.
      ASSERT_TRUE(back.HasAlphaChannel());
      // Alpha must be 0 exactly where the index is 255 and 255 everywhere else, which catches both
      // a missed transparent pixel and a wrongly cleared one.
      for (int y = 0; y < back.GetHeight(); ++y)
        for (int x = 0; x < back.GetWidth(); ++x)
          EXPECT_EQ(back.GetAlpha(x, y), back.GetPixel8(x, y) == 255 ? 0 : 255);
    }
  }
}

TEST(PsdRoundTrip, ThirtyTwoBitRgbIsWrittenAsThreeChannelsAndNonNativeReadsGiveRgb) {
  auto original = picture(ie32RGB);
  TIOParamsVals wp(nullptr);
  const Bytes file = writePsd(*original, wp);
  // The channel count is the big-endian word at bytes 12 and 13, after signature, version and the
  // six zero bytes, so a small count sits in byte 13.
  EXPECT_EQ(file[13], 3) << "channel count";
  TIEBitmap back;
  TIOParamsVals rp(nullptr);
  ASSERT_FALSE(readPsd(file, &back, rp).aborted);
  ASSERT_EQ(back.GetPixelFormat(), ie24RGB);
  for (int y = 0; y < back.GetHeight(); ++y)
    for (int x = 0; x < back.GetWidth(); ++x) {
      // The source has four bytes per pixel, and the fourth has no counterpart in the file. That
      // is why the comparison goes pixel by pixel instead of through samePixels.
      const auto* p = static_cast<uint8_t*>(original->GetScanline(y)) + 4 * x;
      EXPECT_EQ(back.GetPixelRGB(x, y), (TIERGB{p[0], p[1], p[2]}));
    }
  // A grey 16-bit document reads as 24-bit colour unless the native format is asked for.
  auto grey = picture(ie16g);
  const Bytes greyFile = writePsd(*grey, wp);
  TIOParamsVals rp2(nullptr);
  ASSERT_FALSE(readPsd(greyFile, &back, rp2).aborted);
  EXPECT_EQ(back.GetPixelFormat(), ie24RGB);
  // The parameters describe the file, not the bitmap delivered: 16 bits and one sample, although
  // the picture came back as 24-bit colour.
  EXPECT_EQ(rp2.BitsPerSample, 16);
  EXPECT_EQ(rp2.SamplesPerPixel, 1);
}

TEST(PsdRoundTrip, LayersWithMasksNamesAndStates) {
  for (TIEPixelFormat pf : {ie24RGB, ieRGB48, ie8g, ieCIELab}) {
    SCOPED_TRACE(int(pf));
    auto merged = picture(pf, 20, 12);
    LayerList in;
    auto* first = new TIELayer(nullptr, true, picture(pf, 9, 5, 2).release());
    first->OffsetX = 3;
    first->OffsetY = 4;
    first->Opacity = 128;
    first->LayerName = "abc";
    // A ramp reaching 8 * 20 + 4 = 164 in the last corner, which still fits a byte. It differs
    // there from the layer's opacity of 128, so the two cannot be mistaken for each other.
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 9; ++x) first->Bitmap->SetAlpha(x, y, uint8_t(x * 20 + y));
    auto* mask = new TIELayer(nullptr, true, picture(ie8g, 6, 3, 3).release());
    mask->IsMaskLayer = true;
    mask->OffsetX = 1;
    mask->OffsetY = 2;
    auto* second = new TIELayer(nullptr, true, picture(pf, 4, 4, 4).release());
    second->IsVisible = false;
    // A layer may start left of the picture, so its offset has to survive as a signed number.
    second->OffsetX = -2;
    in.list.Add(first);
    // The mask is listed right after the first layer and is expected back in that place. It takes
    // an index of its own, which puts the second layer at 2 when read.
    in.list.Add(mask);
    in.list.Add(second);
    TIOParamsVals wp(nullptr);
    const Bytes file = writePsd(*merged, wp, &in.list);

    LayerList out;
    TIEBitmap back;
    TIOParamsVals rp(nullptr);
    rp.NativePixelFormat = true;
    const Outcome o = readPsd(file, &back, rp, true, &out.list);
    ASSERT_FALSE(o.aborted) << o.failure;
    EXPECT_TRUE(back.IsEmpty()) << "with layers read the merged image is not decoded";
    ASSERT_EQ(out.list.Count(), 3);
    EXPECT_TRUE(samePixels(*first->Bitmap, *out.at(0).Bitmap));
    EXPECT_EQ(out.at(0).OffsetX, 3);
    EXPECT_EQ(out.at(0).OffsetY, 4);
    EXPECT_EQ(out.at(0).Opacity, 128);
    EXPECT_TRUE(out.at(0).IsVisible);
    EXPECT_EQ(out.at(0).LayerName, "abc");
    // samePixels ignores alpha, so the ramp is checked here at its last corner, where the value is
    // 164.
    EXPECT_EQ(out.at(0).Bitmap->GetAlpha(8, 4), first->Bitmap->GetAlpha(8, 4));
    EXPECT_TRUE(out.at(1).IsMaskLayer);
    // A mask is handed back as an entry that is not visible; the test sets no visibility on it
    // before writing.
    EXPECT_FALSE(out.at(1).IsVisible);
    EXPECT_EQ(out.at(1).OffsetX, 1);
    EXPECT_EQ(out.at(1).OffsetY, 2);
    EXPECT_TRUE(samePixels(*mask->Bitmap, *out.at(1).Bitmap));
    EXPECT_FALSE(out.at(2).IsVisible);
    EXPECT_EQ(out.at(2).OffsetX, -2);
    EXPECT_TRUE(samePixels(*second->Bitmap, *out.at(2).Bitmap));
  }
}

// With LoadLayers off, a file with a single layer record still delivers that layer besides the
// merged image, while a file with two delivers the merged image alone. Both halves pass a list,
// since the count of layers in it is what tells the cases apart.
TEST(PsdRoundTrip, LayerCountDecidesWhatIsReadWithoutLoadLayers) {
  auto merged = picture(ie24RGB, 10, 6);
  TIOParamsVals wp(nullptr);
  // No layers: one record repeats the merged image; its name is empty, padded with 1s.
  const Bytes single = writePsd(*merged, wp);
  // One layer and LoadLayers off: the layer and the merged image.
  LayerList out;
  TIEBitmap back;
  TIOParamsVals rp(nullptr);
  rp.NativePixelFormat = true;
  ASSERT_FALSE(readPsd(single, &back, rp, false, &out.list).aborted);
  ASSERT_EQ(out.list.Count(), 1);
  EXPECT_TRUE(samePixels(*merged, *out.at(0).Bitmap));
  EXPECT_TRUE(samePixels(*merged, back));

  LayerList two;
  two.list.Add(new TIELayer(nullptr, true, picture(ie24RGB, 3, 3).release()));
  two.list.Add(new TIELayer(nullptr, true, picture(ie24RGB, 2, 5).release()));
  const Bytes file = writePsd(*merged, wp, &two.list);
  LayerList none;
  TIEBitmap back2;
  ASSERT_FALSE(readPsd(file, &back2, rp, false, &none.list).aborted);
  EXPECT_EQ(none.list.Count(), 0) << "two layers and LoadLayers off: the section is skipped";
  EXPECT_TRUE(samePixels(*merged, back2));
}

TEST(PsdWriter, LayerRecordLayoutAndNamePadding) {
  auto merged = picture(ie8g, 4, 2);
  LayerList layers;
  auto* l = new TIELayer(nullptr, true, picture(ie8g, 4, 2).release());
  l->LayerName = "xyz";
  layers.list.Add(l);
  TIOParamsVals wp(nullptr);
  const Bytes file = writePsd(*merged, wp, &layers.list);
  // header 26, colour data 4, resources 4 + 28 (1005 block), section and info lengths 8, count 2.
  const size_t resources = 26 + 4;
  // Assembles the big-endian length by hand, so the layout is checked without help from the
  // reader.
  const uint32_t resourceLength = uint32_t(file[resources] << 24 | file[resources + 1] << 16 | file[resources + 2] << 8 | file[resources + 3]);
  EXPECT_EQ(resourceLength, 28u);
  // Start of the first layer record. With 28 bytes of resources this is 30 + 4 + 28 + 8 + 2 = 72.
  const size_t record = resources + 4 + resourceLength + 8 + 2;
  // The record opens with a 16-byte rectangle followed by the two-byte channel count, whose low
  // byte is therefore at offset 17.
  EXPECT_EQ(file[record + 17], 2) << "grey plus the alpha every written layer gets";
  // Skips the rectangle and channel count (18), two channel entries of 6 bytes each, and 12 bytes
  // of signature, blend mode, opacity, clipping, flags and filler. What follows is the length of
  // the extra data, at 72 + 42 = 114 here.
  const size_t extra = record + 18 + 2 * 6 + 12;
  EXPECT_EQ(Bytes(file.begin() + long(extra), file.begin() + long(extra) + 4), (Bytes{0, 0, 0, 12}))
      << "4 + 4 + 1 + 3: no padding";
  EXPECT_TRUE(l->Bitmap->HasAlphaChannel()) << "saving gives written layers an alpha channel";

  l->LayerName.clear();
  // The offsets found above still hold, because the layer keeps its two channels and its size. An
  // empty name is a zero length byte, and three bytes of value 1 pad it to four, so the extra
  // length is 12 again.
  const Bytes unnamed = writePsd(*merged, wp, &layers.list);
  EXPECT_EQ(Bytes(unnamed.begin() + long(extra), unnamed.begin() + long(extra) + 4 + 12),
            (Bytes{0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1}));
}

TEST(PsdWriter, RefusesUnwritableBitmapsAndShortWrites) {
  TIOParamsVals wp(nullptr);
  for (TIEPixelFormat pf : {ie32f, ieNoFormat}) {
    SCOPED_TRACE(int(pf));
    TIEBitmap bmp;
    // For ieNoFormat the bitmap stays unallocated, which covers the empty picture as well.
    if (pf != ieNoFormat) bmp.Allocate(3, 3, pf);
    Outcome o;
    const Bytes file = writePsd(bmp, wp, nullptr, &o);
    EXPECT_TRUE(o.aborted);
    // The refusal has to come before the first byte goes out, so no partial file is left in the
    // stream.
    EXPECT_TRUE(file.empty());
  }
  auto bmp = picture(ie24RGB, 40, 30);
  const size_t whole = writePsd(*bmp, wp).size();
  // The limits fall inside the 26-byte header, midway, and one byte before the end. The last one
  // catches a writer that does not notice the failure of its final write.
  for (int64_t limit : {int64_t(10), int64_t(whole / 2), int64_t(whole - 1)}) {
    oracle::LimitedStream s(limit);
    bool aborted = false;
    TIEProgressContext progress;
    // The writer is called directly because writePsd uses a memory stream of its own. The abort is
    // reported through this flag, so it must point at a variable that outlives the call.
    progress.AbortFlag = &aborted;
    TList empty;
    IEWritePSD(s, wp, progress, bmp.get(), &empty);
    EXPECT_TRUE(aborted) << limit;
  }
}

TEST(PsdReader, ThumbnailResourceServesGetThumbnail) {
  auto bmp = picture(ie24RGB, 64, 48);
  TIOParamsVals wp(nullptr);
  wp.EXIFThumbnail = std::make_unique<TIEBitmap>();
  // The thumbnail is 16 x 12 and the picture 64 x 48, so the size alone shows which of the two a
  // read returned.
  wp.EXIFThumbnail->Assign(picture(ie24RGB, 16, 12).get());
  wp.XMPInfo = "<x:xmpmeta/>";
  const Bytes file = writePsd(*bmp, wp);
  TIOParamsVals rp(nullptr);
  rp.SetGetThumbnail(true);
  TIEBitmap back;
  LayerList layers;
  ASSERT_FALSE(readPsd(file, &back, rp, true, &layers.list).aborted);
  EXPECT_EQ(back.GetWidth(), 16);
  EXPECT_EQ(back.GetHeight(), 12);
  EXPECT_EQ(layers.list.Count(), 0) << "with the thumbnail taken neither layers nor merged data are read";
  EXPECT_EQ(rp.XMPInfo, "<x:xmpmeta/>");
  // Width still reports the document's 64, not the 16 of the thumbnail delivered.
  EXPECT_EQ(rp.Width, 64);
}

TEST(PsdReader, HandBuiltDocuments) {
  // Indexed without a palette: the indices as grey.
  {
    const Bytes file = PsdBytes().header(1, 1, 3, 8, 2).emptySections().rawMerged({10, 20, 30}).bytes();
    TIEBitmap bmp;
    TIOParamsVals p(nullptr);
    p.NativePixelFormat = true;
    ASSERT_FALSE(readPsd(file, &bmp, p).aborted) << psd::lastFailure();
    EXPECT_EQ(bmp.GetPixelFormat(), ie8g);
    EXPECT_EQ(bmp.GetPixel8(2, 0), 30);
  }
  // RGB with five channels: channel 3 is alpha, channel 4 is ignored.
  {
    // Samples are stored plane by plane, two per channel here: red 1 2, green 3 4, blue 5 6, alpha
    // 7 8, ignored 9 10. Pixel 1 is therefore 2, 4, 6 with alpha 8.
    const Bytes file =
        PsdBytes().header(5, 1, 2, 8, 3).emptySections().rawMerged({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}).bytes();
    TIEBitmap bmp;
    TIOParamsVals p(nullptr);
    ASSERT_FALSE(readPsd(file, &bmp, p).aborted) << psd::lastFailure();
    EXPECT_EQ(bmp.GetPixelRGB(1, 0), IEMakeRGB(2, 4, 6));
    EXPECT_EQ(bmp.GetAlpha(0, 0), 7);
    EXPECT_EQ(bmp.GetAlpha(1, 0), 8);
  }
  // 1 bit, 10 pixels wide: the last two pixels of each row are kept; 1 is black.
  {
    // Ten pixels take two bytes per row. In the first row 0x40 sets the second bit of the last
    // byte, so pixel 9 is black and pixel 8 white; in the second row 0xC0 sets both.
    const Bytes file = PsdBytes().header(1, 2, 10, 1, 0).emptySections().rawMerged({0x00, 0x40, 0xFF, 0xC0}).bytes();
    TIEBitmap bmp;
    TIOParamsVals p(nullptr);
    ASSERT_FALSE(readPsd(file, &bmp, p).aborted) << psd::lastFailure();
    ASSERT_EQ(bmp.GetPixelFormat(), ie1g);
    EXPECT_EQ(bmp.GetPixelAsRGB(9, 0).r, 0);
    EXPECT_EQ(bmp.GetPixelAsRGB(8, 0).r, 255);
    EXPECT_EQ(bmp.GetPixelAsRGB(9, 1).r, 0);
  }
  // A layer channel whose data is longer than its rows (a gap) and a -3 mask are stepped over.
  {
    PsdBytes b;
    b.header(1, 1, 2, 8, 1).u32(0).u32(0);
    PsdBytes layer;
    // The rectangle is top 0, left 0, bottom 1, right 2. Channel 0 declares 9 bytes: 2 for the
    // compression word, 2 samples and 5 surplus bytes. Channel -3 declares 4.
    layer.u32(0).u32(0).u32(1).u32(2).u16(2).u16(0).u32(2 + 2 + 5).u16(uint16_t(-3)).u32(4);
    layer.text("8BIMnorm").u8(255).u8(0).u8(0).u8(0).u32(12).u32(0).u32(0).u8(3).text("abc");
    // The reader has to advance by the declared lengths, not by what the rows used up; otherwise
    // the surplus bytes would be taken for the next channel.
    layer.u16(0).raw({7, 9}).raw({0xEE, 0xEE, 0xEE, 0xEE, 0xEE}).raw({1, 2, 3, 4});  // channel 0 with a gap, then -3
    const Bytes records = layer.bytes();
    // The outer length counts the inner length field (4), the layer count (2), the records with
    // their channel data, and the closing empty mask block (4). The inner length counts just the
    // layer count and the records.
    b.u32(uint32_t(4 + 2 + records.size() + 4)).u32(uint32_t(2 + records.size())).u16(1).raw(records).u32(0);
    b.rawMerged({1, 2});
    TList list;
    TIEBitmap bmp;
    TIOParamsVals p(nullptr);
    p.NativePixelFormat = true;
    // LoadLayers is off, but a single layer is delivered all the same, and the merged image with
    // it. The plain TList does not free its entries, hence the delete at the end of the block.
    const Outcome o = readPsd(b.bytes(), &bmp, p, false, &list);
    ASSERT_FALSE(o.aborted) << o.failure;
    ASSERT_EQ(list.Count(), 1);
    auto* l = static_cast<TIELayer*>(list.Get(0));
    EXPECT_EQ(l->Bitmap->GetPixel8(1, 0), 9);
    EXPECT_EQ(l->LayerName, "abc");
    EXPECT_EQ(bmp.GetPixel8(1, 0), 2);
    delete l;
  }
}

// A document whose layer count is negative stores its merged image blended
// over white, with its transparency in the first extra channel: the colours
// of partly transparent pixels come back without the white. Without that
// mark an extra channel is a saved selection and the colours stay as stored.
TEST(PsdReader, MergedTransparencyLosesItsWhiteMatte) {
  // Four pixels: opaque; red at half; clear; black at a fifth.
  const Bytes planes = {10, 255, 255, 204, 20, 127, 255, 204, 30, 127, 255, 204, 255, 128, 0, 51};
  for (bool marked : {true, false}) {
    SCOPED_TRACE(marked ? "negative layer count" : "no layer section");
    PsdBytes b;
    b.header(4, 1, 4, 8, 3).u32(0).u32(0);
    // The marked section is 6 bytes long: an inner length of 2 and the count 0xFFFF, which is -1.
    // No record follows it. This read asks for no layers, so the sign of the count is all it
    // needs.
    if (marked)
      b.u32(6).u32(2).u16(0xFFFF);
    else
      b.u32(0);
    const Bytes file = b.rawMerged(planes).bytes();
    TIEBitmap bmp;
    TIOParamsVals p(nullptr);
    ASSERT_FALSE(readPsd(file, &bmp, p).aborted) << psd::lastFailure();
    ASSERT_TRUE(bmp.HasAlphaChannel());
    EXPECT_EQ(bmp.GetPixelRGB(0, 0), IEMakeRGB(10, 20, 30));
    // Removing white means 255 + (stored - 255) * 255 / alpha. With alpha 128 a stored 127 gives
    // 255 - 128 * 255 / 128 = 0, and 255 stays 255, so pure red comes back.
    EXPECT_EQ(bmp.GetPixelRGB(1, 0), marked ? IEMakeRGB(255, 0, 0) : IEMakeRGB(255, 127, 127));
    // At alpha 0 there is no colour to recover and nothing to divide by; the pixel stays white in
    // both cases.
    EXPECT_EQ(bmp.GetPixelRGB(2, 0), IEMakeRGB(255, 255, 255));
    // With alpha 51 the stored 204 becomes 255 - 51 * 5 = 0.
    EXPECT_EQ(bmp.GetPixelRGB(3, 0), marked ? IEMakeRGB(0, 0, 0) : IEMakeRGB(204, 204, 204));
    EXPECT_EQ(bmp.GetAlpha(1, 0), 128);
    EXPECT_EQ(bmp.GetAlpha(3, 0), 51);
  }
  // Grey and CMYK are blended over white alike (CMYK samples count 255 for no ink).
  for (int mode : {1, 4}) {
    SCOPED_TRACE(mode);
    const int colours = mode == 1 ? 1 : 4;
    PsdBytes b;
    b.header(colours + 1, 1, 1, 8, mode).u32(0).u32(0).u32(6).u32(2).u16(0xFFFF);
    // The colour samples are all 204 and alpha is 51, the same fifth as above, so each must come
    // back as 0. The native format is asked for so that the samples can be read from the row
    // without a conversion to RGB.
    Bytes samples(size_t(colours), 204);
    samples.push_back(51);
    TIEBitmap bmp;
    TIOParamsVals p(nullptr);
    p.NativePixelFormat = true;
    ASSERT_FALSE(readPsd(b.rawMerged(samples).bytes(), &bmp, p).aborted) << psd::lastFailure();
    const auto* px = static_cast<const uint8_t*>(bmp.GetScanline(0));
    for (int c = 0; c < colours; ++c) EXPECT_EQ(px[c], 0) << "sample " << c;
  }
}

TEST(PsdReader, DamagedDocumentsAbortWithTheirReason) {
  // The document ends in a 2-byte compression word and 12 samples. Dropping 3 bytes cuts into the
  // samples, while dropping 14 removes the compression word too.
  const Bytes good = PsdBytes().header(3, 2, 2, 8, 3).emptySections().rawMerged(Bytes(12, 7)).bytes();
  PsdBytes hugeRows;
  // Compression 1 is followed by one packed length per row. The first claims 65535 bytes where
  // only two remain.
  hugeRows.header(1, 2, 2, 8, 1).emptySections().u16(1).u16(0xFFFF).u16(1).raw({0, 1});
  PsdBytes negativeCount;
  // 0x8000 is -32768, whose magnitude does not fit a signed 16-bit number. The reader is expected
  // to fail at the first record.
  negativeCount.header(1, 1, 1, 8, 1).u32(0).u32(0).u32(8).u32(2).u16(0x8000).u32(0);
  PsdBytes manyChannels;
  // The format allows at most 56 channels, so 57 is the first count that has to be refused.
  manyChannels.header(1, 1, 1, 8, 1).u32(0).u32(0).u32(30).u32(26).u16(1).u32(0).u32(0).u32(1).u32(1).u16(57).raw(Bytes(8, 0));
  PsdBytes channelPastSection;
  channelPastSection.header(1, 1, 1, 8, 1).u32(0).u32(0).u32(50).u32(46).u16(1).u32(0).u32(0).u32(1).u32(1).u16(1)
      .u16(0).u32(1000).text("8BIMnorm").u32(0).u32(4).u32(0).raw(Bytes(6, 0));
  const struct {
    const char* name;
    Bytes file;
    const char* reason;
  } kBad[] = {
      {"header cut short", PsdBytes().header(3, 2, 2, 8, 3).cut(20), "header"},
      {"version 2", [] { auto b = PsdBytes().header(3, 2, 2, 8, 3).bytes(); b[5] = 2; return b; }(), "version"},
      {"width 30001", PsdBytes().header(3, 1, 30001, 8, 3).emptySections().bytes(), "30000"},
      {"colour data past the end", PsdBytes().header(3, 2, 2, 8, 3).u32(5000).bytes(), "colour mode data"},
      {"resources past the end", PsdBytes().header(3, 2, 2, 8, 3).u32(0).u32(5000).bytes(), "image resources"},
      {"layer section past the end", PsdBytes().header(3, 2, 2, 8, 3).u32(0).u32(0).u32(99).bytes(), "layer section"},
      {"merged data cut short", Bytes(good.begin(), good.end() - 3), "merged image"},
      {"merged data missing", Bytes(good.begin(), good.end() - 14), "merged image"},
      {"packed rows past the end", hugeRows.bytes(), "merged image"},
      {"zip compression", PsdBytes().header(1, 1, 1, 8, 1).emptySections().u16(2).u8(0).bytes(), "compression 2"},
      {"depth 4", PsdBytes().header(1, 1, 1, 4, 1).emptySections().u16(0).u8(0).bytes(), "depth 4"},
      {"count -32768 with no records", negativeCount.bytes(), "layer 0"},
      {"57 channels in a layer", manyChannels.bytes(), "57 channels"},
      {"channel longer than its section", channelPastSection.bytes(), "runs past the layer section"},
  };
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.name);
    TIEBitmap bmp;
    TIOParamsVals p(nullptr);
    TList layers;
    const Outcome o = readPsd(c.file, &bmp, p, true, &layers);
    EXPECT_TRUE(o.aborted);
    // The reason must match as well, so a file refused for some other fault than the one built
    // into it does not pass.
    EXPECT_NE(o.failure.find(c.reason), std::string::npos) << o.failure;
    EXPECT_EQ(layers.Count(), 0) << "nothing half-read is handed on";
  }
  TIEBitmap bmp;
  TIOParamsVals p(nullptr);
  // The undamaged document reads without an abort, which shows that the shortened copies failed
  // because of what was cut off.
  EXPECT_FALSE(readPsd(good, &bmp, p).aborted) << psd::lastFailure();
}

TEST(PsdReader, PixelCapRefusesBeforeAllocating) {
  // The limit is a global shared with other tests in the process, so it is put back right after
  // the read and before the checks. The 20 x 20 document has 400 pixels against a limit of 100.
  const int64_t saved = ie::maxDecodePixels;
  ie::maxDecodePixels = 100;
  const Bytes file = PsdBytes().header(1, 20, 20, 8, 1).emptySections().rawMerged(Bytes(400, 1)).bytes();
  TIEBitmap bmp;
  TIOParamsVals p(nullptr);
  const Outcome o = readPsd(file, &bmp, p);
  ie::maxDecodePixels = saved;
  EXPECT_TRUE(o.aborted);
  EXPECT_NE(o.failure.find("limit"), std::string::npos) << o.failure;
  EXPECT_EQ(p.Width, 20) << "parameters are still read";
}

// ---------------------------------------------------------------------------
// ImageMagick

Bytes readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // The stream buffer iterator takes raw bytes without skipping white space. A file that cannot be
  // opened gives an empty result.
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

TEST(PsdOracle, ImageMagickReadsOurCompositeAndLayers) {
  if (!oracle::have("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick is not installed";
  auto merged = picture(ie24RGB, 21, 11);
  LayerList layers;
  auto* l = new TIELayer(nullptr, true, picture(ie24RGB, 7, 5, 9).release());
  l->OffsetX = 6;
  l->OffsetY = 3;
  layers.list.Add(l);
  TIOParamsVals wp(nullptr);
  const Bytes file = writePsd(*merged, wp, &layers.list);
  // ImageMagick numbers the merged image 0 and the layers from 1. Alpha is switched off because
  // the comparison covers colours alone.
  const oracle::Image composite = oracle::run("/usr/bin/convert '{in}[0]' -alpha off {out}", file, ".psd", ".ppm");
  ASSERT_FALSE(composite.empty());
  EXPECT_EQ(oracle::maxDifference(composite, oracle::fromBitmap(*merged, false)), 0);
  const oracle::Image layer = oracle::run("/usr/bin/convert '{in}[1]' -alpha off {out}", file, ".psd", ".ppm");
  ASSERT_FALSE(layer.empty());
  EXPECT_EQ(oracle::maxDifference(layer, oracle::fromBitmap(*l->Bitmap, false)), 0);
  const std::string dir = oracle::tempDir();
  {
    // The inner block closes the stream, so the data are on disk before identify opens the file.
    std::ofstream f(dir + "/ours.psd", std::ios::binary);
    f.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  }
  const std::string cmd = "/usr/bin/identify -format '%X%Y ' '" + dir + "/ours.psd' > '" + dir + "/geom.txt' 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const Bytes geom = readFile(dir + "/geom.txt");
  // One offset pair per image, in file order: the merged image at the origin, then the layer at 6,
  // 3.
  EXPECT_EQ(std::string(geom.begin(), geom.end()), "+0+0 +6+3 ");
  std::filesystem::remove_all(dir);
}

TEST(PsdOracle, WeReadImageMagickLayeredDocuments) {
  if (!oracle::have("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string dir = oracle::tempDir();
  for (const char* depth : {"8", "16"}) {
    SCOPED_TRACE(depth);
    const std::string path = dir + "/im.psd";
    // Three images go in: the gradient, which becomes the merged picture, and two plain patches
    // with offsets. That is why two layers are expected below, not three.
    const std::string cmd = std::string("/usr/bin/convert -depth ") + depth +
                            " -size 20x10 gradient:red-blue \\( -size 5x4 xc:'rgb(0,255,0)' -repage +3+2 \\)"
                            " \\( -size 6x3 xc:'rgb(10,20,30)' -repage +10+5 \\) '" + path + "' 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const Bytes file = readFile(path);
    LayerList layers;
    TIEBitmap bmp;
    TIOParamsVals p(nullptr);
    const Outcome o = readPsd(file, &bmp, p, true, &layers.list);
    ASSERT_FALSE(o.aborted) << o.failure;
    ASSERT_EQ(layers.list.Count(), 2);
    EXPECT_EQ(layers.at(0).OffsetX, 3);
    EXPECT_EQ(layers.at(0).OffsetY, 2);
    EXPECT_EQ(layers.at(0).Bitmap->GetWidth(), 5);
    EXPECT_EQ(layers.at(0).Bitmap->GetPixelRGB(2, 2), IEMakeRGB(0, 255, 0));
    EXPECT_EQ(layers.at(1).OffsetX, 10);
    EXPECT_EQ(layers.at(1).Bitmap->GetPixelRGB(0, 0), IEMakeRGB(10, 20, 30));
    // The composite, read as ImageMagick reads it.
    TIEBitmap composite;
    TIOParamsVals p2(nullptr);
    // A second read is needed because one that loads layers leaves the merged image undecoded.
    // Without LoadLayers the two layers are skipped and the merged image is delivered.
    ASSERT_FALSE(readPsd(file, &composite, p2).aborted);
    const oracle::Image theirs = oracle::run("/usr/bin/convert '{in}[0]' -alpha off -depth 8 {out}", file, ".psd", ".ppm");
    ASSERT_FALSE(theirs.empty());
    // A difference of one level is allowed, since the two programs may round differently when
    // 16-bit samples are reduced to 8.
    EXPECT_LE(oracle::maxDifference(theirs, oracle::fromBitmap(composite, false)), 1);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
