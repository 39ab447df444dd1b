#include <gtest/gtest.h>

#include "app/X95.h"

// The scan parses dates without exceptions; it must accept and refuse exactly what the raising
// parser does, and give the same value.
TEST(X95Dates, TryParseAgreesWithTheRaisingParser) {
  const char* kTexts[] = {"2009:10:26 14:30:05", "2009: 1: 2  4:xx:05", "2009:10:26", "1899:12:30 00:00:00",
                          "1899:12:29 06:00:00", "0001:01:01 00:00:00", "9999:12:31 23:59:59",
                          "0000:00:00 00:00:00", "", "2009:00:26 14:30:05", "2009:04:31 10:00:00",
                          "2009:10:26 24:00:00", "    :  :     :  :  ", "2009:13:01 00:00:00", "2008:02:29 12:00:60"};
  for (const char* text : kTexts) {
    SCOPED_TRACE(text);
    TDateTime parsed = -1;
    bool raised = false;
    try {
      parsed = ParseExifDateTime(text);
    } catch (const EConvertError&) {
      raised = true;
    }
    TDateTime tried = -1;
    EXPECT_EQ(TryParseExifDateTime(text, tried), !raised);
    EXPECT_EQ(tried, parsed);  // untouched (-1) where the parser raised
  }
}
