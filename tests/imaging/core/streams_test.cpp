// The library's streams and stream helpers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/ravovirov/streams.h"
#include "platform/files.h"
#include "tests/support/testsupport.h"

namespace {

// Byte i is i * 7 + 3 modulo 256, so bytes[40] is 283 - 256 = 27. As 7 is odd, the pattern repeats
// only after 256 bytes, and a read that is off by a few positions shows up as wrong data.
std::vector<uint8_t> counting(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + 3);
  return v;
}

// Writing leaves the position at the end, so it is set afterwards to where the test wants to
// begin. The caller owns the stream and must keep it alive as long as any wrapper built on it.
std::unique_ptr<TMemoryStream> memoryWith(const std::vector<uint8_t>& bytes, int64_t position) {
  auto s = std::make_unique<TMemoryStream>();
  s->Write(bytes.data(), int64_t(bytes.size()));
  s->SetPosition(position);
  return s;
}

// A destination that takes only its first `room` bytes, as a full disk would.
class FullDisk : public TStream {
 public:
  explicit FullDisk(int64_t room) : room_(room) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* Buffer, int64_t Count) override {
    // With room for 10 and 8 bytes stored, a write of 6 takes 2. The outer max turns a negative
    // Count into 0, so the insert below never gets a reversed range.
    int64_t n = std::max<int64_t>(0, std::min(Count, room_ - int64_t(data.size())));
    auto* b = static_cast<const uint8_t*>(Buffer);
    data.insert(data.end(), b, b + n);
    return n;
  }
  // Both arguments are ignored: data only grows at its end, so the answer is the number of bytes
  // stored.
  int64_t Seek(int64_t, TSeekOrigin) override { return int64_t(data.size()); }
  std::vector<uint8_t> data;

 private:
  int64_t room_;
};

// Counts the reads that reach the wrapped stream.
class CountingStream : public TStream {
 public:
  explicit CountingStream(TStream& inner) : inner_(inner) {}
  // The count goes up before the call is passed on, so a read that returns 0 bytes is counted too.
  int64_t Read(void* Buffer, int64_t Count) override { return ++reads, inner_.Read(Buffer, Count); }
  int64_t Write(const void* Buffer, int64_t Count) override { return inner_.Write(Buffer, Count); }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override { return inner_.Seek(Offset, Origin); }
  int64_t GetSize() override { return inner_.GetSize(); }
  int reads = 0;

 private:
  TStream& inner_;
};

// The expectation does not stop the test. After a failed read the caller still compares the 0xCC
// filler, which normally adds a second failure at the calling line.
uint8_t readByte(TStream& s) {
  uint8_t b = 0xCC;
  EXPECT_EQ(s.Read(&b, 1), 1);
  return b;
}

}  // namespace

TEST(Streams, NulStreamMeasures) {
  TNulStream s;
  uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(s.Write(bytes, 10), 10);
  EXPECT_EQ(s.Seek(3, soBeginning), 3);
  EXPECT_EQ(s.Write(bytes, 2), 2);
  // The 2 bytes went to positions 3 and 4, inside the 10 already counted, so the size stays and
  // only the position moves to 5.
  EXPECT_EQ(s.Size(), 10);
  EXPECT_EQ(s.Position(), 5);
  EXPECT_EQ(s.Read(bytes, 3), 3);
  EXPECT_EQ(bytes[0], 1);  // reading never touches the buffer
  EXPECT_EQ(s.Position(), 8);
  // Seeking past the end enlarges the measured size, and the later seeks backwards do not shrink
  // it again.
  EXPECT_EQ(s.Seek(20, soBeginning), 20);
  EXPECT_EQ(s.Size(), 20);
  EXPECT_EQ(s.Seek(-4, soEnd), 16);
  EXPECT_EQ(s.Size(), 20);
  // 16 - 100 would be negative, so the position stops at 0.
  EXPECT_EQ(s.Seek(-100, soCurrent), 0);
  EXPECT_EQ(s.Write(bytes, -1), 0);
}

TEST(Streams, MemStreamReadsInPlaceAndRefusesWrites) {
  const uint8_t bytes[4] = {9, 8, 7, 6};
  TIEMemStream s(bytes, 4);
  EXPECT_EQ(s.Size(), 4);
  s.Seek(2, soBeginning);
  EXPECT_EQ(readByte(s), 7);
  bool aborting = false;
  IEStreamWriteOrAbort(s, aborting, bytes, 1);
  EXPECT_TRUE(aborting);
  // The stream works on the caller's fixed block, so a resize request leaves the size at 4.
  s.SetSize(100);
  EXPECT_EQ(s.Size(), 4);
  // A null block counts as empty whatever length is given with it.
  TIEMemStream none(nullptr, 50);
  EXPECT_EQ(none.Size(), 0);
}

TEST(Streams, WriteOrAbortNeverClearsTheFlag) {
  TMemoryStream s;
  bool aborting = false;
  IEStreamWriteOrAbort(s, aborting, "abc", 3);
  EXPECT_FALSE(aborting);
  // Size 6 at the end proves that the second write went through although the flag was already set.
  // A caller can therefore chain several writes and look at the flag once, after the last.
  aborting = true;
  IEStreamWriteOrAbort(s, aborting, "def", 3);  // still writes
  EXPECT_TRUE(aborting);
  EXPECT_EQ(s.Size(), 6);
}

TEST(Streams, BufferedReadRelativeAndAbsolute) {
  const auto bytes = counting(100);
  auto source = memoryWith(bytes, 40);
  {
    // With true as the last argument the source's current position becomes the stream's zero:
    // position 0 is source byte 40, and the size is 100 - 40 = 60.
    TIEBufferedReadStream s(*source, 16, true);
    EXPECT_EQ(s.Position(), 0);
    EXPECT_EQ(s.Size(), 60);
    EXPECT_EQ(s.Seek(0, soBeginning), 0);
    EXPECT_EQ(readByte(s), bytes[40]);
    s.Seek(0, soBeginning);
    std::vector<uint8_t> all(100);
    // The request exceeds both the 16-byte buffer and the 60 bytes left; one call still delivers
    // everything up to the end.
    EXPECT_EQ(s.Read(all.data(), 100), 60);
    EXPECT_TRUE(std::equal(all.begin(), all.begin() + 60, bytes.begin() + 40));
    EXPECT_EQ(s.Read(all.data(), 1), 0);
    // Relative positions cannot reach before the origin: a step back from 2 by 5
    // lands on the stream's own first byte, not on the source's.
    s.Seek(2, soBeginning);
    EXPECT_EQ(s.Seek(-5, soCurrent), 0);
    EXPECT_EQ(readByte(s), bytes[40]);
    EXPECT_EQ(s.Seek(-1000, soBeginning), 0);
    EXPECT_EQ(readByte(s), bytes[40]);
    EXPECT_EQ(s.Seek(500, soBeginning), 60);
    EXPECT_EQ(s.Seek(0, soEnd), 60);
    // 60 - 10 = 50 in the stream's own positions, which is source byte 40 + 50 = 90.
    EXPECT_EQ(s.Seek(-10, soEnd), 50);
    EXPECT_EQ(readByte(s), bytes[90]);
  }
  // The first wrapper worked on this same source, so the starting position is set again before the
  // second one is built.
  source->SetPosition(40);
  // With false, positions are the source's own: the stream starts at 40 and sees all 100 bytes.
  TIEBufferedReadStream s(*source, 16, false);
  EXPECT_EQ(s.Position(), 40);
  EXPECT_EQ(s.Size(), 100);
  EXPECT_EQ(readByte(s), bytes[40]);
  // The byte just read moved the position to 41, hence 36.
  EXPECT_EQ(s.Seek(-5, soCurrent), 36);
  EXPECT_EQ(s.Seek(-50, soCurrent), 0);
  EXPECT_EQ(readByte(s), bytes[0]);
  EXPECT_EQ(source->Size(), 100);  // wrapper streams leave their source alone
}

TEST(Streams, BufferedReadMatchesItsSourceThroughMixedReadsAndSeeks) {
  const auto bytes = counting(1000);
  // The sizes cover no buffer at all, a single byte, one smaller than many of the reads, and one
  // larger than the whole 1000-byte source.
  for (int bufferSize : {0, 1, 7, 1024}) {
    SCOPED_TRACE(bufferSize);
    auto source = memoryWith(bytes, 0);
    TIEBufferedReadStream s(*source, bufferSize, false);
    // A fixed seed makes each run take the same steps, so a failure can be repeated. The unsigned
    // arithmetic may wrap.
    uint32_t rng = 12345;
    int64_t pos = 0;
    for (int step = 0; step < 400; ++step) {
      rng = rng * 1103515245u + 12345u;
      int64_t count = int64_t(rng >> 16) % 40;
      if ((rng >> 8) % 4 == 0) {
        int64_t offset = int64_t((rng >> 12) % 300) - 150;
        // pos is the test's own model of the position. It is clamped to 0..1000 just as the stream
        // must clamp its seeks, and offsets of -150..149 hit both ends.
        pos = std::clamp<int64_t>(pos + offset, 0, 1000);
        ASSERT_EQ(s.Seek(offset, soCurrent), pos);
      }
      // count can be 0; the extra element keeps the vector from being empty, so data() still
      // points at real storage.
      std::vector<uint8_t> got(size_t(count) + 1);
      // Near the end a read is short: at 990 a count of 39 yields 10.
      int64_t expected = std::min<int64_t>(count, 1000 - pos);
      ASSERT_EQ(s.Read(got.data(), count), expected);
      ASSERT_TRUE(std::equal(got.begin(), got.begin() + expected, bytes.begin() + pos));
      pos += expected;
    }
  }
}

TEST(Streams, BufferedReadServesSeeksInsideItsBuffer) {
  const auto bytes = counting(100);
  auto memory = memoryWith(bytes, 0);
  CountingStream source(*memory);
  TIEBufferedReadStream s(source, 16, false);
  // The baseline is taken after construction, so source reads made by the constructor are left out
  // of the comparisons below.
  const int afterFill = source.reads;
  std::vector<uint8_t> got(16);
  EXPECT_EQ(s.Read(got.data(), 3), 3);
  EXPECT_EQ(s.Seek(-2, soCurrent), 1);
  // Byte 15 is the last of the 16 buffered ones, so this seek and the next read still need nothing
  // from the source.
  EXPECT_EQ(s.Seek(15, soBeginning), 15);
  EXPECT_EQ(readByte(s), bytes[15]);
  EXPECT_EQ(s.Position(), 16);  // at the buffer's end: asking does not refill
  EXPECT_EQ(source.reads, afterFill);
  // Byte 16 is the first outside the buffer and costs exactly one more read of the source.
  EXPECT_EQ(readByte(s), bytes[16]);
  EXPECT_EQ(source.reads, afterFill + 1);
}

TEST(Streams, BufferedReadNeverReplaysStaleBytes) {
  const auto bytes = counting(100);
  auto source = memoryWith(bytes, 0);
  TIEBufferedReadStream s(*source, 16, false);
  source->SetSize(20);  // the source shrank after the size was taken
  // Position 18 lies beyond the first 16 bytes, so the data must come from the shrunken source,
  // which has only 2 bytes left there.
  s.Seek(18, soBeginning);
  std::vector<uint8_t> got(10, 0);
  EXPECT_EQ(s.Read(got.data(), 10), 2);
  EXPECT_EQ(got[0], bytes[18]);
  EXPECT_EQ(got[1], bytes[19]);
  uint8_t one = 0;
  // At the source's new end the answer is 0, not bytes still lying in the buffer from before.
  EXPECT_EQ(s.Read(&one, 1), 0);
}

TEST(Streams, BufferedStreamsRefuseTheOtherDirection) {
  TMemoryStream m;
  TIEBufferedReadStream r(m, 8, false);
  TIEBufferedWriteStream w(m, 8);
  uint8_t b = 0;
  try {
    r.Write(&b, 1);
    // Reached only when the call above returns without throwing.
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "TIEBufferedReadStream cannot write!");
  }
  try {
    w.Read(&b, 1);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "TIEBufferedWriteStream cannot read!");
  }
}

TEST(Streams, BufferedWriteCollectsAndFlushes) {
  const auto bytes = counting(10);
  TMemoryStream dest;
  {
    // The inner block ends the stream's life, and that is what pushes out the bytes still held. Of
    // 10 bytes, 8 leave as two full buffers of 4, and the last 2 arrive on destruction.
    TIEBufferedWriteStream s(dest, 4);
    EXPECT_EQ(s.Write(bytes.data(), 10), 10);
    EXPECT_EQ(dest.Size(), 8);
    EXPECT_EQ(s.Write(bytes.data(), 0), 0);
  }
  EXPECT_EQ(dest.Size(), 10);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), dest.Memory()));

  TMemoryStream d2;
  TIEBufferedWriteStream s(d2, 0);  // a zero-byte buffer still passes everything on
  EXPECT_EQ(s.Write(bytes.data(), 3), 3);
  EXPECT_EQ(s.Seek(0, soCurrent), 3);  // a seek flushes; positions are the destination's
  EXPECT_EQ(s.Write(bytes.data(), 2), 2);
  EXPECT_EQ(s.Size(), 5);
}

TEST(Streams, BufferedWriteReportsAFullDestination) {
  const auto bytes = counting(100);
  FullDisk disk(10);
  // With a buffer of 8 and room for 10, the second write brings the total to 12, so 8 go out and 4
  // stay. The third write fills the buffer again, and only 2 of those 8 bytes fit.
  TIEBufferedWriteStream s(disk, 8);
  bool aborting = false;
  IEStreamWriteOrAbort(s, aborting, bytes.data(), 6);
  EXPECT_FALSE(aborting);  // still in the buffer
  IEStreamWriteOrAbort(s, aborting, bytes.data(), 6);  // the first flush fits
  EXPECT_FALSE(aborting);
  IEStreamWriteOrAbort(s, aborting, bytes.data(), 6);  // the second does not
  EXPECT_TRUE(aborting);
  EXPECT_TRUE(s.Failed());
  // Failure is permanent: even one byte that would fit the buffer is refused, and Flush keeps
  // returning false.
  EXPECT_EQ(s.Write(bytes.data(), 1), 0);
  EXPECT_FALSE(s.Flush());
  EXPECT_EQ(disk.data.size(), 10u);
}

TEST(Streams, CopyStream) {
  const auto bytes = counting(500000);  // several copy blocks
  // The odd start position shows that Count 0 rewinds the source first; copying from 123 would
  // give only 499877 bytes.
  auto source = memoryWith(bytes, 123);
  TMemoryStream whole;
  EXPECT_EQ(IECopyStream(whole, *source, 0), 500000);  // Count 0: all of it from the start
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), whole.Memory()));

  source->SetPosition(499990);
  TMemoryStream rest;
  // A source that runs out early is no error; the result is just the smaller count.
  EXPECT_EQ(IECopyStream(rest, *source, 100), 10);
  EXPECT_TRUE(std::equal(bytes.end() - 10, bytes.end(), rest.Memory()));
  EXPECT_EQ(IECopyStream(rest, *source, 100), 0);
  source->SetPosition(0);
  EXPECT_EQ(IECopyStream(rest, *source, -5), 0);
  // 64-bit counts are not cut to 32 bits.
  source->SetPosition(0);
  TNulStream sink;
  // The shift binds before the or, giving 4294967301. Cut to 32 bits that would be 5, and only
  // five bytes would be copied.
  EXPECT_EQ(IECopyStream(sink, *source, int64_t(1) << 32 | 5), 500000);

  FullDisk disk(10);
  source->SetPosition(0);
  // Unlike a short read, a destination that takes too little raises an exception.
  EXPECT_THROW(IECopyStream(disk, *source, 20), EWriteError);
}

TEST(Streams, AnsiStringRecords) {
  TMemoryStream s;
  // The last text has a zero byte inside, so its length of 5 is passed explicitly; otherwise the
  // string would end before it.
  for (const std::string& text : {std::string("Layer 1"), std::string(), std::string("\xE9t\xE9\0x", 5)})
    EXPECT_TRUE(IEStreamWriteAnsiString(s, text));
  // Each record is a 4-byte length followed by the bytes, without a terminator; an empty text
  // still takes 4.
  EXPECT_EQ(s.Size(), 4 + 7 + 4 + 4 + 5);
  // The length is stored low byte first.
  EXPECT_EQ(s.Memory()[0], 7);
  EXPECT_EQ(s.Memory()[1], 0);
  s.SetPosition(0);
  std::string text = "old";
  EXPECT_TRUE(IEStreamReadAnsiString(s, text));
  EXPECT_EQ(text, "Layer 1");
  EXPECT_TRUE(IEStreamReadAnsiString(s, text));
  EXPECT_EQ(text, "");
  EXPECT_TRUE(IEStreamReadAnsiString(s, text));
  EXPECT_EQ(text, std::string("\xE9t\xE9\0x", 5));

  // The huge length is 0x7FFFFFF0 with a single byte behind it. Each bad record must return false
  // and also clear the caller's old text.
  const struct { const char* name; std::vector<uint8_t> bytes; } kBad[] = {
      {"negative length", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}},
      {"length past the end", {5, 0, 0, 0, 'a', 'b'}},
      {"huge length", {0xF0, 0xFF, 0xFF, 0x7F, 'a'}},
      {"length cut short", {3, 0}},
      {"nothing", {}}};
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.name);
    TIEMemStream in(c.bytes.data(), int64_t(c.bytes.size()));
    std::string out = "old";
    EXPECT_FALSE(IEStreamReadAnsiString(in, out));
    EXPECT_EQ(out, "");
  }
  // The record needs 4 + 6 = 10 bytes, but there is room for 6.
  FullDisk disk(6);
  EXPECT_FALSE(IEStreamWriteAnsiString(disk, "abcdef"));
}

class WideFileStreams : public testing::Test {
 protected:
  // The trailing slash lets the tests append file names directly.
  void SetUp() override { dir_ = vep::test::makeTempDir("iehelp-streams") + "/"; }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(WideFileStreams, CreateWriteAndReopen) {
  const auto bytes = counting(3000);
  const std::string name = dir_ + "out.bin";
  {
    // Mode 0xFFFF creates the file. The block closes it before it is opened again below.
    TIEWideFileStream s(name, 0xFFFF);
    EXPECT_EQ(s.Write(bytes.data(), 3000), 3000);
    EXPECT_EQ(s.Size(), 3000);
  }
  TIEWideFileStream s(name, 0x20);
  EXPECT_EQ(s.Size(), 3000);
  EXPECT_EQ(s.Seek(-10, soEnd), 2990);
  EXPECT_EQ(readByte(s), bytes[2990]);
  EXPECT_EQ(s.Seek(-5000, soCurrent), 0);
  std::vector<uint8_t> back(4000);
  EXPECT_EQ(s.Read(back.data(), 4000), 3000);
  back.resize(3000);
  EXPECT_EQ(back, bytes);
  EXPECT_EQ(s.Write(bytes.data(), 1), 0);  // opened for reading only
  {
    // The reading stream s is still open on the same file at this point, so creating must work
    // beside it.
    TIEWideFileStream again(name, 0xFFFF);  // creating truncates
    EXPECT_EQ(again.Size(), 0);
  }
}

TEST_F(WideFileStreams, FailuresNameTheFile) {
  std::ofstream(dir_ + "exists.bin") << "data";
  // A named pipe with both ends held here: a stream that took it would not
  // block on opening, so a wrong acceptance shows as a failure, not a hang.
  ASSERT_EQ(::mkfifo((dir_ + "pipe").c_str(), 0600), 0);
  // The reading end has to come first: a non-blocking open for writing fails while a pipe has no
  // reader.
  const int pipeReader = ::open((dir_ + "pipe").c_str(), O_RDONLY | O_NONBLOCK);
  const int pipeWriter = ::open((dir_ + "pipe").c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(pipeReader, 0);
  ASSERT_GE(pipeWriter, 0);
  // create tells which exception type and message are expected. The empty file name leaves just
  // the folder's own path.
  const struct { const char* name; std::string file; uint16_t mode; bool create; } kBad[] = {
      {"missing file", "missing.jpg", 0x20, false},
      {"access 3", "exists.bin", 0x33, false},
      {"share bits beyond 4", "exists.bin", 0x50, false},
      {"a folder", "", 0x20, false},
      {"create in a missing folder", "no/such/dir/x.jpg", 0xFFFF, true},
      {"a named pipe", "pipe", 0x20, false},
      {"create over a named pipe", "pipe", 0xFFFF, true}};
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.name);
    const std::string name = dir_ + c.file;
    try {
      TIEWideFileStream s(name, c.mode);
      ADD_FAILURE() << "opened";
    } catch (const EFCreateError& e) {
      EXPECT_TRUE(c.create);
      // rfind with start 0 can match only at the beginning, so this checks the prefix and leaves
      // the reason after it open.
      EXPECT_EQ(e.Message.rfind("Cannot create file \"" + ExpandFileName(name) + "\". ", 0), 0u) << e.Message;
    } catch (const EFOpenError& e) {
      EXPECT_FALSE(c.create);
      EXPECT_EQ(e.Message.rfind("Cannot open file \"" + ExpandFileName(name) + "\". ", 0), 0u) << e.Message;
    }
  }
  ::close(pipeWriter);
  ::close(pipeReader);
  std::ifstream kept(dir_ + "exists.bin");
  std::string content;
  kept >> content;
  EXPECT_EQ(content, "data");  // a refused mode leaves the file alone
}
