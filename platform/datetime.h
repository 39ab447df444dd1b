#pragma once
// TDateTime: days since 1899-12-30 as a double; the fraction is the time of day.
#include <cstdint>
#include <ctime>
#include <string>

#include "platform/sysutils.h"

using TDateTime = double;

constexpr double MSecsPerDay = 86400000.0;
constexpr double SecsPerDay = 86400.0;

bool IsLeapYear(int year);
int DaysInAMonth(int year, int month);
// Raise EConvertError for an invalid date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out);
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec);
void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& min, int& sec, int& msec);
int DayOfWeek(TDateTime dt);  // 1 = Sunday … 7 = Saturday

// Local time, to the millisecond.
TDateTime Now();
TDateTime Date();

// A POSIX time (seconds since 1970, UTC) as local TDateTime, and back.
TDateTime UnixToLocalDateTime(time_t t);
time_t LocalDateTimeToUnix(TDateTime dt);

// Fixed-format date texts (never locale dependent).
// "dd/mm/yyyy hh:nn:ss" style patterns: yyyy, yy, mm, dd, hh, nn, ss, zzz; other characters are copied.
std::string FormatDateTime(const std::string& pattern, TDateTime dt);
