// Pictures of other kinds than JPEG in a run with the steps on: a TIFF beside its JPEG, as a camera's raw
// file stands beside the JPEG it shot with it, a TIFF under a ".jpg" name, a camera's raw file and a PNG.
// Each is placed under the name the rule gives, so that it keeps the same name as its JPEG. The TIFFs and
// the raw file get the corrected date written into them, as the JPEG does, but not the turn, which says
// that it does not apply; the PNG, which has no date fields, stays byte for byte as it was and says so
// for both steps. A JPEG whose step fails is still left as it was. The pictures are made by ImageMagick
// and tagged by exiftool, so that the scan reads them as it reads a camera's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/X95.h"
#include "app/fmainvep/renamer.h"
#include "metadata/exifdata.h"
#include "tests/app/apptest.h"
#include "tests/support/testsupport.h"

namespace fs = std::filesystem;
using apptest::haveTool;
using apptest::LoggedModel;
using apptest::quoted;
using apptest::readFile;
using apptest::ScratchDir;
using apptest::writeFile;
using Lines = std::vector<std::string>;

namespace {

const char* const kNotTurned = " --> Not turned: the lossless turn applies to JPEG pictures only";
const char* const kNotDated =
    " --> EXIF datetime not written: the date write-back applies to JPEG, TIFF and camera raw pictures only";

// A 320 x 240 picture of the given kind (by its extension), shot at 2009:10:26 14:30:05 and held sideways
// (orientation 6).
bool makePicture(const std::string& path) {
  return std::system(("convert -size 320x240 gradient:red-blue -quality 90 " + quoted(path) + " && exiftool -q "
                      "-overwrite_original -Orientation#=6 -Make=NIKON -Model='NIKON D70' "
                      "'-DateTimeOriginal=2009:10:26 14:30:05' '-ModifyDate=2009:10:26 14:30:05' " + quoted(path))
                         .c_str()) == 0;
}

std::string tagText(const std::string& path, const char* tag) {
  TimgData d(255);
  if (!d.ProcessFile(path) || !d.ExifInfo) return "<unreadable>";
  return d.ExifInfo->TagText(tag);
}

// The lines of the row whose file is Source: from its first line to the next row's.
Lines rowLines(const LoggedModel& t, const std::string& source) {
  Lines out;
  bool in = false;
  for (const std::string& line : t.texts()) {
    const bool rowStart = line.rfind("!! Renaming", 0) == 0 || line.rfind("!! Copying", 0) == 0 ||
                          line.rfind("!! Moving", 0) == 0 || line.rfind("-- End", 0) == 0;
    if (rowStart) in = line.find(" " + source + " to ") != std::string::npos;
    if (in) out.push_back(line);
  }
  return out;
}

}  // namespace

TEST(RenamerOtherKinds, DatedBesideTheirJpegOrPlacedAsTheyWere) {
  if (!haveTool("convert") || !haveTool("exiftool")) GTEST_SKIP() << "ImageMagick and exiftool make the pictures";
  ScratchDir made("otherkinds-made");
  ASSERT_TRUE(makePicture(made / "a.jpg"));
  ASSERT_TRUE(makePicture(made / "a.tif"));
  ASSERT_EQ(std::system(("convert -size 32x24 gradient:red-blue " + quoted(made / "p.png")).c_str()), 0);
  const std::string jpeg = readFile(made / "a.jpg"), tiff = readFile(made / "a.tif"), png = readFile(made / "p.png");
  const std::string nef = readFile(vep::test::sourceDir() + "/tests/metadata/raw/Nikon.nef");
  ASSERT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
  ASSERT_EQ(tiff.substr(0, 4), std::string("II*\0", 4));
  ASSERT_FALSE(nef.empty());
  const size_t scan = jpeg.find("\xFF\xDA");
  ASSERT_NE(scan, std::string::npos);
  const std::map<std::string, std::string> kSources = {
      {"a.jpg", jpeg},
      {"a.tif", tiff},
      {"b.jpg", tiff},                                             // a TIFF, whatever its name says
      {"c.jpg", jpeg.substr(0, scan + (jpeg.size() - scan) / 2)},  // a JPEG cut inside its compressed data
      {"n.nef", nef},                                              // shot 2004:06:09 16:02:35, orientation 1
      {"p.png", png},
  };
  const std::string kStem = "DSC20091026-153005_";  // one hour later

  for (int mode : {1, 2, 3}) {
    SCOPED_TRACE(mode);
    ScratchDir dir("otherkinds");
    for (const auto& [name, bytes] : kSources) writeFile(dir / ("src/" + name), bytes);
    LoggedModel t;
    renamer::Settings& c = t.model.Config;
    c.Source = dir / "src/";
    c.Destination = dir / "dst";
    c.Mode = mode;
    c.NameFormat = 1;
    c.FilterExt = ".jpg;.tif;.nef;.png";
    c.HourShift = 1;
    c.AutoRotate = c.CorrectDateTime = true;
    t.model.ScanWithConfig();
    ASSERT_EQ(t.model.Rows().size(), kSources.size());
    for (int i = 0; i < int(t.model.Rows().size()); ++i) {
      const renamer::PhotoRow& row = t.model.Rows()[size_t(i)];
      SCOPED_TRACE(row.Name);
      // The scan reads a file by its content, the TIFF named .jpg as a TIFF; the PNG shows no date and is
      // given one by hand.
      if (row.Name == "p.png") {
        t.model.SetCorrectedDate(i, EncodeDateTimeParts(2009, 10, 26, 15, 30, 5, 0));
        continue;
      }
      EXPECT_EQ(row.Orientation, row.Name == "n.nef" ? "Normal" : "CounterClockwise 90°");
      EXPECT_TRUE(row.Checked);
    }
    t.log.clear();
    t.model.RenameCheckedFiles();

    const std::string placed = dir / (mode == 1 ? "src/" : "dst/");
    // The JPEG is turned and dated; the TIFFs and the raw file are dated, not turned; the PNG keeps every
    // byte. All take the same stem.
    const std::string turned = placed + kStem + "a.jpg";
    EXPECT_EQ(tagText(turned, "Orientation"), "Normal");
    EXPECT_EQ(tagText(turned, "DateTimeOriginal"), "2009:10:26 15:30:05");
    const std::string dated = placed + kStem + "a.tif", raw = placed + "DSC20040609-170235_n.nef";
    EXPECT_EQ(tagText(dated, "Orientation"), "CounterClockwise 90°");
    EXPECT_EQ(tagText(dated, "DateTimeOriginal"), "2009:10:26 15:30:05");
    EXPECT_EQ(tagText(dated, "DateTime"), "2009:10:26 15:30:05");
    EXPECT_EQ(readFile(dated).size(), tiff.size());
    const std::string datedAsJpeg = readFile(placed + kStem + "b.jpg");
    EXPECT_EQ(datedAsJpeg.size(), tiff.size());
    EXPECT_EQ(datedAsJpeg.find("2009:10:26 14:30:05"), std::string::npos);
    EXPECT_NE(datedAsJpeg.find("2009:10:26 15:30:05"), std::string::npos);
    EXPECT_EQ(tagText(raw, "DateTimeOriginal"), "2004:06:09 17:02:35");
    EXPECT_TRUE(readFile(placed + kStem + "p.png") == png);
    const std::string verb = mode == 1 ? "!! Renaming picture " : mode == 2 ? "!! Copying then renaming picture "
                                                                            : "!! Moving then renaming picture ";
    const std::string tiffSource = dir / "src/a.tif", pngSource = dir / "src/p.png", pngPlaced = placed + kStem + "p.png";
    EXPECT_EQ(rowLines(t, tiffSource),
              (Lines{verb + tiffSource + " to " + dated, " --> OK !",
                     "!! Destination " + dated + " will be rotated automaticaly with EXIF, if needed.", kNotTurned,
                     "!! Destination " + dated + " EXIF datetime will be corrected automaticaly, if needed.",
                     "- Changing EXIF datetime from 26/10/2009 14:30:05 to 26/10/2009 15:30:05"}));
    EXPECT_EQ(rowLines(t, pngSource),
              (Lines{verb + pngSource + " to " + pngPlaced, " --> OK !",
                     "!! Destination " + pngPlaced + " will be rotated automaticaly with EXIF, if needed.", kNotTurned,
                     "!! Destination " + pngPlaced + " EXIF datetime will be corrected automaticaly, if needed.",
                     kNotDated}));
    // The damaged JPEG is refused its steps and so is not placed; it alone has red lines.
    const Lines red = t.textsIn(renamer::kLogError);
    ASSERT_EQ(red.size(), 3u);
    EXPECT_EQ(red[0].rfind(" --> Error while rotating lossless ! ", 0), 0u) << red[0];
    EXPECT_EQ(red[1].rfind(" --> Error while writing the EXIF datetime ! ", 0), 0u) << red[1];
    EXPECT_EQ(red[2], mode == 1 ? " --> Not renamed: the picture is left as it was !"
                      : mode == 2 ? " --> Not copied: the picture is left as it was !"
                                  : " --> Not moved: the picture is left as it was !");
    Lines expected = {kStem + "a.jpg", kStem + "a.tif", kStem + "b.jpg", kStem + "p.png", "DSC20040609-170235_n.nef"};
    if (mode == 1) expected.push_back("c.jpg");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(apptest::listTree(placed), expected);
    const Lines left = mode == 2 ? Lines{"a.jpg", "a.tif", "b.jpg", "c.jpg", "n.nef", "p.png"} : Lines{"c.jpg"};
    if (mode != 1) {
      EXPECT_EQ(apptest::listTree(dir / "src"), left);
    }
    for (const std::string& name : left) EXPECT_TRUE(readFile(dir / ("src/" + name)) == kSources.at(name)) << name;
    for (const renamer::PhotoRow& row : t.model.Rows()) EXPECT_EQ(row.Checked, row.Name == "c.jpg") << row.Name;
    // A later scan of the placed pictures without a shift, as when new pictures join the folder, finds
    // each dated one under its right name: the raw file and the TIFFs carry the date their name says.
    LoggedModel later;
    later.model.Config.Source = placed;
    later.model.Config.FilterExt = ".jpg;.tif;.nef";
    later.model.Config.FilterName = "DSC*";
    later.model.Config.NameFormat = 1;
    later.model.ScanWithConfig();
    ASSERT_EQ(later.model.Rows().size(), 4u);
    for (const renamer::PhotoRow& row : later.model.Rows()) EXPECT_EQ(row.NewName, row.Name);
    if (mode == 2) continue;  // a second run finds the copies in the way

    // The same list again, the damaged JPEG left out, after another program wrote into the placed TIFF
    // named .jpg: only that one is said to have changed, and no picture is shifted, dated or placed again.
    for (int i = 0; i < int(t.model.Rows().size()); ++i) t.model.SetRowChecked(i, t.model.Rows()[size_t(i)].Name != "c.jpg");
    writeFile(placed + kStem + "b.jpg", tiff + "another program's");
    const std::map<std::string, apptest::FileMark> before = apptest::marksOf(dir.path());
    t.log.clear();
    t.model.RenameCheckedFiles();
    EXPECT_EQ(t.textsIn(renamer::kLogError), Lines{" --> the source file changed since the scan, scan again !"});
    EXPECT_TRUE(apptest::marksOf(dir.path()) == before);
  }
}
