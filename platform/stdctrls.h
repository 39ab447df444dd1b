#pragma once
// Standard controls. Most are thin wrappers of Qt widgets that keep the class library's
// names and properties: the widget exists from construction, so every property can be set
// and read before the control is on screen. The labels, the panel and the speed button are
// drawn by the layer itself, as their derived controls repaint them completely.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/controls.h"
#include "platform/datetime.h"

class QWidget;
class TPopupMenu;

constexpr UINT EM_SCROLL = 0x00B5, EM_GETFIRSTVISIBLELINE = 0x00CE, EM_LINESCROLL = 0x00B6;
constexpr WPARAM SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3;

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

// Base of the wrapped controls: owns its widget and answers WM_GETDLGCODE with what the
// widget handles itself, so the form does not take its arrow keys or characters.
class WidgetControl : public TWinControl {
 public:
  WidgetControl(TComponent* AOwner, QWidget* widget, LRESULT dlgCode);
  ~WidgetControl() override;
  QWidget* Widget() const { return widget_; }
  void WMGetDlgCode(TMessage& Message) override;
  void CMFontChanged(TMessage& Message) override;
  void CMColorChanged(TMessage& Message) override;
  void CMTextChanged(TMessage& Message) override;
  void WMContextMenu(TMessage& Message) override;

 protected:
  QWidget* CreateWidget() override;
  // False while the control is being destroyed: widget signals must not reach it then.
  bool Alive() const { return !ComponentState.Contains(csDestroying); }
  virtual void TextToWidget() {}
  void applyFont();

 private:
  QWidget* widget_;
  LRESULT dlgCode_;
};

// ---------------------------------------------------------------------------
// Labels: windowless, drawn with DrawText.
class TCustomLabel : public TGraphicControl {
 public:
  explicit TCustomLabel(TComponent* AOwner);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment v);
  bool AutoSize() const { return autoSize_; }
  virtual void SetAutoSize(bool v);
  TTextLayout Layout() const { return layout_; }
  void SetLayout(TTextLayout v);
  bool ShowAccelChar() const { return showAccelChar_; }
  void SetShowAccelChar(bool v);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool v);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool v);
  TWinControl* FocusControl = nullptr;
  void CMTextChanged(TMessage& Message) override;
  void CMFontChanged(TMessage& Message) override;
  void CMDialogChar(TMessage& Message) override;

 protected:
  virtual std::string GetLabelText();
  // Draws (or with DT_CALCRECT measures) the caption into Rect.
  virtual void DoDrawText(TRect& Rect, UINT Flags);
  // Fits the bounds to the caption when AutoSize is on.
  virtual void AdjustBounds();
  void Paint() override;
  void Loaded() override;

 private:
  TAlignment alignment_ = taLeftJustify;
  bool autoSize_ = true;
  TTextLayout layout_ = tlTop;
  bool showAccelChar_ = true;
  bool transparent_ = false;
  bool wordWrap_ = false;
};

class TLabel : public TCustomLabel {
 public:
  explicit TLabel(TComponent* AOwner) : TCustomLabel(AOwner) {}
};

// ---------------------------------------------------------------------------
// A panel with the classic bevels and a centred caption.
class TCustomPanel : public TCustomControl {
 public:
  explicit TCustomPanel(TComponent* AOwner);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment v);
  TBevelCut BevelInner() const { return bevelInner_; }
  void SetBevelInner(TBevelCut v);
  TBevelCut BevelOuter() const { return bevelOuter_; }
  void SetBevelOuter(TBevelCut v);
  int BevelWidth() const { return bevelWidth_; }
  void SetBevelWidth(int v);
  bool FullRepaint = true;
  bool Locked = false;
  void AdjustClientRect(TRect& Rect) override;
  void CMTextChanged(TMessage& Message) override;

 protected:
  void Paint() override;

 private:
  TAlignment alignment_ = taCenter;
  TBevelCut bevelInner_ = bvNone;
  TBevelCut bevelOuter_ = bvRaised;
  int bevelWidth_ = 1;
};

class TPanel : public TCustomPanel {
 public:
  explicit TPanel(TComponent* AOwner) : TCustomPanel(AOwner) {}
};

// ---------------------------------------------------------------------------
// A windowless button that is down while pressed, optionally grouped, with a glyph of
// NumGlyphs cells (up, disabled, down, held down). Clicks on release over the button.
enum TButtonState { bsUp, bsDisabled, bsDown, bsExclusive };
enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };

class TSpeedButton : public TGraphicControl {
 public:
  explicit TSpeedButton(TComponent* AOwner);
  ~TSpeedButton() override;
  TBitmap* Glyph() const { return glyph_.get(); }
  void SetGlyph(const TBitmap* v);
  int NumGlyphs() const { return numGlyphs_; }
  void SetNumGlyphs(int v);
  bool Down() const { return down_; }
  void SetDown(bool v);
  int GroupIndex() const { return groupIndex_; }
  void SetGroupIndex(int v);
  bool AllowAllUp() const { return allowAllUp_; }
  void SetAllowAllUp(bool v);
  bool Flat() const { return flat_; }
  void SetFlat(bool v);
  TButtonLayout Layout = blGlyphLeft;
  int Margin = -1;
  int Spacing = 4;
  // The drawn state: bsDown while pressed with the mouse over it or while Down.
  TButtonState State() const { return state_; }
  bool MouseInControl() const { return mouseIn_; }
  void Click() override;
  void CMMouseEnter(TMessage& Message) override;
  void CMMouseLeave(TMessage& Message) override;
  void CMEnabledChanged(TMessage& Message) override;
  void Dispatch(TMessage& Message) override;

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void Paint() override;
  TButtonState state_ = bsUp;

 private:
  void announceDown();
  std::unique_ptr<TBitmap> glyph_;
  int numGlyphs_ = 1;
  bool down_ = false;
  int groupIndex_ = 0;
  bool allowAllUp_ = false;
  bool flat_ = false;
  bool dragging_ = false;
  bool mouseIn_ = false;
};

// ---------------------------------------------------------------------------
class TEdit : public WidgetControl {
 public:
  explicit TEdit(TComponent* AOwner);
  std::string GetText() override;
  bool ReadOnly() const;
  void SetReadOnly(bool v);
  int MaxLength() const;
  void SetMaxLength(int v);
  // bsNone shows the text alone, without the edit's frame; every other style keeps it.
  TBorderStyle BorderStyle() const;
  void SetBorderStyle(TBorderStyle v);
  void SelectAll();
  void Clear() { SetText(""); }
  TNotifyEvent OnChange;

 protected:
  void TextToWidget() override;
};

// Lines of a memo or rich edit.
class TMemoStrings;

class TMemo : public WidgetControl {
 public:
  explicit TMemo(TComponent* AOwner);
  ~TMemo() override;
  TStrings* Lines() const;
  std::string GetText() override;
  void Clear();
  bool ReadOnly() const;
  void SetReadOnly(bool v);
  TScrollStyle ScrollBars() const { return scrollBars_; }
  void SetScrollBars(TScrollStyle v);
  bool WordWrap() const;
  void SetWordWrap(bool v);
  // The first line shown at the top (EM_GETFIRSTVISIBLELINE).
  int FirstVisibleLine();
  void Dispatch(TMessage& Message) override;
  TNotifyEvent OnChange;

 protected:
  // A rich edit passes the colour its added lines take.
  TMemo(TComponent* AOwner, QWidget* editor, std::function<TColor()> lineColour);
  void TextToWidget() override;

 private:
  std::unique_ptr<TMemoStrings> lines_;
  TScrollStyle scrollBars_ = ssNone;
};

// Attributes given to text added next (the class library's SelAttributes).
class TTextAttributes {
 public:
  TColor Color() const { return color_; }
  void SetColor(TColor v) { color_ = v; }
  std::function<void()> OnChange;

 private:
  TColor color_ = clWindowText;
};

// A memo whose lines carry the colour SelAttributes had when they were added.
class TRichEdit : public TMemo {
 public:
  explicit TRichEdit(TComponent* AOwner);
  TTextAttributes* SelAttributes() { return &selAttributes_; }
  // Colour of a line as shown (resolved RGB), for the log's readers and tests.
  TColor LineColor(int Index) const;
  bool PlainText = false;

 private:
  TTextAttributes selAttributes_;
};

// ---------------------------------------------------------------------------
class TButton : public WidgetControl {
 public:
  explicit TButton(TComponent* AOwner);
  bool Default() const { return default_; }
  void SetDefault(bool v);
  bool Cancel = false;
  int ModalResult = 0;
  void Click() override;
  void CMDialogKey(TMessage& Message) override;
  void CMDialogChar(TMessage& Message) override;

 protected:
  void TextToWidget() override;

 private:
  bool default_ = false;
};

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

class TCheckBox : public WidgetControl {
 public:
  explicit TCheckBox(TComponent* AOwner);
  bool Checked() const;
  void SetChecked(bool v);
  TCheckBoxState State() const;
  void SetState(TCheckBoxState v);
  TAlignment Alignment = taRightJustify;
  void CMDialogChar(TMessage& Message) override;

 protected:
  void TextToWidget() override;
};

class TRadioButton : public WidgetControl {
 public:
  explicit TRadioButton(TComponent* AOwner);
  bool Checked() const;
  // Checking one radio button unchecks its siblings; checking fires OnClick.
  void SetChecked(bool v);
  void CMDialogChar(TMessage& Message) override;

 protected:
  void TextToWidget() override;
};

class TRadioGroup : public WidgetControl {
 public:
  explicit TRadioGroup(TComponent* AOwner);
  ~TRadioGroup() override;
  TStrings* Items() const { return items_.get(); }
  int ItemIndex() const { return itemIndex_; }
  // -1 clears the choice; other values outside the items are ignored.
  void SetItemIndex(int v);
  int Columns() const { return columns_; }
  void SetColumns(int v);

 protected:
  void TextToWidget() override;

 private:
  void rebuild();
  std::unique_ptr<TStringList> items_;
  int itemIndex_ = -1;
  int columns_ = 1;
};

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };

class TComboBox : public WidgetControl {
 public:
  explicit TComboBox(TComponent* AOwner);
  ~TComboBox() override;
  // The item list; changing it keeps the edit text.
  TStrings* Items() const { return items_.get(); }
  std::string GetText() override;
  int ItemIndex() const;
  void SetItemIndex(int v);
  TComboBoxStyle Style() const { return style_; }
  void SetStyle(TComboBoxStyle v);
  int DropDownCount = 8;
  TNotifyEvent OnChange;
  TNotifyEvent OnSelect;

 protected:
  void TextToWidget() override;

 private:
  void rebuild();
  std::unique_ptr<TStringList> items_;
  TComboBoxStyle style_ = csDropDown;
};

// A spin edit; with MinValue = MaxValue = 0 the value has no bounds.
class TSpinEdit : public WidgetControl {
 public:
  explicit TSpinEdit(TComponent* AOwner);
  int Value() const;
  void SetValue(int v);
  int MinValue() const { return min_; }
  void SetMinValue(int v);
  int MaxValue() const { return max_; }
  void SetMaxValue(int v);
  int Increment() const;
  void SetIncrement(int v);
  std::string GetText() override;
  TNotifyEvent OnChange;

 private:
  void applyRange();
  int min_ = 0;
  int max_ = 0;
};

class TProgressBar : public WidgetControl {
 public:
  explicit TProgressBar(TComponent* AOwner);
  int Min() const { return min_; }
  void SetMin(int v);
  int Max() const { return max_; }
  void SetMax(int v);
  int Position() const { return position_; }
  // Kept within Min..Max.
  void SetPosition(int v);
  int Step = 10;
  void StepIt() { SetPosition(position_ + Step); }
  void StepBy(int delta) { SetPosition(position_ + delta); }

 private:
  void apply();
  int min_ = 0, max_ = 100, position_ = 0;
};

enum TDateTimeKind { dtkDate, dtkTime };
enum TDTDateFormat { dfShort, dfLong };

class TDateTimePicker : public WidgetControl {
 public:
  explicit TDateTimePicker(TComponent* AOwner);
  TDateTimeKind Kind() const { return kind_; }
  void SetKind(TDateTimeKind v);
  TDTDateFormat DateFormat() const { return dateFormat_; }
  void SetDateFormat(TDTDateFormat v);
  // Both parts are kept whatever the kind; the kind only decides what the user edits. Dates run from 1
  // January of year 1 to 31 December 9999.
  TDateTime DateTime() const;
  void SetDateTime(TDateTime v);
  TDateTime Date() const;  // the day (negative before 30 December 1899)
  void SetDate(TDateTime v);
  TDateTime Time() const;  // the time of day, as a fraction of a day counted from the day's start
  void SetTime(TDateTime v);
  // True when the picker shows its value. False while it shows a date typed into it that does not
  // exist (31 April), its value being still the last date it took: the picker then takes the focus
  // with the day selected, for the user to type it again.
  bool ValidateTypedDate();
  TNotifyEvent OnChange;
  void Dispatch(TMessage& Message) override;

 private:
  void applyFormat();
  TDateTimeKind kind_ = dtkDate;
  TDTDateFormat dateFormat_ = dfShort;
};

// ---------------------------------------------------------------------------
// Image lists: equal-sized images drawn by index.
class TChangeLink {
 public:
  TNotifyEvent OnChange;
};

class TCustomImageList : public TComponent {
 public:
  explicit TCustomImageList(TComponent* AOwner);
  ~TCustomImageList() override;
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Changing the size empties the list.
  void SetSize(int w, int h);
  int Count() const { return int(images_.size()); }
  // Adds the image (cut into Width-wide cells when wider); Mask's black pixels are opaque.
  // Answers the index of the first image added.
  int Add(const TBitmap* Image, const TBitmap* Mask);
  // Adds with the given colour transparent.
  int AddMasked(const TBitmap* Image, TColor MaskColor);
  void Delete(int Index);
  void Clear();
  // Draws image Index with its top-left corner at (X, Y); a disabled image is greyed.
  void Draw(TCanvas* Canvas, int X, int Y, int Index, bool Enabled = true) const;
  // Copies image Index into Image; its transparent pixels are clFuchsia, which becomes the
  // copy's TransparentColor. False for an index outside the list.
  bool GetBitmap(int Index, TBitmap* Image) const;
  void RegisterChanges(TChangeLink* Link);
  void UnRegisterChanges(TChangeLink* Link);

 private:
  struct Cell;
  void changed();
  int width_ = 16, height_ = 16;
  std::vector<std::unique_ptr<Cell>> images_;
  std::vector<TChangeLink*> links_;
};

class TImageList : public TCustomImageList {
 public:
  explicit TImageList(TComponent* AOwner) : TCustomImageList(AOwner) {}
};

// ---------------------------------------------------------------------------
// Report-style list view with check boxes.
class TListView;
class TListItems;

class TListItem : public TPersistent {
 public:
  TListItem(TListItems* Owner);
  ~TListItem() override;
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& v);
  // Column texts after the caption; changes show at once.
  TStrings* SubItems() const { return subItems_.get(); }
  // A change fires the list view's OnItemChecked.
  bool Checked() const { return checked_; }
  void SetChecked(bool v);
  bool Selected() const;
  void SetSelected(bool v);
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int v);
  int Index() const;
  void* Data = nullptr;
  TListView* ListView() const;
  // Removes and frees the item.
  void Delete();

 private:
  friend class TListItems;
  friend class TListView;
  void show();
  TListItems* owner_;
  std::string caption_;
  std::unique_ptr<TStringList> subItems_;
  bool checked_ = false;
  int imageIndex_ = -1;
  void* row_ = nullptr;  // the widget's row
  // The check box the widget's row shows already, so that only changes go to it.
  int shownCheck_ = -1;      // -1: not shown yet; 0 no check box; 1 unchecked; 2 checked
  bool aligned_ = false;     // the columns' alignments are set on the row
  bool held_ = false;        // its changes wait for the list's EndUpdate
};

class TListItems {
 public:
  explicit TListItems(TListView* Owner) : owner_(Owner) {}
  ~TListItems();
  int Count() const { return int(items_.size()); }
  TListItem* Item(int Index) const;
  TListItem* operator[](int Index) const { return Item(Index); }
  TListItem* Add();
  TListItem* Insert(int Index);
  void Delete(int Index);
  void Clear();
  // Changes made between BeginUpdate and the matching EndUpdate reach the widget together at the
  // EndUpdate: a new item goes to it whole, in one insertion, and a changed item once.
  void BeginUpdate() { ++updateCount_; }
  void EndUpdate();
  TListView* Owner() const { return owner_; }

 private:
  friend class TListItem;
  friend class TListView;
  void hold(TListItem* item);
  TListView* owner_;
  std::vector<TListItem*> items_;
  int updateCount_ = 0;
  std::vector<TListItem*> held_;  // items changed or added since BeginUpdate
};

class TListColumn {
 public:
  std::string Caption() const { return caption_; }
  void SetCaption(const std::string& v);
  int Width() const { return width_; }
  void SetWidth(int v);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment v);
  int Index() const { return index_; }

 private:
  friend class TListColumns;
  friend class TListView;
  TListView* owner_ = nullptr;
  int index_ = 0;
  std::string caption_;
  int width_ = 50;
  TAlignment alignment_ = taLeftJustify;
};

class TListColumns {
 public:
  explicit TListColumns(TListView* Owner) : owner_(Owner) {}
  int Count() const { return int(columns_.size()); }
  TListColumn* Items(int Index) const;
  TListColumn* operator[](int Index) const { return Items(Index); }
  TListColumn* Add();
  void Clear();

 private:
  TListView* owner_;
  std::vector<std::unique_ptr<TListColumn>> columns_;
};

enum TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };
enum THitTest { htAbove, htBelow, htNowhere, htOnItem, htOnButton, htOnIcon, htOnIndent, htOnLabel,
                htOnRight, htOnStateIcon, htToLeft, htToRight };
using THitTests = EnumSet<THitTest>;
using TLVCheckedItemEvent = std::function<void(TObject* Sender, TListItem* Item)>;
using TLVEditingEvent = std::function<void(TObject* Sender, TListItem* Item, bool& AllowEdit)>;

class TListView : public WidgetControl {
 public:
  explicit TListView(TComponent* AOwner);
  ~TListView() override;
  TListItems* Items() { return &items_; }
  TListColumns* Columns() { return &columns_; }
  TViewStyle ViewStyle = vsReport;
  bool Checkboxes() const { return checkboxes_; }
  void SetCheckboxes(bool v);
  bool ReadOnly = false;
  bool RowSelect = true;
  bool MultiSelect() const { return multiSelect_; }
  void SetMultiSelect(bool v);
  // The first selected item (the focused one when several are).
  TListItem* Selected() const;
  void SetSelected(TListItem* Item);
  int ItemIndex() const;
  void SetItemIndex(int v);
  int SelCount() const;
  TCustomImageList* SmallImages = nullptr;
  // Which part of a row lies under a client point (htNowhere below the last row).
  THitTests GetHitTestInfoAt(int X, int Y);
  TListItem* GetItemAt(int X, int Y);
  TLVCheckedItemEvent OnItemChecked;
  TLVEditingEvent OnEditing;
  TNotifyEvent OnChange;

 private:
  friend class TListItem;
  friend class TListItems;
  friend class TListColumn;
  friend class TListColumns;
  void applyColumns();
  TListItem* itemOfRow(void* row) const;
  TListItems items_{this};
  TListColumns columns_{this};
  bool checkboxes_ = false;
  bool multiSelect_ = false;
  bool updatingRow_ = false;
};
