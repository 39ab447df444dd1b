#pragma once
// RzTabs: the tab control with its tab data, colours and region cache, the small buttons of the
// tab row, and the page control with its tab sheets.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/RzButton.h"
#include "controls/RzCommon.h"
#include "platform/controls.h"
#include "platform/menus.h"
#include "platform/regions.h"
#include "platform/stdctrls.h"
#include "platform/timers.h"

VEP_DECLARE_EXCEPTION(ERzTabControlError, Exception)

inline constexpr const char* sRzIncorrectNumberOfPoints = "Incorrect number of points in tab shape";
inline constexpr const char* sRzCapacityError = "Capacity must be -1 (to cache all regions) or > 0";
inline constexpr const char* sRzSaveDCError = "Error saving device context";
inline constexpr const char* sRzCreateRegionError = "Error creating region";
inline constexpr const char* sRzPageIndexOutOfRange =
    "%d is an invalid PageIndex value. PageIndex must be between 0 and %d";
inline constexpr const char* sRzHidePageError = "You cannot change the Visible property of a page";

using TImageIndex = int;
enum TOrientation { orHorizontal, orVertical };

enum TRzTabStyle { tsSingleSlant, tsDoubleSlant, tsCutCorner, tsRoundCorners, tsBackSlant, tsSquareCorners };
enum TRzTabOrientation { toTop, toLeft, toBottom, toRight };
enum TRzTabSequence { tsStandard, tsReverse };
enum TRzImagePosition { ipLeft, ipTop, ipRight, ipBottom, ipBack, ipStretch };
enum TRzHorizontalAlignment { haLeft, haCenter, haRight };
enum TRzVerticalAlignment { vaTop, vaCenter, vaBottom };
enum TRzTextStyle { tsHotTrack, tsSelected, tsUnselected, tsDisabled };
enum TRzTabHotTrackStyle { htsTab, htsText, htsTabBar };
enum TRzTabHotTrackColorSource { htcsTabColor, htcsHotTrackColorProp };

using TRzTabChangingEvent = std::function<void(TObject* Sender, int NewIndex, bool& AllowChange)>;
using TRzTabCloseEvent = std::function<void(TObject* Sender, bool& AllowClose)>;
using TRzGetTextColorEvent =
    std::function<void(TObject* Sender, int ATabIndex, TRzTextStyle AStyle, TColor& AColor, bool& Handled)>;
using TRzPaintBackgroundEvent =
    std::function<void(TObject* Sender, TCanvas* ACanvas, const TRect& ARect, bool& Handled)>;
using TRzPaintCardBackgroundEvent =
    std::function<void(TObject* Sender, TCanvas* ACanvas, int ARow, const TRect& ARect, bool& Handled)>;
using TRzPaintTabBackgroundEvent =
    std::function<void(TObject* Sender, TCanvas* ACanvas, int ATabIndex, const TRect& ARect, bool& Handled)>;
using TRzTabOrderChangeEvent = std::function<void(TObject* Sender, int OldIndex, int NewIndex)>;

class TRzCustomTabControl;
class TRzPageControl;
class TRzTabSheet;

// ---------------------------------------------------------------------------------------------
// Tab data.

// One tab: what it shows, and where the layout put it (RowRect in row space, Row 0 in front).
class TRzTabData : public TPersistent {
 public:
  // Copies what the tab shows (not its placement); a tab sheet copies its own tab.
  void Assign(const TPersistent* Source) override;

  std::string Caption;
  TColor Color = clBtnFace;
  TImageIndex DisabledIndex = -1;
  bool Enabled = true;
  std::string Hint;
  TImageIndex ImageIndex = -1;
  TRect RowRect;
  bool Visible = true;
  int Row = 0;
};

// The tabs of a control, in tab order; the list owns its records.
class TRzTabDataList : public TPersistent {
 public:
  ~TRzTabDataList() override;
  virtual int Count() const;
  // The list's bounds error (EListError) outside 0 .. Count - 1.
  virtual TRzTabData* Items(int Index) const;
  // Frees the record at Index and keeps Value in its place.
  virtual void SetItems(int Index, TRzTabData* Value);
  void Add(TRzTabData* Record);
  void Clear();
  // Copies every record of another list into new records of this one.
  void Assign(const TPersistent* Source) override;

 private:
  std::vector<std::unique_ptr<TRzTabData>> items_;
};

// Background colours of unselected tabs and the bar on the selected one.
class TRzTabColors : public TPersistent {
 public:
  explicit TRzTabColors(TRzCustomTabControl* Owner) : owner_(Owner) {}
  void Assign(const TPersistent* Source) override;
  TColor HighlightBar() const { return highlightBar_; }
  virtual void SetHighlightBar(TColor v);
  TColor Shadow() const { return shadow_; }
  virtual void SetShadow(TColor v);
  TColor Unselected() const { return unselected_; }
  virtual void SetUnselected(TColor v);

 private:
  TRzCustomTabControl* owner_;
  TColor highlightBar_ = clHighlight;
  TColor shadow_ = clBtnFace;
  TColor unselected_ = clWindow;
};

// Default caption colours per tab state.
class TRzTextColors : public TPersistent {
 public:
  explicit TRzTextColors(TRzCustomTabControl* Owner) : owner_(Owner) {}
  void Assign(const TPersistent* Source) override;
  TColor Disabled() const { return disabled_; }
  virtual void SetDisabled(TColor v);
  TColor Selected() const { return selected_; }
  virtual void SetSelected(TColor v);
  TColor Unselected() const { return unselected_; }
  virtual void SetUnselected(TColor v);

 private:
  TRzCustomTabControl* owner_;
  TColor disabled_ = clGrayText;
  TColor selected_ = clBtnText;
  TColor unselected_ = clBtnText;
};

// ---------------------------------------------------------------------------------------------
// Region cache: tab-shape regions keyed by the tab's rectangle, most recently stored first.

class TRzTabRegionCacheItem : public TObject {
 public:
  ~TRzTabRegionCacheItem() override;
  TRect TabRect{-1, -1, -1, -1};
  HRGN TabRegion() const { return region_; }
  // The item owns its region: a different one replaces (and deletes) the current one.
  virtual void SetTabRegion(HRGN Value);

 private:
  HRGN region_ = nullptr;
};

class TRzTabRegionCache : public TObject {
 public:
  ~TRzTabRegionCache() override;
  // The cached region of Rect, or nullptr; it stays the cache's.
  HRGN Lookup(const TRect& Rect) const;
  // The cache owns Region from here on, also when it already holds one for Rect (then the
  // offered region is deleted and the cached one moves to the front).
  void Store(const TRect& Rect, HRGN Region);
  void Clear();
  int Capacity() const { return capacity_; }
  // -1 keeps every region; 0 and values below -1 raise ERzTabControlError.
  void SetCapacity(int Value);
  int Count() const { return int(items_.size()); }

 private:
  void trim();
  std::vector<std::unique_ptr<TRzTabRegionCacheItem>> items_;
  int capacity_ = 1;
};

// ---------------------------------------------------------------------------------------------
// Buttons of the tab row.

// Flat frame shared by the tab-row buttons.
void PaintTabButtonFrame(TCanvas* Canvas, TRect Rect, TRzCustomTabControl* TabControl, bool Pressed, bool Hot,
                         TColor FrameColor, bool Enabled);

// The two arrows that scroll a single tab row which does not fit.
class TRzTabScroller : public TCustomControl {
 public:
  explicit TRzTabScroller(TComponent* AOwner);
  ~TRzTabScroller() override;
  TColor FrameColor() const { return frameColor_; }
  virtual void SetFrameColor(TColor v);
  TOrientation Orientation() const { return orientation_; }
  virtual void SetOrientation(TOrientation v);
  // Repeats while a half is held: 400 ms before the first, then every 100 ms.
  Word InitialDelay() const { return initialDelay_; }
  Word Delay() const { return delay_; }
  TTimer* RepeatTimer() const { return timer_; }
  bool Hot() const { return hot_; }
  int HotHalf() const { return hotHalf_; }
  bool PressedInside() const { return pressedInside_; }
  // 0 for the down/left half, 1 for the up/right half, by the client point.
  int HalfAt(int X, int Y);
  // Whether the half (0 down/left, 1 up/right) has anything to scroll.
  bool HalfEnabled(int Half);
  void UpdateHover();
  TNotifyEvent OnUpRightClick;
  TNotifyEvent OnDownLeftClick;

  void CMMouseEnter(TMessage& Message) override;
  void CMMouseLeave(TMessage& Message) override;
  void CMDesignHitTest(TMessage& Message) override;
  void WMEraseBkgnd(TMessage& Message) override;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;

 private:
  void fireHalf(int Half);
  void repeatTick();
  TColor frameColor_ = clBtnShadow;
  TOrientation orientation_ = orHorizontal;
  TRzCustomTabControl* tabControl_;
  bool captured_ = false;
  bool pressedInside_ = false;
  bool hot_ = false;
  int hotHalf_ = 0;
  int pressedHalf_ = 0;
  TTimer* timer_ = nullptr;  // one of the scroller's components, made on the first press
  Word initialDelay_ = 400;
  Word delay_ = 100;
};

// The close button at the end of the tab row.
class TRzTabControlCloseButton : public TCustomControl {
 public:
  explicit TRzTabControlCloseButton(TComponent* AOwner);
  TColor FrameColor() const { return frameColor_; }
  virtual void SetFrameColor(TColor v);
  bool Hot() const { return hot_; }
  bool PressedInside() const { return pressedInside_; }
  void UpdateHover();
  TNotifyEvent OnClose;

  void CMMouseEnter(TMessage& Message) override;
  void CMMouseLeave(TMessage& Message) override;
  void WMEraseBkgnd(TMessage& Message) override;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;

 private:
  TColor frameColor_ = clBtnShadow;
  TRzCustomTabControl* tabControl_;
  bool captured_ = false;
  bool pressedInside_ = false;
  bool hot_ = false;
};

// The small close button drawn on the selected tab.
class TRzActiveTabCloseButton : public TGraphicControl {
 public:
  explicit TRzActiveTabCloseButton(TComponent* AOwner);
  TColor FrameColor() const { return frameColor_; }
  virtual void SetFrameColor(TColor v);
  bool Hot() const { return hot_; }
  bool PressedInside() const { return pressedInside_; }
  void UpdateHover();
  TNotifyEvent OnClose;

  void CMMouseEnter(TMessage& Message) override;
  void CMMouseLeave(TMessage& Message) override;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;

 private:
  TColor frameColor_ = clBtnShadow;
  TRzCustomTabControl* tabControl_;
  bool captured_ = false;
  bool pressedInside_ = false;
  bool hot_ = false;
};

// The button that pops up a menu of all tabs.
class TRzTabMenuButton : public TCustomControl {
 public:
  explicit TRzTabMenuButton(TComponent* AOwner);
  ~TRzTabMenuButton() override;
  TColor FrameColor() const { return frameColor_; }
  virtual void SetFrameColor(TColor v);
  TPopupMenu* Menu() const { return menu_; }
  bool Hot() const { return hot_; }
  void UpdateHover();
  // Fills the menu with the visible tabs and pops it up beside the button.
  void ShowTabMenu();

  void CMMouseEnter(TMessage& Message) override;
  void CMMouseLeave(TMessage& Message) override;
  void WMEraseBkgnd(TMessage& Message) override;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;

 private:
  TColor frameColor_ = clBtnShadow;
  TRzCustomTabControl* tabControl_;
  TPopupMenu* menu_ = nullptr;  // one of the button's components
  bool captured_ = false;
  bool pressedInside_ = false;
  bool hot_ = false;
};

// ---------------------------------------------------------------------------------------------
// The tab control.

class TRzCustomTabControl : public TCustomControl {
 public:
  explicit TRzCustomTabControl(TComponent* AOwner);
  ~TRzCustomTabControl() override;

  // --- published surface ---
  bool AlignTabs() const { return alignTabs_; }
  virtual void SetAlignTabs(bool v);
  bool AllowTabDragging() const { return allowTabDragging_; }
  void SetAllowTabDragging(bool v) { allowTabDragging_ = v; }
  TColor BackgroundColor() const { return backgroundColor_; }
  virtual void SetBackgroundColor(TColor v);
  bool BoldCurrentTab() const { return boldCurrentTab_; }
  virtual void SetBoldCurrentTab(bool v);
  TColor ButtonColor() const { return buttonColor_; }
  virtual void SetButtonColor(TColor v);
  int CutCornerSize() const { return cutCornerSize_; }
  virtual void SetCutCornerSize(int v);
  TColor DragIndicatorColor() const { return dragIndicatorColor_; }
  void SetDragIndicatorColor(TColor v) { dragIndicatorColor_ = v; }
  TColor FlatColor() const { return flatColor_; }
  virtual void SetFlatColor(TColor v);
  int FlatColorAdjustment() const { return flatColorAdjustment_; }
  virtual void SetFlatColorAdjustment(int v);
  bool HotTrack() const { return hotTrack_; }
  virtual void SetHotTrack(bool v);
  TColor HotTrackColor() const { return hotTrackColor_; }
  virtual void SetHotTrackColor(TColor v);
  TRzTabHotTrackColorSource HotTrackColorSource() const { return hotTrackColorSource_; }
  virtual void SetHotTrackColorSource(TRzTabHotTrackColorSource v);
  TRzHotTrackColorType HotTrackColorType() const { return hotTrackColorType_; }
  virtual void SetHotTrackColorType(TRzHotTrackColorType v);
  TRzTabHotTrackStyle HotTrackStyle() const { return hotTrackStyle_; }
  virtual void SetHotTrackStyle(TRzTabHotTrackStyle v);
  TRzHorizontalAlignment ImageAlignment() const { return imageAlignment_; }
  virtual void SetImageAlignment(TRzHorizontalAlignment v);
  TRzVerticalAlignment ImageAlignmentVertical() const { return imageAlignmentVertical_; }
  virtual void SetImageAlignmentVertical(TRzVerticalAlignment v);
  int ImageMargin() const { return imageMargin_; }
  virtual void SetImageMargin(int v);
  TRzImagePosition ImagePosition() const { return imagePosition_; }
  virtual void SetImagePosition(TRzImagePosition v);
  TCustomImageList* Images() const { return images_; }
  virtual void SetImages(TCustomImageList* v);
  int Margin() const { return margin_; }
  virtual void SetMargin(int v);
  bool MultiLine() const { return multiLine_; }
  virtual void SetMultiLine(bool v);
  bool ParentBackgroundColor() const { return parentBackgroundColor_; }
  virtual void SetParentBackgroundColor(bool v);
  int RegionCacheCapacity() const { return regionCacheCapacity_; }
  virtual void SetRegionCacheCapacity(int v);
  int RowIndent() const { return rowIndent_; }
  virtual void SetRowIndent(int v);
  int RowOverlap() const { return rowOverlap_; }
  virtual void SetRowOverlap(int v);
  bool ShowCard() const { return showCard_; }
  virtual void SetShowCard(bool v);
  bool ShowCardFrame() const { return showCardFrame_; }
  virtual void SetShowCardFrame(bool v);
  bool ShowCloseButton() const { return showCloseButton_; }
  virtual void SetShowCloseButton(bool v);
  bool ShowCloseButtonOnActiveTab() const { return showCloseButtonOnActiveTab_; }
  virtual void SetShowCloseButtonOnActiveTab(bool v);
  bool ShowFocusRect() const { return showFocusRect_; }
  virtual void SetShowFocusRect(bool v);
  bool ShowFullFrame() const { return showFullFrame_; }
  virtual void SetShowFullFrame(bool v);
  bool ShowMenuButton() const { return showMenuButton_; }
  virtual void SetShowMenuButton(bool v);
  bool ShowShadow() const { return showShadow_; }
  virtual void SetShowShadow(bool v);
  bool SoftCorners() const { return softCorners_; }
  virtual void SetSoftCorners(bool v);
  bool SortTabMenu() const { return sortTabMenu_; }
  void SetSortTabMenu(bool v) { sortTabMenu_ = v; }
  TRzTabColors* TabColors() const { return tabColors_.get(); }
  virtual void SetTabColors(const TRzTabColors* v);
  int TabHeight() const { return tabHeight_; }
  virtual void SetTabHeight(int v);
  bool TabHints() const { return tabHints_; }
  virtual void SetTabHints(bool v);
  int TabIndex() const { return tabIndex_; }
  // The selection: OnChanging may veto, then OnChange and OnPageChange follow a change.
  virtual void SetTabIndex(int Value);
  TRzTabOrientation TabOrientation() const { return tabOrientation_; }
  virtual void SetTabOrientation(TRzTabOrientation v);
  int TabOverlap() const { return tabOverlap_; }
  virtual void SetTabOverlap(int v);
  TRzTabSequence TabSequence() const { return tabSequence_; }
  virtual void SetTabSequence(TRzTabSequence v);
  TRzTabStyle TabStyle() const { return tabStyle_; }
  virtual void SetTabStyle(TRzTabStyle v);
  int TabWidth() const { return tabWidth_; }
  virtual void SetTabWidth(int v);
  TRzHorizontalAlignment TextAlignment() const { return textAlignment_; }
  virtual void SetTextAlignment(TRzHorizontalAlignment v);
  TRzVerticalAlignment TextAlignmentVertical() const { return textAlignmentVertical_; }
  virtual void SetTextAlignmentVertical(TRzVerticalAlignment v);
  TRzTextColors* TextColors() const { return textColors_.get(); }
  virtual void SetTextColors(const TRzTextColors* v);
  TOrientation TextOrientation() const { return textOrientation_; }
  virtual void SetTextOrientation(TOrientation v);
  bool Transparent() const { return transparent_; }
  virtual void SetTransparent(bool v);
  bool UseColoredTabs() const { return useColoredTabs_; }
  virtual void SetUseColoredTabs(bool v);
  bool UseGradients() const { return useGradients_; }
  virtual void SetUseGradients(bool v);
  // Row thickness; kept in the form description and recomputed by every layout.
  int FixedDimension() const { return fixedDimension_; }
  void SetFixedDimension(int v) { fixedDimension_ = v; }

  TNotifyEvent OnChange;
  TRzTabChangingEvent OnChanging;
  TRzTabCloseEvent OnClose;
  TRzGetTextColorEvent OnGetTextColor;
  TNotifyEvent OnPageChange;
  TRzPaintBackgroundEvent OnPaintBackground;
  TRzPaintCardBackgroundEvent OnPaintCardBackground;
  TRzPaintTabBackgroundEvent OnPaintTabBackground;
  TNotifyEvent OnScrolledTabs;
  TNotifyEvent OnTabClick;
  TRzTabOrderChangeEvent OnTabOrderChange;

  // --- tabs, layout and geometry ---
  // The tabs drawn, in tab order. A descendant fills the list, then asks for a layout.
  TRzTabDataList* Tabs() const { return tabs_.get(); }
  bool LayoutDirty() const { return layoutDirty_; }
  virtual void SetLayoutDirty(bool Value);
  virtual void RequestLayout();
  virtual void InvalidateTabs();
  int RowCount() const { return rowCount_; }
  virtual void SetRowCount(int Value) { rowCount_ = Value; }
  int FirstVisibleTab() const { return firstVisibleTab_; }
  int HotTab() const { return hotTab_; }
  int DownTab() const { return downTab_; }
  bool RowScrolls() const { return scrollingNeeded_; }
  // Whether tab Index shows whole (always, unless the single row scrolls).
  bool TabCompletelyVisible(int Index);
  // Tab Index's rectangle in client coordinates.
  TRect TabRect(int Index);
  // The strip holding the tabs, in inclusive client coordinates.
  TRect TabAreaRect();
  // The framed area behind row Row (row 0 is the page area); (0, 0, 0, 0) when it has no room.
  TRect CardRect(int Row);
  // Where pages and other children are placed.
  TRect DisplayRect();
  // The clip and hit region of a tab's shape; it belongs to the region cache.
  HRGN TabRegion(int Index, const TRect& TabRect);
  TRzTabRegionCache* RegionCache() const { return regionCache_.get(); }
  // The tab under a client point, -1 for none; the selected tab is tested first.
  int TabAt(int X, int Y);
  bool TabHit(TPoint Point, int Index);
  // One step towards later (Forward) or earlier tabs of a scrolling row.
  void ScrollTabs(bool Forward);
  // Asks OnClose whether the selected tab may close, and closes it.
  void CloseRequest();
  void HotTrackingOff();
  // Whether tab Index may be selected; asks OnChanging for a tab other than the selected one.
  bool CanSelectTab(int Index);

  TRzTabScroller* Scroller() const { return scroller_; }
  TRzTabControlCloseButton* CloseButton() const { return closeButton_; }
  TRzActiveTabCloseButton* ActiveTabCloseButton() const { return activeTabCloseButton_; }
  TRzTabMenuButton* MenuButton() const { return menuButton_; }

  // Hiding or showing every tab; the page control fills these in.
  virtual void HideAllTabs() {}
  virtual void ShowAllTabs() {}

  // --- messages ---
  void Loaded() override;
  void AdjustClientRect(TRect& Rect) override;
  void AlignControls(TControl* AControl, TRect& Rect) override;
  void WMSize(TMessage& Message) override;
  void WMEraseBkgnd(TMessage& Message) override;
  void WMGetDlgCode(TMessage& Message) override;
  void WMSetFocus(TMessage& Message) override;
  void WMKillFocus(TMessage& Message) override;
  void WMTimer(TMessage& Message) override;
  void CMFontChanged(TMessage& Message) override;
  void CMColorChanged(TMessage& Message) override;
  void CMParentColorChanged(TMessage& Message) override;
  void CMDesignHitTest(TMessage& Message) override;
  void CMDialogChar(TMessage& Message) override;
  void DragOver(TObject* Source, int X, int Y, TDragState State, bool& Accept) override;
  void DragDrop(TObject* Source, int X, int Y) override;
  void DoEndDrag(TObject* Target, int X, int Y) override;
  void CreateParams(TCreateParams& Params) override;

  // The drop marker while a tab is dragged, in client coordinates, drawn on the screen
  // outside paint; drawing the same rectangle twice removes it again.
  virtual void DrawDragIndicator(const TRect& Rect);
  // The marker shown now; empty when none.
  TRect ShownDragIndicator() const { return dragIndicatorShown_ ? dragIndicatorRect_ : TRect(); }
  TTimer* DragScrollTimer() const { return dragScrollTimer_; }

 protected:
  // Stores "FixedDimension" (always written), which preloads the row thickness.
  void DefineProperties(TFiler& Filer) override;
  // Notifications; each fires its event only when a handler is set.
  virtual void DoChanging(int NewIndex, bool& AllowChange);
  virtual void DoChange();
  virtual void DoPageChange();
  virtual void DoTabClick();
  virtual void DoTabOrderChange(int OldIndex, int NewIndex);
  virtual bool DoClose();
  virtual void DoGetTextColor(int TabIndex, TRzTextStyle Style, TColor& Color, bool& Handled);
  virtual void DoPaintBackground(TCanvas* Canvas, const TRect& Rect, bool& Handled);
  virtual void DoPaintCardBackground(TCanvas* Canvas, int Row, const TRect& Rect, bool& Handled);
  virtual void DoPaintTabBackground(TCanvas* Canvas, int TabIndex, const TRect& Rect, bool& Handled);
  virtual void CloseActiveTab() {}
  virtual void MoveActiveTab(int /*NewIndex*/) {}
  // While True, SetTabIndex only stores the value.
  virtual bool DeferTabIndex() { return false; }

  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

  // Layout steps 1 to 6 (sizes, rows, placement, stretching), without the selection check.
  void measureAndPlaceTabs();
  // The whole layout, as a paint runs it.
  void layoutTabs();
  // Places the close button, the menu button and the scroller at the end of the row.
  void placeButtons();
  bool loadingOrReading() const;
  bool designing() const { return ComponentState.Contains(csDesigning); }
  bool forcedSelection_ = false;

 private:
  friend class TRzTabScroller;
  friend class TRzTabMenuButton;
  friend class TRzActiveTabCloseButton;

  // Geometry (layout.cpp).
  bool sideTabs() const { return tabOrientation_ == toLeft || tabOrientation_ == toRight; }
  bool verticalText() const { return textOrientation_ == orVertical; }
  bool cornerStyle() const { return tabStyle_ == tsRoundCorners || tabStyle_ == tsSquareCorners; }
  int cornerPad() const { return cornerStyle() ? 2 : 0; }
  int slant(int x) const;
  int depth();
  int tabAreaLength();
  int scrollOffset() const;
  int closeLength() const;
  int menuLength() const;
  TSize contentSize(int Index, TSize MinContent);
  TSize outerSize(TSize Content) const;
  TPoint mapPoint(int X, int Y, const TRect& Area, int Scroll) const;
  TRect rawTabRect(int Index) const;  // after the row indent and a selected corner tab's growth
  std::vector<TPoint> tabShape(int Index);
  void rotateRows();
  void stretchRows(int Length);
  void findFirstVisibleTab();
  void revalidateSelection();
  int firstVisible() const;
  int lastVisible() const;
  TRect closeButtonRect(const TRect& Content) const;

  // Text (content.cpp).
  void pushTabFont(TFontStyles Style);
  void popTabFont();
  TSize measureCaption(const std::string& Caption);
  void paintTabBackground(TCanvas* Canvas, int Index, const TRect& TR);
  void paintTabContent(TCanvas* Canvas, int Index, const TRect& TR);
  TRect contentRect(const TRect& TR) const;
  void paintCaption(TCanvas* Canvas, int Index, TRect& T, TColor Color);
  void drawCaptionLine(TCanvas* Canvas, const std::string& Line, int X, int Y, TColor Color, TFontStyles Style);
  void paintBar(TCanvas* Canvas, const TRect& TR, TColor Color);

  // Painting (shapes.cpp).
  void paintTab(TCanvas* Canvas, int Index);
  void paintCard(TCanvas* Canvas, int Row);
  void addTabOutline(int Index);
  void addCardFrame(int Row, const TRect& Card);
  bool gapFrame(int Row);
  void addShadow(const TRect& Card);
  void playCommands(TCanvas* Canvas);
  void cmd(int Op) { commands_.push_back(Op); }
  void cmd(int Op, int X, int Y) { commands_.insert(commands_.end(), {Op, X, Y}); }
  void cmd(int Op, TPoint P) { cmd(Op, P.X, P.Y); }

  // Input (input.cpp).
  TRect dragIndicatorRect(int Tab);
  void eraseDragIndicator();
  void dragScrollTick();

  // Buttons (buttons.cpp).
  void needScroller();
  void needCloseButton();
  void needActiveTabCloseButton();
  void needMenuButton();
  void updateButtonColors();
  void updateActiveTabCloseButton();

  std::unique_ptr<TBitmap> bitmap_;
  bool layoutDirty_ = true;
  std::vector<int> commands_;
  bool paintedOnce_ = false;
  int firstVisibleTab_ = 0;
  int fixedDimension_ = 0;
  struct FontLevel {
    HFONT font;
    int savedDC;
  };
  std::vector<FontLevel> fontStack_;
  int hotTab_ = -1;
  std::string savedHint_;
  bool hintReplaced_ = false;  // the control's Hint shows a tab's hint (or none) instead of its own
  TRect lastDisplayRect_{0, 0, 0, 0};
  int rowCount_ = 1;
  TRzTabScroller* scroller_ = nullptr;
  bool scrollingNeeded_ = false;
  std::unique_ptr<TRzTabDataList> tabs_;
  std::unique_ptr<TRzTabRegionCache> regionCache_;
  int regionCacheCapacity_ = 1;
  TRzTabControlCloseButton* closeButton_ = nullptr;
  bool showCloseButton_ = false;
  TRzActiveTabCloseButton* activeTabCloseButton_ = nullptr;
  bool showCloseButtonOnActiveTab_ = false;
  TRzTabMenuButton* menuButton_ = nullptr;
  bool showMenuButton_ = false;
  bool sortTabMenu_ = true;
  std::unique_ptr<TFont> tabFont_;
  UINT_PTR pollTimer_ = 0;
  TTimer* dragScrollTimer_ = nullptr;
  Word dragScrollDelay_ = 400;
  Word dragScrollRepeat_ = 300;
  bool alignTabs_ = false;
  TColor backgroundColor_ = clBtnFace;
  bool boldCurrentTab_ = false;
  TColor buttonColor_ = clBtnFace;
  bool showCard_ = true;
  bool showCardFrame_ = true;
  bool showFullFrame_ = true;
  bool useColoredTabs_ = false;
  int cutCornerSize_ = 6;
  TColor flatColor_ = clBtnShadow;
  int flatColorAdjustment_ = 0;
  TRzImagePosition imagePosition_ = ipLeft;
  TRzHorizontalAlignment imageAlignment_ = haCenter;
  int imageMargin_ = 2;
  TRzVerticalAlignment imageAlignmentVertical_ = vaCenter;
  TColor hotTrackColor_ = 0x149BF0;
  TRzTabHotTrackColorSource hotTrackColorSource_ = htcsTabColor;
  TRzHotTrackColorType hotTrackColorType_ = htctActual;
  bool hotTrack_ = true;
  TRzTabHotTrackStyle hotTrackStyle_ = htsTab;
  bool tabRowOnlyRepaint_ = false;
  TCustomImageList* images_ = nullptr;
  std::unique_ptr<TChangeLink> imagesLink_;
  int margin_ = 0;
  bool multiLine_ = false;
  bool parentBackgroundColor_ = true;
  int rowIndent_ = 5;
  int rowOverlap_ = 5;
  TOrientation textOrientation_ = orHorizontal;
  int tabHeight_ = 0;
  bool tabHints_ = false;
  int tabIndex_ = -1;
  int defaultTabIndex_ = 0;
  TRzTabOrientation tabOrientation_ = toTop;
  TRzTabSequence tabSequence_ = tsStandard;
  TRzTabStyle tabStyle_ = tsSingleSlant;
  int tabWidth_ = 0;
  int tabOverlap_ = -1;
  bool softCorners_ = false;
  int downTab_ = 0;
  std::unique_ptr<TRzTabColors> tabColors_;
  std::unique_ptr<TRzTextColors> textColors_;
  TRzHorizontalAlignment textAlignment_ = haCenter;
  TRzVerticalAlignment textAlignmentVertical_ = vaCenter;
  bool showShadow_ = true;
  bool useGradients_ = true;
  bool transparent_ = false;
  bool showFocusRect_ = true;
  bool allowTabDragging_ = false;
  TRect dragIndicatorRect_;
  int lastDragTab_ = -1;
  bool dragIndicatorShown_ = false;
  TColor dragIndicatorColor_ = 0x505050;
  // Sizes of the tab-row buttons along (S) and across (T) the row, set by the layout.
  int buttonLength_ = 0;
  int buttonThickness_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Tab sheets and the page control.

class TRzTabSheet : public TCustomControl {
 public:
  explicit TRzTabSheet(TComponent* AOwner);
  ~TRzTabSheet() override;

  TImageIndex DisabledIndex() const { return disabledIndex_; }
  virtual void SetDisabledIndex(TImageIndex v);
  TImageIndex ImageIndex() const { return imageIndex_; }
  virtual void SetImageIndex(TImageIndex v);
  TRzPageControl* PageControl() const { return pageControl_; }
  // Moves the sheet into a page control (nullptr takes it out).
  virtual void SetPageControl(TRzPageControl* Value);
  // Position in the page control's pages, -1 without one.
  virtual int GetPageIndex() const;
  int PageIndex() const { return GetPageIndex(); }
  virtual void SetPageIndex(int Value);
  bool TabEnabled() const { return tabEnabled_; }
  virtual void SetTabEnabled(bool v);
  bool TabVisible() const { return tabVisible_; }
  virtual void SetTabVisible(bool v);
  // The sheet's tab index in its page control's tab row, -1 while its tab is hidden.
  virtual int VisibleTabIndex() const;
  // A different colour than the page control's turns its coloured tabs on.
  virtual void SetColor(TColor v);
  // The page control alone shows and hides its pages.
  void SetVisible(bool v) override;
  // Copies the sheet's tab into Dest.
  void AssignTo(TRzTabData& Dest) const;

  TRzPaintBackgroundEvent OnPaintBackground;
  TNotifyEvent OnHide;
  TNotifyEvent OnShow;

  void CreateParams(TCreateParams& Params) override;
  // Read from a form stream into a page control, the sheet joins it as its last page.
  void ReadState(TReader& Reader) override;
  void CMTextChanged(TMessage& Message) override;
  void CMShowingChanged(TMessage& Message) override;
  void WMEraseBkgnd(TMessage& Message) override;

 protected:
  void Paint() override;
  void PageChanged();

 private:
  friend class TRzPageControl;
  void showPage(bool v) { TCustomControl::SetVisible(v); }
  TImageIndex disabledIndex_ = -1;
  TImageIndex imageIndex_ = -1;
  TRzPageControl* pageControl_ = nullptr;
  bool tabEnabled_ = true;
  bool tabVisible_ = true;
};

class TRzPageControl : public TRzCustomTabControl {
 public:
  explicit TRzPageControl(TComponent* AOwner);
  ~TRzPageControl() override;

  virtual TRzTabSheet* Pages(int Index) const;
  virtual int PageCount() const { return int(pages_.size()); }
  TRzTabSheet* ActivePage() const { return activePage_; }
  virtual void SetActivePage(TRzTabSheet* Page);
  virtual int GetActivePageIndex() const;
  int ActivePageIndex() const { return GetActivePageIndex(); }
  // An index outside the pages clears the tab selection and keeps the page shown.
  virtual void SetActivePageIndex(int Index);
  TRzTabSheet* ActivePageDefault() const { return activePageDefault_; }
  void SetActivePageDefault(TRzTabSheet* Page);
  bool SaveResources() const { return saveResources_; }
  virtual void SetSaveResources(bool Value);
  bool DblClickUndocks() const { return dblClickUndocks_; }
  void SetDblClickUndocks(bool v) { dblClickUndocks_ = v; }
  // (The form designer's About box has no counterpart: no designer runs here, and it never
  // did anything at run time.)
  void SetUseColoredTabs(bool v) override;

  void HideAllTabs() override;
  void ShowAllTabs() override;
  void RequestLayout() override;
  void Loaded() override;

  // The page after (or before) FromPage, wrapping around; nullptr when there is none.
  TRzTabSheet* NextPage(TRzTabSheet* FromPage, bool GoForward, bool VisibleTabsOnly) const;
  // Shows the next (or previous) page with a visible tab.
  void CyclePage(bool GoForward);
  // The page behind tab TabIndex, nullptr for none.
  TRzTabSheet* PageOfTab(int TabIndex) const;

  // Used by the tab sheets.
  void AttachPage(TRzTabSheet* Page);
  void DetachPage(TRzTabSheet* Page);

  // The form docked on the tab under a client point (DockSite set), nullptr when none.
  TControl* DockClientAt(TPoint Point);
  // The page holding Client when Client is docked here, nullptr otherwise.
  TRzTabSheet* PageOfDockClient(TControl* Client) const;

  // Form streams: the pages in page order; a page's order is its PageIndex.
  void GetChildren(const TGetChildProc& Proc, TComponent* Root) override;
  void SetChildOrder(TComponent* Child, int Order) override;
  // A page of this control asked to be seen becomes the active page.
  void ShowControl(TControl* AControl) override;

  // Docking: a docked form becomes a page of its own, captioned as the form.
  void DockOver(TDragDockObject* Source, int X, int Y, TDragState State, bool& Accept) override;
  void GetSiteInfo(TControl* Client, TRect& InfluenceRect, TPoint MousePos, bool& CanDock) override;
  void DoAddDockClient(TControl* Client, const TRect& ARect) override;
  void DoRemoveDockClient(TControl* Client) override;
  void CMDockClient(TMessage& Message) override;
  void CMUndockClient(TMessage& Message) override;
  void CMDockNotification(TMessage& Message) override;
  void WMLButtonDown(TMessage& Message) override;
  void WMLButtonDblClk(TMessage& Message) override;

  void CMDialogKey(TMessage& Message) override;
  void CMColorChanged(TMessage& Message) override;
  void WMSetFocus(TMessage& Message) override;
  void CreateParams(TCreateParams& Params) override;

 protected:
  void DoChanging(int NewIndex, bool& AllowChange) override;
  void DoChange() override;
  void DoPageChange() override;
  void DoPaintCardBackground(TCanvas* Canvas, int Row, const TRect& Rect, bool& Handled) override;
  void CloseActiveTab() override;
  void MoveActiveTab(int NewIndex) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TRzTabSheet;
  void switchToPage(TRzTabSheet* Page);
  TRzTabSheet* activePage_ = nullptr;
  TRzTabSheet* activePageDefault_ = nullptr;
  bool dblClickUndocks_ = true;
  std::vector<TRzTabSheet*> pages_;  // in page order; the form owns the pages
  bool saveResources_ = false;
  bool loadingGuard_ = false;
  TRzTabSheet* dockingPage_ = nullptr;    // made for the form docking now
  TRzTabSheet* undockingPage_ = nullptr;  // left by the form undocking now
};
