// JPEG files rewritten in place: the EXIF block replaced only from a JPEG's
// own parameters, and the lossless transform on files, which after any
// failure leaves every byte where it was and no file of its own behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "imaging/io/varadivio/internal.h"
#include "tests/imaging/io/varadivio/fixtures.h"

namespace {

using namespace vep::test::io;

Bytes fakeJpeg() { return padded(Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0, 8} + bytesOf("Exif") + Bytes{0, 0}, 64, 0); }

TEST(ReplaceJpegExif, WritesOnlyParametersReadFromAJpegWithExif) {
  TempFolder folder;
  folder.write("a.jpg", fakeJpeg());
  const struct {
    const char* name;
    TIOFileType type;
    bool exif;
  } kRefused[] = {
      {"nothing read (a failed parameters read)", 0, false},
      {"a JPEG without EXIF", 3, false},
      {"EXIF from a TIFF", 1, true},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.name);
    TVaradIvIO io(nullptr);
    int finished = 0;
    io.OnFinishWork = [&](TObject*) { ++finished; };
    io.Params->FileType = c.type;
    io.Params->EXIFPresent = c.exif;
    EXPECT_FALSE(io.ReplaceJpegEXIF(folder.file("a.jpg")));
    EXPECT_EQ(folder.read("a.jpg"), fakeJpeg());
    EXPECT_EQ(folder.names(), std::set<std::string>{"a.jpg"});
    EXPECT_EQ(finished, 1);
  }
}

TEST(ReplaceJpegExif, FailuresLeaveTheFileAsItWas) {
  TempFolder folder;
  // Neither APP0 nor APP1: the new block has no place, whatever the codec.
  const Bytes noAppSegment = padded(Bytes{0xFF, 0xD8, 0xFF, 0xDB, 0, 4, 0, 0}, 40, 0);
  folder.write("a.jpg", noAppSegment);
  TVaradIvIO io(nullptr);
  int finished = 0;
  io.OnFinishWork = [&](TObject*) { ++finished; };
  io.Params->FileType = 3;
  io.Params->EXIFPresent = true;
  EXPECT_FALSE(io.ReplaceJpegEXIF(folder.file("a.jpg")));
  EXPECT_EQ(folder.read("a.jpg"), noAppSegment);
  EXPECT_EQ(folder.names(), std::set<std::string>{"a.jpg"});
  EXPECT_EQ(finished, 1);

  EXPECT_THROW(io.ReplaceJpegEXIF(folder.file("missing.jpg")), EFOpenError);
  EXPECT_EQ(finished, 2) << "the finish fires on the way out";
  EXPECT_EQ(folder.names(), std::set<std::string>{"a.jpg"});
}

TEST(ReplaceJpegExif, NewDateReachesTheFileAndTheImageStays) {
  TempFolder folder;
  std::filesystem::copy_file(vep::test::photosDir() + "/jpg/Canon_40D.jpg", folder.file("a.jpg"));
  ::chmod(folder.file("a.jpg").c_str(), 0640);
  TVaradIvIO io(nullptr);
  io.LoadParamsFromFile(folder.file("a.jpg"));
  ASSERT_EQ(io.Params->FileType, 3);
  io.Params->EXIFDateTime = "2009:10:26 15:30:05";
  io.Params->EXIFDateTimeOriginal = "2009:10:26 15:30:05";
  ASSERT_TRUE(io.ReplaceJpegEXIF(folder.file("a.jpg")));
  EXPECT_EQ(folder.names(), std::set<std::string>{"a.jpg"}) << "no temporary file left";
  struct stat st {};
  ASSERT_EQ(::stat(folder.file("a.jpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the permission bits stay";

  TVaradIvIO again(nullptr);
  again.LoadParamsFromFile(folder.file("a.jpg"));
  EXPECT_EQ(again.Params->EXIFDateTimeOriginal, "2009:10:26 15:30:05");
  EXPECT_EQ(again.Params->Width, io.Params->Width);
}

TEST(LosslessTransformFile, TheFreeNameSkipsWhatExists) {
  TempFolder folder;
  const std::string a = folder.file("a.jpg");
  EXPECT_EQ(ie::detail::freeTransformName(a), a + "0");
  folder.write("a.jpg0", bytesOf("someone's"));
  EXPECT_EQ(ie::detail::freeTransformName(a), a + "1");
  std::filesystem::create_directory(folder.file("a.jpg1"));
  EXPECT_EQ(ie::detail::freeTransformName(a), a + "2") << "a folder takes the name as much as a file";
}

TEST(LosslessTransformFile, AFailedTransformLeavesEveryByteWhereItWas) {
  TempFolder folder;
  const Bytes notJpeg = bytesOf("this is not a JPEG file, whatever its name says");
  folder.write("a.jpg", notJpeg);
  folder.write("a.jpg0", bytesOf("someone's"));
  ::chmod(folder.file("a.jpg").c_str(), 0604);
  EXPECT_FALSE(IEJpegLosslessTransformFile(folder.file("a.jpg"), jtoRotate90, false, jmcAll, TRect(), true));
  EXPECT_EQ(folder.read("a.jpg"), notJpeg);
  EXPECT_EQ(folder.read("a.jpg0"), bytesOf("someone's"));
  EXPECT_EQ(folder.names(), (std::set<std::string>{"a.jpg", "a.jpg0"})) << "no temporary file behind";
  struct stat st {};
  ASSERT_EQ(::stat(folder.file("a.jpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);

  EXPECT_FALSE(IEJpegLosslessTransformFile(folder.file("missing.jpg"), jtoNone, false, jmcAll, TRect(), true));
  EXPECT_EQ(folder.names(), (std::set<std::string>{"a.jpg", "a.jpg0"})) << "nothing created for a missing file";
}

TEST(LosslessTransformFiles, AFailureNeverTouchesTheDestination) {
  TempFolder folder;
  folder.write("in.jpg", bytesOf("not a JPEG"));
  folder.write("out.jpg", bytesOf("the destination's old bytes"));
  EXPECT_FALSE(IEJpegLosslessTransformFiles(folder.file("in.jpg"), folder.file("out.jpg"), jtoRotate180, false,
                                            jmcAll, TRect(), false));
  EXPECT_EQ(folder.read("out.jpg"), bytesOf("the destination's old bytes"));
  EXPECT_FALSE(IEJpegLosslessTransformFiles(folder.file("none.jpg"), folder.file("out.jpg"), jtoNone, false, jmcAll,
                                            TRect(), false));
  EXPECT_FALSE(IEJpegLosslessTransformFiles(folder.file("in.jpg"), folder.file("no/such/folder.jpg"), jtoNone,
                                            false, jmcAll, TRect(), false));
  EXPECT_EQ(folder.names(), (std::set<std::string>{"in.jpg", "out.jpg"}));
}

TEST(LosslessTransformFile, ASuccessLeavesOnlyTheTransformedFile) {
  TempFolder folder;
  const std::string photo = vep::test::photosDir() + "/jpg/orientation/landscape_6.jpg";
  std::filesystem::copy_file(photo, folder.file("a.jpg"));
  const Bytes original = folder.read("a.jpg");
  folder.write("a.jpg0", bytesOf("someone's"));
  ::chmod(folder.file("a.jpg").c_str(), 0640);
  ASSERT_TRUE(IEJpegLosslessTransformFile(folder.file("a.jpg"), jtoRotate90, false, jmcAll, TRect(), false));
  EXPECT_EQ(folder.names(), (std::set<std::string>{"a.jpg", "a.jpg0"}));
  EXPECT_EQ(folder.read("a.jpg0"), bytesOf("someone's"));
  const Bytes turned = folder.read("a.jpg");
  ASSERT_GE(turned.size(), 2u);
  EXPECT_EQ(turned[0], 0xFF);
  EXPECT_EQ(turned[1], 0xD8);
  EXPECT_NE(turned, original);
  struct stat st {};
  ASSERT_EQ(::stat(folder.file("a.jpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the permission bits stay";

  TVaradIvIO before(nullptr), after(nullptr);
  before.LoadParamsFromFile(photo);
  after.LoadParamsFromFile(folder.file("a.jpg"));
  ASSERT_EQ(after.Params->FileType, 3);
  // A quarter turn exchanges the sides; a partial block at an edge may be dropped.
  EXPECT_NEAR(after.Params->Width, before.Params->Height, 15);
  EXPECT_NEAR(after.Params->Height, before.Params->Width, 15);
}

// The renamer's rotation: the picture turned upright, its EXIF block kept
// with the orientation reset and a thumbnail of the turned picture.
TEST(LosslessTransformFile, RotationWithTheExifRefreshEndToEnd) {
  TempFolder folder;
  const std::string photo = vep::test::photosDir() + "/jpg/orientation/landscape_6.jpg";
  std::filesystem::copy_file(photo, folder.file("r.jpg"));
  TVaradIvIO before(nullptr);
  before.LoadParamsFromFile(photo);
  ASSERT_EQ(before.Params->EXIFOrientation, 6);
  ASSERT_TRUE(IEJpegLosslessTransformFile(folder.file("r.jpg"), jtoRotate90, false, jmcAll, TRect(), true));
  EXPECT_EQ(folder.names(), std::set<std::string>{"r.jpg"});
  TVaradIvIO after(nullptr);
  after.LoadParamsFromFile(folder.file("r.jpg"));
  ASSERT_EQ(after.Params->FileType, 3);
  ASSERT_TRUE(after.Params->EXIFPresent);
  EXPECT_EQ(after.Params->EXIFOrientation, 1);
  EXPECT_EQ(after.Params->EXIFDateTimeOriginal, before.Params->EXIFDateTimeOriginal);
  EXPECT_NEAR(after.Params->Width, before.Params->Height, 15);
  ASSERT_NE(after.Params->EXIFThumbnail, nullptr);
  EXPECT_EQ(after.Params->EXIFThumbnail->GetWidth(), 160) << "made from the upright picture";
}

}  // namespace
