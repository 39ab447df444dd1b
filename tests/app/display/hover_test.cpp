// The page control's tabs under the real pointer: a tab lights up while the pointer rests on it, and
// lets go wherever the pointer leaves it for, also where no control of the program hears it go.
#include "controls/RzTabs.h"
#include "tests/app/display/onscreen.h"

using namespace onscreen;

// The pointer goes from a tab straight onto the list (a standard control that does not follow the
// mouse) and from a tab out of the window: each time the tab goes dark and the idle window leaves the
// processor alone (the poll that watches the pointer stopped with the hot tab).
TEST_F(RenamerOnXServer, AHoveredTabLetsGoWhereverThePointerLeavesIt) {
  ScratchDir dir("display-hover");
  fs::create_directories(dir / "layout");
  Layout layout(dir / "layout");
  TForm1& f = layout.form();
  ASSERT_NO_FATAL_FAILURE(openFresh(layout, dir));
  int ww = 0, wh = 0;
  x->sizeOf(window, ww, wh);
  // The second tab (not the selected one), as its control places it.
  const xtest::Rect pages = at(f.RzPageControl1);
  const TRect r = f.RzPageControl1->TabRect(1);
  const xtest::Rect tab{pages.left + r.Left, pages.top + r.Top, pages.left + r.Right, pages.top + r.Bottom};
  ASSERT_GT(tab.width(), 20);
  const xtest::Shot dark = x->grab(tab);
  const xtest::Rect list = at(f.ListView1);
  const struct {
    const char* route;
    std::string to;  // where the pointer goes, in screen coordinates
  } kRoutes[] = {
      {"onto the list", std::to_string(list.left + list.width() / 2) + " " + std::to_string(list.top + 60)},
      {"out of the window", std::to_string(ox + ww + 100) + " " + std::to_string(oy + wh / 2)},
  };
  for (const auto& route : kRoutes) {
    SCOPED_TRACE(route.route);
    // Steps apart in time, to and fro: a jump into the window brings only its entry, and the toolkit
    // drops a motion to the place where it last saw the pointer move (it saw nothing as the pointer
    // jumped out of the window).
    const std::string a = centre(shifted(tab, -3, 0)), b = centre(tab);
    ASSERT_TRUE(x->xdotool("mousemove " + a + " sleep 0.2 mousemove " + b + " sleep 0.2 mousemove " + a));
    ASSERT_TRUE(waitFor([&] { return !(x->grab(tab) == dark); }, 10)) << "the tab does not light up";
    ASSERT_TRUE(x->xdotool("mousemove " + route.to));
    EXPECT_TRUE(waitFor([&] { return x->grab(tab) == dark; }, 5)) << "the tab stays lit";
    // The wake-ups show a poll that the share of one core is too coarse to see: every 60 ms it costs
    // little time, but the program then wakes over 20 times a second where the idle window wakes 4.
    const IdleUse idle = idleUse(program->pid());
    EXPECT_LT(idle.share, 0.05) << "share of one core";
    EXPECT_LT(idle.wakeUpsPerSecond, 10) << "wake-ups a second";
  }
  EXPECT_EQ(closeAndWait(window), 0) << "exit status";
}
