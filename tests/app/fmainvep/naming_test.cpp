/*
 * Checks the rule that builds a picture's new name from a format number, its old name, a prefix
 * and a date, through a table of cases and one call with an empty prefix.
 */
#include <gtest/gtest.h>

#include "app/X95.h"
#include "app/fmainvep/renamer.h"

TEST(RenamerNaming, NewNameRule) {
  const TDateTime d = EncodeDateTimeParts(2009, 10, 26, 14, 30, 5, 0);
  // The stamp replaces the old name up to its first underscore, so "  a_b_c.jpg" keeps b_c.jpg and
  // a stamped name comes out unchanged; without an underscore the whole name follows the stamp. A
  // zero date, or format 0, 3 or -1, changes nothing.
  const struct { int format; const char* old; TDateTime date; const char* expected; } kCases[] = {
      {0, "DSC_0012.JPG", d, "DSC_0012.JPG"},
      {1, "DSC_0012.JPG", d, "DSC20091026-143005_0012.JPG"},
      {2, "DSC_0012.JPG", d, "2009/DSC20091026-143005_0012.JPG"},
      {1, "IMG0012.JPG", d, "DSC20091026-143005_IMG0012.JPG"},
      {1, "  a_b_c.jpg", d, "DSC20091026-143005_b_c.jpg"},
      {1, "DSC20091026-143005_0012.JPG", d, "DSC20091026-143005_0012.JPG"},
      // Already named by format 1: the year folder is still put in front.
      {2, "DSC20091026-143005_0012.JPG", d, "2009/DSC20091026-143005_0012.JPG"},
      {1, "DSC_0012.JPG", 0, "DSC_0012.JPG"},
      {2, "DSC_0012.JPG", 0, "DSC_0012.JPG"},
      {3, "DSC_0012.JPG", d, "DSC_0012.JPG"},
      {-1, "DSC_0012.JPG", d, "DSC_0012.JPG"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.old) + " format " + std::to_string(c.format));
    EXPECT_EQ(renamer::BuildNewName(c.format, c.old, "DSC", c.date), c.expected);
  }
  // With an empty prefix the name starts at the year.
  EXPECT_EQ(renamer::BuildNewName(1, "x_1.jpg", "", d), "20091026-143005_1.jpg");
}
