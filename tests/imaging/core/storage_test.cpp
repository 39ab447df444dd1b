// Bitmap storage: where an image lives, file-backed rows, and moving or
// resizing the storage without losing pixels.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "imaging/core/ravovirov.h"
#include "imaging/core/ravovirov/helpers.h"
#include "imaging/io/varadivio.h"
#include "platform/files.h"
#include "platform/graphics.h"
#include "tests/support/testsupport.h"

namespace {

// A folder of its own as the library's temporary folder, for as long as it lives.
class OwnTempFolder {
 public:
  OwnTempFolder() : saved_(IETempFolder), folder_(vep::test::makeTempDir("imgtemp")) { IETempFolder = folder_ + "/"; }
  ~OwnTempFolder() {
    IETempFolder = saved_;
    std::system(("rm -rf '" + folder_ + "'").c_str());
  }
  const std::string& folder() const { return folder_; }

 private:
  std::string saved_, folder_;
};

std::vector<std::string> namesIn(const std::string& Folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(Folder.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

// The sizes of the files in Folder that process Pid holds open, named there or not.
std::vector<int64_t> heldFilesIn(pid_t Pid, const std::string& Folder) {
  std::vector<int64_t> sizes;
  const std::string fds = "/proc/" + std::to_string(Pid) + "/fd";
  DIR* d = ::opendir(fds.c_str());
  if (!d) return sizes;
  while (dirent* e = ::readdir(d)) {
    const std::string link = fds + "/" + e->d_name;
    char target[4096];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    struct stat st {};
    if (n > 0 && std::string(target, size_t(n)).starts_with(Folder + "/") && ::stat(link.c_str(), &st) == 0)
      sizes.push_back(st.st_size);
  }
  ::closedir(d);
  return sizes;
}

// Deterministic bytes in every pixel byte of every row.
void paint(TIEBitmap& b) {
  for (int y = 0; y < b.GetHeight(); ++y) {
    auto* row = static_cast<uint8_t*>(b.GetScanline(y));
    for (int i = 0; i < b.GetRowLen(); ++i) row[i] = uint8_t(y * 31 + i * 7 + 1);
  }
}

std::vector<uint8_t> pixelsOf(TIEBitmap& b) {
  std::vector<uint8_t> out;
  int len = IEBitmapRowLen(b.GetWidth(), b.GetBitCount(), 8);
  for (int y = 0; y < b.GetHeight(); ++y) {
    auto* row = static_cast<const uint8_t*>(b.GetScanline(y));
    out.insert(out.end(), row, row + len);
  }
  return out;
}

TEST(BitmapStorage, LocationFollowsSizeAndMinFileSize) {
  TIEBitmap small;
  ASSERT_TRUE(small.Allocate(100, 100, ie24RGB));
  EXPECT_EQ(small.Location, ieMemory);

  OwnTempFolder temp;
  TIEBitmap filed;
  filed.MinFileSize = 0;
  ASSERT_TRUE(filed.Allocate(100, 100, ie24RGB));
  EXPECT_EQ(filed.Location, ieFile);
  EXPECT_EQ(heldFilesIn(::getpid(), temp.folder()), std::vector<int64_t>{30000});
  filed.FreeImage(true);
  EXPECT_TRUE(heldFilesIn(::getpid(), temp.folder()).empty()) << "the temporary file outlives its bitmap";
}

TEST(BitmapStorage, FileStorageHoldsTheSamePixelsAsMemory) {
  for (TIEPixelFormat pf : {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ieRGB48, ieCIELab, ie32RGB}) {
    SCOPED_TRACE(int(pf));
    TIEBitmap mem, file;
    mem.Location = ieMemory;
    file.MinFileSize = 0;
    ASSERT_TRUE(mem.Allocate(13, 7, pf));
    ASSERT_TRUE(file.Allocate(13, 7, pf));
    ASSERT_EQ(file.Location, ieFile);
    paint(mem);
    paint(file);
    EXPECT_EQ(pixelsOf(mem), pixelsOf(file));
    // And the other way: memory contents copied into the file survive a round trip.
    file.CopyFromTIEBitmap(&mem);
    EXPECT_EQ(pixelsOf(mem), pixelsOf(file));
  }
}

TEST(BitmapStorage, FileRowsAreValidUntilTheNextRowAccessUnlessLocked) {
  TIEBitmap b;
  b.MinFileSize = 0;
  ASSERT_TRUE(b.Allocate(8, 4, ie8g));
  b.Fill(0);
  auto* r1 = static_cast<uint8_t*>(b.GetScanline(1));
  r1[0] = 11;
  auto* r2 = static_cast<uint8_t*>(b.GetScanline(2));  // releases row 1, writing it back
  r2[0] = 22;
  EXPECT_EQ(b.GetPixel8(0, 1), 11);
  EXPECT_EQ(b.GetPixel8(0, 2), 22);

  auto* l1 = static_cast<uint8_t*>(b.LockScanline(1));
  auto* l3 = static_cast<uint8_t*>(b.LockScanline(3));
  l1[1] = 33;
  l3[1] = 44;
  b.UnlockScanline(1);
  b.UnlockScanline(3);
  EXPECT_EQ(b.GetPixel8(1, 1), 33);
  EXPECT_EQ(b.GetPixel8(1, 3), 44);
  EXPECT_EQ(b.FileBuffer().MappedCount(), 1);  // only the last GetScanline row
  b.UnmapAllRows();
  EXPECT_EQ(b.FileBuffer().MappedCount(), 0);
}

TEST(BitmapStorage, AllocateRefusesEmptySizesAndKeepsPixelsWhenUnchanged) {
  TIEBitmap b;
  EXPECT_FALSE(b.Allocate(0, 10, ie24RGB));
  EXPECT_FALSE(b.Allocate(0, 10, ie24RGB)) << "a repeated failure must not turn into success";
  EXPECT_FALSE(b.Allocate(10, 10, ieNoFormat));
  EXPECT_EQ(b.GetWidth(), 0);
  EXPECT_EQ(b.GetHeight(), 0);
  EXPECT_TRUE(b.IsEmpty());

  ASSERT_TRUE(b.Allocate(4, 4, ie8g));
  b.Fill(77);
  ASSERT_TRUE(b.Allocate(4, 4, ie8g));
  EXPECT_EQ(b.GetPixel8(3, 3), 77);
}

// Writers copy whole rows into files (BMP's rows, the 1-bit rows of PNG and TIFF): the bytes of a row
// that hold no pixel start as zeros, whatever the heap held there before.
TEST(BitmapStorage, RowPaddingStartsAsZeros) {
  const struct {
    TIEPixelFormat format;
    int width;
  } kCases[] = {{ie1g, 13}, {ie1g, 1}, {ie8g, 5}, {ie24RGB, 7}, {ie16g, 3}, {ieRGB48, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.width);
    const int64_t used = int64_t(c.width) * IEPixelFormat2BitCount[c.format] / 8;
    // The second bitmap gets the block the first one dirtied and gave back.
    for (int round = 0; round < 2; ++round) {
      TIEBitmap b(c.width, 6, c.format);
      ASSERT_LT(used, b.GetRowLen());
      for (int y = 0; y < 6; ++y) {
        auto* row = static_cast<uint8_t*>(b.GetScanline(y));
        for (int64_t i = used; i < b.GetRowLen(); ++i) EXPECT_EQ(row[i], 0) << "row " << y << ", byte " << i;
        std::memset(row, 0xA5, size_t(b.GetRowLen()));
      }
    }
  }
}

TEST(BitmapStorage, SetLocationKeepsPixelsPaletteAndAlpha) {
  TIEBitmap b;
  b.Location = ieMemory;
  ASSERT_TRUE(b.Allocate(9, 5, ie8p));
  paint(b);
  b.SetPaletteColor(3, IEMakeRGB(9, 8, 7));
  b.SetAlpha(2, 2, 100);
  std::vector<uint8_t> before = pixelsOf(b);

  b.MinFileSize = 0;
  b.SetLocation(ieFile);
  EXPECT_EQ(b.Location, ieFile);
  EXPECT_EQ(pixelsOf(b), before);
  b.MinFileSize = 1 << 30;
  b.SetLocation(ieMemory);
  EXPECT_EQ(b.Location, ieMemory);
  EXPECT_EQ(pixelsOf(b), before);
  EXPECT_EQ(b.GetPaletteColor(3), IEMakeRGB(9, 8, 7));
  EXPECT_EQ(b.GetAlpha(2, 2), 100);
}

TEST(BitmapStorage, ToolkitStorageAcceptsOnlyFormatsItCanHold) {
  TIEBitmap grey;
  grey.Location = ieTBitmap;
  ASSERT_TRUE(grey.Allocate(10, 10, ie16g));
  EXPECT_EQ(grey.GetPixelFormat(), ie8g);
  ASSERT_NE(grey.GetTBitmap(), nullptr);
  EXPECT_EQ(grey.GetTBitmap()->PixelFormat(), pf8bit);

  TIEBitmap cmyk;
  cmyk.Location = ieTBitmap;
  EXPECT_FALSE(cmyk.Allocate(10, 10, ieCMYK));
  EXPECT_TRUE(cmyk.IsEmpty());
}

TEST(BitmapStorage, MovingToAToolkitBitmapNeverLosesTheImage) {
  // A toolkit bitmap cannot hold CMYK rows: the image stays where it was.
  TIEBitmap cmyk;
  cmyk.Location = ieMemory;
  ASSERT_TRUE(cmyk.Allocate(5, 3, ieCMYK));
  paint(cmyk);
  std::vector<uint8_t> before = pixelsOf(cmyk);
  cmyk.SetLocation(ieTBitmap);
  EXPECT_EQ(cmyk.Location, ieMemory);
  EXPECT_EQ(cmyk.GetPixelFormat(), ieCMYK);
  EXPECT_EQ(pixelsOf(cmyk), before);

  // 16-bit grey becomes 8-bit grey there, keeping each word's high byte.
  TIEBitmap g16;
  g16.Location = ieMemory;
  ASSERT_TRUE(g16.Allocate(3, 2, ie16g));
  g16.Fill(0);
  g16.SetPixel16(2, 1, 0xAB12);
  g16.SetLocation(ieTBitmap);
  EXPECT_EQ(g16.GetPixelFormat(), ie8g);
  EXPECT_EQ(g16.GetPixel8(2, 1), 0xAB);

  // Colour rows and the palette go into the toolkit bitmap and come back.
  TIEBitmap rgb;
  rgb.Location = ieMemory;
  ASSERT_TRUE(rgb.Allocate(6, 4, ie24RGB));
  paint(rgb);
  before = pixelsOf(rgb);
  rgb.SetLocation(ieTBitmap);
  ASSERT_EQ(rgb.Location, ieTBitmap);
  EXPECT_EQ(pixelsOf(rgb), before);
  rgb.SetLocation(ieMemory);
  EXPECT_EQ(pixelsOf(rgb), before);
}

TEST(BitmapStorage, OutsideResizeOfTheToolkitBitmapGivesAnOpaqueAlphaChannel) {
  TIEBitmap b;
  b.Location = ieTBitmap;
  ASSERT_TRUE(b.Allocate(4, 4, ie24RGB));
  b.SetAlpha(0, 0, 10);
  b.GetTBitmap()->SetSize(6, 5);
  EXPECT_EQ(b.GetWidth(), 6);
  TIEBitmap* alpha = b.GetAlphaChannel();
  ASSERT_EQ(alpha->GetWidth(), 6);
  ASSERT_EQ(alpha->GetHeight(), 5);
  EXPECT_EQ(alpha->GetPixel8(0, 0), 255);
  EXPECT_EQ(alpha->GetPixel8(5, 4), 255);
  EXPECT_TRUE(alpha->Full);
}

TEST(BitmapStorage, OutsideGrowthOfTheToolkitBitmapIsSeenByRowsAndMoves) {
  TIEBitmap b;
  b.Location = ieTBitmap;
  ASSERT_TRUE(b.Allocate(4, 4, ie24RGB));
  TBitmap* tb = b.GetTBitmap();
  ASSERT_NE(tb, nullptr);
  tb->SetSize(6, 5);
  // No getter in between: the new bottom-right pixel is inside the image.
  b.SetPixelRGB(5, 4, IEMakeRGB(1, 2, 3));
  EXPECT_EQ(b.GetPixelRGB(5, 4), IEMakeRGB(1, 2, 3));

  tb->SetSize(7, 6);
  tb->ScanLine(5)[18] = 0x42;  // blue of pixel (6, 5)
  b.SetLocation(ieMemory);     // once copied at the old size, cutting these rows off
  EXPECT_EQ(b.Location, ieMemory);
  EXPECT_EQ(b.GetWidth(), 7);
  EXPECT_EQ(b.GetHeight(), 6);
  EXPECT_EQ(b.GetPixelRGB(6, 5).b, 0x42);
  EXPECT_EQ(b.GetPixelRGB(5, 4), IEMakeRGB(1, 2, 3));

  // Back to a size it had before the outside change.
  TIEBitmap back;
  back.Location = ieTBitmap;
  ASSERT_TRUE(back.Allocate(4, 4, ie8g));
  back.GetTBitmap()->SetSize(8, 8);
  back.SetWidth(4);
  back.SetHeight(4);
  EXPECT_EQ(back.GetWidth(), 4);
  EXPECT_EQ(back.GetHeight(), 4);

  // A caller's bitmap that was empty when it was taken in, and sized since.
  TBitmap later;
  TIEBitmap wrapper;
  wrapper.EncapsulateTBitmap(&later, true);
  later.SetPixelFormat(pf24bit);
  later.SetSize(2, 2);
  wrapper.Fill(clRed);
  EXPECT_EQ(later.ScanLine(1)[5], 255);
}

TEST(BitmapStorage, EncapsulatedToolkitBitmapIsReadInPlaceAndNotFreed) {
  TBitmap tb(3, 2, pf24bit);
  tb.ScanLine(1)[3] = 0x5A;
  {
    TIEBitmap b;
    b.EncapsulateTBitmap(&tb, true);
    EXPECT_EQ(b.Location, ieTBitmap);
    EXPECT_TRUE(b.TBitmapEncapsulated);
    EXPECT_EQ(b.GetPixelFormat(), ie24RGB);
    EXPECT_EQ(b.GetPixelRGB(1, 1).b, 0x5A);
    b.SetPixelRGB(2, 0, IEMakeRGB(1, 2, 3));
  }
  EXPECT_EQ(tb.ScanLine(0)[6], 3);  // written through, and still alive
}

TEST(BitmapStorage, ResizeAlignsOldContentAndFillsTheRest) {
  TIEBitmap b;
  b.Location = ieMemory;
  ASSERT_TRUE(b.Allocate(4, 4, ie8g));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) b.SetPixel8(x, y, uint8_t(10 + x));
  b.Resize(6, 4, 200, 255, iehCenter, ievTop);
  ASSERT_EQ(b.GetWidth(), 6);
  const uint8_t expected[6] = {200, 10, 11, 12, 13, 200};
  for (int x = 0; x < 6; ++x) EXPECT_EQ(b.GetPixel8(x, 2), expected[x]) << x;

  b.Resize(2, 2, 0, 255, iehRight, ievBottom);  // keeps the bottom-right corner
  EXPECT_EQ(b.GetPixel8(0, 0), 13);
  EXPECT_EQ(b.GetPixel8(1, 1), 200);
}

TEST(BitmapStorage, MoveRectMovesOnlyWhatIsInsideTheImage) {
  // Parts of the rectangle outside the image once came back as uninitialised
  // bytes, and a huge rectangle made a temporary of its size (and failed).
  const struct { const char* name; int x1, y1, x2, y2, dx, dy; const char* row; } kCases[] = {
      {"inside", 1, 0, 2, 0, 0, 0, "2374"},
      {"starts left of the image", -2, 0, 1, 0, 0, 0, "7712"},
      {"larger than the image", -5, -5, 1000000, 1000000, -4, -5, "7123"},
      {"huge", 0, 0, 2147483646, 2147483646, 1, 0, "7123"},
      {"moved out of the image", 0, 0, 3, 0, 4, 0, "7777"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TIEBitmap b;
    b.Location = ieMemory;
    ASSERT_TRUE(b.Allocate(4, 1, ie8g));
    for (int x = 0; x < 4; ++x) b.SetPixel8(x, 0, uint8_t(x + 1));
    b.MoveRect(c.x1, c.y1, c.x2, c.y2, c.dx, c.dy, 7);
    std::string row;
    for (int x = 0; x < 4; ++x) row += char('0' + b.GetPixel8(x, 0));
    EXPECT_EQ(row, c.row);
  }
}

TEST(BitmapStorage, SetWidthKeepsOverlapPaletteAndAlpha) {
  TIEBitmap b;
  b.Location = ieMemory;
  ASSERT_TRUE(b.Allocate(4, 3, ie8p));
  b.Fill(5);
  b.SetPaletteColor(5, IEMakeRGB(50, 60, 70));
  b.SetAlpha(1, 1, 9);
  b.SetWidth(2);
  b.SetHeight(5);
  EXPECT_EQ(b.GetPixel8(1, 2), 5);
  EXPECT_EQ(b.GetPaletteColor(5), IEMakeRGB(50, 60, 70));
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(b.GetAlphaChannel()->GetWidth(), 2);
  EXPECT_EQ(b.GetAlphaChannel()->GetHeight(), 5);
  EXPECT_EQ(b.GetAlpha(1, 1), 9);
}

TEST(BitmapStorage, RowAlignmentChangesOnlyInMemory) {
  TIEBitmap mem;
  mem.Location = ieMemory;
  ASSERT_TRUE(mem.Allocate(5, 3, ie24RGB));
  paint(mem);
  std::vector<uint8_t> before = pixelsOf(mem);
  mem.SetRowAlignment(8);
  EXPECT_EQ(mem.GetRowLen(), 15);
  EXPECT_EQ(pixelsOf(mem), before);

  TIEBitmap file;
  file.MinFileSize = 0;
  ASSERT_TRUE(file.Allocate(5, 3, ie24RGB));
  file.SetRowAlignment(8);
  EXPECT_EQ(file.GetRowLen(), 16);
}

TEST(BitmapStorage, LargeImagesSplitIntoBlocksOrGoToAFile) {
  struct Limit {
    explicit Limit(int64_t bytes) { ie::detail::setLargestMemoryBlock(bytes); }
    ~Limit() {
      ie::detail::setLargestMemoryBlock(-1);
      IEUseFileFallback = true;
    }
  };
  // 4000 rows of 4096 bytes: 16 MB, refused as one block but fine as four.
  {
    Limit limit(5000000);
    TIEBitmap b;
    b.Location = ieMemory;
    b.MinFileSize = int64_t(1) << 40;
    ASSERT_TRUE(b.Allocate(1365, 4000, ie24RGB));
    EXPECT_EQ(b.Location, ieMemory);
    EXPECT_TRUE(b.UsesBlockTable());
    EXPECT_EQ(b.BlockCount(), 4);
    for (int y : {0, 999, 1000, 2999, 3000, 3999}) b.SetPixelRGB(1364, y, IEMakeRGB(uint8_t(y), uint8_t(y >> 8), 7));
    for (int y : {0, 999, 1000, 2999, 3000, 3999})
      EXPECT_EQ(b.GetPixelRGB(1364, y), IEMakeRGB(uint8_t(y), uint8_t(y >> 8), 7)) << y;
    TIEBitmap copy;
    copy.MinFileSize = 0;
    copy.Assign(&b);
    EXPECT_EQ(copy.Location, ieFile);
    EXPECT_EQ(copy.GetPixelRGB(1364, 2999), IEMakeRGB(uint8_t(2999), uint8_t(2999 >> 8), 7));
  }
  // Blocks of under 10 MB are not worth more than four: the image goes to a file instead...
  {
    Limit limit(3000000);
    TIEBitmap b;
    b.Location = ieMemory;
    b.MinFileSize = int64_t(1) << 40;
    ASSERT_TRUE(b.Allocate(1365, 4000, ie24RGB));
    EXPECT_EQ(b.Location, ieFile);
    EXPECT_FALSE(b.UsesBlockTable());
  }
  // ...or, without the file fall-back, the allocation fails and leaves an empty bitmap.
  {
    Limit limit(3000000);
    IEUseFileFallback = false;
    TIEBitmap b;
    b.Location = ieMemory;
    b.MinFileSize = int64_t(1) << 40;
    EXPECT_FALSE(b.Allocate(1365, 4000, ie24RGB));
    EXPECT_TRUE(b.IsEmpty());
  }
}

TEST(BitmapStorage, BigPixelBlocksLieOnHugePageBoundariesAndGoBackWhole) {
  // Around the size from which one pixel block is mapped on a 2 MiB boundary: below it, at a whole
  // number of huge pages, and between two.
  const struct {
    int width, height;
    TIEPixelFormat format;
    uint8_t allocMethod;
  } kCases[] = {{4096, 2730, ie24RGB, 2}, {4096, 2731, ie24RGB, 2}, {2048, 8192, ie16g, 0},
                {6000, 4000, ie24RGB, 1}, {1001, 8011, ie32RGB, 2}};
  const size_t page = size_t(::sysconf(_SC_PAGESIZE));
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const uint8_t* first = nullptr;
    {
      TIEBitmap b;
      b.Location = ieMemory;
      b.MinFileSize = int64_t(1) << 40;
      b.AllocMethod = c.allocMethod;
      ASSERT_TRUE(b.Allocate(c.width, c.height, c.format));
      ASSERT_FALSE(b.UsesBlockTable());
      const int64_t bytes = int64_t(b.GetRowLen()) * c.height;
      // The rows may lie bottom-up: the block starts at the lower of the two end rows.
      first = std::min(static_cast<const uint8_t*>(b.GetScanline(0)),
                       static_cast<const uint8_t*>(b.GetScanline(c.height - 1)));
      EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 64, 0u);
      if (bytes >= (int64_t(32) << 20)) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % (uintptr_t(2) << 20), 0u);
        // Fresh from the system: zeroes, as the heap's zeroed blocks are.
        const auto* last = static_cast<const uint8_t*>(b.GetScanline(c.height - 1));
        EXPECT_TRUE(std::all_of(last, last + b.GetRowLen(), [](uint8_t v) { return v == 0; }));
      }
      // The two end rows, where a header kept beside the pixels would be overwritten.
      const auto ends = [&c](TIEBitmap& of) {
        std::vector<uint8_t> out;
        for (int y : {0, c.height - 1}) {
          const auto* row = static_cast<const uint8_t*>(of.GetScanline(y));
          out.insert(out.end(), row, row + of.GetRowLen());
        }
        return out;
      };
      for (int y : {0, c.height - 1}) std::memset(b.GetScanline(y), 0xA5 ^ y, size_t(b.GetRowLen()));
      const std::vector<uint8_t> written = ends(b);
      TIEBitmap copy;
      copy.MinFileSize = int64_t(1) << 40;
      copy.Assign(&b);
      EXPECT_EQ(ends(copy), written);
      // The storage moves with its block, which the other bitmap then frees.
      TIEBitmap moved;
      b.MoveStorageTo(&moved);
      EXPECT_EQ(std::min(static_cast<const uint8_t*>(moved.GetScanline(0)),
                         static_cast<const uint8_t*>(moved.GetScanline(c.height - 1))),
                first);
      EXPECT_EQ(ends(moved), written);
      if (bytes < (int64_t(32) << 20)) first = nullptr;  // heap memory may stay with the process
    }
    if (first) {
      // Every page of the mapping is gone, the one in front of the pixels too.
      unsigned char resident = 0;
      EXPECT_NE(::mincore(const_cast<uint8_t*>(first) - page, page, &resident), 0);
      EXPECT_NE(::mincore(const_cast<uint8_t*>(first), page, &resident), 0);
    }
  }
}

TEST(BitmapStorage, MemoryBeyondRamAndSwapIsRefusedNotPromised) {
  // Such an image once got a table of blocks the system could never fill.
  struct sysinfo si {};
  ASSERT_EQ(sysinfo(&si), 0);
  int64_t limit = int64_t((uint64_t(si.totalram) + uint64_t(si.totalswap)) * (si.mem_unit ? si.mem_unit : 1));
  const int width = 1 << 29;  // 512 MiB rows of ie8g
  int64_t rows = limit / width + 2;
  if (rows > 100000) GTEST_SKIP() << "more memory than this test can outgrow";
  IEUseFileFallback = false;
  TIEBitmap b;
  b.Location = ieMemory;
  b.MinFileSize = std::numeric_limits<int64_t>::max();
  EXPECT_FALSE(b.Allocate(width, int(rows), ie8g));
  EXPECT_TRUE(b.IsEmpty());
  IEUseFileFallback = true;
}

TEST(TemporaryFileBuffer, FileNameSizeMappingAndRemoval) {
  OwnTempFolder temp;
  TIEFileBuffer fb;
  ASSERT_TRUE(fb.AllocateFile("IMG", 30000));
  std::string name = ExtractFileName(fb.FileName());
  ASSERT_EQ(name.size(), 3 + 1 + 8 + 4) << name;
  EXPECT_EQ(name.substr(0, 4), "IMG-");
  EXPECT_EQ(name.substr(12), ".tmp");
  EXPECT_EQ(ExtractFilePath(fb.FileName()), temp.folder() + "/");
  EXPECT_EQ(heldFilesIn(::getpid(), temp.folder()), std::vector<int64_t>{30000});
  EXPECT_EQ(namesIn(temp.folder()), std::vector<std::string>{}) << "the file has a name a kill would leave behind";

  auto* w = static_cast<uint8_t*>(fb.Map(iemWrite, 4, 100));
  std::memcpy(w, "abcd", 4);
  fb.UnMap(w);
  auto* r = static_cast<uint8_t*>(fb.Map(iemRead, 4, 100));
  EXPECT_EQ(0, std::memcmp(r, "abcd", 4));
  std::memcpy(r, "zzzz", 4);
  fb.UnMap(r);  // read-only: not written back
  auto* again = static_cast<uint8_t*>(fb.Map(iemRead, 4, 100));
  EXPECT_EQ(0, std::memcmp(again, "abcd", 4));
  fb.UnMapAll();

  TIEFileBuffer other;
  ASSERT_TRUE(other.AllocateFile("IMG", 30000));
  fb.CopyTo(other, 0, 0);  // nothing
  auto* none = static_cast<uint8_t*>(other.Map(iemRead, 4, 100));
  EXPECT_EQ(0, std::memcmp(none, "\0\0\0\0", 4));
  other.UnMapAll();
  fb.CopyTo(other, 0, 30000);
  auto* copied = static_cast<uint8_t*>(other.Map(iemRead, 4, 100));
  EXPECT_EQ(0, std::memcmp(copied, "abcd", 4));
  other.UnMapAll();

  EXPECT_EQ(heldFilesIn(::getpid(), temp.folder()).size(), 2u);
  fb.DeAllocate();
  EXPECT_EQ(heldFilesIn(::getpid(), temp.folder()), std::vector<int64_t>{30000}) << "only the other one is left";
}

TEST(TemporaryFileBuffer, TheFileGoesWithItsProcessHoweverItEnds) {
  // File storage is for pictures larger than memory: a killed program must not leave them on disk.
  OwnTempFolder temp;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto* held = new TIEBitmap;  // still held when the kill comes
    held->MinFileSize = 0;
    const char ok = held->Allocate(100, 100, ie24RGB) && held->Location == ieFile ? 'y' : 'n';
    if (::write(ready[1], &ok, 1) != 1) std::_Exit(2);
    for (;;) ::pause();
  }
  // Ends the child should the test stop early; only ever a positive id (kill of -1 or 0 would
  // reach every process we may signal, or our whole group).
  struct Reap {
    pid_t pid;
    ~Reap() {
      if (pid <= 0) return;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reap{child};
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y') << "no file storage in " << temp.folder();
  EXPECT_EQ(heldFilesIn(child, temp.folder()), std::vector<int64_t>{30000});

  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  reap.pid = 0;
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(namesIn(temp.folder()), std::vector<std::string>{}) << "the killed process left its temporary file";
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(TemporaryFileBuffer, WhereNoFileCanBeNamelessItsNameGoesAtOnceAndOnlyOurs) {
  OwnTempFolder temp;
  const std::string name = temp.folder() + "/IMG-0000002A.tmp";
  const int fd = ie::detail::createThenUnlink(name);
  ASSERT_GE(fd, 0) << SysErrorMessage(errno);
  EXPECT_EQ(namesIn(temp.folder()), std::vector<std::string>{});
  EXPECT_EQ(::pwrite(fd, "abcd", 4, 0), 4);
  char back[4] = {};
  EXPECT_EQ(::pread(fd, back, 4, 0), 4);
  EXPECT_EQ(std::memcmp(back, "abcd", 4), 0);
  ::close(fd);

  // A name someone else holds (a file, or a link planted towards one) is refused, and what
  // was there stays as it was.
  const std::string theirs = temp.folder() + "/theirs.jpg";
  const struct {
    const char* what;
    bool link;
  } kTaken[] = {{"a file", false}, {"a link", true}};
  for (const auto& c : kTaken) {
    SCOPED_TRACE(c.what);
    std::ofstream(theirs) << "picture";
    if (c.link)
      ASSERT_EQ(::symlink(theirs.c_str(), name.c_str()), 0);
    else
      std::ofstream(name) << "picture";
    errno = 0;
    EXPECT_EQ(ie::detail::createThenUnlink(name), -1);
    EXPECT_EQ(errno, EEXIST);
    std::string kept;
    std::getline(std::ifstream(c.link ? theirs : name), kept);
    EXPECT_EQ(kept, "picture");
    struct stat st {};
    EXPECT_EQ(::lstat(name.c_str(), &st), 0) << "their name was taken away";
    ::unlink(name.c_str());
    ::unlink(theirs.c_str());
  }
}

TEST(TemporaryFileBuffer, AnUnwritableFolderFallsBackToMemory) {
  std::string saved = IETempFolder;
  IETempFolder = "/proc/no-such-folder/";
  TIEFileBuffer fb;
  EXPECT_FALSE(fb.AllocateFile("IMG", 100));
  TIEBitmap b;
  b.MinFileSize = 0;
  EXPECT_TRUE(b.Allocate(10, 10, ie24RGB));
  EXPECT_EQ(b.Location, ieMemory);
  IETempFolder = saved;
}

}  // namespace
