#pragma once
// Controls of the window toolkit layer: TControl (windowless base), TWinControl (one native
// window each, children, focus, alignment), TGraphicControl (painted by its parent) and
// TCustomControl (self-painted with a canvas on a back buffer).
//
// Messages are performed synchronously: Perform -> WindowProc (WndProc) -> Dispatch ->
// the named handler (WMLButtonDown, CMMouseEnter, ...), whose default runs the class
// library's behaviour and ends in DefaultHandler. A derived control overrides a handler
// and calls the base one for "the inherited handling"; private messages go through an
// override of Dispatch. The toolkit's events arrive as these same messages.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/classes.h"
#include "platform/graphics.h"
#include "platform/messages.h"

class QWidget;
class TWinControl;
// A window handle is its windowed control (the window functions are in platform/windows.h), so
// code outside the layer never sees the toolkit's widget type.
using HWND = TWinControl*;
class TCustomForm;
class TPopupMenu;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
enum TAnchorKind { akLeft, akTop, akRight, akBottom };
using TAnchors = EnumSet<TAnchorKind>;
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TShiftStateItem { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = EnumSet<TShiftStateItem>;
enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
enum TTextLayout { tlTop, tlCenter, tlBottom };
enum TBiDiMode { bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly };

enum TControlStyleItem {
  csAcceptsControls, csCaptureMouse, csDesignInteractive, csClickEvents, csFramed, csSetCaption,
  csOpaque, csDoubleClicks, csFixedWidth, csFixedHeight, csNoDesignVisible, csReplicatable,
  csNoStdEvents, csDisplayDragImage, csReflector, csActionClient, csMenuEvents, csNeedsBorderPaint,
  csParentBackground
};
using TControlStyle = EnumSet<TControlStyleItem>;
enum TControlStateItem {
  csLButtonDown, csClicked, csPalette, csReadingState, csAlignmentNeeded, csFocusing, csCreating,
  csPaintCopy, csCustomPaint, csDestroyingHandle, csDocking
};
using TControlState = EnumSet<TControlStateItem>;

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
// WheelDelta in WHEEL_DELTA (120) units per notch; MousePos in screen coordinates.
using TMouseWheelEvent =
    std::function<void(TObject* Sender, TShiftState Shift, int WheelDelta, TPoint MousePos, bool& Handled)>;
using TKeyEvent = std::function<void(TObject* Sender, Word& Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char& Key)>;
// A typed character beyond ASCII, as UTF-8 text of one character.
using TKeyPressTextEvent = std::function<void(TObject* Sender, std::string& Text)>;
enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };
enum TDragMode { dmManual, dmAutomatic };
using TDragOverEvent =
    std::function<void(TObject* Sender, TObject* Source, int X, int Y, TDragState State, bool& Accept)>;
using TDragDropEvent = std::function<void(TObject* Sender, TObject* Source, int X, int Y)>;
using TEndDragEvent = std::function<void(TObject* Sender, TObject* Target, int X, int Y)>;

// Docking: a control whose DragKind is dkDock is dragged (or ManualDock'ed) onto a windowed
// control whose DockSite is set, and becomes its dock client; undocking floats it again.
enum TDragKind { dkDrag, dkDock };
class TControl;
// What a dock drag carries: the control and where it would land.
class TDragDockObject : public TObject {
 public:
  explicit TDragDockObject(TControl* AControl) : control_(AControl) {}
  TControl* Control() const { return control_; }
  // Screen coordinates: the control's place if dropped now; a site's DockOver may set it.
  TRect DockRect;
  TAlign DropAlign = alNone;
  TControl* DropOnControl = nullptr;
  TWinControl* DragTarget = nullptr;
  // The mouse in screen coordinates.
  TPoint DragPos;

 private:
  TControl* control_;
};
using TStartDockEvent = std::function<void(TObject* Sender, TDragDockObject* DragObject)>;
using TDockDropEvent = std::function<void(TObject* Sender, TDragDockObject* Source, int X, int Y)>;
using TDockOverEvent =
    std::function<void(TObject* Sender, TDragDockObject* Source, int X, int Y, TDragState State, bool& Accept)>;
using TGetSiteInfoEvent = std::function<void(TObject* Sender, TControl* DockClient, TRect& InfluenceRect,
                                             TPoint MousePos, bool& CanDock)>;
using TUnDockEvent = std::function<void(TObject* Sender, TControl* Client, TWinControl* NewTarget, bool& Allow)>;
// CM_DOCKNOTIFICATION: WParam is the dock client, LParam this record of the message the client
// received (WM_SETTEXT with the new text as a std::string* in MsgLParam, CM_VISIBLECHANGED with
// the new visibility in MsgWParam).
struct TDockNotifyRec {
  UINT ClientMsg = 0;
  WPARAM MsgWParam = 0;
  LPARAM MsgLParam = 0;
  LRESULT MsgResult = 0;
};

// Size limits; 0 means no limit.
struct TSizeConstraints {
  int MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0;
};

// Window creation parameters; the layer reads Style for WS_CLIPCHILDREN only and keeps the
// rest so that controls written against them compile and can be inspected.
constexpr uint32_t WS_CHILD = 0x40000000, WS_VISIBLE = 0x10000000, WS_CLIPSIBLINGS = 0x04000000,
                   WS_CLIPCHILDREN = 0x02000000, WS_TABSTOP = 0x00010000, WS_BORDER = 0x00800000;
constexpr uint32_t CS_VREDRAW = 0x0001, CS_HREDRAW = 0x0002, CS_DBLCLKS = 0x0008;
struct TCreateParams {
  std::string Caption;
  uint32_t Style = 0;
  uint32_t ExStyle = 0;
  int X = 0, Y = 0, Width = 0, Height = 0;
  uint32_t WindowClassStyle = 0;
};

// Shift state of the key data / mouse key flags of a message.
TShiftState KeyDataToShiftState(LPARAM KeyData);
TShiftState MouseKeysToShiftState(WPARAM Keys);
// Negative (high bit set) while the key is held, as GetKeyState; the layer tracks Shift,
// Ctrl, Alt and the mouse buttons from the input it has delivered.
SmallInt GetKeyState(int VirtKey);
// Where the pointer stands now, in screen coordinates: also over a standard control, another
// program's window or no window at all, where no message tells the layer. The offscreen platform
// has no pointer; there it stands where the layer's last mouse message (or movePointer) put it.
TPoint GetCursorPos();
// WM_CHAR carries the Unicode code point of the character typed; these convert it to and
// from the UTF-8 text the layer's strings hold (an invalid code point gives U+FFFD).
std::string CharToUtf8(char32_t Ch);
// The first character of Text (0 for empty or malformed text).
char32_t Utf8ToChar(const std::string& Text);
// True when Key is the accelerator ("&x") of Caption, compared case-insensitively.
bool IsAccel(Word Key, const std::string& Caption);

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  // Messages.
  LRESULT Perform(UINT Msg, WPARAM WParam = 0, LPARAM LParam = 0);
  // WindowProc can be replaced to hook a control's messages; the default is WndProc.
  std::function<void(TMessage&)> WindowProc;
  virtual void WndProc(TMessage& Message);
  virtual void Dispatch(TMessage& Message);
  virtual void DefaultHandler(TMessage& Message);

  // Parent and geometry.
  TWinControl* Parent() const { return parent_; }
  virtual void SetParent(TWinControl* AParent);
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
  virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  TRect BoundsRect() const { return {left_, top_, left_ + width_, top_ + height_}; }
  void SetBoundsRect(const TRect& r) { SetBounds(r.Left, r.Top, r.Width(), r.Height()); }
  // The client area in client coordinates (an override may answer a smaller area).
  virtual TRect GetClientRect();
  TRect ClientRect() { return GetClientRect(); }
  int ClientWidth() { return GetClientRect().Width(); }
  int ClientHeight() { return GetClientRect().Height(); }
  virtual void SetClientSize(int w, int h);
  void SetClientWidth(int w) { SetClientSize(w, ClientHeight()); }
  void SetClientHeight(int h) { SetClientSize(ClientWidth(), h); }
  // Screen position of the client origin.
  virtual TPoint ClientOrigin();
  TPoint ClientToScreen(TPoint p) { TPoint o = ClientOrigin(); return {p.X + o.X, p.Y + o.Y}; }
  TPoint ScreenToClient(TPoint p) { TPoint o = ClientOrigin(); return {p.X - o.X, p.Y - o.Y}; }
  TAlign Align() const { return align_; }
  void SetAlign(TAlign v);
  TAnchors Anchors() const { return anchors_; }
  void SetAnchors(TAnchors v);
  TSizeConstraints Constraints;

  // State.
  bool Visible() const { return visible_; }
  virtual void SetVisible(bool v);
  // Asks the parents to show the control (a page control shows its page), then makes it visible.
  void Show();
  void Hide() { SetVisible(false); }
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool v);
  // Visible here and in every parent (a parentless windowed control counts its own window).
  virtual bool Showing();
  bool IsEnabledChain();  // enabled here and in every parent

  // Appearance.
  TColor Color() const { return color_; }
  void SetColor(TColor v);
  bool ParentColor() const { return parentColor_; }
  void SetParentColor(bool v);
  TFont* Font() const { return font_.get(); }
  void SetFont(const TFont* v);
  bool ParentFont() const { return parentFont_; }
  void SetParentFont(bool v);
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor v);
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& v) { hint_ = v; }
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool v);
  bool ParentShowHint() const { return parentShowHint_; }
  void SetParentShowHint(bool v);
  TBiDiMode BiDiMode = bdLeftToRight;
  bool UseRightToLeftAlignment() const { return false; }
  bool UseRightToLeftReading() const { return false; }
  TPopupMenu* PopupMenu = nullptr;

  // Text: Caption and Text are one value; a change sends CM_TEXTCHANGED.
  std::string Caption() { return GetText(); }
  void SetCaption(const std::string& v) { SetText(v); }
  std::string Text() { return GetText(); }
  virtual std::string GetText();
  virtual void SetText(const std::string& v);
  int GetTextLen() { return int(GetText().size()); }

  // Painting.
  virtual void Invalidate();
  virtual void Update();
  virtual void Repaint();
  void Refresh() { Repaint(); }
  void BringToFront();
  void SendToBack();

  // Mouse capture: while set, every mouse message goes to this control.
  bool MouseCapture() const;
  void SetMouseCapture(bool v);

  TControlStyle ControlStyle;
  TControlState ControlState;
  void Loaded() override;
  // Reading from a form stream puts the control into the reader's parent.
  void ReadState(TReader& Reader) override;

  // Dragging a control over others. BeginDrag starts at once, or once the pressed mouse has
  // moved Threshold pixels (-1: the default 5); while a drag runs the mouse belongs to it:
  // the control under the mouse gets DragOver (enter, move, leave), the release drops on
  // the last one that accepted, Escape cancels, and the source gets OnEndDrag either way.
  TDragMode DragMode = dmManual;
  TCursor DragCursor = crDrag;
  void BeginDrag(bool Immediate, int Threshold = -1);
  void EndDrag(bool Drop);
  bool Dragging() const;
  // Accept starts as "OnDragOver is assigned"; the handler may change it.
  virtual void DragOver(TObject* Source, int X, int Y, TDragState State, bool& Accept);
  virtual void DragDrop(TObject* Source, int X, int Y);
  virtual void DoEndDrag(TObject* Target, int X, int Y);

  // Docking. With DragKind dkDock, BeginDrag starts a dock drag: OnStartDock, then the dock
  // site under the mouse is asked (GetSiteInfo, DockOver); a drop on a site that accepts
  // undocks the control from its old site (DoUnDock) and docks it (DockDrop); a form dropped
  // elsewhere floats there. OnEndDock ends every dock drag, with the site or nullptr.
  TDragKind DragKind = dkDrag;
  TWinControl* HostDockSite() const { return hostDockSite_; }
  // Docks into NewDockSite as if dropped there; nullptr floats the control at its place with
  // its size from before it was docked. False when the old site refused to let it go.
  bool ManualDock(TWinControl* NewDockSite, TControl* DropControl = nullptr, TAlign ControlSide = alNone);
  // Floats the control at ScreenPos. Only forms float (they are windows of their own); other
  // controls answer false and stay.
  bool ManualFloat(const TRect& ScreenPos);
  // Moves the control into NewDockSite (ARect: the site's client coordinates) or, for nullptr,
  // out of any site to ARect on the screen; the old site hears DoRemoveDockClient afterwards.
  virtual void Dock(TWinControl* NewDockSite, const TRect& ARect);
  // The size the control takes when it floats again.
  int UndockWidth() const { return undockWidth_ >= 0 ? undockWidth_ : Width(); }
  int UndockHeight() const { return undockHeight_ >= 0 ? undockHeight_ : Height(); }
  // The control's rectangle in screen coordinates.
  TRect ScreenRect();
  virtual void DoStartDock(TDragDockObject* DragObject);
  virtual void DoEndDock(TObject* Target, int X, int Y);
  TStartDockEvent OnStartDock;
  TEndDragEvent OnEndDock;
  TDragOverEvent OnDragOver;
  TDragDropEvent OnDragDrop;
  TEndDragEvent OnEndDrag;

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  TNotifyEvent OnResize;
  // WM_MOUSEWHEEL and WM_MOUSEHWHEEL; unhandled wheel messages go on to the parent.
  TMouseWheelEvent OnMouseWheel;

  // A click runs OnClick, or without one the control's action.
  virtual void Click();
  virtual void DblClick();

  // The action the control shows and runs; nullptr for none. Setting one takes the properties of
  // a custom action (ActionChange; only those still at their defaults while the action is loading
  // from a form) and takes them again on every change of the action; the action's OnExecute then
  // runs for a click in place of OnClick.
  TBasicAction* Action() const { return actionLink_ ? actionLink_->Action() : nullptr; }
  void SetAction(TBasicAction* Value);
  TBasicActionLink* ActionLink() const { return actionLink_.get(); }
  // The palette the control's colours come from, for a display that realises palettes; none
  // by default.
  virtual HPALETTE GetPalette() { return nullptr; }

  // Named message handlers (see the top of this file).
  virtual void WMLButtonDown(TMessage& Message);
  virtual void WMLButtonUp(TMessage& Message);
  virtual void WMLButtonDblClk(TMessage& Message);
  virtual void WMRButtonDown(TMessage& Message);
  virtual void WMRButtonUp(TMessage& Message);
  virtual void WMRButtonDblClk(TMessage& Message);
  virtual void WMMButtonDown(TMessage& Message);
  virtual void WMMButtonUp(TMessage& Message);
  virtual void WMMButtonDblClk(TMessage& Message);
  virtual void WMMouseMove(TMessage& Message);
  virtual void WMMouseWheel(TMessage& Message);
  virtual void WMContextMenu(TMessage& Message);
  virtual void WMCancelMode(TMessage& Message);
  virtual void WMWindowPosChanged(TMessage& Message);
  virtual void WMSize(TMessage& Message);
  virtual void WMPaint(TMessage& Message);
  virtual void WMEraseBkgnd(TMessage& Message);
  virtual void WMPrintClient(TMessage& Message);
  virtual void WMSetFocus(TMessage& Message);
  virtual void WMKillFocus(TMessage& Message);
  virtual void WMKeyDown(TMessage& Message);
  virtual void WMKeyUp(TMessage& Message);
  virtual void WMChar(TMessage& Message);
  virtual void WMSysKeyDown(TMessage& Message);
  virtual void WMSysChar(TMessage& Message);
  virtual void WMTimer(TMessage& Message);
  virtual void WMGetDlgCode(TMessage& Message);
  virtual void WMSetText(TMessage& Message);
  virtual void WMDropFiles(TMessage& Message);
  virtual void WMThemeChanged(TMessage& Message);
  virtual void CMMouseEnter(TMessage& Message);
  virtual void CMMouseLeave(TMessage& Message);
  virtual void CMEnabledChanged(TMessage& Message);
  virtual void CMVisibleChanged(TMessage& Message);
  virtual void CMShowingChanged(TMessage& Message);
  virtual void CMFontChanged(TMessage& Message);
  virtual void CMColorChanged(TMessage& Message);
  virtual void CMParentFontChanged(TMessage& Message);
  virtual void CMParentColorChanged(TMessage& Message);
  virtual void CMTextChanged(TMessage& Message);
  virtual void CMCursorChanged(TMessage& Message);
  virtual void CMHitTest(TMessage& Message);
  virtual void CMDesignHitTest(TMessage& Message);
  virtual void CMShowHintChanged(TMessage& Message);
  virtual void CMParentShowHintChanged(TMessage& Message);
  virtual void CMDialogKey(TMessage& Message);
  virtual void CMDialogChar(TMessage& Message);
  virtual void CMFocusChanged(TMessage& Message);
  virtual void CMEnter(TMessage& Message);
  virtual void CMExit(TMessage& Message);
  virtual void CMTabStopChanged(TMessage& Message);
  virtual void CMSysColorChange(TMessage& Message);
  virtual void CMDockClient(TMessage& Message);
  virtual void CMUndockClient(TMessage& Message);
  virtual void CMDockNotification(TMessage& Message);

 protected:
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void MouseMove(TShiftState Shift, int X, int Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void Resize();
  virtual void ChangeScale(int M, int D);
  // Takes a custom action's caption, enabled state, hint and visibility, and hands clicks to the
  // action. With CheckDefaults each property is taken only while the control's own is still
  // its default (an empty caption or the control's name, enabled, no hint, visible, no OnClick).
  virtual void ActionChange(TObject* Sender, bool CheckDefaults);
  // A freed action leaves its clients without one.
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // Applies Constraints to a proposed size.
  virtual void ConstrainSize(int& AWidth, int& AHeight) const;
  // Asks the parent to lay out its children again after this control's alignment changed.
  void RequestAlign();
  // Changes the font as part of the control's own default look (a link's colour and underline):
  // CM_FONTCHANGED goes out as for any change, but ParentFont keeps its value, so the control still
  // takes its parent's font; a font the user sets clears ParentFont as usual.
  void ChangeDefaultFont(const std::function<void(TFont& Font)>& Change);
  void InvalidateRect(const TRect& r);  // client coordinates of this control

 private:
  friend class TWinControl;
  friend struct ControlAccess;
  void mouseButton(TMessage& m, TMouseButton b, bool down, bool dbl);
  // Raises EInvalidOperation when AParent lies inside this control.
  void checkParent(TWinControl* AParent);
  void fontChanged();
  void parentFontInto();
  TWinControl* parent_ = nullptr;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  TAlign align_ = alNone;
  TAnchors anchors_{akLeft, akTop};
  bool visible_ = true;
  bool enabled_ = true;
  TColor color_ = clWindow;
  bool parentColor_ = false;
  std::unique_ptr<TFont> font_;
  bool parentFont_ = true;
  bool changingFont_ = false;
  bool keepParentFont_ = false;  // inside ChangeDefaultFont
  TCursor cursor_ = crDefault;
  std::string hint_;
  bool showHint_ = false;
  bool parentShowHint_ = true;
  std::string text_;
  // Parent client size when the anchors were last applied.
  TSize anchorBase_{-1, -1};
  // The bounds the anchors keep, and the parent client size they were given for: anchored
  // bounds are always worked out from these, so that a size the parent only passes through
  // (a child squeezed to nothing on the way) leaves no trace in the layout.
  TRect anchorRule_;
  TSize anchorRuleArea_{-1, -1};
  bool anchorMove_ = false;  // true while the parent's layout moves it by its anchors
  // Takes bounds set from outside the parent's layout as the ones the anchors keep.
  void keepAnchorRule();
  TWinControl* hostDockSite_ = nullptr;
  int undockWidth_ = -1, undockHeight_ = -1;
  std::unique_ptr<TBasicActionLink> actionLink_;
};

// A control without a window of its own: its parent paints it (Paint with Canvas, clipped
// to its bounds) and routes the mouse messages that fall on it.
class TGraphicControl : public TControl {
 public:
  explicit TGraphicControl(TComponent* AOwner);
  ~TGraphicControl() override;
  TCanvas* Canvas() const { return canvas_.get(); }
  void WMPaint(TMessage& Message) override;

 protected:
  virtual void Paint();

 private:
  std::unique_ptr<TCanvas> canvas_;
};

struct WinControlImpl;

// A windowed control frees its child controls when it is destroyed, as the class library
// does: children are allocated with new (and usually owned by the form as well).
class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;

  // Children, in z-order (index 0 at the back).
  int ControlCount() const { return int(controls_.size()); }
  TControl* Controls(int index) const { return controls_.at(size_t(index)); }
  void InsertControl(TControl* AControl);
  void RemoveControl(TControl* AControl);
  bool ContainsControl(TControl* Control);  // Control is this or a descendant
  // The topmost visible child at a client point (disabled ones only when AllowDisabled).
  TControl* ControlAtPos(TPoint Pos, bool AllowDisabled, bool AllowWinControls = false);
  // Performs Message on every child until one answers a non-zero Result.
  void Broadcast(TMessage& Message);
  void NotifyControls(UINT Msg);

  // The native window: created on first need, gone when the control is destroyed.
  QWidget* Handle();
  bool HandleAllocated() const;
  void HandleNeeded() { Handle(); }
  virtual void CreateParams(TCreateParams& Params);
  virtual void CreateWnd();
  virtual void DestroyWnd();
  void DestroyHandle();
  void RecreateWnd();

  // Alignment of the children inside the adjusted client rectangle.
  virtual void AlignControls(TControl* AControl, TRect& Rect);
  virtual void AdjustClientRect(TRect& Rect);
  void Realign();
  void DisableAlign();
  void EnableAlign();
  bool AlignDisabled() const { return alignLevel_ > 0; }
  int BorderWidth() const { return borderWidth_; }
  void SetBorderWidth(int v);

  // Focus.
  virtual bool CanFocus();
  bool Focused() const;
  virtual void SetFocus();
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool v);
  int TabOrder() const;
  void SetTabOrder(int v);
  // Children in tab order (windowed children only).
  void GetTabOrderList(std::vector<TWinControl*>& List);
  TWinControl* FindNextControl(TWinControl* CurControl, bool GoForward, bool CheckTabStop, bool CheckParent);
  void SelectFirst();
  void SelectNext(TWinControl* CurControl, bool GoForward, bool CheckTabStop);

  bool DoubleBuffered = false;
  bool ParentBackground = false;
  bool DockSite = false;
  bool UseDockManager = false;

  // Dock site side of docking (see TControl). DockDrop performs CM_DOCKCLIENT (whose default
  // docks the control at the source's DockRect) and fires OnDockDrop; DockOver offers the
  // site's rectangle and asks OnDockOver (Accept starts true); GetSiteInfo gives the area
  // where the mouse docks (the site's screen rectangle) and asks OnGetSiteInfo; DoUnDock asks
  // OnUnDock and then CM_UNDOCKCLIENT (a non-zero answer refuses); DoAddDockClient puts the
  // client into the site, DoRemoveDockClient runs after it left.
  int DockClientCount() const { return int(dockClients_.size()); }
  TControl* DockClients(int Index) const { return dockClients_.at(size_t(Index)); }
  virtual void DockDrop(TDragDockObject* Source, int X, int Y);
  virtual void DockOver(TDragDockObject* Source, int X, int Y, TDragState State, bool& Accept);
  virtual void GetSiteInfo(TControl* Client, TRect& InfluenceRect, TPoint MousePos, bool& CanDock);
  virtual bool DoUnDock(TWinControl* NewTarget, TControl* Client);
  virtual void DoAddDockClient(TControl* Client, const TRect& ARect);
  virtual void DoRemoveDockClient(TControl* Client);
  TDockDropEvent OnDockDrop;
  TDockOverEvent OnDockOver;
  TGetSiteInfoEvent OnGetSiteInfo;
  TUnDockEvent OnUnDock;
  void CMDockClient(TMessage& Message) override;

  // The show-control request: AControl, a child of this control, is to be seen (it is shown
  // or takes the focus). The default passes the request for this control up to the parent;
  // a control that shows one child at a time (a page control) shows AControl's page.
  virtual void ShowControl(TControl* AControl);

  // Form streams: the children owned by Root, in z-order; a child's order is its
  // z-order position.
  void GetChildren(const TGetChildProc& Proc, TComponent* Root) override;
  void SetChildOrder(TComponent* Child, int Order) override;

  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;
  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;
  // Characters beyond ASCII reach KeyPressText instead of KeyPress (whose char holds one
  // byte); emptying Text consumes the character.
  TKeyPressTextEvent OnKeyPressText;

  bool Showing() override;
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  // The client area that WM_NCCALCSIZE leaves of the window; by default the window less the
  // room of its visible scroll bars. Asked again after every change of size or bars.
  TRect GetClientRect() override;
  TPoint ClientOrigin() override;
  void SetParent(TWinControl* AParent) override;
  void SetVisible(bool v) override;
  void Invalidate() override;
  void Update() override;
  void Repaint() override;
  void SetText(const std::string& v) override;

  void WMWindowPosChanged(TMessage& Message) override;
  void WMSize(TMessage& Message) override;
  void WMPaint(TMessage& Message) override;
  void WMEraseBkgnd(TMessage& Message) override;
  // Paints the client area (own drawing and the windowless children behind the one being
  // painted) into the DC in WParam: how a see-through child shows its parent behind it.
  void WMPrintClient(TMessage& Message) override;
  void WMSetFocus(TMessage& Message) override;
  void WMKillFocus(TMessage& Message) override;
  void WMKeyDown(TMessage& Message) override;
  void WMKeyUp(TMessage& Message) override;
  void WMChar(TMessage& Message) override;
  void WMSysKeyDown(TMessage& Message) override;
  void WMSysChar(TMessage& Message) override;
  void CMEnabledChanged(TMessage& Message) override;
  void CMVisibleChanged(TMessage& Message) override;
  void CMShowingChanged(TMessage& Message) override;
  void CMFontChanged(TMessage& Message) override;
  void CMColorChanged(TMessage& Message) override;
  void CMDialogKey(TMessage& Message) override;
  void CMDialogChar(TMessage& Message) override;
  void CMFocusChanged(TMessage& Message) override;
  void CMEnter(TMessage& Message) override;
  void CMExit(TMessage& Message) override;
  void CMShowHintChanged(TMessage& Message) override;
  void WndProc(TMessage& Message) override;
  // WM_NCCALCSIZE (LParam: the window's TRect in its parent's client coordinates, made the
  // client area's) takes the visible scroll bars off; WM_NCPAINT, sent before a paint after
  // the frame changed, has nothing to draw: the toolkit draws the bars.
  void DefaultHandler(TMessage& Message) override;

  // Paints the windowless children over DC (this control's client coordinates), starting
  // above First (nullptr = all).
  void PaintControls(HDC DC, TControl* First);
  // WM_PAINT with a DC: erase, PaintWindow, then the windowless children.
  void PaintHandler(TMessage& Message);

  WinControlImpl& Impl() { return *impl_; }

 protected:
  virtual void PaintWindow(HDC DC);
  virtual void KeyDown(Word& Key, TShiftState Shift);
  virtual void KeyUp(Word& Key, TShiftState Shift);
  virtual void KeyPress(char& Key);
  virtual void KeyPressText(std::string& Text);
  virtual void DoEnter();
  virtual void DoExit();
  bool DoKeyDown(TMessage& Message);  // true when the key was consumed
  bool DoKeyUp(TMessage& Message);
  bool DoKeyPress(TMessage& Message);
  // The toolkit widget to create for this control; standard controls return their own.
  virtual QWidget* CreateWidget();

 private:
  friend class TControl;
  friend struct ControlAccess;
  void alignNow(TControl* AControl);
  std::vector<TControl*> controls_;
  std::vector<TWinControl*> tabList_;
  std::unique_ptr<WinControlImpl> impl_;
  int alignLevel_ = 0;
  bool aligning_ = false;
  bool alignPending_ = false;
  int borderWidth_ = 0;
  TControl* paintingChild_ = nullptr;  // the windowless child painting right now
  bool printing_ = false;              // inside WM_PRINTCLIENT (no re-entry)
  bool tabStop_ = false;
  int tabOrder_ = -1;
  std::vector<TControl*> dockClients_;
};

// A windowed control that paints itself with Canvas (drawing into its back buffer).
class TCustomControl : public TWinControl {
 public:
  explicit TCustomControl(TComponent* AOwner);
  ~TCustomControl() override;
  TCanvas* Canvas() const { return canvas_.get(); }

 protected:
  virtual void Paint();
  void PaintWindow(HDC DC) override;

 private:
  std::unique_ptr<TCanvas> canvas_;
};

// Queues a message for a windowed control; any thread may post. The message is performed on
// the main thread when the event loop runs (Application->ProcessMessages or Run), and is
// dropped when the control is destroyed before that. False when no event loop exists.
bool PostMessage(TWinControl* Control, UINT Msg, WPARAM WParam, LPARAM LParam);

// The form (top-level parent) of a control; nullptr when it has none.
TCustomForm* GetParentForm(TControl* Control);
// The windowed control under a screen point (deepest), or nullptr.
TWinControl* FindVCLWindow(TPoint Pos);
// The windowed control whose window shows at a screen point as the screen stacks the windows: a
// window above it (of this program or another) hides it, as does its being hidden; nullptr when
// no window of the layer shows there.
TWinControl* WindowFromPoint(TPoint Pos);
// The control under a screen point, windowless ones included (disabled ones when AllowDisabled).
TControl* FindDragTarget(TPoint Pos, bool AllowDisabled);

namespace vep::testing {
// Synthetic input through the layer, as if the toolkit had delivered it. Points are in the
// target control's client coordinates; the message goes to its nearest windowed ancestor,
// which routes it (capture, windowless children, mouse enter/leave) as for real input.
void mouseMove(TControl* Target, int X, int Y, TShiftState Shift = {});
void mouseDown(TControl* Target, TMouseButton Button, int X, int Y, TShiftState Shift = {});
void mouseUp(TControl* Target, TMouseButton Button, int X, int Y, TShiftState Shift = {});
void click(TControl* Target, int X, int Y);  // down then up, left button
void doubleClick(TControl* Target, int X, int Y);
// Moves the mouse off every control (mouse-leave for the one under it).
void mouseLeaveAll();
// Moves the pointer to a screen point without a message to any control, as when it goes onto
// another program's window or a standard control that does not follow the mouse.
void movePointer(TPoint Screen);
// A key press on the focused control (or Target when given): dialog-key pre-dispatch at the
// form, WM_KEYDOWN, and for Ch != 0 dialog-char pre-dispatch and WM_CHAR; then WM_KEYUP.
void keyPress(Word Key, char Ch = 0, TShiftState Shift = {}, TWinControl* Target = nullptr);
void keyDown(Word Key, TShiftState Shift = {}, TWinControl* Target = nullptr);
void keyUp(Word Key, TShiftState Shift = {}, TWinControl* Target = nullptr);
// Types each character of UTF-8 Text as WM_CHAR (dialog-char pre-dispatch first), without
// key messages.
void typeText(const std::string& Text, TWinControl* Target = nullptr);
// Types each character of UTF-8 Text as the toolkit's own key events (press and release) on
// Target's window, as a keyboard would: they pass the layer's key routing first, and a
// standard control (an edit) then types what the layer left to it.
void typeKeys(const std::string& Text, TWinControl* Target);
// Paints a control (and its children) into a pf24bit bitmap of its size.
void paintTo(TControl* Control, TBitmap& Bitmap);
// What a shown window shows now, as a grab of the screen would: its kept surface (with what
// was drawn on it outside paint) and its windowed children over it, as a pf24bit bitmap of
// its size. Empty for a window without a handle.
void grabWindow(TWinControl* Control, TBitmap& Bitmap);
// The cursor shown over every window (a running drag's, else the screen's); crDefault when
// each control shows its own.
TCursor shownCursor();
// A text a control shows, in its client coordinates: the box of its characters as laid out, and
// the part of the control it can show in. A text whose box leaves its room is cut.
struct ShownText {
  std::string text;
  TRect box;
  TRect room;
  bool fits() const;
};
// The texts Control shows as it is painted now: the captions and texts its own drawing puts on
// it (those of its windowless children included), or for a standard widget the label of a
// button, check box or radio button, and a radio group's caption and items.
std::vector<ShownText> shownTexts(TControl* Control);
}  // namespace vep::testing
