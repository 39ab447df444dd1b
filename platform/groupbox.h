#pragma once
// The group box: an etched frame with its caption over the top edge, holding controls.
#include "platform/controls.h"

// Drawn by the layer. Child positions count from the box's top-left corner, as on
// Windows; the frame starts half a text line down so the caption sits on it.
class TGroupBox : public TCustomControl {
 public:
  explicit TGroupBox(TComponent* AOwner);
  void CMTextChanged(TMessage& Message) override;

 protected:
  void Paint() override;
};
