// Icon and cursor files: the writer in every depth and size read back by us
// and by netpbm; netpbm's and ImageMagick's icons and cursors read to their
// pixels; the directory rules, transparency and malformed directories.
#include <gtest/gtest.h>

#include <memory>

#include "imaging/formats/bmpfilt/dib.h"
#include "platform/sysutils.h"
#include "tests/imaging/formats/pngfilt/fixtures.h"
#include "tests/imaging/formats/raster_fixtures.h"

namespace {

using namespace rastertest;
using ie::detail::raster::le16;
using ie::detail::raster::le32;

Read readIcon(const Bytes& file, int index = 0, bool native = false, bool ignoreAlpha = false, bool cursor = false,
              bool paramsOnly = false) {
  Read r;
  r.params->NativePixelFormat = native;
  r.params->ICOImageIndex = index;
  r.params->CURImageIndex = index;
  TBytesStream s(file.data(), int64_t(file.size()));
  TIEMask* mask = nullptr;
  r.outcome = run([&](TIEProgressContext& p) {
    if (cursor)
      IEReadCUR(s, r.bmp.get(), *r.params, paramsOnly, p, mask, ignoreAlpha);
    else
      IEReadICO(s, r.bmp.get(), *r.params, paramsOnly, p, mask, ignoreAlpha);
  });
  r.mask.reset(mask);
  return r;
}

Written writeIcon(TIEBitmap& bmp, const std::vector<TSize>& sizes, const std::vector<int>& bits,
                  TIOParamsVals* params = nullptr) {
  TIOParamsVals own(nullptr);
  TIOParamsVals& p = params ? *params : own;
  return write([&](TStream& s, TIEProgressContext& pc) { IEWriteICO(s, &bmp, p, pc, sizes, bits); });
}

oracle::Image withoutAlpha(const oracle::Image& image) {
  if (image.channels != 4 && image.channels != 2) return image;
  oracle::Image out{image.width, image.height, image.channels - 1, {}};
  for (size_t i = 0; i < image.samples.size(); ++i)
    if (i % size_t(image.channels) != size_t(image.channels - 1)) out.samples.push_back(image.samples[i]);
  return out;
}

// One icon image built by hand: 40-byte header, palette, colour rows, AND rows.
struct IconImage {
  int width = 2, height = 2;
  uint16_t bits = 8;
  std::vector<TIERGB> palette;
  Bytes colour, andMask;
  int32_t headerWidth = -1;  // -1: the width
  Bytes bytes() const {
    LE b;
    b.u32(40).u32(uint32_t(headerWidth == -1 ? width : headerWidth)).u32(uint32_t(height * 2)).u16(1).u16(bits);
    b.u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
    for (const TIERGB& c : palette) b.u8(c.b).u8(c.g).u8(c.r).u8(0);
    return b.bytes(colour).bytes(andMask);
  }
};

// A 2 x 2 image at 24 bits, every pixel (9, 9, 9), none transparent.
IconImage grey24() {
  IconImage img;
  img.bits = 24;
  img.colour.assign(16, 9);
  img.andMask.assign(8, 0);
  return img;
}

// A directory of the given type over images; entry fields as given.
Bytes directory(uint16_t type, const std::vector<std::pair<Bytes, std::array<uint16_t, 5>>>& images) {
  // entry fields: width, height, colours, planes / hot spot x, bit count / hot spot y
  LE d;
  d.u16(0).u16(type).u16(uint32_t(images.size()));
  uint32_t offset = uint32_t(6 + 16 * images.size());
  for (const auto& [data, f] : images) {
    d.u8(f[0]).u8(f[1]).u8(f[2]).u8(0).u16(f[3]).u16(f[4]).u32(uint32_t(data.size())).u32(offset);
    offset += uint32_t(data.size());
  }
  for (const auto& img : images) d.bytes(img.first);
  return d;
}

std::unique_ptr<TIEBitmap> withAlpha(std::unique_ptr<TIEBitmap> b) {
  for (int y = 0; y < b->GetHeight(); ++y)
    for (int x = 0; x < b->GetWidth(); ++x) b->SetAlpha(x, y, (x + y) % 4 == 0 ? 0 : 255);
  return b;
}

TEST(IcoWrite, EveryDepthAtEverySizeReadsBack) {
  for (int side : {16, 32, 48}) {
    auto bw = picture(side, side, ie1g);
    auto few = fewColours(side, side, 15);
    auto many = fewColours(side, side, 200);
    auto pal = picture(side, side, ie8p, 256);
    auto photo = picture(side, side, ie24RGB);
    auto alpha = withAlpha(picture(side, side, ie24RGB));
    const struct {
      const char* name;
      TIEBitmap* bmp;
      int bits;
    } kCases[] = {{"1 bit", bw.get(), 1},   {"4 bits", few.get(), 4},   {"8 bits", many.get(), 8},
                  {"8 bits from a palette", pal.get(), 8}, {"24 bits", photo.get(), 24}, {"32 bits", alpha.get(), 32}};
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(side));
      TIOParamsVals wp(nullptr);
      wp.SetDpiX(96);
      wp.SetDpiY(96);
      const Written w = writeIcon(*c.bmp, {TSize{side, side}}, {c.bits}, &wp);
      ASSERT_FALSE(w.outcome.aborted) << w.outcome.reason;
      Read r = readIcon(w.file);
      ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
      EXPECT_EQ(difference(*r.bmp, *c.bmp), 0);
      EXPECT_EQ(r.params->ICOSizes[0], (TSize{side, side}));
      EXPECT_EQ(r.params->ICOBitCounts[0], c.bits) << "depths below 24 are listed by their colour count";
      EXPECT_EQ(r.params->DpiX, 96);
      if (c.bits == 32) {
        ASSERT_TRUE(r.mask);
        EXPECT_EQ(r.mask->GetPixel(0, 0), 0);
        EXPECT_EQ(r.mask->GetPixel(1, 0), 255);
      } else {
        EXPECT_FALSE(r.mask) << "an opaque picture has no mask";
      }
      if (oracle::have("winicontopam")) {
        const oracle::Image theirs = oracle::run("winicontopam {in} > {out}", w.file, ".ico", ".pam");
        EXPECT_EQ(oracle::maxDifference(rgb(*c.bmp), withoutAlpha(theirs)), 0) << "winicontopam";
      }
    }
  }
}

TEST(IcoWrite, DirectoryOfSeveralSizes) {
  // Blocks of one colour, so that scaling down makes few new colours.
  auto few = std::make_unique<TIEBitmap>(48, 48, ie24RGB);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) few->SetPixelRGB(x, y, IEMakeRGB(uint8_t(x / 16 * 100), uint8_t(y / 16 * 90), 7));
  const Written w = writeIcon(*few, {TSize{16, 16}, TSize{32, 32}, TSize{48, 48}}, {8, 8, 8});
  ASSERT_FALSE(w.outcome.aborted) << w.outcome.reason;
  const Bytes& f = w.file;
  ASSERT_EQ(le16(f.data() + 4), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const uint8_t* e = f.data() + 6 + 16 * i;
    EXPECT_EQ(e[0], 16 * (i + 1));
    EXPECT_EQ(e[2], 255) << "colour count";
    EXPECT_EQ(le16(e + 4), 0) << "planes";
    EXPECT_EQ(le16(e + 6), 0) << "bit count";
    const uint32_t at = le32(e + 12);
    EXPECT_EQ(le32(f.data() + at + 40), 0u) << "palette entry 0 is black";
    Read r = readIcon(f, i);
    ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
    EXPECT_EQ(r.bmp->GetWidth(), 16 * (i + 1));
  }
  // Written behind other bytes, the offsets still count from the directory.
  TMemoryStream s;
  const Bytes junk(13, 0xAA);
  s.WriteBuffer(junk.data(), 13);
  TIOParamsVals wp(nullptr);
  const Outcome o = run([&](TIEProgressContext& p) { IEWriteICO(s, few.get(), wp, p, {TSize{16, 16}}, {24}); });
  ASSERT_FALSE(o.aborted);
  s.SetPosition(13);
  TIEBitmap back;
  TIOParamsVals rp(nullptr);
  TIEMask* mask = nullptr;
  const Outcome ro = run([&](TIEProgressContext& p) { IEReadICO(s, &back, rp, false, p, mask, false); });
  delete mask;
  EXPECT_FALSE(ro.aborted) << ro.reason;
  EXPECT_EQ(back.GetWidth(), 16);
}

TEST(IcoRead, DirectoryRules) {
  IconImage four;
  four.width = 16;
  four.height = 16;
  four.bits = 4;
  for (int i = 0; i < 16; ++i) four.palette.push_back(TIERGB{uint8_t(i), uint8_t(i), uint8_t(i)});
  four.colour.assign(16 * 8, 0x12);
  four.andMask.assign(16 * 4, 0);
  const Bytes small = four.bytes();
  IconImage large = four;
  large.width = large.height = 256;
  large.colour.assign(256 * 128, 0x34);
  large.andMask.assign(256 * 32, 0);
  // Entry 1 stands for a 256-pixel image (both size bytes 0).
  const Bytes ico =
      directory(1, {{small, {16, 16, 16, 1, 4}}, {large.bytes(), {0, 0, 0, 1, 4}}, {small, {16, 16, 16, 1, 4}}});

  // 4 bits, native, no alpha: index bytes, two a file byte.
  Read r = readIcon(ico, 0, true, true);
  ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
  ASSERT_EQ(r.bmp->GetPixelFormat(), ie8p);
  EXPECT_EQ(r.bmp->GetPixel8(0, 0), 1);
  EXPECT_EQ(r.bmp->GetPixel8(1, 0), 2);
  EXPECT_EQ(r.bmp->PaletteColorCount, 16);
  EXPECT_FALSE(r.mask);
  EXPECT_EQ(r.params->ICOSizes[1], (TSize{256, 256}));
  EXPECT_EQ(r.params->ICOSizes[2], (TSize{16, 16}));

  // The 256-pixel entry is chosen by its index like any other.
  r = readIcon(ico, 1, true);
  ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
  EXPECT_EQ(r.bmp->GetWidth(), 256);
  EXPECT_EQ(r.bmp->GetHeight(), 256);
  EXPECT_EQ(r.bmp->GetPixel8(1, 255), 4);

  // The image's header gives its size where the directory says otherwise.
  r = readIcon(directory(1, {{small, {16, 32, 16, 1, 4}}}));
  ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
  EXPECT_EQ(r.bmp->GetHeight(), 16);
  EXPECT_EQ(r.params->Height, 16);

  // An index the directory does not have changes nothing and is no failure.
  r = readIcon(ico, 3);
  EXPECT_FALSE(r.outcome.aborted);
  EXPECT_TRUE(r.bmp->IsEmpty());

  // A stream that is a bitmap file is read as one.
  TIEBitmap tiny(3, 2, ie24RGB);
  tiny.Fill(0);
  TIOParamsVals bp(nullptr);
  const Written bmp = write([&](TStream& s, TIEProgressContext& p) { IEWriteBMP(s, &tiny, bp, p, false); });
  r = readIcon(bmp.file);
  EXPECT_FALSE(r.outcome.aborted);
  EXPECT_EQ(r.bmp->GetWidth(), 3);

  // The probes.
  TBytesStream s(ico.data(), int64_t(ico.size()));
  EXPECT_TRUE(IEIsICO(s));
  EXPECT_FALSE(IEIsCUR(s));
  EXPECT_EQ(s.Position(), 0);
  const Bytes cur = directory(2, {{small, {16, 16, 16, 3, 5}}});
  TBytesStream c(cur.data(), int64_t(cur.size()));
  EXPECT_TRUE(IEIsCUR(c));
}

// A PNG image inside the directory is read as the PNG it is; its alpha
// channel comes back as the mask.
TEST(IcoRead, PngImagesInTheDirectory) {
  using pngtest::PngBytes;
  // 3 x 2, RGBA: red opaque, green half, blue clear; then three grey levels opaque.
  const Bytes png = PngBytes()
                        .ihdr(3, 2, 8, 6)
                        .idat({{255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0},
                               {10, 10, 10, 255, 20, 20, 20, 255, 30, 30, 30, 255}})
                        .iend()
                        .bytes();
  const IconImage img = grey24();
  const Bytes ico = directory(1, {{img.bytes(), {2, 2, 0, 1, 24}}, {png, {3, 2, 0, 1, 32}}});
  Read r = readIcon(ico, 1);
  ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
  ASSERT_EQ(r.bmp->GetWidth(), 3);
  ASSERT_EQ(r.bmp->GetHeight(), 2);
  EXPECT_EQ(r.bmp->GetPixelAsRGB(0, 0), IEMakeRGB(255, 0, 0));
  EXPECT_EQ(r.bmp->GetPixelAsRGB(1, 0), IEMakeRGB(0, 255, 0));
  EXPECT_EQ(r.bmp->GetPixelAsRGB(2, 1), IEMakeRGB(30, 30, 30));
  EXPECT_FALSE(r.bmp->HasAlphaChannel()) << "the transparency is in the mask";
  ASSERT_TRUE(r.mask);
  EXPECT_EQ(r.mask->GetPixel(0, 0), 255);
  EXPECT_EQ(r.mask->GetPixel(1, 0), 128);
  EXPECT_EQ(r.mask->GetPixel(2, 0), 0);
  EXPECT_EQ(r.params->Width, 3);

  // The parameters alone; and IgnoreAlpha gives no mask.
  r = readIcon(ico, 1, false, false, false, true);
  ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
  EXPECT_EQ(r.params->Height, 2);
  EXPECT_TRUE(r.bmp->IsEmpty());
  r = readIcon(ico, 1, false, true);
  ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
  EXPECT_FALSE(r.mask);
  EXPECT_FALSE(r.bmp->HasAlphaChannel());
}

TEST(IcoRead, Transparency) {
  // 32 bits with every alpha byte 0: the AND mask decides.
  IconImage img;
  img.bits = 32;
  img.colour = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0};
  img.andMask = {0x80, 0, 0, 0, 0x40, 0, 0, 0};
  Read r = readIcon(directory(1, {{img.bytes(), {2, 2, 0, 1, 32}}}));
  ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
  ASSERT_TRUE(r.mask);
  EXPECT_EQ(r.mask->GetPixel(0, 1), 0) << "first file row is the bottom row";
  EXPECT_EQ(r.mask->GetPixel(1, 0), 0);
  EXPECT_EQ(r.mask->GetPixel(0, 0), 255);
  EXPECT_EQ(r.bmp->GetPixelAsRGB(1, 1), (TIERGB{4, 5, 6}));

  // An all-opaque result frees the mask.
  img.andMask.assign(8, 0);
  EXPECT_FALSE(readIcon(directory(1, {{img.bytes(), {2, 2, 0, 1, 32}}})).mask);
  // Without its AND mask (the file ends after the colour rows) the picture is opaque, not invisible.
  img.andMask.clear();
  r = readIcon(directory(1, {{img.bytes(), {2, 2, 0, 1, 32}}}));
  ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
  EXPECT_FALSE(r.mask);
  EXPECT_EQ(r.bmp->GetPixelAsRGB(1, 1), (TIERGB{4, 5, 6}));

  // 1 bit on a white background: transparent pixels white, screen-inverting ones black.
  IconImage mono;
  mono.bits = 1;
  mono.width = 4;
  mono.height = 1;
  mono.palette = {TIERGB{0, 0, 0}, TIERGB{255, 255, 255}};
  mono.colour = {0x50, 0, 0, 0};   // pixels 1 and 3 set
  mono.andMask = {0x30, 0, 0, 0};  // pixels 2 and 3 transparent
  r = readIcon(directory(1, {{mono.bytes(), {4, 1, 2, 1, 1}}}));
  ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
  EXPECT_EQ(r.bmp->GetPixelAsRGB(0, 0).r, 0);
  EXPECT_EQ(r.bmp->GetPixelAsRGB(1, 0).r, 255);
  EXPECT_EQ(r.bmp->GetPixelAsRGB(2, 0).r, 255);
  EXPECT_EQ(r.bmp->GetPixelAsRGB(3, 0).r, 0);
  ASSERT_TRUE(r.mask);
  EXPECT_EQ(r.mask->GetPixel(2, 0), 0);

  // 8 bits, not native: transparent pixels take the background colour.
  IconImage pal;
  pal.width = 2;
  pal.height = 1;
  pal.palette.assign(256, TIERGB{50, 60, 70});
  pal.colour = {0, 0, 0, 0};
  pal.andMask = {0x40, 0, 0, 0};
  Read p = readIcon(directory(1, {{pal.bytes(), {2, 1, 0, 1, 8}}}));
  EXPECT_EQ(p.bmp->GetPixelAsRGB(0, 0), (TIERGB{50, 60, 70}));
  EXPECT_EQ(p.bmp->GetPixelAsRGB(1, 0), (TIERGB{255, 255, 255}));
}

TEST(CurRead, CursorRules) {
  IconImage img;
  img.bits = 1;
  img.width = 8;
  img.height = 2;
  img.headerWidth = 8;
  img.palette = {TIERGB{0, 0, 0}, TIERGB{255, 255, 255}};
  img.colour = {0xFF, 0, 0, 0, 0x0F, 0, 0, 0};
  img.andMask.assign(8, 0);
  // A zero width byte takes the header's width; planes and bit count are the hot spot.
  Read r = readIcon(directory(2, {{img.bytes(), {0, 2, 2, 5, 7}}}), 0, false, false, true);
  ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
  EXPECT_EQ(r.bmp->GetWidth(), 8);
  EXPECT_EQ(r.params->CURHotSpotX, 5);
  EXPECT_EQ(r.params->CURHotSpotY, 7);
  EXPECT_EQ(r.bmp->GetPixelFormat(), ie1g);
  EXPECT_EQ(r.bmp->GetPixelAsRGB(4, 0).r, 255);
  EXPECT_EQ(r.bmp->GetPixelAsRGB(3, 0).r, 0);
  ASSERT_TRUE(r.mask) << "a cursor keeps its mask";

  // ImageMagick's cursors: 32-bit images, directory type 1.
  if (oracle::have("convert")) {
    auto photo = picture(16, 16, ie24RGB);
    const Bytes theirs = produce("convert {in} {out}", rgb(*photo), ".cur");
    ASSERT_FALSE(theirs.empty());
    Read t = readIcon(theirs, 0, false, false, true);
    ASSERT_FALSE(t.outcome.aborted) << t.outcome.reason;
    EXPECT_EQ(difference(*t.bmp, *photo), 0);
  }
}

TEST(IcoRead, FilesOfNetpbm) {
  if (!oracle::have("pamtowinicon")) GTEST_SKIP() << "netpbm missing";
  auto bw = picture(20, 14, ie1g);
  auto few = fewColours(20, 14, 16);
  auto many = fewColours(20, 14, 120);
  auto photo = picture(20, 14, ie24RGB);
  for (TIEBitmap* b : {bw.get(), few.get(), many.get(), photo.get()}) {
    SCOPED_TRACE(b->GetPixelFormat());
    const Bytes theirs = produce("pamtowinicon {in} > {out}", rgb(*b), ".ico");
    ASSERT_FALSE(theirs.empty());
    Read r = readIcon(theirs);
    ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
    EXPECT_EQ(difference(*r.bmp, *b), 0);
  }
}

// The directory header: reserved 0 and type 1 or 2 (either reader takes
// either type), and at least one entry. Anything else is refused with its
// reason, by both readers, and the picture is left as it was.
TEST(IcoRead, DirectoryHeaders) {
  const IconImage img = grey24();
  const Bytes good = directory(1, {{img.bytes(), {2, 2, 0, 1, 24}}});
  const auto header = [&](uint16_t reserved, uint16_t type, uint16_t count) {
    Bytes b = good;
    ie::detail::raster::set16(&b[0], reserved);
    ie::detail::raster::set16(&b[2], type);
    ie::detail::raster::set16(&b[4], count);
    return b;
  };
  const struct {
    const char* name;
    Bytes file;
    const char* reason;  // nullptr: read
  } kCases[] = {
      {"icon type", header(0, 1, 1), nullptr},
      {"cursor type", header(0, 2, 1), nullptr},
      {"reserved word 1", header(1, 1, 1), "reserved word is 1, not 0"},
      {"type 0", header(0, 0, 1), "type is 0, neither 1 (icon) nor 2 (cursor)"},
      {"type 3", header(0, 3, 1), "type is 3"},
      {"no entries", header(0, 1, 0), "the directory lists no images"},
      {"no entries, nothing behind", cut(header(0, 2, 0), 6), "the directory lists no images"},
  };
  for (const auto& c : kCases) {
    for (const bool cursor : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (cursor ? " as a cursor" : " as an icon"));
      const Read r = readIcon(c.file, 0, false, false, cursor);
      if (!c.reason) {
        EXPECT_FALSE(r.outcome.aborted) << r.outcome.reason;
        EXPECT_EQ(r.bmp->GetWidth(), 2);
        EXPECT_EQ(r.bmp->GetPixelAsRGB(1, 1), (TIERGB{9, 9, 9}));
        continue;
      }
      EXPECT_TRUE(r.outcome.aborted);
      EXPECT_EQ(r.outcome.reason.rfind(cursor ? "CUR: " : "ICO: ", 0), 0u) << r.outcome.reason;
      EXPECT_NE(r.outcome.reason.find(c.reason), std::string::npos) << r.outcome.reason;
      EXPECT_TRUE(r.bmp->IsEmpty());
    }
  }
}

TEST(IcoRead, MalformedDirectories) {
  const IconImage img = grey24();
  const Bytes good = directory(1, {{img.bytes(), {2, 2, 0, 1, 24}}});
  Bytes png = good;
  png[22] = 0x89, png[23] = 'P', png[24] = 'N', png[25] = 'G';
  Bytes huge = good;
  ie::detail::raster::set32(&huge[22 + 4], 0x7FFFFFF0);
  huge[6] = 0;  // the entry leaves the width to the header
  Bytes noBits = directory(1, {{img.bytes(), {2, 2, 0, 1, 0}}});
  noBits[22 + 14] = 0;
  Bytes farOffset = good;
  ie::detail::raster::set32(&farOffset[6 + 12], 5000);
  const struct {
    const char* name;
    Bytes file;
    const char* reason;
  } kCases[] = {
      {"damaged PNG image in the directory", png, "PNG"},
      {"huge header width", huge, "cannot"},
      {"no bit count anywhere", noBits, "no bit count"},
      {"image beyond the end", farOffset, "beyond the end"},
      {"directory cut short", cut(good, 12), "directory"},
      {"header cut short", cut(good, 30), "beyond the end"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Read r = readIcon(c.file);
    EXPECT_TRUE(r.outcome.aborted);
    EXPECT_NE(r.outcome.reason.find(c.reason), std::string::npos) << r.outcome.reason;
  }
  // A cut colour block reads as far as it goes.
  EXPECT_FALSE(readIcon(cut(good, good.size() - 10)).outcome.aborted);
  // With the native pixel format, a depth the bitmap cannot hold raises.
  IconImage sixteen = img;
  sixteen.bits = 16;
  EXPECT_THROW(readIcon(directory(1, {{sixteen.bytes(), {2, 2, 0, 1, 16}}}), 0, true), Exception);
  EXPECT_TRUE(readIcon(directory(1, {{sixteen.bytes(), {2, 2, 0, 1, 16}}})).outcome.aborted);
}

}  // namespace
