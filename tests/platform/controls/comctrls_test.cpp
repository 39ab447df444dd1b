// The track bar, the up-down arrows and the group box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/comctrls.h"
#include "platform/forms.h"
#include "platform/groupbox.h"

namespace {

class CommonControls : public ::testing::Test {
 protected:
  void SetUp() override { form.SetBounds(0, 0, 400, 300); }
  template <class C>
  C* add(TRect bounds, TWinControl* parent = nullptr) {
    auto* c = new C(&form);
    c->SetBoundsRect(bounds);
    c->SetParent(parent ? parent : &form);
    return c;
  }
  TForm form{nullptr};
};

TEST_F(CommonControls, TrackBarKeepsItsPositionInRangeAndReportsEveryChange) {
  auto* bar = add<TTrackBar>({10, 10, 160, 40});
  std::vector<int> seen;
  bar->OnChange = [&](TObject* sender) {
    EXPECT_EQ(sender, bar);
    seen.push_back(bar->Position());
  };
  bar->SetMax(100);
  bar->SetPosition(50);
  bar->SetPosition(50);  // unchanged: no event
  bar->SetPosition(150);
  bar->SetPosition(-3);
  bar->SetMin(20);  // the position moves into the new range
  EXPECT_EQ(seen, (std::vector<int>{50, 100, 0, 20}));
  EXPECT_EQ(bar->Min(), 20);
  EXPECT_EQ(bar->Max(), 100);
}

TEST_F(CommonControls, UpDownStepsTheNumberInItsAssociate) {
  auto* edit = add<TEdit>({10, 10, 70, 31});
  auto* arrows = add<TUpDown>({0, 0, 17, 10});
  arrows->SetMax(5);
  arrows->SetAssociate(edit);
  EXPECT_EQ(edit->Text(), "0");
  EXPECT_EQ(arrows->Left(), 70);
  EXPECT_EQ(arrows->Height(), 21);

  std::vector<TUDBtnType> clicks;
  arrows->OnClick = [&](TObject*, TUDBtnType b) { clicks.push_back(b); };
  const struct {
    const char* typed;  // nullptr: the edit keeps what the last step wrote
    TUDBtnType button;
    bool wrap;
    const char* shown;
  } kSteps[] = {
      {nullptr, btNext, false, "1"}, {"4", btNext, false, "5"}, {nullptr, btNext, false, "5"},
      {nullptr, btNext, true, "0"},  {"9", btPrev, false, "4"}, {"abc", btPrev, false, "3"},
      {"0", btPrev, true, "5"},
  };
  for (const auto& s : kSteps) {
    SCOPED_TRACE(std::string(s.typed ? s.typed : "-") + (s.button == btNext ? " up" : " down"));
    if (s.typed) edit->SetText(s.typed);
    arrows->Wrap = s.wrap;
    arrows->Click(s.button);
    EXPECT_EQ(edit->Text(), s.shown);
    EXPECT_EQ(arrows->Position(), std::stoi(s.shown));
  }
  EXPECT_EQ(clicks.size(), std::size(kSteps));

  // A refused step changes nothing and reports nothing.
  arrows->OnChanging = [](TObject*, bool& allow) { allow = false; };
  arrows->Click(btPrev);
  EXPECT_EQ(edit->Text(), "5");
  EXPECT_EQ(clicks.size(), std::size(kSteps));

  // The mouse: the upper half steps up, the lower one down.
  arrows->OnChanging = nullptr;
  vep::testing::click(arrows, 8, 15);
  EXPECT_EQ(edit->Text(), "4");
  vep::testing::click(arrows, 8, 3);
  EXPECT_EQ(edit->Text(), "5");

  // An associate that goes away is forgotten.
  delete edit;
  arrows->SetPosition(2);
  EXPECT_EQ(arrows->Associate(), nullptr);
}

TEST_F(CommonControls, GroupBoxHoldsControlsAndShowsItsCaption) {
  auto* box = add<TGroupBox>({20, 20, 220, 120});
  box->SetText(" Advanced ");
  auto* check = add<TCheckBox>({8, 20, 108, 37}, box);
  EXPECT_EQ(check->Parent(), box);
  EXPECT_EQ(check->ClientOrigin().X - box->ClientOrigin().X, 8);

  TBitmap blank, captioned;
  box->SetText("");
  vep::testing::paintTo(box, blank);
  box->SetText(" Advanced ");
  vep::testing::paintTo(box, captioned);
  // The caption covers the frame's top edge where it stands; far right the edge shows.
  int differing = 0;
  for (int x = 8; x < 60; ++x)
    for (int y = 0; y < 14; ++y) differing += blank.GetPixelColor(x, y) != captioned.GetPixelColor(x, y);
  EXPECT_GT(differing, 0);
  EXPECT_EQ(blank.GetPixelColor(190, 6), captioned.GetPixelColor(190, 6));
}

}  // namespace
