// Actions and their links.
#include <algorithm>

#include "platform/classes.h"

TBasicAction::TBasicAction(TComponent* AOwner) : TComponent(AOwner) {}

TBasicAction::~TBasicAction() {
  BeginDestroy();
  // The links outlive the action: they are left without one.
  while (!clients_.empty()) UnRegisterChanges(clients_.back());
}

bool TBasicAction::Execute() {
  if (!OnExecute) return false;
  OnExecute(this);
  return true;
}

bool TBasicAction::Update() {
  if (!OnUpdate) return false;
  OnUpdate(this);
  return true;
}

// Sets both directions of the tie, the entry in clients_ and the link's action_. A null link or
// one already listed is ignored. It does not detach the link from another action, so SetAction
// does that first.
void TBasicAction::RegisterChanges(TBasicActionLink* Value) {
  if (!Value || std::find(clients_.begin(), clients_.end(), Value) != clients_.end()) return;
  clients_.push_back(Value);
  Value->action_ = this;
}

void TBasicAction::UnRegisterChanges(TBasicActionLink* Value) {
  auto it = std::find(clients_.begin(), clients_.end(), Value);
  if (it == clients_.end()) return;
  clients_.erase(it);
  Value->action_ = nullptr;
}

// The walk goes over a copy, and the second search skips a link that an earlier one removed or
// destroyed, since a link's destructor takes it out of clients_.
void TBasicAction::Change() {
  // A client may leave the action while it takes the change.
  for (TBasicActionLink* link : std::vector<TBasicActionLink*>(clients_))
    if (std::find(clients_.begin(), clients_.end(), link) != clients_.end()) link->Change();
}

TBasicActionLink::~TBasicActionLink() {
  if (action_) action_->UnRegisterChanges(this);
}

void TBasicActionLink::SetAction(TBasicAction* Value) {
  if (Value == action_) return;
  if (action_) action_->UnRegisterChanges(this);
  if (Value) Value->RegisterChanges(this);
}

// The action is held in a local because its handler may point this link elsewhere; the component
// set for the call is cleared on the same action, on return and on exception alike.
bool TBasicActionLink::Execute(TComponent* Target) {
  if (!action_) return false;
  TBasicAction* action = action_;
  action->SetActionComponent(Target);
  try {
    const bool done = action->Execute();
    action->SetActionComponent(nullptr);
    return done;
  } catch (...) {
    action->SetActionComponent(nullptr);
    throw;
  }
}

bool TBasicActionLink::Update() { return action_ && action_->Update(); }

void TBasicActionLink::Change() {
  if (OnChange && action_) OnChange(action_);
}

// An equal value returns before Change, so setting a property to what it already holds does not
// notify the links.
#define VEP_ACTION_SETTER(Setter, Type, field) \
  void TCustomAction::Setter(Type v) {         \
    if (v == field) return;                    \
    field = v;                                 \
    Change();                                  \
  }
VEP_ACTION_SETTER(SetCaption, const std::string&, caption_)
VEP_ACTION_SETTER(SetChecked, bool, checked_)
VEP_ACTION_SETTER(SetEnabled, bool, enabled_)
VEP_ACTION_SETTER(SetHelpContext, int, helpContext_)
VEP_ACTION_SETTER(SetHint, const std::string&, hint_)
VEP_ACTION_SETTER(SetImageIndex, int, imageIndex_)
VEP_ACTION_SETTER(SetVisible, bool, visible_)
#undef VEP_ACTION_SETTER

bool TCustomAction::Execute() {
  // Updating first lets an OnUpdate handler change enabled_ before it is tested. A disabled action
  // returns false without running OnExecute.
  Update();
  return enabled_ && TBasicAction::Execute();
}
