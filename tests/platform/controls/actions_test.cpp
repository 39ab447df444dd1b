// Actions: a control takes a custom action's properties, follows its changes, runs it when
// clicked, and lets it go when it is freed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/controls.h"
#include "platform/forms.h"
#include "platform/stdctrls.h"

namespace {

class Actions : public ::testing::Test {
 protected:
  void SetUp() override {
    form.SetBounds(0, 0, 300, 200);
    button = new TButton(&form);
    button->SetName("Button1");
    button->SetParent(&form);
    button->SetBounds(10, 10, 80, 24);
    action = new TAction(&form);
    action->SetCaption("Run");
    action->SetHint("Runs the job");
    action->OnExecute = [this](TObject* Sender) {
      executed.push_back(Sender == action && action->ActionComponent() == button ? "action from button" : "?");
    };
  }
  TForm form{nullptr};
  TButton* button = nullptr;
  TAction* action = nullptr;
  std::vector<std::string> executed;
};

TEST_F(Actions, AControlTakesTheActionsPropertiesAndFollowsItsChanges) {
  button->SetCaption("Old");
  button->OnClick = [this](TObject*) { executed.push_back("own handler"); };
  button->SetAction(action);
  EXPECT_EQ(button->Action(), action);
  EXPECT_TRUE(button->ControlStyle.Contains(csActionClient));
  EXPECT_EQ(button->Caption(), "Run");
  EXPECT_EQ(button->Hint(), "Runs the job");

  // Set at run time, the action takes the click over from the control's own handler.
  button->Click();
  EXPECT_EQ(executed, std::vector<std::string>{"action from button"});
  EXPECT_EQ(action->ActionComponent(), nullptr);

  action->SetEnabled(false);
  EXPECT_FALSE(button->Enabled());
  executed.clear();
  EXPECT_FALSE(action->Execute());  // a disabled action runs nothing
  EXPECT_TRUE(executed.empty());
  action->SetEnabled(true);
  action->SetCaption("Run now");
  action->SetVisible(false);
  EXPECT_TRUE(button->Enabled());
  EXPECT_EQ(button->Caption(), "Run now");
  EXPECT_FALSE(button->Visible());

  // A handler set after the action wins, as the control's own.
  button->OnClick = [this](TObject*) { executed.push_back("own handler"); };
  button->Click();
  EXPECT_EQ(executed, std::vector<std::string>{"own handler"});

  // Released, the control keeps what it took and no longer follows the action.
  button->SetAction(nullptr);
  EXPECT_EQ(button->ActionLink(), nullptr);
  EXPECT_FALSE(button->ControlStyle.Contains(csActionClient));
  action->SetCaption("Other");
  EXPECT_EQ(button->Caption(), "Run now");
  EXPECT_EQ(action->ClientCount(), 0);
}

TEST_F(Actions, WhileTheActionLoadsOnlyPropertiesStillAtTheirDefaultsAreTaken) {
  action->SetEnabled(false);
  action->ComponentState.Include(csLoading);
  // A caption that is the control's name counts as none.
  button->SetCaption("Button1");
  button->SetAction(action);
  auto* own = new TButton(&form);
  own->SetCaption("Go");
  own->SetHint("Mine");
  own->OnClick = [this](TObject*) { executed.push_back("own handler"); };
  own->SetAction(action);
  action->ComponentState.Exclude(csLoading);

  EXPECT_EQ(button->Caption(), "Run");
  EXPECT_EQ(button->Hint(), "Runs the job");
  EXPECT_FALSE(button->Enabled());
  EXPECT_EQ(own->Caption(), "Go");
  EXPECT_EQ(own->Hint(), "Mine");
  EXPECT_FALSE(own->Enabled());
  own->Click();
  EXPECT_EQ(executed, std::vector<std::string>{"own handler"});
}

TEST_F(Actions, AFreedActionLeavesItsClientsWithoutOne) {
  button->SetAction(action);
  auto* other = new TAction(nullptr);
  TButton second(nullptr);
  second.SetAction(other);
  delete action;  // owned by the form: its clients hear of it through the form
  action = nullptr;
  EXPECT_EQ(button->Action(), nullptr);
  EXPECT_FALSE(button->ControlStyle.Contains(csActionClient));
  button->Click();  // nothing to run, nothing to crash
  delete other;  // not owned: its free notification tells the client
  EXPECT_EQ(second.Action(), nullptr);

  // A control freed first leaves the action with no client.
  TAction kept(nullptr);
  {
    TButton gone(nullptr);
    gone.SetAction(&kept);
    EXPECT_EQ(kept.ClientCount(), 1);
  }
  EXPECT_EQ(kept.ClientCount(), 0);
}

}  // namespace
