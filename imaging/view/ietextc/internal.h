#pragma once
// Internals shared by the text editor's topic files.
#include <cmath>
#include <climits>
#include <string>

#include "imaging/view/ietextc.h"

namespace ie::detail {

// Positions of the editing shortcuts in IEVectShortCuts.
enum TextShortCut {
  kAlignLeft, kAlignCentre, kAlignRight, kJustify, kCopy, kCut, kPaste, kFontDialog, kBold, kItalic, kUnderline,
  kBackColorDialog
};

// The reflected character message of the class library (CN_BASE + WM_CHAR).
constexpr UINT kCnChar = 0xBC00 + WM_CHAR;

constexpr char kLineFeed = '\n';

inline bool isLineFeed(char c) { return c == kLineFeed; }
// Word characters are those above the blank; bytes of 0x80 and up are letters of the code page.
inline bool isWordChar(char c) { return static_cast<unsigned char>(c) > 32; }
// Control bytes are measured and drawn as a blank.
inline bool drawnAsBlank(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u < 31 || u == 127;
}
// What KeyPress accepts as a typed character.
inline bool typeable(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u > 31 && u != 127;
}

// The UTF-8 text the toolkit draws for one character.
std::string charText(char c);
// The one Windows-1252 byte of a typed character (UTF-8 text of one character); false when the
// code page has no such character.
bool typedByte(const std::string& Text, char& Byte);
// UTF-8 text as Windows-1252 bytes, leaving out the characters the code page cannot hold.
std::string textBytes(const std::string& Text);

// A double product as an int, cutting the fraction; values beyond int (and NaN, which no
// caller means) are held at the limits rather than left undefined.
inline int truncToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= double(INT_MAX)) return INT_MAX;
  if (v <= double(INT_MIN)) return INT_MIN;
  return int(std::trunc(v));
}
// Rounded with halves to even (the default rounding mode), held at the limits.
inline int roundToInt(double v) { return truncToInt(std::nearbyint(v)); }

// Runs the control's key handler for a shortcut of the table.
void shortCutKey(TShortCut Sc, Word& Key, TShiftState& Shift);

// The navigation keys both editors keep for themselves instead of leaving them to the form:
// Tab, Page Up, Page Down, End, Home and the arrows.
inline bool specialKey(WPARAM Key) { return Key == VK_TAB || (Key >= VK_PRIOR && Key <= VK_DOWN); }

}  // namespace ie::detail
