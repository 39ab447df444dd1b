// The tab control's state: construction, properties, the selection and its events, messages.
#include <algorithm>

#include "controls/RzTabs.h"
#include "controls/rzcommon/imagelist_link.h"
#include "controls/rzcommon/property_setter.h"
#include "controls/rztabs/internal.h"
#include "platform/forms.h"
#include "platform/formstreams.h"

TRzCustomTabControl::TRzCustomTabControl(TComponent* AOwner)
    : TCustomControl(AOwner),
      bitmap_(std::make_unique<TBitmap>(300, 100, pf32bit)),
      tabs_(std::make_unique<TRzTabDataList>()),
      regionCache_(std::make_unique<TRzTabRegionCache>()),
      tabFont_(std::make_unique<TFont>()),
      imagesLink_(std::make_unique<TChangeLink>()),
      tabColors_(std::make_unique<TRzTabColors>(this)),
      textColors_(std::make_unique<TRzTextColors>(this)) {
  ControlStyle = {csAcceptsControls, csCaptureMouse, csClickEvents, csDoubleClicks};
  // The same 300 by 100 as the paint bitmap starts with; Paint resizes the bitmap when the
  // control's size differs.
  SetBounds(Left(), Top(), 300, 100);
  SetTabStop(true);
  // The selected tab and the card show the control's colour: the face colour of the pages.
  SetColor(clBtnFace);
  // tabFont_ is a separate copy, refreshed in CMFontChanged.
  tabFont_->Assign(Font());
  // A change inside the image list repaints without a new layout; assigning another list goes
  // through SetImages, which does request one. The handler captures this, so the link must be
  // taken back before the control goes.
  imagesLink_->OnChange = [this](TObject*) { InvalidateTabs(); };
  SetLayoutDirty(true);
}

TRzCustomTabControl::~TRzCustomTabControl() {
  BeginDestroy();
  // The timer is shared by hot tracking and tab hints and must not fire for a control that is
  // being destroyed.
  if (pollTimer_ != 0) KillTimer(this, pollTimer_);
  pollTimer_ = 0;
  delete dragScrollTimer_;
  dragScrollTimer_ = nullptr;
  // The list may outlive the control, so it has to give up the change link before the link is
  // destroyed with the members.
  rz::detail::unlinkImageList(this, images_, imagesLink_.get());
  // Font handles still on the stack are plain GDI objects that nothing else here deletes.
  for (const FontLevel& level : fontStack_) DeleteObject(level.font);
  fontStack_.clear();
}

void TRzCustomTabControl::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  // The control repaints itself completely whenever it is sized.
  Params.WindowClassStyle &= ~(CS_HREDRAW | CS_VREDRAW);
}

// True while properties come from a stream. Setters then store values without acting on them,
// since the tabs they refer to may not have been read yet.
bool TRzCustomTabControl::loadingOrReading() const {
  return ComponentState.Contains(csLoading) || ComponentState.Contains(csReading);
}

// ---------------------------------------------------------------------------------------------
// Requests.

void TRzCustomTabControl::SetLayoutDirty(bool Value) {
  // Only marks the layout; layoutTabs runs at the next Paint. Clearing the flag does not repaint.
  layoutDirty_ = Value;
  if (Value) InvalidateTabs();
}

void TRzCustomTabControl::RequestLayout() { SetLayoutDirty(true); }

void TRzCustomTabControl::InvalidateTabs() {
  // A full repaint has to include the card's shadow, which addShadow leaves out while this flag is
  // set.
  tabRowOnlyRepaint_ = false;
  Invalidate();
}

void TRzCustomTabControl::CloseRequest() {
  // OnClose is asked only when a tab is selected, and the tab closes only if the handler allows
  // it.
  if (tabIndex_ != -1 && DoClose()) CloseActiveTab();
}

// ---------------------------------------------------------------------------------------------
// Properties.

#define RZ_TAB_SETTER(Setter, Type, field, after) \
  RZ_PROPERTY_SETTER(TRzCustomTabControl, Setter, Type, field, after)
// Sizes, margins, indents and overlaps cannot be negative; such values are ignored.
#define RZ_TAB_SIZE_SETTER(Setter, field, after)   \
  void TRzCustomTabControl::Setter(int v) {        \
    if (v < 0 || v == field) return;               \
    field = v;                                     \
    after;                                         \
  }
// In this table, values that can move or resize something request a layout, while colours and
// other pure painting choices only repaint. A new property that affects tab geometry needs
// RequestLayout, or the tabs keep their old rectangles.
RZ_TAB_SETTER(SetBoldCurrentTab, bool, boldCurrentTab_, RequestLayout())
RZ_TAB_SETTER(SetButtonColor, TColor, buttonColor_, InvalidateTabs())
RZ_TAB_SETTER(SetHotTrackColor, TColor, hotTrackColor_, InvalidateTabs())
RZ_TAB_SETTER(SetHotTrackColorSource, TRzTabHotTrackColorSource, hotTrackColorSource_, InvalidateTabs())
RZ_TAB_SETTER(SetHotTrackColorType, TRzHotTrackColorType, hotTrackColorType_, InvalidateTabs())
RZ_TAB_SETTER(SetHotTrackStyle, TRzTabHotTrackStyle, hotTrackStyle_, InvalidateTabs())
RZ_TAB_SETTER(SetImageAlignment, TRzHorizontalAlignment, imageAlignment_, RequestLayout())
RZ_TAB_SETTER(SetImageAlignmentVertical, TRzVerticalAlignment, imageAlignmentVertical_, RequestLayout())
RZ_TAB_SETTER(SetImagePosition, TRzImagePosition, imagePosition_, RequestLayout())
RZ_TAB_SETTER(SetMultiLine, bool, multiLine_, RequestLayout())
RZ_TAB_SETTER(SetShowCard, bool, showCard_, RequestLayout())
RZ_TAB_SETTER(SetShowCardFrame, bool, showCardFrame_, RequestLayout())
RZ_TAB_SETTER(SetShowFocusRect, bool, showFocusRect_, Invalidate())
RZ_TAB_SETTER(SetSoftCorners, bool, softCorners_, RequestLayout())
RZ_TAB_SETTER(SetTabOverlap, int, tabOverlap_, RequestLayout())
RZ_TAB_SETTER(SetTabSequence, TRzTabSequence, tabSequence_, RequestLayout())
RZ_TAB_SETTER(SetTabStyle, TRzTabStyle, tabStyle_, RequestLayout())
RZ_TAB_SETTER(SetTextAlignment, TRzHorizontalAlignment, textAlignment_, RequestLayout())
RZ_TAB_SETTER(SetTextAlignmentVertical, TRzVerticalAlignment, textAlignmentVertical_, RequestLayout())
RZ_TAB_SETTER(SetTransparent, bool, transparent_, InvalidateTabs())
RZ_TAB_SETTER(SetUseColoredTabs, bool, useColoredTabs_, InvalidateTabs())
RZ_TAB_SETTER(SetUseGradients, bool, useGradients_, InvalidateTabs())
RZ_TAB_SIZE_SETTER(SetImageMargin, imageMargin_, RequestLayout())
RZ_TAB_SIZE_SETTER(SetMargin, margin_, RequestLayout())
RZ_TAB_SIZE_SETTER(SetRowIndent, rowIndent_, RequestLayout())
RZ_TAB_SIZE_SETTER(SetRowOverlap, rowOverlap_, RequestLayout())
RZ_TAB_SIZE_SETTER(SetTabHeight, tabHeight_, RequestLayout())
RZ_TAB_SIZE_SETTER(SetTabWidth, tabWidth_, RequestLayout())
RZ_TAB_SIZE_SETTER(SetCutCornerSize, cutCornerSize_, if (tabStyle_ == tsCutCorner) RequestLayout())
#undef RZ_TAB_SIZE_SETTER
#undef RZ_TAB_SETTER

void TRzCustomTabControl::SetAlignTabs(bool v) {
  if (v == alignTabs_) return;
  alignTabs_ = v;
  // The value takes effect with several rows only. Switching multiLine_ on requests a layout
  // itself, so nothing is lost by skipping it here.
  if (multiLine_) RequestLayout();
}

void TRzCustomTabControl::SetBackgroundColor(TColor v) {
  if (v == backgroundColor_) return;
  backgroundColor_ = v;
  // An explicit colour ends the link to the parent; otherwise the parent's next colour change
  // would overwrite it. Setting the colour already in use returns early and leaves the link alone.
  parentBackgroundColor_ = false;
  InvalidateTabs();
}

void TRzCustomTabControl::SetParentBackgroundColor(bool v) {
  if (v == parentBackgroundColor_) return;
  parentBackgroundColor_ = v;
  // When the link is switched on, CMParentColorChanged copies the parent's colour at once.
  // Switching it off leaves the last colour in place. Without a parent there is nothing to copy
  // yet.
  if (Parent()) Perform(CM_PARENTCOLORCHANGED, 0, 0);
}

void TRzCustomTabControl::SetFlatColor(TColor v) {
  if (v == flatColor_) return;
  flatColor_ = v;
  // The buttons take colours derived from the flat colour, so they are updated along with the
  // frame.
  updateButtonColors();
  InvalidateTabs();
}

void TRzCustomTabControl::SetFlatColorAdjustment(int v) {
  if (v == flatColorAdjustment_) return;
  flatColorAdjustment_ = v;
  updateButtonColors();
  InvalidateTabs();
}

void TRzCustomTabControl::SetHotTrack(bool v) {
  if (v == hotTrack_) return;
  hotTrack_ = v;
  // The timer stops only when hints do not need it either. SetTabHints makes the same test the
  // other way round, so the last of the two features to be switched off ends the polling.
  if (!v && !tabHints_ && pollTimer_ != 0) {
    KillTimer(this, pollTimer_);
    pollTimer_ = 0;
  }
}

void TRzCustomTabControl::SetTabHints(bool v) {
  if (v == tabHints_) return;
  tabHints_ = v;
  if (!v && !hotTrack_ && pollTimer_ != 0) {
    KillTimer(this, pollTimer_);
    pollTimer_ = 0;
  }
}

void TRzCustomTabControl::SetImages(TCustomImageList* v) {
  // The helper reports whether the list really changed; assigning the same list again costs no
  // layout.
  if (rz::detail::linkImageList(this, images_, v, imagesLink_.get())) RequestLayout();
}

void TRzCustomTabControl::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomControl::Notification(AComponent, Operation);
  // The list is being destroyed: it no longer holds the change link to take back.
  if (Operation == opRemove && AComponent == images_) {
    // Clearing the pointer also keeps the destructor from reaching for a list that is gone.
    images_ = nullptr;
    RequestLayout();
  }
}

void TRzCustomTabControl::SetRegionCacheCapacity(int v) {
  // Accepts -1 and positive values; 0 and anything below -1 are ignored, and the old capacity
  // stays.
  if ((v != -1 && v <= 0) || v == regionCacheCapacity_) return;
  regionCacheCapacity_ = v;
  regionCache_->SetCapacity(v);
}

void TRzCustomTabControl::SetShowCloseButton(bool v) {
  if (v == showCloseButton_) return;
  showCloseButton_ = v;
  // The button is made when first needed. Switching the option off hides it instead of deleting
  // it, and the null test covers a button that was never made.
  if (v) needCloseButton();
  if (closeButton_) closeButton_->SetVisible(v);
  RequestLayout();
  InvalidateTabs();
}

void TRzCustomTabControl::SetShowCloseButtonOnActiveTab(bool v) {
  if (v == showCloseButtonOnActiveTab_) return;
  showCloseButtonOnActiveTab_ = v;
  if (v) needActiveTabCloseButton();
  // The button sits on the selected tab: without one it would show at whatever place it had
  // last, so it comes and goes with the selection, as every selection keeps it.
  if (activeTabCloseButton_) activeTabCloseButton_->SetVisible(v && tabIndex_ >= 0);
  RequestLayout();
  InvalidateTabs();
}

void TRzCustomTabControl::SetShowMenuButton(bool v) {
  if (v == showMenuButton_) return;
  showMenuButton_ = v;
  if (v) needMenuButton();
  if (menuButton_) menuButton_->SetVisible(v);
  RequestLayout();
  InvalidateTabs();
}

void TRzCustomTabControl::SetShowFullFrame(bool v) {
  if (v == showFullFrame_) return;
  showFullFrame_ = v;
  // The shadow is drawn along the full frame only.
  if (!v) showShadow_ = false;
  RequestLayout();
}

void TRzCustomTabControl::SetShowShadow(bool v) {
  if (v == showShadow_) return;
  showShadow_ = v;
  // Written straight to the field, since the single layout request below serves both changes.
  if (v) showFullFrame_ = true;
  RequestLayout();
  InvalidateTabs();
}

void TRzCustomTabControl::SetTabColors(const TRzTabColors* v) { tabColors_->Assign(v); }
void TRzCustomTabControl::SetTextColors(const TRzTextColors* v) { textColors_->Assign(v); }

void TRzCustomTabControl::SetTabOrientation(TRzTabOrientation v) {
  if (v == tabOrientation_) return;
  tabOrientation_ = v;
  // During loading no layout is requested here, because Loaded marks the layout as dirty at the
  // end.
  if (!loadingOrReading()) RequestLayout();
}

void TRzCustomTabControl::SetTextOrientation(TOrientation v) {
  if (v == textOrientation_) return;
  textOrientation_ = v;
  // Only outline fonts turn; a bitmap face would stay upright.
  if (!ComponentState.Contains(csLoading) && !FontIsTrueType(Font())) Font()->SetName("Verdana");
  RequestLayout();
}

// ---------------------------------------------------------------------------------------------
// Notifications.

void TRzCustomTabControl::DoChanging(int NewIndex, bool& AllowChange) {
  // Without a handler AllowChange keeps the caller's value. The Handled arguments below work the
  // same way, so the control does its own painting unless a handler changes them.
  if (OnChanging) OnChanging(this, NewIndex, AllowChange);
}
void TRzCustomTabControl::DoChange() {
  if (OnChange) OnChange(this);
}
void TRzCustomTabControl::DoPageChange() {
  if (OnPageChange) OnPageChange(this);
}
void TRzCustomTabControl::DoTabClick() {
  if (OnTabClick) OnTabClick(this);
}
void TRzCustomTabControl::DoTabOrderChange(int OldIndex, int NewIndex) {
  if (OnTabOrderChange) OnTabOrderChange(this, OldIndex, NewIndex);
}
bool TRzCustomTabControl::DoClose() {
  // Nothing closes unless a handler says so.
  bool allow = false;
  if (OnClose) OnClose(this, allow);
  return allow;
}
void TRzCustomTabControl::DoGetTextColor(int TabIndex, TRzTextStyle Style, TColor& Color, bool& Handled) {
  if (OnGetTextColor) OnGetTextColor(this, TabIndex, Style, Color, Handled);
}
void TRzCustomTabControl::DoPaintBackground(TCanvas* Canvas, const TRect& Rect, bool& Handled) {
  if (OnPaintBackground) OnPaintBackground(this, Canvas, Rect, Handled);
}
void TRzCustomTabControl::DoPaintCardBackground(TCanvas* Canvas, int Row, const TRect& Rect, bool& Handled) {
  if (OnPaintCardBackground) OnPaintCardBackground(this, Canvas, Row, Rect, Handled);
}
void TRzCustomTabControl::DoPaintTabBackground(TCanvas* Canvas, int TabIndex, const TRect& Rect, bool& Handled) {
  if (OnPaintTabBackground) OnPaintTabBackground(this, Canvas, TabIndex, Rect, Handled);
}

// ---------------------------------------------------------------------------------------------
// The selection.

bool TRzCustomTabControl::CanSelectTab(int Index) {
  if (tabs_->Count() == 0 || Index < 0 || Index >= tabs_->Count()) return false;
  const TRzTabData* tab = tabs_->Items(Index);
  // The designer can select disabled tabs so that their pages can be edited, but hidden tabs stay
  // out of reach there too.
  bool allowed = tab->Visible && (tab->Enabled || designing());
  if (allowed && Index != tabIndex_) DoChanging(Index, allowed);
  return allowed;
}

void TRzCustomTabControl::SetTabIndex(int Value) {
  // While loading or deferring, the index is stored without range check, events or scrolling.
  // Loaded applies the selection properly later.
  if (loadingOrReading() || DeferTabIndex()) {
    tabIndex_ = Value;
    return;
  }
  // An index out of range clears the selection. With 3 tabs, both -1 and 3 end as -1, and neither
  // OnChanging nor OnChange fires on this path.
  if (Value < 0 || Value >= tabs_->Count()) {
    tabIndex_ = -1;
    InvalidateTabs();
  } else {
    const int old = tabIndex_;
    // The order matters: reselecting the current tab or a forced selection never reaches
    // CanSelectTab, so OnChanging does not fire for them. Reselecting still goes on below, which
    // brings the tab back into view.
    const bool allowed = Value == old || forcedSelection_ || CanSelectTab(Value);
    if (allowed) {
      tabIndex_ = Value;
      bool scrolled = false;
      // When all tabs fit without scrolling, the rows are rotated for the selection instead.
      if (!scrollingNeeded_) {
        rotateRows();
      } else if (Value < firstVisibleTab_) {
        firstVisibleTab_ = Value;
        InvalidateTabs();
        scrolled = true;
      } else {
        // Scrolls forward one tab at a time until the selected tab fits. If tab 6 first fits with
        // tab 3 leading, the loop stops at 3. It also stops once the selected tab itself leads, so
        // a tab wider than the row cannot run it past the end.
        while (firstVisibleTab_ < tabIndex_ && !TabCompletelyVisible(tabIndex_)) {
          ++firstVisibleTab_;
          scrolled = true;
        }
      }
      if (scrolled || tabIndex_ != old) {
        InvalidateTabs();
        if (scroller_) scroller_->Invalidate();
        // Pure scrolling repaints but raises no events. Handlers run after tabIndex_ is set and
        // therefore see the new selection.
        if (tabIndex_ != old) {
          DoChange();
          DoPageChange();
          if (designing() && paintedOnce_) MarkDesignerModified(this);
        }
      }
    }
  }
  // The buttons are refreshed even when the change was refused.
  if (showCloseButton_ && closeButton_) closeButton_->Invalidate();
  if (showCloseButtonOnActiveTab_ && activeTabCloseButton_) activeTabCloseButton_->SetVisible(tabIndex_ >= 0);
  if (showMenuButton_ && menuButton_) menuButton_->Invalidate();
}

// ---------------------------------------------------------------------------------------------
// Loading and messages.

void TRzCustomTabControl::DefineProperties(TFiler& Filer) {
  TCustomControl::DefineProperties(Filer);
  // The row thickness feeds the card and display rectangles before the first layout; a stored
  // value no screen can show would only overflow their arithmetic.
  constexpr int kMaxFixedDimension = 32767;
  // FixedDimension is not an ordinary published property, so it is read and written by hand. The
  // final true means it is stored whatever its value.
  Filer.DefineProperty(
      "FixedDimension",
      [this](TReader& r) {
        const int v = r.ReadInteger();
        // 0 and 32767 are accepted; -1 and 32768 go to InvalidValue.
        if (v < 0 || v > kMaxFixedDimension) r.InvalidValue(IntToStr(v));
        SetFixedDimension(v);
      },
      [this](TWriter& w) { w.WriteInteger(FixedDimension()); }, true);
}

void TRzCustomTabControl::Loaded() {
  // The inherited call comes first because it ends the loading state; before that, SetTabIndex
  // would only store the index.
  TCustomControl::Loaded();
  savedHint_ = Hint();
  SetLayoutDirty(true);
  // The default index replaces any index stored during reading. As it is already in tabIndex_ when
  // SetTabIndex runs, the call sees no change: it checks the range and scrolls the tab into view
  // but raises no OnChanging or OnChange.
  tabIndex_ = defaultTabIndex_;
  if (verticalText() && !FontIsTrueType(Font())) Font()->SetName("Verdana");
  SetTabIndex(tabIndex_);
}

void TRzCustomTabControl::WMSize(TMessage& Message) {
  TCustomControl::WMSize(Message);
  RequestLayout();
}

// Reports the background as erased. Paint covers the whole control from its bitmap, so erasing
// first would only flicker.
void TRzCustomTabControl::WMEraseBkgnd(TMessage& Message) { Message.Result = 1; }

// Without this a dialog would use the arrow keys to move the focus to another control.
void TRzCustomTabControl::WMGetDlgCode(TMessage& Message) { Message.Result = DLGC_WANTARROWS; }

void TRzCustomTabControl::WMSetFocus(TMessage& Message) {
  // The look of the tabs can depend on the focus, so gaining and losing it both repaint.
  InvalidateTabs();
  TCustomControl::WMSetFocus(Message);
}

void TRzCustomTabControl::WMKillFocus(TMessage& Message) {
  InvalidateTabs();
  TCustomControl::WMKillFocus(Message);
}

void TRzCustomTabControl::CMFontChanged(TMessage& Message) {
  // The copy must be refreshed before the next layout measures the tabs with it.
  tabFont_->Assign(Font());
  RequestLayout();
  TCustomControl::CMFontChanged(Message);
}

void TRzCustomTabControl::CMColorChanged(TMessage& Message) {
  // Coloured tabs take their card colour from the selected tab, not from the control.
  if (useColoredTabs_) {
    // The inherited handler is skipped here, so the child controls are told of the change
    // directly.
    NotifyControls(CM_PARENTCOLORCHANGED);
    return;
  }
  TCustomControl::CMColorChanged(Message);
  InvalidateTabs();
}

void TRzCustomTabControl::CMParentColorChanged(TMessage& Message) {
  TCustomControl::CMParentColorChanged(Message);
  if (parentBackgroundColor_ && Parent()) {
    // Written straight to the field: SetBackgroundColor would clear parentBackgroundColor_ and so
    // end the link after the first change.
    backgroundColor_ = Parent()->Color();
    InvalidateTabs();
  }
}

void TRzCustomTabControl::CMDesignHitTest(TMessage& Message) {
  const TPoint p = LParamToPoint(Message.LParam);
  // In the designer a result of 1 passes the click to the control, so clicking another tab selects
  // it. A click on the current tab or beside the tabs stays with the designer, which can then
  // select or move the control. At run time the result is 0.
  const int t = designing() ? TabAt(p.X, p.Y) : -1;
  Message.Result = t >= 0 && t != tabIndex_ ? 1 : 0;
}
