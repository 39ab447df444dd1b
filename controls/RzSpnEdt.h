#pragma once
// The rapid-fire button: a speed button that keeps clicking while it is held down.
#include <memory>

#include "platform/controls.h"
#include "platform/graphics.h"
#include "platform/stdctrls.h"
#include "platform/timers.h"

enum TRzScrollStyle { scsNone, scsLeft, scsUp, scsRight, scsDown };

class TRzRapidFireButton : public TSpeedButton {
 public:
  explicit TRzRapidFireButton(TComponent* AOwner);
  ~TRzRapidFireButton() override;

  Word InitialDelay() const { return initialDelay_; }
  void SetInitialDelay(Word v) { initialDelay_ = v; }
  Word Delay() const { return delay_; }
  void SetDelay(Word v) { delay_ = v; }
  TRzScrollStyle ScrollStyle() const { return scrollStyle_; }
  virtual void SetScrollStyle(TRzScrollStyle v);
  // The repeat timer; nullptr until the first press.
  TTimer* RepeatTimer() const { return repeatTimer_; }

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;

 private:
  void repeatStep();
  TTimer* repeatTimer_ = nullptr;  // owned as a component of the button
  Word initialDelay_ = 400;
  Word delay_ = 100;
  TRzScrollStyle scrollStyle_ = scsNone;
};
