// A control's action: its link, the properties it takes from a custom action, and the action's
// removal.
#include "platform/controls.h"

void TControl::SetAction(TBasicAction* Value) {
  TBasicAction* const old = Action();
  if (Value == old) return;
  if (old) old->RemoveFreeNotification(this);
  if (!Value) {
    actionLink_.reset();
    ControlStyle.Exclude(csActionClient);
    return;
  }
  if (!actionLink_) {
    actionLink_ = std::make_unique<TBasicActionLink>(this);
    actionLink_->OnChange = [this](TObject* Sender) {
      if (Sender == Action()) ActionChange(Sender, false);
    };
  }
  ControlStyle.Include(csActionClient);
  actionLink_->SetAction(Value);
  Value->FreeNotification(this);
  ActionChange(Value, Value->ComponentState.Contains(csLoading));
}

void TControl::ActionChange(TObject* Sender, bool CheckDefaults) {
  const auto* action = dynamic_cast<const TCustomAction*>(Sender);
  if (!action) return;
  if (!CheckDefaults || Caption().empty() || Caption() == Name()) SetCaption(action->Caption());
  if (!CheckDefaults || Enabled()) SetEnabled(action->Enabled());
  if (!CheckDefaults || Hint().empty()) SetHint(action->Hint());
  if (!CheckDefaults || Visible()) SetVisible(action->Visible());
  // Without a handler of its own the click runs the action (Click), as a handler taken from the
  // action would.
  if (!CheckDefaults) OnClick = nullptr;
}

void TControl::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove || !actionLink_) return;
  // The action's own destruction has already left the link without it.
  if (!Action() || AComponent == Action()) {
    actionLink_.reset();
    ControlStyle.Exclude(csActionClient);
  }
}
