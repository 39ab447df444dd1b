// The thread's failure slot: the first reason of an operation wins, later ones
// follow as context, an operation starts afresh, nested ones do not.
#include "platform/failures.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

using vep::detail::FailureScope;
using vep::detail::FailureSlot;

// Looked up on each call, so code running on another thread reaches that thread's slot.
FailureSlot& slot() { return FailureSlot::current(); }

TEST(FailureSlot, TheFirstReasonOfAnOperationWinsAndLaterOnesFollow) {
  const FailureScope operation;
  slot().keep("PNG: CRC mismatch in IDAT");
  // The formatted text equals the literal kept next, which makes that one the repeat.
  slot().record("ICO: the PNG image at offset %u", 22u);
  slot().keep("ICO: the PNG image at offset 22");  // a repeat adds nothing
  slot().keep("");                                 // neither does an empty reason
  EXPECT_EQ(slot().reason(), "PNG: CRC mismatch in IDAT");
  ASSERT_EQ(slot().context().size(), 1u);
  EXPECT_EQ(slot().text(), "PNG: CRC mismatch in IDAT; then ICO: the PNG image at offset 22");
  // A failing loop cannot grow the text without end.
  for (int i = 0; i < 100; ++i) slot().record("row %d", i);
  // The hundred rows all differ, so it is a limit on the context that holds them back, not the
  // check for repeats.
  EXPECT_LE(slot().context().size(), 4u);
  EXPECT_EQ(slot().reason(), "PNG: CRC mismatch in IDAT");
}

TEST(FailureSlot, AStepQuotingTheReasonTakesItsPlace) {
  const FailureScope operation;
  slot().keep("GIF LZW: code 7 above the next free code 6");
  slot().keep("GIF: the frame is short");
  // This text contains the first reason in full, so it replaces that reason instead of repeating
  // it as context. The short frame stays behind it.
  slot().keep("GIF: the LZW data of the frame was refused: GIF LZW: code 7 above the next free code 6");
  EXPECT_EQ(slot().text(),
            "GIF: the LZW data of the frame was refused: GIF LZW: code 7 above the next free code 6; then GIF: the "
            "frame is short");
}

TEST(FailureSlot, OnlyTheOutermostOperationStartsAfresh) {
  {
    // Leaving the scope does not empty the slot; "stale" remains until the next outermost scope
    // opens.
    const FailureScope first;
    slot().keep("stale");
  }
  {
    const FailureScope outer;
    EXPECT_TRUE(slot().empty()) << "a reason of an earlier operation never shows";
    slot().keep("the outer step failed");
    {
      const FailureScope inner;  // a codec called by another
      EXPECT_EQ(slot().reason(), "the outer step failed");
      slot().clearOutsideOperation();
      EXPECT_FALSE(slot().empty()) << "an entry point's clear is no clear inside an operation";
      slot().keep("the inner step failed");
    }
    EXPECT_EQ(slot().text(), "the outer step failed; then the inner step failed");
  }
  // The reason outlives its operation so that a caller can still ask for it. With no scope open,
  // clearOutsideOperation() now does clear.
  EXPECT_EQ(slot().reason(), "the outer step failed") << "read after the operation";
  slot().clearOutsideOperation();
  EXPECT_TRUE(slot().empty());
}

TEST(FailureSlot, OutsideAnOperationEachReasonStandsAlone) {
  // Reasons outlast their scopes, so an earlier test on this thread may have left some.
  slot().clear();
  slot().keep("AVI: frame 9 of 4");
  // With no operation open, this replaces the earlier reason instead of following it.
  slot().keep("AVI: no stream");
  EXPECT_EQ(slot().text(), "AVI: no stream");
}

TEST(FailureSlot, ATriedStepsReasonsCanBeForgotten) {
  const FailureScope operation;
  {
    const FailureSlot::Mark before = slot().mark();
    slot().keep("thumbnail: no EXIF block");
    slot().keep("thumbnail: no IFD1");
    slot().forgetSince(before);
    EXPECT_TRUE(slot().empty());
  }
  slot().keep("first");
  const FailureSlot::Mark before = slot().mark();
  slot().keep("tried");
  // Drops only what came after the mark: "first" stays the reason, and "second" becomes its
  // context.
  slot().forgetSince(before);
  slot().keep("second");
  EXPECT_EQ(slot().text(), "first; then second");
}

TEST(FailureSlot, EachThreadHasItsOwn) {
  const FailureScope operation;
  slot().keep("here");
  std::string there;
  std::thread([&] {
    // Read before a scope opens here, so an empty text comes from the thread's own slot and not
    // from a fresh start.
    there = slot().text();
    const FailureScope other;
    slot().keep("there");
  }).join();
  EXPECT_EQ(there, "");
  // The other thread opened a scope and kept a reason, and neither touched this slot.
  EXPECT_EQ(slot().text(), "here");
}

}  // namespace
