// Reading parameters without pixels: what ends in the record, what Aborting
// says, one finish event per call, and a bitmap left as it was.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/imaging/io/varadivio/fixtures.h"

namespace {

using namespace vep::test::io;

// A component that counts its events.
struct Watched {
  TVaradIvIO io{nullptr};
  int finished = 0;
  std::vector<int> progress;
  // The handlers capture this object's address, so a Watched must stay where it was made and not
  // be copied or moved.
  Watched() {
    io.OnFinishWork = [this](TObject*) { ++finished; };
    io.OnProgress = [this](TObject*, int per) { progress.push_back(per); };
  }
};

// The type and the EXIF flag are set beforehand to stand for an earlier picture. The failed load
// must reset both, yet still record the name it was asked for.
TEST(ParamsOnly, MissingFileIsAFailureWithOneFinish) {
  TempFolder folder;
  Watched w;
  w.io.Params->FileType = 3;
  w.io.Params->EXIFPresent = true;
  const std::string name = folder.file("gone.jpg");
  w.io.LoadParamsFromFile(name);
  EXPECT_EQ(w.io.Params->FileType, 0);
  EXPECT_EQ(w.io.Params->FileName, name);
  EXPECT_TRUE(w.io.Aborting);
  EXPECT_FALSE(w.io.Params->EXIFPresent) << "nothing of an earlier picture survives";
  EXPECT_EQ(w.finished, 1);
  EXPECT_EQ(w.progress, std::vector<int>{100}) << "only the finish reports progress";
}

// A PNG signature and a BMP header, both under a .jpg name. The result is type 0 without Aborting,
// which is how a caller tells an unknown type from a reader that failed.
TEST(ParamsOnly, ContentAndNameThatDisagreeReadNothing) {
  TempFolder folder;
  folder.write("photo.jpg", padded(pngSignature(), 64, 0));
  folder.write("bitmap.jpg", bmpHead());
  for (const char* name : {"photo.jpg", "bitmap.jpg"}) {
    SCOPED_TRACE(name);
    // A new component for each name, so that the finish count starts at 0.
    Watched w;
    w.io.LoadParamsFromFile(folder.file(name));
    EXPECT_EQ(w.io.Params->FileType, 0);
    EXPECT_FALSE(w.io.Aborting) << "an unknown type is not a reader failure";
    EXPECT_EQ(w.finished, 1);
  }
}

// Here the type is recognised and its reader fails, so type 0 comes together with Aborting. The
// bitmap and the marker are set first to show what a failure keeps and what it clears.
TEST(ParamsOnly, ReaderFailureClearsTheTypeAndLeavesTheBitmapAlone) {
  TempFolder folder;
  folder.write("cut.bmp", bmpHead());  // a BMP header with nothing after it
  Watched w;
  ASSERT_TRUE(w.io.IEBitmap->Allocate(3, 2, ie24RGB));
  w.io.IEBitmap->SetPixelRGB(1, 1, IEMakeRGB(10, 20, 30));
  // A marker left from an earlier picture, which must be gone even though the new load fails.
  w.io.Params->JPEGMarkers.AddMarker(0xE1, "Exif", 4);
  w.io.LoadParamsFromFile(folder.file("cut.bmp"));
  EXPECT_EQ(w.io.Params->FileType, 0);
  EXPECT_TRUE(w.io.Aborting);
  EXPECT_EQ(w.io.Params->JPEGMarkers.Count(), 0);
  EXPECT_EQ(w.io.Params->FileName, folder.file("cut.bmp"));
  EXPECT_EQ(w.io.IEBitmap->GetWidth(), 3);
  EXPECT_EQ(w.io.IEBitmap->GetPixelRGB(1, 1), IEMakeRGB(10, 20, 30));
  EXPECT_EQ(w.finished, 1);
}

// Nothing is parsed for these types: the number given by the caller stays in the record, and the
// lack of a reader counts as no failure.
TEST(ParamsOnly, TypesWithoutAReaderKeepTheirNumber) {
  TempFolder folder;
  folder.write("page.ps", bytesOf("%!PS-Adobe-3.0\n"));
  for (TIOFileType type : {17, 18, 21, 25}) {
    SCOPED_TRACE(type);
    Watched w;
    w.io.LoadParamsFromFileAsType(folder.file("page.ps"), type);
    EXPECT_EQ(w.io.Params->FileType, type);
    EXPECT_FALSE(w.io.Aborting);
    EXPECT_EQ(w.finished, 1);
  }
}

// An external format whose reader fills the width and checks what it is handed.
TVaradIvIO* gExpectedOwner = nullptr;
// Besides the signature, this checks the call itself: parameters only, the component's own bitmap,
// and no progress callback. The null test on the owner stands before its use, and the stream is
// read last, after the other checks have passed.
void readVepx(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress,
              bool ParamsOnly) {
  char head[4] = {};
  if (!ParamsOnly || !gExpectedOwner || Bitmap != gExpectedOwner->IEBitmap || Progress.Progress ||
      Stream.Read(head, 4) != 4 || std::string(head, 4) != "VEPX") {
    ie::detail::setAborted(Progress);
    return;
  }
  // A value the file does not contain, so finding it in the record proves that this reader ran.
  Params.Width = 77;
}
// This moves the stream by four bytes and does not put it back. The reader expects the signature
// at its own start, so the caller has to restore the position between the two calls.
bool tryVepx(TStream& Stream, TIOFileType) {
  char head[4] = {};
  return Stream.Read(head, 4) == 4 && std::string(head, 4) == "VEPX";
}

TEST(ParamsOnly, ExternalFormatsReadThroughTheirEntry) {
  auto* info = new TIEFileFormatInfo();
  info->FileType = 90;
  info->Extensions = "VEPX";
  info->ReadFunction = readVepx;
  info->TryFunction = tryVepx;
  ExternalFormat vepx(info);
  TempFolder folder;
  folder.write("a.vepx", bytesOf("VEPX data"));
  folder.write("b.vepx", bytesOf("XXXX data"));

  Watched w;
  // Must be set before the first load, because the reader fails while it is null.
  gExpectedOwner = &w.io;
  w.io.LoadParamsFromFile(folder.file("a.vepx"));
  EXPECT_EQ(w.io.Params->FileType, 90);
  EXPECT_EQ(w.io.Params->Width, 77);
  EXPECT_FALSE(w.io.Aborting);
  // The extension leads to the entry but the content does not match, so this is a reader failure
  // with Aborting set, unlike a mismatch that leaves the type unknown.
  w.io.LoadParamsFromFile(folder.file("b.vepx"));
  EXPECT_EQ(w.io.Params->FileType, 0) << "the entry's reader refused it";
  EXPECT_TRUE(w.io.Aborting);

  const Bytes junk = bytesOf("..");
  // Two junk bytes stand before the signature, so the content test has to look from where the
  // stream stands, not from its beginning.
  ByteStream stream(junk + bytesOf("VEPX data"), 2);
  // Cleared so that the 77 checked below cannot be left over from a.vepx.
  w.io.Params->Width = 0;
  w.io.LoadParamsFromStream(stream);
  EXPECT_EQ(w.io.Params->FileType, 90) << "found by its content test";
  EXPECT_EQ(w.io.Params->Width, 77);
  EXPECT_EQ(w.io.Params->FileName, folder.file("b.vepx")) << "streams leave the name alone";
  EXPECT_EQ(w.finished, 3);
  // The component goes away at the end of this test, and the global pointer must not outlive it.
  gExpectedOwner = nullptr;
}

// Raises instead of setting the abort flag, the other way in which a reader can fail.
void readRaises(TStream&, TIEBitmap*, TIOParamsVals&, TIEProgressContext&, bool) {
  throw std::runtime_error("broken reader");
}

// The exception must not reach the caller. It ends as type 0 with Aborting and one finish event,
// both when the file's extension picks the reader and when the type is given for a stream.
TEST(ParamsOnly, AReaderThatRaisesIsAFailure) {
  auto* info = new TIEFileFormatInfo();
  info->FileType = 91;
  info->Extensions = "VEPR";
  info->ReadFunction = readRaises;
  ExternalFormat broken(info);
  TempFolder folder;
  folder.write("a.vepr", bytesOf("anything"));
  Watched w;
  w.io.LoadParamsFromFile(folder.file("a.vepr"));
  EXPECT_EQ(w.io.Params->FileType, 0);
  EXPECT_TRUE(w.io.Aborting) << "not to be taken for an unknown type";
  EXPECT_EQ(w.finished, 1);
  ByteStream stream(bytesOf("anything"));
  w.io.LoadParamsFromStreamAsType(stream, 91);
  EXPECT_EQ(w.io.Params->FileType, 0);
  EXPECT_TRUE(w.io.Aborting);
  EXPECT_EQ(w.finished, 2);
}

// No reader is chosen, so Aborting stays false, and the finish event still comes.
TEST(ParamsOnly, UnknownStreamContentReadsNothing) {
  Watched w;
  ByteStream stream(bytesOf("nothing known here at all"));
  w.io.LoadParamsFromStream(stream);
  EXPECT_EQ(w.io.Params->FileType, 0);
  EXPECT_FALSE(w.io.Aborting);
  EXPECT_EQ(w.finished, 1);
}

TEST(ParamsOnly, CameraJpegBringsItsExif) {
  Watched w;
  // A small grey bitmap as a witness: its width and format must be unchanged after the picture's
  // own width has reached the record.
  ASSERT_TRUE(w.io.IEBitmap->Allocate(2, 2, ie8g));
  const std::string photo = vep::test::photosDir() + "/jpg/Canon_40D.jpg";
  w.io.LoadParamsFromFile(photo);
  EXPECT_EQ(w.io.Params->FileType, 3);
  EXPECT_FALSE(w.io.Aborting);
  EXPECT_TRUE(w.io.Params->EXIFPresent);
  EXPECT_EQ(w.io.Params->EXIFDateTimeOriginal, "2008:05:30 15:56:01");
  EXPECT_GT(w.io.Params->Width, 0);
  EXPECT_EQ(w.io.IEBitmap->GetWidth(), 2) << "no pixels were decoded into the bitmap";
  EXPECT_EQ(w.io.IEBitmap->GetPixelFormat(), ie8g);
  EXPECT_EQ(w.finished, 1);
}

}  // namespace

namespace {

// The name settles what content alone cannot, and a given type reads what the name refused.
TEST(ParamsOnly, NameAndGivenTypeDecideTheReader) {
  TempFolder folder;
  // One painted picture is saved in two formats, and each is then stored under an extension that
  // does not fit it.
  TVaradIvIO maker(nullptr);
  paint(*maker.IEBitmap, 16, 16);
  TMemoryStream icon, png;
  maker.SaveToStreamICO(icon);
  maker.SaveToStreamPNG(png);
  folder.write("pointer.cur", streamBytes(icon));
  folder.write("photo.jpg", streamBytes(png));

  Watched w;
  w.io.LoadParamsFromFile(folder.file("pointer.cur"));
  EXPECT_EQ(w.io.Params->FileType, 7) << "an icon named as a cursor is read as one";
  EXPECT_FALSE(w.io.Aborting);

  // The name and the PNG content disagree, so detection gives up. The next call names type 8 for
  // the same file, which skips that comparison and reads it.
  w.io.LoadParamsFromFile(folder.file("photo.jpg"));
  EXPECT_EQ(w.io.Params->FileType, 0);
  EXPECT_FALSE(w.io.Aborting);
  w.io.LoadParamsFromFileAsType(folder.file("photo.jpg"), 8);
  EXPECT_EQ(w.io.Params->FileType, 8);
  EXPECT_FALSE(w.io.Aborting);
  EXPECT_EQ(w.io.Params->Width, 16);
  EXPECT_EQ(w.finished, 3);
}

// Both loads go through one component, since a fresh one would have no old EXIF fields to lose.
TEST(ParamsOnly, NoExifOfAnEarlierPictureSurvives) {
  TempFolder folder;
  folder.write("plain.jpg", jpegFile(8, 8));
  Watched w;
  w.io.LoadParamsFromFile(vep::test::photosDir() + "/jpg/Canon_40D.jpg");
  // Without EXIF from the first picture, the checks after the second load would pass without
  // proving anything.
  ASSERT_TRUE(w.io.Params->EXIFPresent);
  w.io.LoadParamsFromFile(folder.file("plain.jpg"));
  EXPECT_EQ(w.io.Params->FileType, 3);
  EXPECT_FALSE(w.io.Params->EXIFPresent);
  // The texts are checked as well as the flag, because a caller may read them without looking at
  // EXIFPresent.
  EXPECT_EQ(w.io.Params->EXIFDateTimeOriginal, "");
  EXPECT_EQ(w.io.Params->EXIFDateTime, "");
  EXPECT_EQ(w.io.Params->EXIFMake, "");
  EXPECT_EQ(w.io.Params->Width, 8);
}

}  // namespace
