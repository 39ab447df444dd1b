// Fixed-format date and time texts of X95 and their parsers. Nothing here follows the locale.
#include <cmath>
#include <cstdio>
#include <string>

#include "app/X95.h"
#include "platform/sysutils.h"

namespace {
struct Parts {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Splits a date-time rounded to the millisecond, so a shifted value such as 23:29:59.9999999 reads
// 23:30:00 and not one second early.
Parts split(TDateTime dt) {
  Parts p;
  double days = std::trunc(dt);
  double frac = std::fabs(dt - days);
  long long ms = std::llround(frac * MSecsPerDay);
  // Rounding up into midnight gives the next calendar day. Before 30/12/1899 the day number is
  // negative but the calendar still moves forward by one, so the step is +1 on both sides.
  if (ms >= 86400000LL) {
    ms -= 86400000LL;
    days += 1;
  }
  DecodeDate(days, p.year, p.month, p.day);
  p.hour = int(ms / 3600000);
  p.minute = int(ms / 60000 % 60);
  p.second = int(ms / 1000 % 60);
  return p;
}

std::string two(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}
std::string four(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d", v);
  return buf;
}

// One fixed-position field: leading blanks allowed, anything that is not a plain number counts as 0.
int field(const std::string& text, int pos, int len) {
  std::string s = Copy(text, pos, len);
  size_t i = s.find_first_not_of(' ');
  if (i == std::string::npos) return 0;
  int v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return 0;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}
}  // namespace

std::string DateToDMY(const std::string& Sep, TDateTime Date) {
  const std::string sep = Sep.empty() ? "/" : Sep;
  Parts p = split(Date);
  return two(p.day) + sep + two(p.month) + sep + four(p.year);
}

std::string DateToYMD(TDateTime Date) {
  Parts p = split(Date);
  return four(p.year) + two(p.month) + two(p.day);
}

std::string DateToYMDSep(const std::string& Sep, TDateTime Date) {
  const std::string sep = Sep.empty() ? "/" : Sep;
  Parts p = split(Date);
  return four(p.year) + sep + two(p.month) + sep + two(p.day);
}

std::string TimeToHMS(TDateTime Date) {
  Parts p = split(Date);
  return two(p.hour) + ":" + two(p.minute) + ":" + two(p.second);
}

std::string TimeToHMSPlain(TDateTime Date) {
  Parts p = split(Date);
  return two(p.hour) + two(p.minute) + two(p.second);
}

std::string DateTimeToDisplay(TDateTime Date) { return DateToDMY("/", Date) + " " + TimeToHMS(Date); }

TDateTime EncodeDateTimeParts(int Year, int Month, int Day, int Hours, int Minutes, int Seconds, int Millis) {
  TDateTime date = EncodeDate(Year, Month, Day);
  TDateTime time = EncodeTime(Hours, Minutes, Seconds, Millis);
  // Before 30/12/1899 the day number is negative and the time of day still counts forward from it.
  return date >= 0 ? date + time : date - time;
}

TDateTime ParseDisplayDateTime(const std::string& Text) {
  return EncodeDateTimeParts(field(Text, 7, 4), field(Text, 4, 2), field(Text, 1, 2), field(Text, 12, 2),
                             field(Text, 15, 2), field(Text, 18, 2), 0);
}

TDateTime ParseExifDateTime(const std::string& Text) {
  return EncodeDateTimeParts(field(Text, 1, 4), field(Text, 6, 2), field(Text, 9, 2), field(Text, 12, 2),
                             field(Text, 15, 2), field(Text, 18, 2), 0);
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
  return tryEncode(field(Text, 1, 4), field(Text, 6, 2), field(Text, 9, 2), field(Text, 12, 2), field(Text, 15, 2),
                   field(Text, 18, 2), Out);
}

bool TryParseDisplayDateTime(const std::string& Text, TDateTime& Out) {
  return tryEncode(field(Text, 7, 4), field(Text, 4, 2), field(Text, 1, 2), field(Text, 12, 2), field(Text, 15, 2),
                   field(Text, 18, 2), Out);
}
