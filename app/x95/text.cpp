// Text helpers of X95: padding, cutting, signed numbers, fixed-point numbers, paths and file masks.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/X95.h"
#include "platform/sysutils.h"

std::string PadRight(const std::string& Text, int N, char Ch) {
  if (N <= 0) return std::string();
  if (Text.size() >= size_t(N)) return Text.substr(0, size_t(N));
  return Text + std::string(size_t(N) - Text.size(), Ch);
}

std::string PadLeft(const std::string& Text, int N, char Ch) {
  if (N <= 0) return std::string();
  if (Text.size() >= size_t(N)) return Text.substr(0, size_t(N));
  return std::string(size_t(N) - Text.size(), Ch) + Text;
}

std::string PadRightBlank(const std::string& Text, int N) { return PadRight(Text, N, ' '); }
std::string PadLeftBlank(const std::string& Text, int N) { return PadLeft(Text, N, ' '); }

std::string ReplaceChar(const std::string& Text, char OldCh, char NewCh) {
  std::string out = Text;
  for (char& c : out)
    if (c == OldCh) c = NewCh;
  return out;
}

std::string DeleteUpToChar(const std::string& Text, char Ch) {
  size_t start = Text.find_first_not_of(' ');
  if (start == std::string::npos) return std::string();
  std::string rest = Text.substr(start);
  size_t at = rest.find(Ch);
  return at == std::string::npos ? rest : rest.substr(at + 1);
}

std::string YesNo(bool Flag) { return Flag ? "Yes" : "No"; }

std::string IntToStrSigned(int64_t Value, bool WithSign) {
  std::string s = IntToStr(Value);
  return (WithSign && Value >= 0) ? "+" + s : s;
}

std::string FloatToStrDot(int Width, int Decimals, bool /*KeepDot*/, double Value) {
  // Number texts never depend on the locale, so the point is kept whatever KeepDot asks.
  if (Decimals < 0) Decimals = 0;
  if (Decimals > 30) Decimals = 30;
  if (!std::isfinite(Value)) return std::isnan(Value) ? "NAN" : (Value < 0 ? "-INF" : "INF");
  char buf[400];
  std::snprintf(buf, sizeof buf, "%*.*f", Width < 0 ? 0 : (Width > 60 ? 60 : Width), Decimals, Value);
  return buf;
}

std::string AddBackslash(const std::string& Text) {
  if (Text.empty() || Text.back() == PathDelim) return Text;
  return Text + PathDelim;
}

std::string EscapeControlChars(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  char buf[8];
  for (size_t i = 0; i < Text.size(); ++i) {
    const auto c = static_cast<unsigned char>(Text[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else if (c == 0xC2 && i + 1 < Text.size() && static_cast<unsigned char>(Text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(Text[i + 1]) <= 0x9F) {
      // C1 controls (U+0080 to U+009F); U+0085 is a line break to some viewers.
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned char>(Text[i + 1]));
      out += buf;
      ++i;
    } else if (c == 0xE2 && i + 2 < Text.size() && static_cast<unsigned char>(Text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(Text[i + 2]) == 0xA8 || static_cast<unsigned char>(Text[i + 2]) == 0xA9)) {
      // The line and paragraph separators break a line in the window's text control.
      out += static_cast<unsigned char>(Text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += char(c);
    }
  }
  return out;
}

namespace {
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Matches one "[...]" set at mask[mi] (just after '['); returns the index after ']' or npos when unclosed.
size_t matchSet(const std::string& mask, size_t mi, char c, bool& hit) {
  bool negate = mi < mask.size() && mask[mi] == '!';
  if (negate) ++mi;
  bool found = false;
  while (mi < mask.size() && mask[mi] != ']') {
    char lo = lower(mask[mi]);
    char hi = lo;
    if (mi + 2 < mask.size() && mask[mi + 1] == '-' && mask[mi + 2] != ']') {
      hi = lower(mask[mi + 2]);
      mi += 2;
    }
    if (c >= lo && c <= hi) found = true;
    ++mi;
  }
  if (mi >= mask.size()) return std::string::npos;
  hit = found != negate;
  return mi + 1;
}

bool matchFrom(const std::string& name, size_t ni, const std::string& mask, size_t mi) {
  // Iterative with one backtrack point for the last "*": linear in practice, no deep recursion on
  // hostile masks.
  size_t starMask = std::string::npos, starName = 0;
  while (ni < name.size()) {
    if (mi < mask.size()) {
      char m = mask[mi];
      if (m == '*') {
        starMask = ++mi;
        starName = ni;
        continue;
      }
      if (m == '?') {
        ++mi, ++ni;
        continue;
      }
      if (m == '[') {
        bool hit = false;
        size_t next = matchSet(mask, mi + 1, lower(name[ni]), hit);
        if (next != std::string::npos && hit) {
          mi = next, ++ni;
          continue;
        }
        if (next == std::string::npos && lower(name[ni]) == '[') {  // unclosed: a plain character
          ++mi, ++ni;
          continue;
        }
      } else if (lower(m) == lower(name[ni])) {
        ++mi, ++ni;
        continue;
      }
    }
    if (starMask == std::string::npos) return false;
    mi = starMask;
    ni = ++starName;
  }
  while (mi < mask.size() && mask[mi] == '*') ++mi;
  return mi == mask.size();
}
}  // namespace

bool MatchesMask(const std::string& Name, const std::string& Mask) {
  // "*.*" is how users say "every file"; names without an extension are meant too.
  if (Mask == "*.*" || Mask == "*") return true;
  return matchFrom(Name, 0, Mask, 0);
}
