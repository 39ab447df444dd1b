// Transparent glyphs and the parent's background painted under a control.
#include <exception>
#include <memory>

#include "controls/RzGrafx.h"
#include "platform/controls.h"
#include "platform/forms.h"
#include "platform/regions.h"

namespace {

constexpr LPARAM PRF_CLIENT = 0x4;

// Puts a device context back as it was, also when drawing raises.
class SavedDC {
 public:
  explicit SavedDC(HDC dc) : dc_(dc), saved_(SaveDC(dc)) {}
  ~SavedDC() { RestoreDC(dc_, saved_); }
  SavedDC(const SavedDC&) = delete;
  SavedDC& operator=(const SavedDC&) = delete;

 private:
  HDC dc_;
  int saved_;
};

}  // namespace

void DrawGlyphTransparent(TCanvas* Canvas, TBitmap* Glyph, const TRect& DestRect, TColor TransparentColor,
                          const TRect& SourceRect) {
  if (!Canvas || !Glyph) return;
  const int w = DestRect.Width(), h = DestRect.Height();
  if (w <= 0 || h <= 0) return;
  auto image = std::make_unique<TBitmap>(w, h);
  StretchBlt(image->Canvas(), 0, 0, w, h, Glyph->Canvas(), SourceRect.Left, SourceRect.Top, SourceRect.Width(),
             SourceRect.Height(), SRCCOPY);
  // Pixels of the transparent colour become the mask's background (1): the canvas shows through.
  auto mask = std::make_unique<TBitmap>(w, h, pf1bit);
  SetBkColor(image->Canvas(), ColorToRGB(TransparentColor));
  BitBlt(mask->Canvas(), 0, 0, w, h, image->Canvas(), 0, 0, SRCCOPY);
  TransparentStretchBlt(Canvas, 0, 0, w, h, image->Canvas(), 0, 0, w, h, mask->Canvas(), 0, 0);
}

void PaintParentBackgroundDC(TControl* Control, HDC DC, bool InvalidateParent) {
  if (!Control || !DC) return;
  TWinControl* parent = Control->Parent();
  if (!parent) return;
  {
    SavedDC keep(DC);
    OffsetViewportOrgEx(DC, -Control->Left(), -Control->Top(), nullptr);
    IntersectClipRect(DC, 0, 0, parent->ClientWidth(), parent->ClientHeight());
    if (Control->ComponentState.Contains(csDesigning)) {
      // A parent that fails to paint must not break the designer's view of the control.
      try {
        parent->Perform(WM_ERASEBKGND, WPARAM(DC), 0);
        parent->Perform(WM_PRINTCLIENT, WPARAM(DC), PRF_CLIENT);
      } catch (const std::exception&) {
      }
    } else {
      parent->Perform(WM_ERASEBKGND, WPARAM(DC), 0);
      parent->Perform(WM_PRINTCLIENT, WPARAM(DC), PRF_CLIENT);
    }
  }
  if (InvalidateParent && !dynamic_cast<TCustomControl*>(parent) && !dynamic_cast<TCustomForm*>(parent) &&
      !Control->ComponentState.Contains(csDesigning))
    parent->Invalidate();
}

void PaintParentBackground(TControl* Control, TCanvas* Canvas, bool InvalidateParent) {
  if (Canvas) PaintParentBackgroundDC(Control, Canvas->Handle(), InvalidateParent);
}
