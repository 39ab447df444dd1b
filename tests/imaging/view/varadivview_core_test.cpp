// The view core: image and layer 0, locks and Update, components made on
// demand, bitmap-change callbacks, automatic zoom, and layer records.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "imaging/io/varadivio.h"
#include "imaging/proc/varadivproc.h"
#include "imaging/view/varadivview.h"
#include "platform/forms.h"
#include "platform/streams.h"
#include "tests/support/testsupport.h"

namespace {

// The owner is not an object here but the address of two ints: [0] counts bitmap changes and [1]
// the view's end. The array must outlive the view, which calls this while it is being destroyed.
void countChange(TObject* owner, TIEView*, bool destroying) { ++reinterpret_cast<int*>(owner)[destroying ? 1 : 0]; }

TEST(ViewCore, NewParentlessViewHoldsA24BitLayerZero) {
  TVaradIvView view(nullptr);
  ASSERT_EQ(view.GetLayersCount(), 1);
  EXPECT_EQ(view.GetLayer(0)->Bitmap, view.GetIEBitmap());
  EXPECT_EQ(view.GetIEBitmap()->GetPixelFormat(), ie24RGB);
  EXPECT_NE(view.GetBitmap(), nullptr) << "legacy mode keeps the pixels in a toolkit bitmap";
  EXPECT_TRUE(view.GetLayer(0)->Locked);
  EXPECT_FALSE(view.GetLayer(0)->VisibleBox);
  EXPECT_EQ(view.DpiX, 300);
  EXPECT_EQ(view.Background(), clBtnFace);
  EXPECT_EQ(view.GetDisplayWidth(), 50) << "no parent, no window: the fallback drawing area";
  EXPECT_EQ(view.VaradIvVersion(), "3.0.4");
  // An index past the last layer gives null, not an error, so callers can probe for a layer.
  EXPECT_EQ(view.GetLayer(1), nullptr);
}

// A view filled before its form has a window lays itself out again when its
// window is made: the whole drawing area shows the image, not the 50 x 50 of a
// view without one.
TEST(ViewCore, AViewFilledBeforeItsWindowIsLaidOutWhenTheWindowComes) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 500, 400);
  auto* view = new TVaradIvView(&form);
  view->SetParent(&form);
  view->SetBorderStyle(bsNone);
  // With no border and no scroll bars the drawing area equals the bounds, so the extents below can
  // be compared with 300 x 200.
  view->SetScrollBars(ssNone);
  view->SetBounds(0, 0, 300, 200);
  ASSERT_TRUE(view->GetIEBitmap()->Allocate(600, 450, ie24RGB));
  view->Update();
  // Having a parent is not enough: until a window exists, layout uses the 50 pixel fallback.
  EXPECT_EQ(view->ExtentX(), 50) << "no window yet";
  // Making the window has to trigger the layout by itself; no Update follows.
  view->HandleNeeded();
  EXPECT_EQ(view->ExtentX(), 300);
  EXPECT_EQ(view->ExtentY(), 200);
  EXPECT_TRUE(view->BackBufferDirty());
}

TEST(ViewCore, IsEmptyOnlyWhenBothSidesAreBelowTwo) {
  TVaradIvView view(nullptr);
  // The two cases with one side of 1 matter most: joining the two side tests with "or" would
  // wrongly call a one pixel wide strip empty.
  const struct { int w, h; bool empty; } kCases[] = {{1, 1, true}, {1, 100, false}, {100, 1, false}, {2, 2, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    ASSERT_TRUE(view.GetIEBitmap()->Allocate(c.w, c.h, ie24RGB));
    EXPECT_EQ(view.IsEmpty(), c.empty);
  }
}

TEST(ViewCore, UpdateWaitsForTheLastUnlockAndFollowsTheBitmap) {
  TVaradIvView view(nullptr);
  // An unlock without a lock must not take the count to -1, or the next LockUpdate would only
  // bring it back to 0 and lock nothing.
  view.UnlockUpdateNoRefresh();
  EXPECT_EQ(view.UpdateLockCount(), 0) << "never below 0";
  view.LockUpdate();
  view.LockUpdate();
  view.GetIEBitmap()->Allocate(8, 6, ie24RGB);
  view.UnlockUpdate();
  // The bitmap is already 8 wide, but the view has not looked at it yet; the last size it saw is
  // still 0.
  EXPECT_EQ(view.LastBitmapWidth(), 0) << "still locked once";
  view.UnlockUpdate();
  EXPECT_EQ(view.LastBitmapWidth(), 8);
  EXPECT_EQ(view.ImageWidth(), 8);
  EXPECT_EQ(view.SelectionMask()->Width, 8) << "the empty selection mask follows the bitmap";
  EXPECT_EQ(view.SelectionMask()->Height, 6);

  // An alpha channel left at the old size becomes a fresh opaque one.
  view.GetIEBitmap()->GetAlphaChannel()->Fill(0);
  // The alpha is given a size of its own that fits neither the old bitmap nor the next one, so
  // Update has to notice the mismatch.
  view.GetIEBitmap()->GetAlphaChannel()->Allocate(3, 3, ie8g);
  view.GetIEBitmap()->Allocate(5, 4, ie24RGB);
  view.Update();
  TIEBitmap* alpha = view.GetIEBitmap()->GetAlphaChannel();
  EXPECT_EQ(alpha->GetWidth(), 5);
  EXPECT_EQ(alpha->GetHeight(), 4);
  // The last pixel of the 5 x 4 area lies outside the stale 3 x 3 one, so an opaque value here
  // shows the new alpha is filled to its end.
  EXPECT_EQ(alpha->GetPixel8(4, 3), 255);
}

TEST(ViewCore, AutomaticZoom) {
  TVaradIvView view(nullptr);
  view.SetLegacyBitmap(false);
  // Zoom is worked out from the 400 x 300 bounds; without a window the view would otherwise use
  // its 50 pixel fallback.
  view.DisplaySizeIsControlSize = true;
  view.SetBounds(0, 0, 400, 300);
  // 4000 x 3000 into 400 x 300 is 10 %, with a little room below for rounding. 60000 columns into
  // 400 would be about 0.67 %, which is held at 1.
  const struct {
    const char* name;
    int w, h;
    bool fit, shrink;
    double low, high;
  } kCases[] = {
      {"fit shrinks a large image", 4000, 3000, true, false, 9.8, 10.0},
      {"shrink leaves a small image alone", 100, 100, false, true, 100, 100},
      {"never below 1 percent", 60000, 10, true, false, 1, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    view.AutoFit = c.fit;
    view.AutoShrink = c.shrink;
    // One bit per pixel keeps the large cases small: 4000 x 3000 takes about 1.5 MB, against 36 MB
    // at 24 bits.
    ASSERT_TRUE(view.GetIEBitmap()->Allocate(c.w, c.h, ie1g));
    view.Update();
    EXPECT_GE(view.ZoomX(), c.low);
    EXPECT_LE(view.ZoomX(), c.high);
    EXPECT_EQ(view.ZoomX(), view.ZoomY());
  }
}

TEST(ViewCore, BitmapChangeCallbacks) {
  // Declared outside the inner block, because the callback writes to it while the view is being
  // destroyed.
  int counts[2] = {0, 0};
  {
    TVaradIvView view(nullptr);
    auto* handle = view.RegisterBitmapChangeEvent(countChange, reinterpret_cast<TObject*>(counts));
    TIEBitmapChangeCallback stranger;
    view.RemoveBitmapChangeEvent(&stranger);  // never registered: nothing changes
    EXPECT_EQ(view.BitmapChangeEventCount(), 1);
    view.SetLegacyBitmap(false);
    // Switching the way the bitmap is kept counts as one change for the watcher.
    EXPECT_EQ(counts[0], 1);
    view.RemoveBitmapChangeEvent(handle);
    // The second removal finds nothing registered and must have no effect.
    view.RemoveBitmapChangeEvent(handle);
    // Registered anew, so one watcher is left when the block ends. A removed one that was still
    // called would make counts[1] 2.
    view.RegisterBitmapChangeEvent(countChange, reinterpret_cast<TObject*>(counts));
  }
  EXPECT_EQ(counts[1], 1) << "the watcher still registered hears of the view's end";
}

TEST(ViewCore, ExternalBitmapStaysTheCallersAndNilGivesTheViewItsOwn) {
  TIEBitmap mine(2, 2, ie8g);
  {
    TVaradIvView view(nullptr);
    view.SetExternalBitmap(&mine);
    EXPECT_EQ(view.GetIEBitmap(), &mine);
    // A bitmap from outside has no toolkit bitmap behind it, so the legacy accessor gives null.
    EXPECT_EQ(view.GetBitmap(), nullptr);
    view.SetExternalBitmap(nullptr);
    EXPECT_NE(view.GetIEBitmap(), &mine) << "the view no longer shows the caller's bitmap";
    EXPECT_EQ(view.GetIEBitmap(), view.GetLayer(0)->Bitmap);
    view.GetIEBitmap()->Allocate(3, 3, ie24RGB);  // lands in the layer's own bitmap
  }
  // The allocation to 3 x 3 above would show here if the view had kept writing to the caller's
  // bitmap.
  EXPECT_EQ(mine.GetWidth(), 2) << "the caller's bitmap survives the view";
}

TEST(ViewCore, AssignFromViewsAndToolkitBitmaps) {
  TVaradIvView a(nullptr), b(nullptr);
  ASSERT_TRUE(a.GetIEBitmap()->Allocate(3, 2, ie24RGB));
  a.GetIEBitmap()->Fill(clRed);
  a.SetBackground(clBlue);
  // The two values differ, so DpiY copied from DpiX would be noticed.
  a.SetDpi(72, 144);
  b.Assign(&a);
  EXPECT_EQ(b.GetIEBitmap()->GetPixelRGB(2, 1), IEMakeRGB(255, 0, 0));
  EXPECT_EQ(b.Background(), clBlue);
  EXPECT_EQ(b.DpiY, 144);

  // A 4-bit bitmap is widened to 24-bit colour, while a 1-bit one keeps its depth.
  const struct { TPixelFormat from; TIEPixelFormat to; } kCases[] = {{pf4bit, ie24RGB}, {pf1bit, ie1g}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(int(c.from));
    TBitmap tb;
    tb.SetPixelFormat(c.from);
    tb.SetSize(5, 3);
    TVaradIvView v(nullptr);
    v.SetLegacyBitmap(false);
    v.Assign(&tb);
    EXPECT_EQ(v.GetIEBitmap()->GetPixelFormat(), c.to);
    EXPECT_EQ(v.GetIEBitmap()->GetWidth(), 5);
  }
}

TEST(ViewCore, ComponentsAreMadeOnceAndGoWithTheView) {
  // Static, so that the hook lambdas can count without capturing anything.
  static int created = 0, destroyed = 0;
  auto* view = new TVaradIvView(nullptr);

  TVaradIvProc* proc = view->GetProc();
  EXPECT_EQ(view->GetProc(), proc);
  EXPECT_EQ(proc->AttachedVaradIv(), view);
  EXPECT_EQ(proc->AttachedIEBitmap(), view->GetIEBitmap());
  EXPECT_TRUE(proc->AutoUndo) << "owned by the view";
  view->LayersAdd();
  EXPECT_EQ(proc->AttachedIEBitmap(), view->GetIEBitmap()) << "the component follows the current layer";

  ie::detail::ViewIOHooks saved = ie::detail::viewIOHooks;
  ie::detail::viewIOHooks.create = [](TVaradIvView*) {
    ++created;
    // Not a component at all, just an address that is not null. It works because the view only
    // stores it, hands it out and passes it to destroy.
    return reinterpret_cast<TVaradIvIO*>(&created);
  };
  ie::detail::viewIOHooks.destroy = [](TVaradIvIO*) { ++destroyed; };
  EXPECT_EQ(view->GetIO(), view->GetIO());
  EXPECT_EQ(created, 1);
  // Deleted by hand so that the destroy count can be read straight afterwards, while the replaced
  // hooks are still in place.
  delete view;
  EXPECT_EQ(destroyed, 1);
  ie::detail::viewIOHooks = saved;
}

TEST(ViewCore, AParentlessViewLoadsAJpegFromMemoryThroughItsOwnComponent) {
  TMemoryStream file;
  file.LoadFromFile(vep::test::photosDir() + "/jpg/Canon_40D.jpg");
  auto view = std::make_unique<TVaradIvView>(nullptr);
  TVaradIvIO* io = view->GetIO();
  io->LoadFromBuffer(file.Memory(), int32_t(file.Size()), 0);
  ASSERT_FALSE(io->Aborting);
  EXPECT_EQ(io->Params->FileType, 3);
  EXPECT_EQ(view->GetIEBitmap()->GetWidth(), io->Params->Width);
  EXPECT_EQ(view->GetIEBitmap()->GetHeight(), io->Params->Height);
  // Without this the two size checks would also pass if the parameters and the bitmap agreed on an
  // image of one pixel.
  EXPECT_GT(view->GetIEBitmap()->GetWidth(), 1);
  EXPECT_EQ(view->GetIEBitmap()->GetPixelFormat(), ie24RGB);
  view.reset();  // the component goes with the view; the sanitizers see the rest
}

TEST(ViewCore, MessagesFromWorkersReachTheEvents) {
  TVaradIvView view(nullptr);
  int percent = -1, finished = 0;
  view.SetOnProgress([&](TObject*, int per) { percent = per; });
  view.SetOnFinishWork([&](TObject*) { ++finished; });
  // Perform runs the handler before it returns, so the results can be read without a message loop.
  view.Perform(IEM_PROGRESS, 42, 0);
  view.Perform(IEM_FINISHWORK, 0, 0);
  EXPECT_EQ(percent, 42);
  EXPECT_EQ(finished, 1);
  view.GetIEBitmap()->Allocate(4, 4, ie24RGB);
  view.Perform(IEM_UPDATE, 0, 0);
  // The update message does the work of Update: the view takes over the new bitmap size.
  EXPECT_EQ(view.LastBitmapWidth(), 4);
}

TEST(ViewLayers, RotationAngles) {
  TVaradIvView view(nullptr);
  TIELayer* layer = view.GetLayer(0);
  // Whole turns in either direction become 0, but other angles are stored as given: 720.5 is not
  // reduced to 0.5.
  const struct { double in, stored; } kCases[] = {{720, 0}, {720.5, 720.5}, {-360, 0}, {45, 45}};
  for (const auto& c : kCases) {
    layer->SetRotate(c.in);
    EXPECT_EQ(layer->Rotate, c.stored) << c.in;
  }
}

TEST(ViewLayers, RecordRoundTripsWithAndWithoutItsBitmap) {
  TVaradIvView view(nullptr);
  view.SetLegacyBitmap(false);
  ASSERT_TRUE(view.GetIEBitmap()->Allocate(3, 2, ie24RGB));
  view.GetIEBitmap()->Fill(clRed);
  TIELayer* layer = view.GetLayer(0);
  layer->OffsetX = -7;
  layer->Opacity = 99;
  layer->LayerName = "sky";
  layer->Rotate = 12.5;
  TMemoryStream full, bare;
  layer->SaveToStream(full, true);
  layer->SaveToStream(bare, false);
  int32_t length = 0;
  std::memcpy(&length, full.Memory(), 4);
  // The first four bytes hold the length, and they are counted in it themselves.
  EXPECT_EQ(length, full.GetSize()) << "the length counts the whole record";

  TIELayer copy(&view, false, nullptr);
  // A size unlike the saved 3 x 2 makes it visible whether a load touched the bitmap.
  ASSERT_TRUE(copy.Bitmap->Allocate(1, 1, ie8g));
  // Writing left the position at the end, so each stream is rewound before it is read.
  bare.Seek(0, soBeginning);
  ASSERT_TRUE(copy.LoadFromStream(bare));
  EXPECT_EQ(copy.GUID, layer->GUID);
  EXPECT_EQ(copy.OffsetX, -7);
  EXPECT_EQ(copy.LayerName, "sky");
  EXPECT_EQ(copy.Bitmap->GetWidth(), 1) << "a record without a bitmap leaves the bitmap alone";
  full.Seek(0, soBeginning);
  ASSERT_TRUE(copy.LoadFromStream(full));
  EXPECT_EQ(copy.Bitmap->GetPixelRGB(2, 1), IEMakeRGB(255, 0, 0));
  // Reading stops exactly at the end of the record, which is what lets records follow one another
  // in a stream.
  EXPECT_EQ(full.Position(), full.GetSize());

  TMemoryStream cut;
  cut.Write(full.Memory(), full.GetSize() - 5);
  cut.Seek(0, soBeginning);
  EXPECT_THROW(copy.LoadFromStream(cut), EReadError) << "a record cut short is refused";
  // After the failure the stream is back where the record began, so the caller can try something
  // else from there.
  EXPECT_EQ(cut.Position(), 0);
}

TEST(ViewLayers, AddRemoveAndClear) {
  TVaradIvView view(nullptr);
  view.SetLegacyBitmap(false);
  ASSERT_TRUE(view.GetIEBitmap()->Allocate(64, 48, ie24RGB));
  view.SetBackground(clLime);
  EXPECT_EQ(view.LayersAdd(), 1);
  EXPECT_EQ(view.LayersCurrent(), 1);
  EXPECT_EQ(view.GetIEBitmap()->GetWidth(), 64);
  // The last pixel shows that the new layer is filled with the background colour over its full
  // size.
  EXPECT_EQ(view.GetIEBitmap()->GetPixelRGB(63, 47), IEMakeRGB(0, 255, 0));
  view.LayersAdd();
  view.LayersAdd();
  view.GetLayer(3)->IsMaskLayer = true;
  view.SetLayersCurrent(1);
  view.LayersRemove(2);  // takes its mask layer 3 along
  // Four layers less layer 2 and its mask leave two. Layer 1 is below both, so its index does not
  // change.
  EXPECT_EQ(view.GetLayersCount(), 2);
  EXPECT_EQ(view.LayersCurrent(), 1);
  view.LayersAdd();
  view.SetLayersCurrent(2);
  TIELayer* current = view.CurrentLayer();
  // Removing a layer below the current one shifts the current index from 2 to 1; keeping the old
  // index would point past the end of the two layers left.
  view.LayersRemove(0);
  EXPECT_EQ(view.CurrentLayer(), current) << "the same layer stays current at its new index";
  EXPECT_EQ(view.LayersCurrent(), 1);
  view.LayersClear();
  EXPECT_EQ(view.GetLayersCount(), 1);
  view.LayersRemove(0);
  EXPECT_EQ(view.GetLayersCount(), 1) << "the last layer stays";
  view.GetLayer(0)->Selectable = true;
  view.LayersAdd();
  view.LayersAdd();
  view.GetLayer(2)->Selectable = false;
  // Starting from 0 tells the outcomes apart: a refused request would leave 0 current, while
  // stepping down from 2 gives 1.
  view.SetLayersCurrent(0);
  view.SetLayersCurrent(2);
  EXPECT_EQ(view.LayersCurrent(), 1) << "a layer that cannot be selected gives way to the one below";
}

}  // namespace
