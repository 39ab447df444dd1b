// Bitmaps: row layouts of every pixel format, palettes, resizing and conversion.
#include <gtest/gtest.h>

#include <vector>

#include "tests/platform/graphics/pixels.h"

namespace {

// Checks TBitmap at two levels: raw storage, through scan lines, pixel values and palette entries,
// and colours, through pixel colours and canvases. Most tests build a small bitmap, write through
// one route and read back through another, so that packing, palette lookup and conversion have to
// agree. The later tests turn to what hangs off a bitmap: its palette handle, its change
// notifications and the device contexts drawing on it. Each test makes its own bitmaps, so the
// order of the tests does not matter.
TEST(Bitmap, RowLayoutOfEachPixelFormat) {
  // Pixel 1 of the top row gets the value; the bytes of row 0 show where it went.
  const struct {
    TPixelFormat pf;
    // Rows are padded to whole 4-byte units: 5 pixels of 24 bits take 15 bytes, stored as 16, and
    // 5 of 4 bits take 20 bits, stored as 4 bytes.
    int rowBytes;  // for a width of 5
    uint32_t value;
    // Below 8 bits the leftmost pixel sits in the highest bits, so pixel 1 is 0x40 at 1 bit and
    // the low half of the byte at 4 bits. Wider values are stored low byte first.
    std::vector<uint8_t> head;  // first bytes of row 0, pixel 0 holding 0
  } kCases[] = {
      {pf1bit, 4, 1, {0x40}},
      {pf4bit, 4, 0x5, {0x05}},
      {pf8bit, 8, 0x2A, {0x00, 0x2A}},
      {pf15bit, 12, 0x08CA, {0x00, 0x00, 0xCA, 0x08}},
      {pf16bit, 12, 0x11AA, {0x00, 0x00, 0xAA, 0x11}},
      {pf24bit, 16, 0x123456, {0, 0, 0, 0x56, 0x34, 0x12}},
      {pf32bit, 20, 0x00123456, {0, 0, 0, 0, 0x56, 0x34, 0x12, 0x00}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(int(c.pf));
    TBitmap b(5, 3, c.pf);
    EXPECT_EQ(b.RowBytes(), c.rowBytes);
    // Clearing every row first keeps the expected bytes, and the 0 read at (1, 1), independent of
    // what a new bitmap holds.
    for (int y = 0; y < 3; ++y) std::fill_n(b.ScanLine(y), b.RowBytes(), 0);
    b.SetPixelValue(1, 0, c.value);
    const uint8_t* row = b.ScanLine(0);
    EXPECT_EQ(std::vector<uint8_t>(row, row + c.head.size()), c.head);
    EXPECT_EQ(b.GetPixelValue(1, 0), c.value);
    EXPECT_EQ(b.GetPixelValue(1, 1), 0u) << "row 0 is the top row, nothing else changed";
  }
}

TEST(Bitmap, ColoursOfPackedFormats) {
  const struct {
    TPixelFormat pf;
    // Five-bit channels lose their low three bits, so 0x34 reads back as 0x30. The 16-bit format
    // has six bits for green and keeps 0x34.
    COLORREF in, out;
  } kCases[] = {
      {pf15bit, RGB(0x12, 0x34, 0x56), RGB(0x10, 0x30, 0x50)},
      {pf16bit, RGB(0x12, 0x34, 0x56), RGB(0x10, 0x34, 0x50)},
      {pf24bit, RGB(0x12, 0x34, 0x56), RGB(0x12, 0x34, 0x56)},
      {pf32bit, RGB(0x12, 0x34, 0x56), RGB(0x12, 0x34, 0x56)},
      {pf4bit, RGB(250, 5, 5), RGB(255, 0, 0)},  // nearest palette colour
      {pf1bit, RGB(200, 200, 200), RGB(255, 255, 255)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(int(c.pf));
    TBitmap b(2, 2, c.pf);
    b.SetPixelColor(1, 1, c.in);
    EXPECT_EQ(b.GetPixelColor(1, 1), c.out);
  }
}

TEST(Bitmap, ScanLineOutsideTheBitmapRaises) {
  TBitmap b(4, 2, pf24bit);
  EXPECT_THROW(b.ScanLine(-1), EInvalidGraphicOperation);
  EXPECT_THROW(b.ScanLine(2), EInvalidGraphicOperation);
  TBitmap empty;
  EXPECT_THROW(empty.ScanLine(0), EInvalidGraphicOperation);
  // Pixel access outside reads 0 and writes nothing.
  b.SetPixelColor(9, 9, 0x123456);
  EXPECT_EQ(b.GetPixelColor(-1, 0), 0u);
}

TEST(Bitmap, RefusesSizesItCannotHold) {
  // At 4 bytes a pixel this would need 40,000,000,000 bytes, more than 32-bit size arithmetic can
  // express.
  EXPECT_THROW(TBitmap(100000, 100000, pf32bit), EOutOfMemory);
  TBitmap b(2, 2);
  EXPECT_THROW(b.SetSize(200000, 200000), EOutOfMemory);
  EXPECT_EQ(b.Width(), 2) << "a refused resize keeps the bitmap";
  // Through handles the refusal is a null handle, and no handle is left behind.
  const int live = LiveGdiObjectCount();
  EXPECT_EQ(CreateCompatibleBitmap(nullptr, 100000, 100000), nullptr);
  EXPECT_EQ(CreateBitmap(100000, 100000, 1, 32, nullptr), nullptr);
  EXPECT_EQ(LiveGdiObjectCount(), live);
}

TEST(Bitmap, ResizeKeepsTopLeftAndFillsWhite) {
  auto b = gfxtest::blank(3, 2, RGB(1, 2, 3), pf24bit);
  // Row length grows from 12 to 16 bytes here, so the old pixels keep their places only if they
  // are moved row by row.
  b->SetSize(5, 4);
  EXPECT_EQ(b->GetPixelColor(2, 1), RGB(1, 2, 3));
  EXPECT_EQ(b->GetPixelColor(4, 3), 0xFFFFFFu);
  EXPECT_EQ(b->GetPixelColor(0, 2), 0xFFFFFFu);
  b->SetWidth(1);
  EXPECT_EQ(b->Width(), 1);
  EXPECT_EQ(b->GetPixelColor(0, 0), RGB(1, 2, 3));
}

TEST(Bitmap, PixelFormatChangeConvertsColours) {
  auto b = gfxtest::blank(4, 4, RGB(255, 0, 0), pf24bit);
  b->SetPixelColor(3, 3, RGB(0, 0, 128));
  // The conversions run one after another on the same bitmap, so a colour lost in one step would
  // show in the later ones.
  for (TPixelFormat pf : {pf32bit, pf8bit, pf4bit, pf24bit}) {
    SCOPED_TRACE(int(pf));
    b->SetPixelFormat(pf);
    EXPECT_EQ(b->PixelFormat(), pf);
    EXPECT_EQ(b->GetPixelColor(0, 0), RGB(255, 0, 0));
  }
  b->SetPixelFormat(pf1bit);
  EXPECT_TRUE(b->Monochrome());
  // Dark blue is nearer to black than to white, the only two colours left.
  EXPECT_EQ(b->GetPixelColor(3, 3), 0u);
}

TEST(Bitmap, PaletteOfIndexedFormats) {
  TBitmap b(2, 2, pf8bit);
  ASSERT_EQ(b.PaletteSize(), 256);
  PALETTEENTRY grey[2] = {{10, 20, 30, 0}, {40, 50, 60, 0}};
  // Of entries 254 to 257 only two exist. The clamp also matters for the source, since the array
  // holds just two.
  EXPECT_EQ(b.SetPaletteEntries(254, 4, grey), 2) << "entries past the end are not written";
  b.SetPixelValue(0, 0, 255);
  EXPECT_EQ(b.GetPixelColor(0, 0), RGB(40, 50, 60));
  PALETTEENTRY back[2];
  EXPECT_EQ(b.GetPaletteEntries(254, 2, back), 2);
  EXPECT_EQ(back[0], grey[0]);
  EXPECT_EQ(TBitmap(2, 2, pf24bit).PaletteSize(), 0);
  // A custom palette survives a resize.
  b.SetSize(3, 3);
  EXPECT_EQ(b.GetPixelColor(0, 0), RGB(40, 50, 60));

  TBitmap mono(9, 1, pf1bit);
  EXPECT_TRUE(mono.Monochrome());
  EXPECT_EQ(mono.PaletteSize(), 2);

  // The palette's handle reads the entries as they are; it dies with the bitmap.
  EXPECT_EQ(TBitmap(2, 2, pf24bit).Palette(), nullptr);
  HPALETTE h = b.Palette();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(b.Palette(), h);
  EXPECT_EQ(GetObjectType(h), OBJ_PAL);
  // The bitmap owns this handle, so callers can neither delete it nor, on the next line, select it
  // as an ordinary object.
  EXPECT_FALSE(DeleteObject(h));
  EXPECT_EQ(SelectObject(b.Canvas(), h), nullptr);
  // Only entry 255 remains from that start, so one entry is written although eight are asked for
  // and the buffer has room for two.
  EXPECT_EQ(GetPaletteEntries(h, 255, 8, back), 1u);
  EXPECT_EQ(back[0], grey[1]);
  HPALETTE stale = nullptr;
  {
    TBitmap gone(1, 1, pf4bit);
    stale = gone.Palette();
  }
  EXPECT_EQ(GetPaletteEntries(stale, 0, 2, back), 0u);
  EXPECT_EQ(GetObjectType(stale), 0);
}

TEST(Bitmap, HandleTypeAndTransparency) {
  TBitmap b(3, 3);
  EXPECT_EQ(b.PixelFormat(), pfDevice);
  EXPECT_EQ(b.HandleType(), bmDDB);
  b.SetHandleType(bmDIB);
  EXPECT_EQ(b.PixelFormat(), pf32bit);

  b.SetPixelColor(0, 2, RGB(9, 8, 7));
  // Rows count from the top, so in a bitmap 3 high the bottom-left pixel is (0, 2).
  EXPECT_EQ(b.TransparentColor(), TColor(RGB(9, 8, 7))) << "automatic: the bottom-left pixel";
  b.SetTransparentColor(clFuchsia);
  EXPECT_EQ(b.TransparentMode(), tmFixed);
  EXPECT_EQ(b.TransparentColor(), clFuchsia);
}

TEST(Bitmap, DrawingThroughItsCanvasReportsAChange) {
  TBitmap b(4, 4, pf24bit);
  int changes = 0;
  b.OnChange = [&](TObject*) { ++changes; };
  TCanvas* c = b.Canvas();
  c->Pixels(1, 1);
  EXPECT_EQ(changes, 0) << "reading changes nothing";
  c->FillRect(TRect(0, 0, 2, 2));
  EXPECT_EQ(changes, 1);
  c->FillRect(TRect(10, 10, 12, 12));
  EXPECT_EQ(changes, 1) << "nothing landed on the bitmap";
  BitBlt(c, 0, 0, 2, 2, c, 2, 2, SRCCOPY);
  EXPECT_EQ(changes, 2);
  b.SetModified(false);
  EXPECT_FALSE(b.Modified());
  b.SetModified(true);
  // Going from 2 to 3 also shows that clearing the flag above did not notify.
  EXPECT_EQ(changes, 3);
}

TEST(Bitmap, AssignCopiesPixelsAndCanvasOutlivesBitmap) {
  auto src = gfxtest::blank(2, 2, RGB(5, 6, 7), pf8bit);
  TBitmap copy;
  copy.Assign(src.get());
  EXPECT_EQ(copy.PixelFormat(), pf8bit);
  src->SetPixelColor(0, 0, 0);
  // The untouched source pixel serves as the reference because an 8-bit palette may hold only a
  // near match for RGB(5, 6, 7).
  EXPECT_EQ(copy.GetPixelColor(0, 0), src->GetPixelColor(1, 1));

  // Contexts drawing on a bitmap that goes away draw nothing afterwards.
  HDC dc = CreateCompatibleDC(nullptr), other = CreateCompatibleDC(nullptr);
  HBITMAP h = CreateCompatibleBitmap(dc, 4, 4);
  SelectObject(dc, h);
  SelectObject(other, h);
  BitmapOfHandle(h)->Canvas();
  EXPECT_TRUE(DeleteObject(h));
  // Deleting the bitmap has to clear the target of both contexts it was selected into; the fill
  // below then succeeds without a surface to write to.
  EXPECT_EQ(dc->Target(), nullptr);
  EXPECT_EQ(other->Target(), nullptr);
  EXPECT_TRUE(PatBlt(dc, 0, 0, 4, 4, BLACKNESS));
  DeleteDC(dc);
  DeleteDC(other);
}

}  // namespace
