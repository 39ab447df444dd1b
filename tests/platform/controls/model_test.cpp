// The control model: message routing, mouse enter/leave, capture, focus and keys.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/forms.h"
#include "platform/stdctrls.h"

namespace {

using Log = std::vector<std::string>;

// Serves as both filter and label table: Probe logs a message when its number is found here and
// passes the others on unrecorded. The tests compare whole logs, so an added entry can put new
// lines into sequences that are expected to match exactly.
const std::map<UINT, const char*> kNames = {
    {WM_SETFOCUS, "SETFOCUS"},     {WM_KILLFOCUS, "KILLFOCUS"}, {CM_ENTER, "ENTER"},
    {CM_EXIT, "EXIT"},             {CM_MOUSEENTER, "MOUSEENTER"}, {CM_MOUSELEAVE, "MOUSELEAVE"},
    {WM_LBUTTONDOWN, "LDOWN"},     {WM_LBUTTONUP, "LUP"},       {WM_MOUSEMOVE, "MOVE"},
    {WM_LBUTTONDBLCLK, "LDBL"},    {CM_DIALOGKEY, "DIALOGKEY"}, {CM_DIALOGCHAR, "DIALOGCHAR"},
    {WM_KEYDOWN, "KEYDOWN"},       {WM_CHAR, "CHAR"},           {WM_KEYUP, "KEYUP"},
};

// Records the messages of interest, prefixed with the control's name, then handles them.
template <class Base>
struct Probe : Base {
  // A null log makes a silent probe, which suits tests that check state rather than message order.
  // The log is borrowed, so it has to outlive the probe. The default empty bounds leave a control
  // of no size.
  Probe(TComponent* owner, TWinControl* parent, const char* name, Log* log, TRect bounds = {})
      : Base(owner), log(log) {
    // The base class depends on the template parameter, so its members are found only through
    // this->. Name and bounds are in place before the parent is, so whatever SetParent sets off
    // already meets a named, placed control.
    this->SetName(name);
    this->SetBoundsRect(bounds);
    this->SetParent(parent);
  }
  // The entry is written before the base class handles the message, because a handler run from
  // there may delete this very control. Nothing after the base call may touch a member.
  void WndProc(TMessage& m) override {
    if (auto it = kNames.find(m.Msg); it != kNames.end() && log) {
      std::string entry = this->Name() + ":" + it->second;
      // Only messages in this range carry a position in LParam. Enter and leave notifications are
      // logged without one, so a move reads "a:MOVE@5,5" but an enter reads "a:MOUSEENTER".
      if (m.Msg >= WM_MOUSEMOVE && m.Msg <= WM_MBUTTONDBLCLK) {
        const TPoint p = LParamToPoint(m.LParam);
        entry += "@" + std::to_string(p.X) + "," + std::to_string(p.Y);
      }
      log->push_back(entry);
    }
    Base::WndProc(m);
  }
  Log* log;
};
using WinProbe = Probe<TWinControl>;
using GraphicProbe = Probe<TGraphicControl>;

// A probe that decides what it tells the layer about the keys it wants. With dlgCode at 0 it asks
// for none, so Tab and characters are offered to the form first; tests set a DLGC_ flag to claim
// them.
struct FocusableProbe : WinProbe {
  using WinProbe::WinProbe;
  LRESULT dlgCode = 0;
  void WMGetDlgCode(TMessage& m) override { m.Result = dlgCode; }
};

// The form's origin at (100, 50) is what the screen coordinates in these tests add to. The log is
// declared before the form so that it is destroyed after it: probes still owned by the form can
// write to it while they go.
class ControlModel : public ::testing::Test {
 protected:
  void SetUp() override { form.SetBounds(100, 50, 400, 300); }
  // Hover state lives outside the fixture, so it is reset here to keep one test's last mouse
  // position from producing a leave in the next.
  void TearDown() override { vep::testing::mouseLeaveAll(); }
  Log log;
  TForm form{nullptr};
};

TEST_F(ControlModel, MouseEnterLeaveFollowsWindowlessAndWindowedControls) {
  // Parents are declared before their children so that the children are destroyed first. Deleting
  // a parent deletes the children it still has, which must not happen to objects on the stack.
  WinProbe panel(&form, &form, "panel", &log, {10, 10, 210, 110});
  GraphicProbe a(&form, &panel, "a", &log, {0, 0, 50, 50});
  GraphicProbe b(&form, &panel, "b", &log, {60, 0, 110, 50});
  b.SetEnabled(false);  // disabled controls still get enter/leave, not mouse messages
  vep::testing::mouseMove(&panel, 5, 5);
  vep::testing::mouseMove(&panel, 6, 6);  // no second enter
  // The point (70, 5) lies on b, which is disabled. b gets the enter, while the move goes to its
  // parent in the parent's coordinates. The panel's own enter comes later, at (150, 80), where no
  // child lies.
  vep::testing::mouseMove(&panel, 70, 5);
  vep::testing::mouseMove(&panel, 150, 80);
  vep::testing::mouseLeaveAll();
  EXPECT_EQ(log, (Log{"a:MOUSEENTER", "a:MOVE@5,5", "a:MOVE@6,6", "a:MOUSELEAVE", "b:MOUSEENTER",
                      "panel:MOVE@70,5", "b:MOUSELEAVE", "panel:MOUSEENTER", "panel:MOVE@150,80",
                      "panel:MOUSELEAVE"}));
}

TEST_F(ControlModel, CaptureKeepsMouseMessagesAndClickNeedsReleaseInside) {
  WinProbe panel(&form, &form, "panel", &log, {0, 0, 200, 100});
  GraphicProbe button(&form, &panel, "button", &log, {10, 10, 40, 30});
  int clicks = 0;
  button.OnClick = [&](TObject*) { ++clicks; };
  // Pressed, dragged off and released outside: the capture keeps the messages, no click.
  vep::testing::mouseDown(&button, mbLeft, 5, 5);
  EXPECT_TRUE(button.MouseCapture());
  vep::testing::mouseMove(&panel, 150, 60);
  // Although the release is sent to the panel, the captured button receives it and gives up the
  // capture. It lies outside the button's 30 by 20 area, so it makes no click.
  vep::testing::mouseUp(&panel, mbLeft, 150, 60);
  EXPECT_FALSE(button.MouseCapture());
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(log[1], "button:LDOWN@5,5");
  // The move to (150, 60) in the panel, less the button's origin (10, 10), gives (140, 50).
  // Captured coordinates may therefore lie beyond the control's size, or be negative.
  EXPECT_EQ(log[4], "button:MOVE@140,50");  // in the button's own coordinates
  // Pressed and released inside: one click.
  log.clear();
  vep::testing::click(&button, 3, 3);
  EXPECT_EQ(clicks, 1);
  // Screen position adds up the origins: form (100, 50), panel (0, 0), button (10, 10) and the
  // point (3, 3) give (113, 63).
  EXPECT_EQ(GetCursorPos(), TPoint(100 + 13, 50 + 13));
}

// The pointer is where the mouse took it, with a message or without one (onto another program's
// window), and the window under it is the one the screen shows there.
TEST_F(ControlModel, ThePointerAndTheWindowThatShowsUnderIt) {
  WinProbe panel(&form, &form, "panel", &log, {10, 10, 210, 110});
  GraphicProbe label(&form, &panel, "label", &log, {0, 0, 50, 50});
  WinProbe hidden(&form, &form, "hidden", &log, {250, 10, 300, 60});
  hidden.Hide();
  auto* list = new TListView(&form);
  list->SetParent(&form);
  list->SetBounds(10, 150, 200, 100);
  TForm above{nullptr};
  // The form covers x 100 to 500 and y 50 to 350 on screen, and this window starts at (450, 300).
  // They overlap in a 50 by 50 corner, and the case at (470, 320) falls there, so stacking order
  // decides it.
  above.SetBounds(450, 300, 200, 200);  // over the form's corner
  form.Show();
  above.Show();

  vep::testing::mouseMove(&panel, 5, 6);
  EXPECT_EQ(GetCursorPos(), TPoint(100 + 10 + 5, 50 + 10 + 6));
  // Cleared so that the entries of the move onto the label do not hide what the bare pointer move
  // is checked for.
  log.clear();
  vep::testing::movePointer({3, 4});
  EXPECT_EQ(GetCursorPos(), TPoint(3, 4));
  EXPECT_EQ(log, Log{}) << "no control hears the pointer go";

  // Points are written as form origin plus an offset within the form. The answer is a windowed
  // control: a graphic control has no window, so its parent is expected, and a hidden control lets
  // the form behind it answer.
  const struct {
    const char* what;
    TPoint at;
    TWinControl* shows;
  } kCases[] = {
      {"a windowed control", {100 + 150, 50 + 80}, &panel},
      {"a windowless control's parent", {100 + 10 + 20, 50 + 10 + 20}, &panel},
      {"the form where a hidden control stands", {100 + 260, 50 + 20}, &form},
      {"a standard control where its inner part lies", {100 + 100, 50 + 200}, list},
      {"the window above the form", {100 + 370, 50 + 270}, &above},
      {"the form beside that window", {100 + 300, 50 + 270}, &form},
      {"no window", {20, 20}, nullptr},
  };
  for (const auto& c : kCases) EXPECT_EQ(WindowFromPoint(c.at), c.shows) << c.what;
  above.Hide();
  EXPECT_EQ(WindowFromPoint({100 + 370, 50 + 270}), &form) << "the window above went";
  form.Hide();
  EXPECT_EQ(WindowFromPoint({100 + 150, 50 + 80}), nullptr) << "a hidden form shows nothing";
}

TEST_F(ControlModel, DoubleClickBecomesSecondPressWithoutDoubleClickStyle) {
  GraphicProbe plain(&form, &form, "plain", &log, {0, 0, 20, 20});
  GraphicProbe dbl(&form, &form, "dbl", &log, {30, 0, 50, 20});
  // Without this style the second press arrives as an ordinary button-down, so plain logs LDOWN
  // twice. dbl keeps the style and gets one LDBL, which fires OnDblClick.
  plain.ControlStyle.Exclude(csDoubleClicks);
  int dblClicks = 0;
  dbl.OnDblClick = [&](TObject*) { ++dblClicks; };
  vep::testing::doubleClick(&plain, 1, 1);
  vep::testing::doubleClick(&dbl, 1, 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "plain:LDOWN@1,1"), 2);
  EXPECT_EQ(std::count(log.begin(), log.end(), "dbl:LDBL@1,1"), 1);
  EXPECT_EQ(dblClicks, 1);
}

TEST_F(ControlModel, FocusMovesWithKillSetExitEnterInOrder) {
  // a sits inside group while b sits directly on the form. Moving from a to b thus leaves two
  // levels, a and then group, and enters one; the form contains both and is neither left nor
  // entered.
  WinProbe group(&form, &form, "group", &log, {0, 0, 200, 200});
  WinProbe a(&form, &group, "a", &log, {0, 0, 50, 20});
  WinProbe b(&form, &form, "b", &log, {0, 210, 50, 230});
  std::vector<TWinControl*> changed;
  struct Watcher : TGraphicControl {
    using TGraphicControl::TGraphicControl;
    std::vector<TWinControl*>* seen = nullptr;
    // LParam carries the control that gains the focus. The pointer is used unchecked, so seen must
    // be set before any focus change can reach the watcher.
    void CMFocusChanged(TMessage& m) override { seen->push_back(reinterpret_cast<TWinControl*>(m.LParam)); }
  } watcher(&form);
  watcher.seen = &changed;
  watcher.SetParent(&group);
  a.SetFocus();
  log.clear();
  b.SetFocus();
  // The window-level pair, KILLFOCUS and SETFOCUS, is finished before the first EXIT. An exit
  // handler therefore already finds the focus on the new control.
  EXPECT_EQ(log, (Log{"a:KILLFOCUS", "b:SETFOCUS", "a:EXIT", "group:EXIT", "b:ENTER"}));
  EXPECT_TRUE(b.Focused());
  EXPECT_EQ(form.ActiveControl(), &b);
  EXPECT_EQ(changed, (std::vector<TWinControl*>{&a, &b}));
  // Hiding the focused control's parent moves the focus to the form.
  b.Hide();
  EXPECT_FALSE(b.Focused());
  EXPECT_FALSE(b.CanFocus());
}

TEST_F(ControlModel, TabGoesThroughTheFormAndCtrlTabReachesChildren) {
  FocusableProbe a(&form, &form, "a", &log, {0, 0, 10, 10});
  FocusableProbe b(&form, &form, "b", &log, {0, 20, 10, 30});
  FocusableProbe c(&form, &form, "c", &log, {0, 40, 10, 50});
  a.SetTabStop(true);
  b.SetTabStop(false);
  c.SetTabStop(true);
  a.SetFocus();
  vep::testing::keyPress(VK_TAB);
  EXPECT_TRUE(c.Focused());  // b is skipped: no tab stop
  vep::testing::keyPress(VK_TAB, 0, {ssShift});
  EXPECT_TRUE(a.Focused());
  // Ctrl+Tab is broadcast to the children as a dialog key instead.
  log.clear();
  // With Ctrl the key does not move the focus. It reaches b even though b has no tab stop, since
  // the broadcast does not depend on the tab order.
  vep::testing::keyPress(VK_TAB, 0, {ssCtrl});
  EXPECT_TRUE(a.Focused());
  EXPECT_EQ(std::count(log.begin(), log.end(), "b:DIALOGKEY"), 1);
  // A control that wants tabs gets the key itself.
  a.dlgCode = DLGC_WANTTAB;
  log.clear();
  vep::testing::keyPress(VK_TAB);
  EXPECT_TRUE(a.Focused());
  // No DIALOGKEY entry appears: once a claims Tab, the form is not asked and the key comes as a
  // plain key-down and key-up.
  EXPECT_EQ(log, (Log{"a:KEYDOWN", "a:KEYUP"}));
}

TEST_F(ControlModel, CharactersGoToTheFormAsDialogCharsUnlessWanted) {
  FocusableProbe edit(&form, &form, "edit", &log, {0, 0, 10, 10});
  struct Accel : TGraphicControl {
    using TGraphicControl::TGraphicControl;
    int hits = 0;
    void CMDialogChar(TMessage& m) override {
      // A non-zero Result marks the character as consumed. That is why the first 'r' runs the
      // accelerator and leaves typed empty.
      if (IsAccel(Word(m.WParam), "&Run")) {
        ++hits;
        m.Result = 1;
      }
    }
  } run(&form);
  run.SetParent(&form);
  std::string typed;
  edit.OnKeyPress = [&](TObject*, char& k) { typed += k; };
  edit.SetFocus();
  vep::testing::keyPress('R', 'r');
  EXPECT_EQ(run.hits, 1);
  EXPECT_EQ(typed, "");
  // Claiming characters turns the order round: 'r' now goes into typed and the accelerator count
  // stays at 1. The Alt press below still raises it to 2.
  edit.dlgCode = DLGC_WANTCHARS;
  vep::testing::keyPress('R', 'r');
  EXPECT_EQ(run.hits, 1);
  EXPECT_EQ(typed, "r");
  // Alt+letter always asks the form.
  vep::testing::keyPress('R', 'r', {ssAlt});
  EXPECT_EQ(run.hits, 2);
}

TEST_F(ControlModel, KeyPreviewLetsTheFormSwallowKeys) {
  FocusableProbe edit(&form, &form, "edit", &log, {0, 0, 10, 10});
  edit.SetFocus();
  std::vector<Word> seen;
  edit.OnKeyDown = [&](TObject*, Word& k, TShiftState) { seen.push_back(k); };
  // With KeyPreview on, the form's handler runs before the control's and gets the key by
  // reference. Setting it to 0 ends the key there, so edit sees F6 but not F5.
  form.OnKeyDown = [&](TObject*, Word& k, TShiftState) {
    if (k == VK_F5) k = 0;
  };
  form.KeyPreview = true;
  vep::testing::keyPress(VK_F5);
  vep::testing::keyPress(VK_F6);
  EXPECT_EQ(seen, (std::vector<Word>{VK_F6}));
}

TEST_F(ControlModel, ColourFontAndShowHintFollowTheParentUntilSet) {
  WinProbe panel(&form, &form, "panel", nullptr, {0, 0, 100, 100});
  GraphicProbe label(&form, &panel, "label", nullptr, {0, 0, 10, 10});
  panel.SetParentColor(false);
  label.SetParentColor(true);
  panel.SetColor(clSkyBlue);
  EXPECT_EQ(label.Color(), clSkyBlue);
  EXPECT_TRUE(label.ParentColor());
  // Setting a colour of its own also turns ParentColor off, so the panel's later change to
  // clMoneyGreen no longer reaches the label.
  label.SetColor(clRed);
  panel.SetColor(clMoneyGreen);
  EXPECT_EQ(label.Color(), clRed);
  EXPECT_FALSE(label.ParentColor());

  form.Font()->SetName("Tahoma");
  form.Font()->SetSize(8);
  EXPECT_EQ(label.Font()->Name(), "Tahoma");
  EXPECT_TRUE(label.ParentFont());
  // Changing one attribute detaches the whole font. The label keeps the size 8 it had at that
  // moment, while the panel, still following the form, goes to 12.
  label.Font()->SetStyle(fsBold);
  form.Font()->SetSize(12);
  EXPECT_EQ(label.Font()->Size(), 8);
  EXPECT_EQ(panel.Font()->Size(), 12);

  form.SetShowHint(true);
  EXPECT_TRUE(label.ShowHint());
}

TEST_F(ControlModel, NotificationsReachOverriddenHandlers) {
  struct Notified : TGraphicControl {
    using TGraphicControl::TGraphicControl;
    std::vector<UINT> got;
    void CMTextChanged(TMessage& m) override { got.push_back(CM_TEXTCHANGED); TGraphicControl::CMTextChanged(m); }
    void CMEnabledChanged(TMessage& m) override { got.push_back(CM_ENABLEDCHANGED); TGraphicControl::CMEnabledChanged(m); }
    void CMVisibleChanged(TMessage& m) override { got.push_back(CM_VISIBLECHANGED); TGraphicControl::CMVisibleChanged(m); }
    void CMFontChanged(TMessage& m) override { got.push_back(CM_FONTCHANGED); TGraphicControl::CMFontChanged(m); }
    void CMColorChanged(TMessage& m) override { got.push_back(CM_COLORCHANGED); TGraphicControl::CMColorChanged(m); }
    // Dispatch is the place for messages that have no handler method of their own. Returning
    // without the base call makes Result the final answer, which Perform hands back as 1.
    void Dispatch(TMessage& m) override {
      if (m.Msg == 0xB3E8) {  // a private message answered by the control itself
        m.Result = 1;
        return;
      }
      TGraphicControl::Dispatch(m);
    }
  } c(&form);
  c.SetParent(&form);
  // Joining a parent may itself send notifications, so the record starts empty after it. The
  // sequence below then holds just what the setters cause.
  c.got.clear();
  c.SetCaption("x");
  c.SetCaption("x");  // unchanged: nothing
  c.SetEnabled(false);
  c.SetVisible(false);
  c.Font()->SetSize(20);
  c.SetColor(clRed);
  EXPECT_EQ(c.got, (std::vector<UINT>{CM_TEXTCHANGED, CM_ENABLEDCHANGED, CM_VISIBLECHANGED, CM_FONTCHANGED,
                                      CM_COLORCHANGED}));
  EXPECT_EQ(c.Caption(), "x");
  EXPECT_EQ(c.Perform(0xB3E8), 1);
}

// A hook may be replaced by a handler of the very message it is running (a dock manager hooks
// its site while a client docks): the hook running finishes with its own state.
TEST_F(ControlModel, AWindowProcedureReplacedWhileItRunsFinishesItsMessage) {
  TGraphicControl c(&form);
  std::string trace;
  const std::string tag(64, 'x');  // a capture too large to be held inside the procedure object
  c.WindowProc = [&c, &trace, tag](TMessage& m) {
    // Assigning WindowProc here replaces the procedure that is still running. The next line then
    // reads the captured tag, which would be freed memory if the layer did not keep the running
    // procedure alive until it returns.
    if (m.Msg == WM_USER + 1) c.WindowProc = [&c, &trace](TMessage& m2) { trace += "new;"; c.WndProc(m2); };
    trace += tag.substr(0, 3) + ";";
    c.WndProc(m);
  };
  c.Perform(WM_USER + 1);
  c.Perform(WM_USER + 2);
  // The first message is finished by the old procedure, giving "xxx;", and only the second reaches
  // the new one, giving "new;".
  EXPECT_EQ(trace, "xxx;new;");
}

TEST_F(ControlModel, DroppedFilesArriveAsFullPathsOnlyWhenAccepted) {
  struct DropForm : TForm {
    using TForm::TForm;
    std::vector<std::string> got;
    void WMDropFiles(TMessage& m) override {
      auto drop = reinterpret_cast<HDROP>(m.WParam);
      std::string unused;
      // Passing kDragQueryCount instead of an index asks for the number of files; the string
      // argument is not used for that.
      const uint32_t n = DragQueryFile(drop, kDragQueryCount, unused);
      for (uint32_t i = 0; i < n; ++i) {
        std::string p;
        // The limit of 10 counts characters of the path itself: "/photos/2024/a.jpg" becomes
        // "/photos/20", and "/b" fits whole.
        DragQueryFile(drop, i, p, 10);
        got.push_back(p);
      }
      // Releases the drop, so it has to come after the last query.
      DragFinish(drop);
    }
  };
  DropForm f(nullptr);
  vep::testing::dropFiles(&f, {"/tmp/a.jpg"});
  EXPECT_TRUE(f.got.empty());
  f.DragAcceptFiles(true);
  vep::testing::dropFiles(&f, {"/photos/2024/a.jpg", "/b"});
  EXPECT_EQ(f.got, (std::vector<std::string>{"/photos/20", "/b"}));  // cut to the buffer size asked
}

TEST_F(ControlModel, DestroyingControlsClearsFocusCaptureAndHover) {
  auto* panel = new WinProbe(&form, &form, "panel", nullptr, {0, 0, 100, 100});
  auto* inner = new WinProbe(&form, panel, "inner", nullptr, {0, 0, 50, 50});
  auto* g = new GraphicProbe(&form, panel, "g", nullptr, {60, 0, 90, 30});
  inner->SetFocus();
  // Focus is on inner while capture and hover are on g, so deleting their common parent has to
  // clear every one of them for controls that are not deleted directly.
  vep::testing::mouseDown(g, mbLeft, 1, 1);
  EXPECT_TRUE(g->MouseCapture());
  delete panel;  // takes its children with it
  EXPECT_EQ(form.ControlCount(), 0);
  EXPECT_EQ(Screen->ActiveControl(), nullptr);
  EXPECT_EQ(form.ActiveControl(), nullptr);
  vep::testing::mouseMove(&form, 5, 5);  // no stale capture or hover
}

TEST_F(ControlModel, AControlFreedByItsOwnClickHandlersHearsNothingMore) {
  // The input goes to the form, which routes it to the button while the button exists.
  struct Row {
    const char* name;
    TNotifyEvent TControl::*handler;
    void (*input)(TControl*, int, int);
    int mouseUps;  // the freeing handler ends the message: no mouse-up or -down after it
  };
  // A click fires OnClick before OnMouseUp, so freeing there leaves 0 mouse-ups. A double click
  // begins with one complete press and release, counted as 1 and 1; the second press fires
  // OnDblClick, and the button is gone before another OnMouseDown.
  const Row rows[] = {
      {"click", &TControl::OnClick, vep::testing::click, 0},
      {"double click", &TControl::OnDblClick, vep::testing::doubleClick, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int mouseDowns = 0, mouseUps = 0;
    auto* button = new GraphicProbe(&form, &form, "button", nullptr, {10, 10, 40, 30});
    button->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { ++mouseDowns; };
    button->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int) { ++mouseUps; };
    button->*row.handler = [](TObject* s) { delete s; };
    // The point (15, 15) is in form coordinates and falls inside the button, which spans (10, 10)
    // to (40, 30). Aiming at the form keeps the target valid after the button is deleted.
    row.input(&form, 15, 15);
    EXPECT_EQ(form.ControlCount(), 0);
    EXPECT_EQ(mouseDowns, 1);
    EXPECT_EQ(mouseUps, row.mouseUps);
    vep::testing::mouseMove(&form, 16, 16);  // nothing stale under the mouse
  }
}

TEST_F(ControlModel, MouseEnterAndLeaveHandlersMayFreeControls) {
  // A panel freed as the mouse leaves it for its own child, and a control freed as the mouse
  // enters it: the move that caused it goes nowhere.
  auto* panel = new WinProbe(&form, &form, "panel", &log, {0, 0, 200, 100});
  auto* child = new WinProbe(&form, panel, "child", &log, {10, 10, 60, 60});
  vep::testing::mouseMove(panel, 100, 80);
  // Deleting the panel takes child with it, and child is the target of the move under way. The
  // layer must notice this after the leave, before it sends child an enter or a move.
  panel->OnMouseLeave = [](TObject* s) { delete s; };
  log.clear();
  vep::testing::mouseMove(child, 5, 5);
  EXPECT_EQ(log, (Log{"panel:MOUSELEAVE"}));
  EXPECT_EQ(form.ControlCount(), 0);

  auto* popup = new WinProbe(&form, &form, "popup", &log, {0, 0, 50, 50});
  popup->OnMouseEnter = [](TObject* s) { delete s; };
  log.clear();
  vep::testing::mouseMove(popup, 5, 5);
  EXPECT_EQ(log, (Log{"popup:MOUSEENTER"}));
  EXPECT_EQ(form.ControlCount(), 0);
  vep::testing::mouseMove(&form, 5, 5);
}

TEST_F(ControlModel, SyntheticKeysStopAtATargetFreedByItsKeyHandler) {
  auto* editor = new WinProbe(&form, &form, "editor", &log, {0, 0, 50, 20});
  editor->OnKeyDown = [](TObject* s, Word& key, TShiftState) {
    if (key == VK_ESCAPE) delete s;
  };
  // The target is named explicitly and dies in its key-down, so the helper must check that it
  // still exists before sending character 27 and the key-up.
  vep::testing::keyPress(VK_ESCAPE, 27, {}, editor);
  EXPECT_EQ(log, (Log{"editor:DIALOGKEY", "editor:KEYDOWN"}));  // no character, no key-up
  EXPECT_EQ(form.ControlCount(), 0);
}

TEST_F(ControlModel, AnExitHandlerMayFreeItsOwnControl) {
  auto* group = new WinProbe(&form, &form, "group", &log, {0, 0, 200, 100});
  auto* editor = new WinProbe(&form, group, "editor", &log, {0, 0, 50, 20});
  WinProbe next(&form, &form, "next", &log, {0, 110, 50, 130});
  editor->OnExit = [](TObject* s) { delete s; };  // an in-place editor that goes when left
  editor->SetFocus();
  log.clear();
  next.SetFocus();
  // group still gets its EXIT after the editor deleted itself in its own. The walk up the parents
  // therefore cannot read the next parent from the control just notified.
  EXPECT_EQ(log, (Log{"editor:KILLFOCUS", "next:SETFOCUS", "editor:EXIT", "group:EXIT", "next:ENTER"}));
  EXPECT_EQ(group->ControlCount(), 0);
  EXPECT_TRUE(next.Focused());
}

// A focused control freed by the program: the form holds on to it no longer, and the next focus move
// tells only the living.
TEST_F(ControlModel, AFreedFocusedControlLeavesTheForm) {
  auto* editor = new WinProbe(&form, &form, "editor", &log, {0, 0, 50, 20});
  WinProbe next(&form, &form, "next", &log, {0, 30, 50, 50});
  editor->SetFocus();
  delete editor;
  EXPECT_EQ(form.ActiveControl(), nullptr);
  log.clear();
  next.SetFocus();
  // No KILLFOCUS or EXIT precedes these entries, since the control that had the focus is gone.
  EXPECT_EQ(log, (Log{"next:SETFOCUS", "next:ENTER"}));
  EXPECT_TRUE(next.Focused());
}

}  // namespace

namespace {

TEST(Dragging, ThresholdEnterMoveLeaveDropAndCancel) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 200);
  TGraphicControl source(&form), target(&form), refusing(&form);
  source.SetBounds(0, 0, 50, 50);
  target.SetBounds(100, 0, 50, 50);
  refusing.SetBounds(200, 0, 50, 50);
  // The three stand in a row at x 0, 100 and 200, each 50 wide, so a form x of 110 is 10 within
  // target and 210 is 10 within refusing.
  for (TControl* c : {&source, &target, &refusing}) c->SetParent(&form);
  form.Show();
  Log log;
  target.OnDragOver = [&](TObject*, TObject* src, int X, int, TDragState st, bool& accept) {
    // Indexed directly by the drag state, so the order must match the enum's values: 0 enter, 1
    // leave, 2 move.
    static const char* kStates[] = {"enter", "leave", "move"};
    log.push_back(std::string("over:") + kStates[st] + "@" + std::to_string(X));
    accept = src == &source;
  };
  target.OnDragDrop = [&](TObject*, TObject*, int X, int Y) {
    log.push_back("drop@" + std::to_string(X) + "," + std::to_string(Y));
  };
  source.OnEndDrag = [&](TObject*, TObject* t, int, int) { log.push_back(t == &target ? "end:target" : "end:none"); };
  // BeginDrag(false) only arms the drag, which starts once the mouse has moved past the threshold.
  // BeginDrag(true), used further down, starts at once.
  source.OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { source.BeginDrag(false); };

  vep::testing::mouseDown(&source, mbLeft, 10, 10);
  vep::testing::mouseMove(&source, 12, 12);  // inside the threshold: not dragging yet
  EXPECT_FALSE(source.Dragging());
  vep::testing::mouseMove(&form, 110, 10);
  EXPECT_TRUE(source.Dragging());
  vep::testing::mouseMove(&form, 120, 10);
  vep::testing::mouseMove(&form, 210, 10);  // over a control without OnDragOver: refused
  vep::testing::mouseMove(&form, 130, 10);
  vep::testing::mouseUp(&form, mbLeft, 130, 20);
  EXPECT_FALSE(source.Dragging());
  // X is in target's coordinates even for the leave: the mouse at 210 less target's left of 100
  // gives 110, outside its width. Coming back to 130 is a fresh enter at 30, and the release at
  // (130, 20) drops at (30, 20).
  EXPECT_EQ(log, (Log{"over:enter@10", "over:move@20", "over:leave@110", "over:enter@30", "drop@30,20",
                      "end:target"}));

  // An immediate drag starts where the mouse is; Escape cancels; releasing over a refusing
  // control drops nothing.
  log.clear();
  source.BeginDrag(true);
  vep::testing::mouseMove(&form, 120, 10);
  vep::testing::keyPress(VK_ESCAPE, 0, {}, &form);
  EXPECT_FALSE(source.Dragging());
  source.BeginDrag(true);
  vep::testing::mouseMove(&form, 210, 10);
  vep::testing::mouseUp(&form, mbLeft, 210, 10);
  // The mouse still stands at 130, so the immediate drag enters target at 30 without a move.
  // Escape ends it at 120 with no leave logged, and the second drag therefore enters at 20. Moving
  // to 210 leaves target at 110, and the release there reports no target.
  EXPECT_EQ(log, (Log{"over:enter@30", "over:move@20", "end:none", "over:enter@20", "over:leave@110", "end:none"}));
}

}  // namespace
