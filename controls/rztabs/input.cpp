// The tab control's input: hit testing, selecting by mouse, keys and accelerators, hot
// tracking with its poll timer, tab hints, and dragging tabs with a drop marker.
#include <algorithm>

#include "controls/RzTabs.h"
#include "controls/rztabs/internal.h"
#include "platform/forms.h"
#include "platform/windows.h"

namespace {
constexpr UINT_PTR kPollTimerId = 1;
constexpr UINT kPollInterval = 60;
}  // namespace

// ---------------------------------------------------------------------------------------------
// Hit testing.

bool TRzCustomTabControl::TabHit(TPoint Point, int Index) {
  if (!TabCompletelyVisible(Index)) return false;
  const TRect tr = TabRect(Index);
  if (!tr.Contains(Point)) return false;
  HRGN region = TabRegion(Index, tr);
  return region && PtInRegion(region, Point.X, Point.Y);
}

int TRzCustomTabControl::TabAt(int X, int Y) {
  const int n = tabs_->Count();
  if (n == 0 || firstVisibleTab_ < 0) return -1;
  const TPoint p(X, Y);
  // The selected tab is drawn over its neighbours, so it takes the point first.
  if (tabIndex_ >= 0 && tabIndex_ < n && TabHit(p, tabIndex_)) return tabIndex_;
  int i = std::min(firstVisibleTab_, n - 1);
  const int start = i;
  do {
    if (i != tabIndex_ && TabHit(p, i)) return i;
    i = (i + 1) % n;
  } while (i != start);
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Mouse.

void TRzCustomTabControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (designing() ? Button != mbLeft : !Enabled()) return;
  const int t = TabAt(X, Y);
  if (t >= 0 && tabs_->Items(t)->Enabled) {
    if (TabStop() && t == tabIndex_ && !designing()) {
      SetFocus();
      if (!Focused()) return;
    }
    SetTabIndex(t);
    if (t == tabIndex_) DoTabClick();
  }
  downTab_ = t;
}

void TRzCustomTabControl::MouseMove(TShiftState Shift, int X, int Y) {
  if (!designing() && (hotTrack_ || tabHints_)) {
    // The control's own hint is taken up whenever no tab's hint stands in for it, not only
    // when its form has loaded: a hint the program set later would otherwise be overwritten
    // with an older one as soon as hot tracking ends.
    if (!hintReplaced_) savedHint_ = Hint();
    const int t = TabAt(X, Y);
    if (t < 0) {
      const TRect a = TabAreaRect();
      const bool inArea = X >= a.Left && X <= a.Right && Y >= a.Top && Y <= a.Bottom;
      if (tabHints_ && (hotTab_ >= 0 || inArea)) Application->CancelHint();
      HotTrackingOff();
      // Over the empty strip no hint at all; over the card the control's own.
      if (tabHints_ && inArea) {
        SetHint("");
        hintReplaced_ = true;
      }
    } else if (t != hotTab_) {
      hotTab_ = t;
      if (hotTrack_) {
        tabRowOnlyRepaint_ = true;
        const TRect a = TabAreaRect();
        InvalidateRect(TRect(a.Left, a.Top, a.Right + 1, a.Bottom + 1));
      }
      if (tabHints_) {
        Application->CancelHint();
        SetHint(tabs_->Items(t)->Hint);
        hintReplaced_ = true;
      }
      // Leaving the control sideways sends no move to it; the poll notices.
      if (pollTimer_ == 0) pollTimer_ = SetTimer(this, kPollTimerId, kPollInterval);
    }
  }
  TCustomControl::MouseMove(Shift, X, Y);
  if (allowTabDragging_ && Shift.Contains(ssLeft) && downTab_ >= 0 && downTab_ < tabs_->Count() &&
      tabs_->Items(downTab_)->Enabled)
    BeginDrag(false);
}

void TRzCustomTabControl::WMTimer(TMessage& Message) {
  if (Message.WParam != WPARAM(kPollTimerId) || pollTimer_ == 0) {
    TCustomControl::WMTimer(Message);
    return;
  }
  // The pointer itself, wherever it went: onto a standard control or out of the window no move
  // reaches this control. Under a window that came above the tab (a dialog, another program's)
  // or with this control hidden, it is not on the tab either.
  const TPoint at = GetCursorPos();
  const TPoint p = ScreenToClient(at);
  if (TabAt(p.X, p.Y) == -1 || WindowFromPoint(at) != this) HotTrackingOff();
}

void TRzCustomTabControl::HotTrackingOff() {
  if (pollTimer_ != 0) KillTimer(this, pollTimer_);
  pollTimer_ = 0;
  hotTab_ = -1;
  const TRect a = TabAreaRect();
  InvalidateRect(TRect(a.Left, a.Top, a.Right + 1, a.Bottom + 1));
  // Only a hint put in place of the control's own is taken back.
  if (hintReplaced_) {
    SetHint(savedHint_);
    hintReplaced_ = false;
  }
}

// ---------------------------------------------------------------------------------------------
// Keys.

void TRzCustomTabControl::KeyDown(Word& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  const int n = tabs_->Count();
  if (Key == 0 || n == 0) return;
  const bool standard = tabSequence_ == tsStandard;
  int result = tabIndex_;
  if (Key == VK_HOME || Key == VK_END) {
    // Home goes to the row's starting end, which is the bottom for a standard left row.
    const bool swapped = (tabOrientation_ == toLeft && standard) || (tabOrientation_ != toLeft && !standard);
    const bool upward = (Key == VK_HOME) != swapped;
    for (int k = 0; k < n; ++k) {
      const int i = upward ? k : n - 1 - k;
      if (i == tabIndex_) break;
      if (CanSelectTab(i)) {
        result = i;
        break;
      }
    }
  } else if (Key == VK_LEFT || Key == VK_RIGHT || Key == VK_UP || Key == VK_DOWN) {
    bool forward;
    if (tabOrientation_ == toLeft && standard)
      forward = Key == VK_LEFT || Key == VK_UP;
    else if (standard)
      forward = Key == VK_RIGHT || Key == VK_DOWN;
    else if (tabOrientation_ == toLeft)
      forward = Key == VK_RIGHT || Key == VK_DOWN;
    else
      forward = Key == VK_LEFT || Key == VK_UP;
    int i = tabIndex_;
    for (int k = 0; k < n; ++k) {
      i = forward ? (i + 1) % n : (i <= 0 ? n - 1 : i - 1);
      if (i == tabIndex_) break;
      if (CanSelectTab(i)) {
        result = i;
        break;
      }
    }
  } else {
    return;
  }
  if (result == tabIndex_) return;
  {
    rz::tabs::detail::RaisedFlag forced(forcedSelection_);
    SetTabIndex(result);
  }
  DoTabClick();
}

void TRzCustomTabControl::CMDialogChar(TMessage& Message) {
  if (CanFocus()) {
    for (int i = 0; i < tabs_->Count(); ++i) {
      const TRzTabData* tab = tabs_->Items(i);
      if (!tab->Enabled || !tab->Visible || !IsAccel(Word(Message.WParam), tab->Caption)) continue;
      Message.Result = 1;
      SetFocus();
      if (Focused()) {
        SetTabIndex(i);
        if (i == tabIndex_) DoTabClick();
      }
      return;
    }
  }
  TCustomControl::CMDialogChar(Message);
}

// ---------------------------------------------------------------------------------------------
// Dragging tabs.

TRect TRzCustomTabControl::dragIndicatorRect(int Tab) {
  const TRect tr = TabRect(Tab);
  const int half = fixedDimension_ / 2;
  const bool atStart = tabSequence_ == tsStandard ? Tab < tabIndex_ : Tab > tabIndex_;
  const bool slantStart = tabStyle_ == tsDoubleSlant || tabStyle_ == tsBackSlant;
  const bool slantEnd = tabStyle_ == tsSingleSlant || tabStyle_ == tsDoubleSlant;
  const bool square = tabStyle_ == tsCutCorner || tabStyle_ == tsRoundCorners || tabStyle_ == tsSquareCorners;
  TRect r;
  switch (tabOrientation_) {
    case toTop:
    case toBottom:
      if (tabOrientation_ == toTop) {
        r.Top = tr.Top - 2;
        r.Bottom = tr.Top + 6;
      } else {
        r.Top = tr.Bottom - 6;
        r.Bottom = tr.Bottom + 2;
      }
      if (atStart) {
        r.Left = tr.Left - 8;
        r.Right = tr.Left + 7;
        if (slantStart) OffsetRect(r, half, 0);
      } else {
        r.Left = tr.Right - 7;
        r.Right = tr.Right + 8;
        if (slantEnd) OffsetRect(r, -half, 0);
        if (square) OffsetRect(r, 1, 0);
      }
      break;
    case toLeft:
      r.Left = tr.Left - 2;
      r.Right = tr.Left + 6;
      if (atStart) {
        r.Top = tr.Bottom - 7;
        r.Bottom = tr.Bottom + 8;
        if (slantStart) OffsetRect(r, 0, -half);
        if (square) OffsetRect(r, 0, 1);
      } else {
        r.Top = tr.Top - 8;
        r.Bottom = tr.Top + 7;
        if (slantEnd) OffsetRect(r, 0, half);
      }
      break;
    case toRight:
      r.Left = tr.Right - 5;
      r.Right = tr.Right + 3;
      if (atStart) {
        r.Top = tr.Top - 8;
        r.Bottom = tr.Top + 7;
        if (slantStart) OffsetRect(r, 0, half + 1);
      } else {
        r.Top = tr.Bottom - 7;
        r.Bottom = tr.Bottom + 8;
        if (slantEnd) OffsetRect(r, 0, -half);
        if (square) OffsetRect(r, 0, 1);
      }
      break;
  }
  return r;
}

// Exclusive-or straight onto the screen, outside any paint, so that the same call again
// restores the pixels. The marker straddles the control's edge, so it goes on the parent's
// window; a parent's context draws over its children on Windows, but here the control's own
// window lies over the parent's, so the part inside the control goes on the control's window.
void TRzCustomTabControl::DrawDragIndicator(const TRect& Rect) {
  if (Rect.IsEmpty()) return;
  TBitmap marker(Rect.Width(), Rect.Height(), pf32bit);
  TCanvas* m = marker.Canvas();
  m->Brush()->SetStyle(bsSolid);
  m->Brush()->SetColor(XorColors(dragIndicatorColor_, Parent() ? Parent()->Color() : Color()));
  m->FillRect(TRect(0, 0, Rect.Width(), Rect.Height()));
  // Black leaves the screen unchanged under SRCINVERT: the rest is the arrowhead.
  m->Brush()->SetColor(clBlack);
  m->Pen()->SetStyle(psClear);
  std::vector<TPoint> a, b;
  switch (tabOrientation_) {
    case toTop:
      a = {{0, 0}, {8, 8}, {0, 8}};
      b = {{7, 8}, {15, 0}, {15, 8}};
      break;
    case toLeft:
      a = {{1, 0}, {8, 0}, {8, 8}};
      b = {{-1, 15}, {8, 7}, {8, 15}};
      break;
    case toBottom:
      a = {{-1, 8}, {-1, -1}, {8, -1}};
      b = {{7, -1}, {15, 0}, {15, 8}};
      break;
    case toRight:
      a = {{0, 0}, {7, 0}, {0, 7}};
      b = {{0, 7}, {8, 15}, {0, 15}};
      break;
  }
  m->Polygon(a);
  m->Polygon(b);
  auto xorOnto = [&](HWND Wnd, TPoint TopLeft) {
    HDC dc = GetDC(Wnd);
    if (!dc) return;
    BitBlt(dc, TopLeft.X, TopLeft.Y, Rect.Width(), Rect.Height(), m, 0, 0, SRCINVERT);
    ReleaseDC(Wnd, dc);
  };
  if (TWinControl* parent = Parent()) xorOnto(parent, parent->ScreenToClient(ClientToScreen(Rect.TopLeft())));
  xorOnto(this, Rect.TopLeft());
}

void TRzCustomTabControl::eraseDragIndicator() {
  if (!dragIndicatorShown_) return;
  DrawDragIndicator(dragIndicatorRect_);
  dragIndicatorShown_ = false;
}

void TRzCustomTabControl::DragOver(TObject* Source, int X, int Y, TDragState State, bool& Accept) {
  TCustomControl::DragOver(Source, X, Y, State, Accept);
  if (!allowTabDragging_ || Source != this) return;
  const int t = TabAt(X, Y);
  if (t == -1) {
    if (!dragScrollTimer_) {
      dragScrollTimer_ = new TTimer(nullptr);
      dragScrollTimer_->OnTimer = [this](TObject*) { dragScrollTick(); };
    }
    dragScrollTimer_->SetInterval(dragScrollDelay_);
    dragScrollTimer_->SetEnabled(true);
  }
  Accept = t != -1 && t != tabIndex_;
  if (t != lastDragTab_) {
    lastDragTab_ = t;
    if (Accept) {
      eraseDragIndicator();
      dragIndicatorRect_ = dragIndicatorRect(t);
      DrawDragIndicator(dragIndicatorRect_);
      dragIndicatorShown_ = true;
    } else {
      eraseDragIndicator();
    }
  }
  if (State == dsDragLeave && dragIndicatorShown_) {
    eraseDragIndicator();
    lastDragTab_ = -1;
  }
}

void TRzCustomTabControl::dragScrollTick() {
  dragScrollTimer_->SetInterval(dragScrollRepeat_);
  if (!Dragging()) return;
  const TPoint p = ScreenToClient(GetCursorPos());
  int direction = 0;
  switch (tabOrientation_) {
    case toTop:
    case toBottom: direction = p.X < 0 ? -1 : p.X > Width() ? 1 : 0; break;
    case toLeft: direction = p.Y < 0 ? 1 : p.Y > Height() ? -1 : 0; break;
    case toRight: direction = p.Y < 0 ? -1 : p.Y > Height() ? 1 : 0; break;
  }
  if (tabSequence_ == tsReverse) direction = -direction;
  try {
    if (direction != 0) ScrollTabs(direction > 0);
  } catch (...) {
    dragScrollTimer_->SetEnabled(false);
    throw;
  }
}

void TRzCustomTabControl::DragDrop(TObject* Source, int X, int Y) {
  if (allowTabDragging_ && Source == this) {
    if (dragScrollTimer_) dragScrollTimer_->SetEnabled(false);
    eraseDragIndicator();
    const int t = TabAt(X, Y);
    if (t != -1) MoveActiveTab(t);
  }
  TCustomControl::DragDrop(Source, X, Y);
}

void TRzCustomTabControl::DoEndDrag(TObject* Target, int X, int Y) {
  // A drag that ends anywhere (or is cancelled) leaves no marker and no scrolling behind.
  if (dragScrollTimer_) dragScrollTimer_->SetEnabled(false);
  eraseDragIndicator();
  lastDragTab_ = -1;
  TCustomControl::DoEndDrag(Target, X, Y);
}
