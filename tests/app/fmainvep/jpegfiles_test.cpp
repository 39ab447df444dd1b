// The renamer's main road on real JPEG files, from the scan through the run: pictures turned upright
// losslessly, corrected dates written into their EXIF blocks, and every failure leaving the original
// file byte for byte as it was. Copies of the sample photographs and pictures generated here, whose
// sizes are no multiples of the MCU; checked through this system's readers and through independent
// tools (djpeg, jpegtran, exiftool) where they are installed.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/X95.h"
#include "app/fmainvep/renamer.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/io/filetypes.h"
#include "imaging/io/varadivio.h"
#include "metadata/exifdata.h"
#include "tests/app/apptest.h"
#include "tests/support/testsupport.h"

namespace fs = std::filesystem;
using apptest::listTree;
using apptest::LoggedModel;
using apptest::readFile;
using apptest::ScratchDir;
using apptest::writeFile;
using Files = std::vector<std::string>;

namespace {

using apptest::haveTool;
using apptest::output;
using apptest::quoted;

std::string exiftool(const std::string& tag, const std::string& path) {
  std::string out = output("exiftool -s3 -EXIF:" + tag + " " + quoted(path));
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The model set to take the pictures of Dir/src, into Dir/dst when Mode copies or moves them, named by
// NameFormat, their dates written back HourShift hours later, and turned upright when Rotate says so.
void takeFromSrc(renamer::Settings& c, const ScratchDir& dir, int mode, int nameFormat, bool rotate, int hourShift) {
  c.Source = dir / "src/";
  c.Destination = dir / "dst";
  c.Mode = mode;
  c.NameFormat = nameFormat;
  c.AutoRotate = rotate;
  c.CorrectDateTime = true;
  c.HourShift = hourShift;
}

// The bytes from the first segment that is no APPn or COM (tables, frame, scans) to the end.
std::string imageData(const std::string& jpeg) {
  size_t i = 2;
  while (i + 4 <= jpeg.size() && uint8_t(jpeg[i]) == 0xFF) {
    const uint8_t m = uint8_t(jpeg[i + 1]);
    if (!((m >= 0xE0 && m <= 0xEF) || m == 0xFE)) return jpeg.substr(i);
    i += 2 + (size_t(uint8_t(jpeg[i + 2])) << 8 | uint8_t(jpeg[i + 3]));
  }
  return {};
}

// Width and height from the frame header (the thumbnail inside the EXIF segment has one of its own).
std::pair<int, int> frameSize(const std::string& jpeg) {
  size_t i = 2;
  while (i + 9 < jpeg.size() && uint8_t(jpeg[i]) == 0xFF) {
    const uint8_t m = uint8_t(jpeg[i + 1]);
    if (m == 0xC0 || m == 0xC1 || m == 0xC2)
      return {uint8_t(jpeg[i + 7]) << 8 | uint8_t(jpeg[i + 8]), uint8_t(jpeg[i + 5]) << 8 | uint8_t(jpeg[i + 6])};
    i += 2 + (size_t(uint8_t(jpeg[i + 2])) << 8 | uint8_t(jpeg[i + 3]));
  }
  return {0, 0};
}

struct Image {
  int w = 0, h = 0;
  std::string rgb;
  int at(int x, int y, int c) const { return uint8_t(rgb[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(c)]); }
};
// Decoded by djpeg, chroma replicated (which commutes with mirroring).
Image djpeg(const std::string& path) {
  const std::string ppm = output("djpeg -nosmooth -ppm " + quoted(path) + " 2>/dev/null");
  Image img;
  int maxval = 0, consumed = 0;
  if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &img.w, &img.h, &maxval, &consumed) != 3) return {};
  img.rgb = ppm.substr(size_t(consumed) + 1);
  if (img.rgb.size() != size_t(img.w) * size_t(img.h) * 3) return {};
  return img;
}

using renamer::TransformCode;
bool transposes(TransformCode c) {
  return c == renamer::kTranspose || c == renamer::kTransverse || c == renamer::kRotate90 || c == renamer::kRotate270;
}
// Where destination pixel (x, y) of a W x H result comes from in the source.
std::pair<int, int> sourceOf(TransformCode c, int x, int y, int W, int H) {
  const int w = transposes(c) ? H : W, h = transposes(c) ? W : H;  // the source region
  switch (c) {
    case renamer::kFlipHorizontal: return {w - 1 - x, y};
    case renamer::kFlipVertical: return {x, h - 1 - y};
    case renamer::kTranspose: return {y, x};
    case renamer::kTransverse: return {w - 1 - y, h - 1 - x};
    case renamer::kRotate90: return {y, h - 1 - x};
    case renamer::kRotate180: return {w - 1 - x, h - 1 - y};
    case renamer::kRotate270: return {w - 1 - y, x};
    default: return {x, y};
  }
}
// Largest difference of a channel between the result and the source moved as the transform moves it.
int movedDifference(const Image& source, const Image& result, TransformCode c) {
  int worst = 0;
  for (int y = 0; y < result.h; ++y)
    for (int x = 0; x < result.w; ++x) {
      const auto [sx, sy] = sourceOf(c, x, y, result.w, result.h);
      if (sx < 0 || sy < 0 || sx >= source.w || sy >= source.h) return 999;
      for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(result.at(x, y, k) - source.at(sx, sy, k)));
    }
  return worst;
}
constexpr int kIdctRounding = 4;

const char* jpegtranOp(TransformCode c) {
  switch (c) {
    case renamer::kFlipHorizontal: return "-flip horizontal";
    case renamer::kFlipVertical: return "-flip vertical";
    case renamer::kTranspose: return "-transpose";
    case renamer::kTransverse: return "-transverse";
    case renamer::kRotate90: return "-rotate 90";
    case renamer::kRotate180: return "-rotate 180";
    case renamer::kRotate270: return "-rotate 270";
    default: return "";
  }
}

// The result's EXIF thumbnail as this system reads it, and as exiftool extracts it.
int thumbnailWidth(const std::string& path) {
  TVaradIvIO io(nullptr);
  io.LoadParamsFromFileAsType(path, ie::fileType::JPEG);  // whatever its name says
  return io.Params->EXIFThumbnail ? io.Params->EXIFThumbnail->GetWidth() : 0;
}

std::string tagText(const std::string& path, const char* tag) {
  TimgData d(255);
  if (!d.ProcessFile(path) || !d.ExifInfo) return "<unreadable>";
  return d.ExifInfo->TagText(tag);
}

// Smooth gradients: a misplaced or wrongly mirrored block shows.
TIERGB gradients(int x, int y, int w, int h) {
  return IEMakeRGB(uint8_t(255 * x / w), uint8_t(((x / 8 + y / 8) & 1) ? 200 : 60), uint8_t(255 * y / h));
}

// A picture of W x H painted by Paint, saved as a JPEG with a camera-like EXIF block (orientation 0: no
// Orientation tag).
void makeJpeg(const std::string& path, int w, int h, int orientation, uint8_t subsampling,
              TIERGB (*paint)(int x, int y, int w, int h) = gradients) {
  TIEBitmap bmp;
  ASSERT_TRUE(bmp.Allocate(w, h, ie24RGB));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bmp.SetPixelRGB(x, y, paint(x, y, w, h));
  TIOParamsVals p(nullptr);
  p.JPEGQuality = 90;
  p.JPEGChromaSubsampling = subsampling;
  p.EXIFPresent = true;
  p.EXIFMake = "NIKON CORPORATION";
  p.EXIFModel = "NIKON D70";
  p.SetEXIFOrientation(orientation);
  p.EXIFDateTime = "2009:10:26 14:30:05";
  p.EXIFDateTimeOriginal = "2009:10:26 14:30:05";
  p.EXIFDateTimeDigitized = "2009:10:26 14:30:07";
  TFileStream out(path, fmCreate);
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  IEWriteJPEG(out, &bmp, p, progress);
  ASSERT_FALSE(aborted) << path;
}

// A model that renames nothing (name format 0, every row checked), so that the steps run on the files
// themselves.
struct InPlaceRun {
  LoggedModel t;
  explicit InPlaceRun(const std::string& folder, bool rotate, bool date, int hourShift = 0) {
    renamer::Settings& c = t.model.Config;
    c.Source = folder;
    c.Mode = 1;
    c.NameFormat = 0;
    c.FilterExt = ".jpg";
    c.AutoRotate = rotate;
    c.CorrectDateTime = date;
    c.HourShift = hourShift;
  }
  void scanAndRun() {
    t.model.ScanWithConfig();
    for (size_t i = 0; i < t.model.Rows().size(); ++i) t.model.SetRowChecked(int(i), true);
    t.log.clear();
    t.model.RenameCheckedFiles();
  }
  const renamer::PhotoRow& row(const std::string& name) const {
    for (const auto& r : t.model.Rows())
      if (r.Name == name) return r;
    static const renamer::PhotoRow none;
    return none;
  }
};

const TransformCode kByOrientation[9] = {renamer::kTransformNone, renamer::kTransformNone, renamer::kFlipHorizontal,
                                         renamer::kRotate180,     renamer::kFlipVertical,  renamer::kTranspose,
                                         renamer::kRotate90,      renamer::kTransverse,    renamer::kRotate270};

// The result against the source: the size the transform trims to, the pixels moved within the IDCT's
// rounding, the same decode as jpegtran's transform of the source, orientation 1 and a new thumbnail
// (160 pixels wide, made from the turned picture, also where the camera wrote none).
void checkTurnedUpright(const std::string& source, const std::string& result, TransformCode c,
                        const std::string& scratch) {
  EXPECT_EQ(tagText(result, "Orientation"), "Normal");
  if (haveTool("exiftool")) {
    EXPECT_EQ(exiftool("Orientation#", result), "1");
  }
  EXPECT_EQ(thumbnailWidth(result), 160) << "a thumbnail made from the turned picture";
  if (!haveTool("djpeg")) return;
  const Image before = djpeg(source), after = djpeg(result);
  ASSERT_GT(after.w, 0);
  EXPECT_LE(movedDifference(before, after, c), kIdctRounding);
  if (!haveTool("jpegtran")) return;
  const std::string peer = scratch + "/jpegtran.jpg";
  std::system(("jpegtran -copy none " + std::string(jpegtranOp(c)) + " -trim " + quoted(source) + " > " + quoted(peer)).c_str());
  const Image expected = djpeg(peer);
  EXPECT_EQ(frameSize(readFile(result)), frameSize(readFile(peer))) << "the same edges trimmed";
  EXPECT_TRUE(after.w == expected.w && after.h == expected.h && after.rgb == expected.rgb)
      << "the same coefficients as jpegtran's";
}

}  // namespace

TEST(RenamerOnJpegFiles, RunTurnsTheCameraOrientationSamplesUpright) {
  ScratchDir dir("upright");
  const std::string samples = vep::test::photosDir() + "/jpg/orientation/";
  fs::create_directories(dir / "src");
  Files names;
  for (const auto& e : fs::directory_iterator(samples)) {
    fs::copy_file(e.path(), dir / ("src/" + e.path().filename().string()));
    fs::permissions(dir / ("src/" + e.path().filename().string()), fs::perms::owner_write, fs::perm_options::add);
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  InPlaceRun run(dir / "src/", true, false);
  run.scanAndRun();
  EXPECT_TRUE(run.t.textsIn(renamer::kLogError).empty());
  EXPECT_EQ(listTree(dir / "src"), names) << "no file left beside the pictures";
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const int orientation = name[name.size() - 5] - '0';
    const std::string result = dir / ("src/" + name);
    EXPECT_EQ(run.row(name).Orientation, "Normal") << "the row is refreshed from the file";
    if (orientation == 1) {
      EXPECT_EQ(readFile(result), readFile(samples + name)) << "an upright picture is not touched";
      continue;
    }
    checkTurnedUpright(samples + name, result, kByOrientation[orientation], dir.path());
  }
}

TEST(RenamerOnJpegFiles, GeneratedPicturesWhoseSizesAreNoMultipleOfTheMCU) {
  ScratchDir dir("mcu");
  fs::create_directories(dir / "src");
  fs::create_directories(dir / "orig");
  const struct {
    int w, h;
    uint8_t subsampling;  // 1: 4:2:0 (iMCU 16 x 16), 0: 4:2:2 (16 x 8)
  } kSizes[] = {{61, 45, 1}, {203, 131, 0}};
  for (const auto& s : kSizes)
    for (int orientation = 2; orientation <= 8; ++orientation) {
      const std::string name = std::to_string(s.w) + "x" + std::to_string(s.h) + "_" + std::to_string(orientation) + ".jpg";
      makeJpeg(dir / ("orig/" + name), s.w, s.h, orientation, s.subsampling);
      fs::copy_file(dir / ("orig/" + name), dir / ("src/" + name));
    }
  InPlaceRun run(dir / "src/", true, true, 1);
  run.scanAndRun();
  EXPECT_TRUE(run.t.textsIn(renamer::kLogError).empty());
  for (const std::string& name : listTree(dir / "orig")) {
    SCOPED_TRACE(name);
    const int orientation = name[name.size() - 5] - '0';
    const std::string result = dir / ("src/" + name);
    checkTurnedUpright(dir / ("orig/" + name), result, kByOrientation[orientation], dir.path());
    EXPECT_EQ(tagText(result, "DateTimeOriginal"), "2009:10:26 15:30:05");
    EXPECT_EQ(tagText(result, "DateTimeDigitized"), "2009:10:26 14:30:07");
    const renamer::PhotoRow& row = run.row(name);
    EXPECT_EQ(row.OriginalDate, "26/10/2009 15:30:05");
    EXPECT_EQ(row.CorrectedDate, row.OriginalDate) << "a second run writes nothing";
  }
  EXPECT_EQ(listTree(dir / "src"), listTree(dir / "orig"));
}

// Some cards and tools write a camera's JPEG under a raw or TIFF name. The scan reads it by its content,
// and so do the steps: it is turned, dated and refreshed as the JPEG it is, under the name it has.
TEST(RenamerOnJpegFiles, JpegPicturesUnderOtherKindsOfNameGetTheirSteps) {
  ScratchDir dir("misnamed");
  fs::create_directories(dir / "src");
  fs::create_directories(dir / "orig");
  const std::string camera = "Issue 247-2.nef";
  fs::copy_file(vep::test::photosDir() + "/jpg/Nikon_D70.jpg", dir / ("orig/" + camera));
  const struct {
    const char* name;
    int orientation;
  } kMade[] = {{"DSC_0003.NEF", 6}, {"IMG_0004.tif", 3}};
  for (const auto& m : kMade) makeJpeg(dir / ("orig/" + std::string(m.name)), 203, 131, m.orientation, 1);
  for (const std::string& name : listTree(dir / "orig")) {
    fs::copy_file(dir / ("orig/" + name), dir / ("src/" + name));
    fs::permissions(dir / ("src/" + name), fs::perms::owner_write, fs::perm_options::add);
  }
  InPlaceRun run(dir / "src/", true, true, 1);
  run.t.model.Config.FilterExt = ".nef;.tif";
  run.scanAndRun();
  EXPECT_EQ(run.t.textsIn(renamer::kLogError), Files{});
  ASSERT_EQ(run.t.model.Rows().size(), 3u);

  const std::string dated = dir / ("src/" + camera);
  EXPECT_EQ(tagText(dated, "DateTimeOriginal"), "2008:03:15 10:52:01");
  EXPECT_EQ(tagText(dated, "DateTime"), "2008:03:15 10:52:01");
  EXPECT_EQ(imageData(readFile(dated)), imageData(readFile(dir / ("orig/" + camera)))) << "the picture is unchanged";
  EXPECT_EQ(run.row(camera).OriginalDate, "15/03/2008 10:52:01") << "the row is read again from its file";
  EXPECT_EQ(run.row(camera).CorrectedDate, run.row(camera).OriginalDate);
  for (const auto& m : kMade) {
    SCOPED_TRACE(m.name);
    const std::string result = dir / ("src/" + std::string(m.name));
    checkTurnedUpright(dir / ("orig/" + std::string(m.name)), result, kByOrientation[m.orientation], dir.path());
    EXPECT_EQ(tagText(result, "DateTimeOriginal"), "2009:10:26 15:30:05");
    EXPECT_EQ(run.row(m.name).Orientation, "Normal");
    EXPECT_EQ(run.row(m.name).OriginalDate, "26/10/2009 15:30:05");
  }
  EXPECT_EQ(listTree(dir / "src"), listTree(dir / "orig")) << "nothing renamed, nothing left beside them";
}

// Pictures smaller than a thumbnail, each of four flat quarters, through the renamer's step: without an
// orientation the transform that turns nothing, with orientation 6 a quarter turn. The thumbnail shows
// the picture as it now stands: 160 pixels wide, as high as the picture's own shape says (within the
// pixel the division rounds away), and of the picture's colours where the picture has them. A second
// run on a fresh copy writes the same bytes.
TEST(RenamerOnJpegFiles, SmallPicturesGetThumbnailsOfTheirOwnColoursAndShape) {
  ScratchDir dir("smallthumb");
  const auto quarters = [](int x, int y, int w, int h) {
    static const TIERGB kColours[4] = {IEMakeRGB(173, 216, 230), IEMakeRGB(240, 150, 40), IEMakeRGB(30, 110, 60),
                                       IEMakeRGB(120, 40, 150)};
    return kColours[(2 * x >= w ? 1 : 0) + (2 * y >= h ? 2 : 0)];
  };
  const struct {
    int w, h;
  } kSizes[] = {{1, 1}, {7, 5}, {61, 58}, {100, 75}, {300, 200}};
  const std::unique_ptr<renamer::PictureEditor> editor = renamer::NewJpegEditor();
  for (const auto& size : kSizes)
    for (const int orientation : {0, 6}) {
      const std::string name =
          std::to_string(size.w) + "x" + std::to_string(size.h) + "_" + std::to_string(orientation);
      SCOPED_TRACE(name);
      const std::string original = dir / (name + ".jpg");
      makeJpeg(original, size.w, size.h, orientation, 1, quarters);
      ASSERT_EQ(tagText(original, "Orientation").empty(), orientation == 0);
      std::string runs[2];
      for (std::string& result : runs) {
        const std::string path = dir / "step.jpg";
        fs::copy_file(original, path, fs::copy_options::overwrite_existing);
        std::string why;
        ASSERT_TRUE(editor->Transform(path, kByOrientation[orientation], why)) << why;
        result = readFile(path);
      }
      EXPECT_TRUE(runs[0] == runs[1]) << "two runs, two different files";
      const std::string path = dir / "step.jpg";
      TVaradIvIO picture(nullptr), params(nullptr);
      picture.LoadFromFile(path);
      params.LoadParamsFromFile(path);
      TIEBitmap& full = *picture.IEBitmap;
      ASSERT_TRUE(params.Params->EXIFThumbnail);
      TIEBitmap& thumb = *params.Params->EXIFThumbnail;
      const int w = full.GetWidth(), h = full.GetHeight();
      ASSERT_GT(w, 0);
      EXPECT_EQ(thumb.GetWidth(), 160);
      EXPECT_NEAR(thumb.GetHeight(), 160.0 * h / w, 1.0) << "of a " << w << "x" << h << " picture";
      // Each thumbnail pixel against the picture's pixel under it. In the middle of each quarter the
      // colours are the picture's; on the whole they differ by the thumbnail's own compression and where
      // an edge between quarters is spread, over about one picture pixel (160 / width thumbnail pixels)
      // either way.
      const int tw = thumb.GetWidth(), th = thumb.GetHeight();
      int64_t total = 0;
      int worstInMiddles = 0;
      for (int y = 0; y < th; ++y)
        for (int x = 0; x < tw; ++x) {
          const TIERGB a = thumb.GetPixelAsRGB(x, y), b = full.GetPixelAsRGB(x * w / tw, y * h / th);
          const int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
          total += d;
          for (const int qx : {1, 3})
            for (const int qy : {1, 3})
              if (std::abs(4 * x - qx * tw) <= 2 && std::abs(4 * y - qy * th) <= 2)
                worstInMiddles = std::max(worstInMiddles, d);
        }
      EXPECT_LE(worstInMiddles, 24) << "the picture's colours in the middle of its quarters";
      EXPECT_LE(double(total) / (tw * th), 4 + 160.0 / w) << "the picture's colours on the whole";
    }
}

// Pictures far taller or wider than a camera's, each with a real camera's EXIF block (the Samsung's, 43 KB
// with its maker note) and a random colour in every 8 x 8 block, copied under their new names with
// rotation and date correction on: without an orientation the transform that turns nothing, with
// orientation 6 a quarter turn. Each is placed, turned and dated as any other. Its thumbnail fits the
// segment beside the camera's tags and keeps the picture's shape within its bound: 160 wide as the shape
// says where the segment holds that (the wide ones), else its long side at 160 (a 160 x 1600 strip of
// such a picture alone is larger than the 22 KB the camera's tags leave).
TEST(RenamerOnJpegFiles, VeryTallAndWidePicturesArePlacedTurnedWithAThumbnailThatFits) {
  const struct {
    int w, h, orientation;  // orientation 0: no Orientation tag
    int turnedW, turnedH;   // the picture placed: a quarter turn trims the new right edge to whole 16-pixel blocks
    int thumbW, thumbH;
  } kCases[] = {
      {1, 400, 0, 1, 400, 1, 160},  // 160 wide, it would be 64,000 rows high
      {400, 1, 6, 1, 400, 1, 160},
      {600, 6000, 0, 600, 6000, 16, 160},
      {6000, 600, 6, 592, 6000, 15, 160},
      {12000, 600, 0, 12000, 600, 160, 8},
  };
  ScratchDir dir("tallwide");
  fs::create_directories(dir / "src");
  const std::string camera = vep::test::photosDir() + "/jpg/Samsung_Digimax_i50_MP3.jpg";
  std::map<std::string, std::string> originals;
  for (const auto& c : kCases) {
    const std::string name = "tall_" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".jpg";
    TIEBitmap bmp;
    ASSERT_TRUE(bmp.Allocate(c.w, c.h, ie24RGB));
    for (int y = 0; y < c.h; ++y) {
      auto* row = static_cast<uint8_t*>(bmp.GetScanline(y));
      for (int x = 0; x < c.w; ++x) {
        uint32_t v = uint32_t(x / 8) * 2654435761u ^ uint32_t(y / 8) * 40503u;
        v ^= v >> 13;
        v *= 0x5bd1e995u;
        for (int k = 0; k < 3; ++k) row[x * 3 + k] = uint8_t(v >> (8 * k));
      }
    }
    // The camera's segments, its EXIF block edited for the orientation only, around these pixels.
    TVaradIvIO io(nullptr);
    io.LoadParamsFromFile(camera);
    ASSERT_TRUE(io.Params->EXIFPresent);
    io.Params->SetEXIFOrientation(c.orientation);
    io.Params->JPEGQuality = 90;
    io.Params->JPEGChromaSubsampling = 1;
    TFileStream out(dir / ("src/" + name), fmCreate);
    bool aborted = false;
    TIEProgressContext progress;
    progress.AbortFlag = &aborted;
    IEWriteJPEG(out, &bmp, *io.Params, progress);
    ASSERT_FALSE(aborted) << name;
  }
  for (const std::string& name : listTree(dir / "src")) originals[name] = readFile(dir / ("src/" + name));
  LoggedModel t;
  takeFromSrc(t.model.Config, dir, 2, 1, true, 1);
  t.model.ScanWithConfig();
  ASSERT_EQ(t.model.Rows().size(), std::size(kCases));
  std::map<std::string, std::string> placedAs;
  for (const auto& r : t.model.Rows()) placedAs[r.Name] = r.NewName;
  t.model.RenameCheckedFiles();
  for (const std::string& red : t.textsIn(renamer::kLogError)) ADD_FAILURE() << red;
  for (const auto& k : kCases) {
    const std::string name = "tall_" + std::to_string(k.w) + "x" + std::to_string(k.h) + ".jpg";
    SCOPED_TRACE(name);
    EXPECT_EQ(readFile(dir / ("src/" + name)), originals[name]) << "the copied original is not touched";
    const std::string placed = dir / ("dst/" + placedAs[name]);
    ASSERT_TRUE(fs::exists(placed));
    EXPECT_EQ(frameSize(readFile(placed)), std::make_pair(k.turnedW, k.turnedH));
    EXPECT_EQ(tagText(placed, "Orientation"), "Normal");
    EXPECT_EQ(tagText(placed, "DateTimeOriginal"), "2006:08:15 18:50:57");
    EXPECT_EQ(tagText(placed, "Model"), tagText(camera, "Model"));
    TVaradIvIO back(nullptr);
    back.LoadParamsFromFile(placed);
    ASSERT_TRUE(back.Params->EXIFThumbnail);
    EXPECT_EQ(back.Params->EXIFThumbnail->GetWidth(), k.thumbW);
    EXPECT_EQ(back.Params->EXIFThumbnail->GetHeight(), k.thumbH);
    if (haveTool("exiftool")) {
      EXPECT_EQ(exiftool("Orientation#", placed), "1");
      if (haveTool("djpeg")) {
        const std::string size = output("exiftool -b -ThumbnailImage " + quoted(placed) + " | djpeg -ppm | head -c 20");
        EXPECT_EQ(size.rfind("P6\n" + std::to_string(k.thumbW) + " " + std::to_string(k.thumbH) + "\n", 0), 0u)
            << "the thumbnail as exiftool extracts it and djpeg decodes it: " << size;
      }
    }
  }
}

TEST(RenamerOnJpegFiles, DateWriteBackOnCopiesOfCameraFiles) {
  const Files kCameraFiles = {"Canon_40D.jpg",        "Canon_DIGITAL_IXUS_400.jpg", "Fujifilm_FinePix_E500.jpg",
                              "Kodak_CX7530.jpg",     "Nikon_COOLPIX_P1.jpg",       "Nikon_D70.jpg",
                              "Olympus_C8080WZ.jpg",  "Panasonic_DMC-FZ30.jpg",     "Pentax_K10D.jpg",
                              "Sony_HDR-HC3.jpg"};
  ScratchDir dir("writeback");
  fs::create_directories(dir / "src");
  for (const std::string& name : kCameraFiles) {
    fs::copy_file(vep::test::photosDir() + "/jpg/" + name, dir / ("src/" + name));
    fs::permissions(dir / ("src/" + name), fs::perms::owner_write, fs::perm_options::add);
  }
  // Copied into dst under new names, one hour later: the sources stay as they were.
  LoggedModel t;
  takeFromSrc(t.model.Config, dir, 2, 1, false, 1);
  t.model.ScanWithConfig();
  ASSERT_EQ(t.model.Rows().size(), kCameraFiles.size());
  std::map<std::string, std::string> placedAs;
  for (const auto& r : t.model.Rows()) placedAs[r.Name] = r.NewName;
  t.model.RenameCheckedFiles();
  EXPECT_TRUE(t.textsIn(renamer::kLogError).empty());
  for (const std::string& name : kCameraFiles) {
    SCOPED_TRACE(name);
    const std::string source = dir / ("src/" + name), original = vep::test::photosDir() + "/jpg/" + name;
    const std::string copy = dir / ("dst/" + placedAs[name]);
    EXPECT_EQ(readFile(source), readFile(original)) << "the copied original is not touched";
    TDateTime taken = 0;
    ASSERT_TRUE(TryParseExifDateTime(tagText(original, "DateTimeOriginal"), taken));
    const TDateTime later = taken + 1.0 / 24;
    const std::string expected = DateToYMDSep(":", later) + " " + TimeToHMS(later);
    EXPECT_EQ(placedAs[name], "DSC" + DateToYMD(later) + "-" + TimeToHMSPlain(later) + "_" + DeleteUpToChar(name, '_'));
    EXPECT_EQ(tagText(copy, "DateTime"), expected);
    EXPECT_EQ(tagText(copy, "DateTimeOriginal"), expected);
    EXPECT_EQ(tagText(copy, "DateTimeDigitized"), tagText(original, "DateTimeDigitized"));
    EXPECT_EQ(tagText(copy, "Make"), tagText(original, "Make"));
    EXPECT_EQ(imageData(readFile(copy)), imageData(readFile(original))) << "the compressed image is unchanged";
    if (haveTool("exiftool")) {
      EXPECT_EQ(exiftool("DateTimeOriginal", copy), expected);
      EXPECT_EQ(exiftool("ModifyDate", copy), expected);
      EXPECT_EQ(exiftool("CreateDate", copy), exiftool("CreateDate", original));
    }
  }
  Files placed;
  for (const std::string& name : kCameraFiles) placed.push_back(placedAs[name]);
  std::sort(placed.begin(), placed.end());
  EXPECT_EQ(listTree(dir / "dst"), placed) << "no temporary file left";
}

// ---------------------------------------------------------------------------------------------
// Failures: the step is logged in red, the row stays checked, the picture keeps every byte and no file
// of the step is left beside it.

namespace {
struct FailureCase {
  ScratchDir dir{"stepfail"};
  std::string original;
  // An old modification time, which a rewrite within the same second would still change.
  static constexpr time_t kWritten = 1000000000;
  ino_t inode = 0;
  explicit FailureCase(const std::string& bytes) : original(bytes) {
    writeFile(dir / "src/a.jpg", bytes);
    const timeval times[2] = {{kWritten, 0}, {kWritten, 0}};
    ::utimes((dir / "src/a.jpg").c_str(), times);
    struct stat st {};
    if (::stat((dir / "src/a.jpg").c_str(), &st) == 0) inode = st.st_ino;
  }
  // Runs the rotation and the date write-back on src/a.jpg (a date one hour later, or the one given).
  Files run(LoggedModel& t, bool rotate = true, bool date = true, TDateTime byHand = 0) {
    renamer::Settings& c = t.model.Config;
    c.Source = dir / "src/";
    c.Mode = 1;
    c.NameFormat = 0;
    c.AutoRotate = rotate;
    c.CorrectDateTime = date;
    c.HourShift = 1;
    t.model.ScanWithConfig();
    if (t.model.Rows().size() != 1) return {"no row"};
    if (byHand != 0) t.model.SetCorrectedDate(0, byHand);
    t.model.SetRowChecked(0, true);
    t.log.clear();
    t.model.RenameCheckedFiles();
    return t.textsIn(renamer::kLogError);
  }
  // The same bytes in the same file, never rewritten, and nothing of the step beside it.
  bool untouched() const {
    struct stat st {};
    return readFile(dir / "src/a.jpg") == original && ::stat((dir / "src/a.jpg").c_str(), &st) == 0 &&
           st.st_mtime == kWritten && st.st_ino == inode && listTree(dir / "src") == Files{"a.jpg"};
  }
};

// The samples carry no date of their own: one is set by hand.
TDateTime byHand() { return EncodeDateTimeParts(2010, 1, 2, 3, 4, 5, 0); }

std::string orientedCameraFile() {
  const std::string dir = vep::test::photosDir() + "/jpg/orientation/";
  return readFile(dir + "landscape_6.jpg");
}

// That file cut halfway through its compressed data: its headers, EXIF block included, are whole.
std::string cutCameraFile() {
  const std::string good = orientedCameraFile();
  const size_t scan = good.find("\xFF\xDA");
  return good.substr(0, scan + (good.size() - scan) / 2);
}

// Takes away, for the rest of this process, what lets root write into any folder.
void dropWriteOverride() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) data[cap / 32].effective &= ~(1u << (cap % 32));
  ::syscall(SYS_capset, &header, data);
}
}  // namespace

TEST(RenamerOnJpegFiles, DamagedPicturesAreLeftAsTheyWere) {
  const std::string good = orientedCameraFile();
  const size_t scan = good.find("\xFF\xDA");
  ASSERT_NE(scan, std::string::npos);
  // A camera file without an Orientation tag: the run passes it through the transform without a turn,
  // which must refuse a picture it cannot read as much as the turns do.
  const std::string unturned = readFile(vep::test::photosDir() + "/jpg/Reconyx_HC500_Hyperfire.jpg");
  const struct {
    const char* what;
    std::string bytes;
    size_t red;
  } kCases[] = {
      // Its EXIF block (after the colour profile) is cut away, and its orientation with it.
      {"cut inside its headers", good.substr(0, scan / 2), 1},
      {"without orientation, its first 30 KB", unturned.substr(0, 30000), 1},
      {"without orientation, a frame of no rows", [&] {
         std::string b = unturned;
         const size_t frame = b.find("\xFF\xC0");
         b[frame + 5] = b[frame + 6] = 0;
         return b;
       }(), 1},
      {"cut inside its compressed data", cutCameraFile(), 1},
      {"with corrupt compressed data", [&] {
         std::string b = good;
         for (size_t i = scan + 400; i < scan + 440; ++i) b[i] = '\xFF';
         return b;
       }(), 1},
      {"with a frame of no rows", [&] {
         std::string b = good;
         const size_t frame = b.find("\xFF\xC0");
         b[frame + 5] = b[frame + 6] = 0;
         return b;
       }(), 1},
      // Too short to tell its kind: the JPEG its name says it is, which no step can change.
      {"empty", "", 1},
      {"of one byte", "\xFF", 1},
      // Another kind of file, whatever its name says: no step applies to it, and it is left as it is
      // without a red line.
      {"no JPEG at all", std::string(4000, 'x'), 0},
  };
  // Each is refused the turn, and the date written back alone as well: no step rewrites a picture that
  // cannot be decoded.
  for (const auto& c : kCases) {
    for (bool rotate : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (rotate ? ", turned" : ", dated"));
      FailureCase f(c.bytes);
      LoggedModel t;
      const Files red = rotate ? f.run(t, true, false) : f.run(t, false, true, byHand());
      EXPECT_EQ(red.size(), c.red);
      if (rotate && !red.empty()) {
        EXPECT_NE(red[0].find("left as it was: "), std::string::npos) << "the library's reason follows: " << red[0];
      }
      EXPECT_TRUE(f.untouched());
      ASSERT_EQ(t.model.Rows().size(), 1u);
      if (c.red > 0) {
        EXPECT_TRUE(t.model.Rows()[0].Checked) << "a row whose step failed stays checked";
      }
    }
  }
}

// The editor's own text for a failed step is followed by the imaging library's reason, when it gave one.
TEST(RenamerOnJpegFiles, AFailedStepSaysWhy) {
  const std::string folder = vep::test::makeTempDir("jpegedit");
  const struct {
    const char* what;
    std::string bytes;
    const char* transform;  // the beginning of Why after the transform
    const char* date;       // and after the date write-back
  } kCases[] = {
      {"no JPEG at all", std::string(4000, 'x'),
       "the picture cannot be transformed; it is left as it was: JPEG: no start of image",
       "the file is not a readable JPEG picture"},
      {"a JPEG cut inside its headers", std::string("\xFF\xD8\xFF\xDB\x00\x43\x00", 7) + std::string(20, '\x01'),
       "the picture cannot be transformed; it is left as it was: JPEG", "the file is not a readable JPEG picture: JPEG"},
      {"a JPEG cut inside its compressed data", cutCameraFile(),
       "the picture cannot be transformed; it is left as it was: JPEG",
       "the picture's compressed data end before its end of image; it is left as it was"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder + "/picture.jpg";
    writeFile(path, c.bytes);
    const std::unique_ptr<renamer::PictureEditor> editor = renamer::NewJpegEditor();
    std::string why;
    EXPECT_FALSE(editor->Transform(path, renamer::kRotate90, why));
    EXPECT_EQ(why.rfind(c.transform, 0), 0u) << why;
    why.clear();
    EXPECT_FALSE(editor->WriteDate(path, "2010:01:02 03:04:05", why));
    EXPECT_EQ(why.rfind(c.date, 0), 0u) << why;
    EXPECT_EQ(readFile(path), c.bytes) << "left as it was";
  }
  fs::remove_all(folder);
}

// An EXIF block that cannot be read is not replaced: the date set by hand is not written, and the file
// keeps its own block.
TEST(RenamerOnJpegFiles, UnreadableExifBlockIsNotReplaced) {
  const std::string good = readFile(vep::test::photosDir() + "/jpg/Nikon_D70.jpg");
  const size_t tiff = good.find("Exif\0\0", 0, 6) + 6;
  ASSERT_TRUE(good.substr(tiff, 2) == "II" || good.substr(tiff, 2) == "MM");
  std::string noByteOrder = good, firstDirectoryOutside = good;
  noByteOrder[tiff] = noByteOrder[tiff + 1] = 'X';
  firstDirectoryOutside[tiff + 4] = firstDirectoryOutside[tiff + 5] = firstDirectoryOutside[tiff + 6] = '\x7F';
  for (const std::string& bad : {noByteOrder, firstDirectoryOutside}) {
    FailureCase f(bad);
    LoggedModel t;
    const Files red = f.run(t, false, true, byHand());
    EXPECT_EQ(red.size(), 1u);
    EXPECT_TRUE(f.untouched());
    ASSERT_EQ(t.model.Rows().size(), 1u);
    EXPECT_TRUE(t.model.Rows()[0].Checked);
    EXPECT_EQ(t.model.Rows()[0].CorrectedDate, "02/01/2010 03:04:05");
  }
}

TEST(RenamerOnJpegFiles, ShortWriteLeavesThePictureAsItWas) {
  FailureCase f(orientedCameraFile());
  LoggedModel t;
  // A file-size limit makes every write past it fail, as a full disk would.
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 20000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const Files red = f.run(t, true, true, byHand());
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  // Not even the working copy of the steps could be written.
  EXPECT_EQ(red, Files{" --> The picture is left as it was: " + SysErrorMessage(EFBIG)});
  EXPECT_TRUE(f.untouched());
  EXPECT_TRUE(t.model.Rows()[0].Checked);
  EXPECT_EQ(t.model.Rows()[0].Orientation, "CounterClockwise 90°");
}

// The folder cannot be written: the steps' working copy cannot be made beside the picture, and nothing
// changes. The run is made in a child process that gives up root's right to write anywhere.
TEST(RenamerOnJpegFiles, ReadOnlyFolderLeavesThePictureAsItWas) {
  FailureCase f(orientedCameraFile());
  ASSERT_EQ(::chmod((f.dir / "src").c_str(), 0555), 0);
  EXPECT_EXIT(
      {
        dropWriteOverride();
        LoggedModel t;
        const Files red = f.run(t, true, true, byHand());
        const bool ok = red == Files{" --> The picture is left as it was: " + SysErrorMessage(EACCES)} &&
                        f.untouched() && t.model.Rows()[0].Checked;
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  ::chmod((f.dir / "src").c_str(), 0755);
  EXPECT_TRUE(f.untouched());
}

// A picture its owner may not write is the user's way of saying "keep this": in every mode the steps
// leave it (and its copy, which keeps its permissions) untouched, each with a red line and its reason, and
// it does not take its new place without them.
TEST(RenamerOnJpegFiles, ReadOnlyPicturesAreNeverRewritten) {
  const std::string bytes = orientedCameraFile();
  for (int mode : {1, 2, 3}) {
    SCOPED_TRACE(mode);
    ScratchDir dir("readonly");
    writeFile(dir / "src/a.jpg", bytes);
    ASSERT_EQ(::chmod((dir / "src/a.jpg").c_str(), 0444), 0);
    LoggedModel t;
    takeFromSrc(t.model.Config, dir, mode, 0, true, 0);
    t.model.ScanWithConfig();
    ASSERT_EQ(t.model.Rows().size(), 1u);
    t.model.SetCorrectedDate(0, byHand());
    t.model.SetRowChecked(0, true);
    t.log.clear();
    t.model.RenameCheckedFiles();
    const Files red = t.textsIn(renamer::kLogError);
    ASSERT_EQ(red.size(), mode == 1 ? 2u : 3u) << "the rotation and the date write-back";
    for (size_t i = 0; i < 2; ++i) EXPECT_NE(red[i].find("read-only"), std::string::npos) << red[i];
    if (mode != 1) {
      EXPECT_EQ(red[2], mode == 2 ? " --> Not copied: the picture is left as it was !"
                                  : " --> Not moved: the picture is left as it was !");
      EXPECT_TRUE(listTree(dir / "dst").empty()) << "nothing in the destination";
    }
    EXPECT_EQ(readFile(dir / "src/a.jpg"), bytes);
    EXPECT_EQ(listTree(dir / "src"), Files{"a.jpg"}) << "no file beside it";
  }
}

// An XMP segment before the EXIF one: the scan and the debug page still read the EXIF block.
TEST(RenamerOnJpegFiles, XmpBeforeTheExifSegmentIsReadInTheScanAndTheDump) {
  const std::string camera = readFile(vep::test::photosDir() + "/jpg/Nikon_D70.jpg");
  const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/\0", 29) + "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
  const size_t n = xmp.size() + 2;
  ScratchDir dir("xmpfirst");
  writeFile(dir / "src/xmp_first.jpg",
            camera.substr(0, 2) + "\xFF\xE1" + char(n >> 8) + char(n & 0xFF) + xmp + camera.substr(2));
  LoggedModel t;
  t.model.Config.Source = dir / "src/";
  t.model.Config.Mode = 1;
  t.model.Config.NameFormat = 1;
  t.model.ScanWithConfig();
  ASSERT_EQ(t.model.Rows().size(), 1u);
  const renamer::PhotoRow& row = t.model.Rows()[0];
  EXPECT_EQ(row.Camera, "NIKON NIKON D70");
  EXPECT_EQ(row.Orientation, "Normal");
  EXPECT_EQ(row.OriginalDate, "15/03/2008 09:52:01");

  const renamer::DebugDump d = renamer::DumpPictureMetadata(dir / "src/xmp_first.jpg");
  const auto has = [&](const std::string& line) { return std::find(d.Dump.begin(), d.Dump.end(), line) != d.Dump.end(); };
  EXPECT_TRUE(has("Date Time Original = 2008:03:15 09:52:01"));
  EXPECT_TRUE(has("Make = NIKON CORPORATION"));
  for (const std::string& line : d.Dump) EXPECT_EQ(line.find("Dimensions: 0 x 0"), std::string::npos) << line;
}
