#include "platform/streams.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/files.h"
#include "tests/support/testsupport.h"

namespace {
// The same seek/size rules hold for every stream kind.
void checkSeekRules(TStream& s) {
  const uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  s.WriteBuffer(data, 10);
  EXPECT_EQ(s.Size(), 10);
  EXPECT_EQ(s.Position(), 10);
  EXPECT_EQ(s.Seek(-3, soEnd), 7);
  EXPECT_EQ(s.Seek(-2, soCurrent), 5);
  EXPECT_EQ(s.Seek(-100, soCurrent), 0);  // before the start clamps to 0
  EXPECT_EQ(s.Seek(15, soBeginning), 15);  // past the end is allowed …
  uint8_t b = 0;
  EXPECT_EQ(s.Read(&b, 1), 0);             // … and reads nothing
  EXPECT_THROW(s.ReadBuffer(&b, 1), EReadError);
  s.SetPosition(8);
  uint8_t two[4] = {};
  EXPECT_EQ(s.Read(two, 4), 2);           // a short read returns what there was
  EXPECT_EQ(two[0], 8);
  EXPECT_EQ(two[1], 9);
  s.SetPosition(9);
  EXPECT_THROW(s.ReadBuffer(two, 2), EReadError);
  s.SetSize(4);
  EXPECT_EQ(s.Size(), 4);
  EXPECT_LE(s.Position(), 9);
}
}  // namespace

TEST(Streams, MemoryStreamSeekAndSize) {
  TMemoryStream m;
  checkSeekRules(m);
  EXPECT_EQ(m.Position(), 4);  // shrinking pulls the position back to the end
  m.SetPosition(6);
  const uint8_t x = 0xAA;
  m.WriteBuffer(&x, 1);  // writing past the end fills the gap with zeros
  EXPECT_EQ(m.Size(), 7);
  EXPECT_EQ(m.Memory()[5], 0);
  EXPECT_EQ(m.Memory()[6], 0xAA);
}

TEST(Streams, FileStreamSeekSizeAndCopy) {
  const std::string dir = vep::test::makeTempDir("streams");
  const std::string path = dir + "/a.bin";
  {
    TFileStream f(path, fmCreate);
    checkSeekRules(f);
  }
  EXPECT_EQ(FileSizeOf(path), 4);
  TMemoryStream m;
  m.LoadFromFile(path);
  EXPECT_EQ(m.Size(), 4);
  TMemoryStream copy;
  EXPECT_EQ(copy.CopyFrom(m, 0), 4);  // 0 copies the whole source from its start
  EXPECT_EQ(std::vector<uint8_t>(copy.Memory(), copy.Memory() + 4), (std::vector<uint8_t>{0, 1, 2, 3}));
  m.SetPosition(3);
  EXPECT_THROW(copy.CopyFrom(m, 2), EReadError);
  EXPECT_THROW(TFileStream(dir + "/missing.bin", fmOpenRead), EFOpenError);
  EXPECT_THROW(TFileStream(dir, fmOpenRead), EFOpenError);  // a folder is not a file
  EXPECT_THROW(TFileStream(dir + "/no/such/dir/x", fmCreate), EFCreateError);
  // A pipe in a file's place opens without waiting for a writer and reads as empty.
  const std::string pipe = dir + "/pipe.jpg";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  TMemoryStream fromPipe;
  fromPipe.LoadFromFile(pipe);
  EXPECT_EQ(fromPipe.Size(), 0);
  EXPECT_THROW(TFileStream(pipe, fmOpenWrite), EFOpenError);  // nobody reads it
  DeleteFile(pipe);
  DeleteFile(path);
  RemoveDir(dir);
}

TEST(Streams, SeeksNearTheLimitsSaturateAndFarWritesFail) {
  const uint8_t data[4] = {1, 2, 3, 4};
  TBytesStream bytes(data, 4);
  TMemoryStream mem;
  mem.WriteBuffer(data, 4);
  for (TStream* s : {static_cast<TStream*>(&bytes), static_cast<TStream*>(&mem)}) {
    EXPECT_EQ(s->Seek(INT64_MAX, soBeginning), INT64_MAX);
    EXPECT_EQ(s->Seek(INT64_MAX, soCurrent), INT64_MAX);
    EXPECT_EQ(s->Seek(INT64_MIN, soEnd), 0);
    EXPECT_EQ(s->Seek(INT64_MAX, soEnd), INT64_MAX);
  }
  const uint8_t x = 0;
  EXPECT_THROW(mem.WriteBuffer(&x, 1), EWriteError);
  EXPECT_EQ(mem.Size(), 4);
}
