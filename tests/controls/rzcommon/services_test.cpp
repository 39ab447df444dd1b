/*
 * These tests cover services that act on other controls: a frame controller that pushes its
 * settings to registered controls, a shared list that drives blinking, and the repainting of
 * transparent children. Small probe controls stand at the receiving end and count or record what
 * reaches them. The controller has two routes, a direct call for controls that implement its
 * client interface and writes to published properties for the rest. Blinking runs on a test clock,
 * so phases pass only when the test advances it.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "controls/RzCommon.h"
#include "platform/forms.h"
#include "platform/stdctrls.h"
#include "platform/timers.h"

namespace {

// A control without its own frame-controller handler: the controller reaches it by name.
struct NamedProbe : TControl, IRzPublishedProperties {
  explicit NamedProbe(std::map<std::string, int64_t> published) : TControl(nullptr), props(std::move(published)) {}
  bool GetOrdProp(const std::string& name, int64_t& value) override {
    auto it = props.find(name);
    if (it == props.end()) return false;
    value = it->second;
    return true;
  }
  // A name that is not published is refused and not recorded, so writes holds just the accepted
  // names, in the order they came.
  bool SetOrdProp(const std::string& name, int64_t value) override {
    if (!props.count(name)) return false;
    props[name] = value;
    writes.push_back(name);
    return true;
  }
  std::map<std::string, int64_t> props;
  std::vector<std::string> writes;
};

// Takes the direct route: the controller calls ApplyFrameController, and the count shows how many
// updates were sent.
struct ClientProbe : TControl, IRzFrameControllerClient {
  ClientProbe() : TControl(nullptr) {}
  void ApplyFrameController() override { ++applied; }
  int applied = 0;
};

TEST(RzFrameController, BatchedSettersUpdateOnceAndColourDragsFocusColour) {
  TRzFrameController fc(nullptr);
  ClientProbe client;
  fc.AddControl(&client);
  fc.AddControl(&client);  // registered once, updated each time
  EXPECT_EQ(fc.ControlCount(), 1);
  EXPECT_EQ(client.applied, 2);

  // Setters inside the bracket change values but send nothing. The three changes reach the client
  // as one update at EndUpdate, taking the count from 2 to 3.
  fc.BeginUpdate();
  fc.SetFrameColor(clRed);
  fc.SetFrameStyle(fsGroove);
  fc.SetFrameVisible(true);
  EXPECT_EQ(client.applied, 2);
  fc.EndUpdate();
  EXPECT_EQ(client.applied, 3);
  fc.EndUpdate();  // unbalanced: stays at zero and updates again
  EXPECT_EQ(fc.PendingUpdates(), 0);

  // While the two colours are equal, the focus colour follows Color. Once it has been set to
  // something else, as with clAqua below, it keeps its own value.
  ASSERT_EQ(fc.FocusColor(), fc.Color());
  fc.SetColor(clYellow);
  EXPECT_EQ(fc.FocusColor(), clYellow);
  fc.SetFocusColor(clAqua);
  fc.SetColor(clLime);
  EXPECT_EQ(fc.FocusColor(), clAqua);

  fc.SetFrameHotTrack(true);
  EXPECT_TRUE(fc.FrameVisible());
  EXPECT_EQ(fc.FrameSides(), sdAllSides);
  fc.RemoveControl(&client);
  EXPECT_EQ(fc.ControlCount(), 0);
}

TEST(RzFrameController, ByNameFallBackHonoursTheNotificationSet) {
  TRzFrameController fc(nullptr);
  fc.SetColor(clYellow);
  NamedProbe all({{"Color", 0}, {"FrameStyle", 0}, {"ParentColor", 1}, {"Tag", 0}});
  fc.AddControl(&all);
  // ParentColor is written ahead of Color, so the colour written last is the one that stands. Tag
  // is published too, but it is no controller setting and stays untouched.
  EXPECT_EQ(all.writes, (std::vector<std::string>{"ParentColor", "Color", "FrameStyle"}));
  EXPECT_EQ(all.props["Color"], clYellow);
  EXPECT_EQ(all.props["FrameStyle"], fsFlat);

  // FrameControllerNotifications is a bit mask, one bit per setting. With only the fcpFrameStyle
  // bit set, the colour is held back both at registration and when it changes later. The first
  // probe does not publish the mask and gets everything.
  NamedProbe styleOnly({{"Color", 0}, {"FrameStyle", 0}, {"FrameControllerNotifications", 1 << fcpFrameStyle}});
  fc.AddControl(&styleOnly);
  EXPECT_EQ(styleOnly.writes, (std::vector<std::string>{"FrameStyle"}));
  // Forgets the write made at registration, so the next check sees only what the two setters send.
  styleOnly.writes.clear();
  fc.SetColor(clRed);
  fc.SetFrameStyle(fsGroove);
  EXPECT_EQ(styleOnly.writes, (std::vector<std::string>{"FrameStyle"}));
  EXPECT_EQ(styleOnly.props["FrameStyle"], fsGroove);

  // With ParentColor on, a full update leaves the colour alone.
  all.writes.clear();
  // The record was cleared before this call, so the count of zero covers both the setter's own
  // update and the full one after it.
  fc.SetParentColor(true);
  fc.UpdateControls(fcpAll);
  EXPECT_EQ(std::count(all.writes.begin(), all.writes.end(), "Color"), 0);
  fc.RemoveControl(&all);
  fc.RemoveControl(&styleOnly);
}

TEST(RzFrameController, AssignCopiesEverySettingInOneUpdate) {
  TRzFrameController source(nullptr);
  source.SetColor(clYellow);
  source.SetFocusColor(clAqua);
  source.SetDisabledColor(clGray);
  source.SetReadOnlyColor(clSilver);
  source.SetReadOnlyColorOnFocus(true);
  source.SetFlatButtonColor(clMaroon);
  source.SetFlatButtons(false);
  source.SetFrameColor(clRed);
  source.SetFrameHotColor(clBlue);
  source.SetFrameHotStyle(fsGroove);
  source.SetFrameStyle(fsBump);
  source.SetFrameVisible(true);
  source.SetFramingPreference(fpCustomFraming);
  // This choice lasts only until the hot-track setter below, which is why the copy is expected to
  // hold sdAllSides.
  source.SetFrameSides(SideBit(sdLeft));
  source.SetFrameHotTrack(true);  // also puts all four sides back
  source.SetParentColor(true);

  TRzFrameController fc(nullptr);
  ClientProbe client;
  fc.AddControl(&client);
  fc.Assign(&source);
  EXPECT_EQ(client.applied, 2);  // the registration and one update for the whole copy
  // The copy has closed its own update bracket; a count left above zero would hold back later
  // changes.
  EXPECT_EQ(fc.PendingUpdates(), 0);
  EXPECT_EQ(fc.Color(), clYellow);
  EXPECT_EQ(fc.FocusColor(), clAqua);
  EXPECT_EQ(fc.DisabledColor(), clGray);
  EXPECT_EQ(fc.ReadOnlyColor(), clSilver);
  EXPECT_TRUE(fc.ReadOnlyColorOnFocus());
  EXPECT_TRUE(fc.ParentColor());
  EXPECT_EQ(fc.FlatButtonColor(), clMaroon);
  EXPECT_FALSE(fc.FlatButtons());
  EXPECT_EQ(fc.FrameColor(), clRed);
  EXPECT_EQ(fc.FrameHotColor(), clBlue);
  EXPECT_TRUE(fc.FrameHotTrack());
  EXPECT_EQ(fc.FrameHotStyle(), fsGroove);
  EXPECT_EQ(fc.FrameSides(), sdAllSides);
  EXPECT_EQ(fc.FrameStyle(), fsBump);
  EXPECT_TRUE(fc.FrameVisible());
  EXPECT_EQ(fc.FramingPreference(), fpCustomFraming);
}

TEST(RzFrameController, OldFrameFlatSettingTurnsOnHotTracking) {
  TRzFrameController fc(nullptr);
  // While loading, turning on hot tracking must not reset the sides, because they may already have
  // been read. Outside loading the same setter puts all four back.
  fc.ComponentState.Include(csLoading);
  fc.SetFrameSides(SideBit(sdTop));
  fc.ReadFrameFlat(true);
  EXPECT_TRUE(fc.FrameHotTrack());
  EXPECT_TRUE(fc.FrameVisible());
  EXPECT_EQ(fc.FrameStyle(), fsStatus);
  EXPECT_EQ(fc.FrameHotStyle(), fsLowered);
  EXPECT_EQ(fc.FrameSides(), SideBit(sdTop));  // stored sides survive loading
  // The old focus style ends up in the hot style and replaces the fsLowered set by ReadFrameFlat,
  // so the order of these two reads matters.
  fc.ReadFrameFocusStyle(fsButtonUp);
  EXPECT_EQ(fc.FrameHotStyle(), fsButtonUp);
  fc.Loaded();
  EXPECT_FALSE(fc.ComponentState.Contains(csLoading));
}

TEST(RzFrameController, StorageComponentAndRemovalNotification) {
  TRzFrameController fc(nullptr);
  // Created without an owner, so the test deletes it itself. The controller must drop its pointer
  // at that moment, or RegIniFile would return a dangling one.
  auto* ini = new TRzRegIniFile(nullptr);
  EXPECT_TRUE(ini->StorageStale());
  fc.SetRegIniFile(ini);
  delete ini;
  EXPECT_EQ(fc.RegIniFile(), nullptr);
}

// Answers the blink query from `blinking` and records the states it is sent.
struct BlinkProbe : TControl {
  explicit BlinkProbe(bool blinking) : TControl(nullptr), blinking(blinking) {}
  // Both blink messages are answered here and do not reach TControl; everything else is passed on.
  void WndProc(TMessage& m) override {
    if (m.Msg == RZM_BLINKQUERY) {
      m.Result = blinking ? 1 : 0;
      return;
    }
    if (m.Msg == RZM_BLINKSTATE) {
      states.push_back(int(m.WParam));
      return;
    }
    TControl::WndProc(m);
  }
  bool blinking;
  std::vector<int> states;
};

TEST(RzBlinkList, AlternatesPhasesForMembersThatAnswerTheQuery) {
  // The list hangs on a global pointer, so the test must start with none left from elsewhere.
  ASSERT_EQ(BlinkingControls, nullptr);
  vep::testing::TestClock clock;
  BlinkProbe on(true), off(false);
  TRzBlinkingControlsList* list = NeedBlinkingControls();
  list->AddMember(&on);
  list->AddMember(&off);
  list->SetOnPhaseMs(200);
  clock.advance(500);   // normal colour for the off phase (500)
  clock.advance(500);   // blink colour for the on phase (200)
  clock.advance(200);
  // The ticks fall at 500, 1000 and 1200 ms and send 0, 1 and 0. The second probe is a member as
  // well, but it answers the query with 0 and is sent no state.
  EXPECT_EQ(on.states, (std::vector<int>{0, 1, 0}));
  EXPECT_TRUE(off.states.empty());

  ReleaseIdleBlinkList();  // still has members
  EXPECT_EQ(BlinkingControls, list);
  list->RemoveMember(&on);
  list->RemoveMember(&off);
  // With the last member gone the list is freed and the global pointer cleared, so the next
  // NeedBlinkingControls starts afresh.
  ReleaseIdleBlinkList();
  EXPECT_EQ(BlinkingControls, nullptr);
}

// Counts the repaints a container asks of it.
template <class Base>
struct Repaints : Base {
  using Base::Base;
  // Counts first and then lets the base class do its normal work, so the control behaves as usual.
  void Invalidate() override {
    ++count;
    Base::Invalidate();
  }
  int count = 0;
};

TEST(RzServices, TransparentChildrenAreRepaintedWhateverTheirClass) {
  TForm form(nullptr);
  Repaints<TLabel> clearLabel(&form), solidLabel(&form);
  clearLabel.SetTransparent(true);
  // This probe can be recognised only through its published Transparent property. The next one
  // does not publish it and is treated as opaque.
  Repaints<NamedProbe> clearProbe(std::map<std::string, int64_t>{{"Transparent", 1}});
  Repaints<NamedProbe> unnamed(std::map<std::string, int64_t>{});
  for (TControl* c : std::initializer_list<TControl*>{&clearLabel, &solidLabel, &clearProbe, &unnamed})
    c->SetParent(&form);
  // Setting the parent can itself cause repaints, so the counters start again from zero here.
  clearLabel.count = solidLabel.count = clearProbe.count = unnamed.count = 0;
  InvalidateTransparentChildren(&form);
  EXPECT_EQ(clearLabel.count, 1);
  EXPECT_EQ(clearProbe.count, 1);
  EXPECT_EQ(solidLabel.count, 0);
  EXPECT_EQ(unnamed.count, 0);
  // A null parent is accepted; the call just has to return.
  InvalidateTransparentChildren(nullptr);
}

}  // namespace
