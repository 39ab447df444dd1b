// The component itself: what it works on and how it lets go of it, the
// bitmap check, background, resolution equalisation, events on the calling
// thread or posted from a worker, and the view's own component.
#include <gtest/gtest.h>

#include <thread>

#include "imaging/io/varadivio/internal.h"
#include "imaging/proc/varadivproc.h"
#include "imaging/view/varadivview.h"
#include "platform/extctrls.h"
#include "platform/forms.h"
#include "tests/imaging/io/varadivio/fixtures.h"

namespace {

TEST(IOComponent, AFreshComponentOwnsAnEmptyBitmap) {
  TVaradIvIO io(nullptr);
  ASSERT_NE(io.IEBitmap, nullptr);
  EXPECT_TRUE(io.OwnsBitmap);
  // A mask of 0 accepts any pixel format and asks only whether there is a bitmap.
  EXPECT_TRUE(io.CheckBitmap(0));
  EXPECT_EQ(io.GetBackground(), 0);
  EXPECT_FALSE(io.GetNativePixelFormat());
  EXPECT_FALSE(io.StreamHeaders);
  EXPECT_FALSE(io.AsyncMode);
  EXPECT_EQ(io.BWConversion, 1);
  EXPECT_EQ(io.AttachedVaradIv(), nullptr);
  EXPECT_EQ(io.Params->VaradIvIO, &io);
  // The component keeps no flag of its own for this; the setting goes through to its parameters.
  io.SetNativePixelFormat(true);
  EXPECT_TRUE(io.Params->NativePixelFormat);
}

TEST(IOComponent, BitmapCheckByPixelFormat) {
  TVaradIvIO io(nullptr);
  ASSERT_TRUE(io.IEBitmap->Allocate(2, 2, ie8g));
  // The mask has one bit for each allowed format, at the position of the format's number.
  EXPECT_TRUE(io.CheckBitmap(1u << ie8g | 1u << ie24RGB));
  EXPECT_FALSE(io.CheckBitmap(1u << ie24RGB));
  EXPECT_TRUE(io.CheckBitmap(0));
  // Without a view, attaching nothing leaves the component with no bitmap at all, and then even
  // the mask of 0 is refused.
  io.AttachIEBitmap(nullptr);
  EXPECT_EQ(io.IEBitmap, nullptr) << "nothing attached: the component has no bitmap";
  EXPECT_FALSE(io.CheckBitmap(0));
}

TEST(IOComponent, FollowsTheViewAndLetsGoWhenItIsDestroyed) {
  TVaradIvIO io(nullptr);
  // On the heap, so that it can be destroyed in the middle of the test while the component lives
  // on.
  auto* view = new TVaradIvView(nullptr);
  view->SetDpi(150, 72);
  io.SetAttachedVaradIv(view);
  EXPECT_EQ(io.AttachedVaradIv(), view);
  EXPECT_EQ(io.IEBitmap, view->GetIEBitmap());
  EXPECT_FALSE(io.OwnsBitmap);

  view->LayersAdd();
  EXPECT_EQ(io.IEBitmap, view->GetIEBitmap()) << "the component follows the current layer";
  // The resolution set on the view reaches the parameters as well, each axis on its own.
  EXPECT_EQ(io.Params->DpiX, 150);
  EXPECT_EQ(io.Params->DpiY, 72);

  view->SetBackground(clRed);
  // With a view attached the colour is read from the view, and this write is dropped: the
  // component shows 0 and not blue once the view is gone.
  io.SetBackground(clBlue);
  EXPECT_EQ(io.GetBackground(), clRed) << "written with a view attached: not stored";

  io.AttachIEBitmap(nullptr);
  EXPECT_EQ(io.AttachedVaradIv(), view) << "nil with a view attached changes nothing";
  view->LayersAdd();
  EXPECT_EQ(io.IEBitmap, view->GetIEBitmap()) << "and the component still follows it";

  delete view;
  // The component learns of the deletion by itself and clears both pointers, so a check made
  // afterwards fails cleanly and does not reach into freed memory.
  EXPECT_EQ(io.AttachedVaradIv(), nullptr);
  EXPECT_EQ(io.IEBitmap, nullptr) << "the view's bitmap is gone; no reference to it is kept";
  EXPECT_FALSE(io.CheckBitmap(0));
  EXPECT_EQ(io.GetBackground(), 0) << "the stored colour again";

  // Losing the view does not bring a new bitmap by itself; this explicit call does.
  io.SetAttachedVaradIv(nullptr);
  ASSERT_NE(io.IEBitmap, nullptr) << "a new bitmap of its own";
  EXPECT_TRUE(io.OwnsBitmap);
  EXPECT_TRUE(io.IEBitmap->IsEmpty());
}

TEST(IOComponent, ViewAndComponentOfOneOwnerGoInEitherOrder) {
  // An owner frees its components in reverse order, so the two rounds cover the view going first
  // and the component going first. There is nothing to compare at the end; a reference left behind
  // would show as a crash or in a memory checker.
  for (bool viewFirst : {true, false}) {
    SCOPED_TRACE(viewFirst ? "view made first" : "component made first");
    auto* owner = new TComponent(nullptr);
    TVaradIvView* view = viewFirst ? new TVaradIvView(owner) : nullptr;
    auto* io = new TVaradIvIO(owner);
    if (!view) view = new TVaradIvView(owner);
    io->SetAttachedVaradIv(view);
    delete owner;  // frees the later one first
  }
  // A view taken from its owner lets the component go while it lives on.
  auto* owner = new TComponent(nullptr);
  auto* io = new TVaradIvIO(owner);
  auto* view = new TVaradIvView(owner);
  io->SetAttachedVaradIv(view);
  // Leaving the owner has to break the link too, since the owner will no longer free the two
  // together. The count of 0 shows that the component has also withdrawn its handler from the
  // view.
  owner->RemoveComponent(view);
  EXPECT_EQ(io->AttachedVaradIv(), nullptr);
  EXPECT_EQ(view->BitmapChangeEventCount(), 0);
  // The owner no longer holds the view, so the test has to delete it.
  delete view;
  delete owner;
}

TEST(IOComponent, ACallersBitmapStaysTheCallers) {
  TIEBitmap mine(4, 3, ie24RGB);
  TVaradIvView view(nullptr);
  {
    // The inner scope destroys the component while the caller's bitmap is still there to be looked
    // at.
    TVaradIvIO io(nullptr);
    io.SetAttachedVaradIv(&view);
    io.AttachIEBitmap(&mine);
    EXPECT_EQ(io.AttachedVaradIv(), nullptr) << "a bitmap of the caller's replaces the view";
    EXPECT_EQ(view.BitmapChangeEventCount(), 0);
    EXPECT_EQ(io.IEBitmap, &mine);
  }
  EXPECT_EQ(mine.GetWidth(), 4) << "not freed by the component";
  std::unique_ptr<TVaradIvIO> io(TVaradIvIO::CreateFromBitmap(&mine));
  EXPECT_EQ(io->IEBitmap, &mine);
  EXPECT_FALSE(io->OwnsBitmap);
}

TEST(IOComponent, PictureOfAnImageControl) {
  TVaradIvIO io(nullptr);
  auto* control = new TImage(nullptr);
  TBitmap* picture = control->Picture()->Bitmap();
  picture->SetPixelFormat(pf24bit);
  picture->SetSize(5, 4);
  io.SetAttachedTImage(control);
  EXPECT_EQ(io.AttachedTImage(), control);
  EXPECT_EQ(io.AttachedGraphic, picture);
  EXPECT_EQ(io.GetTBitmap(), picture);
  // The component's bitmap is brought in line with the control's picture by this check, so it
  // comes before the size is read.
  ASSERT_TRUE(io.CheckBitmap(0));
  EXPECT_EQ(io.IEBitmap->GetWidth(), 5);
  // Cleared first, so that the flag found afterwards can only come from Update.
  picture->SetModified(false);
  io.Update();
  EXPECT_TRUE(picture->Modified()) << "the refresh repaints the picture";

  // A picture given another bitmap meanwhile: the component works on the new one.
  TBitmap other;
  other.SetPixelFormat(pf24bit);
  other.SetSize(7, 2);
  control->Picture()->SetBitmap(&other);
  ASSERT_TRUE(io.CheckBitmap(0));
  // Compared with the bitmap the control holds now, not with the local one that was handed to it.
  EXPECT_EQ(io.AttachedGraphic, control->Picture()->Bitmap());
  EXPECT_EQ(io.IEBitmap->GetWidth(), 7);

  delete control;
  EXPECT_EQ(io.AttachedTImage(), nullptr);
  EXPECT_EQ(io.AttachedGraphic, nullptr);
  // Unlike a deleted view, a deleted image control leaves the component with a bitmap, an empty
  // one, and the check still succeeds.
  ASSERT_TRUE(io.CheckBitmap(0));
  EXPECT_TRUE(io.IEBitmap->IsEmpty()) << "nothing of the gone picture is read again";
}

TEST(IOComponent, AdjustDpiScalesTheShorterResolution) {
  // The side with the lower resolution grows by the ratio of the two: 500 rows at 150 become 500 x
  // 300 / 150 = 1000 rows at 300.
  const struct {
    int32_t w, h, dpiX, dpiY, newW, newH, newDpi;
  } kCases[] = {
      {1000, 500, 300, 150, 1000, 1000, 300},  // wider than high: the height follows DpiX
      {500, 1000, 150, 300, 1000, 1000, 300},  // otherwise the width follows DpiY
      {30, 20, 72, 72, 30, 20, 72},            // equal: nothing to do
  };
  // The filtered mode resamples with the fast linear filter of the processing unit.
  for (bool filtered : {false, true}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (filtered ? " filtered" : ""));
      TVaradIvIO io(nullptr);
      io.FilteredAdjustDPI = filtered;
      ASSERT_TRUE(io.IEBitmap->Allocate(c.w, c.h, ie8g));
      io.IEBitmap->Fill(200);
      // Fully transparent, so the last pixel of the enlarged picture shows whether the alpha
      // channel was scaled along or filled anew.
      io.IEBitmap->GetAlphaChannel()->Fill(0);
      io.Params->Width = c.w;
      io.Params->Height = c.h;
      io.Params->DpiX = c.dpiX;
      io.Params->DpiY = c.dpiY;
      io.AdjustDPI();
      EXPECT_EQ(io.Params->Width, c.newW);
      EXPECT_EQ(io.Params->Height, c.newH);
      EXPECT_EQ(io.Params->DpiX, c.newDpi);
      EXPECT_EQ(io.Params->DpiY, c.newDpi);
      EXPECT_EQ(io.IEBitmap->GetWidth(), c.newW);
      EXPECT_EQ(io.IEBitmap->GetHeight(), c.newH);
      // Filtering turns the grey picture into 24-bit colour, but only where something is
      // resampled; at equal resolutions the format stays as it was.
      EXPECT_EQ(io.IEBitmap->GetPixelFormat(), filtered && c.dpiX != c.dpiY ? ie24RGB : ie8g);
      ASSERT_TRUE(io.IEBitmap->HasAlphaChannel()) << "the alpha channel is kept";
      EXPECT_EQ(io.IEBitmap->GetAlphaChannel()->GetWidth(), c.newW);
      EXPECT_EQ(io.IEBitmap->GetAlpha(c.newW - 1, c.newH - 1), 0);
    }
  }
}

TEST(IOComponent, FinishReportsFullProgressAndDefaultDpiFillsGaps) {
  TVaradIvIO io(nullptr);
  std::vector<int> progress;
  io.OnProgress = [&](TObject* sender, int per) {
    EXPECT_EQ(sender, &io);
    progress.push_back(per);
  };
  io.DoFinishWork();
  EXPECT_EQ(progress, std::vector<int>{100}) << "also without a finish handler";

  // A resolution of 1 counts as not given and is replaced, while the 96 of the other axis is kept.
  io.Params->DpiX = 1;
  io.Params->DpiY = 96;
  io.ApplyDefaultDPI();
  EXPECT_EQ(io.Params->DpiX, IEDefaultDpiX);
  EXPECT_EQ(io.Params->DpiY, 96);
}

TEST(IOComponent, EventsFromAWorker) {
  Application->Initialize();
  TWinControl parent(nullptr);
  TVaradIvView view(nullptr);
  TVaradIvIO io(nullptr);
  io.SetAttachedVaradIv(&view);
  std::thread::id progressOn, finishedOn;
  // The value -1 is no percentage, so it shows that the view's handler has not run.
  int viewProgress = -1, viewFinished = 0;
  io.OnProgress = [&](TObject*, int) { progressOn = std::this_thread::get_id(); };
  io.OnFinishWork = [&](TObject*) { finishedOn = std::this_thread::get_id(); };
  view.SetOnProgress([&](TObject*, int per) { viewProgress = per; });
  view.SetOnFinishWork([&](TObject*) { ++viewFinished; });

  auto runAsWorker = [&] {
    std::thread worker([&] {
      // Marks the thread as a worker of this component for as long as the object lives; InIOThread
      // is true inside and false again after the thread has ended.
      ie::detail::IOWorkerScope scope(&io);
      EXPECT_TRUE(io.InIOThread());
      io.DoFinishWork();
    });
    // The id is taken before the join, because a joined thread object reports only the empty id.
    const std::thread::id id = worker.get_id();
    // Once joined, the values written by the worker can be read here without a race.
    worker.join();
    return id;
  };
  // A view without a parent window: the events run on the worker itself.
  const std::thread::id workerId = runAsWorker();
  EXPECT_EQ(progressOn, workerId);
  EXPECT_EQ(finishedOn, workerId);
  EXPECT_FALSE(io.InIOThread());

  // With one they are posted to the view and reach its handlers on the main thread.
  view.SetParent(&parent);
  // A default id belongs to no thread, so finding it again after the second run means that the
  // component's own handlers were not called on the worker.
  progressOn = finishedOn = std::thread::id();
  runAsWorker();
  EXPECT_EQ(progressOn, std::thread::id());
  EXPECT_EQ(finishedOn, std::thread::id());
  // The posted events wait in the queue until the main thread handles its messages.
  Application->ProcessMessages();
  EXPECT_EQ(viewProgress, 100);
  // The count covers both runs, so the first one, without a parent window, did not reach the
  // view's handler.
  EXPECT_EQ(viewFinished, 1);
  view.SetParent(nullptr);
}

TEST(IOComponent, TheViewMakesItsOwnOnDemand) {
  auto* view = new TVaradIvView(nullptr);
  int finished = 0;
  view->SetOnFinishWork([&](TObject*) { ++finished; });
  TVaradIvIO* io = view->GetIO();
  ASSERT_NE(io, nullptr);
  // The component is made on the first call and the same one is returned from then on.
  EXPECT_EQ(view->GetIO(), io);
  EXPECT_EQ(io->AttachedVaradIv(), view);
  EXPECT_EQ(io->IEBitmap, view->GetIEBitmap());
  EXPECT_EQ(io->Owner(), view);
  io->DoFinishWork();
  EXPECT_EQ(finished, 1) << "the view's events were copied in";
  int progress = -1;
  // Set after the component was made, so copying the handlers once at its creation would not be
  // enough.
  view->SetOnProgress([&](TObject*, int per) { progress = per; });
  io->DoProgress(io, 40);
  EXPECT_EQ(progress, 40) << "and follow later changes";
  delete view;  // frees its component
}

TEST(IOComponent, AcquiredBitmapUnlessAHandlerTakesIt) {
  TVaradIvIO io(nullptr);
  TIEBitmap scanned(6, 2, ie24RGB);
  TIOParamsVals* params = nullptr;
  // The handler reads this by reference, so one handler plays both parts: first it takes the
  // bitmap, then it declines.
  bool take = true;
  io.OnAcquireBitmap = [&](TObject*, TIEBitmap* bitmap, bool& handled) {
    EXPECT_EQ(bitmap, &scanned);
    handled = take;
  };
  io.DoAcquireBitmap(&scanned, params);
  // A handler that takes the bitmap leaves the caller's parameter pointer and the component's
  // bitmap untouched.
  EXPECT_EQ(params, nullptr);
  EXPECT_TRUE(io.IEBitmap->IsEmpty());
  take = false;
  io.DoAcquireBitmap(&scanned, params);
  // When it is not taken, the picture goes into the component and the caller gets the component's
  // own parameters to fill in.
  EXPECT_EQ(params, io.Params);
  EXPECT_EQ(io.IEBitmap->GetWidth(), 6);
}

TEST(IOComponent, TheParametersDialogNeedsAPictureOrAHandler) {
  TVaradIvIO io(nullptr);
  io.AttachIEBitmap(nullptr);
  EXPECT_FALSE(io.DoPreviews(iodpAll)) << "no picture: no dialog, nothing accepted";
  // There is still no picture at this point, so the handler has to be asked before the picture is
  // checked.
  io.OnDoPreviews = [](TObject*, bool& handled) { handled = true; };
  EXPECT_TRUE(io.DoPreviews(iodpAll)) << "a handler that did the work";
}

}  // namespace
