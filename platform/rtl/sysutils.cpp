/*
 * Holds heap and page tuning together with the basic text routines: number parsing and formatting,
 * case-insensitive comparison, trimming, searching and Windows-1252 conversion. The heap calls
 * depend on order, since preparing the heap does nothing until keeping freed memory has been
 * switched on. Number parsing has one core for integers and one for floating point, and the
 * throwing and defaulting forms wrap the ones that report success. Case folding and trimming treat
 * only ASCII specially, so the bytes of UTF-8 characters pass through unchanged. Positions in text
 * are counted in bytes from 1, with 0 for not found.
 */
#include "platform/sysutils.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/memoryreuse.h"

void Abort() { throw EAbort("Operation aborted"); }

namespace vep::detail {
namespace {
// 32 MiB, used both as the allocator's mapping threshold and as the limit in prepareHeap. The two
// must agree, or prepareHeap would fill blocks that are unmapped again when freed.
constexpr size_t kLargestKeptBlock = size_t(32) << 20;
// Stays false where M_MMAP_THRESHOLD is not defined, which turns prepareHeap into a no-op.
bool freedMemoryKept = false;
}  // namespace

// Raises the size from which blocks are mapped separately, and lets up to 128 MiB of free memory
// stay at the heap's end before it is returned to the system. Setting these values also stops
// glibc from adjusting the thresholds by itself.
void keepFreedMemoryForReuse() {
#ifdef M_MMAP_THRESHOLD
  ::mallopt(M_MMAP_THRESHOLD, int(kLargestKeptBlock));
  ::mallopt(M_TRIM_THRESHOLD, 128 << 20);
  freedMemoryKept = true;
#endif
}

void prepareHeap(size_t Bytes) {
  // A block from the heap's free end, its pages given memory, goes back to that end when freed, where
  // the next small allocations are cut from. (A larger block would be mapped apart and unmapped.)
  if (!freedMemoryKept || Bytes == 0 || Bytes >= kLargestKeptBlock) return;
  // A failed allocation needs no check, because populatePages ignores null and free accepts it.
  void* block = std::malloc(Bytes);
  populatePages(block, int64_t(Bytes));
  std::free(block);
}

uintptr_t pageSize() {
  // Asked once and then kept. sysconf reports failure as -1, which the lower bound turns into
  // 4096.
  static const uintptr_t page = uintptr_t(std::max<long>(::sysconf(_SC_PAGESIZE), 4096));
  return page;
}

namespace {
// Gives Advice for the whole pages inside a block.
[[maybe_unused]] void adviseWholePages(void* block, int64_t size, int advice) {
  const uintptr_t page = pageSize();
  // The start is rounded up and the end down, so that pages shared with neighbouring blocks are
  // left alone. With 4096-byte pages, a block at 0x1100 of size 0x3000 gives 0x2000 to 0x4000, two
  // whole pages.
  const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + page - 1) / page * page;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + uintptr_t(size)) / page * page;
  // A small block may contain no whole page, and then end is not above start. The result is
  // ignored because the advice affects speed only.
  if (end > start) (void)::madvise(reinterpret_cast<void*>(start), end - start, advice);
}
}  // namespace

void adviseHugePages(void* block, int64_t size) {
#ifdef MADV_HUGEPAGE
  // Two huge pages at least: a smaller block would rarely hold an aligned one.
  constexpr int64_t kSmallest = int64_t(4) << 20;
  if (!block || size < kSmallest) return;
  adviseWholePages(block, size, MADV_HUGEPAGE);
#else
  (void)block;
  (void)size;
#endif
}

// Has the kernel supply writable pages now instead of at the first touch of each, keeping their
// contents. Bytes in partial pages at either edge are not covered.
void populatePages(void* block, int64_t size) {
#ifdef MADV_POPULATE_WRITE
  if (!block || size <= 0) return;
  adviseWholePages(block, size, MADV_POPULATE_WRITE);
#else
  (void)block;
  (void)size;
#endif
}
}  // namespace vep::detail

// Formats in two passes, the first only to measure. Arguments follow printf rules, so a
// std::string must be passed as c_str(). A formatting error gives an empty string.
std::string Format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  // The first vsnprintf uses up its argument list, so the second needs a copy made beforehand.
  va_copy(ap2, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string out;
  if (n > 0) {
    // The extra byte is for the terminating zero vsnprintf writes; the next resize removes it.
    out.resize(size_t(n) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, ap2);
    out.resize(size_t(n));
  }
  va_end(ap2);
  return out;
}

std::string IntToStr(int64_t v) { return std::to_string(v); }

std::string IntToHex(uint64_t v, int digits) {
  char buf[32];
  // digits is a minimum width: 255 with 4 gives 00FF. A negative width would mean left alignment
  // to printf, so it is raised to 0.
  std::snprintf(buf, sizeof buf, "%0*llX", digits < 0 ? 0 : digits, static_cast<unsigned long long>(v));
  return buf;
}

namespace {
// Accepts an optional sign, then decimal digits, or hexadecimal ones after $ or 0x. The whole text
// must match, so spaces or a bare prefix fail, and out is written only on success.
bool parseInt64(const std::string& s, int64_t& out) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= s.size()) return false;
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    // Tests before multiplying, since unsigned overflow would wrap unnoticed. In decimal,
    // 1844674407370955161 may be followed by 5, which gives the largest 64-bit value, but not by
    // 6.
    if (v > (std::numeric_limits<uint64_t>::max() - uint64_t(d)) / uint64_t(base)) return false;
    v = v * uint64_t(base) + uint64_t(d);
  }
  if (base == 10) {
    // The negative range reaches one further than the positive, hence the extra 1. Negating as
    // unsigned below avoids signed overflow for that lowest value.
    if (neg ? v > uint64_t(std::numeric_limits<int64_t>::max()) + 1 : v > uint64_t(std::numeric_limits<int64_t>::max()))
      return false;
    out = neg ? int64_t(0 - v) : int64_t(v);
  } else {
    out = int64_t(neg ? 0 - v : v);  // hexadecimal names a bit pattern: it wraps instead of overflowing
  }
  return true;
}
}  // namespace

// Narrows the 64-bit result to 32 bits. Once parsing has succeeded, a $ or x can only come from a
// hexadecimal prefix, so "$80000000" becomes -2147483648 while decimal "2147483648" is rejected.
bool TryStrToInt(const std::string& s, int& out) {
  int64_t v = 0;
  if (!parseInt64(s, v)) return false;
  // Hexadecimal texts may name the full 32-bit pattern ("$FFFFFFFF" is -1).
  if (v > std::numeric_limits<int32_t>::max() && v <= int64_t(std::numeric_limits<uint32_t>::max()) &&
      (s.find('$') != std::string::npos || s.find('x') != std::string::npos || s.find('X') != std::string::npos))
    v = int64_t(int32_t(uint32_t(v)));
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
  out = int(v);
  return true;
}

int StrToInt(const std::string& s) {
  int v = 0;
  if (!TryStrToInt(s, v)) throw EConvertError("'" + s + "' is not a valid integer value");
  return v;
}

// The default covers both malformed text and values outside 32 bits.
int StrToIntDef(const std::string& s, int def) {
  int v = 0;
  return TryStrToInt(s, v) ? v : def;
}

int64_t StrToInt64Def(const std::string& s, int64_t def) {
  int64_t v = 0;
  return parseInt64(s, v) ? v : def;
}

// Fifteen significant digits hide binary rounding, so 0.1 + 0.2 gives 0.3. The text may therefore
// not read back as exactly the same double.
std::string FloatToStr(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  // %g obeys LC_NUMERIC; the system always writes a point.
  for (char* p = buf; *p; ++p)
    if (*p == ',') *p = '.';
  return buf;
}

// Takes a comma or a point as the decimal mark and must consume the whole text: "1,5" is 1.5, but
// "1,234.5" fails at its second mark. ".5" and "5." pass, a lone point does not, and out changes
// only on success.
bool TryStrToFloat(const std::string& s, double& out) {
  if (s.empty()) return false;
  std::string t = s;
  for (char& c : t)
    if (c == ',') c = '.';
  // strtod obeys the locale's decimal point; parse the integral and fractional parts by hand instead.
  size_t i = 0;
  bool neg = false;
  if (t[i] == '+' || t[i] == '-') neg = t[i++] == '-';
  double v = 0;
  bool digits = false;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, digits = true) v = v * 10 + (t[i] - '0');
  if (i < t.size() && t[i] == '.') {
    double scale = 0.1;
    // Each digit is weighted by its place: for "1.25", 2 * 0.1 and then 5 * 0.01 are added to 1.
    for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, digits = true, scale /= 10) v += (t[i] - '0') * scale;
  }
  if (!digits) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) eneg = t[i++] == '-';
    int e = 0;
    bool edigits = false;
    // The cap keep a long exponent from overflowing int; 10000 is already far beyond the range of
    // a double.
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, edigits = true) e = std::min(e * 10 + (t[i] - '0'), 10000);
    if (!edigits) return false;
    v *= std::pow(10.0, eneg ? -e : e);
  }
  if (i != t.size()) return false;
  out = neg ? -v : v;
  return true;
}

double StrToFloatDef(const std::string& s, double def) {
  double v = 0;
  return TryStrToFloat(s, v) ? v : def;
}

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return r;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return r;
}

// Compares bytes with a to z folded to upper case, and the shorter text comes first when one is a
// prefix of the other. Only the sign is meaningful: "a" against "C" gives -2.
int CompareText(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return int(x) - int(y);
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool SameText(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareText(a, b) == 0; }

int CompareStr(std::string_view a, std::string_view b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The string returned by TrimLeft lives until the full expression ends, so the view TrimRight
// takes of it stays valid.
std::string Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

// Removes spaces and control characters. The unsigned cast matters: as signed chars, UTF-8 bytes
// from 0x80 up would be negative and get trimmed too.
std::string TrimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= ' ') --n;
  return std::string(s.substr(0, n));
}

int Pos(std::string_view sub, std::string_view s) {
  if (sub.empty()) return 0;
  const size_t p = s.find(sub);
  return p == std::string_view::npos ? 0 : int(p) + 1;
}

// index counts from 1, and lower values are raised to 1 without shortening count, so ("hello", -1,
// 3) gives "hel". A count past the end stops at the end.
std::string Copy(std::string_view s, int index, int count) {
  if (index < 1) index = 1;
  if (count <= 0 || size_t(index) > s.size()) return {};
  return std::string(s.substr(size_t(index) - 1, size_t(count)));
}

std::string StringReplaceAll(std::string s, std::string_view from, std::string_view to) {
  // An empty pattern matches at every position, so the loop below would not advance properly.
  if (from.empty()) return s;
  size_t p = 0;
  while ((p = s.find(from, p)) != std::string::npos) {
    s.replace(p, from.size(), to);
    // Skips the inserted text. Otherwise replacing "a" with "aa" would keep finding its own output
    // and never finish.
    p += to.size();
  }
  return s;
}

bool StartsText(std::string_view prefix, std::string_view s) {
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

bool EndsText(std::string_view suffix, std::string_view s) {
  // The length test comes first because the unsigned subtraction would wrap for a suffix longer
  // than the text.
  return s.size() >= suffix.size() && SameText(s.substr(s.size() - suffix.size()), suffix);
}

namespace {
// Windows-1252 0x80..0x9F; 0 marks the five unassigned bytes, shown as U+FFFD.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Writes one to three bytes, enough for code points up to U+FFFF; the callers here stay within
// that. U+20AC becomes E2 82 AC.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}
}  // namespace

namespace {
// Plain ASCII (what cameras write) reads the same in Windows-1252 and in UTF-8.
bool asciiOnly(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return uint8_t(c) < 0x80; });
}
}  // namespace

// Pure ASCII text is moved through without a copy; other text goes to the overload that builds a
// new string.
std::string Cp1252ToUtf8(std::string&& bytes) {
  return asciiOnly(bytes) ? std::move(bytes) : Cp1252ToUtf8(std::string_view(bytes));
}

std::string Cp1252ToUtf8(std::string_view bytes) {
  if (asciiOnly(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char b : bytes) {
    uint32_t cp = b;
    // Only 0x80 to 0x9F need the table; the remaining byte values equal their code points.
    if (b >= 0x80 && b < 0xA0) cp = kCp1252High[b - 0x80] ? kCp1252High[b - 0x80] : 0xFFFD;
    appendUtf8(out, cp);
  }
  return out;
}

// Characters without a Windows-1252 byte become a question mark. After a malformed sequence only
// one byte is skipped, so a valid character right behind it is still read.
std::string Utf8ToCp1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t cp = 0;
    size_t len = 1;
    if (c < 0x80) cp = c;
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
    else { out += '?'; ++i; continue; }
    // A sequence cut off by the end of the text yields a single question mark and ends the
    // conversion.
    if (i + len > text.size()) { out += '?'; break; }
    bool ok = true;
    for (size_t k = 1; k < len; ++k) {
      const unsigned char cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok) { out += '?'; ++i; continue; }
    i += len;
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) { out += char(cp); continue; }
    char mapped = '?';
    // Code points below 0x80 were handled above, so the zero entries for unassigned bytes can
    // never match. U+FFFD is not in the table either, so it comes back as a question mark.
    for (int k = 0; k < 32; ++k)
      if (kCp1252High[k] == cp) { mapped = char(0x80 + k); break; }
    out += mapped;
  }
  return out;
}
