// The video-capture object without a graph, and how the I/O component makes it
// and points it at its view.
#include <gtest/gtest.h>

#include <string>

#include "imaging/io/ieds.h"
#include "imaging/io/varadivio.h"
#include "imaging/view/varadivview.h"
#include "platform/forms.h"
#include "platform/graphics.h"

namespace {

TEST(DirectShow, UnconnectedObjectStoresItsWindowAndDrawsNothing) {
  // The depth is noted before the object exists and compared after the inner block has destroyed
  // it, so the OLE initialization made by the object must be undone by its destructor.
  const int depth = vep::testing::oleInitializeDepth();
  {
    TIEDirectShow ds;
    EXPECT_TRUE(ds.OleInitialized);
    EXPECT_FALSE(ds.Connected());
    EXPECT_EQ(ds.GetState(), 0);

    // Both are passed by reference. Without a graph there is no size to report, and the odd
    // starting values show that the call leaves them untouched.
    int width = 123, height = 456;
    ds.GetNativeVideoSize(width, height);
    EXPECT_EQ(width, 123);
    EXPECT_EQ(height, 456);

    TBitmap surface;
    surface.SetPixelFormat(pf24bit);
    surface.SetSize(20, 10);
    // The surface is painted red first, so anything RepaintVideo drew would show in the check of
    // all 200 pixels.
    surface.Canvas()->Brush()->SetColor(clRed);
    surface.Canvas()->FillRect(TRect(0, 0, 20, 10));
    TForm window(nullptr);
    ds.SetVideoPosition(TRect(0, 0, 10, 10), TRect(0, 0, 20, 10));
    ds.RepaintVideo(&window, surface.Canvas());
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20; ++x) ASSERT_EQ(surface.GetPixelColor(x, y), COLORREF(RGB(255, 0, 0)));

    ds.SetNotifyWindow(&window, 0x1F59, 0x1F5A);
    EXPECT_EQ(ds.NotifyWindow, &window);
    EXPECT_EQ(ds.NewFrameMessage, 0x1F59);
    EXPECT_EQ(ds.EventMessage, 0x1F5A);
    // Gives Disconnect a FilterList that is not empty, although no graph was ever connected.
    ds.FilterList.Add(new TObject());
    ds.Disconnect();
    EXPECT_EQ(ds.GetState(), 0);
  }
  EXPECT_EQ(vep::testing::oleInitializeDepth(), depth);
}

TEST(DirectShow, ComponentMakesItOnceAndRegistersTheAttachedView) {
  // The view is declared before both I/O components, so it is destroyed after them and their
  // pointers to it stay good.
  TVaradIvView view(nullptr);
  TVaradIvIO io(nullptr);
  TIEDirectShow* plain = io.GetDirectShow();
  EXPECT_EQ(plain->NotifyWindow, nullptr) << "no view attached";
  EXPECT_EQ(io.GetDirectShow(), plain);

  io.SetAttachedVaradIv(&view);
  // The object was made while no view was attached, so its window is still null; this call passes
  // it the view and the two messages.
  io.UpdateDirectShowWindow();
  EXPECT_EQ(plain->NotifyWindow, &view);
  EXPECT_EQ(plain->NewFrameMessage, 0x1F59);
  EXPECT_EQ(plain->EventMessage, 0x1F5A);

  TVaradIvIO attached(nullptr);
  // The other order: with the view attached first, GetDirectShow registers it while making the
  // object, and no update call is needed.
  attached.SetAttachedVaradIv(&view);
  TIEDirectShow* ds = attached.GetDirectShow();
  EXPECT_EQ(ds->NotifyWindow, &view);
  EXPECT_FALSE(ds->Connected());
  attached.SetAttachedVaradIv(nullptr);
}

TEST(DirectShow, NameTables) {
  // Entries are checked at both ends and at places between, so a name added or lost ahead of a
  // checked index shifts it and fails the test.
  EXPECT_STREQ(IEVideoSubtypeNames.front(), "CLPL");
  EXPECT_STREQ(IEVideoSubtypeNames[14], "MJPG");
  EXPECT_STREQ(IEVideoSubtypeNames[26], "RGB565");
  EXPECT_STREQ(IEVideoSubtypeNames.back(), "IA44");
  EXPECT_STREQ(IEAnalogVideoStandardNames.front(), "None");
  EXPECT_STREQ(IEAnalogVideoStandardNames[4], "PAL_B");
  EXPECT_STREQ(IEAnalogVideoStandardNames[11], "SECAM_B");
  EXPECT_STREQ(IEAnalogVideoStandardNames.back(), "PAL_N_COMBO");
}

}  // namespace
