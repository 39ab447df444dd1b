/*
 * Converts between calendar fields, Unix time and TDateTime, a count of days whose whole part is
 * the date and whose fraction is the time of day. Dates pass through a day number relative to
 * 1970-01-01, which kEpochOffset shifts to the TDateTime day 0. Decoding rounds the fraction to
 * milliseconds, and the date and time halves must treat a round-up to midnight alike. Local time
 * enters only through the C library's localtime_r and mktime, so those results depend on the
 * process's time zone.
 */
#include "platform/datetime.h"

#include <chrono>
#include <cmath>

namespace {
// Days from 1970-01-01 to the given civil date (proleptic Gregorian calendar).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so the leap day comes last and January and February belong to
  // the year before.
  y -= m <= 2;
  // Division truncates toward zero; subtracting 399 first makes it round down, so year -1 falls in
  // era -1 and yoe stays within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  // March becomes month 0 and February 11; (153 * month + 2) / 5 gives the days before it, for
  // example 31 for April and 61 for May.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

void civilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  // The corrections take out leap days before dividing: the last day of an era, 146096, becomes
  // 145999 and gives year 399, where a plain division by 365 would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = int64_t(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  // Needs m already set: January and February move back into the following calendar year.
  y = int(yy + (m <= 2));
}

// 1899-12-30 is day 0 of TDateTime.
const int64_t kEpochOffset = daysFromCivil(1899, 12, 30);

// Milliseconds of the day held in the fraction; negative dates keep a positive time of day.
int64_t msOfDay(TDateTime dt) {
  double frac = std::fabs(dt - std::trunc(dt));
  int64_t ms = int64_t(std::llround(frac * MSecsPerDay));
  // A fraction just under 1 can round to a full day; the cap keeps the result a valid time of day.
  if (ms >= int64_t(MSecsPerDay)) ms = int64_t(MSecsPerDay) - 1;
  return ms;
}

// A whole-day count; a time that rounds up to midnight belongs to the next day.
int64_t dayNumber(TDateTime dt) {
  double frac = std::fabs(dt - std::trunc(dt));
  int64_t day = int64_t(std::trunc(dt));
  if (std::llround(frac * MSecsPerDay) >= int64_t(MSecsPerDay)) ++day;  // the time of day grows with the fraction either side of 0
  return day;
}
}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInAMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  // The month is checked before DaysInAMonth is asked; on failure out keeps its old value.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month))
    return false;
  out = double(daysFromCivil(year, unsigned(month), unsigned(day)) - kEpochOffset);
  return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out) {
  if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999) return false;
  // 06:00 gives 21600000 ms, a fraction of 0.25.
  out = (((hour * 60.0 + min) * 60.0 + sec) * 1000.0 + msec) / MSecsPerDay;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime r = 0;
  if (!TryEncodeDate(year, month, day, r)) throw EConvertError("Invalid argument to date encode");
  return r;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime r = 0;
  if (!TryEncodeTime(hour, min, sec, msec, r)) throw EConvertError("Invalid argument to time encode");
  return r;
}

void DecodeDate(TDateTime dt, int& year, int& month, int& day) {
  civilFromDays(dayNumber(dt) + kEpochOffset, year, month, day);
}

void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec) {
  int64_t ms = msOfDay(dt);
  // The same test as in dayNumber, which has then moved to the next day: the time must read
  // 00:00:00.000, not the capped 23:59:59.999.
  if (std::llround(std::fabs(dt - std::trunc(dt)) * MSecsPerDay) >= int64_t(MSecsPerDay)) ms = 0;
  hour = int(ms / 3600000);
  min = int(ms / 60000 % 60);
  sec = int(ms / 1000 % 60);
  msec = int(ms % 1000);
}

void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& min, int& sec, int& msec) {
  DecodeDate(dt, year, month, day);
  DecodeTime(dt, hour, min, sec, msec);
}

int DayOfWeek(TDateTime dt) {
  // 1899-12-30 was a Saturday (7).
  int64_t d = (dayNumber(dt) + 6) % 7;
  // The remainder keeps the sign of the dividend: day -7 gives -1, then 6, and so Saturday (7)
  // again.
  if (d < 0) d += 7;
  return int(d) + 1;
}

TDateTime UnixToLocalDateTime(time_t t) {
  struct tm lt {};
  // A stamp beyond what the calendar can hold (a damaged or forged one) reads as day 0.
  if (!localtime_r(&t, &lt) || lt.tm_year > 9999 - 1900 || lt.tm_year < 1 - 1900) return 0;
  TDateTime date = double(daysFromCivil(lt.tm_year + 1900, unsigned(lt.tm_mon + 1), unsigned(lt.tm_mday)) - kEpochOffset);
  return date + (lt.tm_hour * 3600.0 + lt.tm_min * 60.0 + lt.tm_sec) / SecsPerDay;
}

// Whole seconds only: the decoded milliseconds are not passed on.
time_t LocalDateTimeToUnix(TDateTime dt) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(dt, y, mo, d, h, mi, s, ms);
  struct tm lt {};
  lt.tm_year = y - 1900;
  lt.tm_mon = mo - 1;
  lt.tm_mday = d;
  lt.tm_hour = h;
  lt.tm_min = mi;
  lt.tm_sec = s;
  // Negative lets mktime work out whether daylight saving time applies.
  lt.tm_isdst = -1;
  return mktime(&lt);
}

TDateTime Now() {
  using namespace std::chrono;
  // One clock reading serves both the seconds and the milliseconds, so they cannot straddle a
  // second.
  const auto now = system_clock::now();
  const time_t t = system_clock::to_time_t(now);
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  return UnixToLocalDateTime(t) + double(ms) / MSecsPerDay;
}

TDateTime Date() { return std::trunc(Now()); }

// Minutes are "nn", as "mm" is the month; characters that match no token are copied as they stand.
std::string FormatDateTime(const std::string& pattern, TDateTime dt) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(dt, y, mo, d, h, mi, s, ms);
  std::string out;
  auto two = [&](int v) { out += char('0' + v / 10 % 10); out += char('0' + v % 10); };
  for (size_t i = 0; i < pattern.size();) {
    auto at = [&](const char* tok) { return pattern.compare(i, std::char_traits<char>::length(tok), tok) == 0; };
    // Tested before "yy", which would otherwise match twice and turn 2024 into "2424".
    if (at("yyyy")) { out += Format("%04d", y); i += 4; }
    else if (at("yy")) { two(y % 100); i += 2; }
    else if (at("mm")) { two(mo); i += 2; }
    else if (at("dd")) { two(d); i += 2; }
    else if (at("hh")) { two(h); i += 2; }
    else if (at("nn")) { two(mi); i += 2; }
    else if (at("ss")) { two(s); i += 2; }
    else if (at("zzz")) { out += Format("%03d", ms); i += 3; }
    else out += pattern[i++];
  }
  return out;
}
