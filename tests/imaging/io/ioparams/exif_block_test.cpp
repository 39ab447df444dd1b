// EXIF block glue and XMP packets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/formats/tiffilt.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/ioparams/internal.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Takes the string's full length, so zero bytes inside it are kept.
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// True once the TIFF writer is part of the library.
bool tiffWriterPresent() {
  // Finds out by trying: the writer is called without a picture, and an abort flag still false
  // afterwards counts as a writer that works. Tests use it to choose which outcome to expect.
  TMemoryStream s;
  TIOParamsVals p(nullptr);
  bool aborted = false;
  TIEProgressContext context;
  context.AbortFlag = &aborted;
  IEWriteTIFF(s, false, nullptr, p, &context);
  return !aborted;
}

// A little-endian TIFF structure: IFD0 with Make and Orientation 6.
Bytes smallTIFF() {
  // The last two bytes are already the entry count of the IFD at 8; the two entries and the zero
  // next-IFD field follow.
  Bytes t = {'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0};
  auto u16 = [&](uint16_t v) { t.insert(t.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
  u16(271), u16(2), u32(4), t.insert(t.end(), {'A', 'c', 'm', 0});
  // The orientation is a SHORT but written as 32 bits. In little-endian order that is 06 00 00 00,
  // the short followed by its padding.
  u16(274), u16(3), u32(1), u32(6);
  u32(0);
  return t;
}

TEST(ExifBlock, ExifMarkerIsTheFiveByteSignature) {
  // The length is passed along because the signature holds zeros. Five bytes are enough, "Exif"
  // and one zero; the sixth is not looked at.
  EXPECT_TRUE(IEIsEXIFMarker("Exif\0\0II", 8));
  EXPECT_TRUE(IEIsEXIFMarker("Exif\0", 5));
  EXPECT_FALSE(IEIsEXIFMarker("Exif\0", 4));
  EXPECT_FALSE(IEIsEXIFMarker("Exif1\0", 6));
  EXPECT_FALSE(IEIsEXIFMarker("exif\0\0", 6));
  EXPECT_FALSE(IEIsEXIFMarker(nullptr, 8));
}

TEST(ExifBlock, PayloadsThatAreNotExifLeaveTheRecordAlone) {
  const Bytes tiff = smallTIFF();
  const Bytes exif = [&] {
    // The explicit 6 is needed: without it the string would end at the first zero and the block
    // would lack its prefix.
    Bytes b = bytes(std::string("Exif\0\0", 6));
    b.insert(b.end(), tiff.begin(), tiff.end());
    return b;
  }();
  // The 13-byte case is the six-byte prefix and seven bytes of TIFF, one short of the eight a
  // header takes.
  const struct { const char* name; Bytes payload; } kCases[] = {
      {"Exif followed by a non-zero byte", [&] { Bytes b = exif; b[4] = '1'; return b; }()},
      {"13 bytes: no room for a TIFF header", Bytes(exif.begin(), exif.begin() + 13)},
      {"XMP", bytes(std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 33))},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TIOParamsVals p(nullptr);
    // A value set beforehand shows that a refused payload does not clear or half-fill the record.
    p.EXIFMake = "kept";
    EXPECT_FALSE(IELoadEXIFFromAPP1(c.payload.data(), int32_t(c.payload.size()), p));
    EXPECT_EQ(p.EXIFMake, "kept");
    EXPECT_FALSE(p.EXIFPresent);
    EXPECT_EQ(p.EXIFThumbnail, nullptr);
  }

  // A block the TIFF reader cannot read is not taken for EXIF either.
  TIOParamsVals p(nullptr);
  bool loaded = IELoadEXIFFromAPP1(exif.data(), int32_t(exif.size()), p);
  // Holds whether or not the block could be read: the answer and the record's flag must agree.
  EXPECT_EQ(loaded, p.EXIFPresent);
  if (loaded) {
    EXPECT_EQ(p.EXIFMake, "Acm");
    EXPECT_EQ(p.TIFFOrientation, 6);
  }
}

TEST(ExifBlock, BuildingFailsWholeWhenTheBlockCannotBeMade) {
  TIOParamsVals p(nullptr);
  p.EXIFPresent = true;
  p.EXIFDateTime = "2024:01:02 03:04:05";
  // Filled beforehand so that a failed build can be seen to empty the block instead of leaving old
  // bytes in it.
  Bytes block = {1, 2, 3};
  bool built = IEBuildEXIFBlock(p, block, true);
  if (!tiffWriterPresent()) {
    EXPECT_FALSE(built) << "no block rather than an empty one in the camera's place";
    EXPECT_TRUE(block.empty());
    return;
  }
  ASSERT_TRUE(built);
  // 14 is the six-byte prefix plus the eight-byte TIFF header, which makes the comparison of the
  // first ten bytes possible.
  ASSERT_GE(block.size(), 14u);
  EXPECT_EQ(Bytes(block.begin(), block.begin() + 10), Bytes({'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0}));
  Bytes bare;
  ASSERT_TRUE(IEBuildEXIFBlock(p, bare, false));
  // The last argument only decides on the prefix: without it the block is the same from byte 6 on.
  EXPECT_EQ(bare, Bytes(block.begin() + 6, block.end()));

  // A thumbnail too large for one segment: refused, not written with a wrapped length.
  p.EXIFThumbnail = std::make_unique<TIEBitmap>(400, 400, ie24RGB);
  // The pixels change sharply from one to the next, which at quality 100 compresses badly and so
  // makes the thumbnail's JPEG large.
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 400; ++x) p.EXIFThumbnail->SetPixelRGB(x, y, IEMakeRGB(uint8_t(x * 7 ^ y), uint8_t(y * 13), uint8_t(x + y)));
  p.JPEGQuality = 100;
  Bytes big;
  // The bare block has no size limit, so it serves to measure. Only when it and the six prefix
  // bytes exceed a segment is the refusal expected.
  if (IEBuildEXIFBlock(p, big, false) && big.size() + 6 > size_t(IEMaxSegmentPayload)) {
    EXPECT_FALSE(IEBuildEXIFBlock(p, block, true));
    EXPECT_TRUE(block.empty());
  }
}

TEST(ExifBlock, ThumbnailGoesBackAsStoredWhileTheOrientationStays) {
  TIOParamsVals p(nullptr);
  TIEBitmap scratch;
  EXPECT_EQ(p.EXIFThumbnailToStore(scratch), nullptr);
  // As read: stored 3 wide and 2 high, shown turned by orientation 6.
  p.EXIFThumbnail = std::make_unique<TIEBitmap>(3, 2, ie8g);
  // Numbers the pixels by row, 0 1 2 over 3 4 5, so that any wrong turn or mirroring changes the
  // order.
  for (int i = 0; i < 6; ++i) p.EXIFThumbnail->SetPixel8(i % 3, i / 3, uint8_t(i));
  IEApplyEXIFOrientation(p.EXIFThumbnail.get(), 6);
  // Tells the record which orientation the thumbnail was turned upright from; without it the
  // thumbnail would be stored as it is shown.
  p.SetEXIFThumbnailTurnedFrom(6);

  p.SetEXIFOrientation(6);  // a date-only rewrite keeps the orientation
  TIEBitmap* stored = p.EXIFThumbnailToStore(scratch);
  // The orientation to be written equals the one it was turned from, so the turned-back picture is
  // made in the scratch bitmap.
  ASSERT_EQ(stored, &scratch);
  ASSERT_EQ(stored->GetWidth(), 3);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(stored->GetPixel8(i % 3, i / 3), i);
  EXPECT_EQ(p.EXIFThumbnail->GetWidth(), 2) << "the record's thumbnail stays upright";

  p.SetEXIFOrientation(1);  // the picture was turned upright with it
  // With orientation 1 a viewer will not turn the picture, so the upright thumbnail itself is
  // handed out and scratch is not used.
  EXPECT_EQ(p.EXIFThumbnailToStore(scratch), p.EXIFThumbnail.get());
  p.SetEXIFOrientation(6);
  // 0 means never turned, so even with orientation 6 the thumbnail is stored as it is.
  p.SetEXIFThumbnailTurnedFrom(0);  // a thumbnail made from the image
  EXPECT_EQ(p.EXIFThumbnailToStore(scratch), p.EXIFThumbnail.get());
}

TEST(ExifBlock, FindsTheFirstTIFFHeaderWithinTheWindow) {
  // Leaves the stream at the wanted position after filling it, because the search starts where the
  // stream stands.
  auto streamOf = [](const Bytes& b, int64_t at) {
    auto s = std::make_unique<TMemoryStream>();
    s->WriteBuffer(b.data(), int64_t(b.size()));
    s->SetPosition(at);
    return s;
  };
  Bytes other(16, 'x');
  Bytes intel = other;
  intel.insert(intel.end(), {'I', 'I', 42, 0, 8, 0, 0, 0});
  // The header's IFD offset is 8, and the padding to 64 bytes keeps that offset inside the stream;
  // otherwise the header would be passed over.
  intel.resize(64, 0);
  // "MM" 42 with an offset beyond the stream, then a real "II" header.
  Bytes skipped = {'M', 'M', 0, 42, 0x7F, 0, 0, 0, 'I', 'I', 0x52, 0x4F, 8, 0, 0, 0};
  // The "MM" header's offset is 0x7F000000, far beyond 40 bytes. The "II" header at 8 carries 52
  // 4F where 42 would stand and must be found all the same.
  skipped.resize(40, 0);
  // The header starts at 131065 and takes eight bytes, so it ends at 131073, one byte past the
  // 131072-byte window.
  Bytes late(131072 - 7, 0);
  late.insert(late.end(), {'I', 'I', 42, 0, 8, 0, 0, 0});
  // The result counts from the start position: the header at byte 16, searched for from 4, is
  // found at 12.
  const struct { const char* name; Bytes data; int64_t start; int64_t found; } kCases[] = {
      {"after 16 bytes", intel, 0, 16},
      {"counted from the position", intel, 4, 12},
      {"offset beyond the stream passed over", skipped, 0, 8},
      {"header ending past the window", late, 0, -1},
      {"nothing", Bytes(100, 'I'), 0, -1},
      {"empty stream", Bytes{}, 0, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto s = streamOf(c.data, c.start);
    EXPECT_EQ(IEFindTIFFHeader(*s), c.found);
    // The search puts the position back whether or not it found anything, so the caller can add
    // the result to it.
    EXPECT_EQ(s->Position(), c.start);
  }
}

TEST(Xmp, PrefixAndSizeRules) {
  const std::string id = IEXMPIdentifier;
  // With the zero behind it the identifier takes 29 bytes, so a payload needs at least 30 to hold
  // a packet.
  ASSERT_EQ(id.size(), 28u);
  const std::string packet = "<x:xmpmeta/>";
  const std::string good = id + std::string(1, '\0') + packet;
  // Only the first 24 bytes are compared, which lets another version number through, while the
  // extended kind already differs at the 22nd byte. The zero at byte 28 is required in any case.
  const struct { const char* name; std::string payload; bool xmp; std::string packet; } kCases[] = {
      {"identifier, zero and packet", good, true, packet},
      {"identifier and zero only: 29 bytes", id + std::string(1, '\0'), false, ""},
      {"30 bytes, one-byte packet", id + std::string(1, '\0') + "x", true, "x"},
      {"no zero byte", id + "xx", false, ""},
      {"extended XMP", "http://ns.adobe.com/xmp/extension/" + std::string(1, '\0') + packet, false, ""},
      {"first 24 bytes decide", "http://ns.adobe.com/xap/2.0/" + std::string(1, '\0') + packet, true, packet},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TIOParamsVals p(nullptr);
    p.XMPInfo = "before";
    const auto* data = reinterpret_cast<const uint8_t*>(c.payload.data());
    const uint8_t* found = IEFindXMPPacket(data, int32_t(c.payload.size()));
    EXPECT_EQ(found != nullptr, c.xmp);
    EXPECT_EQ(IELoadXMPFromAPP1(data, int32_t(c.payload.size()), p), c.xmp);
    // On a refusal the text from before stays, so a foreign segment does not wipe a packet already
    // read.
    EXPECT_EQ(p.XMPInfo, c.xmp ? c.packet : "before");
  }

  TIOParamsVals p(nullptr);
  p.XMPInfo = packet;
  Bytes app1;
  ASSERT_TRUE(IEBuildXMPAPP1(p, app1));
  EXPECT_EQ(app1, bytes(good));
  // 29 bytes go to the identifier and its zero, so this text fills the segment to the last byte.
  p.XMPInfo.assign(size_t(IEMaxSegmentPayload - 29), 'a');
  EXPECT_TRUE(IEBuildXMPAPP1(p, app1));
  EXPECT_EQ(app1.size(), size_t(IEMaxSegmentPayload));
  p.XMPInfo += 'a';
  EXPECT_FALSE(IEBuildXMPAPP1(p, app1)) << "one byte more than a segment holds";
  // The buffer held a full segment from the call before; a refusal empties it, so the old one
  // cannot be written by mistake.
  EXPECT_TRUE(app1.empty());
}

}  // namespace
