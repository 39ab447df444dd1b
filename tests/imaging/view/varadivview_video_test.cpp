// The I/O component's video object seen from the view: its notifications, the
// video placed over the current layer, the window area left to the video, and
// the video following a window made again. No filter graph can be built here,
// so a stand-in object plays the running video.
#include <gtest/gtest.h>

#include <vector>

#include "imaging/io/ieds.h"
#include "imaging/io/varadivio.h"
#include "tests/imaging/view/view_fixture.h"

namespace {
using viewtest::pixelColour;
using viewtest::ShownView;

class StandInVideo : public TIEDirectShow {
 public:
  bool Connected() const override { return connected; }
  int32_t GetState() override { return state; }
  void SetVideoPosition(const TRect& Source, const TRect& Dest) override { positions.push_back({Source, Dest}); }
  void GetNativeVideoSize(int32_t& Width, int32_t& Height) override {
    Width = width;
    Height = height;
  }
  void RepaintVideo(HWND, HDC) override { ++repaints; }

  bool connected = true;
  int32_t state = State_Running;
  int32_t width = 100, height = 50;
  struct Placed {
    TRect source, dest;
  };
  std::vector<Placed> positions;
  int repaints = 0;
};

class Video : public ShownView {
 protected:
  void SetUp() override {
    ShownView::SetUp();
    view->SetScrollBars(ssNone);
    view->SetBounds(0, 0, 120, 100);
    view->SetBackground(RGB(1, 2, 3));
    TVaradIvIO* io = view->GetIO();
    delete io->DirectShow;
    video = new StandInVideo();
    io->DirectShow = video;  // the component frees it
  }
  StandInVideo* video = nullptr;
};

TEST_F(Video, NotificationsReachTheHandlersOnlyForTheConnectedOwnObject) {
  std::vector<std::string> events;
  view->OnDShowNewFrame = [&](TObject* Sender) {
    EXPECT_EQ(Sender, view);
    EXPECT_FALSE(video->Notifying) << "cleared while the handler runs";
    events.push_back("frame");
  };
  view->OnDShowEvent = [&](TObject*) { events.push_back("event"); };
  const LPARAM own = LPARAM(video);
  StandInVideo other;
  const struct {
    const char* name;
    bool connected;
    LPARAM object;
    std::vector<std::string> want;
  } kCases[] = {
      {"connected", true, own, {"frame", "event"}},
      {"not connected", false, own, {}},
      {"another object", true, LPARAM(&other), {}},
      {"no object", true, 0, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    events.clear();
    video->connected = c.connected;
    view->Perform(IEM_NEWFRAME, 0, c.object);
    view->Perform(IEM_DSHOWEVENT, 0, c.object);
    EXPECT_EQ(events, c.want);
    EXPECT_TRUE(video->Notifying);
  }
  // Without handlers the messages are taken all the same.
  view->OnDShowNewFrame = nullptr;
  view->OnDShowEvent = nullptr;
  video->connected = true;
  view->Perform(IEM_NEWFRAME, 0, own);
  view->Perform(IEM_DSHOWEVENT, 0, own);
  EXPECT_TRUE(video->Notifying);
}

TEST_F(Video, RunningVideoIsPlacedOverTheCurrentLayerAndLeftItsArea) {
  viewtest::fillDistinct(*view->GetIEBitmap(), 200, 100);
  view->Update();
  view->SetZoom(50);  // 100 x 50 drawn in the middle of 120 x 100
  paint();
  ASSERT_EQ(video->positions.size(), 1u);
  EXPECT_EQ(video->repaints, 1);
  const TIELayer::Area& d = view->CurrentLayer()->DrawnRect;
  const TIELayer::Area& s = view->CurrentLayer()->DrawnSourceRect;
  ASSERT_EQ(d.Width, 100);
  ASSERT_EQ(d.Height, 50);
  EXPECT_EQ(video->positions[0].dest, TRect(d.X, d.Y, d.X + 100, d.Y + 50));
  // The bitmap is twice the video's size: the video's half of the shown part.
  EXPECT_EQ(video->positions[0].source, TRect(s.X / 2, s.Y / 2, (s.X + s.Width) / 2, (s.Y + s.Height) / 2));
  EXPECT_EQ(video->positions[0].source, TRect(0, 0, 100, 50));
  // The renderer draws inside; the view paints only around it.
  EXPECT_NE(shotAt(d.X + 50, d.Y + 25), pixelColour(100, 50));
  EXPECT_EQ(shotAt(d.X - 3, d.Y + 25), IEMakeRGB(1, 2, 3));
  EXPECT_EQ(shotAt(d.X + 50, d.Y - 3), IEMakeRGB(1, 2, 3));

  // A video that is not running, or has no size, is left where it is and the
  // view paints the whole layer.
  const struct {
    const char* name;
    int32_t state, width, height;
  } kIdle[] = {{"stopped", State_Stopped, 100, 50}, {"paused", State_Paused, 100, 50}, {"no width", State_Running, 0, 50},
               {"no height", State_Running, 100, 0}};
  for (const auto& c : kIdle) {
    SCOPED_TRACE(c.name);
    video->positions.clear();
    video->state = c.state;
    video->width = c.width;
    video->height = c.height;
    view->Update();
    paint();
    EXPECT_TRUE(video->positions.empty());
    EXPECT_EQ(shotAt(d.X + 50, d.Y + 25), pixelColour(100, 50));
  }
}

TEST_F(Video, VideoFollowsAWindowMadeAgain) {
  viewtest::fillDistinct(*view->GetIEBitmap(), 50, 50);
  view->Update();
  paint();
  video->NotifyWindow = nullptr;
  paint();
  EXPECT_EQ(video->NotifyWindow, nullptr) << "the same window: nothing to tell";
  view->RecreateWnd();
  view->Update();
  paint();
  EXPECT_EQ(video->NotifyWindow, view);
  EXPECT_EQ(video->NewFrameMessage, int32_t(IEM_NEWFRAME));
  EXPECT_EQ(video->EventMessage, int32_t(IEM_DSHOWEVENT));
}

}  // namespace
