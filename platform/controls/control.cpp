// TControl: geometry, appearance, text and the message dispatch; TGraphicControl and
// TCustomControl painting.
#include <algorithm>
#include <cctype>
#include <functional>

#include "platform/controls.h"
#include "platform/controls/internal.h"
#include "platform/forms.h"
#include "platform/gdi.h"
#include "platform/menus.h"
#include "platform/regions.h"

namespace {

using Handler = void (TControl::*)(TMessage&);
// Pairs a message number with the member function that Dispatch() calls for it; a new WM or CM
// handler is reached through Dispatch() only once it has a row in the table.
struct Route {
  UINT msg;
  Handler handler;
};

// Which named handler a message goes to; anything else reaches DefaultHandler.
constexpr Route kRoutes[] = {
    {WM_LBUTTONDOWN, &TControl::WMLButtonDown},
    {WM_LBUTTONUP, &TControl::WMLButtonUp},
    {WM_LBUTTONDBLCLK, &TControl::WMLButtonDblClk},
    {WM_RBUTTONDOWN, &TControl::WMRButtonDown},
    {WM_RBUTTONUP, &TControl::WMRButtonUp},
    {WM_RBUTTONDBLCLK, &TControl::WMRButtonDblClk},
    {WM_MBUTTONDOWN, &TControl::WMMButtonDown},
    {WM_MBUTTONUP, &TControl::WMMButtonUp},
    {WM_MBUTTONDBLCLK, &TControl::WMMButtonDblClk},
    {WM_MOUSEMOVE, &TControl::WMMouseMove},
    {WM_MOUSEWHEEL, &TControl::WMMouseWheel},
    {0x020E /* WM_MOUSEHWHEEL */, &TControl::WMMouseWheel},
    {WM_CONTEXTMENU, &TControl::WMContextMenu},
    {WM_CANCELMODE, &TControl::WMCancelMode},
    {WM_WINDOWPOSCHANGED, &TControl::WMWindowPosChanged},
    {WM_SIZE, &TControl::WMSize},
    {WM_PAINT, &TControl::WMPaint},
    {WM_ERASEBKGND, &TControl::WMEraseBkgnd},
    {WM_PRINTCLIENT, &TControl::WMPrintClient},
    {WM_SETFOCUS, &TControl::WMSetFocus},
    {WM_KILLFOCUS, &TControl::WMKillFocus},
    {WM_KEYDOWN, &TControl::WMKeyDown},
    {WM_KEYUP, &TControl::WMKeyUp},
    {WM_CHAR, &TControl::WMChar},
    {WM_SYSKEYDOWN, &TControl::WMSysKeyDown},
    {WM_SYSCHAR, &TControl::WMSysChar},
    {WM_TIMER, &TControl::WMTimer},
    {WM_GETDLGCODE, &TControl::WMGetDlgCode},
    {WM_SETTEXT, &TControl::WMSetText},
    {WM_DROPFILES, &TControl::WMDropFiles},
    {WM_THEMECHANGED, &TControl::WMThemeChanged},
    {CM_MOUSEENTER, &TControl::CMMouseEnter},
    {CM_MOUSELEAVE, &TControl::CMMouseLeave},
    {CM_ENABLEDCHANGED, &TControl::CMEnabledChanged},
    {CM_VISIBLECHANGED, &TControl::CMVisibleChanged},
    {CM_SHOWINGCHANGED, &TControl::CMShowingChanged},
    {CM_FONTCHANGED, &TControl::CMFontChanged},
    {CM_COLORCHANGED, &TControl::CMColorChanged},
    {CM_PARENTFONTCHANGED, &TControl::CMParentFontChanged},
    {CM_PARENTCOLORCHANGED, &TControl::CMParentColorChanged},
    {CM_TEXTCHANGED, &TControl::CMTextChanged},
    {CM_CURSORCHANGED, &TControl::CMCursorChanged},
    {CM_HITTEST, &TControl::CMHitTest},
    {CM_DESIGNHITTEST, &TControl::CMDesignHitTest},
    {CM_SHOWHINTCHANGED, &TControl::CMShowHintChanged},
    {CM_PARENTSHOWHINTCHANGED, &TControl::CMParentShowHintChanged},
    {CM_DIALOGKEY, &TControl::CMDialogKey},
    {CM_DIALOGCHAR, &TControl::CMDialogChar},
    {CM_FOCUSCHANGED, &TControl::CMFocusChanged},
    {CM_ENTER, &TControl::CMEnter},
    {CM_EXIT, &TControl::CMExit},
    {CM_TABSTOPCHANGED, &TControl::CMTabStopChanged},
    {CM_SYSCOLORCHANGE, &TControl::CMSysColorChange},
    {CM_DOCKCLIENT, &TControl::CMDockClient},
    {CM_UNDOCKCLIENT, &TControl::CMUndockClient},
    {CM_DOCKNOTIFICATION, &TControl::CMDockNotification},
};

}  // namespace

// Shift and Ctrl come from the tracked key state, while Alt is read from the message's own key
// data, where Windows passes it for keyboard messages.
TShiftState KeyDataToShiftState(LPARAM KeyData) {
  TShiftState s;
  if (GetKeyState(VK_SHIFT) < 0) s.Include(ssShift);
  if (GetKeyState(VK_CONTROL) < 0) s.Include(ssCtrl);
  if (KeyData & AltMask) s.Include(ssAlt);
  return s;
}

TShiftState MouseKeysToShiftState(WPARAM Keys) {
  TShiftState s;
  if (Keys & MK_SHIFT) s.Include(ssShift);
  if (Keys & MK_CONTROL) s.Include(ssCtrl);
  if (Keys & MK_LBUTTON) s.Include(ssLeft);
  if (Keys & MK_RBUTTON) s.Include(ssRight);
  if (Keys & MK_MBUTTON) s.Include(ssMiddle);
  // The MK_ flags of a mouse message have no bit for Alt, so it is asked from the tracked state.
  if (GetKeyState(VK_MENU) < 0) s.Include(ssAlt);
  return s;
}

// Answers from the key state kept in input(), not from the operating system. Down is reported as
// -128, so callers test for a negative result as with the Windows function; keys not listed here
// count as up.
SmallInt GetKeyState(int VirtKey) {
  const TShiftState k = vep::detail::input().keys;
  bool down = false;
  switch (VirtKey) {
    case VK_SHIFT: down = k.Contains(ssShift); break;
    case VK_CONTROL: down = k.Contains(ssCtrl); break;
    case VK_MENU: down = k.Contains(ssAlt); break;
    case VK_LBUTTON: down = k.Contains(ssLeft); break;
    case VK_RBUTTON: down = k.Contains(ssRight); break;
    case VK_MBUTTON: down = k.Contains(ssMiddle); break;
    default: break;
  }
  return down ? SmallInt(-128) : SmallInt(0);
}

std::string CharToUtf8(char32_t Ch) {
  // Values past the Unicode range and lone surrogates have no UTF-8 form and become the
  // replacement character.
  if (Ch > 0x10FFFF || (Ch >= 0xD800 && Ch <= 0xDFFF)) Ch = 0xFFFD;
  std::string out;
  if (Ch < 0x80) {
    out += char(Ch);
  } else if (Ch < 0x800) {
    out += char(0xC0 | (Ch >> 6));
    out += char(0x80 | (Ch & 0x3F));
  } else if (Ch < 0x10000) {
    // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
    out += char(0xE0 | (Ch >> 12));
    out += char(0x80 | ((Ch >> 6) & 0x3F));
    out += char(0x80 | (Ch & 0x3F));
  } else {
    out += char(0xF0 | (Ch >> 18));
    out += char(0x80 | ((Ch >> 12) & 0x3F));
    out += char(0x80 | ((Ch >> 6) & 0x3F));
    out += char(0x80 | (Ch & 0x3F));
  }
  return out;
}

// Decodes the first character and ignores what follows it. Empty text, a bad lead byte, a cut-off
// sequence and a wrong continuation byte give 0, which is also what a real NUL character gives. E2
// 82 AC builds up 2, then 0x82, then 0x20AC.
char32_t Utf8ToChar(const std::string& Text) {
  if (Text.empty()) return 0;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(Text[i]); };
  const unsigned char lead = byte(0);
  size_t len = 0;
  char32_t cp = 0;
  if (lead < 0x80) return lead;
  if ((lead & 0xE0) == 0xC0) { len = 2; cp = lead & 0x1F; }
  else if ((lead & 0xF0) == 0xE0) { len = 3; cp = lead & 0x0F; }
  else if ((lead & 0xF8) == 0xF0) { len = 4; cp = lead & 0x07; }
  else return 0;
  if (Text.size() < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  return cp;
}

// The first single ampersand decides: in "Save && E&xit" the pair is skipped and the x is compared
// with the key, ignoring case. A single ampersand at the very end has no character after it and
// marks nothing.
bool IsAccel(Word Key, const std::string& Caption) {
  // "&&" is a literal ampersand; the character after a single "&" is the accelerator.
  for (size_t i = 0; i + 1 < Caption.size(); ++i) {
    if (Caption[i] != '&') continue;
    if (Caption[i + 1] == '&') {
      ++i;
      continue;
    }
    return std::toupper(static_cast<unsigned char>(Caption[i + 1])) == std::toupper(Key & 0xFF);
  }
  return false;
}

// ---------------------------------------------------------------------------
TControl::TControl(TComponent* AOwner) : TComponent(AOwner), font_(std::make_unique<TFont>()) {
  // Messages go through WindowProc so that other code can hook the control by replacing it; the
  // default just calls WndProc().
  WindowProc = [this](TMessage& m) { WndProc(m); };
  ControlStyle = {csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
  // Changes made directly on the font object come back through fontChanged() as well.
  font_->OnChange = [this](TObject*) { fontChanged(); };
  vep::detail::registerControl(this);
}

TControl::~TControl() {
  BeginDestroy();
  // Set before the control leaves its parent, so RequestAlign() no longer asks the parent to lay
  // it out. The dock site and the parent both hold plain pointers to this control, which have to
  // go before its memory does.
  ComponentState.Include(csDestroying);
  vep::detail::forgetControl(this);
  vep::detail::unregisterControl(this);
  if (hostDockSite_) std::erase(hostDockSite_->dockClients_, this);
  if (parent_) parent_->RemoveControl(this);
}

// Runs the handlers at once on the caller's stack and returns what they left in Result, which
// starts at 0.
LRESULT TControl::Perform(UINT Msg, WPARAM WParam, LPARAM LParam) {
  TMessage m{Msg, WParam, LParam, 0};
  if (WindowProc) {
    // A copy runs: a handler may replace the window procedure (a dock manager hooks its site
    // while a client docks into it), and the procedure running must live until it returns.
    const std::function<void(TMessage&)> proc = WindowProc;
    proc(m);
  } else {
    WndProc(m);
  }
  return m.Result;
}

void TControl::WndProc(TMessage& Message) {
  // Mouse buttons leave their trace in the key state that GetKeyState answers.
  if (Message.Msg >= WM_MOUSEMOVE && Message.Msg <= WM_MBUTTONDBLCLK)
    vep::detail::input().keys = vep::detail::input().keys * TShiftState{ssShift, ssCtrl, ssAlt} +
                                MouseKeysToShiftState(Message.WParam) * TShiftState{ssLeft, ssRight, ssMiddle};
  // A dock client tells its site of a new caption or visibility (a page control shows them on
  // the client's tab), unless the handler freed it.
  const bool notify = hostDockSite_ && (Message.Msg == WM_SETTEXT || Message.Msg == CM_VISIBLECHANGED);
  // The serial is taken before dispatch because afterwards this object may already be freed;
  // controlAlive() is asked with it before a member is read again.
  const uint64_t serial = notify ? vep::detail::controlSerial(this) : 0;
  Dispatch(Message);
  // hostDockSite_ is tested again because the handler may have undocked the control.
  if (notify && vep::detail::controlAlive(this, serial) && hostDockSite_) {
    TDockNotifyRec rec{Message.Msg, Message.WParam, Message.LParam, Message.Result};
    hostDockSite_->Perform(CM_DOCKNOTIFICATION, WPARAM(this), LPARAM(&rec));
  }
}

void TControl::Dispatch(TMessage& Message) {
  for (const Route& r : kRoutes)
    if (r.msg == Message.Msg) {
      (this->*r.handler)(Message);
      return;
    }
  DefaultHandler(Message);
}

void TControl::DefaultHandler(TMessage& Message) {
  // The length is in bytes of the string, not in characters: a UTF-8 text holding just U+20AC
  // answers 3.
  if (Message.Msg == WM_GETTEXTLENGTH) Message.Result = LRESULT(GetText().size());
}

// --- geometry ---------------------------------------------------------------
void TControl::checkParent(TWinControl* AParent) {
  // A control inside its own subtree would make every walk up the parents loop forever.
  for (TControl* p = AParent; p; p = p->parent_)
    if (p == this) throw EInvalidOperation("Control '" + Name() + "' can't have itself as a parent");
}

void TControl::SetParent(TWinControl* AParent) {
  if (AParent == parent_) return;
  // Checked before the old parent lets go, so a refused parent leaves the control where it was.
  checkParent(AParent);
  if (parent_) parent_->RemoveControl(this);
  if (AParent) AParent->InsertControl(this);
}

// Constraints apply before the comparison, so a size that is limited back to the current one
// changes nothing and sends no messages. After a real change the order is fixed: fields, repaint
// of the old and new areas, WM_WINDOWPOSCHANGED, Resize() when the size changed, the anchor rule,
// and then the parent's layout.
void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  ConstrainSize(AWidth, AHeight);
  if (ALeft == left_ && ATop == top_ && AWidth == width_ && AHeight == height_) return;
  const TRect old = BoundsRect();
  const bool resized = AWidth != width_ || AHeight != height_;
  left_ = ALeft;
  top_ = ATop;
  width_ = AWidth;
  height_ = AHeight;
  if (parent_ && visible_) {
    parent_->InvalidateRect(old);
    parent_->InvalidateRect(BoundsRect());
  }
  Perform(WM_WINDOWPOSCHANGED, 0, 0);
  if (resized) Resize();
  keepAnchorRule();
  RequestAlign();
}

// SetAlign() and SetAnchors() reset anchorBase_ to -1, and until it holds a real area again no
// rule is recorded here.
void TControl::keepAnchorRule() {
  // Bounds that the anchors give follow from the rule already; any other bounds are set for the
  // area the control was last laid out in.
  if (anchorBase_.cx < 0 || anchorMove_) return;
  anchorRule_ = BoundsRect();
  anchorRuleArea_ = anchorBase_;
}

// A limit of 0 or less is off. The minimum is applied last and so wins over a smaller maximum:
// with MaxWidth 50 and MinWidth 80, a width of 60 becomes 50 and then 80.
void TControl::ConstrainSize(int& AWidth, int& AHeight) const {
  const TSizeConstraints& c = Constraints;
  if (c.MaxWidth > 0) AWidth = std::min(AWidth, c.MaxWidth);
  if (c.MinWidth > 0) AWidth = std::max(AWidth, c.MinWidth);
  if (c.MaxHeight > 0) AHeight = std::min(AHeight, c.MaxHeight);
  if (c.MinHeight > 0) AHeight = std::max(AHeight, c.MinHeight);
}

TRect TControl::GetClientRect() { return {0, 0, width_, height_}; }

// Keeps the difference between outer and client size: with a width of 200 and a client width of
// 190, asking for 300 sets the width to 310.
void TControl::SetClientSize(int w, int h) {
  const TRect c = GetClientRect();
  SetBounds(left_, top_, width_ + w - c.Width(), height_ + h - c.Height());
}

// Adds up the offsets of the parents; a control without a parent answers with its own left and
// top.
TPoint TControl::ClientOrigin() {
  if (!parent_) return {left_, top_};
  const TPoint o = parent_->ClientOrigin();
  return {o.X + left_, o.Y + top_};
}

void TControl::SetAlign(TAlign v) {
  if (v == align_) return;
  align_ = v;
  anchorBase_ = {-1, -1};  // bounds the alignment gave are no anchored bounds to return to
  RequestAlign();
}

void TControl::SetAnchors(TAnchors v) {
  if (v == anchors_) return;
  anchors_ = v;
  anchorBase_ = {-1, -1};
  RequestAlign();
}

void TControl::RequestAlign() {
  if (parent_ && !ComponentState.Contains(csDestroying)) parent_->alignNow(this);
}

void TControl::Resize() {
  if (OnResize) OnResize(this);
}

// Multiplies before dividing, in whole numbers that drop the fraction: with M 120 and D 96, a left
// of 10 becomes 12 and a width of 100 becomes 125. A D of 0 is ignored.
void TControl::ChangeScale(int M, int D) {
  if (M == D || D == 0) return;
  SetBounds(left_ * M / D, top_ * M / D, width_ * M / D, height_ * M / D);
}

// --- state ------------------------------------------------------------------
void TControl::SetVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  // The flag changes first, so handlers of the message already read the new value; the layout
  // follows them.
  Perform(CM_VISIBLECHANGED, v ? 1 : 0, 0);
  RequestAlign();
}

void TControl::SetEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  Perform(CM_ENABLEDCHANGED, 0, 0);
}

bool TControl::Showing() { return visible_ && parent_ && parent_->Showing(); }

bool TControl::IsEnabledChain() {
  for (TControl* c = this; c; c = c->parent_)
    if (!c->enabled_) return false;
  return true;
}

// --- appearance ---------------------------------------------------------------
void TControl::SetColor(TColor v) {
  // Setting the colour it already has still counts as a choice of its own and cuts the link to the
  // parent's colour, but sends no message.
  if (v == color_) {
    parentColor_ = false;
    return;
  }
  color_ = v;
  parentColor_ = false;
  Perform(CM_COLORCHANGED, 0, 0);
}

void TControl::SetParentColor(bool v) {
  if (v == parentColor_) return;
  parentColor_ = v;
  // Without a parent only the flag is kept; with one, CMParentColorChanged() takes over its colour
  // at once. Turning the flag off keeps the current colour.
  if (v && parent_) Perform(CM_PARENTCOLORCHANGED, 0, 0);
}

void TControl::SetFont(const TFont* v) { font_->Assign(v); }

namespace {
// Sets a flag for the life of a scope and puts its old value back however the scope ends.
class FlagScope {
 public:
  FlagScope(bool& flag, bool value) : flag_(flag), old_(flag) { flag_ = value; }
  ~FlagScope() { flag_ = old_; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
  bool old_;
};
}  // namespace

void TControl::fontChanged() {
  if (changingFont_) return;
  // A change of the font from outside ends the link to the parent's font; while
  // ChangeDefaultFont() runs, the link is kept.
  if (!keepParentFont_) parentFont_ = false;
  // A handler that sets the font itself while a default look is applied makes a change of its own.
  FlagScope handler(keepParentFont_, false);
  Perform(CM_FONTCHANGED, 0, 0);
}

// Lets a control give itself a default look without losing ParentFont: a change made in the
// callback reaches fontChanged() while the flag is up. The scope restores the flag even if the
// callback throws.
void TControl::ChangeDefaultFont(const std::function<void(TFont& Font)>& Change) {
  FlagScope keep(keepParentFont_, true);
  Change(*font_);
}

void TControl::SetParentFont(bool v) {
  if (v == parentFont_) return;
  parentFont_ = v;
  if (v && parent_) Perform(CM_PARENTFONTCHANGED, 0, 0);
}

void TControl::parentFontInto() {
  if (!parent_ || !parentFont_) return;
  font_->Assign(parent_->Font());  // fires CM_FONTCHANGED when the font differs
  // When the font differed, Assign() ran fontChanged(), which cleared the flag as for other font
  // changes, so it is set again.
  parentFont_ = true;
}

void TControl::SetCursor(TCursor v) {
  if (v == cursor_) return;
  cursor_ = v;
  Perform(CM_CURSORCHANGED, 0, 0);
}

void TControl::SetShowHint(bool v) {
  // Cleared ahead of the comparison, since even setting the same value cuts the link to the
  // parent.
  parentShowHint_ = false;
  if (v == showHint_) return;
  showHint_ = v;
  Perform(CM_SHOWHINTCHANGED, 0, 0);
}

void TControl::SetParentShowHint(bool v) {
  if (v == parentShowHint_) return;
  parentShowHint_ = v;
  if (v && parent_) Perform(CM_PARENTSHOWHINTCHANGED, 0, 0);
}

// --- text ---------------------------------------------------------------------
std::string TControl::GetText() { return text_; }

// The message, not this method, stores the text: WMSetText() copies it and raises CM_TEXTCHANGED.
// The string pointed to lives only until Perform() returns, so a handler must copy it rather than
// keep the pointer.
void TControl::SetText(const std::string& v) {
  if (GetText() == v) return;
  std::string copy = v;  // WM_SETTEXT carries a pointer to the new text
  Perform(WM_SETTEXT, 0, LPARAM(&copy));
}

// --- painting -------------------------------------------------------------------
void TControl::Invalidate() {
  if (parent_ && visible_) parent_->InvalidateRect(BoundsRect());
}

// A windowed control has a widget to repaint; any other draws on its parent, so the rectangle is
// moved into the parent's coordinates and handed up. For a control at 20, 30 the area 0, 0, 5, 5
// becomes 20, 30, 25, 35.
void TControl::InvalidateRect(const TRect& r) {
  if (auto* w = dynamic_cast<TWinControl*>(this)) {
    vep::detail::invalidateWidget(w, &r);
  } else if (parent_ && visible_) {
    TRect moved = r;
    OffsetRect(moved, left_, top_);
    parent_->InvalidateRect(moved);
  }
}

void TControl::Update() {
  if (parent_) parent_->Update();
}

void TControl::Repaint() {
  Invalidate();
  Update();
}

void TControl::BringToFront() {
  if (!parent_) return;
  auto& v = parent_->controls_;
  // The order of controls_ is the stacking order, with the front at the end. The control must be
  // in this list, as erase() needs a found position.
  v.erase(std::find(v.begin(), v.end(), this));
  v.push_back(this);
  Invalidate();
}

void TControl::SendToBack() {
  if (!parent_) return;
  auto& v = parent_->controls_;
  v.erase(std::find(v.begin(), v.end(), this));
  v.insert(v.begin(), this);
  Invalidate();
}

bool TControl::MouseCapture() const { return vep::detail::input().capture == this; }

// The control losing the capture hears WM_CAPTURECHANGED (LParam: the one taking it) after
// the change, whether another control took it or it was released.
void TControl::SetMouseCapture(bool v) {
  auto& in = vep::detail::input();
  TControl* old = in.capture;
  if (v) {
    if (old == this) return;
    in.capture = this;
    vep::detail::grabMouse(this, true);
    if (old) old->Perform(WM_CAPTURECHANGED, 0, LPARAM(this));
  } else if (old == this) {
    // Only the holder can release the capture; the call does nothing for another control.
    in.capture = nullptr;
    vep::detail::grabMouse(this, false);
    Perform(WM_CAPTURECHANGED, 0, 0);
  }
}

void TControl::BeginDrag(bool Immediate, int Threshold) {
  auto& in = vep::detail::input();
  if (in.dragSource) return;
  in.dragSource = this;
  in.dragStarted = false;
  // An immediate drag needs no movement; otherwise a negative Threshold stands for 5, so -1 gives
  // 5 and 8 stays 8.
  in.dragThreshold = Immediate ? 0 : (Threshold < 0 ? 5 : Threshold);
  in.dragStart = in.cursor;
  in.dragTarget = nullptr;
  in.dragAccepted = false;
  if (Immediate) {
    vep::detail::startDragging();
    vep::detail::routeDrag(WM_MOUSEMOVE);  // the control under the mouse hears the enter
  }
}

void TControl::EndDrag(bool Drop) {
  if (vep::detail::input().dragSource == this) vep::detail::finishDrag(Drop);
}

bool TControl::Dragging() const {
  const auto& in = vep::detail::input();
  return in.dragSource == this && in.dragStarted;
}

void TControl::DragOver(TObject* Source, int X, int Y, TDragState State, bool& Accept) {
  // A control with no handler refuses the drop; with one, Accept starts as true and the handler
  // has to clear it to refuse.
  Accept = bool(OnDragOver);
  if (OnDragOver) OnDragOver(this, Source, X, Y, State, Accept);
}

void TControl::DragDrop(TObject* Source, int X, int Y) {
  if (OnDragDrop) OnDragDrop(this, Source, X, Y);
}

void TControl::DoEndDrag(TObject* Target, int X, int Y) {
  if (OnEndDrag) OnEndDrag(this, Target, X, Y);
}

void TControl::Loaded() { TComponent::Loaded(); }

void TControl::Click() {
  // OnClick takes precedence: the linked action runs only when no handler is set, and not at
  // design time.
  if (OnClick)
    OnClick(this);
  else if (actionLink_ && !ComponentState.Contains(csDesigning))
    actionLink_->Execute(this);
}

void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}

void TControl::MouseMove(TShiftState Shift, int X, int Y) {
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}

// --- default handlers -------------------------------------------------------------
void TControl::mouseButton(TMessage& m, TMouseButton b, bool down, bool dbl) {
  const TPoint p = LParamToPoint(m.LParam);
  TShiftState shift = MouseKeysToShiftState(m.WParam);
  // A click or double-click handler may free the control (a button that closes its panel);
  // nothing of it may run after that.
  const uint64_t serial = vep::detail::controlSerial(this);
  if (down) {
    // With the capture, the release reaches this control even when the mouse has left it by then.
    if (ControlStyle.Contains(csCaptureMouse)) SetMouseCapture(true);
    if (b == mbLeft && ControlStyle.Contains(csClickEvents)) {
      // A double-click doesn't set csClicked, so the release after it fires no further Click().
      if (dbl)
        DblClick();
      else
        ControlState.Include(csClicked);
      if (!vep::detail::controlAlive(this, serial)) return;
    }
    if (dbl) shift.Include(ssDouble);
    // An automatic drag takes the place of MouseDown(), which isn't called for this press.
    if (b == mbLeft && DragMode == dmAutomatic && !dbl) {
      BeginDrag(false);
      return;
    }
    MouseDown(b, shift, p.X, p.Y);
  } else {
    // The capture goes back before Click() runs, so a handler that opens a window doesn't start
    // with the mouse still held.
    if (ControlStyle.Contains(csCaptureMouse)) SetMouseCapture(false);
    if (b == mbLeft && ControlState.Contains(csClicked)) {
      // Cleared before the call, so one press can't fire the click twice; a release outside the
      // client area drops it.
      ControlState.Exclude(csClicked);
      if (GetClientRect().Contains(p)) Click();
      if (!vep::detail::controlAlive(this, serial)) return;
    }
    MouseUp(b, shift, p.X, p.Y);
  }
}

void TControl::WMLButtonDown(TMessage& m) { mouseButton(m, mbLeft, true, false); }
void TControl::WMLButtonUp(TMessage& m) { mouseButton(m, mbLeft, false, false); }
void TControl::WMLButtonDblClk(TMessage& m) { mouseButton(m, mbLeft, true, true); }
void TControl::WMRButtonDown(TMessage& m) { mouseButton(m, mbRight, true, false); }
void TControl::WMRButtonUp(TMessage& m) { mouseButton(m, mbRight, false, false); }
void TControl::WMRButtonDblClk(TMessage& m) { mouseButton(m, mbRight, true, true); }
void TControl::WMMButtonDown(TMessage& m) { mouseButton(m, mbMiddle, true, false); }
void TControl::WMMButtonUp(TMessage& m) { mouseButton(m, mbMiddle, false, false); }
void TControl::WMMButtonDblClk(TMessage& m) { mouseButton(m, mbMiddle, true, true); }

void TControl::WMMouseMove(TMessage& m) {
  const TPoint p = LParamToPoint(m.LParam);
  MouseMove(MouseKeysToShiftState(m.WParam), p.X, p.Y);
}

// The control under the mouse hears the wheel first; one that leaves it unhandled passes it
// on to its parent, as the default window procedure does.
void TControl::WMMouseWheel(TMessage& m) {
  // The high word is a signed distance, so the cast to short turns 0xFF88 into -120; the low word
  // holds the key flags.
  const short delta = short(HiWord(uintptr_t(m.WParam)));
  const TShiftState shift = MouseKeysToShiftState(WPARAM(LoWord(uintptr_t(m.WParam))));
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, shift, delta, LParamToPoint(m.LParam), handled);
  if (handled) {
    m.Result = 1;
    return;
  }
  if (Parent()) {
    m.Result = Parent()->Perform(m.Msg, m.WParam, m.LParam);
    return;
  }
  DefaultHandler(m);
}
// Shows the popup menu at the message's screen point (the mouse position when the point is
// -1, -1, as for the menu key); an answer of 1 tells the toolkit the menu was handled.
void TControl::WMContextMenu(TMessage& m) {
  if (!PopupMenu || !PopupMenu->AutoPopup) {
    DefaultHandler(m);
    return;
  }
  TPoint at = LParamToPoint(m.LParam);
  if (at.X == -1 && at.Y == -1) at = GetCursorPos();
  // Set before Popup() so that menu handlers can tell which control the menu was opened for.
  PopupMenu->PopupComponent = this;
  PopupMenu->Popup(at.X, at.Y);
  m.Result = 1;
}

void TControl::WMCancelMode(TMessage& m) {
  // Ends a press half-way: with csClicked gone, a later release no longer counts as a click.
  SetMouseCapture(false);
  ControlState.Exclude(csClicked);
  DefaultHandler(m);
}

void TControl::WMWindowPosChanged(TMessage& m) { DefaultHandler(m); }
void TControl::WMSize(TMessage& m) { DefaultHandler(m); }
void TControl::WMPaint(TMessage& m) { DefaultHandler(m); }
void TControl::WMEraseBkgnd(TMessage& m) { DefaultHandler(m); }
void TControl::WMPrintClient(TMessage& m) { DefaultHandler(m); }
void TControl::WMSetFocus(TMessage& m) { DefaultHandler(m); }
void TControl::WMKillFocus(TMessage& m) { DefaultHandler(m); }
void TControl::WMKeyDown(TMessage& m) { DefaultHandler(m); }
void TControl::WMKeyUp(TMessage& m) { DefaultHandler(m); }
void TControl::WMChar(TMessage& m) { DefaultHandler(m); }
void TControl::WMSysKeyDown(TMessage& m) { DefaultHandler(m); }
void TControl::WMSysChar(TMessage& m) { DefaultHandler(m); }
void TControl::WMTimer(TMessage& m) { DefaultHandler(m); }
void TControl::WMGetDlgCode(TMessage& m) { DefaultHandler(m); }

void TControl::WMSetText(TMessage& m) {
  // A null LParam keeps the old text, though CM_TEXTCHANGED still goes out.
  if (m.LParam) text_ = *reinterpret_cast<const std::string*>(m.LParam);
  Perform(CM_TEXTCHANGED, 0, 0);
  m.Result = 1;
}

void TControl::WMDropFiles(TMessage& m) { DefaultHandler(m); }
void TControl::WMThemeChanged(TMessage& m) { DefaultHandler(m); }

// The enter and leave events may free the control (a popup that goes when the mouse leaves).
void TControl::CMMouseEnter(TMessage& m) {
  const uint64_t serial = vep::detail::controlSerial(this);
  if (OnMouseEnter) OnMouseEnter(this);
  if (vep::detail::controlAlive(this, serial)) DefaultHandler(m);
}

void TControl::CMMouseLeave(TMessage& m) {
  const uint64_t serial = vep::detail::controlSerial(this);
  if (OnMouseLeave) OnMouseLeave(this);
  if (vep::detail::controlAlive(this, serial)) DefaultHandler(m);
}

void TControl::CMEnabledChanged(TMessage&) { Invalidate(); }
// Goes to the parent directly, because Invalidate() skips a control whose visible flag is off and
// the area of one just hidden has to be repainted.
void TControl::CMVisibleChanged(TMessage&) {
  if (parent_) parent_->InvalidateRect(BoundsRect());
}
void TControl::CMShowingChanged(TMessage& m) { DefaultHandler(m); }
void TControl::CMFontChanged(TMessage&) { Invalidate(); }
void TControl::CMColorChanged(TMessage&) { Invalidate(); }
void TControl::CMParentFontChanged(TMessage&) { parentFontInto(); }

void TControl::CMParentColorChanged(TMessage&) {
  if (!parentColor_ || !parent_) return;
  SetColor(parent_->Color());
  // SetColor() cleared the flag, as it does for a colour set by hand, so the link is restored
  // here.
  parentColor_ = true;
}

void TControl::CMTextChanged(TMessage&) { Invalidate(); }
void TControl::CMCursorChanged(TMessage& m) {
  if (vep::detail::input().mouseControl == this) vep::detail::applyCursor(this);
  DefaultHandler(m);
}
void TControl::CMHitTest(TMessage& m) { m.Result = 1; }  // HTCLIENT
void TControl::CMDesignHitTest(TMessage& m) { m.Result = 0; }
void TControl::CMShowHintChanged(TMessage& m) { DefaultHandler(m); }

void TControl::CMParentShowHintChanged(TMessage&) {
  if (!parentShowHint_ || !parent_) return;
  SetShowHint(parent_->ShowHint());
  parentShowHint_ = true;
}

void TControl::CMDialogKey(TMessage& m) { DefaultHandler(m); }
void TControl::CMDialogChar(TMessage& m) { DefaultHandler(m); }
void TControl::CMFocusChanged(TMessage& m) { DefaultHandler(m); }
void TControl::CMEnter(TMessage& m) { DefaultHandler(m); }
void TControl::CMExit(TMessage& m) { DefaultHandler(m); }
void TControl::CMTabStopChanged(TMessage& m) { DefaultHandler(m); }
void TControl::CMSysColorChange(TMessage& m) { DefaultHandler(m); }
void TControl::CMDockClient(TMessage& m) { DefaultHandler(m); }
void TControl::CMUndockClient(TMessage& m) { DefaultHandler(m); }
void TControl::CMDockNotification(TMessage& m) { DefaultHandler(m); }

// ---------------------------------------------------------------------------
TGraphicControl::TGraphicControl(TComponent* AOwner)
    : TControl(AOwner), canvas_(std::make_unique<TCanvas>()) {}

TGraphicControl::~TGraphicControl() = default;

namespace {
// Points a control's canvas at the surface of DC, at DC's origin and clipped to the control,
// for the length of one paint.
void paintOnTarget(TCanvas& canvas, HDC dc, int width, int height, const std::function<void()>& paint) {
  TPoint origin;
  GetViewportOrgEx(dc, &origin);
  canvas.SetTarget(dc->Target());
  SetViewportOrgEx(&canvas, origin.X, origin.Y, nullptr);
  // The context's clip (the update region of a paint) carries over to the canvas.
  HRGN clip = CreateRectRgn(0, 0, 0, 0);
  // GetClipRgn() answers 1 only when a clip is set; otherwise null goes in and leaves the canvas
  // unclipped until the bounds are applied below.
  SelectClipRgn(&canvas, GetClipRgn(dc, clip) == 1 ? clip : nullptr);
  DeleteObject(clip);
  // The origin is set by now, so 0, 0 is the control's own corner. Intersecting can only shrink
  // the clip taken over from the context, not widen it.
  IntersectClipRect(&canvas, 0, 0, width, height);
  // Takes the canvas off the surface even when the paint throws, so it doesn't keep pointing at a
  // surface it was lent for one paint.
  struct Detach {
    TCanvas& c;
    ~Detach() { c.SetTarget(nullptr); }
  } detach{canvas};
  paint();
}

}  // namespace

void TGraphicControl::Paint() {}

// WParam is the parent's DC; the control's canvas draws on the same surface, moved to the
// control's position and clipped to its bounds.
void TGraphicControl::WMPaint(TMessage& Message) {
  HDC dc = reinterpret_cast<HDC>(Message.WParam);
  if (!dc || !dc->Target()) return;
  paintOnTarget(*canvas_, dc, Width(), Height(), [this] { Paint(); });
}

// ---------------------------------------------------------------------------
TCustomControl::TCustomControl(TComponent* AOwner)
    : TWinControl(AOwner), canvas_(std::make_unique<TCanvas>()) {}

TCustomControl::~TCustomControl() = default;

void TCustomControl::Paint() {}

// Does for a windowed control what TGraphicControl::WMPaint() does for a graphic one: the canvas
// is attached only while Paint() runs, and a DC without a surface draws nothing.
void TCustomControl::PaintWindow(HDC DC) {
  if (!DC || !DC->Target()) return;
  paintOnTarget(*canvas_, DC, Width(), Height(), [this] { Paint(); });
}
