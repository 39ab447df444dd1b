// Several clipboard formats at once, and the font and colour dialogs' test hooks.
#include <gtest/gtest.h>

#include "platform/clipboarditems.h"
#include "platform/commondialogs.h"

namespace {

TEST(ClipboardItems, TextAndARegisteredFormatTravelTogether) {
  const TClipboardFormat memo = RegisterClipboardFormat("Text Memo Test");
  Clipboard()->SetAsText("old");
  // The zero inside the memo bytes must survive, so the data's length has to come from the vector
  // and not from a terminator.
  SetClipboardItems({{CF_TEXT, {'x', '\r', '\n', 0xC3, 0xA9}}, {memo, {'x', 0, 7}}});
  EXPECT_EQ(Clipboard()->AsText(), "x\r\n\xC3\xA9");
  EXPECT_TRUE(Clipboard()->HasFormat(memo));
  EXPECT_EQ(Clipboard()->GetData(memo), (std::vector<uint8_t>{'x', 0, 7}));

  SetClipboardItems({{memo, {1}}});  // a new set replaces the whole clipboard
  EXPECT_FALSE(Clipboard()->HasFormat(CF_TEXT));
  EXPECT_EQ(Clipboard()->GetData(memo), std::vector<uint8_t>{1});
}

TEST(CommonDialogs, HooksAnswerAndTheOffscreenPlatformCancels) {
  TFont font;
  TColor colour = clRed;
  // With no hook set, both dialogs answer false, as if cancelled, and the colour passed in stays
  // clRed.
  EXPECT_FALSE(ChooseFontDialog(font));
  EXPECT_FALSE(ChooseColorDialog(colour));
  EXPECT_EQ(colour, clRed);

  // A hook stands in for the user: it edits the caller's object through the reference, and
  // returning true accepts the choice.
  vep::testing::FontDialogHook = [](TFont& f) {
    f.SetHeight(-30);
    return true;
  };
  vep::testing::ColorDialogHook = [](TColor& c) {
    c = clBlue;
    return true;
  };
  EXPECT_TRUE(ChooseFontDialog(font));
  EXPECT_EQ(font.Height(), -30);
  EXPECT_TRUE(ChooseColorDialog(colour));
  EXPECT_EQ(colour, clBlue);
  // The hooks outlive this test, so they are cleared to let later dialogs cancel again.
  vep::testing::FontDialogHook = nullptr;
  vep::testing::ColorDialogHook = nullptr;
}

}  // namespace
