/*
 * Checks how the four version numbers are laid out as text, and that only the running program is
 * given a version.
 */
#include <gtest/gtest.h>

#include "app/X95.h"
#include "tests/support/testsupport.h"

TEST(X95Version, Texts) {
  EXPECT_EQ(VersionText(1, 2, 3, 4, true, false), "1.2.3 (build 4)");
  EXPECT_EQ(VersionText(1, 2, 3, 4, true, true), "1.2.3.4");
  EXPECT_EQ(VersionText(1, 2, 3, 4, false, false), "1.2.3");
  // Only the program itself has a version.
  EXPECT_EQ(FileVersionText(vep::test::photosDir() + "/README.md", true, false), "?.?.?.?");
  // A blank name stands for the running program, which is also what /proc/self/exe links to.
  EXPECT_EQ(FileVersionText("  ", true, false), FileVersionText("/proc/self/exe", true, false));
  EXPECT_NE(FileVersionText("", true, false).find(" (build "), std::string::npos);
}
