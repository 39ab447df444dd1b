// Zoom, scrolling and coordinates of TVaradIvView: the zoom per axis, the
// scroll origin and its limits, the visible source rectangle, the tables that
// convert between screen and bitmap columns, the scroll bars and the wheel,
// fitting and zooming to a point or the selection, smooth scrolling, and the
// navigator that frames the visible part in a second view.
#include <algorithm>
#include <cmath>

#include "imaging/view/varadivview.h"
#include "imaging/view/varadivview/internal.h"
#include "platform/windows.h"

using ie::view::roundInt;
using ie::view::truncInt;

namespace {
// Tables longer than this are not built: the conversions fall back to their
// formulas, so an absurd zoom cannot ask for gigabytes of table.
constexpr int64_t kMaxTableLength = int64_t(1) << 24;

// Bitmap columns of every screen column of the zoomed image and back, for
// screen columns 0..Zoomed + Dest. At zooms above 100 a bitmap column keeps
// its first screen column; below, a screen column shows the first bitmap
// column that falls on it. Each table is sized from the largest index it is
// written at.
bool buildAxis(double zoom, int32_t zoomed, int32_t dest, int32_t image, std::vector<int32_t>& s2b,
               std::vector<int32_t>& b2s) {
  s2b.clear();
  b2s.clear();
  // The highest screen column the tables must answer for. A false return may leave the vectors
  // empty, and the caller then clears the tables of both axes.
  const int64_t j = int64_t(zoomed) + dest;
  if (j < 0 || j > kMaxTableLength || image <= 0 || zoom <= 0) return false;
  const int32_t last = image - 1;
  if (zoom > 100) {
    // At zoom 200 with j = 7, maxB is 3: s2b becomes 0, 0, 1, 1, 2, 2, 3, 3 and b2s becomes 0, 2,
    // 4, 6.
    const int64_t maxB = int64_t(std::trunc(double(j) * 100 / zoom));
    s2b.assign(size_t(j + 1), 0);
    b2s.assign(size_t(maxB + 1), 0);
    // Walks downwards so that the lowest screen column of each bitmap column is written last and
    // stays.
    for (int64_t s = j; s >= 0; --s) {
      const int64_t b = std::min<int64_t>(int64_t(std::trunc(double(s) * 100 / zoom)), maxB);
      b2s[size_t(b)] = int32_t(s);
      s2b[size_t(s)] = int32_t(std::min<int64_t>(b, last));
    }
  } else {
    // Bitmap columns past the image all show as its last column, so the walk
    // stops there and the screen columns beyond take that column.
    int64_t k = int64_t(std::trunc(double(j + 1) * 100 / zoom));
    k = std::min<int64_t>(k, image);
    // At zoom 50 with an image of 10 columns and j = 10, k is cut from 22 to 10 and maxS is 11.
    // The table then reads 0, 2, 4, 6, 8, and 9 from there on.
    const int64_t maxS = std::max<int64_t>(int64_t(std::trunc(double(k) * zoom / 100)), j + 1);
    if (maxS > kMaxTableLength) return false;
    s2b.assign(size_t(maxS + 1), last);
    b2s.assign(size_t(k + 1), 0);
    // Several bitmap columns can fall on one screen column. Going downwards lets the first of them
    // overwrite the others.
    for (int64_t b = k; b >= 0; --b) {
      const int64_t s = int64_t(std::trunc(double(b) * zoom / 100));
      b2s[size_t(b)] = int32_t(s);
      s2b[size_t(s)] = int32_t(std::min<int64_t>(b, last));
    }
  }
  return true;
}

// The bitmap column that the tables put at zoomed column s.
int32_t columnAt(int32_t s, double zoom, int32_t image) {
  // Gives one table entry without building the table, so CalcSourceRect can run before
  // BuildZoomTables and also works where no tables are built.
  if (image <= 0 || zoom <= 0) return 0;
  int64_t b;
  if (zoom > 100) {
    b = int64_t(std::trunc(double(s) * 100 / zoom));
  } else {
    // Looks for the smallest b whose screen column is s. At zoom 30, s = 1 starts at 4, which is
    // right because column 3 falls on 0 and column 4 on 1. The two loops correct a start that
    // floating-point rounding put one off.
    b = int64_t(std::ceil(double(s) * 100 / zoom));
    while (b > 0 && int64_t(std::trunc(double(b - 1) * zoom / 100)) >= s) --b;
    while (int64_t(std::trunc(double(b) * zoom / 100)) < s) ++b;
  }
  return int32_t(std::clamp<int64_t>(b, 0, image - 1));
}
}  // namespace

// ---------------------------------------------------------------------------
// Zoom

void TVaradIvView::setZoomFactors(double zx, double zy) {
  // Percent, factor and inverse must change together, since the conversions mix them freely. A
  // zoom of 200 gives 2 and 0.5. Both arguments must be above zero, which the three ApplyZoom
  // methods check first.
  zoomX_ = zx;
  zoomY_ = zy;
  zoomFactorX_ = zx / 100;
  zoomFactorY_ = zy / 100;
  zoomInvX_ = 100 / zx;
  zoomInvY_ = 100 / zy;
}

void TVaradIvView::restartFilterDelay(bool zoomChange) {
  if (!DelayZoomFilter || zoomFilter_ == rfNone) return;
  // A zoom step that leaves 100 % in both axes restarts neither countdown; a
  // scroll always does. The two countdowns go together: the outline is only
  // left out to let the unfiltered frames follow each other quickly, and a
  // step from 100 % starts no such wait.
  if (zoomChange && zoomX_ == 100 && zoomY_ == 100) return;
  filterCountdown_ = FilterDelay;
  outlineCountdown_ = OutlineDelay;
  ensureSelectionTimer();
  // Started here because DrawSelection, which otherwise switches the timer, may not run again
  // soon, and the countdowns depend on it.
  if (selectionTimer_) selectionTimer_->SetEnabled(true);
}

void TVaradIvView::ApplyZoom(double Zoom) {
  if (Zoom <= 0) return;
  const int cx = GetDisplayWidth() / 2, cy = GetDisplayHeight() / 2;
  // The bitmap column at the middle of the display, found with the old zoom. It must be read
  // before setZoomFactors replaces the inverse.
  const int32_t colX = roundInt((cx + viewX_ - offsetX_) * zoomInvX_);
  const int32_t colY = roundInt((cy + viewY_ - offsetY_) * zoomInvY_);
  // Puts that column back in the middle. With a display 400 wide, origin 100, offset 0 and a
  // change from 100 to 200, the column is 300 and the new origin 300 * 2 - 200 = 400.
  viewX_ = truncInt(colX * Zoom / 100 - cx);
  viewY_ = truncInt(colY * Zoom / 100 - cy);
  setZoomFactors(Zoom, Zoom);
  int mx = 0, my = 0;
  // The limits depend on the factors just set, so clamping has to come last. It also lifts a
  // negative origin to 0.
  GetMaxViewXY(mx, my);
  viewX_ = std::clamp(viewX_, 0, mx);
  viewY_ = std::clamp(viewY_, 0, my);
}

void TVaradIvView::ApplyZoomX(double Zoom) {
  if (Zoom <= 0) return;
  const int cx = GetDisplayWidth() / 2;
  // As in ApplyZoom, but for one axis: the vertical zoom and origin stay as they are.
  const int32_t colX = roundInt((cx + viewX_ - offsetX_) * zoomInvX_);
  viewX_ = truncInt(colX * Zoom / 100 - cx);
  setZoomFactors(Zoom, zoomY_);
  int mx = 0, my = 0;
  GetMaxViewXY(mx, my);
  viewX_ = std::clamp(viewX_, 0, mx);
}

void TVaradIvView::ApplyZoomY(double Zoom) {
  if (Zoom <= 0) return;
  const int cy = GetDisplayHeight() / 2;
  const int32_t colY = roundInt((cy + viewY_ - offsetY_) * zoomInvY_);
  viewY_ = truncInt(colY * Zoom / 100 - cy);
  setZoomFactors(zoomX_, Zoom);
  int mx = 0, my = 0;
  GetMaxViewXY(mx, my);
  viewY_ = std::clamp(viewY_, 0, my);
}

// Second half of a zoom change. The caller must hold a paint lock, which is released here without
// a repaint, so the caller paints afterwards.
void TVaradIvView::settleZoomChange() {
  changeKind_ = 2;
  Update();
  changeKind_ = 2;
  Update();
  // Has to come before BuildZoomTables, which takes the drawn size computed here.
  CalcSourceRect();
  BuildZoomTables();
  UnlockPaintNoRefresh();
}

void TVaradIvView::SetZoom(double Zoom) {
  // Announced before any check, so handlers also hear of values that are then refused or change
  // nothing.
  DoViewChanging(2, Zoom);
  // Written as !(Zoom > 0) so that NaN is refused too. An equal zoom counts as no change only when
  // both axes already have it.
  if (!(Zoom > 0) || !std::isfinite(Zoom) || (Zoom == zoomX_ && Zoom == zoomY_)) return;
  // Must precede ApplyZoom, because the test for 100 % looks at the zoom being left.
  restartFilterDelay(true);
  // Keeps the navigator from painting in the middle of the change. The lock is paired with the
  // unlock below, and the early return above comes before either lock is taken.
  if (navigator_) navigator_->LockPaint();
  LockPaint();
  ApplyZoom(Zoom);
  settleZoomChange();
  if (navigator_) navigator_->UnlockPaintNoRefresh();
  paintNow();
  DoViewChange(1);
}

void TVaradIvView::SetZoomX(double Zoom) {
  DoViewChanging(2, Zoom);
  // Only the horizontal zoom is compared, so this can leave the axes with different zooms, which
  // GetMaxViewXY then limits separately.
  if (!(Zoom > 0) || !std::isfinite(Zoom) || Zoom == zoomX_) return;
  restartFilterDelay(true);
  LockPaint();
  ApplyZoomX(Zoom);
  settleZoomChange();
  paintNow();
  DoViewChange(1);
}

void TVaradIvView::SetZoomY(double Zoom) {
  DoViewChanging(2, Zoom);
  if (!(Zoom > 0) || !std::isfinite(Zoom) || Zoom == zoomY_) return;
  restartFilterDelay(true);
  LockPaint();
  ApplyZoomY(Zoom);
  settleZoomChange();
  paintNow();
  DoViewChange(1);
}

double TVaradIvView::GetOptimalZoom() {
  // The margin on each side that the background style or the border takes from the picture.
  int mx = 0, my = 0;
  switch (backgroundStyle_) {
    case iebsCropped: mx = my = 2; break;
    case iebsCropShadow: mx = my = 5; break;
    case iebsSoftShadow: mx = my = 9; break;
    default:
      if (BorderStyle() != bsNone) mx = my = Ctl3D() ? 2 : 1;
      break;
  }
  // An empty image has no fitting zoom, and 100 avoids dividing by zero.
  if (imageWidth_ <= 0 || imageHeight_ <= 0) return 100;
  // The tighter axis decides. With a cropped background, a control of 804 x 604 leaves 800 x 600;
  // an image of 1600 x 1000 would fit at 50 and 60, so 50 is taken. A control smaller than its
  // margins gives a negative zoom, which SetZoom refuses.
  return std::min((Width() - 2.0 * mx) / (imageWidth_ / 100.0), (Height() - 2.0 * my) / (imageHeight_ / 100.0));
}

void TVaradIvView::Fit() {
  if (imageWidth_ <= 0 || imageHeight_ <= 0) return;
  if (HandleAllocated()) {
    if (horzBarShown_) IEShowScrollBar(this, SB_HORZ, false, flatScrollBars_);
    if (vertBarShown_) IEShowScrollBar(this, SB_VERT, false, flatScrollBars_);
  }
  // Cleared even without a window handle, so the flags agree with bars that are not there.
  horzBarShown_ = vertBarShown_ = false;
  SetZoom(GetOptimalZoom());
}

void TVaradIvView::ZoomAt(int X, int Y, bool Center, double Zoom) {
  if (navigator_) navigator_->LockPaint();
  // Holds painting until both the zoom and the origin are set, so no frame shows the new zoom at
  // the old place.
  LockPaint();
  // Read before SetZoom, while the conversions still describe what is under the point.
  const int bx = XScr2Bmp(X), by = YScr2Bmp(Y);
  SetZoom(Zoom);
  // Read back after SetZoom, so a refused zoom leaves the old, valid factors in use.
  const double fx = zoomFactorX_, fy = zoomFactorY_;
  if (Center) {
    SetViewXY(truncInt(bx * fx - GetDisplayWidth() / 2), truncInt(by * fy - GetDisplayHeight() / 2));
  } else {
    // The origin that puts the first screen column of the pixel under the
    // mouse (or, zoomed out, the screen column it falls on) at the mouse, so
    // the point stays where it was at every zoom, whole ones included.
    auto origin = [](int b, int at, double f) {
      // At zoom 250, column 101 starts at 252.5, so its first whole screen column is 253, and with
      // the mouse at 100 the origin becomes 153. Truncating would give 252, which still shows
      // column 100.
      return (f >= 1 ? truncInt(std::ceil(b * f)) : truncInt(b * f)) - at;
    };
    SetViewXY(origin(bx, X - offsetX_, fx), origin(by, Y - offsetY_, fy));
  }
  UnlockPaint();
  // SetViewXY returns before its own recalculation when the origin does not move, so both steps
  // are repeated here.
  CalcSourceRect();
  BuildZoomTables();
  if (navigator_) {
    navigator_->UnlockPaintNoRefresh();
    // Only works after UnlockPaint, because navigatorRefresh returns while this view's paint lock
    // is held.
    navigatorRefresh();
  }
}

void TVaradIvView::ZoomSelection(bool Uniform, bool FireZoomIn) {
  if (!selected_) return;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  SelectedRect(x1, y1, x2, y2);
  // The corners are both part of the selection, hence the added 1. Anything under two pixels in
  // either direction is not zoomed to.
  const int w = x2 - x1 + 1, h = y2 - y1 + 1;
  if (x1 < 0 || y1 < 0 || w < 2 || h < 2) return;
  // Only after the rectangle has been read, since this drops the selection.
  Deselect();
  double z = std::min(Height() / (h / 100.0), Width() / (w / 100.0));
  if (FireZoomIn) fireWithBase(OnZoomIn, z);
  if (Uniform) {
    SetZoom(z);
  } else {
    SetZoomX(Width() / (w / 100.0));
    SetZoomY(Height() / (h / 100.0));
  }
  // Centres the former selection by splitting the spare room. With x1 = 100, w = 50, a factor of 4
  // and a display 300 wide, the origin is 400 - (300 - 200) / 2 = 350.
  SetViewXY(truncInt(x1 * zoomFactorX_) - (GetDisplayWidth() - truncInt(w * zoomFactorX_)) / 2,
            truncInt(y1 * zoomFactorY_) - (GetDisplayHeight() - truncInt(h * zoomFactorY_)) / 2);
}

// ---------------------------------------------------------------------------
// Scroll origin

void TVaradIvView::GetMaxViewXY(int& MaxX, int& MaxY) {
  // Both limits start at 0, which is also the answer for an image that is empty or smaller than
  // one screen pixel.
  MaxX = MaxY = 0;
  const int dw = GetDisplayWidth(), dh = GetDisplayHeight();
  int32_t w = truncInt(imageWidth_ * zoomFactorX_), h = truncInt(imageHeight_ * zoomFactorY_);
  // One more image pixel of room lets the last, partly shown pixel scroll
  // fully into view.
  if (zoomX_ != zoomY_) {
    // Only an image more than 10 screen pixels too large gets the extra room. With unequal zooms
    // each axis decides alone; with equal zooms either axis brings it to both.
    if (w > dw + 10) w = truncInt((imageWidth_ + 1.0) * zoomFactorX_);
    if (h > dh + 10) h = truncInt((imageHeight_ + 1.0) * zoomFactorY_);
  } else if ((w > dw + 10 || h > dh + 10) && scrollBars_ != ssNone) {
    w = truncInt((imageWidth_ + 1.0) * zoomFactorX_);
    h = truncInt((imageHeight_ + 1.0) * zoomFactorY_);
  }
  if (w < 1 || h < 1) return;
  MaxX = w - dw;
  MaxY = h - dh;
  // A range that amounts to less than one bitmap pixel is no scrolling at all: at zoom 800 a limit
  // of 7 becomes 0.
  if (MaxX < 0 || truncInt(MaxX * zoomInvX_) == 0) MaxX = 0;
  if (MaxY < 0 || truncInt(MaxY * zoomInvY_) == 0) MaxY = 0;
  // Measured against the whole control, so that bars which only take the
  // room they are needed for do not keep each other shown.
  if (zoomX_ != zoomY_) {
    if (Width() >= w) MaxX = 0;
    if (Height() >= h) MaxY = 0;
  } else if (Width() >= w && Height() >= h) {
    // With equal zooms both axes must fit the control before either limit is dropped.
    MaxX = MaxY = 0;
  }
}

bool TVaradIvView::CanScroll() {
  int mx = 0, my = 0;
  GetMaxViewXY(mx, my);
  return mx > 0 || my > 0;
}

void TVaradIvView::SetViewXY(int X, int Y) {
  // Handlers get the requested values, before clamping, and are called even if the view then stays
  // where it is.
  DoViewChanging(0, X);
  DoViewChanging(1, Y);
  if (X == viewX_ && Y == viewY_) return;
  int mx = 0, my = 0;
  GetMaxViewXY(mx, my);
  X = std::clamp(X, 0, mx);
  Y = std::clamp(Y, 0, my);
  // Tested again because clamping may have led back to the present origin, for instance at the
  // edge of the image.
  if (X == viewX_ && Y == viewY_) return;
  viewX_ = X;
  viewY_ = Y;
  restartFilterDelay(false);
  // Everything derived from the origin is brought up to date before painting, and handlers of
  // DoViewChange run only after that.
  CalcSourceRect();
  BuildZoomTables();
  backBufferDirty_ = true;
  fullRepaint_ = true;
  paintNow();
  DoViewChange(0);
  if (HandleAllocated()) {
    // Bar positions run over 0..65535, so the origin is divided by the ratio that updateScrollBars
    // worked out.
    if ((scrollBars_ == ssHorizontal || scrollBars_ == ssBoth) && horzBarShown_)
      IESetScrollPos(this, SB_HORZ, truncInt(viewX_ / hScrollRatio_), flatScrollBars_, true);
    if ((scrollBars_ == ssVertical || scrollBars_ == ssBoth) && vertBarShown_)
      IESetScrollPos(this, SB_VERT, truncInt(viewY_ / vScrollRatio_), flatScrollBars_, true);
  }
}

void TVaradIvView::SetViewX(int X) { SetViewXY(X, viewY_); }
void TVaradIvView::SetViewY(int Y) { SetViewXY(viewX_, Y); }

// ---------------------------------------------------------------------------
// Source rectangle and coordinate tables

void TVaradIvView::CalcSourceRect() {
  auto axis = [](double zoom, int32_t view, int32_t zoomed, int32_t extent, int32_t image, int32_t& src,
                 int32_t& srcLen, int32_t& dest) {
    // An empty image or zoomed size leaves all three results at zero, which also makes
    // BuildZoomTables build nothing.
    src = srcLen = dest = 0;
    if (zoomed <= 0 || image <= 0) return;
    const double r = double(image) / zoomed;
    // The column shown at the origin, as the screen-to-bitmap table has it,
    // so that the picture and the conversions agree. (Reading the
    // bitmap-to-screen table at the origin and scaling that by r would give
    // the origin itself at every zoom but 100 %, a column the view does not show.)
    src = columnAt(view, zoom, image);
    // How many bitmap columns fill the extent. Rounding can go one past the image's end, which the
    // next two lines take back.
    srcLen = roundInt(r * extent);
    if (src + srcLen > image) --srcLen;
    srcLen = std::clamp(srcLen, 0, image - src);
    if (zoom > 100) {
      // At zoom 300 with an extent of 100, 33 columns cover only 99 pixels, so a 34th is added and
      // dest becomes 102. The drawn size may therefore be larger than the extent.
      dest = truncInt(srcLen * zoom / 100);
      // A column only partly in view is drawn too.
      if (dest < extent && src + srcLen < image) {
        ++srcLen;
        dest = truncInt(srcLen * zoom / 100);
      }
    } else {
      dest = extent;
    }
  };
  axis(zoomX_, viewX_, zoomedWidth_, extentX_, imageWidth_, sourceX_, sourceWidth_, destWidth_);
  axis(zoomY_, viewY_, zoomedHeight_, extentY_, imageHeight_, sourceY_, sourceHeight_, destHeight_);
}

void TVaradIvView::BuildZoomTables() {
  // The origin is not part of the comparison: the tables cover the whole zoomed image, and
  // scrolling only changes where they are read.
  const bool same = zoomX_ == tableZoomX_ && zoomY_ == tableZoomY_ && destWidth_ == tableDestW_ &&
                    destHeight_ == tableDestH_ && imageWidth_ == tableImageW_ && imageHeight_ == tableImageH_;
  if (!same) {
    tableZoomX_ = zoomX_;
    tableZoomY_ = zoomY_;
    tableDestW_ = destWidth_;
    tableDestH_ = destHeight_;
    tableImageW_ = imageWidth_;
    tableImageH_ = imageHeight_;
    scr2BmpX_.clear();
    scr2BmpY_.clear();
    bmp2ScrX_.clear();
    bmp2ScrY_.clear();
    if (destWidth_ > 0 && destHeight_ > 0 && imageWidth_ > 0 && imageHeight_ > 0) {
      // All or nothing: if one axis cannot be built, both are cleared. That is why testing
      // scr2BmpX_ alone is enough below.
      if (!buildAxis(zoomX_, zoomedWidth_, destWidth_, imageWidth_, scr2BmpX_, bmp2ScrX_) ||
          !buildAxis(zoomY_, zoomedHeight_, destHeight_, imageHeight_, scr2BmpY_, bmp2ScrY_)) {
        scr2BmpX_.clear();
        scr2BmpY_.clear();
        bmp2ScrX_.clear();
        bmp2ScrY_.clear();
      }
    }
  }
  const bool tables = !scr2BmpX_.empty();
  // The lengths limit table lookups to the drawn part. Zero sends every conversion to its formula.
  scr2BmpLenX_ = tables ? destWidth_ : 0;
  scr2BmpLenY_ = tables ? destHeight_ : 0;
  bmp2ScrLenX_ = tables ? truncInt(destWidth_ * zoomInvX_) : 0;
  bmp2ScrLenY_ = tables ? truncInt(destHeight_ * zoomInvY_) : 0;
}

int TVaradIvView::XScr2Bmp(int X) {
  // Taken in 64 bits so that a far-off coordinate cannot overflow.
  const int64_t d = int64_t(X) - offsetX_;
  if (d >= 0 && d < scr2BmpLenX_) {
    // At zoom 200 with offset 10 and origin 6, screen column 15 gives d = 5 and i = 11, which is
    // bitmap column 5.
    const int64_t i = d + viewX_;
    if (i < int64_t(scr2BmpX_.size())) return scr2BmpX_[size_t(i)];
  }
  // Outside the drawn part the result is not clamped: it can be negative or past the image, and
  // callers must allow for that.
  return truncInt(double(d) * zoomInvX_ + sourceX_);
}

int TVaradIvView::YScr2Bmp(int Y) {
  const int64_t d = int64_t(Y) - offsetY_;
  if (d >= 0 && d < scr2BmpLenY_) {
    const int64_t i = d + viewY_;
    if (i < int64_t(scr2BmpY_.size())) return scr2BmpY_[size_t(i)];
  }
  return truncInt(double(d) * zoomInvY_ + sourceY_);
}

int TVaradIvView::XBmp2Scr(int X) {
  const int64_t d = int64_t(X) - sourceX_;
  // sourceX_ is never negative, so d >= 0 also proves X is a valid index. With zoom 200, offset 10
  // and origin 6, column 5 maps to 10 - 6 + 10 = 14, the first of its two screen columns.
  if (d >= 0 && d < bmp2ScrLenX_ && X < int64_t(bmp2ScrX_.size())) return bmp2ScrX_[size_t(X)] - viewX_ + offsetX_;
  return roundInt((X - roundInt(viewX_ * zoomInvX_)) * zoomFactorX_ + offsetX_);
}

int TVaradIvView::YBmp2Scr(int Y) {
  const int64_t d = int64_t(Y) - sourceY_;
  if (d >= 0 && d < bmp2ScrLenY_ && Y < int64_t(bmp2ScrY_.size())) return bmp2ScrY_[size_t(Y)] - viewY_ + offsetY_;
  return roundInt((Y - roundInt(viewY_ * zoomInvY_)) * zoomFactorY_ + offsetY_);
}

// ---------------------------------------------------------------------------
// Scroll bars

void TVaradIvView::updateScrollBars() {
  int mx = 0, my = 0;
  GetMaxViewXY(mx, my);
  const bool flat = flatScrollBars_;
  auto bar = [&](int which, int maxOrigin, int origin, int drawing, bool& shown, double& ratio) {
    // Nothing to scroll on this axis: the bar is either kept but disabled, or hidden if it was
    // shown. The ratio keeps its last value.
    if (maxOrigin < 1) {
      if (KeepScrollBars) {
        shown = true;
        IEEnableScrollBar(this, which, ESB_DISABLE_BOTH, flat);
        IEShowScrollBar(this, which, true, flat);
      } else if (shown) {
        IEShowScrollBar(this, which, false, flat);
        shown = false;
      }
      return;
    }
    shown = true;
    // The bars run over 0..65535 whatever the image's size.
    ratio = (double(drawing) + maxOrigin) / 65536;
    IESetScrollRange(this, which, 0, 65535, truncInt(origin / ratio), truncInt(drawing / ratio), flat, true);
    IEEnableScrollBar(this, which, ESB_ENABLE_BOTH, flat);
    IEShowScrollBar(this, which, true, flat);
  };
  // An axis that scrollBars_ leaves out is not touched here; SetScrollBars has already hidden its
  // bar.
  if (scrollBars_ == ssHorizontal || scrollBars_ == ssBoth)
    bar(SB_HORZ, mx, viewX_, GetDisplayWidth(), horzBarShown_, hScrollRatio_);
  if (scrollBars_ == ssVertical || scrollBars_ == ssBoth)
    bar(SB_VERT, my, viewY_, GetDisplayHeight(), vertBarShown_, vScrollRatio_);
}

void TVaradIvView::SetScrollBars(TScrollStyle Value) {
  if (HandleAllocated()) {
    // Hides only the bars the new style no longer has. Bars it adds are left to the update below.
    if (Value != ssHorizontal && Value != ssBoth && horzBarShown_) {
      IEShowScrollBar(this, SB_HORZ, false, flatScrollBars_);
      horzBarShown_ = false;
    }
    if (Value != ssVertical && Value != ssBoth && vertBarShown_) {
      IEShowScrollBar(this, SB_VERT, false, flatScrollBars_);
      vertBarShown_ = false;
    }
  }
  scrollBars_ = Value;
  changeKind_ = 4;
  Update();
}

void TVaradIvView::SetFlatScrollBars(bool Value) {
  if (Value == flatScrollBars_) return;
  flatScrollBars_ = Value;
  if (!HandleAllocated()) return;
  if (!Value) {
    UninitializeFlatSB(this);
    return;
  }
  // The ordinary bars are emptied first, with the flat argument false, before flat ones take over.
  // Clearing the flags afterwards records that both are hidden.
  IESetScrollRangeOnly(this, SB_HORZ, 0, 0, false, true);
  IESetScrollRangeOnly(this, SB_VERT, 0, 0, false, true);
  InitializeFlatSB(this);
  IEShowScrollBar(this, SB_HORZ, false, true);
  IEShowScrollBar(this, SB_VERT, false, true);
  horzBarShown_ = vertBarShown_ = false;
}

void TVaradIvView::WMHScroll(TMessage& Message) {
  TIEView::Dispatch(Message);
  scrollMessage(Message, false);
}

void TVaradIvView::WMVScroll(TMessage& Message) {
  TIEView::Dispatch(Message);
  scrollMessage(Message, true);
}

void TVaradIvView::scrollMessage(TMessage& Message, bool vertical) {
  const int code = LoWord(uintptr_t(Message.WParam));
  // The position has only 16 bits, which is why the bars are scaled to 0..65535 and not to the
  // image's size.
  const int pos = HiWord(uintptr_t(Message.WParam));
  const TIEScrollBarParams& p = vertical ? VScrollBarParams : HScrollBarParams;
  const double zoom = vertical ? zoomY_ : zoomX_;
  const double ratio = vertical ? vScrollRatio_ : hScrollRatio_;
  const int current = vertical ? viewY_ : viewX_;
  const int drawing = vertical ? GetDisplayHeight() : GetDisplayWidth();
  int mx = 0, my = 0;
  GetMaxViewXY(mx, my);
  // One bitmap pixel in screen pixels, at least 1 when zoomed out. At zoom 300 a LineStep of 5
  // moves by 15, while -1 stands for one unit per line and a full display per page.
  const int unit = std::max(truncInt(zoom / 100), 1);
  const int line = p.LineStep == -1 ? unit : unit * p.LineStep;
  const int page = p.PageStep == -1 ? drawing : unit * p.PageStep;
  // May go past either end below, since SetViewXY clamps it. Codes not listed keep the current
  // origin.
  int origin = current;
  switch (code) {
    case int(SB_LINEUP): origin = current - line; break;
    case int(SB_LINEDOWN): origin = current + line; break;
    case int(SB_PAGEUP): origin = current - page; break;
    case int(SB_PAGEDOWN): origin = current + page; break;
    case int(SB_TOP): origin = 0; break;
    case int(SB_BOTTOM): origin = vertical ? my : mx; break;
    case int(SB_THUMBTRACK):
      // Without tracking, the view waits for SB_THUMBPOSITION.
      if (!p.TrackThumb) return;
      origin = roundInt(pos * ratio);
      break;
    case int(SB_THUMBPOSITION): origin = roundInt(pos * ratio); break;
    default: break;
  }
  if (vertical)
    SetViewY(origin);
  else
    SetViewX(origin);
}

// ---------------------------------------------------------------------------
// Mouse wheel

double TVaradIvView::wheelZoom(double zoom, int direction, const TIEMouseWheelParams& params) {
  switch (params.StepKind) {
    case 0: return zoom + direction * params.StepValue;
    // A percentage of the present zoom, but at least 1 so that small zooms still move: 10 percent
    // of 200 gives 220, and zoom 3 goes to 4.
    case 1: return zoom + direction * std::max(roundInt(params.StepValue * zoom / 100), 1);
    default: return zoom;
  }
}

void TVaradIvView::zoomFromWheel(int direction, const TIEMouseWheelParams& params, int x, int y) {
  if (params.StepKind > 1) return;
  double z = wheelZoom(zoomX_, direction, params);
  // Chosen by comparing the proposed zoom with the horizontal one. An unchanged zoom fires
  // nothing.
  const TIEZoomEvent& event = z > zoomX_ ? OnZoomIn : OnZoomOut;
  if (z != zoomX_) fireWithBase(event, z);
  if (params.ZoomAtMouse)
    ZoomAt(x, y, false, z);
  else
    SetZoom(z);
}

void TVaradIvView::WMMouseWheel(TMessage& Message) {
  TIEView::WMMouseWheel(Message);
  const TIEMouseWheelParams& p = MouseWheelParams;
  // While AutoFit is on, the wheel neither scrolls nor zooms.
  if (p.Action == 0 || AutoFit) return;
  const int delta = GetWheelDeltaWParam(Message.WParam);
  const TPoint at = ScreenToClient(LParamToPoint(Message.LParam));
  const bool ctrl = (GetKeyStateWParam(Message.WParam) & MK_CONTROL) != 0;
  // Turning the wheel forward gives -1: towards the origin when scrolling, and a smaller zoom when
  // zooming. Inverted swaps both.
  int d = delta > 0 ? -1 : 1;
  if (p.Inverted) d = -d;
  if (p.Action == 1) {
    int mx = 0, my = 0;
    GetMaxViewXY(mx, my);
    // Ctrl asks for sideways scrolling, which is also chosen when that is the only direction with
    // room.
    const bool horizontal = ctrl || (mx > 0 && my == 0);
    const double zoom = horizontal ? zoomX_ : zoomY_;
    const int drawing = horizontal ? GetDisplayWidth() : GetDisplayHeight();
    int step;
    // Kind 0 counts bitmap pixels, kind 1 a percentage of the display: 10 on a display of 600
    // moves by 60. Another kind returns before the message is marked as handled.
    if (p.StepKind == 0)
      step = d * p.StepValue * std::max(truncInt(zoom / 100), 1);
    else if (p.StepKind == 1)
      step = d * std::max(roundInt(drawing * p.StepValue / 100.0), 1);
    else
      return;
    if (horizontal)
      SetViewX(viewX_ + step);
    else
      SetViewY(viewY_ + step);
  } else if (p.Action == 2) {
    zoomFromWheel(d, p, at.X, at.Y);
  }
  Message.Result = 1;
}

// ---------------------------------------------------------------------------
// Smooth scrolling

void TVaradIvView::SmoothScrollTo(int X, int Y) {
  smoothTargetX_ = X;
  smoothTargetY_ = Y;
  // A scroll already under way simply heads for the new target from its next step.
  if (smoothScrolling_) return;
  if (!smoothTimer_) {
    smoothTimer_ = new TTimer(this);
    smoothTimer_->SetEnabled(false);
    smoothTimer_->SetInterval(30);
    smoothTimer_->OnTimer = [this](TObject*) { smoothScrollStep(); };
  }
  smoothScrolling_ = true;
  smoothTimer_->SetEnabled(true);
  // The first step is taken at once and does not wait for the timer.
  smoothScrollStep();
}

void TVaradIvView::smoothScrollStep() {
  if (!smoothScrolling_) return;
  const int x = viewX_, y = viewY_;
  // At least 1, which avoids dividing by zero. A divisor of 1 reaches the target in a single step.
  const double div = std::max(SmoothScrollDivisor, 1);
  // Covers a fixed share of the remaining way, so the movement slows down: from 0 to 100 with
  // divisor 4 the origin goes to 25, 44 and 58.
  SetViewXY(roundInt(x - (x - smoothTargetX_) / div), roundInt(y - (y - smoothTargetY_) / div));
  // An unmoved origin means that the rest of the way rounds to nothing or that the scroll limit is
  // reached. A pressed mouse button ends the scroll as well, leaving the view to the user.
  if ((viewX_ == x && viewY_ == y) || IEIsMouseButtonDown()) {
    // The timer cannot be freed inside its own tick; it is stopped and kept
    // for the next smooth scroll.
    smoothScrolling_ = false;
    if (smoothTimer_) smoothTimer_->SetEnabled(false);
  }
}

// ---------------------------------------------------------------------------
// Navigator

void TVaradIvView::SetNavigator(TVaradIvView* View, int32_t Options) {
  if (navigator_) {
    TVaradIvView* old = navigator_;
    // Cleared first, so that navigatorScroll and navigatorRefresh do nothing while the old
    // navigator is being released.
    navigator_ = nullptr;
    old->OnSelectionChanging = nullptr;
    old->OnMouseWheel = nullptr;
    old->SetExternalBitmap(nullptr);
    old->isNavigator_ = false;
    old->navigatorOwner_ = nullptr;
    old->navigatorOptions_ = 0;
    RemoveFreeNotification(old);
  }
  navigatorOptions_ = 0;
  // Passing null or the view itself only detaches the old navigator.
  if (!View || View == this) return;
  navigator_ = View;
  navigatorOptions_ = Options;
  View->isNavigator_ = true;
  View->navigatorOwner_ = this;
  View->navigatorOptions_ = Options;
  View->SetEnableAlphaChannel(enableAlphaChannel_);
  View->AutoFit = true;
  View->SetMouseInteract(ieMouseInteract(miSelect));
  View->SelectionBase = iesbBitmap;
  View->SetSelectionOptions(ieSelectionOption(iesoMoveable) | ieSelectionOption(iesoCanScroll));
  View->SetExternalBitmap(ieBitmap_);
  // Dragging the frame in the navigator scrolls this view.
  View->OnSelectionChanging = [this](TObject*) { navigatorScroll(); };
  // The lowest bit of Options sends the navigator's wheel here. Handled is then set even if the
  // wheel does nothing.
  if (Options & 1)
    View->OnMouseWheel = [this](TObject*, TShiftState Shift, int WheelDelta, TPoint MousePos, bool& Handled) {
      navigatorWheel(WheelDelta, MousePos, Shift);
      Handled = true;
    };
  FreeNotification(View);
  navigatorRefresh();
}

void TVaradIvView::CallBitmapChangeEvents() {
  TIEView::CallBitmapChangeEvents();
  // Follows a replaced bitmap object; the same object is not set again.
  if (navigator_ && navigator_->GetIEBitmap() != ieBitmap_) navigator_->SetExternalBitmap(ieBitmap_);
}

void TVaradIvView::navigatorRefresh() {
  if (!navigator_ || navigatorBusy_ || paintLock_ > 0) return;
  // Select can trigger the navigator's selection event, which would scroll this view from its own
  // refresh. The flag makes navigatorScroll ignore it.
  navigatorBusy_ = true;
  paintNow();
  const int x1 = XScr2Bmp(offsetX_), y1 = YScr2Bmp(offsetY_);
  const int x2 = XScr2Bmp(offsetX_ + extentX_), y2 = YScr2Bmp(offsetY_ + extentY_);
  // Fixing the size to the visible part keeps the frame the size of what this view shows.
  navigator_->SelectionFixedWidth = x2 - x1;
  navigator_->SelectionFixedHeight = y2 - y1;
  navigator_->SetSelectionAspectRatio(0);
  navigator_->Select(x1, y1, x2, y2, 0);
  navigatorBusy_ = false;
}

void TVaradIvView::navigatorScroll() {
  if (!navigator_ || navigatorBusy_) return;
  // Blocks navigatorRefresh during the scroll, so the frame being dragged is not selected anew
  // under the mouse. A frame at column 50 with zoom 200 gives origin 100.
  navigatorBusy_ = true;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  navigator_->SelectedRect(x1, y1, x2, y2);
  // Each axis scales by its own zoom.
  SetViewXY(roundInt(x1 * zoomFactorX_), roundInt(y1 * zoomFactorY_));
  navigatorBusy_ = false;
}

void TVaradIvView::navigatorWheel(int delta, TPoint screen, TShiftState) {
  if (!navigator_) return;
  // The navigator's own wheel settings apply, and any Action but 0 zooms this view, including the
  // one that scrolls elsewhere.
  const TIEMouseWheelParams& p = navigator_->MouseWheelParams;
  if (p.Action == 0) return;
  int d = delta > 0 ? -1 : 1;
  if (p.Inverted) d = -d;
  // The point under the mouse in the navigator, as a point of this view.
  const TPoint at = navigator_->ScreenToClient(screen);
  // Goes from the navigator's screen to the bitmap and from there to this view's screen, so ZoomAt
  // keeps hold of the same bitmap point. It may lie outside the visible part.
  zoomFromWheel(d, p, XBmp2Scr(navigator_->XScr2Bmp(at.X)), YBmp2Scr(navigator_->YScr2Bmp(at.Y)));
}
