// The library's static initialisation: fixed order, reference counting,
// finalisation in reverse, and the settings it establishes.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "imaging/core/hyiedefs.h"
#include "imaging/core/ieinit.h"
#include "imaging/core/iewords.h"
#include "imaging/core/ravovirov.h"
#include "imaging/proc/varadivproc.h"
#include "imaging/view/ietextc.h"
#include "imaging/view/ievect.h"
#include "platform/dialogs.h"

namespace {

std::vector<std::string> gSteps;
// Notes "+unit" for an initialisation and "-unit" for a finalisation, in the order in which the
// library reports them.
void record(const char* unit, bool init) { gSteps.push_back(std::string(init ? "+" : "-") + unit); }

// The program's own start-up holds some references; drop them for the test
// and give them back afterwards.
struct FreshCycle {
  // Read before anything is dropped. The destructor needs the same number to give back as many
  // references as were taken.
  int held = IEStaticInitCount;
  FreshCycle() {
    for (int i = 0; i < held; ++i) IEStaticFinalAll();
    gSteps.clear();
    // Set only after the references are dropped and the list is cleared, so the finalisation of
    // the program's own start-up is not recorded. The destructor likewise removes it before it
    // initialises again.
    ie::detail::setStaticStepObserver(record);
  }
  ~FreshCycle() {
    ie::detail::setStaticStepObserver(nullptr);
    for (int i = 0; i < held; ++i) IEStaticInitAll();
  }
};

TEST(StaticInit, RunsOnceInOrderAndFinalisesInReverse) {
  FreshCycle cycle;
  EXPECT_TRUE(IEStaticInitMarker.empty());
  IEStaticFinalAll();  // without an initialisation: nothing
  EXPECT_TRUE(gSteps.empty());

  IEStaticInitAll();
  // Only raises the count; the list below still holds each unit once.
  IEStaticInitAll();
  const std::vector<std::string> kInit = {"+iegdiplus", "+hyiedefs",   "+ravovirov",   "+iej2000",
                                          "+ievect",    "+varadivio",  "+varadivproc", "+varadivview",
                                          "+tifccitt",  "+ietextc",    "+iepresetim"};
  EXPECT_EQ(gSteps, kInit);
  EXPECT_EQ(IEStaticInitMarker, "STATICINIT");
  EXPECT_EQ(IEStaticInitCount, 2);

  gSteps.clear();
  IEStaticFinalAll();
  // The first of two finalisations lowers the count from 2 to 1 and runs no step.
  EXPECT_TRUE(gSteps.empty());
  IEStaticFinalAll();
  std::vector<std::string> reversed;
  // Drops the '+' and puts '-' in its place, so the expected list follows from kInit read
  // backwards.
  for (auto it = kInit.rbegin(); it != kInit.rend(); ++it) reversed.push_back("-" + it->substr(1));
  EXPECT_EQ(gSteps, reversed);
  EXPECT_TRUE(IEStaticInitMarker.empty());

  gSteps.clear();
  IEStaticFinalAll();  // one more than the initialisations: nothing
  EXPECT_TRUE(gSteps.empty());
}

// Notes the unit before it throws, so the last entry of gSteps names the step that failed. It
// ignores the direction and must be replaced before units are finalised.
void failInVaradivio(const char* unit, bool) {
  gSteps.push_back(unit);
  if (std::string(unit) == "varadivio") throw Exception("set-up failed");
}

TEST(StaticInit, AFailingInitialiserLeavesTheCountSoTheNextCallRunsEverythingAgain) {
  FreshCycle cycle;
  // Takes the place of the observer that FreshCycle installed.
  ie::detail::setStaticStepObserver(failInVaradivio);
  EXPECT_THROW(IEStaticInitAll(), Exception);
  // A count left at 1 would make the next call believe that the units are ready and skip them all.
  EXPECT_EQ(IEStaticInitCount, 0);
  EXPECT_EQ(gSteps.back(), "varadivio");
  ie::detail::setStaticStepObserver(record);
  gSteps.clear();
  IEStaticInitAll();  // not blocked by a lock left held, and from the first unit again
  ASSERT_FALSE(gSteps.empty());
  EXPECT_EQ(gSteps.front(), "+iegdiplus");
  EXPECT_EQ(gSteps.size(), 11u);
  // Balances the successful initialisation, so the count is 0 again when FreshCycle gives the
  // program's references back.
  IEStaticFinalAll();
}

TEST(StaticInit, ANewCycleReestablishesTheDefaults) {
  FreshCycle cycle;
  IEStaticInitAll();
  IEGrayWeightRed = 50;
  IEDefMinFileSize = 1234;
  IEUseFileFallback = false;
  IESetWord(msGerman, 0, "Anders");
  // The count has to reach 0 here; otherwise the next call would only raise it and the changed
  // values would remain.
  IEStaticFinalAll();
  IEStaticInitAll();
  // The word replaced by "Anders" above has its built-in text again.
  EXPECT_EQ(IEGetWord(0, msGerman), "Vorschau");
  EXPECT_EQ(IEGrayWeightRed, 21);
  EXPECT_EQ(IEGrayWeightGreen, 71);
  EXPECT_EQ(IEGrayWeightBlue, 8);
  EXPECT_EQ(IEDefMinFileSize, -1);
  EXPECT_TRUE(IEUseFileFallback);
  EXPECT_TRUE(IEUseBlockAllocation);
  IEStaticFinalAll();
}

// Uses no FreshCycle: it looks at the state that the program's own start-up left.
TEST(StaticInit, UnitsWithTheirOwnStartUpWork) {
  EXPECT_EQ(IEVideoFileExtensions, "mpg,mpeg,wmv,avi");
  // One glyph of the system's 4 x 3 check-box bitmap.
  EXPECT_EQ(IECheckBoxWidth, 13);
  EXPECT_EQ(IECheckBoxHeight, 13);
}

TEST(StaticInit, ClipboardFormatsOfTheUnitsAreRegistered) {
  // Registering a known name again returns the same number, so this comparison shows that the unit
  // registered exactly this name.
  EXPECT_EQ(ie::rawClipboardFormat, RegisterClipboardFormat("VARADIV RAW FORMAT"));
  EXPECT_EQ(ie::vectClipboardFormat, RegisterClipboardFormat("VARADIV VECT"));
  EXPECT_EQ(ie::textClipboardFormat, RegisterClipboardFormat("VARADIV TEXTMEMO"));
  EXPECT_NE(ie::rawClipboardFormat, ie::vectClipboardFormat);
  // Registered clipboard formats lie in the range 0xC000 to 0xFFFF; the predefined ones are below
  // it.
  EXPECT_GE(ie::textClipboardFormat, 0xC000u);
}

// The table is half a cosine wave that rises from 0 to 128 over 256 entries. Entry 128 lies just
// past the middle: about 64.39, rounded to 64.
TEST(StaticInit, CosineTable) {
  EXPECT_EQ(IECosineTable[0], 0);
  EXPECT_EQ(IECosineTable[128], 64);
  EXPECT_EQ(IECosineTable[255], 128);
  for (int i = 1; i < 256; ++i) EXPECT_LE(IECosineTable[i - 1], IECosineTable[i]) << i;
  // Every entry as the maths library computes it.
  for (int i = 0; i < 256; ++i)
    EXPECT_EQ(IECosineTable[size_t(i)], std::lround(64 - 64 * std::cos(i * std::numbers::pi / 255))) << i;
}

TEST(StaticInit, MinFileSizeComesFromPhysicalMemoryUnlessSet) {
  // The derived size is only used while the setting is -1, so a value left over from elsewhere
  // would make the first check meaningless.
  ASSERT_EQ(IEDefMinFileSize, -1);
  TIEBitmap derived;
  int64_t total = IEGetPhysicalMemory(false);
  // Where the amount of memory cannot be found out, a fixed 32 MiB takes its place.
  EXPECT_EQ(derived.MinFileSize, total == 0 ? 33554432 : int64_t(double(total) / 1.3));
  IEDefMinFileSize = 4096;
  TIEBitmap set;
  EXPECT_EQ(set.MinFileSize, 4096);
  // The setting is global and read when a bitmap is constructed, so it must be put back for later
  // tests.
  IEDefMinFileSize = -1;
}

}  // namespace
