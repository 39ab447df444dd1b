// Font records of vector objects and the toolkit fonts drawn from them. The
// 60-byte record keeps the Windows layout it is streamed in; drawing turns it
// into the toolkit's font description: the face goes through the central
// fallback of absent Windows faces, the escapement becomes a rotation, and the
// object's quality setting chooses smoothed or plain glyphs.
#include <algorithm>

#include "imaging/view/ievect/internal.h"
#include "platform/gdi.h"
#include "platform/sysutils.h"

namespace ie::detail {
std::function<void(int X, int Y, const std::string& Text)> vectTextObserver;
}

namespace ie::vect {

namespace {
// FontQuality 0..6 to the quality byte of the font record.
constexpr uint8_t kQualityByte[7] = {4, 5, 6, 0, 1, 3, 2};
constexpr int32_t kMaxGlyphHeight = 1 << 16;
}  // namespace

TIEVFontRec fontRecOf(const TFont& Font) {
  const LOGFONT& lf = Font.LogFont();
  TIEVFontRec r;
  r.Height = lf.lfHeight;
  r.Width = lf.lfWidth;
  r.Escapement = lf.lfEscapement;
  r.Orientation = lf.lfOrientation;
  r.Weight = lf.lfWeight;
  r.Italic = lf.lfItalic;
  r.Underline = lf.lfUnderline;
  r.StrikeOut = lf.lfStrikeOut;
  r.CharSet = lf.lfCharSet;
  r.OutPrecision = lf.lfOutPrecision;
  r.ClipPrecision = lf.lfClipPrecision;
  r.Quality = lf.lfQuality;
  r.PitchAndFamily = lf.lfPitchAndFamily;
  r.SetFaceName(lf.lfFaceName);
  return r;
}

LOGFONT logFontOf(const TIEVFontRec& Rec, uint8_t FontQuality, int32_t Height, int32_t Escapement) {
  LOGFONT lf;
  // A stored height may be any Int32; glyphs beyond this size show nothing
  // more on any surface.
  lf.lfHeight = std::clamp(Height, -kMaxGlyphHeight, kMaxGlyphHeight);
  lf.lfWidth = Rec.Width;
  lf.lfEscapement = Escapement;
  lf.lfOrientation = Escapement;
  lf.lfWeight = Rec.Weight;
  lf.lfItalic = Rec.Italic;
  lf.lfUnderline = Rec.Underline;
  lf.lfStrikeOut = Rec.StrikeOut;
  // The charset chose code pages of Windows faces; the text is decoded from
  // Windows-1252 before drawing, so every face gets the default.
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfOutPrecision = Rec.OutPrecision;
  lf.lfClipPrecision = Rec.ClipPrecision;
  // Only the non-antialiased setting asks for plain glyphs; every other
  // quality (default, draft, proof, ClearType) is drawn smoothed.
  const uint8_t q = kQualityByte[FontQuality <= 6 ? FontQuality : 0];
  lf.lfQuality = q == NONANTIALIASED_QUALITY ? NONANTIALIASED_QUALITY : ANTIALIASED_QUALITY;
  lf.lfPitchAndFamily = Rec.PitchAndFamily;
  lf.lfFaceName = Rec.GetFaceName();
  return lf;
}

std::string displayText(const std::string& Bytes) { return Cp1252ToUtf8(Bytes); }

void textOut(TCanvas* Canvas, int X, int Y, const std::string& Utf8) {
  if (ie::detail::vectTextObserver) ie::detail::vectTextObserver(X, Y, Utf8);
  if (Canvas) Canvas->TextOut(X, Y, Utf8);
}

void textRect(TCanvas* Canvas, const TRect& R, int X, int Y, const std::string& Utf8) {
  if (ie::detail::vectTextObserver) ie::detail::vectTextObserver(X, Y, Utf8);
  if (Canvas) Canvas->TextRect(R, X, Y, Utf8);
}

}  // namespace ie::vect
