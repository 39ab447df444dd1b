// 8-bit text, locale-independent number texts and Base64.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "imaging/core/ravovirov/helpers.h"
#include "platform/sysutils.h"

namespace ie::detail {
namespace {

// The position of a character is the 6-bit value it stands for, 26 + 26 + 10 + 2 = 64 in all, so
// the order must not change.
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// std::to_chars ignores the locale, so the decimal separator is "." everywhere. The result code is
// not looked at: a caller must keep the text within the buffer, which IEFloatToStrF does by asking
// for fixed notation only below 10^17 and with few decimals.
std::string toChars(double v, std::chars_format fmt, int precision) {
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, v, fmt, precision);
  return std::string(buf, res.ptr);
}

// Splits a scientific text "d.dddde±xx" into its mantissa and decimal exponent.
void splitScientific(const std::string& s, std::string& mantissa, int& exponent) {
  // An "e" must be present, which is why IEFloatToStrF returns early for NaN and infinity.
  // "-1.50e+03" splits into "-1.50" and 3.
  size_t e = s.find('e');
  mantissa = s.substr(0, e);
  exponent = std::atoi(s.c_str() + e + 1);
}

std::string stripTrailingZeros(std::string s) {
  // Without a point the zeros are significant: "100" stays, while "1.500" becomes "1.5" and
  // "2.000" becomes "2".
  if (s.find('.') == std::string::npos) return s;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// The digits argument is a minimum width, not a limit: 5 with three digits gives "E+005", or
// "E005" without alwaysSign. A minus is written in either case.
std::string exponentText(int exponent, bool alwaysSign, int digits) {
  std::string d = std::to_string(exponent < 0 ? -exponent : exponent);
  if (int(d.size()) < digits) d.insert(0, size_t(digits) - d.size(), '0');
  if (exponent < 0) return "E-" + d;
  return (alwaysSign ? "E+" : "E") + d;
}

std::string groupThousands(const std::string& fixed) {
  size_t start = fixed[0] == '-' ? 1 : 0;
  size_t point = fixed.find('.');
  size_t end = point == std::string::npos ? fixed.size() : point;
  std::string out = fixed.substr(0, start);
  for (size_t i = start; i < end; ++i) {
    // A comma goes in where the digits left before the point are a multiple of three, except ahead
    // of the first: "-1234567.50" becomes "-1,234,567.50" and "123456" gets no leading comma.
    if (i > start && (end - i) % 3 == 0) out += ',';
    out += fixed[i];
  }
  return out + fixed.substr(end);
}

// A whole-string decimal number with "." as separator (blanks around and a
// leading "+" allowed, no hexadecimal, no "inf" or "nan").
bool parseDecimal(const std::string& text, double& out) {
  std::string s = Trim(text);
  // std::from_chars does not accept a leading plus sign.
  if (!s.empty() && s[0] == '+') s.erase(0, 1);
  if (s.empty()) return false;
  bool digit = false;
  // std::from_chars would also read "inf" and "nan", so other letters are turned away first.
  for (char c : s) {
    if (c >= '0' && c <= '9')
      digit = true;
    else if (c != '.' && c != '-' && c != '+' && c != 'e' && c != 'E')
      return false;
  }
  if (!digit) return false;
  auto res = std::from_chars(s.data(), s.data() + s.size(), out);
  // The number must use up the whole text: "1.5-2" passes the character check but stops at the
  // minus. The output may already be written then, so it counts only when the result is true.
  return res.ec == std::errc() && res.ptr == s.data() + s.size();
}

}  // namespace
}  // namespace ie::detail

using namespace ie::detail;

std::string IETrimA(const std::string& S) { return Trim(S); }
std::string IEUpperCaseA(const std::string& S) { return UpperCase(S); }
std::string IELowerCaseA(const std::string& S) { return LowerCase(S); }
std::string IEIntToStrA(int32_t Value) { return std::to_string(Value); }

std::string IEIntToHexA(int32_t Value, int32_t Digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Unsigned, so that the shift ends at zero for negative values too: -1 gives "FFFFFFFF". Digits
  // only pads, as in 255 with 4 giving "00FF".
  uint32_t v = uint32_t(Value);
  std::string s;
  do {
    s.insert(s.begin(), kHex[v & 0xF]);
    v >>= 4;
  } while (v != 0);
  if (int32_t(s.size()) < Digits) s.insert(0, size_t(Digits) - s.size(), '0');
  return s;
}

int32_t IEStrToIntDefA(const std::string& S, int32_t Default) { return StrToIntDef(S, Default); }
std::string IECopyA(const std::string& S, int32_t Index, int32_t Count) { return Copy(S, Index, Count); }
int32_t IEPosA(const std::string& SubStr, const std::string& S) { return Pos(SubStr, S); }

std::string IEExtractFileExt(const std::string& Name, bool IncludeDot) {
  size_t slash = Name.rfind('/');
  size_t dot = Name.rfind('.');
  // A dot before the last slash belongs to a folder name, so "/a.b/file" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  return LowerCase(std::string_view(Name).substr(IncludeDot ? dot : dot + 1));
}
std::string IEExtractFileExtA(const std::string& Name, bool IncludeDot) { return IEExtractFileExt(Name, IncludeDot); }
std::string IEExtractFileExtW(const std::string& Name, bool IncludeDot) { return IEExtractFileExt(Name, IncludeDot); }

char* IEStrDup(const char* P) {
  if (P == nullptr) return nullptr;
  size_t n = std::strlen(P) + 1;
  // The copy comes from malloc, so its owner must release it with free, not delete.
  auto* copy = static_cast<char*>(std::malloc(n));
  if (copy == nullptr) throw EOutOfMemory("Out of memory");
  std::memcpy(copy, P, n);
  return copy;
}

std::string IEFloatToStrF(long double Value, ie::TFloatFormat Format, int32_t Precision, int32_t Digits) {
  const double v = double(Value);
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  // 17 significant digits are enough to tell any two doubles apart.
  Precision = IEClamp(Precision, 1, 17);
  std::string mantissa;
  int exponent = 0;
  // The exponent is taken after rounding to Precision digits, so a carry is already counted: 9.99
  // at Precision 2 gives "1.0e+01" and exponent 1.
  splitScientific(toChars(v, std::chars_format::scientific, Precision - 1), mantissa, exponent);
  switch (Format) {
    case ie::ffGeneral: {
      // Zero would fail the magnitude test below and come out as "0E0".
      if (v == 0) return "0";
      // 1234.5 at Precision 6 has exponent 3, so it gets two decimals, "1234.50", and is stripped
      // to "1234.5". 1234567 at Precision 4 turns to "1.235E6" when Digits is 0.
      if (exponent < Precision && std::fabs(v) >= 0.00001)
        return stripTrailingZeros(toChars(v, std::chars_format::fixed, IEMax(0, Precision - 1 - exponent)));
      return stripTrailingZeros(mantissa) + exponentText(exponent, false, IEClamp(Digits, 0, 4));
    }
    case ie::ffExponent:
      return mantissa + exponentText(exponent, true, IEClamp(Digits, 0, 4));
    case ie::ffFixed:
    case ie::ffNumber:
    case ie::ffCurrency: {
      // Too many integer digits for Precision: scientific form, without grouping even for
      // ffNumber. This also keeps the decimal count below from going negative.
      if (exponent >= Precision) return mantissa + exponentText(exponent, true, 0);
      // Precision bounds the significant digits, Digits the decimals: the value is
      // rounded once to whichever allows fewer decimals, then padded with zeros.
      const int digits = IEClamp(Digits, 0, 18);
      // 1234.5678 with Precision 6 and Digits 4 is rounded to "1234.57", then padded to
      // "1234.5700".
      std::string fixed = toChars(v, std::chars_format::fixed, IEMin(digits, Precision - 1 - exponent));
      if (digits > 0) {
        size_t point = fixed.find('.');
        if (point == std::string::npos) {
          point = fixed.size();
          fixed += '.';
        }
        fixed.append(size_t(digits) - (fixed.size() - point - 1), '0');
      }
      return Format == ie::ffNumber ? groupThousands(fixed) : fixed;
    }
  }
  return std::string();
}

std::string IEFloatToStrDot(long double Value) {
  // With 15 digits 0.1 stays "0.1"; 17 would show its binary rounding error.
  std::string s = IEFloatToStrF(Value, ie::ffGeneral, 15, 0);
  for (char& c : s)
    if (c == ',') c = '.';
  return s;
}

std::string IEFloatToStrDotA(long double Value) { return IEFloatToStrDot(Value); }

long double IEStrToFloatDefSep(const std::string& S, long double Default) {
  double v = 0;
  if (parseDecimal(S, v)) return v;
  // The text may use the other separator: exchange the first one and retry.
  std::string other = S;
  size_t comma = other.find(',');
  if (comma != std::string::npos) {
    // "1,5" is read as 1.5. A comma is never taken as grouping: "1,234" yields 1.234, and
    // "1,234.5" ends with two points and yields Default.
    other[comma] = '.';
  } else {
    size_t point = other.find('.');
    if (point != std::string::npos) other[point] = ',';
  }
  if (parseDecimal(other, v)) return v;
  return Default;
}

void IEBase64EncodeGroup(const uint8_t* Src, char* Dest, int32_t Len) {
  // All three bytes are read whatever Len is, so the caller zeroes the missing ones. The single
  // byte 77 gives "TQ==".
  const uint32_t group = (uint32_t(Src[0]) << 16) | (uint32_t(Src[1]) << 8) | uint32_t(Src[2]);
  Dest[0] = kBase64Alphabet[(group >> 18) & 0x3F];
  Dest[1] = kBase64Alphabet[(group >> 12) & 0x3F];
  Dest[2] = Len < 2 ? '=' : kBase64Alphabet[(group >> 6) & 0x3F];
  Dest[3] = Len < 3 ? '=' : kBase64Alphabet[group & 0x3F];
}

void IEStreamToBase64Text(TStream& Stream, std::ostream& F, int32_t LineLength) {
  // Lines break only between groups: a LineLength of 10 makes 2.5, so a line ends after three
  // groups, 12 characters. Zero or less puts each group on its own line.
  const double groupsPerLine = LineLength / 4.0;
  int groupsOnLine = 0;
  auto put = [&F](const char* text, std::streamsize n) {
    if (!F.write(text, n)) throw EInOutError("I/O error writing Base64 text");
  };
  while (Stream.Position() < Stream.Size()) {
    uint8_t src[3] = {0, 0, 0};
    int count = 0;
    for (int i = 0; i < 3; ++i) {
      if (Stream.Position() >= Stream.Size()) break;
      if (Stream.Read(&src[i], 1) != 1) break;
      ++count;
    }
    // A stream that reports bytes it then does not deliver would loop forever.
    if (count == 0) break;
    char group[4];
    IEBase64EncodeGroup(src, group, count);
    put(group, 4);
    ++groupsOnLine;
    if (groupsPerLine <= groupsOnLine || Stream.Position() >= Stream.Size()) {
      if (groupsOnLine > 0) put("\n", 1);
      groupsOnLine = 0;
    }
  }
  // The last line ends even when the stream stopped delivering early.
  if (groupsOnLine > 0) put("\n", 1);
}
