// JPEG marker list and IPTC dataset list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/io/ioparams.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A bare literal becomes a string that ends at its first NUL, so a payload whose NULs matter has
// to be built with an explicit length.
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes iccChunk(uint8_t sequence, uint8_t total) {
  // The body is the same in each chunk, so chunks differ only in the sequence and total bytes
  // behind the 12-byte identifier. Comparing payloads therefore checks their order.
  return concat({bytes(std::string("ICC_PROFILE\0", 12)), {sequence, total}, bytes("profile bytes")});
}
void add(TIEMarkerList& list, uint8_t type, const Bytes& payload) {
  // The length is passed in 16 bits, so a payload must not exceed 65,535 bytes.
  list.AddMarker(type, payload.data(), uint16_t(payload.size()));
}
Bytes payloadOf(const TIEMarkerList& list, int i) {
  return Bytes(list.MarkerData(i), list.MarkerData(i) + list.MarkerLength(i));
}

TEST(MarkerList, SortGroupsByTypeWithExifFirstAndIccChunksInSequence) {
  const Bytes com = bytes("a comment"), xmp = bytes("http://ns.adobe.com/xap/1.0/\0<x/>"), jfif = bytes("JFIF\0\1\2"),
              exif = concat({bytes(std::string("Exif\0\0", 6)), bytes("II*\0")}), icc2 = iccChunk(2, 2),
              icc1 = iccChunk(1, 2);
  TIEMarkerList list;
  // The segments go in out of order on purpose: the comment first, XMP ahead of EXIF, and ICC
  // chunk 2 ahead of chunk 1.
  add(list, 254, com);
  add(list, 225, xmp);
  add(list, 224, jfif);
  add(list, 225, exif);
  add(list, 226, icc2);
  add(list, 226, icc1);
  list.SortMarkers();

  const struct { uint8_t type; Bytes payload; } kExpected[] = {
      {224, jfif}, {225, exif}, {225, xmp}, {226, icc1}, {226, icc2}, {254, com}};
  ASSERT_EQ(list.Count(), 6);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list.MarkerType(i), kExpected[i].type);
    EXPECT_EQ(payloadOf(list, i), kExpected[i].payload);
  }
}

// The sort keeps the order of segments that compare equal: the parts of a Photoshop block split over
// several APP13 segments, the APP1 segments behind the EXIF one (of two EXIF segments, the first leads),
// and an APP2 that is no ICC chunk ahead of the chunks, which stay in sequence.
TEST(MarkerList, SortKeepsTheOrderOfEqualSegments) {
  const Bytes exif1 = concat({bytes(std::string("Exif\0\0", 6)), bytes("first")}),
              exif2 = concat({bytes(std::string("Exif\0\0", 6)), bytes("second")}), xmp = bytes("xmp main"),
              xmpExtended = bytes("xmp extended"), mpf = bytes(std::string("MPF\0index", 9));
  // In the order of adding, the APP1 segments are xmp, exif1, xmpExtended, exif2. Only exif1 moves
  // to the front, and exif2 stays behind xmpExtended. The ICC chunks arrive as 3, 1, 2 with the
  // MPF segment among them, so both the sequence and the place of the other APP2 are put to the
  // test.
  std::vector<std::pair<uint8_t, Bytes>> kAdded = {
      {237, bytes("photoshop 1")}, {226, iccChunk(3, 3)}, {225, xmp},   {237, bytes("photoshop 2")},
      {225, exif1},                {226, iccChunk(1, 3)}, {226, mpf},   {225, xmpExtended},
      {237, bytes("photoshop 3")}, {225, exif2},          {226, iccChunk(2, 3)}};
  const std::vector<std::pair<uint8_t, Bytes>> kExpected = {
      {225, exif1}, {225, xmp},  {225, xmpExtended}, {225, exif2}, {226, mpf}, {226, iccChunk(1, 3)},
      {226, iccChunk(2, 3)}, {226, iccChunk(3, 3)}, {237, bytes("photoshop 1")}, {237, bytes("photoshop 2")},
      {237, bytes("photoshop 3")}};
  TIEMarkerList list;
  for (const auto& [type, payload] : kAdded) add(list, type, payload);
  list.SortMarkers();
  // The count is asserted first, because the loop indexes kExpected by the list's own count.
  ASSERT_EQ(list.Count(), int(kExpected.size()));
  for (int i = 0; i < list.Count(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list.MarkerType(i), kExpected[size_t(i)].first);
    EXPECT_EQ(payloadOf(list, i), kExpected[size_t(i)].second);
  }
}

TEST(MarkerList, EditingCopiesPayloadsAndRefusesIndexesOutside) {
  TIEMarkerList list;
  Bytes first = bytes("first"), second = bytes("second payload");
  add(list, 0xE1, first);
  first[0] = 'X';  // the list keeps its own copy
  EXPECT_EQ(payloadOf(list, 0), bytes("first"));
  // SetMarker replaces type and payload together, so the old type 0xE1 is no longer found
  // afterwards.
  list.SetMarker(0, 0xED, second.data(), uint16_t(second.size()));
  EXPECT_EQ(list.MarkerType(0), 0xED);
  EXPECT_EQ(list.MarkerLength(0), second.size());
  EXPECT_EQ(list.IndexOf(0xED), 0);
  EXPECT_EQ(list.IndexOf(0xE1), -1);

  TIEMarkerList copy;
  copy.Assign(&list);
  // Deleting from the source after Assign shows that the copy holds payloads of its own.
  list.DeleteMarker(0);
  EXPECT_EQ(list.Count(), 0);
  ASSERT_EQ(copy.Count(), 1);
  EXPECT_EQ(payloadOf(copy, 0), second);
  // Assigning null leaves the list as it was; it does not clear it.
  copy.Assign(nullptr);
  EXPECT_EQ(copy.Count(), 1);

  // The three refused indexes are 0 in an empty list, an index equal to the count, and a negative
  // one.
  EXPECT_THROW(list.MarkerType(0), EListError);
  EXPECT_THROW(copy.DeleteMarker(1), EListError);
  EXPECT_THROW(copy.MarkerData(-1), EListError);
}

// ---------------------------------------------------------------------------

const Bytes kRecordVersion = {0x1C, 0x02, 0x00, 0x00, 0x02, 0x00, 0x02};
const Bytes kFive = {'h', 'e', 'l', 'l', 'o'};

Bytes save(const TIEIPTCInfoList& list, bool photoshop) {
  Bytes out;
  list.SaveToBuffer(out, photoshop);
  return out;
}

TEST(IptcList, BuildsBareAndPhotoshopWrappedBlocks) {
  TIEIPTCInfoList list;
  EXPECT_TRUE(save(list, false).empty()) << "an empty list builds nothing";
  list.AddItem(2, 5, kFive.data(), 5);

  // A dataset is the byte 0x1C, the record number, the dataset number, a two-byte length with the
  // high byte first, and the value: 5 + 5 = 10 bytes here.
  const Bytes dataset = concat({{0x1C, 0x02, 0x05, 0x00, 0x05}, kFive});
  // The bare form puts the 7-byte record version in front: 7 + 10 = 17, plus one zero byte.
  EXPECT_EQ(save(list, false), concat({kRecordVersion, dataset, {0}})) << "padded to an even 18 bytes";

  // The prefix takes 14 + 4 + 4 + 4 = 26 bytes and ends with the resource length 10, high byte
  // first. No record version is written in this form.
  const Bytes prefix = concat({bytes(std::string("Photoshop 3.0\0", 14)), bytes("8BIM"), {0x04, 0x04, 0, 0},
                               {0, 0, 0, 10}});
  EXPECT_EQ(save(list, true), concat({prefix, dataset})) << "36 bytes, already even";
}

TEST(IptcList, ExtendedDatasetsRoundTrip) {
  // A length of 40,000 does not fit the 15 bits of the plain length field. The header then holds
  // 0x80 0x04, meaning that four length bytes follow, and 0x00009C40.
  Bytes big(40000);
  // The pattern repeats only after 256 bytes, so a value read back from a shifted position would
  // not compare equal.
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 31);
  TIEIPTCInfoList list;
  list.AddItem(2, 120, big.data(), int32_t(big.size()));
  for (bool photoshop : {false, true}) {
    SCOPED_TRACE(photoshop);
    Bytes block = save(list, photoshop);
    const Bytes head = {0x1C, 0x02, 120, 0x80, 0x04, 0x00, 0x00, 0x9C, 0x40};
    // The dataset starts behind the 26-byte Photoshop prefix or behind the 7-byte record version.
    size_t at = photoshop ? 26 : kRecordVersion.size();
    ASSERT_GE(block.size(), at + head.size());
    EXPECT_EQ(Bytes(block.begin() + int(at), block.begin() + int(at + head.size())), head);

    TIEIPTCInfoList back;
    EXPECT_TRUE(back.LoadFromBuffer(block.data(), int32_t(block.size())));
    int item = photoshop ? 0 : 1;  // a bare block brings its record version along
    ASSERT_EQ(back.Count(), item + 1);
    EXPECT_EQ(back.RecordNumber(item), 2);
    EXPECT_EQ(back.DataSet(item), 120);
    EXPECT_EQ(Bytes(back.ItemData(item), back.ItemData(item) + back.ItemSize(item)), big);
  }
}

TEST(IptcList, LoadingABareBlockKeepsTheVersionWhichSavingWritesOnce) {
  TIEIPTCInfoList list;
  list.AddItem(2, 25, "key", 3);
  list.AddItem(2, 25, "", 0);  // an empty dataset is not written
  Bytes block = save(list, false);
  TIEIPTCInfoList back;
  ASSERT_TRUE(back.LoadFromBuffer(block.data(), int32_t(block.size())));
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.DataSet(0), 0) << "the record version is an item too";
  EXPECT_EQ(back.DataSet(1), 25);
  // The loaded list already holds the version as item 0. An equal block shows that saving does not
  // put a second one in front of it.
  EXPECT_EQ(save(back, false), block);
}

TEST(IptcList, ModifiedFlagFollowsChangesAndLoads) {
  TIEIPTCInfoList list;
  EXPECT_FALSE(list.Modified);
  list.AddItem(2, 5, kFive.data(), 5);
  EXPECT_TRUE(list.Modified);
  Bytes block = save(list, true);
  TIEIPTCInfoList back;
  back.LoadFromBuffer(block.data(), int32_t(block.size()));
  EXPECT_FALSE(back.Modified);
  back.AddItem(2, 80, "me", 2);
  EXPECT_TRUE(back.Modified);
  const uint8_t junk[] = {1, 2, 3};
  EXPECT_FALSE(back.LoadFromBuffer(junk, 3));
  EXPECT_FALSE(back.Modified) << "a load of a non-empty buffer clears the flag even when nothing was found";
  // The flag is false before this call and true after it: clearing the list counts as a change,
  // and an empty buffer does not reach the point where a load resets the flag.
  EXPECT_FALSE(back.LoadFromBuffer(nullptr, 0));
  EXPECT_TRUE(back.Modified) << "an empty buffer only clears the list";
}

TEST(IptcList, ResourceLengthBytesAreNotTakenForADataset) {
  // A resource of 0x1C10 bytes: its length field holds 0x1C, which a plain
  // scan for the first 0x1C byte would read as the start of a dataset.
  Bytes value(0x1C10 - 5, 'k');
  TIEIPTCInfoList list;
  list.AddItem(2, 25, value.data(), int32_t(value.size()));
  Bytes block = save(list, true);
  // Checks the premise of the test. The length field covers bytes 22 to 25 and holds 00 00 1C 10,
  // so byte 24 is the misleading 0x1C.
  ASSERT_EQ(block[24], 0x1C);
  TIEIPTCInfoList back;
  ASSERT_TRUE(back.LoadFromBuffer(block.data(), int32_t(block.size())));
  ASSERT_EQ(back.Count(), 1);
  EXPECT_EQ(back.DataSet(0), 25);
  EXPECT_EQ(back.ItemSize(0), int32_t(value.size()));
}

TEST(IptcList, DamagedBlocksKeepTheDatasetsBeforeTheDamage) {
  TIEIPTCInfoList list;
  list.AddItem(2, 5, kFive.data(), 5);
  list.AddItem(2, 80, "author", 6);
  // The layout is 26 bytes of prefix, 10 for the first dataset, 11 for the second and one of
  // padding, 48 in all. Cutting 4 leaves three of the six bytes of "author", and cutting at 29
  // leaves three of the first header's five bytes.
  const Bytes good = save(list, true);
  // The length 0xFFFFFFF0 is negative as a signed 32-bit number, so a bounds check that adds it to
  // the position could be fooled. The record version in front is the one dataset kept.
  const Bytes extendedPastEnd = concat({kRecordVersion, {0x1C, 2, 5, 0x80, 4, 0xFF, 0xFF, 0xFF, 0xF0, 'x'}});
  const Bytes extendedCut = concat({kRecordVersion, {0x1C, 2, 5, 0x80, 4, 0, 0}});
  const Bytes noResource = concat({bytes(std::string("Photoshop 3.0\0", 14)), bytes("8BIM"), {0x04, 0x03}});
  const struct { const char* name; Bytes block; int datasets; } kCases[] = {
      {"cut inside the second dataset", Bytes(good.begin(), good.end() - 4), 1},
      {"cut inside the first header", Bytes(good.begin(), good.begin() + 29), 0},
      {"extended length past the end", extendedPastEnd, 1},
      {"extended length cut short", extendedCut, 1},
      {"Photoshop header without the IPTC resource", noResource, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TIEIPTCInfoList back;
    // The load reports true when it found at least one dataset, even if the rest of the block is
    // damaged.
    EXPECT_EQ(back.LoadFromBuffer(c.block.data(), int32_t(c.block.size())), c.datasets > 0);
    EXPECT_EQ(back.Count(), c.datasets);
  }
  // Every prefix of a valid block loads without reading past it.
  for (size_t n = 1; n <= good.size(); ++n) {
    // Each prefix gets a vector of its own size, so the bytes behind it are not simply the rest of
    // the good block. No result is compared here; the loop is about the reads themselves.
    Bytes prefix(good.begin(), good.begin() + int(n));
    TIEIPTCInfoList back;
    back.LoadFromBuffer(prefix.data(), int32_t(prefix.size()));
  }
}

}  // namespace
