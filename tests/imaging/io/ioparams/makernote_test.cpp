// Maker-note handler: recognition, parsing into Intel order, writing back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/io/ioparams.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds IFD bytes in one byte order.
struct Ifd {
  bool intel;
  Bytes out;
  void u16(uint32_t v) {
    if (intel) out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)});
    else out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v)});
  }
  void u32(uint32_t v) {
    if (intel) { u16(v & 0xFFFF); u16(v >> 16); }
    else { u16(v >> 16); u16(v & 0xFFFF); }
  }
  void raw(const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); }
  void entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    u16(tag);
    u16(type);
    u32(count);
    u32(value);
  }
  void entryInline(uint16_t tag, uint16_t type, uint32_t count, const Bytes& value) {
    u16(tag);
    u16(type);
    u32(count);
    raw(value);
  }
};

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

void readNote(TIETagsHandler& handler, const Bytes& file, int64_t at, int32_t size, bool intel) {
  TMemoryStream stream;
  stream.WriteBuffer(file.data(), int64_t(file.size()));
  stream.SetPosition(at);
  handler.ReadFromStream(stream, size, intel);
}

Bytes written(TIETagsHandler& handler, int64_t at, int32_t& length) {
  TMemoryStream out;
  out.SetSize(at);
  out.SetPosition(at);
  length = handler.WriteToStream(out);
  const Bytes& all = out.Bytes();
  return Bytes(all.begin() + at, all.end());
}

// "Nikon" type-3 note: its own Motorola TIFF header, offsets from that header.
Bytes nikonNote() {
  Ifd n{false, bytes(std::string("Nikon\0\x02\x10\0\0", 10))};
  n.raw({'M', 'M', 0, 42, 0, 0, 0, 8});
  n.u16(4);
  n.entryInline(0x0001, 7, 4, bytes("0210"));
  n.entryInline(0x0002, 3, 2, {0, 0, 0, 200});  // ISO 0, 200
  n.entry(0x0004, 2, 8, 62);                      // "FINE   " at header + 62
  n.entry(0x0084, 5, 1, 70);                      // 180/10 at header + 70
  n.u32(0);
  n.raw(bytes(std::string("FINE   \0", 8)));
  n.u32(180);
  n.u32(10);
  return n.out;
}

TEST(MakerNote, NikonNoteWithItsOwnHeaderRoundTripsByteForByte) {
  const Bytes note = nikonNote();
  ASSERT_EQ(note.size(), 88u);
  Bytes file(50, 0);
  file.insert(file.end(), note.begin(), note.end());
  TIETagsHandler handler;
  readNote(handler, file, 50, int32_t(note.size()), true);

  EXPECT_EQ(handler.DeviceInfo().Signature.size(), 10u);
  EXPECT_TRUE(handler.DeviceInfo().HasTIFFHeader);
  EXPECT_EQ(handler.DeviceInfo().OffsetBase, 1);
  ASSERT_EQ(handler.EntryCount(), 4);
  // Held in Intel order: the SHORT pair turns each number around, not the whole field.
  EXPECT_EQ(handler.Entry(1).Value, 200u << 16);
  EXPECT_EQ(handler.Entry(0).Value, uint32_t('0' | '2' << 8 | '1' << 16 | '0' << 24)) << "bytes keep their order";
  const Bytes stream(handler.DataStream().Memory(), handler.DataStream().Memory() + handler.DataStreamSize());
  const uint32_t rational = handler.Entry(3).Value;
  ASSERT_LE(rational + 8, stream.size());
  EXPECT_EQ(Bytes(stream.begin() + rational, stream.begin() + rational + 8), Bytes({180, 0, 0, 0, 10, 0, 0, 0}));

  int32_t length = 0;
  EXPECT_EQ(written(handler, 4, length), note) << "Motorola entries, header offset 8, values after the table";
  EXPECT_EQ(length, int32_t(note.size()));
}

TEST(MakerNote, GenericNoteUsesTheBlocksOrderAndItsOffsets) {
  // An unknown maker's IFD at byte 0 of a note that sits at position 100 of a
  // Motorola TIFF structure; its long value lies at absolute offset 130.
  Ifd n{false, {}};
  n.u16(2);
  n.entryInline(0x0001, 3, 1, {0x12, 0x34, 0, 0});
  n.entry(0x0002, 4, 2, 130);
  n.u32(0);
  n.u32(0x01020304);
  n.u32(0x0A0B0C0D);
  Bytes file(100, 0);
  file.insert(file.end(), n.out.begin(), n.out.end());
  TIETagsHandler handler;
  readNote(handler, file, 100, int32_t(n.out.size()), false);
  ASSERT_EQ(handler.EntryCount(), 2);
  EXPECT_TRUE(handler.DeviceInfo().Signature.empty());
  EXPECT_EQ(handler.Entry(0).Value, 0x1234u);

  // Written in Intel order with offsets from the start of the new structure.
  int32_t length = 0;
  Bytes out = written(handler, 40, length);
  Ifd expect{true, {}};
  expect.u16(2);
  expect.entryInline(0x0001, 3, 1, {0x34, 0x12, 0, 0});
  expect.entry(0x0002, 4, 2, 40 + 30);
  expect.u32(0);
  expect.u32(0x01020304);
  expect.u32(0x0A0B0C0D);
  EXPECT_EQ(out, expect.out);
  EXPECT_EQ(length, 38);
}

TEST(MakerNote, MotorolaNoteWithoutHeaderIsWrittenInMotorolaOrder) {
  Ifd n{false, bytes(std::string("QVC\0\0\0", 6))};
  n.u16(1);
  n.entry(0x0002, 3, 4, 100 + 24);  // four SHORTs right after the table
  n.u32(0);
  n.raw({0, 1, 0, 2, 0, 3, 0, 4});
  Bytes file(100, 0);
  file.insert(file.end(), n.out.begin(), n.out.end());
  TIETagsHandler handler;
  readNote(handler, file, 100, int32_t(n.out.size()), true);
  ASSERT_EQ(handler.EntryCount(), 1);
  int32_t length = 0;
  EXPECT_EQ(written(handler, 100, length), n.out) << "read as its readers expect it";
}

TEST(MakerNote, NotesThatCannotBeReadLeaveTheHandlerEmpty) {
  Ifd tooMany{true, {}};
  tooMany.u16(300);
  tooMany.raw(Bytes(300 * 12 + 4, 0));
  Ifd cut{true, {}};
  cut.u16(10);
  cut.raw(Bytes(5 * 12, 0));  // room for five of the ten entries
  Bytes nikonCut = nikonNote();
  nikonCut.resize(14);  // the own header cut short
  const struct { const char* name; Bytes note; } kCases[] = {
      {"300 entries", tooMany.out},
      {"entries past the end", cut.out},
      {"own header cut short", nikonCut},
      {"one byte", {7}},
      {"signature only", bytes(std::string("Panasonic\0\0\0", 12))},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TIETagsHandler handler;
  readNote(handler, c.note, 0, int32_t(c.note.size()), true);
    EXPECT_EQ(handler.EntryCount(), 0);
    EXPECT_EQ(handler.DataStreamSize(), 0);
    EXPECT_TRUE(handler.Data().empty());
    TMemoryStream out;
    EXPECT_EQ(handler.WriteToStream(out), 0);
    EXPECT_EQ(out.Size(), 0);
  }
}

TEST(MakerNote, ValuesOutsideTheNoteAreDroppedWithoutOverflow) {
  Ifd n{true, {}};
  n.u16(4);
  n.entry(0x0001, 4, 0x40000001, 100);       // count x 4 wraps 32 bits
  n.entry(0x0002, 12, 0xFFFFFFFF, 100);      // 32 GiB of doubles
  n.entry(0x0003, 7, 8, 0xFFFFFFF8);         // offset near the top of 32 bits
  n.entry(0x0004, 7, 8, 10);                 // before the note: offsets count from the block
  n.u32(0);
  Bytes file(100, 0);
  file.insert(file.end(), n.out.begin(), n.out.end());
  // The size claims more than the stream holds: only what is there is read.
  TIETagsHandler handler;
  readNote(handler, file, 100, 1 << 30, true);
  EXPECT_EQ(handler.Data().size(), n.out.size());
  ASSERT_EQ(handler.EntryCount(), 4);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(handler.Entry(i).Count, 0u);
    EXPECT_EQ(handler.Entry(i).Value, 0u);
  }
}

TEST(MakerNote, ANoteTooLongForTheBlockWritesNothing) {
  TIETagsHandler handler;
  Ifd body{true, {}};
  body.u16(1);
  body.entry(0x0001, 7, 65000, 14);
  body.raw(Bytes(65000, 0x55));
  handler.DataStream().WriteBuffer(body.out.data(), int64_t(body.out.size()));
  handler.BuildIndex();
  TMemoryStream out;
  out.WriteBuffer("head", 4);
  EXPECT_EQ(handler.WriteToStream(out), 0);
  EXPECT_EQ(out.Size(), 4) << "no tail of the refused note remains";
  EXPECT_EQ(out.Position(), 4);

  // A note that fits is written whole.
  TIETagsHandler smaller;
  body.out.resize(body.out.size() - 24);
  body.out[6] = uint8_t((65000 - 24) & 0xFF);
  body.out[7] = uint8_t((65000 - 24) >> 8);
  smaller.DataStream().WriteBuffer(body.out.data(), int64_t(body.out.size()));
  smaller.BuildIndex();
  EXPECT_EQ(smaller.WriteToStream(out), 2 + 12 + 4 + 65000 - 24);
}

TEST(MakerNote, AssignCopiesEverything) {
  const Bytes note = nikonNote();
  TIETagsHandler source;
  readNote(source, note, 0, int32_t(note.size()), true);
  TIETagsHandler copy;
  copy.Assign(&source);
  source.Clear();
  EXPECT_EQ(copy.EntryCount(), 4);
  EXPECT_EQ(copy.Data(), note);
  int32_t length = 0;
  EXPECT_EQ(written(copy, 0, length), note);
}

}  // namespace
