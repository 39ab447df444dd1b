// EXIF and GPS fields of the record: the tag table, resets, recording setters, copies.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <variant>

#include "imaging/io/ioparams.h"
#include "imaging/io/varadivio.h"

namespace {

using ie::detail::ExifField;
using ie::detail::ExifFields;

// Gives every field of the table a value other than its reset value.
void fillEveryField(TIOParamsVals& p) {
  // The values go straight into the fields and not through the setters, so a filled record has no
  // tag recorded in EXIFTagList. CopyTakesTheTagListAsItIsAndEveryFieldToItsPlace builds on that.
  for (const ExifField& f : ie::detail::exifFieldTable()) {
    ExifFields& fields = p;
    // The lambda is compiled once for each kind of member pointer the variant can hold. A new kind
    // has to be a string, a number or a range with a value_type, or this visit no longer compiles.
    std::visit(
        [&](auto member) {
          // Values derive from the name or the tag, so neighbouring fields differ and a copy into
          // the wrong field shows up. Tag 33434 gives 33441 in a number and 33437 in each array
          // element.
          auto& v = fields.*member;
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::string>)
            v = std::string("x") + f.name;
          else if constexpr (std::is_arithmetic_v<V>)
            v = V(f.tag + 7);
          else
            for (auto& e : v) e = typename V::value_type(f.tag + 3);
        },
        f.field);
  }
}

// Each field as text, for comparisons across records.
std::string valueText(const TIOParamsVals& p, const ExifField& f) {
  const ExifFields& fields = p;
  // std::visit needs the same return type from each alternative, hence a std::string from all
  // three branches. Doubles go through std::to_string with six decimals, so a difference below
  // that is not seen.
  return std::visit(
      [&](auto member) {
        const auto& v = fields.*member;
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::string>)
          return v;
        else if constexpr (std::is_arithmetic_v<V>)
          return std::to_string(v);
        else {
          std::string s;
          // The comma after each element keeps {1, 23} and {12, 3} apart.
          for (auto e : v) s += std::to_string(e) + ",";
          return s;
        }
      },
      f.field);
}

TEST(ExifFields, TableCoversEveryTaggedFieldOnce) {
  std::set<std::string> names;
  int recorded = 0;
  for (const ExifField& f : ie::detail::exifFieldTable()) {
    // insert().second is false for a name that is already in the set, so a field listed twice
    // fails here with its name.
    EXPECT_TRUE(names.insert(f.name).second) << f.name;
    recorded += f.recorded;
  }
  // The same 24 tags have a row in kSetters below. A newly recorded field needs this count, a row
  // there and the index expected from AddEXIFTag(99) changed together.
  EXPECT_EQ(recorded, 24);
  EXPECT_EQ(names.size(), 96u);
}

TEST(ExifFields, ResetGivesEveryFieldItsResetValue) {
  TIOParamsVals p(nullptr);
  // The record is made dirty first, since a fresh one could pass without ResetEXIF doing anything.
  // The table covers the plain fields, while the presence flag, thumbnail, turn and tag list are
  // set by hand because they are not reached through it.
  fillEveryField(p);
  p.SetTIFFOrientation(6);
  p.EXIFPresent = true;
  p.EXIFThumbnail = std::make_unique<TIEBitmap>(2, 2, ie24RGB);
  p.SetEXIFThumbnailTurnedFrom(6);
  p.AddEXIFTag(33434);
  p.ResetEXIF();
  for (const ExifField& f : ie::detail::exifFieldTable()) {
    SCOPED_TRACE(f.name);
    const ExifFields& fields = p;
    // The table keeps the reset value as one number. It applies to each element of an array, and a
    // text is expected empty whatever that number is.
    std::visit(
        [&](auto member) {
          const auto& v = fields.*member;
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::string>)
            EXPECT_TRUE(v.empty());
          else if constexpr (std::is_arithmetic_v<V>)
            EXPECT_EQ(double(v), f.reset);
          else
            for (auto e : v) EXPECT_EQ(double(e), f.reset);
        },
        f.field);
  }
  EXPECT_FALSE(p.EXIFPresent);
  EXPECT_TRUE(p.EXIFTagList.empty());
  EXPECT_EQ(p.EXIFThumbnail, nullptr);
  EXPECT_EQ(p.EXIFThumbnailTurnedFrom(), 0);
  EXPECT_EQ(p.TIFFOrientation, 6) << "the TIFF orientation is not an EXIF field";
  EXPECT_EQ(p.EXIFOrientation, 0);
}

TEST(ExifFields, ResetDeletesOnlyTheFirstExifSegment) {
  TIOParamsVals p(nullptr);
  // The explicit lengths keep the NULs inside the payloads. The three lengths 11, 12 and 30
  // differ, so the length alone tells below which segment survived.
  const std::string exif1("Exif\0\0first", 11), exif2("Exif\0\0second", 12), xmp("http://ns.adobe.com/xap/1.0/\0x", 30);
  // The XMP segment has the same marker type 225 and comes first, so a reset that went by type
  // alone would delete the wrong one. Afterwards index 0 holds XMP with 30 bytes and index 1 the
  // second EXIF segment with 12.
  p.JPEGMarkers.AddMarker(225, xmp.data(), uint16_t(xmp.size()));
  p.JPEGMarkers.AddMarker(225, exif1.data(), uint16_t(exif1.size()));
  p.JPEGMarkers.AddMarker(225, exif2.data(), uint16_t(exif2.size()));
  p.ResetEXIF();
  ASSERT_EQ(p.JPEGMarkers.Count(), 2);
  EXPECT_EQ(p.JPEGMarkers.MarkerLength(0), xmp.size());
  EXPECT_EQ(p.JPEGMarkers.MarkerLength(1), exif2.size());
}

TEST(ExifFields, RecordingSettersStoreAndRecordTheirTagOnce) {
  const struct { uint16_t tag; std::function<void(TIOParamsVals&, double)> set; } kSetters[] = {
      {33434, &TIOParamsVals::SetEXIFExposureTime},
      {33437, &TIOParamsVals::SetEXIFFNumber},
      {34850, [](TIOParamsVals& p, double v) { p.SetEXIFExposureProgram(int32_t(v)); }},
      {37122, &TIOParamsVals::SetEXIFCompressedBitsPerPixel},
      {37377, &TIOParamsVals::SetEXIFShutterSpeedValue},
      {37378, &TIOParamsVals::SetEXIFApertureValue},
      {37379, &TIOParamsVals::SetEXIFBrightnessValue},
      {37380, &TIOParamsVals::SetEXIFExposureBiasValue},
      {37381, &TIOParamsVals::SetEXIFMaxApertureValue},
      {37382, &TIOParamsVals::SetEXIFSubjectDistance},
      {37383, [](TIOParamsVals& p, double v) { p.SetEXIFMeteringMode(int32_t(v)); }},
      {37384, [](TIOParamsVals& p, double v) { p.SetEXIFLightSource(int32_t(v)); }},
      {37385, [](TIOParamsVals& p, double v) { p.SetEXIFFlash(int32_t(v)); }},
      {37386, &TIOParamsVals::SetEXIFFocalLength},
      {40961, [](TIOParamsVals& p, double v) { p.SetEXIFColorSpace(int32_t(v)); }},
      {40962, [](TIOParamsVals& p, double v) { p.SetEXIFPixelXDimension(int32_t(v)); }},
      {40963, [](TIOParamsVals& p, double v) { p.SetEXIFPixelYDimension(int32_t(v)); }},
      {41486, &TIOParamsVals::SetEXIFFocalPlaneXResolution},
      {41487, &TIOParamsVals::SetEXIFFocalPlaneYResolution},
      {41488, [](TIOParamsVals& p, double v) { p.SetEXIFFocalPlaneResolutionUnit(int32_t(v)); }},
      {41493, &TIOParamsVals::SetEXIFExposureIndex},
      {41495, [](TIOParamsVals& p, double v) { p.SetEXIFSensingMethod(int32_t(v)); }},
      {41728, [](TIOParamsVals& p, double v) { p.SetEXIFFileSource(int32_t(v)); }},
      {41729, [](TIOParamsVals& p, double v) { p.SetEXIFSceneType(int32_t(v)); }},
  };
  TIOParamsVals p(nullptr);
  std::vector<int32_t> expected;
  for (const auto& s : kSetters) {
    // The table is searched by tag number alone, without looking at the directory, so the last
    // entry with that number is the one used.
    const ExifField* field = nullptr;
    for (const ExifField& f : ie::detail::exifFieldTable())
      if (f.tag == s.tag) field = &f;
    ASSERT_NE(field, nullptr) << s.tag;
    SCOPED_TRACE(field->name);
    EXPECT_TRUE(field->recorded);
    s.set(p, 0);  // 0 is a real value for these tags: recorded all the same
    s.set(p, 5);
    // Two calls of the setter add one entry. The whole list is compared after each row, which also
    // proves that tags are appended in the order of their first recording.
    expected.push_back(s.tag);
    EXPECT_EQ(p.EXIFTagList, expected);
    // The expected text depends on the field's type, because valueText gives "5.000000" for a
    // double and "5" for an integer.
    const bool isDouble = std::holds_alternative<double ExifFields::*>(field->field);
    EXPECT_EQ(valueText(p, *field), isDouble ? std::to_string(5.0) : std::to_string(5));
  }
  // AddEXIFTag returns the tag's index in the list. 33434 was recorded first and stays at 0, while
  // the new tag 99 lands behind the 24 recorded ones at index 24.
  EXPECT_EQ(p.AddEXIFTag(33434), 0) << "a recorded tag keeps its place";
  EXPECT_EQ(p.AddEXIFTag(99), 24);
  EXPECT_EQ(p.EXIFTagList.size(), 25u);
}

TEST(ExifFields, ResolutionSettersTruncateTheDpiAndKeepTheExifValue) {
  TIOParamsVals p(nullptr);
  // Rounding would give 72 here, so 71 proves that the fraction is cut off. The exact value stays
  // in the EXIF field.
  p.SetEXIFXResolution(71.9);
  p.SetEXIFYResolution(300.5);
  EXPECT_EQ(p.DpiX, 71);
  EXPECT_DOUBLE_EQ(p.EXIFXResolution, 71.9);
  EXPECT_EQ(p.DpiY, 300);
  EXPECT_DOUBLE_EQ(p.EXIFYResolution, 300.5);
}

TEST(ExifFields, CopyTakesTheTagListAsItIsAndEveryFieldToItsPlace) {
  TIOParamsVals source(nullptr), dest(nullptr);
  fillEveryField(source);
  // These assignments must follow fillEveryField, which would overwrite them.
  source.SetEXIFOrientation(3);
  // 180.5 is stored directly, without its setter, so the source's own DpiX is not derived from it
  // here. The 180 expected in dest.DpiX therefore shows that the copy sets the resolution as well.
  source.EXIFXResolution = 180.5;
  source.EXIFGPSDestLatitudeRef = "N";
  source.EXIFGPSDestLongitudeRef = "E";
  source.SetEXIFExposureTime(0.01);  // the camera wrote this one tag of the recorded kind
  // An IFD in Intel order with a single entry: count 1, then tag 1, type 7, count 4 and the value
  // "abcd" held inline, then a next offset of 0. That makes 2 + 12 + 4 = 18 bytes.
  std::string note("\x01\0\x01\0\x07\0\x04\0\0\0abcd\0\0\0\0", 18);
  source.EXIFMakerNote.DataStream().WriteBuffer(note.data(), int64_t(note.size()));
  // The bytes were written straight into the stream, so the index has to be built from them before
  // the entries can be counted.
  source.EXIFMakerNote.BuildIndex();
  // The source has neither the flag nor a thumbnail, so a copy that touched these two would clear
  // them in dest.
  dest.EXIFPresent = true;
  dest.EXIFThumbnail = std::make_unique<TIEBitmap>(3, 3, ie24RGB);

  IECopyEXIF(source, dest);
  EXPECT_EQ(dest.EXIFTagList, std::vector<int32_t>{33434}) << "no tag the source never held";
  for (const ExifField& f : ie::detail::exifFieldTable()) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(valueText(dest, f), valueText(source, f));
  }
  EXPECT_EQ(dest.EXIFGPSDestLatitudeRef, "N");
  EXPECT_EQ(dest.EXIFGPSDestLongitudeRef, "E");
  EXPECT_EQ(dest.TIFFOrientation, 3);
  EXPECT_EQ(dest.DpiX, 180);
  EXPECT_EQ(dest.EXIFMakerNote.EntryCount(), 1);
  EXPECT_TRUE(dest.EXIFPresent) << "untouched";
  ASSERT_NE(dest.EXIFThumbnail, nullptr);
  EXPECT_EQ(dest.EXIFThumbnail->GetWidth(), 3);
}

TEST(ExifFields, ThumbnailFromTheOwnersImage) {
  TIOParamsVals loose(nullptr);
  EXPECT_THROW(loose.UpdateEXIFThumbnail(), EInvalidOperation) << "needs a component with an image";

  // Given the size of the picture the image was read from at a reduced size, its proportion: a 13 x 10
  // read of a 100 x 75 picture would give 160 x 123.
  const struct { int w, h, pictureW, pictureH, tw, th; } kCases[] = {{3000, 2000, 0, 0, 160, 107},
                                                                     {2000, 3000, 0, 0, 160, 240},
                                                                     {13, 10, 100, 75, 160, 120},
                                                                     {8, 8, 61, 58, 160, 152},
                                                                     // 160 wide, 1,920,000 rows: past JPEG's
                                                                     {1, 12000, 0, 0, 1, 160}};
  // A picture size of 0 x 0 leaves the proportion to the image itself. For 61 x 58 the height is
  // 160 * 58 / 61 = 152, where the 8 x 8 image alone would give 160. The tolerance of one row
  // below allows for rounding but still tells 120 from 123.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.w);
    TVaradIvIO io(nullptr);
    io.IEBitmap->Allocate(c.w, c.h, ie24RGB);
    io.IEBitmap->Fill(0);  // only the sizes are looked at, but the thumbnail is made from these pixels
    // A value other than 0 is set first, so the 0 expected at the end can only come from the
    // update.
    io.Params->SetEXIFThumbnailTurnedFrom(6);
    io.Params->UpdateEXIFThumbnail(c.pictureW, c.pictureH);
    ASSERT_NE(io.Params->EXIFThumbnail, nullptr);
    EXPECT_EQ(io.Params->EXIFThumbnail->GetWidth(), c.tw);
    EXPECT_NEAR(io.Params->EXIFThumbnail->GetHeight(), c.th, 1);
    EXPECT_EQ(io.Params->EXIFThumbnailTurnedFrom(), 0) << "made from the image as it stands";
  }
}

// The sizes a thumbnail is tried at until its block fits one segment: 160 wide in the picture's shape
// (but never past JPEG's 65,500 rows), for a picture taller than that its long side at 160, then each side
// halved, down to a pixel.
TEST(ExifFields, ThumbnailSizesFromThePicturesShapeDownToAPixel) {
  using Size = ie::detail::ExifThumbnailSize;
  using Sizes = std::vector<Size>;
  // Halving rounds down and stops at 1 for each side: 15 becomes 7, then 3, then 1, and the last
  // step takes 2 x 1 to 1 x 1.
  EXPECT_EQ(ie::detail::exifThumbnailSizes(4000, 3000),
            (Sizes{{160, 120}, {80, 60}, {40, 30}, {20, 15}, {10, 7}, {5, 3}, {2, 1}, {1, 1}}));
  // For a tall picture the second size is no halving of the first: the height becomes 160 and the
  // width 160 * 600 / 6000 = 16. Halving starts from there.
  EXPECT_EQ(ie::detail::exifThumbnailSizes(600, 6000),
            (Sizes{{160, 1600}, {16, 160}, {8, 80}, {4, 40}, {2, 20}, {1, 10}, {1, 5}, {1, 2}, {1, 1}}));
  EXPECT_EQ(ie::detail::exifThumbnailSizes(3000, 4000),
            (Sizes{{160, 213}, {120, 160}, {60, 80}, {30, 40}, {15, 20}, {7, 10}, {3, 5}, {1, 2}, {1, 1}}));
  // The rows sit around the limit of 65,500 rows. 1 x 400 gives 160 x 64000, which is still
  // allowed, while 1 x 410 would give 65,600 and starts at 1 x 160 instead. A side that would come
  // out below 1 is held at 1, and 0 x 0 counts as a square.
  const struct {
    int w, h;
    Size first, second;
  } kShapes[] = {{1, 400, {160, 64000}, {1, 160}},    {1, 12000, {1, 160}, {1, 80}}, {400, 1, {160, 1}, {80, 1}},
                 {12000, 600, {160, 8}, {80, 4}},      {160, 160, {160, 160}, {80, 80}}, {0, 0, {160, 160}, {80, 80}},
                 {1, 65500 / 160 + 1, {1, 160}, {1, 80}}};
  for (const auto& c : kShapes) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    const Sizes sizes = ie::detail::exifThumbnailSizes(c.w, c.h);
    // An assertion and not an expectation, since sizes[1] is read next.
    ASSERT_GE(sizes.size(), 2u);
    EXPECT_EQ(sizes[0], c.first);
    EXPECT_EQ(sizes[1], c.second);
    EXPECT_EQ(sizes.back(), (Size{1, 1}));
    // The area must shrink at each step, so no size is tried twice. A square picture, for example,
    // goes from 160 x 160 to 80 x 80 without listing 160 x 160 again as its long-side size.
    for (size_t i = 1; i < sizes.size(); ++i)
      EXPECT_LT(int64_t(sizes[i].width) * sizes[i].height, int64_t(sizes[i - 1].width) * sizes[i - 1].height);
  }
}

// The read of a JPEG picture its thumbnail is made from: one eighth while that is as wide as the
// thumbnail (its sides rounded up, as the library reduces them), else the first of a quarter, a half and
// the whole picture that is.
TEST(ExifFields, ThumbnailsAreMadeFromTheSmallestReadAsWideAsThey) {
  // The widths are the borders between two scales. 1273 / 8 rounds up to 160 and is enough, while
  // 1272 / 8 is 159 and falls back to a quarter. 637 and 319 are the same border for 4 and 2. A
  // picture narrower than 160 is read whole, as there is nothing wider.
  const struct { int32_t width; int scale; } kCases[] = {{4000, 8}, {1273, 8}, {1272, 4}, {637, 4},
                                                         {636, 2},  {319, 2},  {318, 1},  {1, 1}};
  for (const auto& c : kCases) EXPECT_EQ(ie::detail::exifThumbnailScale(c.width), c.scale) << c.width;
}

}  // namespace
