#pragma once
// The rapid-fire button: a speed button that keeps clicking while it is held down.
#include <memory>

#include "platform/controls.h"
#include "platform/graphics.h"
#include "platform/timers.h"

namespace rz {

enum TButtonState { bsUp, bsDisabled, bsDown, bsExclusive };

// The toolkit has no speed button, so this one stands in for it: a windowless button with up to
// four glyph cells (up, disabled, pushed, held down), grouping, a flat look, and a click when the
// mouse is released over it.
class TSpeedButton : public TGraphicControl {
 public:
  explicit TSpeedButton(TComponent* AOwner);
  ~TSpeedButton() override;

  TBitmap* Glyph() const { return glyph_.get(); }
  void SetGlyph(const TBitmap* v);
  int NumGlyphs() const { return numGlyphs_; }
  void SetNumGlyphs(int v);
  bool Down() const { return down_; }
  void SetDown(bool v);
  int GroupIndex() const { return groupIndex_; }
  void SetGroupIndex(int v) { groupIndex_ = v; }
  bool AllowAllUp() const { return allowAllUp_; }
  void SetAllowAllUp(bool v) { allowAllUp_ = v; }
  bool Flat() const { return flat_; }
  void SetFlat(bool v);
  TButtonState State() const { return state_; }
  // The glyph cell the button shows in its current state.
  int GlyphCell() const;

  void CMEnabledChanged(TMessage& Message) override;
  void CMMouseEnter(TMessage& Message) override;
  void CMMouseLeave(TMessage& Message) override;
  void CMTextChanged(TMessage& Message) override;

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void Paint() override;

  TButtonState state_ = bsUp;

 private:
  std::unique_ptr<TBitmap> glyph_;
  int numGlyphs_ = 1;
  bool down_ = false;
  int groupIndex_ = 0;
  bool allowAllUp_ = false;
  bool flat_ = false;
  bool dragging_ = false;
  bool mouseInControl_ = false;
};

}  // namespace rz

enum TRzScrollStyle { scsNone, scsLeft, scsUp, scsRight, scsDown };

class TRzRapidFireButton : public rz::TSpeedButton {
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
