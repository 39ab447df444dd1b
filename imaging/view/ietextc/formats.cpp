// Character formats: the 280-byte record, the format list of the control and the operations
// that give characters new formats.
#include <algorithm>
#include <cstring>

#include "imaging/view/ietextc/internal.h"
#include "platform/bytereader.h"
#include "platform/sysutils.h"

namespace ie::detail {

std::string charText(char c) { return Cp1252ToUtf8(std::string_view(&c, 1)); }

bool typedByte(const std::string& Text, char& Byte) {
  const std::string bytes = Utf8ToCp1252(Text);
  // The conversion writes '?' for what the code page lacks: only a real '?' stands for itself.
  if (bytes.size() != 1 || (bytes[0] == '?' && Text != "?")) return false;
  Byte = bytes[0];
  return true;
}

std::string textBytes(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size();) {
    // One character: its lead byte and the continuation bytes after it.
    size_t len = 1;
    while (i + len < Text.size() && (static_cast<unsigned char>(Text[i + len]) & 0xC0) == 0x80) ++len;
    char b = 0;
    if (typedByte(Text.substr(i, len), b)) out += b;
    i += len;
  }
  return out;
}

void shortCutKey(TShortCut Sc, Word& Key, TShiftState& Shift) {
  Key = Word(Sc & 0xFF);
  Shift = {};
  if (Sc & scShift) Shift.Include(ssShift);
  if (Sc & scCtrl) Shift.Include(ssCtrl);
  if (Sc & scAlt) Shift.Include(ssAlt);
}

}  // namespace ie::detail

// ---------------------------------------------------------------------------
// The record

std::string TIETextFormat::GetFontName() const {
  return Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(FontName.data()) + 1, FontName[0]));
}

void TIETextFormat::SetFontName(const std::string& Name) {
  std::string bytes = Utf8ToCp1252(Name);
  if (bytes.size() > 255) bytes.resize(255);
  FontName.fill(0);
  FontName[0] = uint8_t(bytes.size());
  std::memcpy(FontName.data() + 1, bytes.data(), bytes.size());
}

TFontStyles TIETextFormat::GetFontStyle() const {
  TFontStyles s;
  s.Bits = FontStyle & 0x0F;
  return s;
}

TBrushStyle TIETextFormat::GetBrushStyle() const {
  return BrushStyle <= uint8_t(bsDiagCross) ? TBrushStyle(BrushStyle) : bsSolid;
}

bool TIETextFormat::SameFormat(const TIETextFormat& Other) const {
  return FontName == Other.FontName && FontHeight == Other.FontHeight && FontStyle == Other.FontStyle &&
         Reserved1 == Other.Reserved1 && FontColor == Other.FontColor && BackColor == Other.BackColor &&
         BrushStyle == Other.BrushStyle && Alignment == Other.Alignment && Reserved2 == Other.Reserved2;
}

std::array<uint8_t, TIETextFormat::kSize> TIETextFormat::ToBytes() const {
  std::array<uint8_t, kSize> out{};
  auto put32 = [&out](size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
  };
  put32(0, UseCount);
  std::copy(FontName.begin(), FontName.end(), out.begin() + 4);
  put32(260, FontHeight);
  out[264] = FontStyle;
  std::copy(Reserved1.begin(), Reserved1.end(), out.begin() + 265);
  put32(268, FontColor);
  put32(272, BackColor);
  out[276] = BrushStyle;
  out[277] = Alignment;
  std::copy(Reserved2.begin(), Reserved2.end(), out.begin() + 278);
  return out;
}

TIETextFormat TIETextFormat::FromBytes(std::span<const uint8_t, kSize> Bytes) {
  TIETextFormat f;
  vep::detail::ByteReader in(Bytes);
  std::span<const uint8_t> name, r1, r2;
  // The span holds exactly one record, so no read can fail.
  const bool ok = in.i32(f.UseCount) && in.bytes(256, name) && in.i32(f.FontHeight) && in.u8(f.FontStyle) &&
                  in.bytes(3, r1) && in.i32(f.FontColor) && in.i32(f.BackColor) && in.u8(f.BrushStyle) &&
                  in.u8(f.Alignment) && in.bytes(2, r2);
  if (ok) {
    std::copy(name.begin(), name.end(), f.FontName.begin());
    std::copy(r1.begin(), r1.end(), f.Reserved1.begin());
    std::copy(r2.begin(), r2.end(), f.Reserved2.begin());
  }
  return f;
}

// ---------------------------------------------------------------------------
// The control's formats

void TIETextControl::defaultFormat(TIETextFormat& Format) const {
  Format = TIETextFormat();
  Format.SetFontName(Font()->Name());
  Format.FontHeight = Font()->Height();
  Format.SetFontStyle(Font()->Style());
  Format.FontColor = Font()->Color();
  Format.BackColor = textBrush_->Color();
  Format.BrushStyle = uint8_t(textBrush_->Style());
  Format.Alignment = Alignment;
}

void TIETextControl::InitFormats() {
  SelStart = SelStop = 0;
  CaretPos = 0;
  if (const size_t zero = Chars.find('\0'); zero != std::string::npos) Chars.resize(zero);
  const int32_t n = CharCount();
  CharFormats.resize(size_t(n), 0);
  if (Formats.empty() && n > 0) {
    TIETextFormat f;
    defaultFormat(f);
    f.UseCount = n;
    Formats.push_back(f);
  }
  // Indexes come from a stream or another program: one that names no record would be
  // followed into memory that is not a record.
  for (int32_t& i : CharFormats)
    if (!validFormatIndex(i)) i = 0;
  boxes_.assign(size_t(n) + 1, CharBox());
  layoutValid_ = false;
  defaultFormat(CurrentFormat);
  DrawBackground();
}

void TIETextControl::RemoveUnusedFormats() {
  // A record a character still names stays, whatever its count says (counts are read from
  // streams too), so no index is left pointing past the list.
  std::vector<bool> named(Formats.size(), false);
  for (int32_t i : CharFormats)
    if (validFormatIndex(i)) named[size_t(i)] = true;
  for (int32_t r = int32_t(Formats.size()) - 1; r >= 0; --r) {
    if (Formats[size_t(r)].UseCount != 0 || named[size_t(r)]) continue;
    Formats.erase(Formats.begin() + r);
    for (int32_t& i : CharFormats)
      if (i > r) --i;
  }
}

int32_t TIETextControl::FindFormat(const TIETextFormat& Format) const {
  for (size_t i = 0; i < Formats.size(); ++i)
    if (Formats[i].SameFormat(Format)) return int32_t(i);
  return -1;
}

void TIETextControl::SetCharFormat(int32_t Index, const TIETextFormat& Format) {
  if (Index < 0 || Index >= CharCount() || size_t(Index) >= CharFormats.size()) return;
  // The record the character leaves loses it; a slot just inserted (-1) left none. Without
  // this, records no character uses would keep counts and be stored with the memo.
  const int32_t old = CharFormats[size_t(Index)];
  if (validFormatIndex(old) && Formats[size_t(old)].UseCount > 0) --Formats[size_t(old)].UseCount;
  int32_t r = FindFormat(Format);
  if (r < 0) {
    Formats.push_back(Format);
    Formats.back().UseCount = 0;
    r = int32_t(Formats.size()) - 1;
  }
  CharFormats[size_t(Index)] = r;
  ++Formats[size_t(r)].UseCount;
}

void TIETextControl::GetCharFormat(int32_t Index, TIETextFormat& Format) const {
  const int32_t n = CharCount();
  if (n == 0) return;
  Index = std::clamp(Index, 0, n - 1);
  if (size_t(Index) >= CharFormats.size()) return;
  const int32_t r = CharFormats[size_t(Index)];
  if (validFormatIndex(r)) Format = Formats[size_t(r)];
}

void TIETextControl::ApplyCharFormat(int32_t Index, TIECanvas& Canvas) {
  TFont* cf = Canvas.GetFont();
  if (!cf) return;
  std::string name;
  int height = 0;
  TFontStyles style;
  TColor fontColor = 0, backColor = 0;
  TBrushStyle brushStyle = bsSolid;
  if (fixedFont_) {
    name = Font()->Name();
    height = ie::detail::drawableFontHeight(Font()->Height());
    style = Font()->Style();
    fontColor = Font()->Color();
    backColor = textBrush_->Color();
    brushStyle = textBrush_->Style();
  } else {
    TIETextFormat f = CurrentFormat;
    GetCharFormat(Index, f);
    name = f.GetFontName();
    height = ie::detail::drawableFontHeight(f.FontHeight);
    style = f.GetFontStyle();
    fontColor = f.FontColor;
    backColor = f.BackColor;
    brushStyle = f.GetBrushStyle();
  }
  if (cf->Name() != name) cf->SetName(name);
  if (cf->Height() != height) cf->SetHeight(height);
  if (!(cf->Style() == style)) cf->SetStyle(style);
  if (!DrawingAlpha) {
    if (cf->Color() != fontColor) cf->SetColor(fontColor);
    if (Canvas.Brush->Color() != backColor) Canvas.Brush->SetColor(backColor);
  }
  if (Canvas.Brush->Style() != brushStyle) Canvas.Brush->SetStyle(brushStyle);
}

// ---------------------------------------------------------------------------
// Giving characters new formats

void TIETextControl::changeSelection(const std::function<void(TIETextFormat&)>& Change) {
  const int32_t n = CharCount();
  const int32_t lo = std::clamp(std::min(SelStart, SelStop), 0, n);
  const int32_t hi = std::clamp(std::max(SelStart, SelStop), 0, n);
  for (int32_t i = lo; i < hi; ++i) {
    TIETextFormat f = CurrentFormat;
    GetCharFormat(i, f);
    Change(f);
    SetCharFormat(i, f);
  }
  InvalidateLayout(lo);
  Change(CurrentFormat);
}

void TIETextControl::SetSelFont(const TFont& SelFont) {
  changeSelection([&SelFont](TIETextFormat& f) {
    f.SetFontName(SelFont.Name());
    f.FontHeight = SelFont.Height();
    f.SetFontStyle(SelFont.Style());
    f.FontColor = SelFont.Color();
  });
}

void TIETextControl::SetSelBackColor(TColor Color) {
  changeSelection([Color](TIETextFormat& f) { f.BackColor = Color; });
}

void TIETextControl::ToggleSelStyle(int Bit) {
  const uint8_t mask = uint8_t(1u << (Bit & 7));
  if (SelStart == SelStop) {
    CurrentFormat.FontStyle ^= mask;
    return;
  }
  // The selection takes the first character's style with the bit toggled, all bits alike.
  TIETextFormat first = CurrentFormat;
  GetCharFormat(std::min(SelStart, SelStop), first);
  const uint8_t style = first.FontStyle ^ mask;
  const TIETextFormat current = CurrentFormat;
  changeSelection([style](TIETextFormat& f) { f.FontStyle = style; });
  CurrentFormat = current;
}

void TIETextControl::SetAlignment(uint8_t A) {
  const int32_t n = CharCount();
  const int32_t caret = std::clamp(CaretPos, 0, n);
  int32_t start = caret;
  while (start > 0 && !ie::detail::isLineFeed(Chars[size_t(start) - 1])) --start;
  int32_t end = caret;  // the paragraph's line feed belongs to it: lines take their alignment from it
  while (end < n && !ie::detail::isLineFeed(Chars[size_t(end)])) ++end;
  if (end < n) ++end;
  for (int32_t i = start; i < end; ++i) {
    TIETextFormat f = CurrentFormat;
    GetCharFormat(i, f);
    f.Alignment = A;
    SetCharFormat(i, f);
  }
  InvalidateLayout(start);
  CurrentFormat.Alignment = A;
}

void TIETextControl::changeFontHeight(bool Larger) {
  // One step smaller or larger in size whatever the sign convention; a height of 0 would mean
  // "the default font", which no step means.
  auto step = [Larger](TIETextFormat& f) {
    int64_t h = f.FontHeight;
    if (Larger)
      h = h < 0 ? h - 1 : h + 1;
    else
      h = h < 0 ? h + 1 : h - 1;
    h = std::clamp<int64_t>(h, INT32_MIN + 1, INT32_MAX);
    f.FontHeight = h == 0 ? 1 : int32_t(h);
  };
  changeSelection(step);
}
