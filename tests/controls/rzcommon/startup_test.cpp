// The library's start with the program and its shut-down, unit by unit.
#include <gtest/gtest.h>

#include "controls/RzButton.h"
#include "controls/RzCommon.h"
#include "platform/comobj.h"
#include "platform/dialogs.h"

namespace {

using vep::testing::comInitializeDepth;
using vep::testing::oleInitializeDepth;

TEST(LibraryStartUp, StartsWithTheProgramAndTheLastShutDownUndoesEveryUnit) {
  ASSERT_EQ(rz::detail::libraryStartCount(), 1);
  const int com = comInitializeDepth(), ole = oleInitializeDepth();
  EXPECT_GE(com, 1);
  EXPECT_GE(ole, 1);
  const rz::detail::ShellSettings& shell = rz::detail::shellSettings();
  EXPECT_EQ(shell.idListClipboardFormat, RegisterClipboardFormat("Shell IDList Array"));
  EXPECT_NE(shell.idListClipboardFormat, 0u);
  EXPECT_EQ(shell.mouseHoverTime, 400u);
  EXPECT_EQ(shell.mouseHoverWidth, 4u);
  EXPECT_EQ(shell.mouseHoverHeight, 4u);
  EXPECT_EQ(shell.commonControlsVersion, 0u);  // no version resource to read here
  EXPECT_EQ(shell.shellVersion, 0u);
  EXPECT_TRUE(FullColorDisplay);

  // A start while started, and its shut-down, change nothing.
  rz::detail::startLibraryUnits();
  EXPECT_EQ(comInitializeDepth(), com);
  EXPECT_EQ(oleInitializeDepth(), ole);
  ASSERT_NE(BitBtnKindGlyph(bkOK), nullptr);
  rz::detail::finishLibraryUnits();
  EXPECT_EQ(rz::detail::cachedKindGlyphCount(), 1);

  // The last shut-down ends both object libraries once and frees the cached glyphs; a shut-down
  // too many is ignored.
  rz::detail::finishLibraryUnits();
  rz::detail::finishLibraryUnits();
  EXPECT_EQ(rz::detail::libraryStartCount(), 0);
  EXPECT_EQ(comInitializeDepth(), com - 1);
  EXPECT_EQ(oleInitializeDepth(), ole - 1);
  EXPECT_EQ(rz::detail::cachedKindGlyphCount(), 0);

  // Started again, as the program had it.
  rz::detail::startLibraryUnits();
  EXPECT_EQ(rz::detail::libraryStartCount(), 1);
  EXPECT_EQ(comInitializeDepth(), com);
  EXPECT_EQ(oleInitializeDepth(), ole);
}

}  // namespace
