// Why a load or save failed, as the component's caller reads it beside
// Aborting: the codec's own reason first, what followed from it after, and
// never a reason left by an earlier operation.
#include <gtest/gtest.h>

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
