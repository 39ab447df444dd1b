// Content detection on byte headers and on files reconciled with their
// extensions; the stream position is the same after every call.
#include <gtest/gtest.h>

#include <stdexcept>

#include "imaging/formats/failure_slot.h"
#include "imaging/formats/pngfilt.h"
#include "imaging/io/varadivio/file_types.h"
#include "tests/imaging/io/varadivio/fixtures.h"

namespace {

using namespace vep::test::io;

// Several rows come in pairs around a length limit: the same bytes are taken at 13 and refused at
// 12 for the JPEG stream header, at 14 and 13 for GIF, at 129 and 128 for the PCX file header. A
// probe that asks for more or fewer bytes breaks one half of a pair. Type 0 means nothing was
// recognised.
TEST(ContentDetection, StreamHeadersAndSignatures) {
  const Bytes jfif = bytesOf("JFIF") + Bytes{0};
  const struct {
    const char* name;
    Bytes bytes;
    TIOFileType type;
  } kCases[] = {
      {"JPEG stream header", padded(jfif, 13, 0), 3},
      {"JPEG stream header, 12 bytes only", padded(jfif, 12, 0), 0},
      {"JFIF followed by a letter", padded(bytesOf("JFIFX"), 13, 0), 0},
      {"GIF", padded(bytesOf("GIF89a"), 14), 2},
      {"GIF of 13 bytes", padded(bytesOf("GIF89a"), 13), 0},
      {"PCX stream header", padded(bytesOf("PCX2") + Bytes{0}, 13, 0), 4},
      {"legacy PCX stream header", bytesOf("PCX") + Bytes{0, 0x0A}, 4},
      {"legacy PCX header with a letter", bytesOf("PCXA") + Bytes{0x0A}, 0},
      {"BMP", bmpHead(), 5},
      {"BMP of 14 bytes", padded(bytesOf("BM"), 14, 0), 0},
      {"PCX file header", padded(Bytes{0x0A, 5}, 129, 0), 4},
      {"PCX file header, version 6", padded(Bytes{0x0A, 6}, 129, 0), 0},
      {"PCX file header of 128 bytes", padded(Bytes{0x0A, 5}, 128, 0), 0},
      {"TIFF stream header", tiffStreamHeader(), 1},
      {"AVI", bytesOf("RIFF") + Bytes{4, 0, 0, 0} + bytesOf("AVI LIST"), 15},
      {"WAVE", bytesOf("RIFF") + Bytes{4, 0, 0, 0} + bytesOf("WAVEfmt "), 0},
      {"RIFF cut short", bytesOf("RIFF") + Bytes{4, 0, 0, 0} + bytesOf("AV"), 0},
      {"empty", {}, 0},
      {"text", bytesOf("just some text, nothing more"), 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ByteStream stream(c.bytes);
    EXPECT_EQ(IEFindStreamType(stream), c.type);
    EXPECT_EQ(stream.Position(), 0);
  }
}

// Files that start as a TIFF or BMP file does but that no reader takes say
// what they are and why they are not read.
TEST(ContentDetection, UnrecognisedFilesSayWhatTheyAre) {
  // A little-endian TIFF header and its first directory at 8.
  const auto tiff = [](std::vector<std::pair<uint16_t, uint32_t>> tags, uint32_t first = 8) {
    // The offset is written as its two low bytes and the tag count as one, so offsets stay below
    // 65536 and tags below 256; 4000 is 0x0FA0 and goes out as A0 0F. The directory itself sits at
    // byte 8 whatever first says, which lets a row point the header away from it.
    Bytes b = {'I', 'I', 42, 0, uint8_t(first), uint8_t(first >> 8), 0, 0, uint8_t(tags.size()), 0};
    for (auto [tag, value] : tags)
      b.insert(b.end(), {uint8_t(tag), uint8_t(tag >> 8), 4, 0, 1, 0, 0, 0, uint8_t(value), uint8_t(value >> 8), 0, 0});
    // The first four of the eight zero bytes serve as the offset of a next directory, meaning
    // none. With two tags the file has 8 + 2 + 2 * 12 + 8 = 42 bytes, the size quoted in the
    // message of the 4000 row.
    return padded(b, b.size() + 8, 0);
  };
  // An OS/2 icon or pointer: its letters, a bitmap file header, an info header of InfoSize bytes.
  const auto os2 = [](const char* letters, uint8_t infoSize) {
    // Two letters and 12 zeros fill the 14-byte file header, so infoSize lands at byte 14, where
    // the info header begins. Sizes 12, 40 and 64 get the file named as OS/2; with 200 the letters
    // alone are not enough.
    return padded(bytesOf(letters) + Bytes(12, 0) + Bytes{infoSize, 0, 0, 0}, 80, 0);
  };
  // An ISO media file: its "ftyp" box with a major brand, a version and a compatible brand.
  const auto box = [](const char* major, const char* compatible) {
    // The box size is big-endian and counts its own field: five groups of 4 bytes make 20. The
    // zeros up to 40 lie outside the box, so its list of compatible brands has one entry.
    return padded(Bytes{0, 0, 0, 20} + bytesOf("ftyp") + bytesOf(major) + Bytes(4, 0) + bytesOf(compatible), 40, 0);
  };
  // Rows with an empty why guard against naming too much: a text that begins with PF or an MP4
  // must draw no message. The AVIF rows put that brand once as the major and once as the
  // compatible one, and in either place it outweighs mif1.
  const struct {
    const char* name;
    Bytes bytes;
    const char* why;  // "": nothing to say
  } kCases[] = {
      {"BigTIFF", padded(Bytes{'I', 'I', 43, 0, 8, 0, 0, 0, 16}, 64, 0), "TIFF: BigTIFF files are not read"},
      {"BigTIFF, big-endian", padded(Bytes{'M', 'M', 0, 43, 0, 8, 0, 0}, 64, 0), "TIFF: BigTIFF files are not read"},
      {"first directory beyond the end", tiff({{256, 4}, {257, 4}}, 4000),
       "TIFF: the header points to a first directory at 4000, beyond the 42-byte file"},
      {"empty first directory", tiff({}), "TIFF: the first directory, at 8, is empty or cut short"},
      {"no image size", tiff({{259, 1}, {262, 1}}),
       "TIFF: image of 0 x 0 pixels: the directory gives no ImageWidth or ImageLength"},
      {"first directory at 0", tiff({{256, 4}, {257, 4}}, 0),
       "TIFF: no image in the file: the header gives no first directory"},
      {"cut within the header", Bytes{'I', 'I', 42, 0, 8}, "TIFF: the file ends within its 8-byte header"},
      {"OS/2 bitmap array", padded(bytesOf("BA"), 40, 0), "BMP: OS/2 bitmap arrays (\"BA\") are not read"},
      {"OS/2 colour icon", os2("CI", 12), "ICO: OS/2 colour icons (\"CI\") are not read"},
      {"OS/2 icon", os2("IC", 64), "ICO: OS/2 icons (\"IC\") are not read"},
      {"OS/2 colour pointer", os2("CP", 40), "CUR: OS/2 colour pointers (\"CP\") are not read"},
      {"OS/2 pointer", os2("PT", 12), "CUR: OS/2 pointers (\"PT\") are not read"},
      {"CI with no OS/2 header", os2("CI", 200), ""},
      {"WebP", padded(bytesOf("RIFF") + Bytes{52, 0, 0, 0} + bytesOf("WEBPVP8 "), 60, 0), "WebP files are not read"},
      {"AVIF, also listing HEIF's brand", box("avif", "mif1"), "AVIF files are not read"},
      {"AVIF as a compatible brand", box("mif1", "avif"), "AVIF files are not read"},
      {"HEIF", box("heic", "mif1"), "HEIF files are not read"},
      {"an MP4 video", box("isom", "mp41"), ""},
      {"JPEG XL code stream", padded(Bytes{0xFF, 0x0A, 0xFA}, 20, 0), "JPEG XL files are not read"},
      {"JPEG XL container", padded(Bytes{0, 0, 0, 12} + bytesOf("JXL ") + Bytes{13, 10, 0x87, 10}, 40, 0),
       "JPEG XL files are not read"},
      {"DDS", padded(bytesOf("DDS ") + Bytes{124, 0, 0, 0}, 128, 0), "DDS files are not read"},
      {"QOI", padded(bytesOf("qoif") + Bytes{0, 0, 0, 16, 0, 0, 0, 16, 4, 0}, 40, 0), "QOI files are not read"},
      {"PFM, colour", padded(bytesOf("PF\n16 16\n-1.0\n"), 40, 0), "PFM files are not read"},
      {"PFM, grey", padded(bytesOf("Pf\n16 16\n1.0\n"), 40, 0), "PFM files are not read"},
      {"OpenEXR", padded(Bytes{0x76, 0x2F, 0x31, 0x01, 2, 0, 0, 0}, 40, 0), "OpenEXR files are not read"},
      {"a text beginning PF", bytesOf("PFlanzen, Blumen und Baeume"), ""},
      {"a camera's own version", padded(Bytes{'I', 'I', 0x55, 0, 8, 0, 0, 0}, 64, 0), ""},
      {"text", bytesOf("just some text, nothing more"), ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ByteStream stream(c.bytes);
    // Detection and whyUnrecognised share one stream, so the second call sees the right bytes
    // because the first put the position back.
    EXPECT_EQ(IEFindStreamType(stream), 0);
    EXPECT_EQ(ie::detail::whyUnrecognised(stream), c.why);
    EXPECT_EQ(stream.Position(), 0);
  }
}

// Probes that say no record no failure: detection inside an operation leaves
// the operation's reasons as they were.
TEST(ContentDetection, LeavesNoReasonBehind) {
  const ie::detail::FailureScope operation;
  ie::detail::FailureSlot& slot = ie::detail::failureSlot();
  // The second input gives its first directory at 0. The table above shows that whyUnrecognised
  // has a reason for such a file, yet detection alone must not record one.
  for (const Bytes& bytes : {bytesOf("nothing known here at all, not even a camera"), padded(Bytes{'I', 'I', 42, 0}, 64, 0)}) {
    // The round before left "earlier step" in the slot, which would fail the check for an empty
    // one.
    slot.clear();
    ByteStream stream(bytes);
    EXPECT_EQ(IEFindStreamType(stream), 0);
    EXPECT_TRUE(slot.empty()) << slot.text();
    slot.keep("earlier step");
    EXPECT_EQ(IEFindStreamType(stream), 0);
    EXPECT_EQ(slot.text(), "earlier step");
  }
}

TEST(ContentDetection, LooksFromThePositionAndPutsItBack) {
  const Bytes junk = bytesOf("junk!");
  for (const Bytes& content : {bmpHead(), tiffStreamHeader(), bytesOf("nothing known here at all")}) {
    ByteStream stream(junk + content, int64_t(junk.size()));
    const TIOFileType type = IEFindStreamType(stream);
    EXPECT_EQ(stream.Position(), int64_t(junk.size()));
    ByteStream alone(content);
    // The same content is tried from byte 5 and from byte 0. Equal types mean that offsets are
    // counted from the position given; a probe that went to absolute byte 0 would meet "junk!"
    // instead.
    EXPECT_EQ(type, IEFindStreamType(alone));
  }
  // Past the end: nothing to read, nothing found, position kept.
  ByteStream beyond(bmpHead(), 100);
  EXPECT_EQ(IEFindStreamType(beyond), 0);
  EXPECT_EQ(beyond.Position(), 100);
  // The AVI probe on its own restores the position too.
  ByteStream avi(junk + bytesOf("RIFF") + Bytes{4, 0, 0, 0} + bytesOf("AVI "), int64_t(junk.size()));
  EXPECT_TRUE(IEIsAVI(avi));
  EXPECT_EQ(avi.Position(), int64_t(junk.size()));
}

TEST(ContentDetection, JpegFoundByItsStartOfImage) {
  // What counts is FF D8 with another FF right after it. The second row has it at offset 3, so it
  // need not be the very first bytes; the third row has 00 in the last place and is refused.
  const struct {
    const char* name;
    Bytes bytes;
    TIOFileType type;
  } kCases[] = {
      {"SOI and APP0", padded(Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16} + bytesOf("JFIF"), 40, 0), 3},
      {"SOI behind a few bytes", padded(bytesOf("xyz") + Bytes{0xFF, 0xD8, 0xFF, 0xE1}, 40, 0), 3},
      {"SOI without a marker after it", padded(Bytes{0xFF, 0xD8, 0x00}, 40, 0), 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ByteStream stream(c.bytes);
    EXPECT_EQ(IEFindStreamType(stream), c.type);
    EXPECT_EQ(stream.Position(), 0);
  }
}

// An external format recognised by its first bytes "VEPX".
int32_t gTriedWith = -1;
// -1 is neither a type nor a position that these tests pass, so it marks a content test that has
// not run.
int64_t gTriedAt = -1;
// Notes the position before the read moves it. A stream with fewer than four bytes left is no
// match.
bool tryVepx(TStream& Stream, TIOFileType FileType) {
  gTriedWith = FileType;
  gTriedAt = Stream.Position();
  char head[4] = {};
  return Stream.Read(head, 4) == 4 && std::string(head, 4) == "VEPX";  // leaves the position moved
}
// Reads two bytes before it raises, so the position has already moved when the exception leaves
// and detection has to restore it on that path too.
bool tryThrows(TStream& Stream, TIOFileType) {
  char head[2];
  Stream.Read(head, 2);
  throw std::runtime_error("broken plug-in");
}

// The entry is made on the heap and nothing here deletes it; the callers hand the pointer straight
// to ExternalFormat. test may be null for an entry that is to be found by its extension.
TIEFileFormatInfo* externalFormat(int32_t type, const char* extensions, TIEFileFormatTryFunc test) {
  auto* info = new TIEFileFormatInfo();
  info->FileType = type;
  info->Extensions = extensions;
  info->TryFunction = test;
  return info;
}

TEST(ContentDetection, ExternalContentTestsRunAfterTheProbes) {
  ExternalFormat vepx(externalFormat(90, "VEPX", tryVepx));
  const Bytes junk = bytesOf("ab");
  ByteStream stream(junk + bytesOf("VEPX and more"), 2);
  EXPECT_EQ(IEFindStreamType(stream), 90);
  EXPECT_EQ(stream.Position(), 2);
  EXPECT_EQ(gTriedWith, 90) << "the entry's own number";
  EXPECT_EQ(gTriedAt, 2) << "from where detection started";

  ByteStream bmp(bmpHead());
  // The detection before left 90 here, which would hide whether tryVepx stayed out of this one.
  gTriedWith = -1;
  EXPECT_EQ(IEFindStreamType(bmp), 5);
  EXPECT_EQ(gTriedWith, -1) << "a probe that matched ends the search";

  ExternalFormat broken(externalFormat(91, "VEPY", tryThrows));
  // Starting at 3 tells a position that was restored from one merely reset to 0.
  ByteStream other(bytesOf("nothing of the kind"), 3);
  EXPECT_EQ(IEFindStreamType(other), 0) << "a content test that raises matches nothing";
  EXPECT_EQ(other.Position(), 3);
}

// With true the name has to agree with the content, and a mismatch gives 0; with false the
// content's type stands. camera.NEF and scan.tif hold the same bytes but give 20 and 1 in both
// modes, because the name chooses between the types that share the TIFF structure.
TEST(ContentDetection, FileTypeReconciledWithTheExtension) {
  TempFolder folder;
  folder.write("picture.bmp", bmpHead());
  folder.write("picture.jpg", bmpHead());
  folder.write("picture.xyz", bmpHead());
  folder.write("camera.NEF", tiffStreamHeader());
  folder.write("scan.tif", tiffStreamHeader());
  folder.write("unknown.bmp", bytesOf("nothing known here at all"));
  folder.write("empty.bmp", {});
  std::filesystem::create_directory(folder.file("folder.bmp"));
  const struct {
    const char* name;
    TIOFileType verified, unverified;
  } kCases[] = {
      {"picture.bmp", 5, 5},
      {"picture.jpg", 0, 5},  // content and name disagree
      {"picture.xyz", 0, 5},  // a name no entry lists
      {"camera.NEF", 20, 20},  // a TIFF structure named for a camera
      {"scan.tif", 1, 1},
      {"unknown.bmp", 0, 0},
      {"empty.bmp", 0, 0},
      {"folder.bmp", 0, 0},
      {"missing.bmp", 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IEFindFileType(folder.file(c.name), true), c.verified);
    EXPECT_EQ(IEFindFileType(folder.file(c.name), false), c.unverified);
  }
  EXPECT_EQ(IEFindFileType("", false), 0);

  // An extension an external format registered decides alone.
  ExternalFormat vepx(externalFormat(90, "VEPX", nullptr));
  folder.write("picture.vepx", bmpHead());
  EXPECT_EQ(IEFindFileType(folder.file("picture.vepx"), true), 90);
}

TEST(ContentDetection, PngNamedAsJpeg) {
  TempFolder folder;
  // The signature and zeros, without a single chunk, are enough for detection to answer 8; the
  // .jpg name then turns the verified answer into 0.
  folder.write("photo.jpg", padded(pngSignature(), 64, 0));
  EXPECT_EQ(IEFindFileType(folder.file("photo.jpg"), true), 0);
  ByteStream png(pngSignature());
  EXPECT_EQ(IEFindFileType(folder.file("photo.jpg"), false), 8);
}

}  // namespace
