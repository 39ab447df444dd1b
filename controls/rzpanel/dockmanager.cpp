// The panel's dock manager: caption bars with a close box over docked clients.
#include "controls/RzPanel.h"
#include "platform/forms.h"
#include "platform/gdi.h"

// Lays out, paints and handles clicks for the clients docked in a panel. Zones divides the panel's
// client area among the visible clients, and it is worked out afresh by ResetBounds, PaintSite and
// hookMessage, so placement, painting and hit testing agree without stored state. Outside design
// mode the constructor puts hookMessage in front of the panel's window procedure, and the
// destructor puts the saved one back. The hook captures this, so the manager has to be destroyed
// while the panel still exists.
TRzPanelDockManager::TRzPanelDockManager(TRzCustomPanel* DockSite)
    : panel_(DockSite), captionFont_(std::make_unique<TFont>()), closeFont_(std::make_unique<TFont>()) {
  captionFont_->SetName("Verdana");
  captionFont_->SetSize(8);
  // The close cross of this font is drawn as a shape (PaintCloseGlyph); the font is kept for
  // callers that measure with it.
  closeFont_->SetName("Marlett");
  closeFont_->SetSize(8);
  if (panel_ && !panel_->ComponentState.Contains(csDesigning)) {
    savedWindowProc_ = panel_->WindowProc;
    panel_->WindowProc = [this](TMessage& m) { hookMessage(m); };
  }
}

// Acts on the message first and then passes it on to the saved procedure, so the panel still sees
// the clicks handled here.
void TRzPanelDockManager::hookMessage(TMessage& m) {
  // Caption colours depend on which client has the focus, so messages that may accompany a focus
  // change trigger a repaint.
  if (m.Msg == WM_COMMAND || m.Msg == WM_MOUSEACTIVATE) panel_->Invalidate();
  if (m.Msg == WM_LBUTTONDOWN || m.Msg == WM_LBUTTONUP) {
    const TPoint p = LParamToPoint(m.LParam);
    TControl* hit = nullptr;
    bool onClose = false;
    // The loop runs to the end, so if bars overlap in very small zones the later zone wins.
    for (const TZone& z : Zones())
      if (GrabberRect(z.Rect).Contains(p)) {
        hit = z.Control;
        onClose = CloseBoxRect(z.Rect).Contains(p);
      }
    if (m.Msg == WM_LBUTTONDOWN) {
      // The close box acts on release, as a button does: the press is only remembered here.
      pressedClose_ = onClose ? hit : nullptr;
      // Pressing the bar picks the client up, as its caption bar would a floating window.
      if (hit && !onClose && hit->DragKind == dkDock) hit->BeginDrag(false);
    } else {
      TControl* pressed = pressedClose_;
      pressedClose_ = nullptr;
      // Releasing anywhere but on the same client's close box cancels the close. A form is closed
      // through its own Close; other controls are just hidden, which also takes them out of Zones.
      if (pressed && pressed == hit && onClose) {
        if (auto* form = dynamic_cast<TCustomForm*>(pressed))
          form->Close();
        else
          pressed->SetVisible(false);
      }
    }
  }
  if (savedWindowProc_)
    savedWindowProc_(m);
  else
    panel_->WndProc(m);
}

TRzPanelDockManager::~TRzPanelDockManager() {
  if (panel_ && savedWindowProc_) panel_->WindowProc = savedWindowProc_;
}

// Panels aligned to the top or bottom set their clients side by side with upright bars at the
// left; otherwise clients are stacked with bars on top.
bool TRzPanelDockManager::GrabberAtLeft() const {
  return panel_ && (panel_->Align() == alTop || panel_->Align() == alBottom);
}

// Cuts off the same strip that GrabberRect returns, so the client starts where its bar ends.
void TRzPanelDockManager::AdjustDockRect(TControl*, TRect& ARect) {
  if (GrabberAtLeft())
    ARect.Left += grabWidth_;
  else
    ARect.Top += grabWidth_;
}

TRect TRzPanelDockManager::GrabberRect(const TRect& ARect) const {
  if (GrabberAtLeft()) return TRect(ARect.Left, ARect.Top, ARect.Left + grabWidth_, ARect.Bottom);
  return TRect(ARect.Left, ARect.Top, ARect.Right, ARect.Top + grabWidth_);
}

std::vector<TRzPanelDockManager::TZone> TRzPanelDockManager::Zones() {
  std::vector<TZone> zones;
  if (!panel_) return zones;
  std::vector<TControl*> shown;
  // Hidden clients and those with another parent get no share, so the rest divide their space.
  for (int i = 0; i < panel_->DockClientCount(); ++i)
    if (TControl* c = panel_->DockClients(i); c->Visible() && c->Parent() == panel_) shown.push_back(c);
  if (shown.empty()) return zones;
  TRect area = panel_->ClientRect();
  // For a dock site the panel's frame is taken off here, not in ClientRect.
  panel_->AdjustClientRect(area);
  // Equal shares, the last zone taking what the division leaves.
  const int n = int(shown.size());
  const bool across = GrabberAtLeft();
  const int length = across ? area.Width() : area.Height();
  for (int i = 0; i < n; ++i) {
    // Neighbouring zones compute their common edge from the same expression, so rounding leaves no
    // gap or overlap. Three zones in 100 pixels run 0-33, 33-66 and 66-100.
    const int from = length * i / n, to = length * (i + 1) / n;
    const TRect r = across ? TRect(area.Left + from, area.Top, area.Left + to, area.Bottom)
                           : TRect(area.Left, area.Top + from, area.Right, area.Top + to);
    zones.push_back({shown[size_t(i)], r});
  }
  return zones;
}

// Runs from the panel's AlignControls, after ordinary alignment.
void TRzPanelDockManager::ResetBounds() {
  for (const TZone& z : Zones()) {
    TRect r = z.Rect;
    AdjustDockRect(z.Control, r);
    // A zone smaller than its bar would give a negative size; the client then shrinks to zero
    // instead.
    if (r.Right < r.Left) r.Right = r.Left;
    if (r.Bottom < r.Top) r.Bottom = r.Top;
    z.Control->SetBoundsRect(r);
  }
}

void TRzPanelDockManager::PaintSite(TCanvas* Canvas) {
  for (const TZone& z : Zones()) PaintDockFrame(Canvas, z.Control, z.Rect);
}

// Painting and hit testing both take the box from here, so a change moves the drawn cross and its
// clickable area together.
TRect TRzPanelDockManager::CloseBoxRect(const TRect& ARect) const {
  if (GrabberAtLeft()) return TRect(ARect.Left + 1, ARect.Top + 1, ARect.Left + 12, ARect.Top + 12);
  return TRect(ARect.Right - 15, ARect.Top + 1, ARect.Right - 2, ARect.Top + 12);
}

void TRzPanelDockManager::paintPlainGrabber(TCanvas* Canvas, const TRect& ARect) {
  // Without a caption bar the grabber still shows where to take a client and how to close it:
  // two raised ridges along the bar, and the close cross.
  const TRect box = CloseBoxRect(ARect);
  for (int ridge = 0; ridge < 2; ++ridge) {
    // The ridges start 3 and 7 pixels in and are 3 thick, which leaves one pixel between them.
    const int at = 3 + 4 * ridge;
    const TRect r = GrabberAtLeft() ? TRect(ARect.Left + at, box.Bottom + 2, ARect.Left + at + 3, ARect.Bottom - 2)
                                    : TRect(ARect.Left + 2, ARect.Top + at, box.Left - 2, ARect.Top + at + 3);
    // In a very short bar the close box leaves no length for the ridges, and they are skipped.
    if (r.Width() > 0 && r.Height() > 0) PaintSides(Canvas, r, clBtnHighlight, clBtnShadow, sdAllSides);
  }
  PaintCloseGlyph(Canvas, box, clBtnText, false, true);
}

void TRzPanelDockManager::PaintDockFrame(TCanvas* Canvas, TControl* Control, const TRect& ARect) {
  if (!Canvas || !Control || !panel_) return;
  if (!panel_->ShowDockClientCaptions()) {
    paintPlainGrabber(Canvas, ARect);
    return;
  }
  auto* windowed = dynamic_cast<TWinControl*>(Control);
  // A control without a window cannot take the focus, so its bar is painted as active.
  const bool active = !windowed || windowed->Focused();
  const TColor back = active ? clActiveCaption : clInactiveCaption;
  const TColor text = active ? clCaptionText : clInactiveCaptionText;
  Canvas->Font()->Assign(captionFont_.get());
  Canvas->Font()->SetColor(text);
  Canvas->Brush()->SetStyle(bsSolid);
  Canvas->Brush()->SetColor(back);
  const std::string caption = Control->Caption();
  if (!GrabberAtLeft()) {
    const TRect bar(ARect.Left, ARect.Top, ARect.Right, ARect.Top + grabWidth_);
    Canvas->FillRect(bar);
    Canvas->Brush()->SetStyle(bsClear);
    Canvas->TextRect(bar, ARect.Left + 2, ARect.Top, caption);
  } else {
    const TRect bar(ARect.Left, ARect.Top, ARect.Left + grabWidth_, ARect.Bottom);
    Canvas->FillRect(bar);
    Canvas->Brush()->SetStyle(bsClear);
    const UINT oldAlign = SetTextAlign(Canvas, TA_BASELINE);
    // The text reads upwards, so it starts near the bottom of the bar with its baseline close to
    // the right edge.
    const HFONT angled = MakeAngledFont(captionFont_.get(), 90);
    const HGDIOBJ previous = SelectObject(Canvas, angled);
    SetTextColor(Canvas, ColorToRGB(clCaptionText));
    ExtTextOut(Canvas, bar.Right - 2, bar.Bottom - 3, ETO_CLIPPED, &bar, caption);
    if (previous) SelectObject(Canvas, previous);
    DeleteObject(angled);
    SetTextAlign(Canvas, oldAlign);
  }
  // Drawn after the fill, which would otherwise cover it.
  PaintCloseGlyph(Canvas, CloseBoxRect(ARect), text, false, true);
  Canvas->Brush()->SetStyle(bsSolid);
}
