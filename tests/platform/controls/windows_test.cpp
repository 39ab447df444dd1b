// Window functions through the toolkit's event path: scroll bars, the wheel, capture
// changes, painting only what was invalidated, and drawing outside the paint handler.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/controls/internal.h"
#include "platform/forms.h"
#include "platform/windows.h"

namespace {

// A self-painted control that records what reaches it.
struct Probe : TCustomControl {
  using TCustomControl::TCustomControl;
  std::vector<std::pair<UINT, WPARAM>> scrolls;
  std::vector<TRect> clips;
  std::vector<std::string> log;
  void Paint() override {
    clips.push_back(Canvas()->ClipRect());
    Canvas()->Brush()->SetColor(clWhite);
    Canvas()->FillRect(TRect(0, 0, Width(), Height()));
  }
  void Dispatch(TMessage& m) override {
    if (m.Msg == WM_HSCROLL || m.Msg == WM_VSCROLL) scrolls.push_back({m.Msg, m.WParam});
    if (m.Msg == WM_CAPTURECHANGED) log.push_back(Name() + " lost capture");
    TCustomControl::Dispatch(m);
  }
};

class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    vep::detail::ensureQtApplication();
    form.SetBounds(0, 0, 400, 300);
    view->SetBounds(0, 0, 300, 200);
    view->SetParent(&form);
    view->SetName("view");
  }
  void showAndPaint() {
    form.Show();
    QApplication::processEvents();
    view->Update();
  }
  TForm form{nullptr};
  Probe* view = new Probe(&form);
};

TEST_F(Windows, ScrollBarRangesPagesAndTheClientArea) {
  SCROLLINFO si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  si.nMax = 999;  // the maximum includes the page
  si.nPage = 200;
  si.nPos = 5000;
  EXPECT_EQ(SetScrollInfo(view, SB_VERT, si, true), 800);
  EXPECT_TRUE(ScrollBarVisible(view, SB_VERT));
  EXPECT_EQ(view->ClientRect(), TRect(0, 0, 300 - kScrollBarSize, 200));
  SCROLLINFO back;
  back.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(view, SB_VERT, back));
  EXPECT_EQ(back.nMax, 999);
  EXPECT_EQ(back.nPage, 200u);
  EXPECT_EQ(back.nPos, 800);
  EXPECT_EQ(SetScrollPos(view, SB_VERT, -3, true), 800);
  EXPECT_EQ(GetScrollPos(view, SB_VERT), 0);

  // A page as large as the range: nothing to scroll, the bar goes (or stays disabled).
  si.fMask = SIF_PAGE;
  si.nPage = 1000;
  SetScrollInfo(view, SB_VERT, si, true);
  EXPECT_FALSE(ScrollBarVisible(view, SB_VERT));
  EXPECT_EQ(view->ClientWidth(), 300);
  si.fMask = SIF_RANGE | SIF_PAGE;
  si.nMax = 99;
  si.nPage = 10;
  FlatSB_SetScrollInfo(view, SB_HORZ, si, true);
  EXPECT_TRUE(ScrollBarVisible(view, SB_HORZ));
  EXPECT_EQ(view->ClientHeight(), 200 - kScrollBarSize);
  si.fMask = SIF_PAGE | SIF_DISABLENOSCROLL;
  si.nPage = 100;
  SetScrollInfo(view, SB_HORZ, si, true);
  EXPECT_TRUE(ScrollBarVisible(view, SB_HORZ));
  FlatSB_ShowScrollBar(view, SB_BOTH, false);
  EXPECT_EQ(view->ClientRect(), TRect(0, 0, 300, 200));
}

// The toolkit's bar reports every request as WM_VSCROLL; dragging the thumb tracks.
TEST_F(Windows, ScrollRequestsAndThumbTrackingFromTheToolkitBar) {
  showAndPaint();
  SCROLLINFO si;
  si.fMask = SIF_RANGE | SIF_PAGE;
  si.nMax = 99;
  si.nPage = 10;
  SetScrollInfo(view, SB_VERT, si, true);
  auto* bar = view->Handle()->findChild<QScrollBar*>("vepVertScrollBar");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->maximum(), 90);
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  bar->triggerAction(QAbstractSlider::SliderPageStepSub);
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  using Codes = std::vector<std::pair<UINT, WPARAM>>;
  EXPECT_EQ(view->scrolls, (Codes{{WM_VSCROLL, SB_LINEDOWN}, {WM_VSCROLL, SB_ENDSCROLL}, {WM_VSCROLL, SB_PAGEUP},
                                  {WM_VSCROLL, SB_ENDSCROLL}, {WM_VSCROLL, SB_BOTTOM}, {WM_VSCROLL, SB_ENDSCROLL}}));
  EXPECT_EQ(GetScrollPos(view, SB_VERT), 0) << "the control moves the position itself";
  view->scrolls.clear();
  bar->setSliderDown(true);
  bar->setSliderPosition(42);
  SCROLLINFO track;
  track.fMask = SIF_TRACKPOS | SIF_POS;
  GetScrollInfo(view, SB_VERT, track);
  EXPECT_EQ(track.nTrackPos, 42);
  EXPECT_EQ(track.nPos, 0);
  bar->setSliderDown(false);
  ASSERT_EQ(view->scrolls.size(), 3u);
  EXPECT_EQ(view->scrolls[0].second, WPARAM(MakeLParam(SB_THUMBTRACK, 42)));
  EXPECT_EQ(view->scrolls[1].second, WPARAM(MakeLParam(SB_THUMBPOSITION, 42)));
  EXPECT_EQ(view->scrolls[2].second, SB_ENDSCROLL);
}

TEST_F(Windows, WheelMessagesCarryDeltaKeysAndScreenPosition) {
  showAndPaint();
  std::vector<int> deltas;
  TPoint where;
  TShiftState keys;
  view->OnMouseWheel = [&](TObject*, TShiftState s, int d, TPoint p, bool& handled) {
    deltas.push_back(d);
    where = p;
    keys = s;
    handled = true;
  };
  const QPointF local(30, 40);
  QWheelEvent wheel(local, view->Handle()->mapToGlobal(local), QPoint(), QPoint(0, -2 * WHEEL_DELTA), Qt::NoButton,
                    Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view->Handle(), &wheel);
  EXPECT_EQ(deltas, std::vector<int>{-240});
  EXPECT_EQ(where, view->ClientToScreen({30, 40}));
  EXPECT_TRUE(keys.Contains(ssCtrl));
  // Unhandled, the wheel goes on to the parent.
  view->OnMouseWheel = nullptr;
  int formWheels = 0;
  form.OnMouseWheel = [&](TObject*, TShiftState, int d, TPoint, bool& handled) {
    formWheels += d;
    handled = true;
  };
  vep::testing::mouseWheel(view, 5, 5, WHEEL_DELTA);
  EXPECT_EQ(formWheels, WHEEL_DELTA);
}

TEST_F(Windows, CaptureChangesAreAnnouncedInOrder) {
  auto* other = new Probe(&form);
  other->SetName("other");
  other->SetBounds(300, 0, 50, 50);
  other->SetParent(&form);
  SetCapture(view);
  EXPECT_EQ(GetCapture(), view);
  SetCapture(other);  // taking it from the view
  ReleaseCapture();
  SetCapture(view);
  view->SetMouseCapture(false);
  EXPECT_EQ(view->log, (std::vector<std::string>{"view lost capture", "view lost capture"}));
  EXPECT_EQ(other->log, std::vector<std::string>{"other lost capture"});
  EXPECT_EQ(GetCapture(), nullptr);
}

// Invalidating 10 x 10 of a large control paints 10 x 10: the update region is the clip.
TEST_F(Windows, PaintingHonoursTheUpdateRegion) {
  showAndPaint();
  view->clips.clear();
  const TRect small(50, 60, 60, 70);
  InvalidateRect(view, &small, false);
  TRect pending;
  EXPECT_TRUE(GetUpdateRect(view, &pending, false));
  EXPECT_EQ(pending, small);
  UpdateWindow(view);
  ASSERT_EQ(view->clips.size(), 1u);
  EXPECT_EQ(view->clips[0], small);
  EXPECT_FALSE(GetUpdateRect(view, nullptr, false));
  // A repaint with nothing invalid paints nothing.
  view->Update();
  EXPECT_EQ(view->clips.size(), 1u);
}

TEST_F(Windows, DrawingOutsidePaintShowsAtOnce) {
  showAndPaint();
  const size_t paints = view->clips.size();
  HDC dc = GetDC(view);
  ASSERT_NE(dc, nullptr);
  SetROP2(dc, R2_NOT);  // a rubber band
  HGDIOBJ old = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, 10, 10, 40, 30);
  SelectObject(dc, old);
  ReleaseDC(view, dc);
  QApplication::processEvents();
  const QImage shot = view->Handle()->grab().toImage();
  EXPECT_EQ(shot.pixelColor(10, 10), QColor(Qt::black));
  EXPECT_EQ(shot.pixelColor(20, 20), QColor(Qt::white));
  EXPECT_EQ(view->clips.size(), paints) << "no paint message";

  // Scrolling moves the surface's pixels and paints only what was uncovered.
  ScrollWindow(view, 0, 5, nullptr, nullptr);
  view->Update();
  const QImage moved = view->Handle()->grab().toImage();
  EXPECT_EQ(moved.pixelColor(10, 15), QColor(Qt::black));
  ASSERT_GT(view->clips.size(), paints);
  EXPECT_EQ(view->clips.back(), TRect(0, 0, 300, 5));
}

// A handler of WM_NCCALCSIZE shapes the client area; the frame is painted (WM_NCPAINT) before
// the next paint after the size or the bars changed, and not again until they change.
TEST_F(Windows, NonClientAreaIsAskedForAndPaintedWhenTheFrameChanges) {
  struct Framed : Probe {
    using Probe::Probe;
    int calcs = 0, ncPaints = 0;
    void Dispatch(TMessage& m) override {
      if (m.Msg == WM_NCCALCSIZE) {
        ++calcs;
        Probe::Dispatch(m);  // the bars first, then a 4-pixel frame of our own
        InflateRect(*reinterpret_cast<TRect*>(m.LParam), -4, -4);
        return;
      }
      if (m.Msg == WM_NCPAINT) ++ncPaints;
      Probe::Dispatch(m);
    }
  };
  auto* framed = new Framed(&form);
  framed->SetBounds(20, 30, 100, 80);
  framed->SetParent(&form);
  EXPECT_EQ(framed->ClientRect(), TRect(4, 4, 96, 76));
  const int calcs = framed->calcs;
  EXPECT_EQ(framed->ClientRect(), TRect(4, 4, 96, 76));
  EXPECT_EQ(framed->calcs, calcs) << "asked again only after a change";

  form.Show();
  QApplication::processEvents();
  framed->Repaint();
  EXPECT_EQ(framed->ncPaints, 1);
  framed->Invalidate();
  framed->Update();
  EXPECT_EQ(framed->ncPaints, 1) << "the frame did not change";

  ShowScrollBar(framed, SB_VERT, true);
  EXPECT_EQ(framed->ClientRect(), TRect(4, 4, 96 - kScrollBarSize, 76));
  framed->Update();
  EXPECT_EQ(framed->ncPaints, 2);
  framed->SetBounds(20, 30, 120, 80);
  EXPECT_EQ(framed->ClientWidth(), 120 - 8 - kScrollBarSize);
}

// While a drag runs the source's drag cursor shows where the target accepts and the no-drop
// cursor elsewhere; afterwards the screen's cursor is back.
// A control asking for its window before its parents have theirs gets exactly one, inside theirs:
// making the parents' windows makes their children's on the way.
TEST(WindowCreation, AChildFirstMakesOneWindowPerControlInsideItsParents) {
  vep::detail::ensureQtApplication();
  TForm form{nullptr};
  auto* outer = new Probe(&form);
  outer->SetParent(&form);
  auto* inner = new Probe(&form);
  inner->SetParent(outer);
  ASSERT_FALSE(form.HandleAllocated());
  inner->HandleNeeded();
  auto childWidgets = [](QWidget* w) { return w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly); };
  EXPECT_EQ(childWidgets(form.Handle()), QList<QWidget*>{outer->Handle()});
  EXPECT_EQ(childWidgets(outer->Handle()), QList<QWidget*>{inner->Handle()});
}

TEST_F(Windows, DragCursorFollowsTheTargetsAnswer) {
  auto* target = new Probe(&form);
  target->SetBounds(300, 0, 100, 100);
  target->SetParent(&form);
  target->OnDragOver = [&](TObject*, TObject* src, int, int, TDragState, bool& accept) { accept = src == view; };
  view->DragCursor = crHandPoint;
  form.Show();
  QApplication::processEvents();
  const auto qtShape = [] {
    const QCursor* c = QApplication::overrideCursor();
    return c ? c->shape() : Qt::CustomCursor;  // CustomCursor: nothing overrides
  };

  Screen->SetCursor(crHourGlass);
  view->BeginDrag(true);
  vep::testing::mouseMove(&form, 350, 50);
  EXPECT_EQ(vep::testing::shownCursor(), crHandPoint);
  EXPECT_EQ(qtShape(), Qt::PointingHandCursor);
  vep::testing::mouseMove(&form, 150, 50);  // over the view itself: no handler, refused
  EXPECT_EQ(vep::testing::shownCursor(), crNoDrop);
  EXPECT_EQ(qtShape(), Qt::ForbiddenCursor);
  vep::testing::mouseUp(&form, mbLeft, 150, 50);
  EXPECT_EQ(vep::testing::shownCursor(), crHourGlass);
  EXPECT_EQ(qtShape(), Qt::WaitCursor);
  Screen->SetCursor(crDefault);
  EXPECT_EQ(qtShape(), Qt::CustomCursor);

  // A drag cancelled with Escape leaves nothing behind either.
  view->BeginDrag(true);
  vep::testing::mouseMove(&form, 350, 50);
  vep::testing::keyPress(VK_ESCAPE, 0, {}, &form);
  EXPECT_EQ(vep::testing::shownCursor(), crDefault);
  EXPECT_EQ(qtShape(), Qt::CustomCursor);
}

TEST(Forms, BorderIconsBecomeTheTitleBarsButtons) {
  vep::detail::ensureQtApplication();
  // The title bar's buttons that the shown window asks the window system for; without
  // CustomizeWindowHint the window system gives a window all of them.
  auto shown = [](TForm& form) {
    form.Show();
    QWindow* window = form.Impl().widget->windowHandle();
    const Qt::WindowFlags f = window ? window->flags() : Qt::WindowFlags();
    if (!(f & Qt::CustomizeWindowHint)) return std::string("all");
    std::string buttons;
    const std::pair<Qt::WindowType, const char*> kNames[] = {
        {Qt::WindowSystemMenuHint, "menu"}, {Qt::WindowCloseButtonHint, "close"},
        {Qt::WindowMinimizeButtonHint, "minimize"}, {Qt::WindowMaximizeButtonHint, "maximize"},
        {Qt::WindowContextHelpButtonHint, "help"}};
    for (const auto& [hint, name] : kNames)
      if (f & hint) buttons += buttons.empty() ? name : std::string(" ") + name;
    return buttons;
  };
  EXPECT_EQ(TForm(nullptr).BorderIcons, (TBorderIcons{biSystemMenu, biMinimize, biMaximize}));

  const struct {
    const char* name;
    TBorderIcons icons;
    TFormBorderStyle style;
    const char* buttons;
  } kCases[] = {
      {"default", {biSystemMenu, biMinimize, biMaximize}, bsSizeableForm, "menu close minimize maximize"},
      {"a dialog has no minimize or maximize", {biSystemMenu, biMinimize, biMaximize}, bsDialogForm, "menu close"},
      {"system menu only", {biSystemMenu}, bsSingleForm, "menu close"},
      {"help on a dialog", {biSystemMenu, biHelp}, bsDialogForm, "menu close help"},
      {"no help beside minimize", {biSystemMenu, biMinimize, biHelp}, bsSizeableForm, "menu close minimize"},
      {"without the system menu no button", {biMinimize, biMaximize, biHelp}, bsSizeableForm, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 100);
    form.BorderIcons = c.icons;
    form.BorderStyle = c.style;
    EXPECT_EQ(shown(form), c.buttons);
  }

  // A change counts from the next time the form is shown.
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 100);
  EXPECT_EQ(shown(form), "menu close minimize maximize");
  form.Hide();
  form.BorderIcons = {biSystemMenu};
  EXPECT_EQ(shown(form), "menu close");
  EXPECT_TRUE(form.Impl().widget->isVisible());
}

TEST(Synchronize, RunsOnTheMainThreadAndWaits) {
  vep::detail::ensureQtApplication();
  const std::thread::id main = std::this_thread::get_id();
  std::thread::id ran;
  std::atomic<bool> failed = false;
  std::thread worker([&] {
    Synchronize([&] { ran = std::this_thread::get_id(); });
    try {
      Synchronize([] { throw EInvalidOperation("no"); });
    } catch (const EInvalidOperation&) {
      failed = true;
    }
  });
  while (!failed) {
    QApplication::processEvents();
    CheckSynchronize();
  }
  worker.join();
  EXPECT_EQ(ran, main);
  EXPECT_TRUE(failed);
}

}  // namespace
