// DICOM elements as a reader hands them over: kept in order, each value with a
// zero byte after it, copied deeply.
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/io/iemetadata.h"

namespace {

TEST(DICOMTags, ElementsKeepTheirVRAndValue) {
  TIEDICOMTags tags;
  const struct {
    const char* vr;
    const char* data;
    int32_t length;
    // Two characters with no terminating zero, hence the comparison one by one below. A VR that is
    // not two characters long, such as "" or "ABC", is kept as two zero bytes.
    const char expectVR[2];
    int32_t expectLength;
  } kCases[] = {
      {"OB", "\x01\x02\x03\x04", 4, {'O', 'B'}, 4},
      {"", "AB", 2, {0, 0}, 2},
      {"ABC", "AB", 2, {0, 0}, 2},
      {"PN", "Doe^John", -1, {'P', 'N'}, 0},  // a negative length keeps no data
  };
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const auto& c = kCases[i];
    SCOPED_TRACE(c.vr);
    // AddTag returns the index of the new element, which therefore counts up from 0 in the order
    // of the calls.
    EXPECT_EQ(tags.AddTag(0x10, uint16_t(0x10 + i), c.vr, c.data, c.length), int32_t(i));
    const TIEDICOMTags::TIEDICOMTag& t = tags.GetTag(int32_t(i));
    EXPECT_EQ(t.VR[0], c.expectVR[0]);
    EXPECT_EQ(t.VR[1], c.expectVR[1]);
    EXPECT_EQ(t.DataLength, c.expectLength);
    if (c.expectLength == 0) {
      EXPECT_EQ(t.Data(), nullptr);
    } else {
      ASSERT_NE(t.Data(), nullptr);
      EXPECT_EQ(std::memcmp(t.Data(), c.data, size_t(c.length)), 0);
      // This byte lies one past DataLength, so the block has to be one byte longer than the value.
      EXPECT_EQ(t.Data()[c.length], 0) << "the value is followed by a zero byte";
    }
  }
}

TEST(DICOMTags, AssignCopiesEveryElementAndClearEmpties) {
  TIEDICOMTags source, copy;
  source.AddTag(8, 0x20, "DA", "", 0);
  source.AddTag(8, 0x30, "TM", std::vector<uint8_t>{'1', '2', '3', '4', '5', '6'});
  // An element already there must go: the count after Assign is 2, not 3.
  copy.AddTag(1, 1, "XX", "old", 3);
  copy.Assign(&source);
  ASSERT_EQ(copy.Count(), 2);
  // A value of length 0 has no block at all, and the copy keeps it that way.
  EXPECT_EQ(copy.GetTag(0).Data(), nullptr);
  EXPECT_EQ(copy.GetTag(1).Element, 0x30);
  ASSERT_EQ(copy.GetTag(1).DataLength, 6);
  EXPECT_NE(copy.GetTag(1).Data(), source.GetTag(1).Data()) << "a block of its own";
  // Reading the value as a C string works just because the copy too has the zero byte after its
  // six characters.
  EXPECT_STREQ(reinterpret_cast<const char*>(copy.GetTag(1).Data()), "123456");
  copy.Clear();
  EXPECT_EQ(copy.Count(), 0);
}

}  // namespace
