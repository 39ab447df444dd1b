// The preset pictures: four complete PNG files of the published sizes and
// kinds, valid for an independent checker, and a list that exists only
// between the library's static set-up and its finalisation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "imaging/io/iepresetim.h"
#include "tests/support/testsupport.h"

namespace {

// PNG numbers are big-endian: 00 00 00 A2 is 162.
uint32_t u32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The data pointer leads into the file's own bytes and nothing is copied, so a chunk is valid only
// while the picture is.
struct Chunk {
  std::string type;
  const uint8_t* data;
  uint32_t length;
};

// The chunks of a PNG file, walked by their lengths; empty when the walk
// does not end exactly with IEND at Size.
std::vector<Chunk> chunksOf(const uint8_t* file, size_t size) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<Chunk> out;
  if (size < 8 || std::memcmp(file, kSignature, 8) != 0) return {};
  size_t pos = 8;
  // 12 bytes is the smallest chunk: four each for length, type and checksum. The checksum is
  // stepped over here and left to pngcheck.
  while (pos + 12 <= size) {
    const uint32_t length = u32(file + pos);
    // The length comes from the file, so it is tested before the chunk is stored, and no stored
    // chunk reaches past the end.
    if (pos + 12 + length > size) return {};
    out.push_back({std::string(reinterpret_cast<const char*>(file + pos + 4), 4), file + pos + 8, length});
    pos += 12 + length;
    // IEND with bytes behind it fails the walk, which catches a DataSize that is too large.
    if (out.back().type == "IEND") return pos == size ? out : std::vector<Chunk>{};
  }
  // The bytes ran out before an IEND was met, as they do when DataSize is too small.
  return {};
}

TEST(PresetImages, FourPngFilesOfThePublishedSizes) {
  ASSERT_NE(IEPresetImages, nullptr);
  ASSERT_EQ(IEPresetImages->Count(), 4);
  const struct {
    int32_t dataSize;
    uint32_t width, height;
    uint8_t colorType;
    int transparentEntries;  // -1: no tRNS chunk
    TRect rect;
  } kEntries[] = {
      {9376, 162, 159, 6, -1, {18, 29, 140, 119}},
      {1055, 112, 100, 2, -1, {13, 1, 95, 98}},
      {1252, 163, 108, 3, 1, {30, 14, 147, 92}},
      {3329, 150, 150, 3, -1, {17, 17, 131, 131}},
  };
  const bool pngcheck = std::system("command -v pngcheck >/dev/null 2>&1") == 0;
  const std::string dir = vep::test::makeTempDir("presets");
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const auto* entry = static_cast<TIEPresetImage*>(IEPresetImages->Get(i));
    const auto& e = kEntries[i];
    EXPECT_EQ(entry->DataSize, e.dataSize);
    EXPECT_EQ(entry->FileType, 8);
    EXPECT_EQ(entry->Rect.Left, e.rect.Left);
    EXPECT_EQ(entry->Rect.Top, e.rect.Top);
    EXPECT_EQ(entry->Rect.Right, e.rect.Right);
    EXPECT_EQ(entry->Rect.Bottom, e.rect.Bottom);
    const std::vector<Chunk> chunks = chunksOf(entry->Data, size_t(entry->DataSize));
    // Header, image data and end are the least a PNG can have. An empty list means the walk
    // failed, and the assertion stops before chunks[0] is read.
    ASSERT_GE(chunks.size(), 3u) << "a PNG file that ends with IEND just at DataSize";
    ASSERT_EQ(chunks[0].type, "IHDR");
    EXPECT_EQ(u32(chunks[0].data), e.width);
    EXPECT_EQ(u32(chunks[0].data + 4), e.height);
    // Width and height fill the first eight bytes of IHDR; the bit depth is byte 8 and the colour
    // type byte 9.
    EXPECT_EQ(chunks[0].data[8], 8) << "bit depth";
    EXPECT_EQ(chunks[0].data[9], e.colorType);
    int transparent = -1;
    // In a palette picture tRNS holds one byte for each palette entry it covers, so its length is
    // the number of entries.
    for (const Chunk& c : chunks)
      if (c.type == "tRNS") transparent = int(c.length);
    EXPECT_EQ(transparent, e.transparentEntries);

    if (!pngcheck) continue;
    const std::string file = dir + "/preset" + std::to_string(i) + ".png";
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before pngcheck opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(entry->Data), entry->DataSize);
    EXPECT_EQ(std::system(("pngcheck -q '" + file + "' >/dev/null 2>&1").c_str()), 0) << "pngcheck refuses it";
  }
  std::filesystem::remove_all(dir);
  // The skip comes last so that the checks above have run even without the tool.
  if (!pngcheck) GTEST_SKIP() << "pngcheck is not installed: the files were not checked by it";
}

TEST(PresetImages, GoneAfterTheFinalisation) {
  IEPresetImagesStaticFinal();
  EXPECT_EQ(IEPresetImages, nullptr);
  IEPresetImagesStaticFinal();  // twice: nothing
  // The list is global to the process, so it is made again here; tests that run later would
  // otherwise find a null pointer.
  IEPresetImagesStaticInit();
  ASSERT_NE(IEPresetImages, nullptr);
  EXPECT_EQ(IEPresetImages->Count(), 4);
}

}  // namespace
