#pragma once
// Internals shared by the text editor's topic files.
#include <algorithm>
#include <cmath>
#include <cstdint>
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

// Coordinates are held within 2^28 pixels of the origin, far beyond any canvas: a zoom or a
// margin read from a stream can then never make a sum of them overflow.
constexpr int kMaxCoordinate = 1 << 28;
inline int clampCoordinate(int64_t v) { return int(std::clamp<int64_t>(v, -kMaxCoordinate, kMaxCoordinate)); }
// A double product as a coordinate, cutting the fraction; NaN (which no caller means) is 0.
inline int truncToInt(double v) {
  if (!(v == v)) return 0;
  return clampCoordinate(int64_t(std::clamp(std::trunc(v), -double(kMaxCoordinate), double(kMaxCoordinate))));
}
// Rounded with halves to even (the default rounding mode), held at the limits.
inline int roundToInt(double v) { return truncToInt(std::nearbyint(v)); }

// Font heights a record (from a stream or the clipboard) or a zoom may ask for are held to
// what a font can be drawn at.
constexpr int kMaxFontHeight = 16384;
inline int drawableFontHeight(int64_t h) { return int(std::clamp<int64_t>(h, -kMaxFontHeight, kMaxFontHeight)); }

// Runs the control's key handler for a shortcut of the table.
void shortCutKey(TShortCut Sc, Word& Key, TShiftState& Shift);

// The navigation keys both editors keep for themselves instead of leaving them to the form:
// Tab, Page Up, Page Down, End, Home and the arrows.
inline bool specialKey(WPARAM Key) { return Key == VK_TAB || (Key >= VK_PRIOR && Key <= VK_DOWN); }

}  // namespace ie::detail
