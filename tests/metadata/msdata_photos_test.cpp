// Maker notes of real camera pictures: each supported maker's note decodes without an error
// text and gives the values that its bytes hold; notes of makers without a table are left alone.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "metadata/msData.h"
#include "tests/support/testsupport.h"

namespace {

// The display value of the first maker-note entry of that name, "<absent>" without one.
std::string makerValue(TImageInfo& info, const std::string& name) {
  TTagEntry e;
  info.RewindTags();
  while (info.NextTag(1, e))
    if (e.Name == name) return e.DisplayValue;
  return "<absent>";
}

TEST(MakerNotePhotos, SupportedMakersDecodeTheirNotes) {
  using Values = std::vector<std::pair<std::string, std::string>>;
  // Values read by hand from each file's note bytes.
  const struct {
    const char* file;
    Values values;                    // maker-note entries and their display values
    std::vector<const char*> traced;  // runs of sub-field lines of the trace
  } cases[] = {
      // The Canon camera settings as stored: exiftool reads the same numbers as self timer
      // "Off", metering "Center-weighted average" / "Evaluative", AF point "Center" / automatic,
      // exposure mode "Program AE" / "Easy" and continuous focus "Single"; and the compression
      // rates 5 and 3 as "Superfine" and "Fine".
      {"Canon_PowerShot_S40.jpg",
       {{"OwnerName", "\"Andreas Huggel\""}, {"ImageType", "\"IMG:PowerShot S40 JPEG\""}, {"ImageNumber", "1171771"}},
       {"\r\nMacro mode = Normal\r\nSelf Timer = 0\r\nCompression Rate = SuperFine\r\n",
        "\r\nMetering Mode = 5\r\nAF Point = 12291\r\nExposure Mode = 1\r\n", "\r\nFocus Mode = 0\r\nExposureInfo1 = "}},
      {"Canon_DIGITAL_IXUS_400.jpg",
       {{"OwnerName", "\"Jean-Pierre Grignon\""}, {"ImageType", "\"IMG:DIGITAL IXUS 400 JPEG\""}},
       {"\r\nMacro mode = Normal\r\nSelf Timer = 0\r\nCompression Rate = Fine\r\n",
        "\r\nCCD ISO = auto\r\nMetering Mode = 3\r\nAF Point = 16385\r\nExposure Mode = 0\r\n",
        "\r\nFocus Mode = 0\r\nExposureInfo1 = "}},
      // Fuji notes are Intel-ordered inside these Motorola-ordered blocks.
      // The version is tag 0: traced, never listed.
      {"Fujifilm_FinePix6900ZOOM.jpg", {{"Quality", "\"FINE   \""}, {"Sharpness", "Normal"}, {"PictureMode", "Auto"}},
       {"\r\nVersion = \"0130\""}},
      {"Fujifilm_FinePix_E500.jpg", {{"Macro", "On"}, {"Quality", "\"FINE   \""}, {"FlashStrength", "0/100"}}, {}},
      // "Nikon" and an inner TIFF header (EXIF 2.2).
      {"Nikon_COOLPIX_P1.jpg", {{"Color Mode", "\"COLOR\""}, {"Quality", "\"NORMAL\""}, {"Focus Mode", "\"AF-S  \""}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TimgData img;
    ASSERT_TRUE(img.ProcessFile(vep::test::photosDir() + "/jpg/" + c.file));
    ASSERT_NE(img.ExifInfo, nullptr);
    TImageInfo& info = *img.ExifInfo;
    EXPECT_TRUE(info.MakerNotesRead);
    for (const auto& [name, value] : c.values) EXPECT_EQ(makerValue(info, name), value) << name;
    for (const char* lines : c.traced) EXPECT_NE(info.MakerTrace.find(lines), std::string::npos) << lines;

    // The file reader hides the walk's own error texts behind "<none>": decode the note
    // again on its own to see that it ends cleanly.
    img.ErrStr.clear();
    info.MakerTrace.clear();
    EXPECT_TRUE(DecodeMakerNoteOf(info, false));
    EXPECT_EQ(img.ErrStr, "");
    EXPECT_NE(info.MakerTrace, "");
  }
}

TEST(MakerNotePhotos, NotesOfOtherMakersAreNotWalked) {
  for (const char* file : {"Konica_Minolta_DiMAGE_Z3.jpg", "Panasonic_DMC-FZ30.jpg", "Samsung_Digimax_i50_MP3.jpg"}) {
    SCOPED_TRACE(file);
    TimgData img;
    ASSERT_TRUE(img.ProcessFile(vep::test::photosDir() + "/jpg/" + file));
    ASSERT_NE(img.ExifInfo, nullptr);
    EXPECT_NE(img.ExifInfo->MakerNoteBytes, "");
    EXPECT_FALSE(img.ExifInfo->MakerNotesRead);
    EXPECT_EQ(img.ExifInfo->MakerTrace, "");
  }
}

}  // namespace
