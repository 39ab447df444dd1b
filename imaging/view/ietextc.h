#pragma once
// Unit ietextc: the editors the vector layer places over a text object while the user types
// into it. TIEEdit is a one-line edit for plain texts; TIETextControl is a small rich-text
// editor for memos, in which every character carries a format of its own (font, style,
// colours, paragraph alignment). The control also draws memos nobody is editing: given an
// object's characters and formats, DrawText lays them out in a rectangle of any canvas.
//
// Characters are Windows-1252 bytes, one byte each, as memo objects, their stream and the
// clipboard records count them; a line feed (10) separates paragraphs and lines wrap at
// blanks. A typed character the code page cannot hold inserts nothing.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "imaging/core/iegdiplus.h"
#include "platform/controls.h"
#include "platform/graphics.h"
#include "platform/stdctrls.h"

void IETextControlStaticInit();
void IETextControlStaticFinal();
namespace ie {
// Clipboard format "VARADIV TEXTMEMO" of the text editor, registered by IETextControlStaticInit.
extern uint32_t textClipboardFormat;
}  // namespace ie

// A key with its modifiers in one word, as shortcut tables hold it.
using TShortCut = uint16_t;
constexpr TShortCut scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000;
TShortCut ShortCut(Word Key, TShiftState Shift);

// The vector layer's text-editing shortcuts, which the memo editor obeys, in this order:
// align left, centre, right, justify; copy, cut, paste; font dialog; bold, italic,
// underline; background colour dialog. They start as Ctrl+L, Ctrl+E, Ctrl+R, Ctrl+J,
// Ctrl+C, Ctrl+X, Ctrl+V, Ctrl+F, Ctrl+B, Ctrl+I, Ctrl+U, Ctrl+G.
extern std::array<TShortCut, 12> IEVectShortCuts;

// The 280-byte character format of memo texts: the record of memo objects, of their
// stream and of the clipboard, little-endian:
//   0 use count (characters referring to the record), 4 font name (length byte and up to
//   255 bytes), 260 font height (negative: character height in pixels), 264 style bits
//   (bold, italic, underline, strike-out), 265 three reserved bytes, 268 font colour,
//   272 background colour, 276 background brush style, 277 paragraph alignment (0 left,
//   1 right, 2 centre, 3 justify), 278 two reserved bytes.
// Reserved bytes keep whatever the record held.
struct TIETextFormat {
  static constexpr size_t kSize = 280;

  int32_t UseCount = 0;
  std::array<uint8_t, 256> FontName{};  // Windows-1252, length byte first
  int32_t FontHeight = 0;
  uint8_t FontStyle = 0;
  std::array<uint8_t, 3> Reserved1{};
  TColor FontColor = 0;
  TColor BackColor = 0;
  uint8_t BrushStyle = 0;
  uint8_t Alignment = 0;
  std::array<uint8_t, 2> Reserved2{};

  // The face name as UTF-8; setting it keeps at most 255 bytes and clears the rest.
  std::string GetFontName() const;
  void SetFontName(const std::string& Name);
  TFontStyles GetFontStyle() const;
  void SetFontStyle(TFontStyles Style) { FontStyle = Style.Bits; }
  // A style byte beyond the known brush styles reads as solid.
  TBrushStyle GetBrushStyle() const;
  // The same format: bytes 4 to 279 equal (the use count does not count).
  bool SameFormat(const TIETextFormat& Other) const;

  std::array<uint8_t, kSize> ToBytes() const;
  static TIETextFormat FromBytes(std::span<const uint8_t, kSize> Bytes);
};

// The text control's margins, in percent of the box's width (left, right) or height.
struct TIETextMargins {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// The memo editor. The vector layer hands a memo's buffers over (Chars, CharFormats,
// Formats), calls InitFormats, shows the control over the object and takes the buffers back
// when editing ends; to draw a memo it fills a control that is never shown and calls DrawText.
class TIETextControl : public TCustomControl {
 public:
  explicit TIETextControl(TComponent* AOwner);
  ~TIETextControl() override;

  // --- the text (handed over and taken back by the vector layer) ---------------------
  std::string Chars;                 // Windows-1252 bytes, one per character
  std::vector<int32_t> CharFormats;  // one index into Formats per character
  std::vector<TIETextFormat> Formats;
  int32_t CharCount() const { return int32_t(Chars.size()); }

  // After new buffers were handed over: no selection, caret 0, the text cut at its first zero
  // byte, missing format indexes 0 and a missing format list one record made from the
  // defaults (Font, TextBrush, Alignment), CurrentFormat those defaults, empty layout.
  void InitFormats();
  // Removes the records no character uses and renumbers the indexes above them.
  void RemoveUnusedFormats();

  // --- editing state ----------------------------------------------------------------
  TIETextFormat CurrentFormat;  // given to typed characters
  int32_t CaretPos = 0;         // index of the character the caret stands before
  int32_t SelStart = 0;         // selected: SelStart .. SelStop - 1; equal: none
  int32_t SelStop = 0;
  bool InsertMode = true;  // false: typing overwrites
  TNotifyEvent OnSelChange;  // after mouse presses and drags

  // --- appearance ------------------------------------------------------------------
  // Font() (the control's own, not its parent's) and TextBrush are the default character
  // font and background, in fixed-font mode the only ones; BackBrush and BorderPen the box.
  TBrush* TextBrush() const { return textBrush_.get(); }
  TBrush* BackBrush() const { return backBrush_.get(); }
  TPen* BorderPen() const { return borderPen_.get(); }
  uint8_t Alignment = 0;  // default paragraph alignment
  bool FixedFont() const { return fixedFont_; }
  void SetFixedFont(bool Value);
  bool AutoHeight = false;   // the control grows to its text
  int32_t LineSpacing = 0;   // pixels added to every line
  int32_t LineHeight = 0;    // fixed character height; 0: from the font
  double Zoom = 1.0;         // drawing scale
  TIETextMargins Margins;
  bool DrawingAlpha = false;       // format and border colours are not applied
  TBitmap* Background = nullptr;   // picture behind the box when BackBrush is not solid; not owned
  bool CollectText = false;        // drawing also writes the laid-out text to PlainText
  std::string PlainText;           // Windows-1252, a line feed after each line

  // Lays the text out in a Width x Height box at X, Y of Canvas and draws it; refreshes the
  // layout caches and the caret. Nothing for a box of at most 1 pixel either way.
  void DrawText(TIECanvas& Canvas, int X, int Y, int Width, int Height);
  // Fills the off-screen bitmap with what shows behind the text.
  void DrawBackground();

  // --- layout caches (text coordinates: the box's top left is 0, 0) -----------------
  // Top left of character Index (CharCount: the end of the text); -1, -1 when not laid out.
  TPoint CharPoint(int32_t Index) const;
  TPoint CaretPoint() const { return caret_; }
  int CaretHeight() const { return caretHeight_; }
  // Clears the caches of character From and everything after it.
  void InvalidateLayout(int32_t From);

  // --- editing operations -----------------------------------------------------------
  void InsertChar(char Ch);
  void DeleteChar(int32_t Index);
  void DeleteSelection();
  void ExtendSelection(int32_t OldCaret, bool Shift);
  // The caret goes to the character under the point (client coordinates).
  void CharAt(int X, int Y);
  void CopyToClipboard();
  void PasteFromClipboard();
  void SetAlignment(uint8_t A);
  void SetSelFont(const TFont& SelFont);
  void SetSelBackColor(TColor Color);
  // Bit 0 bold, 1 italic, 2 underline, 3 strike-out.
  void ToggleSelStyle(int Bit);

  // --- formats ------------------------------------------------------------------
  // Index of a record of the same format, -1 when none.
  int32_t FindFormat(const TIETextFormat& Format) const;
  void SetCharFormat(int32_t Index, const TIETextFormat& Format);
  void GetCharFormat(int32_t Index, TIETextFormat& Format) const;
  void ApplyCharFormat(int32_t Index, TIECanvas& Canvas);

  // Clears the layout and repaints.
  void Update() override;
  void CreateParams(TCreateParams& Params) override;
  void Dispatch(TMessage& Message) override;
  void WMSize(TMessage& Message) override;
  void WMEraseBkgnd(TMessage& Message) override;
  void WMLButtonDblClk(TMessage& Message) override;
  void WMSetFocus(TMessage& Message) override;
  void WMKillFocus(TMessage& Message) override;
  void WMGetDlgCode(TMessage& Message) override;

 protected:
  void Paint() override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void KeyPressText(std::string& Text) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;

 private:
  struct CharBox {
    int X = -1, Y = -1;  // top left, text coordinates
    int Width = 0, Height = 0, Leading = 0, Descent = 0;
    int LineHeight = 0;  // the largest height of its line
    bool Measured = false;
  };
  struct LineMetrics {
    int Height = 0, Leading = 0, Descent = 0;
  };
  class Layout;
  friend class Layout;

  void defaultFormat(TIETextFormat& Format) const;
  // The caret to the character at X, Y; the selection from the character of the last press
  // to it, when they differ.
  void selectFromPressTo(int X, int Y);
  bool validFormatIndex(int32_t Index) const { return Index >= 0 && Index < int32_t(Formats.size()); }
  void resizeCaches();
  // Lays the text out on the off-screen bitmap when the caches are stale, so caret moves and
  // clicks never read a layout that a repaint has not redone yet.
  void ensureLayout();
  void renderOffscreen();
  void moveCaret(Word Key, TShiftState Shift);
  void verticalMove(bool Down);
  int32_t wordStart(int32_t From) const;
  int32_t wordEnd(int32_t From) const;
  void setCurrentFromCharBefore(int32_t Pos);
  void typeChar(char Ch);
  void changeFontHeight(bool Larger);
  void fontDialog();
  void backColorDialog();
  void changeSelection(const std::function<void(TIETextFormat&)>& Change);

  std::unique_ptr<TBrush> textBrush_, backBrush_;
  std::unique_ptr<TPen> borderPen_;
  bool fixedFont_ = false;
  std::vector<CharBox> boxes_;  // CharCount + 1 entries
  bool layoutValid_ = false;
  TPoint caret_{0, 0};
  int caretHeight_ = 0;
  TPoint mouse_{0, 0};  // the last mouse press
  TBitmap offscreen_;
};

// The one-line editor of plain text objects: Tab stays in the edit and types nothing.
class TIEEdit : public TEdit {
 public:
  explicit TIEEdit(TComponent* AOwner);
  void Dispatch(TMessage& Message) override;
  void WMGetDlgCode(TMessage& Message) override;

 protected:
  void KeyPress(char& Key) override;
  void KeyPressText(std::string& Text) override;
};
