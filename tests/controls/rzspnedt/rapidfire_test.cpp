/*
 * Checks when a held button clicks, by running a test clock forward by hand and comparing the
 * recorded click times. Pressing starts an initial delay of 400 ms, then clicks repeat every 100
 * ms, and a release over the button adds one last click. The list of times is the shared evidence:
 * each handler that records appends the clock's current value, so a missing, extra or late click
 * shows up as a different list. The last test leaves timing aside and checks the arrow glyphs.
 */
#include <gtest/gtest.h>

#include <vector>

#include "controls/RzSpnEdt.h"
#include "platform/forms.h"
#include "platform/timers.h"

namespace {

class RapidFire : public ::testing::Test {
 protected:
  void SetUp() override {
    form.SetBounds(0, 0, 200, 100);
    button.SetBounds(10, 10, 23, 22);
    button.SetParent(&form);
    button.OnClick = [this](TObject*) { clicks.push_back(clock.now()); };
  }
  void TearDown() override { vep::testing::mouseLeaveAll(); }
  // Declared before the button, so the clock is constructed first and is still alive when the
  // button is destroyed.
  vep::testing::TestClock clock;
  TForm form{nullptr};
  TRzRapidFireButton button{&form};
  std::vector<uint64_t> clicks;
};

TEST_F(RapidFire, HoldingRepeatsAfterTheInitialDelayThenClicksOnRelease) {
  vep::testing::mouseDown(&button, mbLeft, 5, 5);
  clock.advance(650);
  vep::testing::mouseUp(&button, mbLeft, 5, 5);
  EXPECT_EQ(clicks, (std::vector<uint64_t>{400, 500, 600, 650}));
  clock.advance(1000);  // the timer stopped with the release
  EXPECT_EQ(clicks.size(), 4u);
}

TEST_F(RapidFire, ShortPressClicksOnceAndCustomDelaysApply) {
  vep::testing::mouseDown(&button, mbLeft, 5, 5);
  clock.advance(399);
  vep::testing::mouseUp(&button, mbLeft, 5, 5);
  // One millisecond short of the first repeat, so the single click comes from the release.
  EXPECT_EQ(clicks, (std::vector<uint64_t>{399}));

  clicks.clear();
  button.SetInitialDelay(200);
  button.SetDelay(50);
  vep::testing::mouseDown(&button, mbLeft, 5, 5);  // pressed at 399
  clock.advance(320);
  vep::testing::mouseUp(&button, mbLeft, 5, 5);
  // Counted from the press at 399: 399 + 200 = 599, then 649 and 699 at 50 ms steps, and the
  // release at 399 + 320 = 719.
  EXPECT_EQ(clicks, (std::vector<uint64_t>{599, 649, 699, 719}));
}

TEST_F(RapidFire, DraggingOffPausesTheRepeatsUntilTheMouseComesBack) {
  vep::testing::mouseDown(&button, mbLeft, 5, 5);
  clock.advance(450);  // one repeat at 400
  vep::testing::mouseMove(&button, 60, 5);
  // The timer keeps its rhythm while the mouse is outside. The beats at 500 and 600 are dropped,
  // not put off, so after the return at 650 the next click comes at 700.
  clock.advance(200);  // 500 and 600 fall while outside
  vep::testing::mouseMove(&button, 5, 5);
  clock.advance(100);  // 700 counts again
  vep::testing::mouseMove(&button, 60, 5);
  vep::testing::mouseUp(&button, mbLeft, 60, 5);  // released outside: no click
  EXPECT_EQ(clicks, (std::vector<uint64_t>{400, 700}));
}

TEST_F(RapidFire, ARaisingClickStopsTheRepeats) {
  button.OnClick = [this](TObject*) {
    clicks.push_back(clock.now());
    throw EAbort("stop");
  };
  vep::testing::mouseDown(&button, mbLeft, 5, 5);
  // The exception leaves through the clock's advance, and the repeat timer must be off by then, or
  // each later beat would raise again.
  EXPECT_THROW(clock.advance(450), EAbort);
  ASSERT_NE(button.RepeatTimer(), nullptr);
  EXPECT_FALSE(button.RepeatTimer()->Enabled());
  clock.advance(500);
  EXPECT_EQ(clicks, (std::vector<uint64_t>{400}));
  // The release clicks too, so the raising handler is removed first to keep its exception out of
  // the test.
  button.OnClick = nullptr;
  vep::testing::mouseUp(&button, mbLeft, 5, 5);
}

TEST_F(RapidFire, ARaisingReleaseClickStillEndsTheRepeats) {
  button.OnClick = [this](TObject*) {
    clicks.push_back(clock.now());
    // The repeat at 400 passes and only the release click at 450 raises, which shows that the
    // timer is stopped even when the handler does not return normally.
    if (clock.now() >= 450) throw EAbort("stop");
  };
  vep::testing::mouseDown(&button, mbLeft, 5, 5);
  clock.advance(450);
  EXPECT_THROW(vep::testing::mouseUp(&button, mbLeft, 5, 5), EAbort);
  ASSERT_NE(button.RepeatTimer(), nullptr);
  EXPECT_FALSE(button.RepeatTimer()->Enabled());
  button.OnClick = nullptr;
}

TEST_F(RapidFire, ScrollStyleBuildsAnArrowGlyphAndNoneRemovesIt) {
  const struct { TRzScrollStyle style; int w, h; } kCases[] = {
      {scsLeft, 9, 9}, {scsUp, 9, 6}, {scsRight, 9, 9}, {scsDown, 9, 6}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.style);
    button.SetScrollStyle(c.style);
    EXPECT_EQ(button.Glyph()->Width(), c.w);
    EXPECT_EQ(button.Glyph()->Height(), c.h);
  }
  // The loop leaves an arrow in place, so the empty glyph shows that it was removed.
  button.SetScrollStyle(scsNone);
  EXPECT_TRUE(button.Glyph()->Empty());
}

}  // namespace
