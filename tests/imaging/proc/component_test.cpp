// The processing component: attachment, pixel-format check, finish events,
// and undo and redo.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/proc/varadivproc.h"
#include "imaging/view/varadivview.h"
#include "platform/extctrls.h"

namespace {

// Each case gives the component a fresh 4 by 3 bitmap and checks both the answer and the format
// the bitmap has afterwards, since a successful check may convert the caller's own image.
TEST(ProcComponent, PixelFormatCheckConvertsWhenAllowed) {
  const struct {
    const char* name;
    TIEPixelFormat start;
    // A set of 0 stands for no restriction, not for nothing allowed: the CMYK case passes with it
    // and stays CMYK.
    TIEPixelFormatSet allowed;
    bool autoConvert, result;
    TIEPixelFormat after;
  } kCases[] = {
      {"allowed as it is", ie8g, ieFormatSet({ie8g}), true, true, ie8g},
      {"every format allowed", ieCMYK, 0, true, true, ieCMYK},
      {"palette image to 24-bit", ie8p, ieFormatSet({ie24RGB}), true, true, ie24RGB},
      {"no conversion when switched off", ie8p, ieFormatSet({ie24RGB}), false, false, ie8p},
      {"1-bit found by the scan from the top", ie24RGB, ieFormatSet({ie1g}), true, true, ie1g},
      {"preference order: CMYK before 48-bit", ie24RGB, ieFormatSet({ieRGB48, ieCMYK}), true, true, ieCMYK},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TIEBitmap image(4, 3, c.start);
    image.Fill(0);
    // Declared after the bitmap it points to, so it is destroyed first and never holds a dangling
    // pointer.
    std::unique_ptr<TVaradIvProc> proc(TVaradIvProc::CreateFromBitmap(&image));
    proc->AutoConvertFormat = c.autoConvert;
    EXPECT_EQ(proc->CheckPixelFormat(c.allowed), c.result);
    EXPECT_EQ(image.GetPixelFormat(), c.after);
  }
  std::unique_ptr<TVaradIvProc> none(TVaradIvProc::CreateFromBitmap(nullptr));
  EXPECT_FALSE(none->CheckPixelFormat(0)) << "no bitmap, no operation";
}

TEST(ProcComponent, GivenBitmapStaysTheCallers) {
  auto* image = new TIEBitmap(4, 4, ie24RGB);
  {
    // The inner scope ends the component's life before the bitmap is used again, which is what
    // puts the ownership rule to the test.
    std::unique_ptr<TVaradIvProc> proc(TVaradIvProc::CreateFromBitmap(image));
    EXPECT_FALSE(proc->AutoUndo);
    EXPECT_EQ(proc->AttachedIEBitmap(), image);
  }
  EXPECT_EQ(image->GetWidth(), 4);  // ASan reports a use after free here if the component freed it
  delete image;
}

TEST(ProcComponent, FinishReportsOneHundredBeforeTheFinishEvent) {
  TIEBitmap image(4, 4, ie24RGB);
  std::unique_ptr<TVaradIvProc> proc(TVaradIvProc::CreateFromBitmap(&image));
  // Both handlers write to one list, so the comparison proves their order and that each ran
  // exactly once.
  std::vector<std::string> events;
  proc->OnProgress = [&](TObject*, int per) { events.push_back(std::to_string(per)); };
  proc->OnFinishWork = [&](TObject*) { events.push_back("finish"); };
  proc->DoFinishWork();
  EXPECT_EQ(events, (std::vector<std::string>{"100", "finish"}));
}

// A false result still fills in the bounds. Callers can process the returned rectangle without a
// separate path for the unselected case; its right and bottom edges are exclusive, 7 and 5 for a 7
// by 5 image.
TEST(ProcComponent, SelectionOfAViewWithoutOneIsTheWholeImage) {
  TVaradIvView view(nullptr);
  view.GetIEBitmap()->Allocate(7, 5, ie24RGB);
  view.Update();
  TVaradIvProc* proc = view.GetProc();
  int x1, y1, x2, y2, count;
  const TPoint* points;
  TIEMask* mask;
  EXPECT_FALSE(proc->GetSelection(x1, y1, x2, y2, points, count, mask));
  EXPECT_EQ(mask, view.SelectionMask());
  EXPECT_EQ(x1, 0);
  EXPECT_EQ(x2, 7);
  EXPECT_EQ(y2, 5);
}

TEST(ProcComponent, SelectionOfAViewHandsOutItsPolygon) {
  TVaradIvView view(nullptr);
  view.SetLegacyBitmap(false);
  view.GetIEBitmap()->Allocate(20, 10, ie24RGB);
  view.Update();
  view.SelectionBase = iesbBitmap;
  view.AddSelectionPoint(2, 1);
  view.AddSelectionPoint(9, 1);
  view.AddSelectionPoint(9, 6);
  view.EndSelect();
  ASSERT_TRUE(view.Selected());
  TVaradIvProc* proc = view.GetProc();
  int x1, y1, x2, y2, count;
  const TPoint* points;
  TIEMask* mask;
  ASSERT_TRUE(proc->GetSelection(x1, y1, x2, y2, points, count, mask));
  EXPECT_EQ(mask, view.SelectionMask());
  EXPECT_EQ(x1, mask->X1);
  // The mask's X2 is the last column inside it, while GetSelection returns the column after that,
  // hence the added 1.
  EXPECT_EQ(x2, mask->X2 + 1);
  ASSERT_EQ(count, 3);
  ASSERT_NE(points, nullptr);
  EXPECT_EQ(points[0], (TPoint{2, 1}));
  EXPECT_EQ(points[1], (TPoint{9, 1}));
  EXPECT_EQ(points[2], (TPoint{9, 6}));

  view.Deselect();
  // With the selection gone, the count and the pointer must be reset too, or a caller could go on
  // reading the old polygon.
  EXPECT_FALSE(proc->GetSelection(x1, y1, x2, y2, points, count, mask));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(points, nullptr);
}

// A selection-aware operation on a view with a selection changes the pixels
// inside the mask only: those outside it, inside the mask's bounding box too,
// keep their colour (and the alpha channel stays as it was), and one undo
// brings the whole image back.
TEST(ProcComponent, SelectionOperationsChangeOnlyTheSelectedPixels) {
  auto grey = [](TIERGB c) {
    // Integer weights with a truncating division by 100. The expected value has to match the
    // operation's grey exactly, because the comparison below allows no tolerance.
    auto v = uint8_t((c.r * IEGrayWeightRed + c.g * IEGrayWeightGreen + c.b * IEGrayWeightBlue) / 100);
    return IEMakeRGB(v, v, v);
  };
  const TIERGB cyan = IEMakeRGB(0, 255, 255), white = IEMakeRGB(255, 255, 255), black = IEMakeRGB(0, 0, 0);
  // One row for each operation and pixel layout. The 1-bit rows show how a fill colour is reduced
  // to a bit: white sets white, while cyan is expected to come out black.
  const struct {
    const char* name;
    TIEPixelFormat format;
    bool triangle, alpha;
    std::function<void(TVaradIvProc&)> op;
    // Maps a selected pixel's colour before the operation to the colour it must have afterwards;
    // pixels outside the mask are expected to be unchanged.
    std::function<TIERGB(TIERGB)> inside;
  } kCases[] = {
      {"fill, rectangle", ie24RGB, false, false, [&](TVaradIvProc& p) { p.Fill(cyan); }, [&](TIERGB) { return cyan; }},
      {"fill, triangle, alpha kept", ie24RGB, true, true, [&](TVaradIvProc& p) { p.Fill(cyan); },
       [&](TIERGB) { return cyan; }},
      {"fill of 1-bit, off byte bounds", ie1g, false, false, [&](TVaradIvProc& p) { p.Fill(white); },
       [&](TIERGB) { return white; }},
      {"fill of 1-bit with black, triangle", ie1g, true, false, [&](TVaradIvProc& p) { p.Fill(cyan); },
       [&](TIERGB) { return black; }},
      {"grey, rectangle", ie24RGB, false, false, [&](TVaradIvProc& p) { p.ConvertToGray(); }, grey},
      {"grey, triangle", ie24RGB, true, false, [&](TVaradIvProc& p) { p.ConvertToGray(); }, grey},
      {"grey of a palette image, converted first", ie8p, true, false,
       [&](TVaradIvProc& p) { p.ConvertToGray(); }, grey},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TVaradIvView view(nullptr);
    view.SetLegacyBitmap(false);
    TIEBitmap* image = view.GetIEBitmap();
    // A width of 29 is no multiple of 8, so the last byte of a 1-bit row is only partly used (3
    // full bytes and 5 bits).
    ASSERT_TRUE(image->Allocate(29, 13, c.format));
    // The casts wrap at 256, so the red ramp starts again several times: entry 40 gets 40 * 7 =
    // 280, stored as 24. Neighbouring indexes thus differ clearly in colour.
    if (c.format == ie8p)
      for (int i = 0; i < 256; ++i) image->SetPaletteColor(i, IEMakeRGB(uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3)));
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < 29; ++x) {
        // Each format gets a pattern that varies in both directions, so that a pixel written to
        // the wrong place would show up as a wrong colour instead of blending into a flat area.
        if (c.format == ie1g)
          IESetBit(image->GetScanline(y), x, (x + y) % 3 == 0);
        else if (c.format == ie8p)
          image->SetPixel8(x, y, uint8_t(x * 13 + y * 5));
        else
          image->SetPixelRGB(x, y, IEMakeRGB(uint8_t(x * 9), uint8_t(y * 19), uint8_t(x * y + 40)));
      }
    if (c.alpha)
      for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 29; ++x) image->GetAlphaChannel()->SetPixel8(x, y, uint8_t(x * 8 + y));
    view.Update();
    view.SelectionBase = iesbBitmap;
    if (c.triangle) {
      // A slanted triangle leaves unselected pixels inside its own bounding box, which an
      // operation working on the box alone would change.
      view.AddSelectionPoint(3, 1);
      view.AddSelectionPoint(26, 2);
      view.AddSelectionPoint(5, 11);
      view.EndSelect();
    } else {
      // The left edge at x = 3 lies inside a byte of a 1-bit row, so the fill has to preserve the
      // bits that share that byte.
      view.Select(3, 2, 20, 9, 0);
    }
    ASSERT_TRUE(view.Selected());
    TIEMask* mask = view.SelectionMask();
    ASSERT_FALSE(mask->IsEmpty());

    std::vector<TIERGB> before;
    std::vector<uint8_t> alphaBefore;
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < 29; ++x) {
        // Read as RGB whatever the storage, so the values stay comparable when the operation
        // converts the palette image to another format.
        before.push_back(image->GetPixelAsRGB(x, y));
        if (c.alpha) alphaBefore.push_back(image->GetAlphaChannel()->GetPixel8(x, y));
      }
    TVaradIvProc* proc = view.GetProc();
    ASSERT_TRUE(proc->AutoUndo);
    c.op(*proc);

    // Asked for again after the operation, so the checks read the bitmap the view holds now and
    // don't depend on the earlier pointer.
    image = view.GetIEBitmap();
    int changed = 0, kept = 0, wrong = 0;
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < 29; ++x) {
        const TIERGB was = before[size_t(y) * 29 + size_t(x)];
        const bool selected = mask->GetPixel(x, y) != 0;
        const TIERGB want = selected ? c.inside(was) : was;
        const TIERGB got = image->GetPixelAsRGB(x, y);
        (selected ? changed : kept) += 1;
        // The counter goes up for every mismatch, but only the first five are described, which
        // keeps a completely wrong picture from flooding the log.
        if (!(got == want) && wrong++ < 5)
          ADD_FAILURE() << "pixel " << x << "," << y << (selected ? " (selected)" : " (not selected)") << ": "
                        << int(got.r) << "/" << int(got.g) << "/" << int(got.b) << ", wanted " << int(want.r) << "/"
                        << int(want.g) << "/" << int(want.b);
        if (c.alpha) {
          EXPECT_EQ(image->GetAlphaChannel()->GetPixel8(x, y), alphaBefore[size_t(y) * 29 + size_t(x)]);
        }
      }
    EXPECT_EQ(wrong, 0);
    // Both groups must be non-empty; a mask covering nothing or the whole image would make the
    // comparison above prove only half of the rule.
    EXPECT_GT(changed, 0);
    EXPECT_GT(kept, 0);

    // A single call has to take back the format conversion of the palette case as well as the
    // pixel changes.
    proc->Undo();
    image = view.GetIEBitmap();
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < 29; ++x)
        if (!(image->GetPixelAsRGB(x, y) == before[size_t(y) * 29 + size_t(x)]) && wrong++ < 5)
          ADD_FAILURE() << "undo left pixel " << x << "," << y << " changed";
  }
}

TEST(ProcComponent, DialogPageIndexesEmptyThePreviewCache) {
  TVaradIvProc proc(nullptr);
  TIPDialogParams& params = proc.DialogParams();
  for (int which = 0; which < 4; ++which) {
    SCOPED_TRACE(which);
    EXPECT_EQ(params.PageIndex(which), -1);
    // Filled anew in each round, so the empty cache found afterwards is the work of this round's
    // SetPageIndex.
    params.PreviewCache.WriteBuffer("cached", 6);
    // Stores 2 to 5 for the indexes 0 to 3: none equals the default -1 and no two are alike, so a
    // value kept in the wrong slot would be noticed.
    params.SetPageIndex(which, which + 2);
    EXPECT_EQ(params.PageIndex(which), which + 2);
    EXPECT_EQ(params.PreviewCache.Size(), 0);
  }
  params.PreviewCache.WriteBuffer("cached", 6);
  // Only 0 to 3 are page indexes. A write to another one is ignored, reads back as -1 and leaves
  // the six cached bytes in place.
  params.SetPageIndex(4, 7);  // no such page index
  EXPECT_EQ(params.PageIndex(4), -1);
  EXPECT_EQ(params.PreviewCache.Size(), 6);
  params.SetDefaults();
  EXPECT_EQ(params.PageIndex(3), -1);
  EXPECT_EQ(params.PreviewCache.Size(), 0);
}

TEST(ProcComponent, ViewGoneLeavesAnEmptyBitmapOfItsOwn) {
  TVaradIvProc proc(nullptr);
  auto* view = new TVaradIvView(nullptr);
  view->GetIEBitmap()->Allocate(3, 3, ie24RGB);
  proc.SetAttachedVaradIv(view);
  EXPECT_EQ(proc.AttachedIEBitmap(), view->GetIEBitmap());
  // The view goes while still attached. The component must drop its pointers to the view and to
  // the view's bitmap, as both are used right after.
  delete view;
  EXPECT_EQ(proc.AttachedVaradIv(), nullptr);
  ASSERT_NE(proc.AttachedIEBitmap(), nullptr);
  EXPECT_TRUE(proc.AttachedIEBitmap()->IsEmpty());
  proc.Fill(IEMakeRGB(1, 2, 3));  // nothing to fill, nothing freed is touched
}

// An image control: the component works on its picture's bitmap, sees changes
// made to it from outside, follows the picture to a bitmap it was given since
// (the old one is freed by then), and lets go when the control goes.
TEST(ProcComponent, ImageControlPictureIsSeenFollowedAndLetGo) {
  auto* control = new TImage(nullptr);
  // This pointer is good only until the picture is given another bitmap; the code below fetches
  // the current one again after each change.
  TBitmap* picture = control->Picture()->Bitmap();
  picture->SetPixelFormat(pf24bit);
  picture->SetSize(4, 2);
  TVaradIvProc proc(nullptr);
  proc.AutoUndo = true;
  proc.SetAttachedTImage(control);
  EXPECT_EQ(proc.AttachedTImage(), control);
  picture->SetSize(6, 2);  // changed from outside: the next operation sees it
  // Cleared first, so that a set flag after the fill can only come from the component's refresh.
  picture->SetModified(false);
  proc.Fill(IEMakeRGB(0, 0, 255));
  EXPECT_EQ(proc.AttachedIEBitmap()->GetWidth(), 6);
  // COLORREF keeps blue in the high byte and red in the low one, so the blue fill reads as
  // 0xFF0000. Column 5 exists only since the picture was widened from 4 to 6.
  EXPECT_EQ(picture->GetPixelColor(5, 1), COLORREF(0xFF0000));
  EXPECT_TRUE(picture->Modified()) << "the refresh repaints the picture";

  TBitmap other(7, 3, pf24bit);
  control->Picture()->SetBitmap(&other);  // frees the bitmap the component encapsulated
  TBitmap* now = control->Picture()->Bitmap();
  proc.Undo();  // ASan reports a use after free here if the old bitmap were still used
  EXPECT_EQ(now->Width(), 6) << "the state before the fill went into the bitmap the picture holds now";
  // The picture takes a copy: the undo made its bitmap 6 wide, yet assigning the same source again
  // gives a width of 7.
  control->Picture()->SetBitmap(&other);
  now = control->Picture()->Bitmap();
  proc.Fill(IEMakeRGB(0, 255, 0));
  EXPECT_EQ(proc.AttachedIEBitmap()->GetWidth(), 7);
  EXPECT_EQ(now->GetPixelColor(6, 2), COLORREF(0x00FF00));

  // Set to no view, the component works on an empty bitmap of its own, the picture left alone.
  proc.SetAttachedVaradIv(nullptr);
  EXPECT_EQ(proc.AttachedTImage(), nullptr);
  proc.Fill(IEMakeRGB(255, 0, 0));
  EXPECT_TRUE(proc.AttachedIEBitmap()->IsEmpty());
  // Still green after the red fill, so that fill didn't reach the picture of the control let go
  // before.
  EXPECT_EQ(now->GetPixelColor(6, 2), COLORREF(0x00FF00));
  // Attached once more so that the control is deleted while the component is using it.
  proc.SetAttachedTImage(control);

  delete control;
  EXPECT_EQ(proc.AttachedTImage(), nullptr);
  EXPECT_TRUE(proc.AttachedIEBitmap()->IsEmpty()) << "nothing of the gone picture is read again";

  // Letting go of an image control while a view is attached leaves the view's image alone.
  TVaradIvView view(nullptr);
  view.GetIEBitmap()->Allocate(3, 3, ie24RGB);
  proc.SetAttachedVaradIv(&view);
  proc.SetAttachedTImage(nullptr);
  EXPECT_EQ(view.GetIEBitmap()->GetWidth(), 3);
  // The view's image keeps its size, but the component no longer works on it: clearing the image
  // control ends the use of the view's bitmap too.
  EXPECT_NE(proc.AttachedIEBitmap(), view.GetIEBitmap());
}

// ---------------------------------------------------------------------------
// Undo and redo

struct UndoFixture : testing::Test {
  // Must be declared before the component, which holds a pointer to it: members are built in this
  // order and destroyed in reverse.
  TIEBitmap image{6, 4, ie24RGB};
  std::unique_ptr<TVaradIvProc> proc{TVaradIvProc::CreateFromBitmap(&image)};
  int saves = 0;
  void SetUp() override {
    image.Fill(clBlack);
    // A component made from a bitmap starts with automatic undo off. Once it is on, each operation
    // saves the image before changing it.
    proc->AutoUndo = true;
    proc->OnSaveUndo = [this](TObject*, uint8_t) { ++saves; };
  }
  TIERGB pixel() { return image.GetPixelRGB(0, 0); }
};

TEST_F(UndoFixture, LimitKeepsTheNewestEntries) {
  proc->Fill(IEMakeRGB(255, 0, 0));
  proc->Fill(IEMakeRGB(0, 255, 0));
  EXPECT_EQ(proc->UndoCount(), 1) << "the default limit is 1";
  EXPECT_EQ(proc->UndoCaptions(0), "Fill");
  // Black was pushed out by the limit of 1, so the entry left is the red state saved before the
  // green fill. Undo restores it without removing it, which is why three entries are counted
  // below.
  proc->Undo();
  EXPECT_EQ(pixel(), IEMakeRGB(255, 0, 0));
  proc->SetUndoLimit(3);
  proc->Fill(IEMakeRGB(0, 0, 255));
  proc->Resample(3, 2, rfTriangle);
  EXPECT_EQ(proc->UndoCount(), 3);
  EXPECT_EQ(proc->UndoCaptions(0), "Resample 3,2");
  EXPECT_EQ(proc->GetUndoSource(0), ieuImage);
  EXPECT_EQ(proc->GetUndoSource(-1), ieuUnknown);
  EXPECT_EQ(proc->GetUndoSource(3), ieuUnknown);
  // Index 0 is the newest entry. Here 0 holds the blue image before the resample and 1 the red one
  // before the blue fill, still 6 pixels wide.
  proc->UndoAt(1);
  EXPECT_EQ(pixel(), IEMakeRGB(255, 0, 0));
  EXPECT_EQ(image.GetWidth(), 6);
  proc->ClearUndoAt(0);
  EXPECT_EQ(proc->UndoCaptions(0), "Fill");
  proc->ClearUndoAt(5);  // outside: nothing
  EXPECT_EQ(proc->UndoCount(), 2);
}

TEST_F(UndoFixture, ZeroOrNegativeLimitSavesNothingAndTellsNobody) {
  for (int limit : {0, -3}) {
    SCOPED_TRACE(limit);
    // Reset for each limit so that a stray event is blamed on the right one.
    saves = 0;
    proc->SetUndoLimit(limit);
    proc->Fill(IEMakeRGB(9, 9, 9));
    EXPECT_EQ(image.GetPixelRGB(5, 3), IEMakeRGB(9, 9, 9)) << "the operation still runs";
    EXPECT_EQ(proc->UndoCount(), 0);
    EXPECT_EQ(saves, 0);
  }
}

TEST_F(UndoFixture, UndoKeepsItsEntryAndRedoBringsBackTheLaterState) {
  proc->Fill(IEMakeRGB(255, 0, 0));
  // Off from here on, so the later fills add no entries and the black state saved by the first
  // fill stays the only one.
  proc->AutoUndo = false;
  proc->Fill(IEMakeRGB(0, 255, 0));
  proc->Undo(false);
  EXPECT_EQ(pixel(), IEMakeRGB(0, 0, 0));
  proc->Fill(IEMakeRGB(0, 0, 255));
  proc->Undo(false);
  EXPECT_EQ(pixel(), IEMakeRGB(0, 0, 0)) << "the entry stays until cleared";
  EXPECT_EQ(proc->UndoCount(), 1);

  proc->Fill(IEMakeRGB(1, 1, 1));
  // With true, the current state goes to the redo list before the entry is restored, so Redo can
  // bring back the 1, 1, 1 fill.
  proc->Undo(true);
  EXPECT_EQ(pixel(), IEMakeRGB(0, 0, 0));
  EXPECT_EQ(proc->RedoCount(), 1);
  proc->Redo();
  EXPECT_EQ(pixel(), IEMakeRGB(1, 1, 1));
  proc->ClearOneRedo();
  EXPECT_EQ(proc->RedoCount(), 0);
}

// An image of one pixel isn't worth an entry to the component, but the owner is still told. That
// differs from a limit of zero, where the event stays silent as well.
TEST_F(UndoFixture, TinyImageSavesNoEntryButTheEventFires) {
  TIEBitmap tiny(1, 1, ie24RGB);
  std::unique_ptr<TVaradIvProc> p(TVaradIvProc::CreateFromBitmap(&tiny));
  int events = 0;
  p->OnSaveUndo = [&](TObject*, uint8_t) { ++events; };
  p->SaveUndo(ieuImage);
  EXPECT_EQ(p->UndoCount(), 0);
  EXPECT_EQ(events, 1);
}

TEST(ProcUndo, ImageEntryRestoresIntoTheLayerItCameFrom) {
  TVaradIvView view(nullptr);
  view.SetLegacyBitmap(false);
  view.GetIEBitmap()->Allocate(4, 4, ie24RGB);
  const TIERGB blue = IEMakeRGB(0, 0, 255);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) view.GetIEBitmap()->SetPixelRGB(x, y, blue);
  view.LayersAdd();
  view.LayersAdd();  // layer 2 current
  TVaradIvProc* proc = view.GetProc();
  proc->SetUndoLimit(2);
  proc->Fill(IEMakeRGB(255, 0, 0));
  proc->Fill(IEMakeRGB(0, 255, 0));  // saved: layer 2 red
  // Makes another layer current before the undo. An entry restored into the current layer would
  // then overwrite the blue one.
  view.SetLayersCurrent(0);
  proc->Undo();
  EXPECT_EQ(view.GetLayer(2)->Bitmap->GetPixelRGB(0, 0), IEMakeRGB(255, 0, 0));
  EXPECT_EQ(view.GetLayer(0)->Bitmap->GetPixelRGB(0, 0), blue) << "the layer current at the undo is left alone";
  // Takes away the layer the remaining entry was saved from. The restore then falls back to the
  // last layer left, number 1, which receives the plain background colour from before the first
  // fill.
  view.LayersRemove(2);
  proc->UndoAt(1);  // saved from layer 2 before the first fill: now the last layer
  EXPECT_EQ(view.GetLayer(1)->Bitmap->GetPixelRGB(0, 0), IEColorToIERGB(view.Background()));
}

TEST(ProcUndo, LayerEntriesRestoreLayersByIdentifier) {
  TVaradIvView view(nullptr);
  view.SetLegacyBitmap(false);
  view.GetIEBitmap()->Allocate(4, 4, ie24RGB);
  view.LayersAdd();
  TVaradIvProc* proc = view.GetProc();
  view.GetLayer(1)->OffsetX = 10;
  proc->SaveUndo(ieuFullLayer);
  view.GetLayer(1)->OffsetX = 99;
  // The added layer is the current one, so this paints layer 1. The entry has to bring back both
  // its pixels and its offset of 10.
  view.GetIEBitmap()->Fill(clRed);
  proc->Undo();
  EXPECT_EQ(view.GetLayer(1)->OffsetX, 10);
  EXPECT_NE(view.GetLayer(1)->Bitmap->GetPixelRGB(0, 0), IEMakeRGB(255, 0, 0)) << "the current layer's bitmap came back";
}

// The mask of a selection as a picture: every pixel's value, row by row.
std::vector<int> maskPixels(TVaradIvView& view) {
  // Returns a copy of the values, so a picture taken earlier stays as it was when the view's mask
  // is changed by a later selection.
  std::vector<int> out;
  TIEMask* m = view.SelectionMask();
  for (int y = 0; y < m->Height; ++y)
    for (int x = 0; x < m->Width; ++x) out.push_back(m->GetPixel(x, y));
  return out;
}

TEST(ProcUndo, SelectionEntryBringsBackTheSelectionAndRedoTheLaterOne) {
  TVaradIvView view(nullptr);
  view.SetLegacyBitmap(false);
  view.GetIEBitmap()->Allocate(20, 10, ie24RGB);
  view.Update();
  view.SelectionBase = iesbBitmap;
  TVaradIvProc* proc = view.GetProc();
  std::vector<uint8_t> events;
  proc->OnSaveUndo = [&](TObject*, uint8_t source) { events.push_back(source); };
  view.Select(2, 2, 8, 6, 0);
  const std::vector<int> first = maskPixels(view);
  proc->SaveUndo(ieuSelection);
  ASSERT_EQ(proc->UndoCount(), 1);
  EXPECT_EQ(proc->GetUndoSource(0), ieuSelection);
  EXPECT_EQ(events, std::vector<uint8_t>{ieuSelection});

  view.Select(10, 1, 18, 9, 0);
  const std::vector<int> second = maskPixels(view);
  // Without this check, two equal masks would let the undo and redo comparisons pass without
  // anything being restored.
  ASSERT_NE(first, second);
  proc->Undo(true);
  EXPECT_TRUE(view.Selected());
  EXPECT_EQ(maskPixels(view), first);
  ASSERT_EQ(proc->RedoCount(), 1);
  proc->Redo();
  EXPECT_EQ(maskPixels(view), second);

  view.Deselect();
  // The earlier Undo(true) left the selection entry in the list, so the same entry serves a second
  // time, now with no selection in the view.
  proc->Undo(false);
  EXPECT_TRUE(view.Selected()) << "a removed selection comes back";
  EXPECT_EQ(maskPixels(view), first);
}

TEST(ProcUndo, LayerFileEntryBringsBackLayersAddedAndChangedSince) {
  TVaradIvView view(nullptr);
  view.SetLegacyBitmap(false);
  view.GetIEBitmap()->Allocate(6, 4, ie24RGB);
  view.GetIEBitmap()->Fill(clBlue);
  view.LayersAdd();
  view.GetIEBitmap()->Fill(clRed);
  view.GetLayer(1)->OffsetX = 3;
  TVaradIvProc* proc = view.GetProc();
  int events = 0;
  // The handler checks the source itself, so a save reported under another source fails at the
  // moment it happens.
  proc->OnSaveUndo = [&](TObject*, uint8_t source) {
    EXPECT_EQ(source, ieuObjectsAndLayers);
    ++events;
  };
  proc->SaveUndo(ieuObjectsAndLayers);
  ASSERT_EQ(proc->UndoCount(), 1);
  EXPECT_EQ(events, 1);

  // Three kinds of change follow the save: a moved layer, a repainted one and an added one. Undo
  // must reverse them together, going from three layers back to two, and redo must bring all three
  // back.
  view.GetLayer(1)->OffsetX = 9;
  view.GetLayer(0)->Bitmap->Fill(clLime);
  view.LayersAdd();
  proc->Undo(true);
  ASSERT_EQ(view.GetLayersCount(), 2);
  EXPECT_EQ(view.GetLayer(1)->OffsetX, 3);
  EXPECT_EQ(view.GetLayer(0)->Bitmap->GetPixelRGB(5, 3), IEMakeRGB(0, 0, 255));
  EXPECT_EQ(view.GetLayer(1)->Bitmap->GetPixelRGB(0, 0), IEMakeRGB(255, 0, 0));
  ASSERT_EQ(proc->RedoCount(), 1);
  proc->Redo();
  ASSERT_EQ(view.GetLayersCount(), 3);
  EXPECT_EQ(view.GetLayer(1)->OffsetX, 9);
  EXPECT_EQ(view.GetLayer(0)->Bitmap->GetPixelRGB(5, 3), IEMakeRGB(0, 255, 0));
}

TEST(ProcUndo, ViewEntriesWithoutAViewStoreNothingButTellTheOwner) {
  TIEBitmap image(4, 4, ie24RGB);
  std::unique_ptr<TVaradIvProc> proc(TVaradIvProc::CreateFromBitmap(&image));
  int events = 0;
  proc->OnSaveUndo = [&](TObject*, uint8_t) { ++events; };
  for (TIEUndoSource source : {ieuSelection, ieuObjectsAndLayers, ieuLayer, ieuObject}) {
    SCOPED_TRACE(int(source));
    proc->SaveUndo(source);
    proc->SaveRedo(source);
    EXPECT_EQ(proc->UndoCount(), 0);
    EXPECT_EQ(proc->RedoCount(), 0);
  }
  // Eight calls, four events: one for each SaveUndo, although nothing was stored, and none for
  // SaveRedo.
  EXPECT_EQ(events, 4);
}

}  // namespace
