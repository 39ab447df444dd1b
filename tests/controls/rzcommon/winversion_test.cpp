/*
 * Checks the two questions about the Windows version, "exactly this one" and "this one or later".
 * The first test passes made-up version records to the inner functions, and the second asks the
 * public functions about the system the tests run on.
 */
#include <gtest/gtest.h>

#include "controls/RzCommon.h"

namespace {

using rz::detail::WindowsVersionInfo;

TEST(RzWindowsVersion, ExactAndLaterTestsAgainstKnownSystems) {
  const WindowsVersionInfo win95{1, 4, 0}, win98{1, 4, 10}, winMe{1, 4, 90}, nt4{2, 4, 0},
      win2000{2, 5, 0}, xp{2, 5, 1}, vista{2, 6, 0}, win10{2, 10, 0};
  // The first number of a record separates the two families and has to count before the others.
  // NT4 {2, 4, 0} is not reached by 98 {1, 4, 10}, although 10 is above 0.
  const struct { const char* name; TRzWindowsVersion v; WindowsVersionInfo os; bool exact, later; } kCases[] = {
      {"98 on XP", winVer98, xp, false, true},
      {"98 on 98", winVer98, win98, true, true},
      {"98 on 95", winVer98, win95, false, false},
      {"ME on 98", winVerME, win98, false, false},
      {"95 on ME", winVer95, winMe, false, true},
      {"NT4 on 98", winVerNT4, win98, false, false},
      {"NT4 on NT4", winVerNT4, nt4, true, true},
      {"2000 on NT4", winVer2000, nt4, false, false},
      {"XP on 2000", winVerXP, win2000, false, false},
      {"XP on Vista", winVerXP, vista, false, true},
      {"2003 on XP", winVer2003, xp, false, false},
      {"Vista on 10", winVerVista, win10, false, true},
      {"95 on 10", winVer95, win10, false, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rz::detail::runningOnWindows(c.v, c.os), c.exact);
    EXPECT_EQ(rz::detail::runningOnWindowsOrLater(c.v, c.os), c.later);
  }
}

TEST(RzWindowsVersion, ThisSystemAnswersAsACurrentWindows) {
  for (TRzWindowsVersion v : {winVer95, winVerNT4, winVer98, winVerME, winVer2000, winVerXP, winVer2003,
                              winVerVista}) {
    SCOPED_TRACE(v);
    // No listed version may match exactly, so the system must report itself as newer than Vista.
    EXPECT_FALSE(RunningOnWindows(v));
    EXPECT_TRUE(RunningOnWindowsOrLater(v));
  }
}

}  // namespace
