#include <gtest/gtest.h>

#include "app/X95.h"

TEST(X95Dates, Texts) {
  const TDateTime dt = EncodeDateTimeParts(2009, 10, 26, 14, 30, 5, 0);
  EXPECT_EQ(DateToDMY("/", dt), "26/10/2009");
  EXPECT_EQ(DateToDMY("", dt), "26/10/2009");
  EXPECT_EQ(DateToDMY("-", dt), "26-10-2009");
  EXPECT_EQ(DateToYMD(dt), "20091026");
  EXPECT_EQ(DateToYMDSep(":", dt), "2009:10:26");
  EXPECT_EQ(DateToYMDSep("", dt), "2009/10/26");
  EXPECT_EQ(TimeToHMS(dt), "14:30:05");
  EXPECT_EQ(TimeToHMSPlain(dt), "143005");
  EXPECT_EQ(DateTimeToDisplay(dt), "26/10/2009 14:30:05");
  // Every field keeps its width, also for a year below 1000 and at midnight.
  const TDateTime early = EncodeDateTimeParts(987, 3, 4, 0, 0, 7, 0);
  EXPECT_EQ(DateTimeToDisplay(early), "04/03/0987 00:00:07");
  EXPECT_EQ(DateToYMD(early) + "-" + TimeToHMSPlain(early), "09870304-000007");
  EXPECT_EQ(DateToYMDSep("-", early), "0987-03-04");
}

TEST(X95Dates, ShiftedValuesReadToTheSecond) {
  // Adding fractions of a day leaves values a hair below the whole second; the texts must not lose it.
  const TDateTime base = EncodeDateTimeParts(2010, 1, 1, 0, 30, 0, 0);
  EXPECT_EQ(DateTimeToDisplay(base - 1.0 / 24), "31/12/2009 23:30:00");
  TDateTime t = EncodeDateTimeParts(2009, 12, 31, 23, 59, 0, 0);
  for (int i = 0; i < 60; ++i) t += 1.0 / 86400;
  EXPECT_EQ(DateTimeToDisplay(t), "01/01/2010 00:00:00");
  EXPECT_EQ(DateToYMD(t) + "-" + TimeToHMSPlain(t), "20100101-000000");
  // Before 30/12/1899 the day number is negative; rounding into midnight still gives the next day.
  const TDateTime old = EncodeDateTimeParts(1899, 12, 29, 23, 59, 59, 0) - 0.9999 / 86400;
  EXPECT_EQ(DateTimeToDisplay(old), "30/12/1899 00:00:00");
  EXPECT_EQ(DateTimeToDisplay(EncodeDateTimeParts(1899, 12, 29, 6, 0, 0, 0)), "29/12/1899 06:00:00");
}

TEST(X95Dates, ParsersReadFixedPositions) {
  EXPECT_EQ(DateTimeToDisplay(ParseExifDateTime("2009:10:26 14:30:05")), "26/10/2009 14:30:05");
  EXPECT_EQ(DateTimeToDisplay(ParseDisplayDateTime("26/10/2009 14:30:05")), "26/10/2009 14:30:05");
  // Leading blanks are allowed in a field; fields the text does not reach count as 0.
  EXPECT_EQ(DateTimeToDisplay(ParseExifDateTime("2009: 1: 2  4:05:06")), "02/01/2009 04:05:06");
  EXPECT_EQ(DateTimeToDisplay(ParseExifDateTime("2009:10:26")), "26/10/2009 00:00:00");

  const char* kInvalid[] = {"0000:00:00 00:00:00", "", "2009:00:26 14:30:05", "2009:04:31 10:00:00",
                            "2009:10:26 24:00:00", "    :  :     :  :  ", "2009:13:01 00:00:00"};
  for (const char* text : kInvalid) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ParseExifDateTime(text), EConvertError);
  }
  EXPECT_THROW(ParseDisplayDateTime("31/04/2009 10:00:00"), EConvertError);
}

// An EXIF date is bytes at fixed places, its text the metadata reader's (Windows-1252 in UTF-8): a
// byte above 127 is one place, not the two of its UTF-8 form, and a byte that is no digit where a
// digit stands makes the text no date, rather than a field of 0 and another date.
TEST(X95Dates, ExifDatesAreReadByteForByte) {
  const struct {
    const char* text;
    const char* date;  // nullptr: no date
  } kCases[] = {
      {"2008:09:08 09:42\xC3\x8B" "29", "08/09/2008 09:42:29"},  // 0xCB where the colon stands
      {"2008\xE2\x80\x93" "09\xE2\x80\x93" "08 09:42:29", "08/09/2008 09:42:29"},  // 0x96 as separators
      {"2008:09:08 09:4\xC3\x8B:29", nullptr},
      {"2008:09:08 09:42:2x", nullptr},
      {"2009: 1: 2  4:xx:05", nullptr},
      {"2009:1 :02 04:05:06", nullptr},
      {"20O8:09:08 09:42:29", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    TDateTime date = 0;
    EXPECT_EQ(TryParseExifDateTime(c.text, date), c.date != nullptr);
    if (c.date) {
      EXPECT_EQ(DateTimeToDisplay(date), c.date);
    } else {
      EXPECT_THROW(ParseExifDateTime(c.text), EConvertError);
    }
  }
}

// The texts hold a year in four digits: a date beyond them is told apart before any text is made of it, and
// a display text with a longer year is no date to read back (its fields would shift: 01/01/10000 reads as
// year 1000).
TEST(X95Dates, YearsOneTo9999) {
  const struct {
    TDateTime date;
    bool within;
  } kDates[] = {
      {EncodeDateTimeParts(1, 1, 1, 0, 0, 0, 0), true},
      {EncodeDateTimeParts(9999, 12, 31, 23, 59, 59, 0), true},
      {ShiftDateTime(EncodeDateTimeParts(9999, 12, 31, 23, 30, 0, 0), 1, 0), false},
      {EncodeDateTimeParts(9999, 12, 31, 23, 59, 59, 999) + 0.0006 / 86400, false},  // rounds into year 10000
      {ShiftDateTime(EncodeDateTimeParts(1, 1, 1, 0, 30, 0, 0), -1, 0), false},
      {ShiftDateTime(EncodeDateTimeParts(1, 1, 1, 0, 30, 0, 0), 0, -30), true},
      {EncodeDateTimeParts(2009, 10, 26, 14, 30, 5, 0), true},
  };
  for (const auto& d : kDates) {
    SCOPED_TRACE(d.date);
    EXPECT_EQ(DateInYearRange(d.date), d.within);
  }
  TDateTime out = 0;
  EXPECT_FALSE(TryParseDisplayDateTime("01/01/10000 00:30:00", out));
  EXPECT_TRUE(TryParseDisplayDateTime("31/12/9999 23:30:00", out));
}

// A shift moves the time the way it says on either side of 30/12/1899, where the day numbers turn negative.
TEST(X95Dates, ShiftsMoveAlongTheCalendar) {
  const struct {
    TDateTime from;
    int hours, minutes;
    const char* to;
  } kShifts[] = {
      {EncodeDateTimeParts(2010, 1, 1, 0, 30, 0, 0), -1, 0, "31/12/2009 23:30:00"},
      {EncodeDateTimeParts(1899, 12, 30, 0, 30, 0, 0), -1, 0, "29/12/1899 23:30:00"},
      {EncodeDateTimeParts(1899, 12, 29, 23, 30, 0, 0), 1, 0, "30/12/1899 00:30:00"},
      {EncodeDateTimeParts(1850, 6, 1, 0, 30, 0, 0), -1, 0, "31/05/1850 23:30:00"},
      {EncodeDateTimeParts(1850, 6, 1, 10, 0, 0, 0), 2, 15, "01/06/1850 12:15:00"},
      {EncodeDateTimeParts(1850, 6, 1, 23, 50, 0, 0), 0, 20, "02/06/1850 00:10:00"},
  };
  for (const auto& s : kShifts) {
    SCOPED_TRACE(s.to);
    EXPECT_EQ(DateTimeToDisplay(ShiftDateTime(s.from, s.hours, s.minutes)), s.to);
  }
}
