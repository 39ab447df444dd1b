// Fixed-format date and time texts of X95 and their parsers. Nothing here follows the locale.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/X95.h"
#include "platform/sysutils.h"

namespace {
struct Parts {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The day number and the milliseconds into that day of a date-time rounded to the millisecond, so a
// shifted value such as 23:29:59.9999999 reads 23:30:00 and not one second early.
double roundedDay(TDateTime dt, long long& ms) {
  double days = std::trunc(dt);
  ms = std::llround(std::fabs(dt - days) * MSecsPerDay);
  // Rounding up into midnight gives the next calendar day. Before 30/12/1899 the day number is
  // negative but the calendar still moves forward by one, so the step is +1 on both sides.
  if (ms >= 86400000LL) {
    ms -= 86400000LL;
    days += 1;
  }
  return days;
}

Parts split(TDateTime dt) {
  Parts p;
  long long ms = 0;
  const double days = roundedDay(dt, ms);
  DecodeDate(days, p.year, p.month, p.day);
  p.hour = int(ms / 3600000);
  p.minute = int(ms / 60000 % 60);
  p.second = int(ms / 1000 % 60);
  return p;
}

// Zero-padded decimal fields, written straight into the text: rows of a scan format two dates each,
// and a formatted print per field cost more than the rest of the row.
void appendDigits(std::string& out, int v, int width) {
  if (v < 0 || v >= (width == 2 ? 100 : 10000)) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, v);
    out += buf;
    return;
  }
  char buf[4];
  for (int i = width - 1; i >= 0; --i, v /= 10) buf[i] = char('0' + v % 10);
  out.append(buf, size_t(width));
}

// "dd<sep>mm<sep>yyyy" of a split date.
void appendDMY(std::string& out, const Parts& p, std::string_view sep) {
  appendDigits(out, p.day, 2);
  out += sep;
  appendDigits(out, p.month, 2);
  out += sep;
  appendDigits(out, p.year, 4);
}
// "hh<sep>mm<sep>ss" of a split time.
void appendHMS(std::string& out, const Parts& p, std::string_view sep) {
  appendDigits(out, p.hour, 2);
  out += sep;
  appendDigits(out, p.minute, 2);
  out += sep;
  appendDigits(out, p.second, 2);
}

// One fixed-position field: leading blanks allowed, anything that is not a plain number counts as 0.
int field(std::string_view text, int pos, int len) {
  const std::string s = Copy(text, pos, len);
  size_t i = s.find_first_not_of(' ');
  if (i == std::string::npos) return 0;
  int v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return 0;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// One field of an EXIF date, Len bytes at the 1-based position Pos: leading blanks, then digits up to
// the field's end or the text's (no digit at all reads 0). Any other byte where a digit stands makes
// the field unreadable (false): read as 0, it would turn the picture's date into another one.
bool exifField(std::string_view bytes, size_t pos, size_t len, int& v) {
  v = 0;
  size_t i = pos - 1;
  const size_t end = std::min(i + len, bytes.size());
  while (i < end && bytes[i] == ' ') ++i;
  for (; i < end; ++i) {
    if (bytes[i] < '0' || bytes[i] > '9') return false;
    v = v * 10 + (bytes[i] - '0');
  }
  return true;
}

// The six fields of an EXIF date: bytes at fixed places, year at 1, month at 6, day at 9, hours at
// 12, minutes at 15, seconds at 18. The text comes from the metadata reader as Windows-1252 in UTF-8,
// where a byte above 127 takes two or three bytes and would move every field after it, so it is
// taken back to its bytes first, one a character. False when a field is unreadable.
bool exifDateParts(const std::string& text, int (&parts)[6]) {
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const std::string converted = ascii ? std::string() : Utf8ToCp1252(text);
  const std::string_view bytes = ascii ? std::string_view(text) : std::string_view(converted);
  static constexpr size_t kAt[6] = {1, 6, 9, 12, 15, 18}, kLength[6] = {4, 2, 2, 2, 2, 2};
  for (int k = 0; k < 6; ++k)
    if (!exifField(bytes, kAt[k], kLength[k], parts[k])) return false;
  return true;
}
}  // namespace

std::string DateToDMY(const std::string& Sep, TDateTime Date) {
  std::string s;
  appendDMY(s, split(Date), Sep.empty() ? "/" : Sep);
  return s;
}

std::string DateToYMD(TDateTime Date) {
  Parts p = split(Date);
  std::string s;
  appendDigits(s, p.year, 4);
  appendDigits(s, p.month, 2);
  appendDigits(s, p.day, 2);
  return s;
}

std::string DateToYMDSep(const std::string& Sep, TDateTime Date) {
  const std::string sep = Sep.empty() ? "/" : Sep;
  Parts p = split(Date);
  std::string s;
  appendDigits(s, p.year, 4);
  s += sep;
  appendDigits(s, p.month, 2);
  s += sep;
  appendDigits(s, p.day, 2);
  return s;
}

std::string TimeToHMS(TDateTime Date) {
  std::string s;
  appendHMS(s, split(Date), ":");
  return s;
}

std::string TimeToHMSPlain(TDateTime Date) {
  std::string s;
  appendHMS(s, split(Date), "");
  return s;
}

std::string DateTimeToDisplay(TDateTime Date) {
  const Parts p = split(Date);
  std::string s;
  s.reserve(19);
  appendDMY(s, p, "/");
  s += ' ';
  appendHMS(s, p, ":");
  return s;
}

bool DateInYearRange(TDateTime Date) {
  if (!std::isfinite(Date)) return false;
  long long ms = 0;
  const double day = roundedDay(Date, ms);
  return day >= EncodeDate(1, 1, 1) && day <= EncodeDate(9999, 12, 31);
}

TDateTime EncodeDateTimeParts(int Year, int Month, int Day, int Hours, int Minutes, int Seconds, int Millis) {
  TDateTime date = EncodeDate(Year, Month, Day);
  TDateTime time = EncodeTime(Hours, Minutes, Seconds, Millis);
  // Before 30/12/1899 the day number is negative and the time of day still counts forward from it.
  return date >= 0 ? date + time : date - time;
}

TDateTime ShiftDateTime(TDateTime Date, int Hours, int Minutes) {
  // On a line of days that runs forward everywhere, and back.
  const double day = std::trunc(Date);
  const double line = Date >= 0 ? Date : day + std::fabs(Date - day);
  const double moved = line + (double(Hours) * 3600000.0 + double(Minutes) * 60000.0) / MSecsPerDay;
  if (moved >= 0) return moved;
  const double movedDay = std::floor(moved);
  return movedDay - (moved - movedDay);
}

TDateTime ParseDisplayDateTime(const std::string& Text) {
  return EncodeDateTimeParts(field(Text, 7, 4), field(Text, 4, 2), field(Text, 1, 2), field(Text, 12, 2),
                             field(Text, 15, 2), field(Text, 18, 2), 0);
}

TDateTime ParseExifDateTime(const std::string& Text) {
  int p[6];
  if (!exifDateParts(Text, p)) throw EConvertError("'" + Text + "' is not a valid EXIF date and time");
  return EncodeDateTimeParts(p[0], p[1], p[2], p[3], p[4], p[5], 0);
}

namespace {
bool tryEncode(int year, int month, int day, int hours, int minutes, int seconds, TDateTime& Out) {
  TDateTime date = 0, time = 0;
  if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hours, minutes, seconds, 0, time)) return false;
  Out = date >= 0 ? date + time : date - time;  // as EncodeDateTimeParts
  return true;
}
}  // namespace

bool TryParseExifDateTime(const std::string& Text, TDateTime& Out) {
  int p[6];
  return exifDateParts(Text, p) && tryEncode(p[0], p[1], p[2], p[3], p[4], p[5], Out);
}

bool TryParseDisplayDateTime(const std::string& Text, TDateTime& Out) {
  if (Text.size() > 19) return false;
  return tryEncode(field(Text, 7, 4), field(Text, 4, 2), field(Text, 1, 2), field(Text, 12, 2), field(Text, 15, 2),
                   field(Text, 18, 2), Out);
}
