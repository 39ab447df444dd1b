// Pictures of other kinds than JPEG in a run with the steps on: a TIFF beside its JPEG, as a camera's raw
// file stands beside the JPEG it shot with it, and a TIFF under a ".jpg" name. Each is placed under the name
// the rule gives, so that it keeps the same name as its JPEG, and stays byte for byte as it was; each step
// asked for says that it does not apply. A JPEG whose step fails is still left as it was. The pictures are
// made by ImageMagick and tagged by exiftool, so that the scan reads them as it reads a camera's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/X95.h"
#include "app/fmainvep/renamer.h"
#include "metadata/exifdata.h"
#include "tests/app/apptest.h"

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
const char* const kNotDated = " --> EXIF datetime not written: the date write-back applies to JPEG pictures only";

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

TEST(RenamerOtherKinds, PlacedBesideTheirJpegAsTheyWere) {
  if (!haveTool("convert") || !haveTool("exiftool")) GTEST_SKIP() << "ImageMagick and exiftool make the pictures";
  ScratchDir made("otherkinds-made");
  ASSERT_TRUE(makePicture(made / "a.jpg"));
  ASSERT_TRUE(makePicture(made / "a.tif"));
  const std::string jpeg = readFile(made / "a.jpg"), tiff = readFile(made / "a.tif");
  ASSERT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
  ASSERT_EQ(tiff.substr(0, 4), std::string("II*\0", 4));
  const size_t scan = jpeg.find("\xFF\xDA");
  ASSERT_NE(scan, std::string::npos);
  const std::map<std::string, std::string> kSources = {
      {"a.jpg", jpeg},
      {"a.tif", tiff},
      {"b.jpg", tiff},                                             // a TIFF, whatever its name says
      {"c.jpg", jpeg.substr(0, scan + (jpeg.size() - scan) / 2)},  // a JPEG cut inside its compressed data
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
    c.FilterExt = ".jpg;.tif";
    c.HourShift = 1;
    c.AutoRotate = c.CorrectDateTime = true;
    t.model.ScanWithConfig();
    ASSERT_EQ(t.model.Rows().size(), kSources.size());
    for (int i = 0; i < int(t.model.Rows().size()); ++i) {
      const renamer::PhotoRow& row = t.model.Rows()[size_t(i)];
      SCOPED_TRACE(row.Name);
      // The scan reads a file by its name's kind: the TIFF named .jpg shows no date, and is given one by hand.
      if (row.Name == "b.jpg") {
        t.model.SetCorrectedDate(i, EncodeDateTimeParts(2009, 10, 26, 15, 30, 5, 0));
        continue;
      }
      EXPECT_EQ(row.Orientation, "CounterClockwise 90°");
      EXPECT_TRUE(row.Checked);
    }
    t.log.clear();
    t.model.RenameCheckedFiles();

    const std::string placed = dir / (mode == 1 ? "src/" : "dst/");
    // The JPEG is turned and dated; the TIFFs take the same stem and keep every byte.
    const std::string turned = placed + kStem + "a.jpg";
    EXPECT_EQ(tagText(turned, "Orientation"), "Normal");
    EXPECT_EQ(tagText(turned, "DateTimeOriginal"), "2009:10:26 15:30:05");
    EXPECT_TRUE(readFile(placed + kStem + "a.tif") == tiff);
    EXPECT_TRUE(readFile(placed + kStem + "b.jpg") == tiff);
    const std::string verb = mode == 1 ? "!! Renaming picture " : mode == 2 ? "!! Copying then renaming picture "
                                                                            : "!! Moving then renaming picture ";
    const std::string tiffSource = dir / "src/a.tif", tiffPlaced = placed + kStem + "a.tif";
    EXPECT_EQ(rowLines(t, tiffSource),
              (Lines{verb + tiffSource + " to " + tiffPlaced, " --> OK !",
                     "!! Destination " + tiffPlaced + " will be rotated automaticaly with EXIF, if needed.", kNotTurned,
                     "!! Destination " + tiffPlaced + " EXIF datetime will be corrected automaticaly, if needed.",
                     kNotDated}));
    // The damaged JPEG is refused its steps and so is not placed; it alone has red lines.
    const Lines red = t.textsIn(renamer::kLogError);
    ASSERT_EQ(red.size(), 3u);
    EXPECT_EQ(red[0].rfind(" --> Error while rotating lossless ! ", 0), 0u) << red[0];
    EXPECT_EQ(red[1].rfind(" --> Error while writing the EXIF datetime ! ", 0), 0u) << red[1];
    EXPECT_EQ(red[2], mode == 1 ? " --> Not renamed: the picture is left as it was !"
                      : mode == 2 ? " --> Not copied: the picture is left as it was !"
                                  : " --> Not moved: the picture is left as it was !");
    Lines expected = {kStem + "a.jpg", kStem + "a.tif", kStem + "b.jpg"};
    if (mode == 1) expected.push_back("c.jpg");
    EXPECT_EQ(apptest::listTree(placed), expected);
    const Lines left = mode == 2 ? Lines{"a.jpg", "a.tif", "b.jpg", "c.jpg"} : Lines{"c.jpg"};
    if (mode != 1) {
      EXPECT_EQ(apptest::listTree(dir / "src"), left);
    }
    for (const std::string& name : left) EXPECT_TRUE(readFile(dir / ("src/" + name)) == kSources.at(name)) << name;
    for (const renamer::PhotoRow& row : t.model.Rows()) EXPECT_EQ(row.Checked, row.Name == "c.jpg") << row.Name;
    if (mode == 2) continue;  // a second run finds the copies in the way

    // The same list again, the damaged JPEG left out, after another program wrote into the placed TIFF
    // named .jpg: only that one is said to have changed, and no picture is shifted or placed again.
    for (int i = 0; i < int(t.model.Rows().size()); ++i) t.model.SetRowChecked(i, t.model.Rows()[size_t(i)].Name != "c.jpg");
    writeFile(placed + kStem + "b.jpg", tiff + "another program's");
    const std::map<std::string, apptest::FileMark> before = apptest::marksOf(dir.path());
    t.log.clear();
    t.model.RenameCheckedFiles();
    EXPECT_EQ(t.textsIn(renamer::kLogError), Lines{" --> the source file changed since the scan, scan again !"});
    EXPECT_TRUE(apptest::marksOf(dir.path()) == before);
  }
}
