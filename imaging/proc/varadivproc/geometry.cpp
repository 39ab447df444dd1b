// Canvas resize, clear and fill, crops, mirroring, inversion and bitmap
// comparison.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/proc/varadivproc.h"
#include "imaging/proc/varadivproc/internal.h"
#include "imaging/proc/varadivproc/turns.h"

using ie::detail::KeepAccess;
using ie::detail::ProgressSink;
using ie::detail::row;

// X2 and Y2 are exclusive: X1 = -5 with X2 = 3 fills columns 0 to 2. Pixel formats other than
// ie24RGB and ie1g are left as they are.
void IEFillRect(TIEBitmap* Bitmap, int X1, int Y1, int X2, int Y2, const TIERGB& Color,
                const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  TIEPixelFormat pf = Bitmap->GetPixelFormat();
  if (pf != ie24RGB && pf != ie1g) return;
  // Clipped on every side: a rectangle starting left of or above the bitmap
  // must not write before its rows.
  X1 = std::max(X1, 0);
  Y1 = std::max(Y1, 0);
  X2 = std::min(X2, Bitmap->GetWidth());
  Y2 = std::min(Y2, Bitmap->GetHeight());
  if (X2 <= X1 || Y2 <= Y1) return;
  KeepAccess keep(*Bitmap, iemReadWrite);
  ProgressSink progress{OnProgress, Sender};
  // Rows done x 100 / (rows + 0.5), as every operation reports: dividing by the
  // rows less a half would report 105 % on the last of ten rows and 200 % for a
  // single row; 100 is the finish event's to report.
  const double rows = Y2 - Y1;
  for (int y = Y1; y < Y2; ++y) {
    uint8_t* r = row(*Bitmap, y);
    if (pf == ie24RGB) {
      for (int x = X1; x < X2; ++x) std::memcpy(r + 3 * size_t(x), &Color, 3);
      // The last of ten rows reports 1000 / 10.5 = 95, a single row 100 / 1.5 = 66. The 1-bit
      // branch reports nothing.
      progress.report(int((y - Y1 + 1) * 100 / (rows + 0.5)));
    } else {
      // One bit holds no colour, so red alone decides: any non-zero red sets the pixel, whatever
      // green and blue are.
      for (int x = X1; x < X2; ++x) IESetBit(r, x, Color.r != 0);
    }
  }
}

// Rect gets inclusive corners, unlike the exclusive ones of IEFillRect: a lone non-zero alpha at
// (3, 2) gives 3, 2, 3, 2. Without an alpha channel it is the whole image. Bitmap must not be
// null.
void IEAlphaBoundingRect(TIEBitmap* Bitmap, TRect& Rect) {
  int w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  Rect = TRect(0, 0, w - 1, h - 1);
  if (!Bitmap->HasAlphaChannel()) return;
  TIEBitmap* alpha = Bitmap->GetAlphaChannel();
  KeepAccess keep(*alpha, iemRead);
  // Each bound starts beyond the opposite edge, so the first non-zero pixel replaces all four.
  int left = w, right = -1, top = h, bottom = -1;
  for (int y = 0; y < h; ++y) {
    const uint8_t* r = row(*alpha, y);
    for (int x = 0; x < w; ++x) {
      if (r[x] == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      // Rows are visited downwards, so top is set once, by the first row with a hit, while bottom
      // keeps being overwritten until the last one.
      if (top == h) top = y;
      bottom = y;
    }
  }
  // With alpha zero everywhere the start values remain: a 10 x 8 image gives 10, 8, -1, -1. Crop
  // computes a width of -10 from that and returns without a change.
  Rect = TRect(left, top, right, bottom);
}

void IEFlipBitmap(TIEBitmap* Bitmap, uint8_t Direction) {
  if (!Bitmap) return;
  using ie::detail::Turn;
  // Only 1 mirrors top to bottom; every other Direction value mirrors left to right.
  ie::detail::turnInPlace(*Bitmap, Direction == 1 ? Turn::mirrorTopBottom : Turn::mirrorLeftRight, true);
}

void IEInvertBitmap(TIEBitmap* Bitmap) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  KeepAccess keep(*Bitmap, iemReadWrite);
  // The count comes from the row length, not the width, so padding after the last pixel is
  // inverted too.
  int words = Bitmap->GetRowLen() / 2;
  for (int y = 0; y < Bitmap->GetHeight(); ++y) IEInvertBytes(Bitmap->GetScanline(y), words * 2);
}

bool IEBitmapsEqual(TIEBitmap* A, TIEBitmap* B) {
  // Two null pointers count as equal, a null and a bitmap do not.
  if (!A || !B) return A == B;
  if (A->GetWidth() != B->GetWidth() || A->GetHeight() != B->GetHeight() ||
      A->HasAlphaChannel() != B->HasAlphaChannel())
    return false;
  auto rowsEqual = [](TIEBitmap& a, TIEBitmap& b) {
    // A's row length is compared; rows of a different format are never equal.
    if (a.GetRowLen() != b.GetRowLen()) return false;
    std::vector<uint8_t> ra(size_t(a.GetRowLen()));
    KeepAccess ka(a, iemRead), kb(b, iemRead);
    for (int y = 0; y < a.GetHeight(); ++y) {
      // A's row is copied out before B's is fetched, so the comparison does not rely on A's
      // pointer outliving the second GetScanline.
      std::memcpy(ra.data(), a.GetScanline(y), ra.size());
      if (std::memcmp(ra.data(), b.GetScanline(y), ra.size()) != 0) return false;
    }
    return true;
  };
  if (!rowsEqual(*A, *B)) return false;
  // Both bitmaps have an alpha channel or neither does, as checked above, so asking A is enough.
  return !A->HasAlphaChannel() || rowsEqual(*A->GetAlphaChannel(), *B->GetAlphaChannel());
}

// ---------------------------------------------------------------------------
// The component's operations

void TVaradIvProc::ImageResize(int32_t NewWidth, int32_t NewHeight, TIEHorizontalAlign HorizAlign,
                               TIEVerticalAlign VertAlign, int32_t FillAlpha) {
  refreshPicture();
  if (!bitmap_ || NewWidth <= 0 || NewHeight <= 0) return;
  // An unchanged size leaves before the undo step is saved, so it adds no entry.
  if (NewWidth == bitmap_->GetWidth() && NewHeight == bitmap_->GetHeight()) return;
  if (AutoUndo) SaveUndoCaptioned("ImageResize " + IEIntToStrA(NewWidth) + "," + IEIntToStrA(NewHeight), ieuImage);
  // An image of at most 1 x 1 is first wiped to the background, so its single pixel does not show
  // up in the enlarged canvas.
  if (bitmap_->GetWidth() < 2 && bitmap_->GetHeight() < 2) Clear();
  if (FillAlpha < 255) bitmap_->GetAlphaChannel();
  bitmap_->Resize(NewWidth, NewHeight, double(uint32_t(GetBackground())), FillAlpha, HorizAlign, VertAlign);
  Update();
  DoFinishWork();
}

void TVaradIvProc::Clear() {
  refreshPicture();
  if (!bitmap_) return;
  if (AutoUndo) SaveUndoCaptioned("Clear", ieuImage);
  bitmap_->Fill(double(uint32_t(GetBackground())));
  Update();
  DoFinishWork();
}

void TVaradIvProc::Fill(const TIERGB& Color) {
  int x1, y1, x2, y2;
  TIEBitmap* work = nullptr;
  TIEMask* mask = nullptr;
  // On failure nothing has been drawn and EndSelectionOp is not called. On success work and mask
  // must be handed to it after the drawing.
  if (!BeginSelectionOp(ieFormatSet({ie1g, ie24RGB}), x1, y1, x2, y2, "Fill", work, mask)) return;
  IEFillRect(work, x1, y1, x2, y2, Color, OnProgress, this);
  EndSelectionOp(work, mask);
  DoFinishWork();
}

void TVaradIvProc::Crop(int X1, int Y1, int X2, int Y2) {
  refreshPicture();
  if (!bitmap_ || bitmap_->IsEmpty()) return;
  int w = bitmap_->GetWidth(), h = bitmap_->GetHeight();
  // The corners are inclusive, so w - 1 and h - 1 mean the whole image: no undo step, no update.
  if (X1 == 0 && Y1 == 0 && X2 == w - 1 && Y2 == h - 1) return;
  // Computed in 64 bits because the corners may lie anywhere: X1 = -1 with X2 = 2147483647 makes
  // 2147483649 columns, which would overflow an int before the test below could refuse it.
  int64_t nw = int64_t(X2) - X1 + 1, nh = int64_t(Y2) - Y1 + 1;
  // A rectangle turned inside out has nothing to keep.
  if (nw < 1 || nh < 1 || nw > INT32_MAX || nh > INT32_MAX) return;
  if (AutoUndo) SaveUndoCaptioned("Crop", ieuImage);
  TIEBitmap cut;
  cut.Location = ieMemory;
  if (!cut.Allocate(int(nw), int(nh), bitmap_->GetPixelFormat())) return;
  // The part outside the image, if the rectangle reaches beyond it, shows the background.
  if (bitmap_->GetPixelFormat() == ie1g || bitmap_->GetPixelFormat() == ie24RGB)
    cut.Fill(double(uint32_t(GetBackground())));
  else
    cut.Fill(0);
  bitmap_->CopyPaletteTo(&cut);
  bitmap_->CopyRectTo(&cut, X1, Y1, 0, 0, int(nw), int(nh));
  TIEBitmap* alphaCut = nullptr;
  if (bitmap_->HasAlphaChannel()) {
    alphaCut = TIEBitmap::CreateSized(int(nw), int(nh), ie8g);
    // Parts of the rectangle beyond the image keep alpha 0, which IEAlphaBoundingRect counts as
    // empty.
    alphaCut->Fill(0);
    bitmap_->GetAlphaChannel()->CopyRectTo(alphaCut, X1, Y1, 0, 0, int(nw), int(nh));
  }
  // Colour and alpha have both been cut out by now; copying back any earlier would replace the
  // image the alpha cut still reads from.
  bitmap_->CopyFromTIEBitmap(&cut);
  if (alphaCut) {
    bitmap_->GetAlphaChannel()->CopyFromTIEBitmap(alphaCut);
    bitmap_->GetAlphaChannel()->Full = false;
    delete alphaCut;
  }
  Update();
  DoFinishWork();
}

void TVaradIvProc::CropToAlpha() {
  refreshPicture();
  if (!bitmap_ || bitmap_->IsEmpty()) return;
  TRect r;
  IEAlphaBoundingRect(bitmap_, r);
  bool saved = AutoUndo;
  // The crop runs with AutoUndo off and so saves no undo step. The caller's setting is put back on
  // both ways out, including when the crop throws.
  AutoUndo = false;
  try {
    CropToRect(r);
  } catch (...) {
    AutoUndo = saved;
    throw;
  }
  AutoUndo = saved;
}
