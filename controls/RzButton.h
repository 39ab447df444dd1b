/*
 * Declares the button family as three layers. The abstract base keeps the mouse, focus and colour
 * state and leaves the click itself to ClickAction. The middle class supplies that action and adds
 * modal results, keyboard handling, grouped down states and the painting. The last class adds a
 * glyph, taken from a bitmap or an image list, and a kind that can supply caption, modal result
 * and picture. Painting runs through virtual steps, so the glyph class replaces the caption steps
 * and inherits the rest. Buttons of a group share no object; they keep in step by sending
 * RZM_GROUPDOWN within their parent.
 */
#pragma once
// Push buttons and bit buttons of the control library.
#include <memory>
#include <string>

#include "controls/RzCommon.h"
#include "platform/controls.h"
#include "platform/forms.h"
#include "platform/stdctrls.h"

enum TRzHotTrackColorType { htctComplement, htctActual };

// Abstract because ClickAction is pure, so only descendants can be created. It holds the state and
// looks that do not depend on what a click does.
class TRzCustomButton : public TCustomControl {
 public:
  explicit TRzCustomButton(TComponent* AOwner);
  ~TRzCustomButton() override;

  TAlignmentVertical AlignmentVertical() const { return alignmentVertical_; }
  virtual void SetAlignmentVertical(TAlignmentVertical v);
  bool HotTrack() const { return hotTrack_; }
  virtual void SetHotTrack(bool v);
  TColor HotTrackColor() const { return hotTrackColor_; }
  // Just stores the colour and requests no repaint, so the new value shows at a later paint. The
  // same goes for SetHotTrackColorType; neither is virtual, so a descendant cannot hook the
  // change.
  void SetHotTrackColor(TColor v) { hotTrackColor_ = v; }
  TRzHotTrackColorType HotTrackColorType() const { return hotTrackColorType_; }
  void SetHotTrackColorType(TRzHotTrackColorType v) { hotTrackColorType_ = v; }
  TColor HighlightColor() const { return highlightColor_; }
  virtual void SetHighlightColor(TColor v);
  bool LightTextStyle() const { return lightTextStyle_; }
  virtual void SetLightTextStyle(bool v);
  TTextStyle TextStyle() const { return textStyle_; }
  virtual void SetTextStyle(TTextStyle v);
  TColor TextHighlightColor() const { return textHighlightColor_; }
  virtual void SetTextHighlightColor(TColor v);
  TColor TextShadowColor() const { return textShadowColor_; }
  virtual void SetTextShadowColor(TColor v);
  int TextShadowDepth() const { return textShadowDepth_; }
  virtual void SetTextShadowDepth(int v);
  bool ThemeAware() const { return themeAware_; }
  virtual void SetThemeAware(bool v);
  bool ParentBehind() const { return parentBehind_; }
  virtual void SetParentBehind(bool v);

  // Read-only to callers; descendants write the protected fields behind these three directly.
  bool Tracking() const { return tracking_; }
  bool MouseOver() const { return mouseOver_; }
  bool Pressed() const { return pressed_; }

  void CMMouseEnter(TMessage& Message) override;
  void CMMouseLeave(TMessage& Message) override;
  void CMEnabledChanged(TMessage& Message) override;
  void CMTextChanged(TMessage& Message) override;
  void WMSetFocus(TMessage& Message) override;
  void WMKillFocus(TMessage& Message) override;
  void WMEraseBkgnd(TMessage& Message) override;

 protected:
  // Takes a raw device context instead of a TCanvas, so it can serve a message that carries only a
  // DC.
  virtual void PaintParentBehind(HDC DC);
  virtual void StateChanged();
  virtual void FocusStateChanged();
  // Rect is passed by reference and carries the result back, so a descendant can narrow or widen
  // the area.
  virtual void HotTrackRect(TRect& Rect);
  virtual bool ThemesActive();
  virtual void PaintCaptionText(TCanvas* ACanvas, TRect Rect, UINT Flags);
  // The one step a descendant must supply. It is separate from the public Click, which TRzButton
  // overrides as well.
  virtual void ClickAction() = 0;

  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;

  bool pressed_ = false;
  bool tracking_ = false;
  bool mouseOver_ = false;

 private:
  TAlignmentVertical alignmentVertical_ = avCenter;
  TColor hotTrackColor_ = 0x00149BF0;
  TRzHotTrackColorType hotTrackColorType_ = htctActual;
  TColor highlightColor_ = clHighlight;
  bool lightTextStyle_ = false;
  TTextStyle textStyle_ = tsNormal;
  TColor textHighlightColor_ = clBtnHighlight;
  TColor textShadowColor_ = clBtnShadow;
  int textShadowDepth_ = 2;
  bool hotTrack_ = false;
  bool parentBehind_ = false;
  // On by default, although visual styles are never active on this platform and controls take
  // their classic path.
  bool themeAware_ = true;
};

// Sent among the grouped buttons of one parent: WParam the group index, LParam the sender.
constexpr UINT RZM_GROUPDOWN = 0x2421;

// Adds the dialog roles (default, cancel, modal result) and the staying-down behaviour of grouped
// buttons to the base.
class TRzButton : public TRzCustomButton {
 public:
  explicit TRzButton(TComponent* AOwner);
  ~TRzButton() override;

  TAlignment Alignment() const { return alignment_; }
  virtual void SetAlignment(TAlignment v);
  bool Default() const { return default_; }
  virtual void SetDefault(bool v);
  bool Cancel() const { return cancel_; }
  void SetCancel(bool v) { cancel_ = v; }
  TModalResult ModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult v) { modalResult_ = v; }
  bool AllowAllUp() const { return allowAllUp_; }
  virtual void SetAllowAllUp(bool v);
  bool Down() const { return down_; }
  virtual void SetDown(bool v);
  int GroupIndex() const { return groupIndex_; }
  virtual void SetGroupIndex(int v);
  bool ShowDownPattern() const { return showDownPattern_; }
  virtual void SetShowDownPattern(bool v);
  bool ShowFocusRect() const { return showFocusRect_; }
  virtual void SetShowFocusRect(bool v);
  bool DropDownOnEnter() const { return dropDownOnEnter_; }
  void SetDropDownOnEnter(bool v) { dropDownOnEnter_ = v; }
  TColor FrameColor() const { return frameColor_; }
  virtual void SetFrameColor(TColor v);
  // ReadFrameFlat also comes through here, so an old form description gets whatever this override
  // does beyond storing the flag.
  void SetHotTrack(bool v) override;

  bool Active() const { return active_; }
  bool Clicking() const { return clicking_; }
  bool SpaceDown() const { return spaceDown_; }
  bool ButtonStateDown() const { return buttonStateDown_; }

  void Click() override;
  void CreateWnd() override;
  void Dispatch(TMessage& Message) override;
  // Replaces the base class's handler for this button; the base focus work runs only if the
  // override calls it.
  void WMKillFocus(TMessage& Message) override;
  void CMDialogKey(TMessage& Message) override;
  void CMDialogChar(TMessage& Message) override;
  void CMFocusChanged(TMessage& Message) override;

  // The obsolete stored "FrameFlat" is taken as HotTrack.
  void ReadFrameFlat(bool v) { SetHotTrack(v); }

 protected:
  // Reads the obsolete "FrameFlat" as HotTrack.
  void DefineProperties(TFiler& Filer) override;
  void PaintParentBehind(HDC DC) override;
  void StateChanged() override;
  void ClickAction() override;
  void Paint() override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyUp(Word& Key, TShiftState Shift) override;
  // The rectangle goes back through the reference. TRzBitBtn overrides this, so code that places
  // the caption must call it and not compute the area itself.
  virtual void CaptionRect(TRect& Rect);
  virtual void PaintCaption();
  virtual void BuildDownPattern(TBitmap* Bitmap);

  // Index 0 means no group. Two buttons with index 3 on the same parent belong together, while
  // index 3 on another parent is a separate group.
  bool Grouped() const { return groupIndex_ != 0; }
  void announceGroup();

 private:
  // Receives RZM_GROUPDOWN. WParam must be compared with groupIndex_, since a parent can hold
  // several groups, and LParam tells which button sent it.
  void groupDown(TMessage& Message);
  void paintHotTrackRings(TRect& R, TColor upperLeft, TColor lowerRight, TColor frame);
  // R is a reference here and in paintClassicLook, so any change to it reaches the caller.
  void paintHotTrackLook(TRect& R);
  void paintClassicLook(TRect& R);
  TAlignment alignment_ = taCenter;
  bool clicking_ = false;
  bool default_ = false;
  bool cancel_ = false;
  bool active_ = false;
  TModalResult modalResult_ = mrNone;
  bool spaceDown_ = false;
  bool allowAllUp_ = false;
  bool down_ = false;
  int groupIndex_ = 0;
  bool showDownPattern_ = true;
  bool showFocusRect_ = true;
  bool dropDownOnEnter_ = true;
  TColor frameColor_ = cl3DDkShadow;
  bool buttonStateDown_ = false;
};

// BitBtnKindInfo and BitBtnKindGlyph are looked up by these values, so a new kind needs a row in
// the kind table too.
enum TBitBtnKind { bkCustom, bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose, bkAbort, bkRetry, bkIgnore, bkAll };

// One row of the kind table.
struct TRzBitBtnKindInfo {
  // Test for nullptr before making a std::string from it, as constructing one from a null pointer
  // is undefined.
  const char* Caption;  // nullptr for bkCustom
  TModalResult ModalResult;
  const char* GlyphResource;  // nullptr for bkCustom
};
// Returns a reference to a shared, constant row; the caller neither changes nor frees it.
const TRzBitBtnKindInfo& BitBtnKindInfo(TBitBtnKind Kind);
// The shared glyph of a kind (two 16 x 16 cells: up, disabled), built on first use; nullptr for
// bkCustom. The cache is emptied by FreeBitBtnKindGlyphs, which the library's shut-down runs.
TBitmap* BitBtnKindGlyph(TBitBtnKind Kind);
// Pointers obtained earlier from BitBtnKindGlyph must not be used after this call, because the
// cache owns those bitmaps.
void FreeBitBtnKindGlyphs();
namespace rz::detail {
// How many kind glyphs the cache holds now.
int cachedKindGlyphCount();
}  // namespace rz::detail

// Extends the button with a picture, which can come from glyph_ or from images_ with an index;
// each source has its own paint method.
class TRzBitBtn : public TRzButton {
 public:
  explicit TRzBitBtn(TComponent* AOwner);
  ~TRzBitBtn() override;

  TBitmap* Glyph() const { return glyph_.get(); }
  virtual void SetGlyph(const TBitmap* v);
  // Virtual, and both Kind and IsCustomStored go through it, so an override changes what is
  // reported and what is stored. Reading kind_ directly would bypass that.
  virtual TBitBtnKind GetKind();
  TBitBtnKind Kind() { return GetKind(); }
  virtual void SetKind(TBitBtnKind v);
  TButtonLayout Layout() const { return layout_; }
  virtual void SetLayout(TButtonLayout v);
  int Margin() const { return margin_; }
  virtual void SetMargin(int v);
  int NumGlyphs() const { return numGlyphs_; }
  virtual void SetNumGlyphs(int v);
  int Spacing() const { return spacing_; }
  virtual void SetSpacing(int v);
  int ImageIndex() const { return imageIndex_; }
  virtual void SetImageIndex(int v);
  int DisabledIndex() const { return disabledIndex_; }
  virtual void SetDisabledIndex(int v);
  TCustomImageList* Images() const { return images_; }
  virtual void SetImages(TCustomImageList* v);
  bool GlyphModified() const { return glyphModified_; }

  // Whether the form description stores these (they follow from the kind otherwise).
  bool IsCustomStored() { return GetKind() == bkCustom; }
  bool IsCaptionStored();

  virtual void GlyphSize(TPoint& Size);
  virtual void GlyphRect(TRect& Rect);
  // The glyph cell painted in the current state.
  int GlyphCell();
  // The glyph's palette.
  HPALETTE GetPalette() override;

 protected:
  // Caption and glyph share the button face, so this and GlyphRect have to agree on layout, margin
  // and spacing; change them together.
  void CaptionRect(TRect& Rect) override;
  void PaintCaption() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void ChangeScale(int M, int D) override;
  // Also takes a custom action's image index (with CheckDefaults only while it has none).
  void ActionChange(TObject* Sender, bool CheckDefaults) override;
  virtual void PaintImageListGlyph(const TRect& Rect);
  virtual void PaintBitmapGlyph(const TRect& Rect);

 private:
  void glyphChanged();
  TButtonLayout effectiveLayout() const;
  int captionHeight();
  // Owned by the button and freed with it; Glyph() hands out a borrowed pointer.
  std::unique_ptr<TBitmap> glyph_;
  TBitBtnKind kind_ = bkCustom;
  TButtonLayout layout_ = blGlyphLeft;
  int margin_ = 2;
  // With the default of 1 only cell 0 exists, so one picture serves every state.
  int numGlyphs_ = 1;
  int spacing_ = 4;
  bool glyphModified_ = false;
  // -1 stands for no image, since 0 is already the first picture of an image list.
  int imageIndex_ = -1;
  int disabledIndex_ = -1;
  // Not owned: the list is a separate component that may be destroyed before the button, so this
  // pointer must be cleared when that happens.
  TCustomImageList* images_ = nullptr;
  // Owned here, unlike the list it links to; it carries the list's change notices to this button.
  std::unique_ptr<TChangeLink> imagesLink_;
};
