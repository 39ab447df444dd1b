// The view's transition events: they live in the transition engine, which the
// view makes when the first of them is set.
#include "imaging/proc/ietransitions.h"
#include "imaging/view/varadivview.h"

namespace {
TIETransitionEffects* engineOf(TVaradIvView* view, TIETransitionEffects*& slot) {
  if (!slot) slot = new TIETransitionEffects(view);
  return slot;
}
}  // namespace

void TVaradIvView::SetOnTransitionStop(const TNotifyEvent& Value) {
  engineOf(this, transition_)->OnTransitionStop = Value;
}

void TVaradIvView::SetOnTransitionStep(const TIETransitionStepEvent& Value) {
  engineOf(this, transition_)->OnTransitionStep = Value;
}

void TVaradIvView::SetOnTransitionPaint(const TIEOnTransitionPaint& Value) {
  engineOf(this, transition_)->SetOnTransitionPaint(Value);
}

TNotifyEvent TVaradIvView::GetOnTransitionStop() const {
  return transition_ ? transition_->OnTransitionStop : TNotifyEvent();
}

TIETransitionStepEvent TVaradIvView::GetOnTransitionStep() const {
  return transition_ ? transition_->OnTransitionStep : TIETransitionStepEvent();
}

TIEOnTransitionPaint TVaradIvView::GetOnTransitionPaint() const {
  return transition_ ? transition_->OnTransitionPaint : TIEOnTransitionPaint();
}
