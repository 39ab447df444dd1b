// JPEG files rewritten in place: the EXIF block replaced only from a JPEG's
// own parameters, and the lossless transform on files, which after any
// failure leaves every byte where it was and no file of its own behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "imaging/formats/jpegfilt/internal.h"
#include "imaging/io/varadivio/internal.h"
#include "tests/imaging/io/varadivio/fixtures.h"

namespace {

using namespace vep::test::io;


TEST(ReplaceJpegExif, FailuresLeaveTheFileAsItWas) {
  TempFolder folder;
  const struct {
    const char* name;
    Bytes file;
    const char* reason;
  } kCases[] = {
      {"not a JPEG", bytesOf("II*") + Bytes(40, 0), "start-of-image"},
      {"an EXIF block whose directory lies outside it",
       Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0, 16} + bytesOf("Exif") + Bytes{0, 0, 'I', 'I', 42, 0, 0xF0, 0, 0, 0} +
           Bytes{0xFF, 0xD9},
       "outside"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    folder.write("a.jpg", c.file);
    TVaradIvIO io(nullptr);
    int finished = 0;
    io.OnFinishWork = [&](TObject*) { ++finished; };
    io.Params->EXIFDateTime = io.Params->EXIFDateTimeOriginal = "2009:10:26 15:30:05";
    EXPECT_FALSE(io.ReplaceJpegEXIF(folder.file("a.jpg")));
    EXPECT_NE(ie::jpegFileFailure().find(c.reason), std::string::npos) << ie::jpegFileFailure();
    EXPECT_EQ(folder.read("a.jpg"), c.file);
    EXPECT_EQ(folder.names(), std::set<std::string>{"a.jpg"});
    EXPECT_EQ(finished, 1);
  }
  TVaradIvIO io(nullptr);
  int finished = 0;
  io.OnFinishWork = [&](TObject*) { ++finished; };
  EXPECT_THROW(io.ReplaceJpegEXIF(folder.file("missing.jpg")), EFOpenError);
  EXPECT_EQ(finished, 1) << "the finish fires on the way out";
  EXPECT_EQ(folder.names(), std::set<std::string>{"a.jpg"});
}

TEST(ReplaceJpegExif, NewDateReachesTheFileAndTheImageStays) {
  TempFolder folder;
  std::filesystem::copy_file(vep::test::photosDir() + "/jpg/Canon_40D.jpg", folder.file("a.jpg"));
  ::chmod(folder.file("a.jpg").c_str(), 0640);
  TVaradIvIO io(nullptr);
  io.LoadParamsFromFile(folder.file("a.jpg"));
  ASSERT_EQ(io.Params->FileType, 3);
  io.Params->EXIFDateTime = "2009:10:26 15:30:05";
  io.Params->EXIFDateTimeOriginal = "2009:10:26 15:30:05";
  ASSERT_TRUE(io.ReplaceJpegEXIF(folder.file("a.jpg")));
  EXPECT_EQ(folder.names(), std::set<std::string>{"a.jpg"}) << "no temporary file left";
  struct stat st {};
  ASSERT_EQ(::stat(folder.file("a.jpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the permission bits stay";

  TVaradIvIO again(nullptr);
  again.LoadParamsFromFile(folder.file("a.jpg"));
  EXPECT_EQ(again.Params->EXIFDateTimeOriginal, "2009:10:26 15:30:05");
  EXPECT_EQ(again.Params->Width, io.Params->Width);
}

// A JPEG stream byte by byte, with compressed data as the codec would leave them: every FF stuffed
// with a zero, a restart marker now and then.
struct JpegBytes {
  Bytes bytes{0xFF, 0xD8};
  JpegBytes& segment(uint8_t m, const Bytes& payload) {
    const size_t n = payload.size() + 2;
    bytes = bytes + Bytes{0xFF, m, uint8_t(n >> 8), uint8_t(n)} + payload;
    return *this;
  }
  JpegBytes& app0() { return segment(0xE0, bytesOf("JFIF") + Bytes{0, 1, 1}); }
  // A Motorola block whose first directory holds one tag (Make, four bytes in the entry).
  JpegBytes& exif(char tag) {
    const uint8_t t = uint8_t(tag);
    return segment(0xE1, bytesOf("Exif") + Bytes{0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x0F, 0, 2, 0, 0, 0, 4,
                                                 t, t, t, 0, 0, 0, 0, 0});
  }
  JpegBytes& tables() {
    segment(0xDB, Bytes(65, 1));
    return segment(0xC0, Bytes{8, 0, 16, 0, 16, 1, 1, 0x11, 0});
  }
  JpegBytes& scan(size_t size, uint32_t seed) {
    segment(0xDA, Bytes{1, 1, 0, 0, 0x3F, 0});
    std::mt19937 random(seed);
    size_t sinceRestart = 0;
    for (size_t i = 0; i < size; ++i) {
      const uint8_t b = uint8_t(random());
      bytes.push_back(b);
      if (b == 0xFF) bytes.push_back(0);
      if (++sinceRestart == 50000) {
        bytes = bytes + Bytes{0xFF, uint8_t(0xD0 + i % 8)};
        sinceRestart = 0;
      }
    }
    return *this;
  }
  JpegBytes& eoi() { return raw({0xFF, 0xD9}); }
  JpegBytes& raw(const Bytes& b) {
    bytes = bytes + b;
    return *this;
  }
};

// Parameters from a JPEG with EXIF, with the new date.
void datedJpegParams(TVaradIvIO& io) {
  io.Params->FileType = 3;
  io.Params->EXIFPresent = true;
  io.Params->EXIFDateTime = "2009:10:26 15:30:05";
  io.Params->EXIFDateTimeOriginal = "2009:10:26 15:30:05";
}

// The file is rewritten into the bytes that the same rewrite of a stream gives, wherever the walk finds
// the segments it acts on: before the tables (the rest copied while it is walked), after them (the
// copy made again), or only at the end of a large scan.
TEST(ReplaceJpegExif, TheFileGetsTheBytesOfTheStreamRewrite) {
  const size_t big = 3 << 20;  // several windows of the walk and several steps of the flush
  const struct {
    const char* name;
    Bytes source;
    bool throughLink;
  } kCases[] = {
      {"EXIF after APP0, before the tables", JpegBytes().app0().exif('o').tables().scan(big, 1).eoi().bytes, false},
      {"the first segment EXIF, through a link", JpegBytes().exif('o').tables().scan(5000, 2).eoi().bytes, true},
      {"a second EXIF segment after the tables",
       JpegBytes().app0().exif('o').tables().exif('s').scan(big, 3).eoi().bytes, false},
      {"the only APP1 after the tables", JpegBytes().tables().exif('o').scan(5000, 4).eoi().bytes, false},
      {"an EXIF segment between scans", JpegBytes().exif('o').tables().scan(5000, 5).exif('s').scan(5000, 6).eoi().bytes,
       false},
      {"bytes after the end of the image",
       JpegBytes().app0().tables().scan(5000, 7).eoi().raw({'t', 0xFF, 0x05, 0xFF, 0xE1, 0, 8}).bytes, false},
      {"no end of image", JpegBytes().app0().tables().scan(5000, 8).bytes, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.write("a.jpg", c.source);
    ::chmod(folder.file("a.jpg").c_str(), 0604);
    TVaradIvIO io(nullptr);
    datedJpegParams(io);
    ByteStream source(c.source);
    TMemoryStream expected;
    ASSERT_TRUE(IEJPEGReplaceEXIF(source, expected, *io.Params, nullptr)) << ie::detail::jpeg::lastFailure();
    std::set<std::string> names{"a.jpg"};
    std::string target = folder.file("a.jpg");
    if (c.throughLink) {
      std::filesystem::create_symlink(folder.file("a.jpg"), folder.file("link.jpg"));
      names.insert("link.jpg");
      target = folder.file("link.jpg");
    }
    ASSERT_TRUE(io.ReplaceJpegEXIF(target)) << ie::detail::jpeg::lastFailure();
    EXPECT_EQ(folder.read("a.jpg"), streamBytes(expected));
    EXPECT_EQ(folder.names(), names) << "no temporary file left";
    if (c.throughLink) {
      EXPECT_TRUE(std::filesystem::is_symlink(folder.file("link.jpg")));
    }
    struct stat st {};
    ASSERT_EQ(::stat(folder.file("a.jpg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u) << "the permission bits stay";
  }
}

// A JPEG without an EXIF block gets one built from the record, which holds the record's dates even
// though the record read no EXIF block (a JFIF file's record), and its resolution.
// A JPEG without a usable EXIF block gets one with the dates: after its APP0; in place of a first APP1
// that holds the EXIF header alone; right after the start of image when it has neither APP0 nor APP1.
TEST(ReplaceJpegExif, AJpegWithoutExifGetsABlockWithTheDates) {
  const Bytes rest = JpegBytes().tables().scan(5000, 11).eoi().raw({'t', 'a', 'i', 'l'}).bytes;
  const Bytes body(rest.begin() + 2, rest.end());  // without its start of image
  const struct {
    const char* name;
    Bytes head;    // before the new segment
    Bytes old;     // what it replaces
    Bytes after;   // between it and the tables
  } kCases[] = {
      {"after APP0", JpegBytes().app0().bytes, {}, {}},
      {"in place of an empty EXIF APP1", {0xFF, 0xD8}, JpegBytes().segment(0xE1, bytesOf("Exif") + Bytes{0}).bytes,
       JpegBytes().segment(0xE2, bytesOf("x")).bytes},
      {"after the start of image", {0xFF, 0xD8}, {}, JpegBytes().segment(0xED, bytesOf("y")).bytes},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes old(c.old.begin() + (c.old.empty() ? 0 : 2), c.old.end());
    const Bytes after(c.after.begin() + (c.after.empty() ? 0 : 2), c.after.end());
    const Bytes source = c.head + old + after + body;
    TempFolder folder;
    folder.write("a.jpg", source);
    TVaradIvIO io(nullptr);
    io.LoadParamsFromFile(folder.file("a.jpg"));
    ASSERT_FALSE(io.Params->EXIFPresent);
    io.Params->SetDpiX(96), io.Params->SetDpiY(96);
    io.Params->EXIFDateTime = io.Params->EXIFDateTimeOriginal = "2009:10:26 15:30:05";
    ASSERT_TRUE(io.ReplaceJpegEXIF(folder.file("a.jpg"))) << ie::jpegFileFailure();
    const Bytes result = folder.read("a.jpg");
    // The head, then the new segment; everything after it as it was.
    const size_t at = c.head.size();
    ASSERT_GT(result.size(), at + 4);
    EXPECT_TRUE(std::equal(c.head.begin(), c.head.end(), result.begin()));
    EXPECT_EQ(result[at + 1], 0xE1);
    const size_t length = size_t(result[at + 2]) << 8 | result[at + 3];
    const Bytes tail = after + body;
    ASSERT_EQ(result.size(), at + 2 + length + tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), result.begin() + long(at + 2 + length)));
    TIOParamsVals back(nullptr);
    ASSERT_TRUE(IELoadEXIFFromAPP1(result.data() + at + 4, int32_t(length - 2), back));
    EXPECT_EQ(back.EXIFDateTime, "2009:10:26 15:30:05");
    EXPECT_EQ(back.EXIFDateTimeOriginal, "2009:10:26 15:30:05");
    EXPECT_EQ(back.EXIFXResolution, 96);
  }
}

// A fault deep in the compressed data shows only after the copy of the rest has begun: the copy is
// thrown away and the picture keeps every byte.
TEST(ReplaceJpegExif, AFaultFoundAfterTheCopyBeganLeavesTheFileAsItWas) {
  const Bytes head = JpegBytes().app0().exif('o').tables().scan(2 << 20, 9).bytes;
  const Bytes more = JpegBytes().scan(1000, 10).eoi().bytes;
  const struct {
    const char* name;
    Bytes fault;
  } kCases[] = {
      {"a code that is no marker", Bytes{0xFF, 0x05} + more},
      {"fill bytes before a code that is no marker", Bytes{0xFF, 0xFF, 0x05} + more},
      {"a segment length of 1", Bytes{0xFF, 0xC4, 0x00, 0x01} + more},
      {"a length cut by the end of the file", {0xFF, 0xC4, 0x00}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const Bytes damaged = head + c.fault;
    folder.write("a.jpg", damaged);
    TVaradIvIO io(nullptr);
    datedJpegParams(io);
    EXPECT_FALSE(io.ReplaceJpegEXIF(folder.file("a.jpg")));
    EXPECT_NE(ie::detail::jpeg::lastFailure().find("invalid marker"), std::string::npos)
        << ie::detail::jpeg::lastFailure();
    EXPECT_EQ(folder.read("a.jpg"), damaged);
    EXPECT_EQ(folder.names(), std::set<std::string>{"a.jpg"}) << "no temporary file left";
  }
}

// Asked for a whole picture, the rewrite also refuses one whose compressed data end before the end of
// image, as the walk that places the block finds it (in a large picture only after the copy of the rest
// began), and keeps the picture's own file; a whole one is rewritten as the plain replacement rewrites it.
TEST(ReplaceJpegExif, AWholeImageAskedForRefusesAPictureCutShort) {
  enum Outcome { kRewritten, kCut, kRefused };
  // As the date write-back asks: the record read from the file, with the new dates.
  auto datedRecord = [](TVaradIvIO& io, const std::string& file) {
    io.LoadParamsFromFile(file);
    io.Params->EXIFDateTime = io.Params->EXIFDateTimeOriginal = "2009:10:26 15:30:05";
  };
  // The EXIF segment first, as cameras write it: a block that does not change leaves the file as it is.
  auto picture = [](size_t scan, uint32_t seed) { return JpegBytes().exif('o').tables().scan(scan, seed); };
  const Bytes dated = [&] {  // the new dates already in the block: nothing to write
    TempFolder folder;
    folder.write("a.jpg", picture(5000, 13).eoi().bytes);
    TVaradIvIO io(nullptr);
    datedRecord(io, folder.file("a.jpg"));
    EXPECT_TRUE(io.ReplaceJpegEXIF(folder.file("a.jpg"))) << ie::jpegFileFailure();
    return folder.read("a.jpg");
  }();
  const struct {
    const char* name;
    Bytes file;
    Outcome outcome;
  } kCases[] = {
      {"cut inside a large scan", picture(1 << 20, 12).bytes, kCut},
      {"cut after a lone FF", picture(5000, 14).raw({0xFF}).bytes, kCut},
      {"cut inside a segment", picture(5000, 15).raw({0xFF, 0xC4, 0x00, 0x40, 1, 2}).bytes, kCut},
      {"cut, its dates already written", Bytes(dated.begin(), dated.end() - 2), kCut},
      {"a code that is no marker", picture(5000, 16).raw({0xFF, 0x05}).eoi().bytes, kRefused},
      {"whole, a large scan", picture(1 << 20, 17).eoi().bytes, kRewritten},
      {"whole, bytes after its end", picture(5000, 18).eoi().raw({'t', 0xFF, 0x05}).bytes, kRewritten},
      {"whole, its dates already written", dated, kRewritten},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.write("a.jpg", c.file);
    struct stat before {};
    ASSERT_EQ(::stat(folder.file("a.jpg").c_str(), &before), 0);
    TVaradIvIO io(nullptr);
    datedRecord(io, folder.file("a.jpg"));
    ASSERT_EQ(io.Params->FileType, 3) << io.LastFailure();
    ByteStream source(c.file);
    TMemoryStream expected;
    const bool plain = IEJPEGReplaceEXIF(source, expected, *io.Params, nullptr);
    bool cut = true;
    const bool rewritten = ie::detail::replaceJpegExifOfWholeImage(io, folder.file("a.jpg"), cut);
    EXPECT_EQ(rewritten, c.outcome == kRewritten) << ie::jpegFileFailure();
    EXPECT_EQ(cut, c.outcome == kCut);
    EXPECT_EQ(folder.names(), std::set<std::string>{"a.jpg"}) << "no temporary file left";
    struct stat after {};
    ASSERT_EQ(::stat(folder.file("a.jpg").c_str(), &after), 0);
    if (c.outcome == kRewritten) {
      ASSERT_TRUE(plain);
      EXPECT_EQ(folder.read("a.jpg"), streamBytes(expected));
      if (streamBytes(expected) == c.file) {
        EXPECT_EQ(after.st_ino, before.st_ino) << "nothing to write: the file stays";
      }
      continue;
    }
    EXPECT_NE(ie::jpegFileFailure().find(c.outcome == kCut ? "end-of-image" : "invalid marker"), std::string::npos)
        << ie::jpegFileFailure();
    EXPECT_EQ(folder.read("a.jpg"), c.file);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the picture keeps its own file";
  }
}

// The copy of the unchanged runs: by the kernel where it can, through a buffer where it cannot (into
// a pipe), and never complete from a file that is shorter than the run, so that no replacement is
// finished from a picture that shrank after it was walked.
TEST(CopyFileRange, CopiesTheRunOrFails) {
  TempFolder folder;
  Bytes data(300000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + i / 251);
  folder.write("src", data);
  const int src = ::open(folder.file("src").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(src, 0);
  const int dst = ::open(folder.file("dst").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(dst, 0);
  ASSERT_EQ(::write(dst, "head", 4), 4);
  EXPECT_TRUE(ie::detail::copyFileRange(src, 1000, 250000, dst));
  ::close(dst);
  EXPECT_EQ(folder.read("dst"), bytesOf("head") + Bytes(data.begin() + 1000, data.begin() + 251000));

  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  EXPECT_TRUE(ie::detail::copyFileRange(src, 5, 1000, pipeEnds[1]));
  Bytes piped(1000);
  EXPECT_EQ(::read(pipeEnds[0], piped.data(), piped.size()), 1000);
  EXPECT_EQ(piped, Bytes(data.begin() + 5, data.begin() + 1005));

  const struct {
    const char* name;
    int to;
  } kShort[] = {{"into a file", ::open(folder.file("short").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)},
                {"into a pipe", pipeEnds[1]}};
  for (const auto& c : kShort) {
    SCOPED_TRACE(c.name);
    ASSERT_GE(c.to, 0);
    EXPECT_FALSE(ie::detail::copyFileRange(src, 299000, 2000, c.to)) << "the source ends 1000 bytes sooner";
    EXPECT_EQ(errno, ENODATA);
    ::close(c.to);
  }
  ::close(pipeEnds[0]);
  ::close(src);
}

TEST(LosslessTransformFile, TheFreeNameSkipsWhatExists) {
  TempFolder folder;
  const std::string a = folder.file("a.jpg");
  EXPECT_EQ(ie::detail::freeTransformName(a), a + "0");
  folder.write("a.jpg0", bytesOf("someone's"));
  EXPECT_EQ(ie::detail::freeTransformName(a), a + "1");
  std::filesystem::create_directory(folder.file("a.jpg1"));
  EXPECT_EQ(ie::detail::freeTransformName(a), a + "2") << "a folder takes the name as much as a file";
}

TEST(LosslessTransformFile, AFailedTransformLeavesEveryByteWhereItWas) {
  TempFolder folder;
  const Bytes notJpeg = bytesOf("this is not a JPEG file, whatever its name says");
  folder.write("a.jpg", notJpeg);
  folder.write("a.jpg0", bytesOf("someone's"));
  ::chmod(folder.file("a.jpg").c_str(), 0604);
  EXPECT_FALSE(IEJpegLosslessTransformFile(folder.file("a.jpg"), jtoRotate90, false, jmcAll, TRect(), true));
  EXPECT_EQ(folder.read("a.jpg"), notJpeg);
  EXPECT_EQ(folder.read("a.jpg0"), bytesOf("someone's"));
  EXPECT_EQ(folder.names(), (std::set<std::string>{"a.jpg", "a.jpg0"})) << "no temporary file behind";
  struct stat st {};
  ASSERT_EQ(::stat(folder.file("a.jpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);

  EXPECT_FALSE(IEJpegLosslessTransformFile(folder.file("missing.jpg"), jtoNone, false, jmcAll, TRect(), true));
  EXPECT_EQ(folder.names(), (std::set<std::string>{"a.jpg", "a.jpg0"})) << "nothing created for a missing file";
}

TEST(LosslessTransformFiles, AFailureNeverTouchesTheDestination) {
  TempFolder folder;
  folder.write("in.jpg", bytesOf("not a JPEG"));
  folder.write("out.jpg", bytesOf("the destination's old bytes"));
  EXPECT_FALSE(IEJpegLosslessTransformFiles(folder.file("in.jpg"), folder.file("out.jpg"), jtoRotate180, false,
                                            jmcAll, TRect(), false));
  EXPECT_EQ(folder.read("out.jpg"), bytesOf("the destination's old bytes"));
  EXPECT_FALSE(IEJpegLosslessTransformFiles(folder.file("none.jpg"), folder.file("out.jpg"), jtoNone, false, jmcAll,
                                            TRect(), false));
  EXPECT_FALSE(IEJpegLosslessTransformFiles(folder.file("in.jpg"), folder.file("no/such/folder.jpg"), jtoNone,
                                            false, jmcAll, TRect(), false));
  EXPECT_EQ(folder.names(), (std::set<std::string>{"in.jpg", "out.jpg"}));
}

TEST(LosslessTransformFile, ASuccessLeavesOnlyTheTransformedFile) {
  TempFolder folder;
  const std::string photo = vep::test::photosDir() + "/jpg/orientation/landscape_6.jpg";
  std::filesystem::copy_file(photo, folder.file("a.jpg"));
  const Bytes original = folder.read("a.jpg");
  folder.write("a.jpg0", bytesOf("someone's"));
  ::chmod(folder.file("a.jpg").c_str(), 0640);
  ASSERT_TRUE(IEJpegLosslessTransformFile(folder.file("a.jpg"), jtoRotate90, false, jmcAll, TRect(), false));
  EXPECT_EQ(folder.names(), (std::set<std::string>{"a.jpg", "a.jpg0"}));
  EXPECT_EQ(folder.read("a.jpg0"), bytesOf("someone's"));
  const Bytes turned = folder.read("a.jpg");
  ASSERT_GE(turned.size(), 2u);
  EXPECT_EQ(turned[0], 0xFF);
  EXPECT_EQ(turned[1], 0xD8);
  EXPECT_NE(turned, original);
  struct stat st {};
  ASSERT_EQ(::stat(folder.file("a.jpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the permission bits stay";

  TVaradIvIO before(nullptr), after(nullptr);
  before.LoadParamsFromFile(photo);
  after.LoadParamsFromFile(folder.file("a.jpg"));
  ASSERT_EQ(after.Params->FileType, 3);
  // A quarter turn exchanges the sides; a partial block at an edge may be dropped.
  EXPECT_NEAR(after.Params->Width, before.Params->Height, 15);
  EXPECT_NEAR(after.Params->Height, before.Params->Width, 15);
}

// The renamer's rotation: the picture turned upright, its EXIF block kept
// with the orientation reset.
TEST(LosslessTransformFile, RotationWithTheExifRefreshEndToEnd) {
  TempFolder folder;
  const std::string photo = vep::test::photosDir() + "/jpg/orientation/landscape_6.jpg";
  std::filesystem::copy_file(photo, folder.file("r.jpg"));
  ::chmod(folder.file("r.jpg").c_str(), 0644);  // the samples are read-only, which the transform respects
  TVaradIvIO before(nullptr);
  before.LoadParamsFromFile(photo);
  ASSERT_EQ(before.Params->EXIFOrientation, 6);
  ASSERT_TRUE(IEJpegLosslessTransformFile(folder.file("r.jpg"), jtoRotate90, false, jmcAll, TRect(), true));
  EXPECT_EQ(folder.names(), std::set<std::string>{"r.jpg"});
  TVaradIvIO after(nullptr);
  after.LoadParamsFromFile(folder.file("r.jpg"));
  ASSERT_EQ(after.Params->FileType, 3);
  ASSERT_TRUE(after.Params->EXIFPresent);
  EXPECT_EQ(after.Params->EXIFOrientation, 1);
  EXPECT_EQ(after.Params->EXIFDateTimeOriginal, before.Params->EXIFDateTimeOriginal);
  EXPECT_NEAR(after.Params->Width, before.Params->Height, 15);
  // A thumbnail made from the turned picture, where the camera wrote none.
  ASSERT_TRUE(after.Params->EXIFThumbnail && !after.Params->EXIFThumbnail->IsEmpty());
  EXPECT_EQ(after.Params->EXIFThumbnail->GetWidth(), 160);
  EXPECT_LT(after.Params->EXIFThumbnail->GetHeight(), 160) << "upright: as wide as the landscape it shows";
}

}  // namespace
