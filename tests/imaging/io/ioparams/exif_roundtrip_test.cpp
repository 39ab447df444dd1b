// The EXIF block of real camera files, loaded into the record and built again,
// reads back with the same fields through the metadata readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "imaging/formats/tiffilt.h"
#include "imaging/io/ioparams.h"
#include "metadata/exifdata.h"
#include "tests/support/testsupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Offset and length of the payload of the first "Exif" APP1 segment, or {0, 0}.
std::pair<size_t, size_t> exifSegment(const Bytes& jpeg) {
  size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
    uint8_t marker = jpeg[i + 1];
    size_t length = size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
    if (marker == 0xDA || length < 2 || i + 2 + length > jpeg.size()) break;
    if (marker == 0xE1 && IEIsEXIFMarker(&jpeg[i + 4], int32_t(length - 2))) return {i + 4, length - 2};
    i += 2 + length;
  }
  return {0, 0};
}

Bytes readFile(const std::string& name) {
  TMemoryStream s;
  s.LoadFromFile(name);
  return Bytes(s.Memory(), s.Memory() + s.Size());
}

// The tag numbers that have a field in the record, by directory.
std::set<uint16_t> recordTags(bool gps) {
  std::set<uint16_t> tags;
  for (const auto& f : ie::detail::exifFieldTable())
    if ((f.ifd == ie::detail::ExifIfd::Gps) == gps) tags.insert(f.tag);
  return tags;
}

bool isGps(const TTagEntry& e) { return e.Name.rfind("GPS", 0) == 0; }

// True when the record keeps the tag in one number (not a text or an array).
bool heldAsOneNumber(const TTagEntry& e) {
  for (const auto& f : ie::detail::exifFieldTable())
    if (f.tag == e.Tag && (f.ifd == ie::detail::ExifIfd::Gps) == isGps(e))
      return std::holds_alternative<int32_t ie::detail::ExifFields::*>(f.field) ||
             std::holds_alternative<double ie::detail::ExifFields::*>(f.field);
  return false;
}

// An empty text the camera stored only its NUL for.
bool emptyText(const TTagEntry& e) {
  return e.Format == 2 && e.RawValue.find_first_not_of(std::string(1, '\0')) == std::string::npos;
}

// The EXIF, TIFF or GPS entry of the same tag (maker notes reuse the names).
const TTagEntry* findEntry(const TImageInfo& info, const TTagEntry& like) {
  for (const TTagEntry& e : info.TagList)
    if (e.Kind == 0 && e.Tag == like.Tag && isGps(e) == isGps(like)) return &e;
  return nullptr;
}

std::vector<double> numbers(const std::string& text) {
  std::vector<double> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(ParseRationalText(Trim(text.substr(start, end - start))));
    start = end + 1;
  }
  return out;
}

const char* const kCameraFiles[] = {
    "Canon_40D.jpg",        "Canon_DIGITAL_IXUS_400.jpg", "Canon_PowerShot_S40.jpg", "Fujifilm_FinePix6900ZOOM.jpg",
    "Fujifilm_FinePix_E500.jpg", "Kodak_CX7530.jpg",      "Konica_Minolta_DiMAGE_Z3.jpg", "Nikon_COOLPIX_P1.jpg",
    "Nikon_D70.jpg",        "Olympus_C8080WZ.jpg",        "Panasonic_DMC-FZ30.jpg",  "Pentax_K10D.jpg",
    "Ricoh_Caplio_RR330.jpg", "Samsung_Digimax_i50_MP3.jpg", "Sony_HDR-HC3.jpg",       "WWL_(Polaroid)_ION230.jpg",
};

TEST(ExifRoundTrip, CameraFilesReadBackWithTheSameFields) {
  const std::string dir = vep::test::makeTempDir("exif-roundtrip");
  const std::set<uint16_t> exifTags = recordTags(false), gpsTags = recordTags(true);
  // Written from the record's resolution and orientation whether or not the camera did.
  const std::set<uint16_t> alwaysWritten = {274, 282, 283, 296};
  for (const char* name : kCameraFiles) {
    SCOPED_TRACE(name);
    const std::string path = vep::test::photosDir() + "/jpg/" + name;
    const Bytes original = readFile(path);
    auto [at, length] = exifSegment(original);
    ASSERT_GT(length, 0u);

    TIOParamsVals params(nullptr);
    ASSERT_TRUE(IELoadEXIFFromAPP1(&original[at], int32_t(length), params));
    Bytes block;
    ASSERT_TRUE(IEBuildEXIFBlock(params, block, true));
    Bytes rewritten(original.begin(), original.begin() + int64_t(at) - 2);
    rewritten.push_back(uint8_t((block.size() + 2) >> 8));
    rewritten.push_back(uint8_t(block.size() + 2));
    rewritten.insert(rewritten.end(), block.begin(), block.end());
    rewritten.insert(rewritten.end(), original.begin() + int64_t(at + length), original.end());
    const std::string copy = dir + "/" + name;
    TMemoryStream out;
    out.WriteBuffer(rewritten.data(), int64_t(rewritten.size()));
    out.SaveToFile(copy);

    TimgData before, after;
    ASSERT_TRUE(before.ProcessFile(path));
    ASSERT_TRUE(after.ProcessFile(copy));
    ASSERT_TRUE(before.ExifInfo && after.ExifInfo);
    auto recordBacked = [&](const TTagEntry& e) {
      return e.Kind == 0 && (isGps(e) ? gpsTags.count(e.Tag) : exifTags.count(e.Tag)) > 0;
    };
    int compared = 0;
    for (const TTagEntry& e : before.ExifInfo->TagList) {
      if (!recordBacked(e) || e.Tag == 296) continue;
      SCOPED_TRACE(e.Name);
      // The record holds an empty text as "absent" (nothing is lost with it).
      if (emptyText(e)) continue;
      ++compared;
      const TTagEntry* found = findEntry(*after.ExifInfo, e);
      ASSERT_NE(found, nullptr) << "lost in the rewrite";
      const TTagEntry& back = *found;
      if ((e.Format == 3 || e.Format == 4) && heldAsOneNumber(e)) {
        // A camera that stores more values than the tag has (SHORT[2] for a
        // pixel count) keeps its first one: the record holds one number.
        EXPECT_EQ(numbers(back.DisplayValue).at(0), numbers(e.DisplayValue).at(0)) << e.DisplayValue;
      } else if (e.Format == 5 || e.Format == 10) {
        std::vector<double> a = numbers(e.DisplayValue), b = numbers(back.DisplayValue);
        ASSERT_EQ(a.size(), b.size()) << e.DisplayValue << " / " << back.DisplayValue;
        for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], std::max(1e-6, std::abs(a[i]) * 1e-4));
      } else {
        EXPECT_EQ(back.DisplayValue, e.DisplayValue);
      }
    }
    EXPECT_GE(compared, 3) << "make, model and date at least";
    // A rewrite adds no tag of the record's fields that the camera never wrote.
    for (const TTagEntry& e : after.ExifInfo->TagList) {
      if (!recordBacked(e) || alwaysWritten.count(e.Tag)) continue;
      EXPECT_NE(findEntry(*before.ExifInfo, e), nullptr) << e.Name << " = " << e.DisplayValue << " was added";
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
