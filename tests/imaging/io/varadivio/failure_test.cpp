// Why a load or save failed, as the component's caller reads it beside
// Aborting: the codec's own reason first, what followed from it after, and
// never a reason left by an earlier operation.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/imaging/io/varadivio/fixtures.h"

namespace {

using namespace vep::test::io;

// A PNG signature and a header chunk whose CRC does not match.
Bytes brokenPng() { return pngSignature() + bytesOf("IHDR") + Bytes(13, 1) + Bytes{0, 0, 0, 0} + Bytes(20, 0); }

// An icon directory of one entry whose image, at offset 22, is Image.
Bytes iconHolding(const Bytes& image) {
  const auto size = uint32_t(image.size());
  return Bytes{0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, uint8_t(size), uint8_t(size >> 8), 0, 0, 22, 0, 0, 0} +
         image;
}

// Loads File into IO's painted bitmap under its name and by content: both
// fail with Reason and read nothing into the bitmap.
void expectRefusedByNameAndContent(TVaradIvIO& io, const std::string& file, const std::string& reason) {
  paint(*io.IEBitmap, 3, 2);
  io.LoadFromFile(file);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(io.LastFailure(), reason);
  EXPECT_EQ(io.IEBitmap->GetWidth(), 3) << "nothing was read into the bitmap";
  io.LoadFromFileByContent(file);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(io.LastFailure(), reason) << "detection's own probes leave no reason behind";
}

// Files written under their names into the folder, each then refused by name and by content with its
// reason.
struct RefusedFile {
  const char* name;
  Bytes bytes;
  const char* reason;
};
void expectEachRefused(TempFolder& folder, const std::vector<RefusedFile>& files) {
  for (const RefusedFile& f : files) {
    SCOPED_TRACE(f.name);
    folder.write(f.name, f.bytes);
    TVaradIvIO io(nullptr);
    expectRefusedByNameAndContent(io, folder.file(f.name), f.reason);
  }
}

TEST(LastFailure, TheFirstReasonComesFirstAndNeverGoesStale) {
  TempFolder folder;
  folder.write("broken.png", brokenPng());
  folder.write("broken.ico", iconHolding(brokenPng()));
  TVaradIvIO io(nullptr);
  paint(*io.IEBitmap, 6, 4);
  io.SaveToFile(folder.file("good.png"));
  ASSERT_FALSE(io.Aborting) << io.LastFailure();

  io.LoadFromFile(folder.file("broken.png"));
  ASSERT_TRUE(io.Aborting);
  EXPECT_EQ(io.LastFailure(), "PNG: IHDR: CRC error");

  // The PNG reader inside the icon reader finds the fault; the icon reader says where it was.
  io.LoadFromFile(folder.file("broken.ico"));
  ASSERT_TRUE(io.Aborting);
  EXPECT_EQ(io.LastFailure(), "ICO: the image at offset 22: PNG: IHDR: CRC error");

  io.LoadFromFile(folder.file("good.png"));
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(io.LastFailure(), "");

  // A failure that no codec explains says so itself, without an earlier operation's reason.
  io.LoadFromFile(folder.file("broken.png"));
  io.LoadFromFile(folder.file("missing.xyz"));
  ASSERT_TRUE(io.Aborting);
  EXPECT_EQ(io.LastFailure(), "no file type is known by the extension \".xyz\"");
  io.SaveToFile(folder.file("out.iev"));
  EXPECT_EQ(io.LastFailure(), "no file type is saved by the extension \".iev\"");
}

// A JPEG cut inside its EXIF segment: the decoder finds no image, and the
// EXIF block, a TIFF structure with a JPEG thumbnail, fails as well wherever
// the cut falls. The file is a JPEG by its signature and its name, so the
// failure is the JPEG reader's alone.
TEST(LastFailure, AFormatsOwnReasonIsNotFollowedByAnotherReadersTried) {
  Bytes whole;
  {
    TVaradIvIO io(nullptr);
    paint(*io.IEBitmap, 64, 48);
    io.Params->EXIFPresent = true;
    io.Params->EXIFMake = "Maker";
    io.Params->EXIFThumbnail = std::make_unique<TIEBitmap>();
    paint(*io.Params->EXIFThumbnail, 16, 12);
    TMemoryStream out;
    io.SaveToStreamJPEG(out);
    whole = streamBytes(out);
  }
  ASSERT_TRUE(whole.size() > 40 && whole[2] == 0xFF);
  size_t exif = 2;
  while (whole[exif + 1] != 0xE1) exif += 2 + (size_t(whole[exif + 2]) << 8 | whole[exif + 3]);
  const size_t length = size_t(whole[exif + 2]) << 8 | whole[exif + 3];
  const auto cutAt = [&](size_t n) { return Bytes(whole.begin(), whole.begin() + long(exif + n)); };
  for (size_t n = 20; n < length; n += 16) {
    SCOPED_TRACE(n);
    const Bytes cut = cutAt(n);
    TVaradIvIO io(nullptr);
    io.LoadFromBuffer(cut.data(), int32_t(cut.size()), 3);
    ASSERT_TRUE(io.Aborting);
    EXPECT_EQ(io.LastFailure(), "JPEG: JPEG datastream contains no image");
  }

  TempFolder folder;
  folder.write("cut.jpg", cutAt(length / 2));
  folder.write("cut.bin", cutAt(length / 2));
  for (const char* name : {"cut.jpg", "cut.bin"}) {
    SCOPED_TRACE(name);
    TVaradIvIO io(nullptr);
    io.LoadFromFileByContent(folder.file(name));
    ASSERT_TRUE(io.Aborting);
    EXPECT_EQ(io.LastFailure(), "JPEG: JPEG datastream contains no image");
    io.LoadParamsFromFileAsType(folder.file(name), 3);
    ASSERT_TRUE(io.Aborting);
    EXPECT_EQ(io.LastFailure(), "JPEG: JPEG datastream contains no image");
  }
}

// Files of formats that no reader takes are named by their signature, under
// any name, and never read as what a name says.
TEST(LastFailure, AFileOfAFormatNotReadSaysWhatItIs) {
  TempFolder folder;
  const Bytes webp = padded(bytesOf("RIFF") + Bytes{52, 0, 0, 0} + bytesOf("WEBPVP8 "), 60, 0);
  // An OS/2 colour icon: "CI", a bitmap file header, an OS/2 info header of 12 bytes.
  const Bytes os2Icon = padded(bytesOf("CI") + Bytes{60, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0, 0, 0}, 60, 0);
  expectEachRefused(folder, {
      {"picture.webp", webp, "WebP files are not read; then no file type is known by the extension \".webp\""},
      {"picture.jpg", webp, "WebP files are not read"},
      {"picture.png", webp, "WebP files are not read"},
      {"icon.ico", os2Icon, "ICO: OS/2 colour icons (\"CI\") are not read"},
  });
  // The parameters of a file given a type it does not have.
  TVaradIvIO io(nullptr);
  io.LoadParamsFromFileAsType(folder.file("picture.jpg"), 3);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(io.Params->FileType, 0);
  EXPECT_EQ(io.LastFailure(), "WebP files are not read");

  // Headerless pixels have no signature: bytes that begin like one ("BA") are read as pixels.
  TVaradIvIO raw(nullptr);
  raw.IEBitmap->Allocate(2, 1, ie24RGB);
  const Bytes pixels = bytesOf("BA") + Bytes{1, 2, 3, 4};
  raw.LoadFromBuffer(pixels.data(), int32_t(pixels.size()), 21);
  EXPECT_FALSE(raw.Aborting) << raw.LastFailure();
  EXPECT_EQ(static_cast<const uint8_t*>(raw.IEBitmap->GetScanline(0))[1], 'A');
}

// An icon or cursor file whose directory header is none (a reserved word
// that is not 0, a type that is neither, no entries): loads under the file's
// name, by content and the parameters' load as its type fail with the
// reader's reason, and the picture stays as it was. Detection does not take
// such a file for an icon, so the parameters' load by content finds no type.
TEST(LastFailure, AnIconDirectoryThatIsNoneSaysWhy) {
  const Bytes image = Bytes{0, 0, 1, 0, 1, 0, 2, 2, 0, 0, 1, 0, 24, 0, 48, 0, 0, 0, 22, 0, 0, 0} + Bytes(48, 0);
  const auto header = [&](uint8_t reserved, uint8_t type, uint8_t count) {
    Bytes b = image;
    b[0] = reserved, b[2] = type, b[4] = count;
    return b;
  };
  const struct {
    const char* name;
    TIOFileType type;
    Bytes bytes;
    const char* reason;
  } kCases[] = {
      {"empty.ico", 6, header(0, 1, 0), "ICO: the directory lists no images"},
      {"empty.cur", 7, header(0, 2, 0), "CUR: the directory lists no images"},
      {"reserved.ico", 6, header(7, 1, 1), "ICO: the directory's reserved word is 7, not 0"},
      {"type.cur", 7, header(0, 9, 1), "CUR: the directory's type is 9, neither 1 (icon) nor 2 (cursor)"},
  };
  TempFolder folder;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    folder.write(c.name, c.bytes);
    TVaradIvIO io(nullptr);
    expectRefusedByNameAndContent(io, folder.file(c.name), c.reason);
    io.LoadParamsFromFileAsType(folder.file(c.name), c.type);
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(io.LastFailure(), c.reason);
    EXPECT_EQ(io.Params->FileType, 0);
    io.LoadParamsFromFile(folder.file(c.name));
    EXPECT_EQ(io.Params->FileType, 0);
  }
}

// Files that hold no picture, or a header that cannot be one, under their
// names and by content: refused with what is wrong, the values named, and
// the picture shown before is not passed off as the file's.
TEST(LastFailure, FilesWithoutAPictureSayWhy) {
  const Bytes bmpWidth0 = Bytes{'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0,
                                1, 0, 24, 0} + Bytes(28, 0);
  const Bytes gifHeader = bytesOf("GIF89a") + Bytes{1, 0, 1, 0, 0, 0, 0};
  const Bytes tiffHeader = {'I', 'I', 42, 0, 200, 0, 0, 0, 0, 0, 0, 0};
  TempFolder folder;
  expectEachRefused(folder, {
      {"width0.bmp", bmpWidth0, "BMP: width 0, height 4: the bitmap has no pixels"},
      {"trailer.gif", gifHeader + Bytes{0x3B},
       "GIF: no image in the file: the trailer at byte 13 comes before any image descriptor"},
      {"cut.tif", tiffHeader, "TIFF: the header points to a first directory at 200, beyond the 12-byte file"},
      {"negative.ppm", bytesOf("P6 -5 4 255"), "PNM: the width -5 has a sign; header numbers are unsigned"},
      {"letters.pgm", bytesOf("P5 4 four 255\n"), "PNM: the height \"four\" is not a decimal number"},
      {"huge.pbm", bytesOf("P4 99999999999 1\n"), "PNM: the width 99999999999 is beyond 2147483647"},
      // No probe takes it for a PNM; its start says it is one, and what is wrong.
      {"letters.bin", bytesOf("P6 abc 4 255\n"),
       "PNM: the width \"abc\" is not a decimal number; then no file type is known by the extension \".bin\""},
  });
}

// A TIFF whose header or first directory is damaged: detection takes it for
// no type, and says why in the TIFF reader's own words, so that the reason
// is the same under a TIFF name, under another name and by content. As a
// stream of the TIFF type, and for its parameters alone where a header
// already fails, the reader says so itself.
TEST(LastFailure, ADamagedTiffSaysWhatItsReaderSays) {
  // A little-endian header with its first directory at First, holding Tags as LONG values.
  const auto tiff = [](uint32_t first, std::vector<std::pair<uint16_t, uint32_t>> tags) {
    Bytes b = {'I', 'I', 42, 0, uint8_t(first), uint8_t(first >> 8), 0, 0, uint8_t(tags.size()), 0};
    for (auto [tag, value] : tags)
      b.insert(b.end(), {uint8_t(tag), uint8_t(tag >> 8), 4, 0, 1, 0, 0, 0, uint8_t(value), uint8_t(value >> 8), 0, 0});
    return padded(b, b.size() + 8, 0);
  };
  const char* const noDirectory = "TIFF: no image in the file: the header gives no first directory";
  const struct {
    const char* name;
    Bytes bytes;
    const char* reason;
    bool paramsFail;  // its parameters alone fail too
  } kCases[] = {
      {"offset 0", tiff(0, {{256, 4}, {257, 4}}), noDirectory, false},
      {"offset 0, big-endian", padded(Bytes{'M', 'M', 0, 42, 0, 0, 0, 0}, 40, 0), noDirectory, false},
      {"offset 0, header alone", Bytes{'I', 'I', 42, 0, 0, 0, 0, 0}, noDirectory, false},
      {"offset 8, header alone", Bytes{'I', 'I', 42, 0, 8, 0, 0, 0},
       "TIFF: the header points to a first directory at 8, beyond the 8-byte file", false},
      {"cut within the header", Bytes{'I', 'I', 42, 0, 8}, "TIFF: the file ends within its 8-byte header", true},
      {"empty first directory", tiff(8, {}), "TIFF: the first directory, at 8, is empty or cut short", false},
      {"no ImageLength", tiff(8, {{256, 4}, {259, 1}}),
       "TIFF: image of 4 x 0 pixels: the directory gives no ImageLength", false},
      {"no size at all", tiff(8, {{259, 1}, {262, 1}}),
       "TIFF: image of 0 x 0 pixels: the directory gives no ImageWidth or ImageLength", false},
      {"BigTIFF", padded(Bytes{'I', 'I', 43, 0, 8, 0, 0, 0, 16}, 64, 0), "TIFF: BigTIFF files are not read", true},
  };
  TempFolder folder;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    folder.write("damaged.tif", c.bytes);
    folder.write("damaged.bin", c.bytes);
    TVaradIvIO io(nullptr);
    expectRefusedByNameAndContent(io, folder.file("damaged.tif"), c.reason);
    expectRefusedByNameAndContent(io, folder.file("damaged.bin"),
                                  std::string(c.reason) + "; then no file type is known by the extension \".bin\"");
    io.LoadFromBuffer(c.bytes.data(), int32_t(c.bytes.size()), 1);
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(io.LastFailure(), c.reason);
    io.LoadParamsFromFileAsType(folder.file("damaged.bin"), 1);
    EXPECT_EQ(io.Aborting, c.paramsFail);
    EXPECT_EQ(io.LastFailure(), c.paramsFail ? c.reason : "");
  }
}

TEST(LastFailure, AWorkersReasonIsReadAfterTheFinish) {
  TempFolder folder;
  folder.write("broken.png", brokenPng());
  TIEBitmap mine;
  TVaradIvIO io(nullptr);
  io.AttachIEBitmap(&mine);
  io.AsyncMode = true;
  io.LoadFromFile(folder.file("broken.png"));
  io.WaitThreads(false);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(io.LastFailure(), "PNG: IHDR: CRC error");
}

}  // namespace
