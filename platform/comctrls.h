#pragma once
// Common controls beyond the standard ones: the track bar (a slider over a range of whole
// numbers) and the up-down (a pair of arrows that steps a number, usually shown in an
// edit beside it, its associate).
#include <functional>

#include "platform/stdctrls.h"

enum TTrackBarOrientation { trHorizontal, trVertical };

// A slider wrapping the toolkit's. Position always lies within Min..Max; every change of
// it fires OnChange, whether the user dragged the thumb or the program set it.
class TTrackBar : public WidgetControl {
 public:
  explicit TTrackBar(TComponent* AOwner);
  int Min() const;
  void SetMin(int v);
  int Max() const;
  void SetMax(int v);
  int Position() const;
  void SetPosition(int v);
  // Distance between tick marks.
  int Frequency() const;
  void SetFrequency(int v);
  int LineSize() const;
  void SetLineSize(int v);
  int PageSize() const;
  void SetPageSize(int v);
  // Kept for the layout; the toolkit sizes the thumb itself.
  int ThumbLength() const { return thumbLength_; }
  void SetThumbLength(int v) { thumbLength_ = v; }
  TTrackBarOrientation Orientation() const { return orientation_; }
  void SetOrientation(TTrackBarOrientation v);
  TNotifyEvent OnChange;

 private:
  int thumbLength_ = 20;
  TTrackBarOrientation orientation_ = trHorizontal;
};

enum TUDBtnType { btNext, btPrev };
enum TUDOrientation { udVertical, udHorizontal };
using TUDClickEvent = std::function<void(TObject* Sender, TUDBtnType Button)>;
using TUDChangingEvent = std::function<void(TObject* Sender, bool& AllowChange)>;

// Two arrows, drawn by the layer: the upper (or right) one steps Position up by Increment,
// the lower (or left) one down, within Min..Max (or round past the end with Wrap). With an
// associate the number is the associate's: a step first reads the associate's text (a text
// that is no number leaves Position as it is), and every new Position is written back into
// it as plain decimal digits.
class TUpDown : public TCustomControl {
 public:
  explicit TUpDown(TComponent* AOwner);
  ~TUpDown() override;
  TWinControl* Associate() const { return associate_; }
  // Places the arrows just right of Control, at its height, and shows Position in it.
  void SetAssociate(TWinControl* Control);
  int Min() const { return min_; }
  void SetMin(int v);
  int Max() const { return max_; }
  void SetMax(int v);
  int Position() const { return position_; }
  // Kept within Min..Max; shown in the associate. Fires no event.
  void SetPosition(int v);
  int Increment = 1;
  bool Wrap = false;
  TUDOrientation Orientation = udVertical;
  // One step as a click on that arrow does: OnChanging may refuse it; OnClick follows a step.
  void Click(TUDBtnType Button);
  using TCustomControl::Click;
  // The arrow under a client point.
  TUDBtnType ButtonAt(int X, int Y);
  TUDChangingEvent OnChanging;
  // The up-down's own click event (which arrow), in place of the plain one.
  TUDClickEvent OnClick;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void Paint() override;

 private:
  void showInAssociate();
  TWinControl* associate_ = nullptr;
  int min_ = 0, max_ = 100, position_ = 0;
  bool pressed_ = false;
  TUDBtnType pressedButton_ = btNext;
};
