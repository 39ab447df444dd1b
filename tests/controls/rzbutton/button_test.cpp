/*
 * Drives TRzButton and TRzBitBtn through simulated keys and mouse events and checks their state,
 * the clicks they report and the pixels they paint. The fixture holds one form; add() puts buttons
 * on it whose click handlers append their names to a shared string, so a single comparison shows
 * which buttons fired and in what order. Drawing tests paint a button into a bitmap with paintTo
 * and read single pixels, after setting the state they want to see. Buttons that need no form,
 * focus or siblings are built without an owner. Positions and colours rest on the 75 x 25 size
 * that add() gives.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "controls/RzButton.h"
#include "platform/forms.h"
#include "platform/gdi.h"

namespace {

// Each test gets a new form and an empty click record, since googletest builds a new fixture
// object for every test.
class Buttons : public ::testing::Test {
 protected:
  void SetUp() override { form.SetBounds(0, 0, 300, 200); }
  // TearDown runs before the fixture's members are destroyed, so the mouse leaves while the form
  // and its buttons still exist.
  void TearDown() override { vep::testing::mouseLeaveAll(); }
  // A button on the form counting its clicks.
  template <class B = TRzButton>
  B* add(const char* name, int left, int top = 10) {
    // The form is passed as owner and the tests never delete these buttons themselves.
    auto* b = new B(&form);
    b->SetName(name);
    b->SetBounds(left, top, 75, 25);
    b->SetParent(&form);
    // The handler keeps the pointer, not the text, so the name must outlive the button; the tests
    // pass string literals.
    b->OnClick = [this, name](TObject*) { clicks += name; };
    return b;
  }
  TForm form{nullptr};
  std::string clicks;
};

TEST_F(Buttons, SpaceEnterAndEscape) {
  TRzButton* ok = add("O", 10);
  TRzButton* cancel = add("C", 100);
  TRzButton* other = add("X", 190);
  ok->SetDefault(true);
  cancel->SetCancel(true);
  form.HandleNeeded();
  EXPECT_TRUE(ok->Active());

  other->SetFocus();
  EXPECT_FALSE(ok->Active());  // a focused button is the one Enter presses
  EXPECT_TRUE(other->Active());
  vep::testing::keyPress(VK_SPACE, ' ');
  vep::testing::keyPress(VK_RETURN, '\r');
  vep::testing::keyPress(VK_ESCAPE, 27);
  // Space and Enter both went to the focused X, while Escape reached the cancel button C although
  // it had no focus.
  EXPECT_EQ(clicks, "XXC");

  clicks.clear();
  vep::testing::keyPress(VK_SPACE, ' ', {ssAlt});  // Alt+Space does not press the button
  EXPECT_FALSE(other->Pressed());
  // Pressing and releasing are sent separately to see the pushed state in between. The pair gives
  // one click.
  vep::testing::keyDown(VK_SPACE);
  EXPECT_TRUE(other->Pressed());
  vep::testing::keyUp(VK_SPACE);
  EXPECT_FALSE(other->Pressed());
  EXPECT_EQ(clicks, "X");

  // Back on a non-button control the default button is active again.
  TEdit edit(&form);
  edit.SetParent(&form);
  edit.SetFocus();
  EXPECT_TRUE(ok->Active());
  EXPECT_FALSE(other->Active());
  clicks.clear();
  vep::testing::keyPress(VK_RETURN, '\r');
  EXPECT_EQ(clicks, "O");
}

TEST_F(Buttons, DefaultChosenLaterTakesEnterAtOnce) {
  TRzButton* a = add("A", 10);
  TRzButton* b = add("B", 100);
  TEdit edit(&form);
  edit.SetParent(&form);
  form.HandleNeeded();
  edit.SetFocus();
  // With no default button, focus in the edit leaves every button inactive.
  ASSERT_FALSE(a->Active());
  a->SetDefault(true);  // the form re-runs its focus notification
  EXPECT_TRUE(a->Active());
  EXPECT_FALSE(b->Active());
  vep::testing::keyPress(VK_RETURN, '\r');
  EXPECT_EQ(clicks, "A");
}

TEST_F(Buttons, AcceleratorCharacterClicks) {
  TRzBitBtn* yes = add<TRzBitBtn>("Y", 10);
  TRzButton* other = add("X", 100);
  // The kind sets the caption "&Oui", so the accelerator is O although the handler records "Y".
  // Focus is put on the other button to show that the character finds its button without it; Q
  // belongs to no caption and clicks nothing.
  yes->SetKind(bkYes);
  other->SetFocus();
  vep::testing::keyPress('O', 'o');
  vep::testing::keyPress('Q', 'q');
  EXPECT_EQ(clicks, "Y");
  EXPECT_EQ(form.ModalResult, mrYes);
}

TEST_F(Buttons, ClickPassesTheModalResultToTheForm) {
  TRzButton* b = add("B", 10);
  b->SetModalResult(mrRetry);
  vep::testing::click(b, 5, 5);
  // The form receives the button's result and the click handler still runs.
  EXPECT_EQ(form.ModalResult, mrRetry);
  EXPECT_EQ(clicks, "B");
}

TEST_F(Buttons, DraggingOutReleasesThePushedLookAndReleasingOutsideDoesNotClick) {
  TRzButton* b = add("B", 10);
  vep::testing::mouseDown(b, mbLeft, 5, 5);
  EXPECT_TRUE(b->Pressed());
  EXPECT_TRUE(b->Focused());
  // The button is 75 wide, so x = 100 is outside. It still receives the move because the mouse
  // button went down on it.
  vep::testing::mouseMove(b, 100, 5);
  EXPECT_FALSE(b->Pressed());
  vep::testing::mouseMove(b, 6, 5);
  EXPECT_TRUE(b->Pressed());
  vep::testing::mouseMove(b, 100, 5);
  // The release comes outside, so no click follows, even though the button had been pushed again
  // in between.
  vep::testing::mouseUp(b, mbLeft, 100, 5);
  EXPECT_FALSE(b->Pressed());
  EXPECT_EQ(clicks, "");
  vep::testing::click(b, 5, 5);
  EXPECT_EQ(clicks, "B");
}

TEST_F(Buttons, GroupedButtonsShareOneDownState) {
  TRzButton* a = add("a", 10);
  TRzButton* b = add("b", 100);
  TRzButton* loose = add("l", 190);
  a->SetGroupIndex(1);
  b->SetGroupIndex(1);
  loose->SetDown(true);
  EXPECT_FALSE(loose->Down());  // an ungrouped button never stays down

  vep::testing::click(a, 5, 5);
  EXPECT_TRUE(a->Down());
  // The button stays down, but the click is still reported, which is why the record below reads
  // "aab".
  vep::testing::click(a, 5, 5);
  EXPECT_TRUE(a->Down());  // a down button cannot release itself
  vep::testing::click(b, 5, 5);
  EXPECT_TRUE(b->Down());
  EXPECT_FALSE(a->Down());
  EXPECT_EQ(clicks, "aab");

  // Setting it on b must reach a as well: further down, a can be raised with SetDown(false) though
  // the property was never set on a itself.
  b->SetAllowAllUp(true);  // announced to the group
  vep::testing::click(b, 5, 5);
  EXPECT_FALSE(b->Down());
  a->SetDown(true);
  a->SetDown(false);
  EXPECT_FALSE(a->Down());
}

TEST_F(Buttons, GroupMessageFromAStrangerIsIgnored) {
  TRzButton* a = add("a", 10);
  a->SetGroupIndex(1);
  a->SetDown(true);
  a->SetAllowAllUp(true);
  int stranger = 0;  // not a button: reading it as one would run past its end
  // The message carries its sender as a plain pointer, so the receiver has to find that pointer
  // among its siblings before it reads anything through it.
  a->Perform(RZM_GROUPDOWN, 1, LPARAM(&stranger));
  TRzButton outsider(nullptr);  // a button, but not one of the group's siblings
  outsider.SetGroupIndex(1);
  // The outsider has the same group index, is down and does not allow all up. If its message were
  // accepted, a would be raised and lose its own AllowAllUp.
  outsider.SetDown(true);
  a->Perform(RZM_GROUPDOWN, 1, LPARAM(&outsider));
  EXPECT_TRUE(a->Down());
  EXPECT_TRUE(a->AllowAllUp());
}

TEST_F(Buttons, KindTableSetsCaptionResultKeysAndGlyph) {
  const struct { TBitBtnKind kind; const char* caption; TModalResult result; bool isDefault, isCancel; } kRows[] = {
      {bkOK, "OK", mrOk, true, false},           {bkCancel, "Annuler", mrCancel, false, true},
      {bkHelp, "&Aide", mrNone, false, false},   {bkYes, "&Oui", mrYes, true, false},
      {bkNo, "&Non", mrNo, false, true},         {bkClose, "&Fermer", mrNone, false, false},
      {bkAbort, "Abandon", mrAbort, false, false}, {bkRetry, "&Retenter", mrRetry, false, false},
      {bkIgnore, "&Ignorer", mrIgnore, false, false}, {bkAll, "&Tous", mrAll, false, false},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.caption);
    TRzBitBtn b(nullptr);
    b.SetKind(r.kind);
    EXPECT_EQ(b.Kind(), r.kind);
    EXPECT_EQ(b.Caption(), r.caption);
    EXPECT_EQ(b.ModalResult(), r.result);
    EXPECT_EQ(b.Default(), r.isDefault);
    EXPECT_EQ(b.Cancel(), r.isCancel);
    // The kind pictures are 32 x 16, that is two square cells side by side.
    EXPECT_EQ(b.NumGlyphs(), 2);
    EXPECT_EQ(b.Glyph()->Width(), 32);
    EXPECT_EQ(b.Glyph()->Height(), 16);
    // Caption and settings follow from the kind alone, so neither has to be stored separately.
    EXPECT_FALSE(b.IsCaptionStored());
    EXPECT_FALSE(b.IsCustomStored());
  }
  TRzBitBtn b(nullptr);
  b.SetKind(bkOK);
  // bkOK stands for mrOk. Once the result no longer fits, the button reads as bkCustom; a glyph of
  // one's own has the same effect below.
  b.SetModalResult(mrCancel);
  EXPECT_EQ(b.Kind(), bkCustom);
  b.SetKind(bkCancel);
  TBitmap own(16, 16);
  b.SetGlyph(&own);
  EXPECT_EQ(b.Kind(), bkCustom);
  EXPECT_TRUE(b.IsCustomStored());
  FreeBitBtnKindGlyphs();
}

TEST_F(Buttons, SettingAKindAgainRestoresItsSettings) {
  TRzBitBtn b(nullptr);
  b.SetKind(bkOK);
  b.SetModalResult(mrNone);  // now reads bkCustom, though nobody asked yet
  // The same kind is set twice in a row. A setter that returned early because the kind had not
  // changed would leave the result at mrNone.
  b.SetKind(bkOK);
  EXPECT_EQ(b.Kind(), bkOK);
  EXPECT_EQ(b.ModalResult(), mrOk);
  FreeBitBtnKindGlyphs();
}

// Opens the scaling of a bit button to the tests.
struct ScaleProbe : TRzBitBtn {
  using TRzBitBtn::TRzBitBtn;
  using TRzBitBtn::ChangeScale;
};

TEST_F(Buttons, ScalingRoundsMarginAndSpacing) {
  // The new value is value * m / d: 3 * 1 / 2 = 1.5 becomes 2 and 5 * 1 / 2 = 2.5 becomes 3. A
  // margin of -1 is a marker for centring and not a distance, so it is left out of the scaling.
  const struct { int margin, spacing, m, d, margin2, spacing2; } kCases[] = {
      {2, 4, 3, 2, 3, 6},
      {3, 5, 1, 2, 2, 3},  // halves round up, as MulDiv does
      {-1, 4, 3, 2, -1, 6},  // centred placement stays centred
      {-1, 6, 1, 3, -1, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.margin);
    ScaleProbe b(nullptr);
    b.SetMargin(c.margin);
    b.SetSpacing(c.spacing);
    b.ChangeScale(c.m, c.d);
    EXPECT_EQ(b.Margin(), c.margin2);
    EXPECT_EQ(b.Spacing(), c.spacing2);
  }
}

TEST_F(Buttons, GlyphWidthChoosesTheNumberOfCells) {
  TRzBitBtn b(nullptr);
  // Width divided by height gives the cells: 64 / 16 = 4, but 80 / 16 = 5 is too many and counts
  // as 1. A width of 30 does not divide evenly and a height of 0 cannot divide at all; both read
  // 2, the count the 32 x 16 row set before them. The rows share one button, so their order
  // matters.
  const struct { int w, h, cells; } kCases[] = {{64, 16, 4}, {80, 16, 1}, {32, 16, 2}, {30, 16, 2}, {16, 0, 2}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.w);
    TBitmap g(c.w, c.h);
    b.SetGlyph(&g);
    EXPECT_EQ(b.NumGlyphs(), c.cells);
  }
  // The value -2 reads back as 2, while -1 is kept because it means centred placement.
  b.SetMargin(-2);
  EXPECT_EQ(b.Margin(), 2);
  b.SetMargin(-1);
  EXPECT_EQ(b.Margin(), -1);
}

// A two-cell glyph: cell 0 red, cell 1 blue, olive (the bottom-left pixel) transparent.
std::unique_ptr<TBitmap> twoCellGlyph() {
  // Each cell is 16 wide with an 8 x 8 square set in by 4. The blue square starts at 20 = 16 + 4,
  // so both squares lie at the same place within their cell and one test point serves for either.
  auto g = std::make_unique<TBitmap>(32, 16, pf24bit);
  TCanvas* c = g->Canvas();
  c->Brush()->SetColor(clOlive);
  c->FillRect(TRect(0, 0, 32, 16));
  c->Brush()->SetColor(clRed);
  c->FillRect(TRect(4, 4, 12, 12));
  c->Brush()->SetColor(clBlue);
  c->FillRect(TRect(20, 4, 28, 12));
  return g;
}

TEST_F(Buttons, BitButtonDrawsTheCellOfItsState) {
  TRzBitBtn* b = add<TRzBitBtn>("b", 10);
  // The temporary bitmap is gone after this statement, so the paints below depend on the button
  // having its own copy of the pixels.
  b->SetGlyph(twoCellGlyph().get());
  ASSERT_EQ(b->NumGlyphs(), 2);
  TRect r;
  b->GlyphRect(r);
  EXPECT_EQ(r.Width(), 16);
  EXPECT_EQ(r.Height(), 16);
  EXPECT_EQ(r.Left, 5 + 2);  // caption rectangle (inset 5) plus the margin
  TBitmap shot(1, 1);
  vep::testing::paintTo(b, shot);
  const TColorRef face = ColorToRGB(clBtnFace);
  // The point 8, 8 lies in the coloured square, which covers 4 to 11. The point 1, 1 lies in the
  // olive border and must show the button face.
  EXPECT_EQ(shot.GetPixelColor(r.Left + 8, r.Top + 8) & 0xFFFFFF, ColorToRGB(clRed));
  EXPECT_EQ(shot.GetPixelColor(r.Left + 1, r.Top + 1) & 0xFFFFFF, face);  // transparent corner

  b->SetEnabled(false);
  EXPECT_EQ(b->GlyphCell(), 1);
  vep::testing::paintTo(b, shot);
  EXPECT_EQ(shot.GetPixelColor(r.Left + 8, r.Top + 8) & 0xFFFFFF, ColorToRGB(clBlue));
  // With a single cell there is no separate disabled picture, so the button falls back to cell 0.
  b->SetNumGlyphs(1);
  EXPECT_EQ(b->GlyphCell(), 0);
}

TEST_F(Buttons, BitButtonTakesItsActionsImageAndAnswersItsGlyphsPalette) {
  TAction action(nullptr);
  action.SetCaption("Scan");
  action.SetImageIndex(3);
  TRzBitBtn* b = add<TRzBitBtn>("b", 10);
  b->SetAction(&action);
  EXPECT_EQ(b->Caption(), "Scan");
  EXPECT_EQ(b->ImageIndex(), 3);
  // The button follows later changes of its action, not just the values present when it was
  // assigned.
  action.SetImageIndex(5);
  EXPECT_EQ(b->ImageIndex(), 5);

  // From a form still loading, an image index of the button's own is kept.
  TRzBitBtn* own = add<TRzBitBtn>("o", 100);
  own->SetImageIndex(1);
  action.ComponentState.Include(csLoading);
  own->SetAction(&action);
  EXPECT_EQ(own->ImageIndex(), 1);
  // The loading flag is cleared again so that it cannot affect the rest of the test, which goes on
  // using the same action.
  action.ComponentState.Exclude(csLoading);

  // Clicked, the button still hands the form its modal result before the action runs.
  int runs = 0;
  action.OnExecute = [&](TObject*) { ++runs; };
  // The counting handler from add() is removed, so that the click runs the action, which is
  // counted here.
  b->OnClick = nullptr;
  b->SetModalResult(mrOk);
  b->Click();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(form.ModalResult, mrOk);

  EXPECT_EQ(b->GetPalette(), nullptr);  // a true-colour glyph has none
  TBitmap indexed(32, 16, pf8bit);
  // One entry with three different components at index 7 shows whether position and channel order
  // survive the way through the palette.
  PALETTEENTRY entry{10, 20, 30, 0};
  indexed.SetPaletteEntries(7, 1, &entry);
  b->SetGlyph(&indexed);
  HPALETTE palette = b->GetPalette();
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(GetObjectType(palette), OBJ_PAL);
  PALETTEENTRY read[256];
  EXPECT_EQ(GetPaletteEntries(palette, 0, 256, read), 256u);
  EXPECT_EQ(read[7], entry);
}

TEST_F(Buttons, ClassicLookBordersAndDownPattern) {
  TRzButton* plain = add("p", 10);
  TRzButton* def = add("d", 100);
  def->SetDefault(true);
  form.HandleNeeded();
  TBitmap shot(1, 1);
  vep::testing::paintTo(plain, shot);
  EXPECT_EQ(shot.GetPixelColor(0, 0) & 0xFFFFFF, ColorToRGB(clBtnHighlight));
  // The point 74, 24 is the last pixel of the 75 x 25 button, so the two checks cover opposite
  // corners of the border.
  EXPECT_EQ(shot.GetPixelColor(74, 24) & 0xFFFFFF, ColorToRGB(cl3DDkShadow));
  vep::testing::paintTo(def, shot);  // the active button gets the window-frame ring first
  EXPECT_EQ(shot.GetPixelColor(0, 0) & 0xFFFFFF, ColorToRGB(clWindowFrame));
  EXPECT_EQ(shot.GetPixelColor(1, 1) & 0xFFFFFF, ColorToRGB(clBtnHighlight));

  TRzButton* grouped = add("g", 190);
  grouped->SetGroupIndex(3);
  grouped->SetColor(0xC0C0C0);
  grouped->SetDown(true);
  vep::testing::paintTo(grouped, shot);
  // The down face is a pattern of two alternating colours, so neighbouring pixels differ. For the
  // face 0xC0C0C0 the second colour is 0x808080; for the white face below it is 0xC0C0C0.
  EXPECT_EQ(shot.GetPixelColor(10, 8) & 0xFFFFFF, 0x808080u);
  EXPECT_EQ(shot.GetPixelColor(11, 8) & 0xFFFFFF, 0xC0C0C0u);
  grouped->SetColor(clWhite);
  vep::testing::paintTo(grouped, shot);
  EXPECT_EQ(shot.GetPixelColor(10, 8) & 0xFFFFFF, 0xC0C0C0u);
}

TEST_F(Buttons, HotTrackLookRingsFaceAndMouseOverRing) {
  // Red occurs nowhere in the button's own colours, so a shade of it shows that a pixel was taken
  // from the parent.
  form.SetColor(clRed);
  TRzButton* b = add("h", 10);
  b->SetHotTrack(true);
  EXPECT_TRUE(b->ParentBehind());
  TBitmap shot(1, 1);
  vep::testing::paintTo(b, shot);
  // The bitmap is captured by reference, so the same helper reads the new picture after each
  // paintTo.
  auto at = [&](int x, int y) { return shot.GetPixelColor(x, y) & 0xFFFFFF; };
  EXPECT_EQ(at(0, 2), ColorToRGB(DarkenColor(clRed, 20)));    // outer ring from the parent's colour
  EXPECT_EQ(at(1, 1), ColorToRGB(DarkenColor(clRed, 20)));    // cut corner
  EXPECT_EQ(at(73, 23), ColorToRGB(LightenColor(clRed, 20)));
  EXPECT_EQ(at(74, 12), ColorToRGB(LightenColor(clRed, 20)));
  EXPECT_EQ(at(1, 2), ColorToRGB(cl3DDkShadow));              // inner ring in FrameColor
  EXPECT_EQ(at(10, 2), ColorToRGB(LightenColor(clBtnFace, 30)));  // gradient face, first row
  EXPECT_EQ(at(10, 21), ColorToRGB(DarkenColor(clBtnFace, 20)));
  EXPECT_EQ(at(10, 22), ColorToRGB(DarkenColor(clBtnFace, 30)));

  // The move sets the mouse-over state, which the next paint needs in order to draw the hot-track
  // ring.
  vep::testing::mouseMove(b, 30, 12);
  ASSERT_TRUE(b->MouseOver());
  vep::testing::paintTo(b, shot);
  EXPECT_EQ(at(10, 2), ColorToRGB(BlendColors(0xFFFFFF, b->HotTrackColor(), 190)));
  EXPECT_NE(at(4, 12), at(2, 12));  // the ring is two pixels deep, the face starts inside it

  // A disabled button drops the outer ring, so its edge pixels show the plain parent colour, and
  // its face is flat instead of a gradient.
  b->SetEnabled(false);
  vep::testing::paintTo(b, shot);
  EXPECT_EQ(at(0, 0), ColorToRGB(clRed));
  EXPECT_EQ(at(2, 1), ColorToRGB(LightenColor(clBtnShadow, 30)));
  EXPECT_EQ(at(1, 1), ColorToRGB(clRed));  // the inner ring's corners are cut too
  EXPECT_EQ(at(73, 23), ColorToRGB(clRed));
  EXPECT_EQ(at(10, 10), ColorToRGB(clBtnFace));
}

// Opens the caption rectangle to the tests.
struct LayoutProbe : TRzBitBtn {
  using TRzBitBtn::TRzBitBtn;
  using TRzBitBtn::CaptionRect;
};

TEST_F(Buttons, GlyphAndCaptionRectanglesByLayout) {
  // add() gives 75 x 25, so with an inset of 5 the caption area is 5, 5 to 70, 20. The expected
  // rectangles below start from that.
  LayoutProbe* b = add<LayoutProbe>("b", 10);
  TBitmap g(16, 16);
  b->SetGlyph(&g);
  ASSERT_EQ(b->NumGlyphs(), 1);
  // With the glyph on the left it starts at inset 5 plus margin 2 = 7, ends at 7 + 16 = 23, and
  // the caption begins after a spacing of 4, at 27. Across the other direction the glyph is
  // centred with halves rounded up: (25 - 16) / 2 = 4.5 gives 5. The last two layouts leave no
  // height for a caption in a button this low, so its bottom lies above its top; the rectangle is
  // returned that way and not cut to empty.
  const struct { TButtonLayout layout; TRect glyph, caption; } kCases[] = {
      {blGlyphLeft, {7, 5, 23, 21}, {27, 5, 70, 20}},
      {blGlyphRight, {52, 5, 68, 21}, {5, 5, 48, 20}},
      {blGlyphTop, {30, 7, 46, 23}, {5, 27, 70, 20}},
      {blGlyphBottom, {30, 2, 46, 18}, {5, 5, 70, -2}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.layout);
    b->SetLayout(c.layout);
    TRect r;
    b->GlyphRect(r);
    EXPECT_EQ(r, c.glyph);
    b->CaptionRect(r);
    EXPECT_EQ(r, c.caption);
  }
}

}  // namespace
