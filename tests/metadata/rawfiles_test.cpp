// Camera raw files read by content: every sample of tests/metadata/raw gives the camera, shooting
// date and orientation exiftool reads in it, under its own name or another, read whole, for the EXIF
// tags alone, and from its first bytes with what the walk over them misses; damaged ones give a reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "metadata/exifdata.h"
#include "platform/fileheads.h"
#include "platform/sysutils.h"
#include "tests/fuzz/metadata_exercise.h"
#include "tests/metadata/exifdata_builders.h"
#include "tests/support/testsupport.h"

namespace fs = std::filesystem;
using namespace vep::test::meta;

namespace {

std::string rawDir() { return vep::test::sourceDir() + "/tests/metadata/raw"; }

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Facts {
  std::string make, model, original, modified, orientation;
};

Facts factsOf(const TimgData& d) {
  if (!d.ExifInfo) return {};
  const TImageInfo& i = *d.ExifInfo;
  return {Trim(i.TagText("Make")), Trim(i.TagText("Model")), i.TagText("DateTimeOriginal"), i.TagText("DateTime"),
          i.TagIndexOfName("Orientation") < 0 ? "-" : IntToStr(i.TagInteger("Orientation"))};
}

const std::vector<uint16_t> kScanTags = {0x0112, 0x010F, 0x0110, 0x9003, 0x0132};

}  // namespace

// exiftool -Make -Model -DateTimeOriginal -ModifyDate -Orientation -n of each sample (the README's
// table), read four ways: whole, for the scan's tags alone, from its first 2 KB and the further rounds
// of the bytes its walk misses (never opening the file), and under a JPEG's name.
TEST(RawFiles, ReadAsExiftoolReadsThem) {
  const struct {
    const char* file;
    TRawKind kind;
    Facts want;
  } kCases[] = {
      {"CanonRaw.cr2", TRawKind::Tiff, {"Canon", "Canon EOS 350D DIGITAL", "2005:08:03 18:59:18", "2005:08:03 18:59:18", "1"}},
      {"CanonRaw.cr3", TRawKind::Cr3, {"Canon", "Canon EOS M50", "2018:02:21 12:08:56", "2018:02:21 12:08:56", "1"}},
      {"CanonRaw.crw", TRawKind::Ciff, {"Canon", "Canon EOS DIGITAL REBEL", "2003:11:10 17:39:26", "", "-"}},
      {"DNG.dng", TRawKind::Tiff, {"Canon", "Canon EOS 350D DIGITAL", "2005:08:03 18:59:18", "2005:08:03 18:59:18", "1"}},
      {"ExifTool.tif", TRawKind::Tiff, {"Canon", "Canon EOS DIGITAL REBEL", "", "2004:02:20 08:07:49", "-"}},
      {"FujiFilm.raf", TRawKind::Raf, {"FUJIFILM", "FinePix S5Pro", "2007:05:22 13:58:30", "2007:05:22 13:58:30", "1"}},
      {"KyoceraRaw.raw", TRawKind::Kyocera, {"KYOCERA", "N DIGITAL", "2005:07:16 18:14:30", "", "-"}},
      {"Minolta.mrw", TRawKind::Mrw, {"Konica Minolta Camera, Inc.", "DiMAGE A2", "2004:11:18 23:14:58", "2004:11:18 23:14:58", "1"}},
      {"Nikon.nef", TRawKind::Tiff, {"NIKON CORPORATION", "NIKON D70", "2004:06:09 16:02:35", "2005:08:25 13:09:05", "1"}},
      // Its ModifyDate is the embedded preview's; the raw file's own first directory has none.
      {"Panasonic.rw2", TRawKind::Tiff, {"Panasonic", "DMC-LX3", "2008:08:06 15:21:56", "", "1"}},
      {"PhaseOne.iiq", TRawKind::Tiff, {"Leaf", "Credo 40", "2013:06:19 15:44:21", "", "-"}},
      {"Sigma.x3f", TRawKind::X3f, {"SIGMA", "SIGMA SD10", "2001:01:01 00:36:35", "", "-"}},
      {"SigmaDP2.x3f", TRawKind::X3f, {"SIGMA", "SIGMA DP2", "2009:11:28 13:05:20", "2009:11:28 13:05:20", "1"}},
  };
  const std::string dir = vep::test::makeTempDir("rawfiles");
  for (const auto& c : kCases) {
    const std::string path = rawDir() + "/" + c.file;
    const std::string renamed = dir + "/" + fs::path(c.file).stem().string() + ".jpg";
    fs::copy_file(path, renamed, fs::copy_options::overwrite_existing);
    for (const std::string& p : {path, renamed}) {
      for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(p + (mode == 0 ? ", whole" : mode == 1 ? ", scan's tags" : ", from its first bytes"));
        TimgData d(255);
        if (mode > 0) {
          d.ExifOnly = true;
          d.WantedTags = kScanTags;
        }
        bool read = false;
        if (mode == 2) {
          FileHeadReader heads(2048, 1);
          const FileHead& head = heads.Read({p}, [&](size_t, const FileHead& h, std::vector<FileRange>& more) {
            d.ProcessFile(p, &h, &more);
          })[0];
          std::vector<FileRange> missing;
          read = d.ProcessFile(p, &head, &missing);
          EXPECT_TRUE(missing.empty());
        } else {
          read = d.ProcessFile(p);
        }
        ASSERT_TRUE(read) << d.ErrStr;
        EXPECT_EQ(d.ErrStr, "<none>");
        EXPECT_EQ(d.FileKind, c.kind);
        ASSERT_TRUE(d.ExifFound());
        const Facts got = factsOf(d);
        EXPECT_EQ(got.make, c.want.make);
        EXPECT_EQ(got.model, c.want.model);
        EXPECT_EQ(got.original, c.want.original);
        EXPECT_EQ(got.modified, c.want.modified);
        EXPECT_EQ(got.orientation, c.want.orientation);
        EXPECT_EQ(d.ExifInfo->PhotoDateText, c.want.original.empty() ? c.want.modified : c.want.original);
      }
    }
  }
  // And a JPEG under a raw file's name reads as the JPEG it is.
  const std::string jpeg = dir + "/IMG_0001.dng";
  fs::copy_file(vep::test::photosDir() + "/jpg/Canon_40D.jpg", jpeg);
  TimgData d(255);
  ASSERT_TRUE(d.ProcessFile(jpeg));
  EXPECT_EQ(d.FileKind, TRawKind::Jpeg);
  EXPECT_EQ(Trim(d.ExifInfo->TagText("Model")), "Canon EOS 40D");
  fs::remove_all(dir);
}

// ORF's and RW2's own magics in a TIFF header read as the TIFF structure they are.
TEST(RawFiles, OwnTiffMagicsReadAsTiff) {
  const std::string dir = vep::test::makeTempDir("rawfiles-magic");
  const std::string nef = readAll(rawDir() + "/Nikon.nef");
  for (const char* magic : {"RO", "RS", "U"}) {
    SCOPED_TRACE(magic);
    std::string bytes = nef;
    bytes[2] = magic[0];
    bytes[3] = magic[1];
    writeFile(dir + "/P1.ORF", bytes);
    for (bool scan : {false, true}) {
      TimgData d(255);
      d.ExifOnly = scan;
      if (scan) d.WantedTags = kScanTags;
      ASSERT_TRUE(d.ProcessFile(dir + "/P1.ORF"));
      EXPECT_EQ(d.FileKind, TRawKind::Tiff);
      EXPECT_EQ(factsOf(d).original, "2004:06:09 16:02:35");
    }
  }
  fs::remove_all(dir);
}

// The debug page's reader lists what a raw container gives: its own fields as EXIF entries with their
// trace lines, beside the directories of its blocks.
TEST(RawFiles, EveryTagOfAContainerIsListed) {
  SetExifTraceLevel(0);
  TimgData crw(255), cr3(255);
  ASSERT_TRUE(crw.ProcessFile(rawDir() + "/CanonRaw.crw"));
  EXPECT_EQ(crw.ExifInfo->TagCount(), 3);
  EXPECT_NE(crw.ExifInfo->ExifTrace.find("= 2003:11:10 17:39:26"), std::string::npos);
  EXPECT_NE(crw.ExifInfo->SummaryText().find("Photo Date: 2003:11:10 17:39:26"), std::string::npos);
  ASSERT_TRUE(cr3.ProcessFile(rawDir() + "/CanonRaw.cr3"));
  // CMT1's and CMT2's entries, and the GPS directory's of CMT4 (whose only tag, number 0, is traced
  // and never listed).
  EXPECT_GT(cr3.ExifInfo->TagCount(), 40);
  EXPECT_EQ(cr3.ExifInfo->TagText("ExifImageWidth"), "6000");
  EXPECT_NE(cr3.ExifInfo->ExifTrace.find("EF-M15-45mm f/3.5-6.3 IS STM"), std::string::npos);
  EXPECT_NE(cr3.ExifInfo->ExifTrace.find("GPSVersion ID = 2, 3, 0, 0"), std::string::npos);
}

// A container whose structure leads outside the file, or a file cut short, is read without a crash or
// a hang: either with what its intact parts give, or refused with "Not an EXIF file" and the reason.
TEST(RawFiles, DamagedContainersEndWithTheirReason) {
  const std::string dir = vep::test::makeTempDir("rawfiles-damaged");
  const struct {
    const char* file;
    size_t cut;
    const char* why;
  } kCases[] = {
      {"CanonRaw.crw", 3000, "Not an EXIF file: CRW: "},
      {"CanonRaw.cr3", 500, "Not an EXIF file: CR3: box moov"},
      {"FujiFilm.raf", 100, "Not an EXIF file: RAF: the embedded JPEG"},
      {"Minolta.mrw", 40, "Not an EXIF file: MRW: its blocks"},
      {"Sigma.x3f", 1000, "Not an EXIF file: X3F: its section directory"},
      {"KyoceraRaw.raw", 40, "Not an EXIF file: Kyocera RAW: the header"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir + "/" + c.file;
    writeFile(path, readAll(rawDir() + "/" + c.file).substr(0, c.cut));
    TimgData d(255);
    EXPECT_FALSE(d.ProcessFile(path));
    EXPECT_EQ(d.ErrStr.rfind(c.why, 0), 0u) << d.ErrStr;
    EXPECT_FALSE(d.ExifFound());
  }
  // Every sample cut at many lengths and with bytes flipped all through it, through every reader as
  // the fuzz target drives them.
  for (const auto& e : fs::directory_iterator(rawDir())) {
    if (e.path().extension() == ".md") continue;
    SCOPED_TRACE(e.path().filename().string());
    const std::string whole = readAll(e.path().string());
    for (size_t cut = 0; cut < whole.size(); cut += 1 + whole.size() / 41)
      vep::fuzz::exerciseMetadataReaders(reinterpret_cast<const uint8_t*>(whole.data()), cut);
    for (size_t at = 0; at < whole.size(); at += 1 + whole.size() / 53) {
      std::string damaged = whole;
      damaged[at] = char(damaged[at] ^ 0xA5);
      vep::fuzz::exerciseMetadataReaders(reinterpret_cast<const uint8_t*>(damaged.data()), damaged.size());
    }
  }
  fs::remove_all(dir);
}
