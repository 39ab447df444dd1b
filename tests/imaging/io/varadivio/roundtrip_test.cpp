// Round trips through the component for every format it writes: a file saved
// by extension and loaded by extension, a stream saved by type and loaded by
// content.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "imaging/formats/ieformats.h"
#include "imaging/io/iepresetim.h"
#include "tests/imaging/io/varadivio/fixtures.h"

namespace {

using namespace vep::test::io;

int largestDifference(TIEBitmap& a, TIEBitmap& b) {
  int worst = 0;
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x) {
      const TIERGB p = a.GetPixelAsRGB(x, y), q = b.GetPixelAsRGB(x, y);
      worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
    }
  return worst;
}

TEST(FormatRoundTrip, EachFormatThroughFileAndStream) {
  const struct {
    const char* ext;
    TIOFileType type;
    int tolerance;  // largest difference of a sample; lossy formats differ a little
  } kFormats[] = {
      {".tif", 1, 0}, {".gif", 2, 0}, {".jpg", 3, 40}, {".pcx", 4, 0}, {".bmp", 5, 0}, {".png", 8, 0},
      {".tga", 11, 0}, {".ppm", 12, 0}, {".jp2", 13, 0}, {".j2k", 14, 0},
  };
  TempFolder folder;
  for (const auto& f : kFormats) {
    SCOPED_TRACE(f.ext);
    TVaradIvIO out(nullptr);
    paint(*out.IEBitmap, 13, 7);
    const std::string file = folder.file(std::string("picture") + f.ext);
    out.SaveToFile(file);
    ASSERT_FALSE(out.Aborting);
    EXPECT_EQ(out.Params->FileType, f.type);

    TVaradIvIO in(nullptr);
    in.LoadFromFile(file);
    ASSERT_FALSE(in.Aborting);
    EXPECT_EQ(in.Params->FileType, f.type);
    EXPECT_EQ(in.Params->FileName, file);
    ASSERT_EQ(in.IEBitmap->GetWidth(), 13);
    ASSERT_EQ(in.IEBitmap->GetHeight(), 7);
    EXPECT_LE(largestDifference(*out.IEBitmap, *in.IEBitmap), f.tolerance);

    TMemoryStream stream;
    out.SaveToStream(stream, f.type);
    ASSERT_FALSE(out.Aborting);
    stream.SetPosition(0);
    TVaradIvIO byContent(nullptr);
    byContent.LoadFromStream(stream);
    EXPECT_FALSE(byContent.Aborting);
    EXPECT_EQ(byContent.Params->FileType, f.type) << "found by its content";
    EXPECT_EQ(byContent.IEBitmap->GetWidth(), 13);
  }
}

// The decode cap is one setting that every reader obeys, in pixels or in bytes: lowered below a
// picture's size, each format refuses the picture its own writer made, and takes it again once
// the cap is back.
TEST(FormatRoundTrip, EveryReaderKeepsTheOneDecodeCap) {
  struct PixelCap {
    int64_t saved = ie::maxDecodePixels;
    ~PixelCap() { ie::maxDecodePixels = saved; }
  } cap;
  const TIOFileType kTypes[] = {1, 2, 3, 4, 5, 8, 11, 12, 13, 14};
  for (TIOFileType type : kTypes) {
    SCOPED_TRACE(type);
    TVaradIvIO out(nullptr);
    paint(*out.IEBitmap, 40, 30);
    TMemoryStream stream;
    out.SaveToStream(stream, type);
    ASSERT_FALSE(out.Aborting);
    // Ten pixels: below the picture in pixels, and (eight bytes a pixel) below its bytes too.
    for (const int64_t limit : {int64_t(10), cap.saved}) {
      SCOPED_TRACE(limit);
      ie::maxDecodePixels = limit;
      stream.SetPosition(0);
      TVaradIvIO in(nullptr);
      in.LoadFromStreamAsType(stream, type);
      EXPECT_EQ(in.Aborting, limit == 10);
      ie::maxDecodePixels = cap.saved;
    }
  }
}

TEST(FormatRoundTrip, PngKeepsAlphaAndTheComponentsBackground) {
  TempFolder folder;
  TVaradIvIO out(nullptr);
  paint(*out.IEBitmap, 6, 4);
  out.IEBitmap->GetAlphaChannel()->Fill(255);
  out.IEBitmap->SetAlpha(2, 1, 0);
  out.IEBitmap->SetAlpha(3, 1, 128);
  out.Params->PNGBackground = TIERGB{0x30, 0x20, 0x10};  // blue, green, red
  out.SaveToFile(folder.file("alpha.png"));
  ASSERT_FALSE(out.Aborting);
  // A file without a background chunk: the first preset picture.
  const auto* preset = static_cast<TIEPresetImage*>(IEPresetImages->Get(1));
  folder.write("plain.png", Bytes(preset->Data, preset->Data + preset->DataSize));

  for (bool fromStream : {false, true}) {
    SCOPED_TRACE(fromStream ? "stream" : "file");
    auto load = [&](TVaradIvIO& io, const char* name) {
      if (fromStream) {
        ByteStream s(folder.read(name));
        io.LoadFromStreamPNG(s);
      } else {
        io.LoadFromFilePNG(folder.file(name));
      }
      ASSERT_FALSE(io.Aborting);
    };
    TVaradIvIO in(nullptr);
    load(in, "alpha.png");
    ASSERT_TRUE(in.IEBitmap->HasAlphaChannel());
    EXPECT_EQ(in.IEBitmap->GetAlpha(2, 1), 0);
    EXPECT_EQ(in.IEBitmap->GetAlpha(3, 1), 128);
    EXPECT_EQ(in.IEBitmap->GetAlpha(0, 0), 255);
    EXPECT_EQ(in.GetBackground(), TColor(0x302010)) << "the picture's background";

    TVaradIvIO plain(nullptr);
    plain.SetBackground(TColor(0x123456));
    load(plain, "plain.png");
    EXPECT_EQ(plain.GetBackground(), TColor(0x123456)) << "a picture without background keeps the component's";
  }
}

TEST(FormatRoundTrip, PresetPicturesLoadFromTheirData) {
  const struct {
    int w, h;
    bool alpha;
  } kSizes[] = {{162, 159, true}, {112, 100, false}, {163, 108, true}, {150, 150, false}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const auto* preset = static_cast<TIEPresetImage*>(IEPresetImages->Get(i));
    TVaradIvIO io(nullptr);
    io.LoadFromBuffer(preset->Data, preset->DataSize, preset->FileType);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(io.IEBitmap->GetWidth(), kSizes[i].w);
    EXPECT_EQ(io.IEBitmap->GetHeight(), kSizes[i].h);
    EXPECT_EQ(io.IEBitmap->HasAlphaChannel(), kSizes[i].alpha);
    if (!kSizes[i].alpha) continue;
    // The frame's opening is what shows through.
    const TRect r = preset->Rect;
    EXPECT_EQ(io.IEBitmap->GetAlpha((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2), 0);
    EXPECT_EQ(io.IEBitmap->GetAlpha(r.Left - 5, r.Top - 5), 255);
  }
}

// A three-frame animation made by giflib's own gifbuild: a red screen, a green
// square restored to the background afterwards, a blue square kept.
const char kAnimation[] = R"(screen width 8
screen height 6
screen colors 4
screen background 3
pixel aspect byte 0
screen map
	rgb 255 000 000 is a
	rgb 000 255 000 is b
	rgb 000 000 255 is c
	rgb 009 009 009 is d
end
graphics control
	disposal mode 1
	user input flag off
	delay 0
	transparent index -1
end
image # 1
image left 0
image top 0
image bits 8 by 6
aaaaaaaa
aaaaaaaa
aaaaaaaa
aaaaaaaa
aaaaaaaa
aaaaaaaa
graphics control
	disposal mode 2
	user input flag off
	delay 0
	transparent index -1
end
image # 2
image left 1
image top 1
image bits 2 by 2
bb
bb
graphics control
	disposal mode 1
	user input flag off
	delay 0
	transparent index -1
end
image # 3
image left 5
image top 3
image bits 2 by 2
cc
cc
)";

TEST(FormatRoundTrip, AnAnimationMadeByGiflibIsComposed) {
  // The smallest GIF there is: one white pixel.
  const Bytes pixel = bytesOf("GIF89a") + Bytes{1, 0, 1, 0, 0x80, 0, 0, 255, 255, 255, 0, 0, 0, ',', 0, 0, 0, 0, 1, 0, 1,
                                                  0, 0, 2, 2, 'D', 1, 0, ';'};
  TVaradIvIO probe(nullptr);
  probe.LoadFromBuffer(pixel.data(), int32_t(pixel.size()), 2);
  ASSERT_FALSE(probe.Aborting);
  if (std::system("command -v gifbuild >/dev/null 2>&1") != 0) GTEST_SKIP() << "gifbuild (giflib-tools) is not installed";
  TempFolder folder;
  {
    std::ofstream(folder.file("anim.txt")) << kAnimation;
  }
  const std::string command =
      "gifbuild '" + folder.file("anim.txt") + "' > '" + folder.file("anim.gif") + "' 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  TVaradIvIO io(nullptr);
  io.Params->GIFImageIndex = 2;
  EXPECT_EQ(io.LoadFromFileGIF(folder.file("anim.gif")), 3);
  ASSERT_FALSE(io.Aborting);
  TIEBitmap& b = *io.IEBitmap;
  ASSERT_EQ(b.GetWidth(), 8);
  ASSERT_EQ(b.GetHeight(), 6);
  const TIERGB red{0, 0, 255}, blue{255, 0, 0}, background{9, 9, 9};
  EXPECT_EQ(b.GetPixelAsRGB(0, 0), red);
  EXPECT_EQ(b.GetPixelAsRGB(1, 1), background) << "the green square was restored to the background";
  EXPECT_EQ(b.GetAlpha(1, 1), 0);
  EXPECT_EQ(b.GetPixelAsRGB(6, 4), blue);
  EXPECT_EQ(b.GetAlpha(6, 4), 255);
  EXPECT_EQ(io.Params->GIFImageIndex, 2);
  EXPECT_EQ(io.Params->GIFDisposalMethod, 2);
}

}  // namespace
