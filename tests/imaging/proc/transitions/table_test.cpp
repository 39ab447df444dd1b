// The table of transition effects and the block effects.
#include <gtest/gtest.h>

#include <string>

#include "tests/imaging/proc/transitions/fixture.h"

namespace {

using namespace transitiontest;

// Each effect number is its row index plus one, so inserting, dropping or swapping a row renumbers
// the effects behind it. The other tests call effects by literal number, such as 32 for Expand
// from Right at index 31, and depend on the order pinned here.
TEST(TransitionTable, NamesAndProceduresRowByRow) {
  // The fixed bound makes an extra name a compile error, but a missing one would only leave a null
  // pointer at the end, which the string comparison below cannot take. Change the bound and the
  // loop limit together with the list.
  const char* const kNames[187] = {
      "Cross Fade", "Fade Out", "Fade In", "Fade Out then In", "Wipe Left to Right", "Wipe Left to Right 2",
      "Wipe Right to Left", "Wipe Right to Left 2", "Wipe Top to Bottom", "Wipe Top to Bottom 2",
      "Wipe Bottom to Top", "Wipe Bottom to Top 2", "Slide from Top Left", "Slide from Top Right",
      "Slide from Bottom Left", "Slide from Bottom Right", "Push Left to Right", "Slide Out Left to Right",
      "Push Right to Left", "Slide Out Right to Left", "Push Top to Bottom", "Slide Out Top to Bottom",
      "Push Bottom to Top", "Slide Out Bottom to Top", "Random Points", "Random Boxes", "Wipe Out from Center",
      "Wipe In to Center", "Expand Out from Center", "Expand In to Center", "Expand from Left", "Expand from Right",
      "Expand from Top", "Expand from Bottom", "Expand from Top Left", "Expand from Top Right",
      "Expand from Bottom Left", "Expand from Bottom Right", "Expand in from Left", "Expand in from Right",
      "Expand in from Top", "Expand in from Bottom", "Expand in to Vertical Center", "Expand in to Horizon",
      "Expand in from Sides", "Expand in from Top and Bottom", "Expand out from Horizon",
      "Expand out from Vertical Center", "Wipe from Top Left", "Wipe from Top Right", "Wipe from Bottom Left",
      "Wipe from Bottom Right", "Wipe in from Top and Bottom", "Wipe from Horizon", "Wipe in from Sides",
      "Wipe out from Vertical Center", "Build up from Left", "Build up from Right", "Build up from Top",
      "Build up from Bottom", "Unroll from Left", "Unroll from Right", "Unroll from Top", "Unroll from Bottom",
      "Slide in from Left", "Slide in from Right", "Slide in from Top", "Slide in from Bottom", "Shrink to Top Left",
      "Shrink to Top Right", "Shrink to Bottom Left", "Shrink to Bottom Right", "Shrink to Center",
      "Quarters Wipe in to Center", "Quarters Expand to Center", "Quarters Slide in to Center",
      "Curved Wipe from Left", "Curved Wipe from Right", "Curved Wipe from Top", "Curved Wipe from Bottom",
      "Curved Wipe from Top Left", "Curved Wipe from Top Right", "Curved Wipe from Bottom Left",
      "Curved Wipe from Bottom Right", "Bars in from Left", "Bars in from Right", "Bars from Top", "Bars from Bottom",
      "Bars Left then Right", "Bars Right then Left", "Bars Top then Bottom", "Bars Bottom then Top",
      "Bars from both Sides", "Bars from Top and Bottom", "Shredded from Left", "Shredded from Right",
      "Shredded from Top", "Shredded from Bottom", "Shredded from Top and Left", "Shredded from Top and Right",
      "Shredded from Bottom and Left", "Shredded from Bottom and Right", "Shredded from Horizon and Left",
      "Shredded from Horizon and Right", "Shredded from Top and Vertical Center",
      "Shredded from Bottom and Vertical Center", "Shredded from Center", "Shredded to Center",
      "Shredded in to Horizon", "Shredded in to Vertical Center", "Shredded out from Horizon",
      "Shredded out from Vertical Center", "Expanding Rectangles", "Expanding Triangles", "Expanding Circles",
      "Expanding Diamonds", "Circular Wipe from Center", "Circular Wipe to Center", "Crisscross Wipe from Top Left",
      "Crisscross Wipe from Top Right", "Crisscross Wipe from Bottom Left", "Crisscross Wipe from Bottom Right",
      "Crisscross Wipe Bounce from Top Left", "Crisscross Wipe Bounce from Top Right",
      "Crisscross Wipe Bounce from Bottom Left", "Crisscross Wipe Bounce from Bottom Right",
      "Crisscross Wipe from Left Right and Top", "Crisscross Wipe from Left Right and Bottom",
      "Crisscross Wipe from Left Top and Bottom", "Crisscross Wipe from Top Left Right and Bottom",
      "Crisscross Wipe from Right Top and Bottom", "Crisscross Wipe from Bottom Left Top Right",
      "Wipe diagonal from Top Left", "Wipe diagonal from Top Right", "Wipe diagonal from Bottom Left",
      "Wipe diagonal from Bottom Right", "Diagonal Sweep Clockwise", "Diagonal Sweep Counter-Clockwise",
      "Sweep Clockwise", "Sweep Counter-Clockwise", "Starburst Clockwise", "Starburst Counter-Clockwise",
      "Rotational Rectangle Clockwise", "Rotational Rectangle Counter-Clockwise", "Rotational Star Clockwise",
      "Rotational Star Counter-Clockwise", "Speckled Wipe from Left", "Speckled Wipe from Right",
      "Speckled Wipe from Top", "Speckled Wipe from Bottom", "Push Left and Slide out", "Push Right and Slide out",
      "Push up and Slide out", "Push down and Slide out", "Push and Squeeze Left", "Push and Squeeze Right",
      "Push and Squeeze up", "Push and Squeeze down", "Horizontal Blinds", "Vertical Blinds",
      "Uneven Blinds from Left", "Uneven Blinds from Right", "Uneven Blinds from Top", "Uneven Blinds from Bottom",
      "Rectangles from the Left", "Rectangles from the Right", "Rectangles from the Top",
      "Rectangles from the Bottom", "Spiralling Rectangle Clockwise", "Spiralling Rectangle Counter-Clockwise",
      "Arrow Wipe from Left", "Arrow Wipe from Right", "Arrow Wipe from Top", "Arrow Wipe from Bottom",
      "Horizontal Bow Tie Wipe", "Vertical Bow Tie Wipe", "Diagonal Cross from Center", "Diagonal Cross to Center",
      "Zigzag Wipe from Horizon", "Zigzag Wipe from Vertical Center", "Diamond Wipe from Center",
      "Diamond Wipe to Center", "Diagonal Box Wipe", "Triangular Wipe", "Random Big Boxes", "Page Flip",
      "Page Flip 2",
  };
  for (int effect = 1; effect <= 187; ++effect) {
    SCOPED_TRACE(effect);
    const TEffect& row = IETransitionTable[size_t(effect - 1)];
    // With std::string on one side the characters are compared; two char pointers would be
    // compared by address.
    EXPECT_EQ(std::string(row.Name), kNames[effect - 1]);
    // The equality checks both directions: rows 1 to 30 must have no procedure and rows 31 to 187
    // must have one. Code that calls Proc directly, as tableFrame does, therefore has to start at
    // effect 31.
    EXPECT_EQ(row.Proc == nullptr, effect <= 30);  // the engine draws rows 1-30 itself
  }
}

// Red holds the column a pixel came from, so it shows how the target was scaled as well as where
// it landed. At 50 percent its 100 columns are squeezed into columns 50 to 99, two to one.
TEST(TransitionBlocks, ExpandFromRightSqueezesTheTargetIntoTheRightHalf) {
  auto f = tableFrame(32, 50);
  EXPECT_TRUE(showsPicture(*f, TRect(0, 0, 50, 50), kSourceBlue));
  for (int x = 50; x < 100; ++x) ASSERT_TRUE(fromTarget(*f, x, 20)) << x;
  // Column 50 stands for target columns 0 and 1, and column 99 for 98 and 99. The bounds accept
  // either column of the pair or a blend of both, since the canvas stretches in HALFTONE mode.
  EXPECT_LE(redAt(*f, 50, 20), 1);
  EXPECT_GE(redAt(*f, 99, 20), 97);
  // Strictly rising red rules out a mirrored target and repeated columns; at two to one, each step
  // should add about 2.
  for (int x = 51; x < 100; ++x) EXPECT_GT(redAt(*f, x, 20), redAt(*f, x - 1, 20)) << x;
}

TEST(TransitionBlocks, FullPercentShowsTheWholeTarget) {
  for (int effect = 31; effect <= 76; ++effect) {
    if (effect >= 61 && effect <= 64) continue;  // the unrolls end at 100 % with their roll
    SCOPED_TRACE(IETransitionTable[size_t(effect - 1)].Name);
    // The comparison is exact in red and green too, so a target that ends one pixel off or
    // slightly scaled fails even though its blue is right.
    EXPECT_TRUE(showsPicture(*tableFrame(effect, 100), TRect(0, 0, 100, 50), kTargetBlue));
  }
}

// The canvas starts as a copy of the source, so a procedure that draws nothing passes, while one
// that redraws the old frame must reproduce it pixel for pixel.
TEST(TransitionBlocks, ZeroPercentLeavesThePreviousFrame) {
  // Expanding, wiping, unrolling, shrinking and quarter effects draw nothing; the
  // sliding ones place the target just outside the frame.
  for (int effect = 31; effect <= 76; ++effect) {
    if (effect >= 57 && effect <= 60) continue;  // building up stretches a strip at once
    SCOPED_TRACE(IETransitionTable[size_t(effect - 1)].Name);
    EXPECT_TRUE(showsPicture(*tableFrame(effect, 0), TRect(0, 0, 100, 50), kSourceBlue));
  }
}

TEST(TransitionBlocks, PushesMoveWhatTheCanvasShows) {
  auto left = tableFrame(151, 30);  // Push Left and Slide out
  // At 30 percent of 100 columns the old frame has moved 30 to the left: column x shows source
  // column x + 30 up to 69, which shows 99, and the target's column 0 follows at 70.
  EXPECT_EQ(redAt(*left, 0, 5), 30);
  EXPECT_FALSE(fromTarget(*left, 69, 5));
  EXPECT_EQ(redAt(*left, 69, 5), 99);
  EXPECT_TRUE(fromTarget(*left, 70, 5));
  EXPECT_EQ(redAt(*left, 70, 5), 0);

  auto right = tableFrame(152, 30);  // the canvas read as it was, not as the copy overwrites it
  EXPECT_TRUE(fromTarget(*right, 29, 5));
  // The target enters with its right edge first: its columns 70 to 99 fill 0 to 29, so column 29
  // shows 99.
  EXPECT_EQ(redAt(*right, 29, 5), 99);
  EXPECT_EQ(redAt(*right, 30, 5), 0);
  // Source and destination overlap here. A plain left-to-right copy in place would already have
  // put column 0 into column 30 before reading it for column 60, giving red 0 instead of 30.
  EXPECT_EQ(redAt(*right, 60, 5), 30);
  EXPECT_EQ(redAt(*right, 99, 5), 69);

  auto down = tableFrame(154, 20);  // Push down and Slide out: SH = 10
  EXPECT_TRUE(fromTarget(*down, 5, 0));
  // Ten of the 50 rows are in, and they are the target's last ones, 40 to 49. Green holds the row,
  // so the top row reads 40, and the old frame's row 0 now lies at row 10.
  EXPECT_EQ(GetGValue(down->GetPixelColor(5, 0)), 40);
  EXPECT_FALSE(fromTarget(*down, 5, 10));
  EXPECT_EQ(GetGValue(down->GetPixelColor(5, 10)), 0);

  auto squeeze = tableFrame(156, 50);  // Push and Squeeze Right: the old frame halved on the right
  EXPECT_TRUE(fromTarget(*squeeze, 0, 5));
  // Only the old frame is squeezed. The target slides in at full size, so column 0 shows its
  // column 50.
  EXPECT_EQ(redAt(*squeeze, 0, 5), 50);
  EXPECT_FALSE(fromTarget(*squeeze, 50, 5));
  EXPECT_LE(redAt(*squeeze, 50, 5), 1);
  EXPECT_GE(redAt(*squeeze, 99, 5), 97);
}

// The turning edge lies at 100 minus the percentage: column 75 at 25 percent, 50 at 50 and 25 at
// 75. Right of the spine at column 50 the old page folds away first; after that the target's left
// half spreads out over the old one.
TEST(TransitionBlocks, PageFlipTurnsTheLeftHalfOver) {
  auto half = tableFrame(186, 50);  // the page stands upright: nothing new on the left
  EXPECT_TRUE(showsPicture(*half, TRect(0, 0, 50, 50), kSourceBlue));
  EXPECT_TRUE(showsPicture(*half, TRect(50, 0, 100, 50), kTargetBlue));

  auto early = tableFrame(186, 25);  // the old right half squeezed towards the spine
  // The old right half now fills only columns 50 to 74, so 70 still shows it and 80 already shows
  // the target.
  EXPECT_FALSE(fromTarget(*early, 70, 10));
  EXPECT_TRUE(fromTarget(*early, 80, 10));

  auto late = tableFrame(187, 75);  // edge at 25, drawn as a black line
  // Black can only come from the line: at this place the source has red 25 and green 10, and
  // target pixels have blue 200.
  EXPECT_EQ(late->GetPixelColor(25, 10), COLORREF(0));
  EXPECT_TRUE(fromTarget(*late, 30, 10));
  EXPECT_TRUE(showsPicture(*late, TRect(0, 0, 25, 50), kSourceBlue));
}

TEST(TransitionBlocks, UnrollShowsAMirroredRollAheadOfTheTarget) {
  auto f = tableFrame(61, 50);  // revealed 0..49, the roll 50..60
  EXPECT_TRUE(showsPicture(*f, TRect(0, 0, 50, 50), kTargetBlue));
  EXPECT_TRUE(fromTarget(*f, 55, 10));
  // Inside the roll red falls as x grows, the reverse of the flat target, where it rises with x.
  EXPECT_GT(redAt(*f, 51, 10), redAt(*f, 58, 10));  // mirrored
  // The check starts at 62, one column clear of the roll's end, and shows that nothing ahead of
  // the roll has been touched.
  EXPECT_TRUE(showsPicture(*f, TRect(62, 0, 100, 50), kSourceBlue));
}

}  // namespace
