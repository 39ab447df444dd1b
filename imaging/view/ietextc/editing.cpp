// Editing: inserting and deleting characters, the caret and the selection, keys and the mouse.
#include <algorithm>
#include <cstdlib>

#include "imaging/view/ietextc/internal.h"
#include "platform/commondialogs.h"

using ie::detail::isLineFeed;
using ie::detail::isWordChar;

// ---------------------------------------------------------------------------
// Characters

void TIETextControl::InsertChar(char Ch) {
  const int32_t caret = std::clamp(CaretPos, 0, CharCount());
  // The box cache must hold CharCount() + 1 entries before the insertion below: with 3 characters
  // it goes from 4 boxes to 5, in step with the text.
  resizeCaches();
  // The containers grow by their real capacity, whatever size the buffers had when they
  // were handed over.
  Chars.insert(Chars.begin() + caret, Ch);
  CharFormats.insert(CharFormats.begin() + caret, -1);  // a new slot: it leaves no record
  boxes_.insert(boxes_.begin() + caret, CharBox());
  // This has to follow the insertions, because SetCharFormat ignores an index that Chars or
  // CharFormats does not yet hold.
  SetCharFormat(caret, CurrentFormat);
  InvalidateLayout(caret);
  CaretPos = caret + 1;
}

// An index outside the text is ignored, so Delete at the end of the text, or typing there in
// overwrite mode, removes nothing.
void TIETextControl::DeleteChar(int32_t Index) {
  if (Index < 0 || Index >= CharCount()) return;
  resizeCaches();
  const int32_t r = CharFormats[size_t(Index)];
  // Only the count drops. The record stays in Formats even at zero, so the indexes held by other
  // characters remain valid.
  if (validFormatIndex(r) && Formats[size_t(r)].UseCount > 0) --Formats[size_t(r)].UseCount;
  Chars.erase(Chars.begin() + Index);
  CharFormats.erase(CharFormats.begin() + Index);
  boxes_.erase(boxes_.begin() + Index);
  InvalidateLayout(Index);
  // The caret is only pulled back when it lies past the end; callers that need it elsewhere set it
  // themselves.
  CaretPos = std::min(CaretPos, CharCount());
}

void TIETextControl::DeleteSelection() {
  const int32_t n = CharCount();
  const int32_t lo = std::clamp(std::min(SelStart, SelStop), 0, n);
  const int32_t hi = std::clamp(std::max(SelStart, SelStop), 0, n);
  SelStart = SelStop = 0;
  // Cut and paste delete the selection unasked: with none the caret stays where it is.
  if (lo == hi) return;
  // Going backwards keeps the remaining indexes valid: for 2 to 5 it erases 4, 3 and 2.
  for (int32_t i = hi - 1; i >= lo; --i) DeleteChar(i);
  CaretPos = lo;
}

// CaretPos must already hold the new position, with OldCaret the one before the move. The
// direction of the move decides which end of the selection follows.
void TIETextControl::ExtendSelection(int32_t OldCaret, bool Shift) {
  if (!Shift) {
    SelStart = SelStop = 0;
    return;
  }
  if (SelStart == SelStop) {
    SelStart = OldCaret;
    SelStop = CaretPos;
  } else if (CaretPos > OldCaret) {
    // With 2 to 5 selected, a caret going from 5 to 6 grows the selection to 2 to 6, while one
    // going from 2 to 3 shrinks it to 3 to 5.
    if (SelStop < CaretPos)
      SelStop = CaretPos;
    else
      SelStart = CaretPos;
  } else {
    if (CaretPos < SelStart)
      SelStart = CaretPos;
    else
      SelStop = CaretPos;
  }
  // A first step left from 5 sets the ends to 5 and 4; the swap keeps the smaller one in SelStart.
  if (SelStop < SelStart) std::swap(SelStart, SelStop);
}

// GetCharFormat clamps the index, so position 0 takes the first character's format, and an empty
// text leaves CurrentFormat as it was.
void TIETextControl::setCurrentFromCharBefore(int32_t Pos) { GetCharFormat(Pos - 1, CurrentFormat); }

void TIETextControl::typeChar(char Ch) {
  if (SelStart != SelStop) DeleteSelection();
  if (!InsertMode) DeleteChar(CaretPos);
  InsertChar(Ch);
  InvalidateLayout(0);
  Invalidate();
  // The base class is named on purpose: this class's own Update only marks the layout and the
  // window as stale.
  TCustomControl::Update();  // at once: the caret follows every key
}

// ---------------------------------------------------------------------------
// The caret

int32_t TIETextControl::wordStart(int32_t From) const {
  // Separators before the position are skipped first, then the word. In "ab cd", 4 gives 3, the
  // start of "cd", and 3 gives 0.
  int32_t p = std::clamp(From, 0, CharCount());
  while (p > 0 && !isWordChar(Chars[size_t(p) - 1])) --p;
  while (p > 0 && isWordChar(Chars[size_t(p) - 1])) --p;
  return p;
}

// The mirror of wordStart: in "ab cd", 0 gives 2, and 2 skips the space and gives 5.
int32_t TIETextControl::wordEnd(int32_t From) const {
  const int32_t n = CharCount();
  int32_t p = std::clamp(From, 0, n);
  while (p < n && !isWordChar(Chars[size_t(p)])) ++p;
  while (p < n && isWordChar(Chars[size_t(p)])) ++p;
  return p;
}

void TIETextControl::CharAt(int X, int Y) {
  ensureLayout();
  const int32_t n = CharCount();
  int32_t at = 0;
  for (int32_t i = 0; i <= n && size_t(i) < boxes_.size(); ++i) {
    const CharBox& b = boxes_[size_t(i)];
    // The last match wins, so a lower line overrides the ones above it. With boxes at X 0, 10 and
    // 20 on one line, a click at X 14 picks index 1. No match leaves 0.
    if (b.Y >= 0 && b.Y < Y && b.X - 1 <= X) at = i;
  }
  CaretPos = at;
  setCurrentFromCharBefore(at);
}

void TIETextControl::verticalMove(bool Down) {
  ensureLayout();
  const int32_t n = CharCount();
  if (size_t(CaretPos) >= boxes_.size()) return;
  const int lineY = boxes_[size_t(CaretPos)].Y;
  if (lineY < 0) return;
  // The nearest line above or below.
  int target = -1;
  for (int32_t i = 0; i <= n; ++i) {
    const int y = boxes_[size_t(i)].Y;
    if (y < 0 || (Down ? y <= lineY : y >= lineY)) continue;
    // With line tops 0, 20 and 40 and the caret on 20, Down skips 0 and 20 and settles on 40.
    if (target < 0 || (Down ? y < target : y > target)) target = y;
  }
  if (target < 0) return;
  int32_t best = -1;
  int bestDistance = 0;
  for (int32_t i = 0; i <= n; ++i) {
    const CharBox& b = boxes_[size_t(i)];
    if (b.Y != target) continue;
    // The distance is taken from the drawn caret's X; on a tie the earlier character is kept.
    const int d = std::abs(b.X - caret_.X);
    if (best < 0 || d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  if (best >= 0) CaretPos = best;
}

void TIETextControl::moveCaret(Word Key, TShiftState Shift) {
  const int32_t n = CharCount();
  const int32_t old = std::clamp(CaretPos, 0, n);
  CaretPos = old;
  const bool ctrl = Shift.Contains(ssCtrl);
  // Ctrl with an arrow goes no further than this, while Right and End can reach n. The max keeps
  // the clamp range valid for an empty text.
  const int32_t last = std::max(0, n - 1);
  switch (Key) {
    case VK_LEFT:
      CaretPos = ctrl ? std::clamp(wordStart(old), 0, last) : std::max(0, old - 1);
      break;
    case VK_RIGHT:
      CaretPos = ctrl ? std::clamp(wordEnd(old), 0, last) : std::min(n, old + 1);
      break;
    case VK_HOME:
    case VK_END:
      if (ctrl) {
        CaretPos = Key == VK_HOME ? 0 : n;
      } else {
        ensureLayout();
        const int lineY = boxes_[size_t(old)].Y;
        if (lineY < 0) break;
        // The first or last character laid out on the caret's line (the end of the text
        // counts on the last line).
        for (int32_t i = 0; i <= n; ++i) {
          if (boxes_[size_t(i)].Y != lineY) continue;
          CaretPos = i;
          // Home leaves the loop at the first match; End runs on, so its last match stands.
          if (Key == VK_HOME) break;
        }
      }
      break;
    case VK_UP:
    case VK_DOWN: verticalMove(Key == VK_DOWN); break;
    default: break;
  }
  // A key that moves nothing, such as Up on the first line, also leaves the selection alone.
  if (CaretPos == old) return;
  setCurrentFromCharBefore(CaretPos);
  ExtendSelection(old, Shift.Contains(ssShift));
  Update();
}

// ---------------------------------------------------------------------------
// Keys

void TIETextControl::fontDialog() {
  TFont f;
  f.SetName(CurrentFormat.GetFontName());
  f.SetHeight(CurrentFormat.FontHeight);
  f.SetStyle(CurrentFormat.GetFontStyle());
  f.SetColor(CurrentFormat.FontColor);
  // With no selection, an accepted font changes only CurrentFormat, which the next typed character
  // takes.
  if (ChooseFontDialog(f)) SetSelFont(f);
}

void TIETextControl::backColorDialog() {
  TColor c = CurrentFormat.BackColor;
  if (ChooseColorDialog(c)) SetSelBackColor(c);
}

void TIETextControl::KeyDown(Word& Key, TShiftState Shift) {
  using namespace ie::detail;
  const bool selected = SelStart != SelStop;
  switch (Key) {
    case VK_BACK:
      if (selected) {
        DeleteSelection();
      } else if (CaretPos > 0) {
        const int32_t at = std::min(CaretPos, CharCount()) - 1;
        DeleteChar(at);
        // DeleteChar leaves a caret inside the text where it was: with the caret at 3, character 2
        // goes and the caret must be set to 2.
        CaretPos = at;
      }
      Update();
      break;
    case VK_RETURN:
      InsertChar(kLineFeed);
      Update();
      break;
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN: moveCaret(Key, Shift); break;
    case VK_INSERT:
      InsertMode = !InsertMode;
      Update();
      break;
    case VK_DELETE:
      if (selected)
        DeleteSelection();
      else
        DeleteChar(CaretPos);
      Update();
      break;
    default: {
      if ((Key == VK_F1 || Key == VK_F2) && Shift.Contains(ssShift)) {
        changeFontHeight(Key == VK_F2);
        Update();
        break;
      }
      const TShortCut sc = ShortCut(Key, Shift);
      const auto& t = IEVectShortCuts;
      if (sc == t[kAlignLeft]) SetAlignment(0);
      else if (sc == t[kAlignCentre]) SetAlignment(2);
      else if (sc == t[kAlignRight]) SetAlignment(1);
      else if (sc == t[kJustify]) SetAlignment(3);
      else if (sc == t[kCopy]) CopyToClipboard();
      else if (sc == t[kCut]) {
        // The copy comes first because DeleteSelection clears the selection that it reads.
        CopyToClipboard();
        DeleteSelection();
      } else if (sc == t[kPaste]) {
        DeleteSelection();
        PasteFromClipboard();
      } else if (sc == t[kFontDialog]) {
        // With a fixed font, characters are drawn in the control's own font and colours, so the
        // dialog is not offered.
        if (!fixedFont_) fontDialog();
      } else if (sc == t[kBold]) ToggleSelStyle(0);
      else if (sc == t[kItalic]) ToggleSelStyle(1);
      else if (sc == t[kUnderline]) ToggleSelStyle(2);
      else if (sc == t[kBackColorDialog]) {
        if (!fixedFont_) backColorDialog();
      } else break;
      // Reached only when a shortcut matched; other keys leave the switch without a new layout.
      Update();
      break;
    }
  }
  TCustomControl::KeyDown(Key, Shift);
}

void TIETextControl::KeyPress(char& Key) {
  if (ie::detail::typeable(Key)) typeChar(Key);
}

void TIETextControl::KeyPressText(std::string& Text) {
  // Characters stay one Windows-1252 byte each: one the code page lacks types nothing.
  char b = 0;
  if (ie::detail::typedByte(Text, b) && ie::detail::typeable(b)) typeChar(b);
  Text.clear();
}

// ---------------------------------------------------------------------------
// The mouse

void TIETextControl::selectFromPressTo(int X, int Y) {
  // CharAt reports through CaretPos, so the press point is looked up first and the caret ends at
  // X, Y.
  CharAt(mouse_.X, mouse_.Y);
  const int32_t from = CaretPos;
  CharAt(X, Y);
  if (from != CaretPos) {
    SelStart = std::min(from, CaretPos);
    SelStop = std::max(from, CaretPos);
  }
}

void TIETextControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (CanFocus()) SetFocus();
  if (Shift.Contains(ssShift)) {
    // mouse_ still holds the previous press here, so Shift and a click select from that point; it
    // is replaced only afterwards.
    selectFromPressTo(X, Y);
  } else {
    SelStart = SelStop = 0;
    CharAt(X, Y);
  }
  mouse_ = {X, Y};
  Update();
  if (OnSelChange) OnSelChange(this);
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TIETextControl::MouseMove(TShiftState Shift, int X, int Y) {
  if (MouseCapture()) {
    // selectFromPressTo leaves the selection untouched when both points hit the same character, so
    // dragging back to the start needs this reset to select nothing.
    SelStart = SelStop = 0;
    selectFromPressTo(X, Y);
    Update();
    if (OnSelChange) OnSelChange(this);
  }
  TCustomControl::MouseMove(Shift, X, Y);
}

void TIETextControl::WMLButtonDblClk(TMessage& Message) {
  TCustomControl::WMLButtonDblClk(Message);
  const int32_t n = CharCount();
  if (n == 0) return;
  // The word's end as Ctrl+Right finds it, but up to the last character: the word that ends
  // the text is selected whole.
  const int32_t start = wordStart(CaretPos);
  // wordEnd may run over trailing separators: in "ab" followed by two spaces, a caret at 3 gives
  // 4, and the loop below trims it to 2.
  int32_t stop = wordEnd(CaretPos);
  while (stop > start && !isWordChar(Chars[size_t(stop) - 1])) --stop;
  SelStart = start;
  SelStop = stop;
  // SelStop is exclusive, so the last selected character is at stop - 1.
  if (stop > start) GetCharFormat(stop - 1, CurrentFormat);
  Update();
}
