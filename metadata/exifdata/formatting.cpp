// Turning a tag's raw bytes into its display text: numbers, code lists, format patterns and the
// value call-backs of the tag tables.
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "metadata/exifdata.h"
#include "metadata/exifdata/internal.h"
#include "platform/sysutils.h"

namespace vep::meta::detail {
namespace {

// Whole decimal integer with an optional sign, nothing else (blanks already trimmed).
bool parseInteger(std::string_view s, int64_t& out) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  if (i == s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    if (v > (std::numeric_limits<int64_t>::max() - 9) / 10) return false;
    v = v * 10 + (s[i] - '0');
  }
  out = negative ? -v : v;
  return true;
}

}  // namespace

std::vector<std::string> SplitAt(const std::string& text, std::string_view sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(sep, start);
    if (at == std::string::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + sep.size();
  }
}

int RoundToInt(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::nearbyint(v);
  if (r >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (r <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return int(r);
}

std::string CutChars(const std::string& text, size_t n) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((uint8_t(text[i]) & 0xC0) == 0x80) continue;  // continuation byte
    if (chars == n) return text.substr(0, i);
    ++chars;
  }
  return text;
}

std::string PrintableBytes(std::string_view bytes) {
  // The bytes' characters are those of Windows-1252, where 0x80 to 0x9F stand for characters above 255
  // ("€", typographic quotes; the five unassigned ones read as U+FFFD): masked as PrintableText masks
  // them in a decoded text, so that a value reads the same whichever road its text takes.
  std::string out(bytes.substr(0, 50));
  for (char& c : out)
    if (uint8_t(c) < 32 || (uint8_t(c) >= 0x80 && uint8_t(c) < 0xA0)) c = '.';
  return out;
}

std::string ComponentNames(const std::string& text) {
  static constexpr const char* kNames[] = {"", "Y", "Cb", "Cr", "R", "G", "B"};
  std::string out;
  for (size_t i = 1; i <= 4 && i < text.size(); ++i) {
    const uint8_t v = uint8_t(text[i]);
    if (v >= 1 && v <= 6) out += kNames[v];
  }
  return out;
}

std::string ExposureTimeText(const std::string& text) {
  const double t = 1.0 / std::pow(2.0, ParseRationalText(text));
  std::string out = Format("%4.4f sec", t);
  if (t <= 0.5 && t > 0) out += Format(" (1/%d)", RoundToInt(1.0 / t));
  return out;
}

std::string FlashText(const std::string& text) {
  int64_t a = 0;
  // A list or garbage is left as it is: refusing it would end the walk of the whole directory and
  // lose every entry after the flash.
  if (!parseInteger(Trim(text), a)) return text;
  std::string out = (a & 1) ? "On" : "Off";
  static constexpr const char* kReturn[] = {"", ", UNKNOWN", ", no strobe return", ", strobe return"};
  static constexpr const char* kMode[] = {"", ", forced", ", surpressed", ", auto mode"};
  out += kReturn[(a >> 1) & 3];
  out += kMode[(a >> 3) & 3];
  if (a & 0x20) out += ", no flash function";
  if (a & 0x40) out += ", red-eye reduction";
  return out;
}

std::string CommentFromText(const std::string& text) { return text.size() > 8 ? text.substr(8) : std::string(); }

std::string WideText(const std::string& text) {
  // The values are the bytes of little-endian 16-bit characters: the odd items are the low bytes.
  const std::vector<std::string> items = SplitAt(text, ",");
  const size_t commas = items.size() - 1;
  std::string bytes;
  for (size_t k = 1; k <= commas; k += 2) {
    int64_t v = 0;
    if (parseInteger(Trim(items[k - 1]), v) && v > 0 && v <= 255) bytes += char(v);
  }
  return Cp1252ToUtf8(bytes);
}

std::string GpsPositionText(const std::string& text) {
  // A missing value reads as 0, as a value that does not parse does, for the reason given at FlashText.
  const std::vector<std::string> parts = SplitAt(text, ", ");
  auto part = [&](size_t i) { return i < parts.size() ? ParseRationalText(parts[i]) : 0.0; };
  const double degrees = part(0);
  double minutes = part(1), seconds = part(2);
  if (seconds == 0) {
    seconds = (minutes - std::trunc(minutes)) * 60;
    minutes = std::trunc(minutes);
  }
  return Format("%0.0f Degrees %0.0f Minutes %0.0f Seconds", degrees, minutes, seconds);
}

std::string GpsTimeText(const std::string& text) {
  const std::vector<std::string> parts = SplitAt(text, ", ");
  auto part = [&](size_t i) { return i < parts.size() ? ParseRationalText(parts[i]) : 0.0; };
  return Format("%0.0f:%0.0f:%0.0f", part(0), part(1), part(2));
}

}  // namespace vep::meta::detail

using namespace vep::meta::detail;

namespace {
int traceLevel = 0;
}

int ExifTraceLevel() { return traceLevel; }
void SetExifTraceLevel(int level) { traceLevel = level; }

std::string CodeLookup(const std::string& codeList, const std::string& key) {
  // The first entry "key:" at the list's start or behind a comma (as ",key:" in "," + list + ",").
  const std::string_view list(codeList);
  const std::string trimmed = Trim(key);
  const std::string_view k(trimmed);
  const size_t n = list.size();
  size_t start = std::string_view::npos;
  for (size_t at = 0; at <= n;) {
    if (n - at > k.size() && list.compare(at, k.size(), k) == 0 && list[at + k.size()] == ':') {
      start = at + k.size() + 1;
      break;
    }
    const size_t comma = list.find(',', at);
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  if (start == std::string_view::npos) return {};
  // A text runs up to the comma that starts the next entry (blanks, digits, ':'), so that a text may
  // hold commas of its own ("0, -, + / Enabled"); the last one runs to the list's end.
  auto commaFrom = [&](size_t from) { return std::min(list.find(',', from), n); };
  size_t end = commaFrom(start);
  while (end < n) {
    size_t at = end + 1;
    while (at < n && list[at] == ' ') ++at;
    const size_t digits = at;
    while (at < n && list[at] >= '0' && list[at] <= '9') ++at;
    if (at > digits && at < n && list[at] == ':') break;
    end = commaFrom(end + 1);
  }
  return std::string(list.substr(start, end - start));
}

std::string PrintableText(const std::string& text) {
  // Characters, not bytes: display texts are UTF-8 here.
  std::string out;
  size_t chars = 0;
  for (size_t i = 0; i < text.size() && chars < 50; ++chars) {
    const uint8_t lead = uint8_t(text[i]);
    size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (i + len > text.size()) len = text.size() - i;
    uint32_t cp = lead;
    if (len > 1) {
      cp = lead & (0x7F >> len);
      for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (uint8_t(text[i + k]) & 0x3F);
    }
    if (cp < 32 || cp > 255)
      out += '.';
    else
      out.append(text, i, len);
    i += len;
  }
  return out;
}

double ParseRationalText(const std::string& text) {
  const std::string t = Trim(text);
  const size_t slash = t.find('/');
  if (slash == std::string::npos) return 0;
  std::string left = t.substr(0, slash);
  const std::string right = t.substr(slash + 1);
  int64_t a = 0, b = 0, c = 0;
  if (!parseInteger(right, c) || c == 0) return 0;
  const size_t blank = left.find(' ');
  if (blank != std::string::npos) {
    if (!parseInteger(left.substr(0, blank), a)) return 0;
    left = left.substr(blank + 1);
  }
  if (!parseInteger(left, b)) return 0;
  return (double(c) * double(a) + double(b)) / double(c);
}

std::string FormatRatio(int32_t a, int32_t b) { return Format("%d/%d", a, b); }

int32_t TImageInfo::DecodeInteger(std::string_view Bytes) const {
  uint64_t v = 0;
  if (BigEndian)
    for (size_t i = 0; i < Bytes.size(); ++i) v = (v << 8) | uint8_t(Bytes[i]);
  else
    for (size_t i = Bytes.size(); i-- > 0;) v = (v << 8) | uint8_t(Bytes[i]);
  return int32_t(uint32_t(v));
}

double TImageInfo::ValueAsNumber(std::string_view Bytes, int Format) const {
  switch (Format) {
    case 1: case 3: case 4: case 6: case 8: case 9:
      return DecodeInteger(Bytes);
    case 5: case 10: {
      const int32_t den = DecodeInteger(Bytes.substr(std::min<size_t>(4, Bytes.size()), 4));
      return den == 0 ? 0.0 : double(DecodeInteger(Bytes.substr(0, 4))) / den;
    }
    case 11:
      if (Bytes.size() >= 4) return double(std::bit_cast<float>(uint32_t(DecodeInteger(Bytes.substr(0, 4)))));
      return 0;
    case 12:
      if (Bytes.size() >= 8) {
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | uint8_t(Bytes[BigEndian ? i : 7 - i]);
        return std::bit_cast<double>(bits);
      }
      return 0;
    default:
      return 0;
  }
}

std::string TImageInfo::ValueDisplayText(const std::string& Raw, int Format, const std::string& CodeList,
                                         const std::string& FormatString) const {
  if (Format < 0 || Format >= int(TiffFormatSizes.size())) return "0";
  const size_t size = size_t(TiffFormatSizes[size_t(Format)]);
  if (size == 0) return "0";
  const size_t n = std::min<size_t>(Raw.size() / size, 128);
  if (n == 0) return {};
  const std::string_view raw(Raw);
  const bool codes = DecodeCodesAndCallBacks && !CodeList.empty();
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    if (!text.empty()) text += ValueListSeparator;
    const std::string_view value = raw.substr(i * size, size);
    switch (Format) {
      case 1: case 3: case 4: case 6: case 8: case 9: {
        const std::string number = IntToStr(DecodeInteger(value));
        text += codes ? CodeLookup(CodeList, number) : number;
        break;
      }
      case 5: case 10:
        text += FormatRatio(DecodeInteger(value.substr(0, 4)), DecodeInteger(value.substr(4, 4)));
        if (codes) text += CodeLookup(CodeList, text);
        break;
      case 11: case 12:
        text += "-9999.99";
        break;
      default:
        text += "?";
        break;
    }
  }
  if (!FormatString.empty()) {
    if (FormatString.find("%s") != std::string::npos)
      text = ::Format(FormatString.c_str(), text.c_str());
    else
      text = ::Format(FormatString.c_str(), ValueAsNumber(raw, Format));
  }
  return text;
}

std::string DateTextOf(const TTagEntry& Entry) {
  constexpr size_t kDateChars = 19;  // "yyyy:mm:dd hh:mm:ss"
  const std::string_view raw = Entry.RawValue;
  const size_t nul = raw.find('\0');
  if (Entry.Format != 2 || raw.size() < kDateChars || nul == 0 || nul >= kDateChars) return Entry.DisplayValue;
  return Cp1252ToUtf8(vep::meta::detail::PrintableBytes(raw.substr(0, kDateChars)));
}
