/*
 * Checks conversions between calendar fields, TDateTime values, formatted text and Unix time. A
 * TDateTime counts days from 30 December 1899 in its whole part and holds the time of day in its
 * fraction, so a moment is built by adding an encoded time to an encoded date.
 */
#include "platform/datetime.h"

#include <gtest/gtest.h>

TEST(DateTime, EncodeDecodeAcrossEpochAndLeapYears) {
  const struct {
    int y, m, d;
    // Whole days, exact in a double. 1 March 1900 is 2 + 31 + 28 = 61, which leaves no room for a
    // 29 February 1900.
    double serial;
  } cases[] = {
      {1899, 12, 30, 0},      {1899, 12, 31, 1},     {1899, 12, 29, -1},   {1900, 1, 1, 2},
      {1900, 3, 1, 61},       {2000, 2, 29, 36585},  {2000, 3, 1, 36586},  {2004, 2, 29, 38046},
      {2100, 3, 1, 73110},    {1, 1, 1, -693593},    {9999, 12, 31, 2958465},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serial);
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.serial);
    int y, m, d;
    DecodeDate(c.serial, y, m, d);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
  }
}

TEST(DateTime, InvalidDatesAreRefused) {
  TDateTime out = 0;
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, out));  // 1900 is not a leap year
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, out));
  EXPECT_TRUE(TryEncodeDate(2024, 2, 29, out));
  EXPECT_FALSE(TryEncodeDate(2024, 13, 1, out));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, out));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, out));
  // EncodeDate throws where TryEncodeDate returns false.
  EXPECT_THROW(EncodeDate(2023, 4, 31), EConvertError);
}

TEST(DateTime, TimeOfDayAndRounding) {
  const TDateTime dt = EncodeDate(2008, 5, 30) + EncodeTime(15, 56, 1, 0);
  int y, mo, d, h, mi, s, ms;
  // Most seconds have no exact binary fraction of a day, so decoding must round; cutting off could
  // turn 15:56:01 into 15:56:00.
  DecodeDateTime(dt, y, mo, d, h, mi, s, ms);
  EXPECT_EQ((std::array{y, mo, d, h, mi, s, ms}), (std::array{2008, 5, 30, 15, 56, 1, 0}));
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn:ss", dt), "30/05/2008 15:56:01");
  EXPECT_EQ(FormatDateTime("yyyy:mm:dd hh:nn:ss", dt), "2008:05:30 15:56:01");
  // A fraction a hair short of midnight belongs to the next day, not to 24:00.
  const TDateTime almost = EncodeDate(2007, 12, 31) + 0.99999999999;
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", almost), "2008-01-01 00:00:00");
  // Before the epoch the time of day stays positive.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", -1.25), "1899-12-29 06:00");
  EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 12)), 7);  // a Saturday
}

TEST(DateTime, LocalUnixRoundTrip) {
  const TDateTime dt = EncodeDate(2015, 9, 8) + EncodeTime(11, 2, 17, 0);
  // Both directions use the local zone, so its offset cancels out.
  EXPECT_EQ(FormatDateTime("yyyy:mm:dd hh:nn:ss", UnixToLocalDateTime(LocalDateTimeToUnix(dt))),
            "2015:09:08 11:02:17");
  // Stamps the calendar cannot hold read as day 0 instead of as garbage.
  EXPECT_EQ(UnixToLocalDateTime(time_t(1) << 40), 0.0);  // the year 36812
  EXPECT_EQ(UnixToLocalDateTime(time_t(1) << 60), 0.0);
  EXPECT_EQ(UnixToLocalDateTime(-(time_t(1) << 60)), 0.0);
}
