// The special formats of the component: metafiles drawn at their own size,
// a wanted size or within the size limit, with transparency where nothing
// was painted; AVI frames as ffmpeg made and decodes them; vector files on a
// plain view; and the multi-image and document saves, which convert the
// bitmap first and leave an old file alone when they fail.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "imaging/core/ielayer.h"
#include "imaging/formats/iepsd.h"
#include "imaging/formats/pngfilt.h"
#include "imaging/io/varadivio.h"
#include "imaging/view/varadivview.h"
#include "platform/metafile.h"
#include "tests/imaging/io/varadivio/fixtures.h"
#include "tests/platform/metafile/builders.h"

namespace {

using namespace vep::test::io;

bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " > /dev/null 2>&1").c_str()) == 0; }

// A placeable WMF of W x H pixels (96 units per inch) with a red rectangle over its left half.
Bytes wmfOf(int w, int h, COLORREF paint = RGB(255, 0, 0)) {
  mftest::Wmf m;
  m.brush(0, paint).select(0).pen(5, 0, 0).select(1).rectangle(0, 0, w / 2, h);
  return m.placeable(0, 0, w, h, 96);
}

TEST(Metafile, ImportSizes) {
  TempFolder dir;
  const struct {
    int w, h;
    int32_t wantW, wantH;
    int expectW, expectH;
  } kCases[] = {
      {20000, 5000, -1, -1, 8000, 2000}, {5000, 20000, -1, -1, 2000, 8000}, {600, 200, 300, -1, 300, 100},
      {600, 200, -1, 50, 150, 50},       {600, 200, 300, 300, 300, 300},    {30000, 3, -1, -1, 8000, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " as " + std::to_string(c.wantW) + "," +
                 std::to_string(c.wantH));
    dir.write("m.wmf", wmfOf(c.w, c.h));
    TVaradIvIO io(nullptr);
    io.ImportMetafile(dir.file("m.wmf"), c.wantW, c.wantH, false);
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(io.IEBitmap->GetWidth(), c.expectW);
    EXPECT_EQ(io.IEBitmap->GetHeight(), c.expectH);
    EXPECT_EQ(io.Params->Width, c.expectW);
    EXPECT_EQ(io.Params->FileType, 9);
    EXPECT_EQ(io.Params->FileName, dir.file("m.wmf"));
  }
}

TEST(Metafile, WidthZeroImportsNothingAndUnreadableFilesRaise) {
  TempFolder dir;
  dir.write("m.wmf", wmfOf(60, 20));
  dir.write("bad.wmf", bytesOf("not a metafile at all"));
  TVaradIvIO io(nullptr);
  io.IEBitmap->Allocate(3, 3, ie24RGB);
  int finished = 0;
  io.OnFinishWork = [&](TObject*) { ++finished; };
  io.ImportMetafile(dir.file("m.wmf"), 0, 50, true);
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(io.IEBitmap->GetWidth(), 3);
  EXPECT_EQ(io.Params->FileName, dir.file("m.wmf"));
  EXPECT_EQ(finished, 1);
  EXPECT_THROW(io.ImportMetafile(dir.file("bad.wmf"), -1, -1, true), Exception);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(finished, 2);
}

TEST(Metafile, AlphaMarksWhatThePictureLeavesUnpainted) {
  TempFolder dir;
  for (COLORREF paint : {RGB(255, 0, 0), RGB(3, 2, 1)}) {
    SCOPED_TRACE(paint);
    dir.write("m.wmf", wmfOf(40, 10, paint));
    TVaradIvIO io(nullptr);
    io.ImportMetafile(dir.file("m.wmf"), -1, -1, true);
    ASSERT_TRUE(io.IEBitmap->HasAlphaChannel());
    TIEBitmap* alpha = io.IEBitmap->GetAlphaChannel();
    const auto* row = static_cast<const uint8_t*>(alpha->GetScanline(5));
    // The key colour itself counts as unpainted.
    EXPECT_EQ(row[5], paint == RGB(3, 2, 1) ? 0 : 255);
    EXPECT_EQ(row[35], 0);
    const auto* px = static_cast<const uint8_t*>(io.IEBitmap->GetScanline(5));
    EXPECT_EQ(px[5 * 3 + 2], GetRValue(paint));
  }
}

TEST(Metafile, ParametersWithoutDrawing) {
  TempFolder dir;
  dir.write("m.wmf", wmfOf(600, 200));
  TVaradIvIO io(nullptr);
  io.LoadParamsFromFileAsType(dir.file("m.wmf"), 9);
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params->FileType, 9);
  EXPECT_EQ(io.Params->Width, 600);
  EXPECT_EQ(io.Params->OriginalHeight, 200);
  EXPECT_TRUE(io.IEBitmap->IsEmpty());
}

TEST(Metafile, MatchesLibwmf) {
  if (!have("wmf2gd")) GTEST_SKIP() << "libwmf-bin is not installed";
  TempFolder dir;
  mftest::Wmf m;
  // The picture covers its whole bounds: libwmf maps what is drawn, not the header's box.
  m.brush(0, RGB(230, 230, 230)).select(0).pen(5, 0, 0).select(1).rectangle(0, 0, 200, 120);
  m.brush(0, RGB(0, 128, 255)).select(2).pen(0, 1, RGB(0, 0, 0)).select(3);
  m.rectangle(10, 10, 110, 60).rectangle(130, 20, 190, 100).brush(0, RGB(250, 200, 0)).select(4);
  m.poly(0x0324, {{20, 70}, {100, 95}, {60, 110}});
  dir.write("m.wmf", m.placeable(0, 0, 200, 120, 96));
  ASSERT_EQ(std::system(("wmf2gd -t png -o '" + dir.file("ref.png") + "' '" + dir.file("m.wmf") + "' > /dev/null 2>&1").c_str()), 0);
  TVaradIvIO ours(nullptr), reference(nullptr);
  ours.ImportMetafile(dir.file("m.wmf"), -1, -1, false);
  EXPECT_EQ(ours.IEBitmap->GetWidth(), 200) << "the header's size at 96 units per inch";
  EXPECT_EQ(ours.IEBitmap->GetHeight(), 120);
  // libwmf draws at 72 dots per inch: compare at the size it chose, where it painted.
  reference.LoadFromFile(dir.file("ref.png"));
  ASSERT_FALSE(reference.Aborting);
  const int w = reference.IEBitmap->GetWidth(), h = reference.IEBitmap->GetHeight();
  ASSERT_GT(w, 100);
  ours.SetBackground(clWhite);
  ours.ImportMetafile(dir.file("m.wmf"), w, h, true);
  ASSERT_EQ(ours.IEBitmap->GetWidth(), w);
  reference.IEBitmap->SetPixelFormat(ie24RGB);
  TIEBitmap* painted = reference.IEBitmap->HasAlphaChannel() ? reference.IEBitmap->GetAlphaChannel() : nullptr;
  double sum = 0;
  int64_t samples = 0, alphaAgree = 0;
  for (int y = 0; y < h; ++y) {
    const auto* a = static_cast<const uint8_t*>(ours.IEBitmap->GetScanline(y));
    const auto* b = static_cast<const uint8_t*>(reference.IEBitmap->GetScanline(y));
    const auto* ourAlpha = static_cast<const uint8_t*>(ours.IEBitmap->GetAlphaChannel()->GetScanline(y));
    const auto* refAlpha = painted ? static_cast<const uint8_t*>(painted->GetScanline(y)) : nullptr;
    for (int x = 0; x < w; ++x) {
      if (refAlpha && refAlpha[x] != 255) {
        alphaAgree += ourAlpha[x] == 0;
        continue;
      }
      alphaAgree += ourAlpha[x] == 255;
      for (int c = 0; c < 3; ++c) sum += std::abs(int(a[3 * x + c]) - int(b[3 * x + c]));
      samples += 3;
    }
  }
  ASSERT_GT(samples, int64_t(w) * h);
  // The two rasterisers put some scaled edges a pixel apart; the pictures agree elsewhere.
  EXPECT_LT(sum / double(samples), 12.0) << "mean difference per painted sample";
  EXPECT_GT(double(alphaAgree) / (double(w) * h), 0.95) << "both paint the same pixels";
}

// ---------------------------------------------------------------------------
// AVI

Bytes readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(AVIFrames, FfmpegFilesGiveTheirFramesAndOtherCodecsFail) {
  if (!have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  TempFolder dir;
  const struct {
    const char* codec;
    double tolerance;
  } kCases[] = {{"-c:v rawvideo -pix_fmt bgr24", 0.0}, {"-c:v mjpeg -q:v 2 -pix_fmt yuvj444p", 1.5}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.codec);
    const std::string avi = dir.file("clip.avi"), raw = dir.file("frames.rgb");
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=34x18:rate=25 -frames:v 4 " + std::string(c.codec) +
                           " '" + avi + "'").c_str()), 0);
    ASSERT_EQ(std::system(("ffmpeg -v error -y -i '" + avi + "' -f rawvideo -pix_fmt bgr24 '" + raw + "'").c_str()), 0);
    const Bytes reference = readAll(raw);
    ASSERT_EQ(reference.size(), size_t(34 * 18 * 3 * 4));
    TVaradIvIO io(nullptr);
    ASSERT_EQ(io.OpenAVIFile(avi), 4);
    EXPECT_EQ(io.Params->AVIFrameDelay, 40);
    for (int f = 0; f < 4; ++f) {
      io.LoadFromAVIFrame(f);
      ASSERT_FALSE(io.Aborting);
      ASSERT_EQ(io.IEBitmap->GetWidth(), 34);
      double diff = 0;
      for (int y = 0; y < 18; ++y) {
        const auto* row = static_cast<const uint8_t*>(io.IEBitmap->GetScanline(y));
        for (int i = 0; i < 34 * 3; ++i) diff += std::abs(int(row[i]) - int(reference[size_t(((f * 18) + y) * 34 * 3 + i)]));
      }
      EXPECT_LE(diff / (34 * 18 * 3), c.tolerance) << "frame " << f;
    }
    io.LoadFromAVIFrame(4);  // one past the last: nothing happens
    EXPECT_FALSE(io.Aborting);
    io.LoadFromAVIFrame(-1);
    EXPECT_FALSE(io.Aborting);
    io.CloseAVIFile();
    EXPECT_EQ(io.AVIFile, nullptr);
    io.Params->ImageIndex = 2;
    io.LoadFromFile(avi);
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(io.Params->FileType, 15);
    // By content the video is read whatever its name, never left unread with nothing said.
    const std::string renamed = dir.file("clip.dat");
    std::filesystem::copy_file(avi, renamed, std::filesystem::copy_options::overwrite_existing);
    int finished = 0;
    io.OnFinishWork = [&](TObject*) { ++finished; };
    ASSERT_TRUE(io.IEBitmap->Allocate(1, 1, ie8g));
    io.LoadFromFileByContent(renamed);
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(io.Params->FileType, 15);
    EXPECT_EQ(io.Params->FileName, renamed);
    EXPECT_EQ(io.IEBitmap->GetWidth(), 34);
    EXPECT_EQ(finished, 1);
    io.OnFinishWork = nullptr;
  }
  const std::string other = dir.file("other.avi");
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=34x18:rate=25 -frames:v 2 -c:v ffv1 '" + other + "'").c_str()), 0);
  TVaradIvIO io(nullptr);
  int finished = 0;
  io.OnFinishWork = [&](TObject*) { ++finished; };
  io.LoadFromFile(other);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(io.Params->FileType, 15);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(io.AVIFile, nullptr);
}

// ---------------------------------------------------------------------------
// Vector files, icons, documents

TEST(VectorFiles, AStreamOnAPlainViewReadsNothing) {
  TVaradIvView view(nullptr);
  TVaradIvIO io(nullptr);
  io.SetAttachedVaradIv(&view);
  ByteStream stream(bytesOf("IEV whatever"));
  io.LoadFromStreamVector(stream, 25);
  EXPECT_EQ(io.Params->FileType, 25);
  EXPECT_TRUE(io.Aborting) << "nothing was read";
  EXPECT_EQ(stream.Position(), 0);
  io.SetAttachedVaradIv(nullptr);
}

// A Photoshop document of a 10 x 6 picture with one 4 x 3 layer at 3, 2,
// whose alpha is 200 when WithAlpha, else absent.
Bytes psdWithOneLayer(bool WithAlpha) {
  TIEBitmap merged;
  paint(merged, 10, 6);
  auto* bitmap = new TIEBitmap();
  paint(*bitmap, 4, 3);
  if (WithAlpha) bitmap->GetAlphaChannel()->Fill(200);
  TList layers;
  auto* layer = new TIELayer(nullptr, true, bitmap);
  layer->OffsetX = 3;
  layer->OffsetY = 2;
  layers.Add(layer);
  TIOParamsVals params(nullptr);
  TMemoryStream out;
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  IEWritePSD(out, params, progress, &merged, &layers);
  delete layer;
  EXPECT_FALSE(aborted);
  return streamBytes(out);
}

// Without layers mode a document of one layer smaller than the picture gives
// the layer's alpha at its place and transparency around it, whether the
// layer has an alpha of its own or is opaque.
TEST(PhotoshopLoads, OneSmallLayerIsTheOpaquePartOfThePicture) {
  for (const bool withAlpha : {true, false}) {
    SCOPED_TRACE(withAlpha ? "layer with alpha" : "opaque layer");
    const Bytes file = psdWithOneLayer(withAlpha);
    TVaradIvIO io(nullptr);
    ByteStream stream(file);
    io.LoadFromStreamPSD(stream);
    ASSERT_FALSE(io.Aborting) << io.LastFailure();
    EXPECT_EQ(io.Params->FileType, 24);
    ASSERT_EQ(io.IEBitmap->GetWidth(), 10);
    ASSERT_TRUE(io.IEBitmap->HasAlphaChannel());
    TIEBitmap* alpha = io.IEBitmap->GetAlphaChannel();
    ASSERT_EQ(alpha->GetWidth(), 10);
    ASSERT_EQ(alpha->GetHeight(), 6);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 10; ++x) {
        const bool inside = x >= 3 && x < 7 && y >= 2 && y < 5;
        EXPECT_EQ(alpha->GetPixel8(x, y), inside ? (withAlpha ? 200 : 255) : 0) << x << "," << y;
      }
  }
}

// In layers mode with replacement, layers that do not start at 0, 0 get a
// transparent, locked background of the picture's size under them.
TEST(PhotoshopLoads, LayersModeAddsATransparentBackground) {
  const Bytes file = psdWithOneLayer(true);
  TVaradIvView view(nullptr);
  TVaradIvIO io(nullptr);
  io.SetAttachedVaradIv(&view);
  io.Params->PSDLoadLayers = true;
  ByteStream stream(file);
  io.LoadFromStreamPSD(stream);
  ASSERT_FALSE(io.Aborting) << io.LastFailure();
  ASSERT_EQ(view.GetLayersCount(), 2);
  TIELayer* background = view.GetLayer(0);
  EXPECT_TRUE(background->Locked);
  EXPECT_EQ(background->Bitmap->GetWidth(), 10);
  EXPECT_EQ(background->Bitmap->GetHeight(), 6);
  EXPECT_EQ(background->Bitmap->GetAlphaChannel()->GetPixel8(5, 3), 0);
  EXPECT_EQ(view.GetLayer(1)->OffsetX, 3);
  EXPECT_EQ(view.GetLayer(1)->OffsetY, 2);
  EXPECT_EQ(view.GetLayer(1)->Bitmap->GetWidth(), 4);
  io.SetAttachedVaradIv(nullptr);
}

TEST(DocumentSaves, TheBitmapIsConvertedFirstAndAFailedFileSaveKeepsTheOldFile) {
  TempFolder dir;
  using Save = void (TVaradIvIO::*)(TStream&);
  using FileSave = void (TVaradIvIO::*)(const std::string&);
  const struct {
    const char* name;
    Save stream;
    FileSave file;
  } kCases[] = {{"icon", &TVaradIvIO::SaveToStreamICO, &TVaradIvIO::SaveToFileICO},
                {"PostScript", &TVaradIvIO::SaveToStreamPS, &TVaradIvIO::SaveToFilePS},
                {"PDF", &TVaradIvIO::SaveToStreamPDF, &TVaradIvIO::SaveToFilePDF}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TVaradIvIO io(nullptr);
    io.IEBitmap->Allocate(20, 10, ie8g);
    io.IEBitmap->Fill(90);
    TMemoryStream out;
    (io.*c.stream)(out);
    EXPECT_EQ(io.IEBitmap->GetPixelFormat(), ie24RGB);
    const bool writerPresent = !io.Aborting;
    dir.write("old", bytesOf("the old file"));
    (io.*c.file)(dir.file("old"));
    if (!writerPresent) {
      EXPECT_TRUE(io.Aborting);
      EXPECT_EQ(dir.read("old"), bytesOf("the old file"));
      EXPECT_EQ(dir.names(), std::set<std::string>{"old"}) << "no file left beside it";
    } else {
      EXPECT_FALSE(io.Aborting);
      EXPECT_NE(dir.read("old"), bytesOf("the old file"));
    }
  }
}

TEST(DocumentSaves, IconsOfTheListedSizes) {
  TVaradIvIO io(nullptr);
  io.IEBitmap->Allocate(64, 64, ie24RGB);
  io.IEBitmap->Fill(0);
  io.Params->ICOSizes = {};
  io.Params->ICOSizes[0] = TSize(48, 48);
  io.Params->ICOSizes[1] = TSize(32, 32);
  io.Params->ICOSizes[2] = TSize(0, 0);
  io.Params->ICOSizes[3] = TSize(16, 16);
  io.Params->ICOBitCounts = {24, 8, 0, 4};
  TMemoryStream out;
  io.SaveToStreamICO(out);
  ASSERT_FALSE(io.Aborting);
  ASSERT_GE(out.Size(), 6);
  const auto* b = out.Memory();
  EXPECT_EQ(b[4] | (b[5] << 8), 2) << "the list ends at the first entry without a width";
}

TEST(DocumentSaves, PostScriptAndPdfReadByTheirTools) {
  TempFolder dir;
  TVaradIvIO io(nullptr);
  io.IEBitmap->Allocate(40, 30, ie24RGB);
  io.IEBitmap->Fill(0);
  io.SaveToFilePS(dir.file("page.ps"));
  ASSERT_FALSE(io.Aborting);
  io.SaveToFilePDF(dir.file("page.pdf"));
  ASSERT_FALSE(io.Aborting);
  if (have("gs")) {
    EXPECT_EQ(std::system(("gs -q -dNOPAUSE -dBATCH -sDEVICE=nullpage '" + dir.file("page.ps") + "' > /dev/null 2>&1").c_str()), 0);
  }
  if (have("pdfinfo")) {
    EXPECT_EQ(std::system(("pdfinfo '" + dir.file("page.pdf") + "' > /dev/null 2>&1").c_str()), 0);
  }
  EXPECT_EQ(io.Params->FileType, 18);
}

}  // namespace
