// The CIFF heap walk: texts, the smaller JPEG as thumbnail, the maker note
// of two Canon records, and the bounds of the walk.
#include <gtest/gtest.h>

#include "imaging/formats/ieraw/internal.h"
#include "tests/imaging/formats/ieraw/raw_fixtures.h"

namespace {

using namespace vep::rawfx;

void readCiff(const Bytes& file, TIOParamsVals& p) {
  TBytesStream s(file.data(), int64_t(file.size()));
  IERawReadCIFF(s, p);
}

TEST(RawCiff, TakesTextsSizeAndTheSmallerJpeg) {
  for (bool nested : {true, false}) {
    SCOPED_TRACE(nested ? "thumbnail in a sub-heap" : "flat heap");
    CiffParts parts;
    parts.jpegs = {smallJpeg(16, 12), smallJpeg(40, 30)};
    parts.nestInSubHeap = nested;
    TIOParamsVals p(nullptr);
    readCiff(ciffFile(parts), p);
    EXPECT_EQ(p.EXIFMake, "Canon");
    EXPECT_EQ(p.EXIFModel, "Canon EOS D30");
    EXPECT_EQ(p.EXIFPixelXDimension, 3000);
    EXPECT_EQ(p.EXIFPixelYDimension, 2000);
    ASSERT_TRUE(p.EXIFThumbnail);
    EXPECT_EQ(p.EXIFThumbnail->GetWidth(), 16);
    EXPECT_EQ(p.EXIFThumbnail->GetHeight(), 12);
  }
}

TEST(RawCiff, WithoutJpegTheThumbnailIsCreatedEmpty) {
  TIOParamsVals p(nullptr);
  readCiff(ciffFile(CiffParts{}), p);
  ASSERT_TRUE(p.EXIFThumbnail);
  EXPECT_TRUE(p.EXIFThumbnail->IsEmpty());
}

TEST(RawCiff, MakerNoteHoldsTheTwoCanonRecordsAfterTheirEntries) {
  CiffParts parts;
  parts.makerRecord4138 = {1, 0, 2, 0, 3, 0, 4, 0};
  parts.makerRecord4141 = {9, 0, 8, 0};
  TIOParamsVals p(nullptr);
  readCiff(ciffFile(parts), p);
  const std::vector<uint8_t>& note = p.EXIFMakerNote.DataStream().Bytes();
  ASSERT_EQ(note.size(), 2u + 2 * 12 + 8 + 4);
  EXPECT_EQ(note[0], 2);
  ASSERT_EQ(p.EXIFMakerNote.EntryCount(), 2);
  const TIEMakerNoteEntry& first = p.EXIFMakerNote.Entry(0);
  const TIEMakerNoteEntry& second = p.EXIFMakerNote.Entry(1);
  EXPECT_EQ(first.Tag, 4);
  EXPECT_EQ(first.Type, 3);
  EXPECT_EQ(first.Count, 4u);
  EXPECT_EQ(second.Tag, 1);
  EXPECT_EQ(second.Count, 2u);
  // The data follow the 2 + 24 bytes of entries in record order.
  EXPECT_EQ(note[26], 1);
  EXPECT_EQ(note[34], 9);
}

TEST(RawCiff, ReadsAtMost256RecordsOfADirectory) {
  CiffParts parts;
  parts.recordCount = 300;
  TIOParamsVals p(nullptr);
  readCiff(ciffFile(parts), p);
  EXPECT_EQ(p.EXIFMake, "Canon");
  EXPECT_EQ(p.EXIFImageDescription, "");  // its record is number 300
}

TEST(RawCiff, OtherHeadersAndLoopsChangeNothingOrEnd) {
  TIOParamsVals p(nullptr);
  p.EXIFMake = "kept";
  readCiff(nikonPlain().file, p);  // a TIFF, not a heap
  EXPECT_EQ(p.EXIFMake, "kept");
  EXPECT_FALSE(p.EXIFThumbnail);
  Bytes cut = ciffFile(CiffParts{});
  cut.resize(cut.size() - 10);  // the directory pointer now lands past the end
  readCiff(cut, p);
  readCiff(selfNestedCiff(), p);
  EXPECT_EQ(p.EXIFModel, "Canon PowerShot Loop");
}

}  // namespace
