// The renamer's date write-back on real camera files, through the JPEG road
// alone: a parameters-only read, two dates changed, the EXIF block replaced.
// The new dates read back through the metadata reader (and exiftool when it
// is installed), every other date and the image data stay as they were.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "imaging/formats/jpegfilt.h"
#include "metadata/exifdata.h"
#include "tests/imaging/formats/jpegfilt/fixtures.h"
#include "tests/support/testsupport.h"

namespace {

using namespace jpegtest;

// Camera samples from several makers, read from the jpg folder below the photos directory.
// SCOPED_TRACE adds the name to a failure, since one test body serves the whole list.
const char* const kCameraFiles[] = {
    "Canon_40D.jpg",       "Canon_DIGITAL_IXUS_400.jpg", "Fujifilm_FinePix_E500.jpg", "Kodak_CX7530.jpg",
    "Nikon_COOLPIX_P1.jpg", "Nikon_D70.jpg",             "Olympus_C8080WZ.jpg",       "Panasonic_DMC-FZ30.jpg",
    "Pentax_K10D.jpg",     "Sony_HDR-HC3.jpg",
};

bool haveExiftool() { return std::system("command -v exiftool >/dev/null 2>&1") == 0; }

// Asks for one tag of the EXIF group; -s3 prints the bare value without its name. The path stands
// in single quotes, so it must not contain one itself. If the pipe can't be opened the result is
// an empty string, and trailing line ends are cut so that the value compares equal to a plain
// date.
std::string exiftool(const std::string& tag, const std::string& path) {
  const std::string command = "exiftool -s3 -EXIF:" + tag + " '" + path + "'";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST(JpegRoundTrip, DateWriteBackKeepsEverythingElse) {
  const std::string dir = vep::test::makeTempDir("jpeg-writeback");
  const std::string date = "2011:02:03 04:05:06";
  for (const char* name : kCameraFiles) {
    SCOPED_TRACE(name);
    const std::string path = vep::test::photosDir() + "/jpg/" + name;
    const Bytes original = readFile(path);
    TIOParamsVals p(nullptr);
    ASSERT_TRUE(readJpeg(original, nullptr, p, true)) << jpeg::lastFailure();
    ASSERT_TRUE(p.EXIFPresent);
    p.EXIFDateTime = date;
    p.EXIFDateTimeOriginal = date;
    TMemoryStream in, out;
    in.WriteBuffer(original.data(), int64_t(original.size()));
    // Writing left the position at the end, so the stream is rewound to offer the file from its
    // first byte.
    in.SetPosition(0);
    ASSERT_TRUE(IEJPEGReplaceEXIF(in, out, p, nullptr)) << jpeg::lastFailure();
    const std::string copy = dir + "/" + name;
    out.SaveToFile(copy);

    const Bytes written = out.Bytes();
    // The two offsets may differ, because the new EXIF block need not be as long as the old one.
    // What follows them must match, so the tails are compared rather than whole files. Their
    // lengths are asserted first, as std::equal takes its length from the original alone and would
    // otherwise read past a shorter copy.
    const size_t a = firstTableOrFrame(original), b = firstTableOrFrame(written);
    ASSERT_EQ(original.size() - a, written.size() - b);
    EXPECT_TRUE(std::equal(original.begin() + long(a), original.end(), written.begin() + long(b)))
        << "the compressed image is byte for byte the same";

    TimgData before, after;
    ASSERT_TRUE(before.ProcessFile(path));
    ASSERT_TRUE(after.ProcessFile(copy));
    // Fatal, because the checks below dereference both pointers.
    ASSERT_TRUE(before.ExifInfo && after.ExifInfo);
    EXPECT_EQ(after.ExifInfo->TagText("DateTime"), date);
    EXPECT_EQ(after.ExifInfo->TagText("DateTimeOriginal"), date);
    for (const char* kept : {"DateTimeDigitized", "Make", "Model", "FNumber"})
      EXPECT_EQ(after.ExifInfo->TagText(kept), before.ExifInfo->TagText(kept)) << kept;
    // The record holds rationals as numbers: 10/800 s may come back as 1/80 s.
    const auto seconds = [](const std::string& text) { return ParseRationalText(text.substr(0, text.find(' '))); };
    // The text is cut at its first space before parsing, which drops a unit; without a space, find
    // gives npos and the whole text is parsed. Comparing numbers makes 10/800 and 1/80 equal, both
    // 0.0125.
    EXPECT_DOUBLE_EQ(seconds(after.ExifInfo->TagText("ExposureTime")), seconds(before.ExifInfo->TagText("ExposureTime")))
        << before.ExifInfo->TagText("ExposureTime");

    TIOParamsVals back(nullptr);
    ASSERT_TRUE(readJpeg(written, nullptr, back, true));
    EXPECT_EQ(back.EXIFDateTimeOriginal, date);
    // p still holds the digitized date read from the original, as just the other two dates were
    // assigned.
    EXPECT_EQ(back.EXIFDateTimeDigitized, p.EXIFDateTimeDigitized);
    if (haveExiftool()) {
      EXPECT_EQ(exiftool("DateTimeOriginal", copy), date);
      // CreateDate is exiftool's name for the EXIF DateTimeDigitized tag, so this is the unchanged
      // date seen by a second reader.
      EXPECT_EQ(exiftool("CreateDate", copy), exiftool("CreateDate", path));
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
