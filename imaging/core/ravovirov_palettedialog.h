#pragma once
// The palette dialog: the colours of a palette as a grid of 16-pixel swatches,
// 32 to a row; moving the mouse highlights one, a click picks it.
#include <cstdint>
#include <span>

#include "imaging/core/hyiedefs.h"
#include "platform/forms.h"
#include "platform/stdctrls.h"

class TVaradIvPaletteDialog : public TForm {
 public:
  explicit TVaradIvPaletteDialog(TComponent* AOwner);

  // Shows the first NumColors entries of Palette, which the caller keeps alive
  // while the dialog is open (never more entries than Palette holds).
  void SetPalette(std::span<const TIERGB> Palette, int32_t NumColors);
  // Modal; True when a swatch was clicked (SelectedColor then holds its colour).
  bool Execute();

  int32_t NumColors = 0;
  int32_t Selected = -1;
  TColor SelectedColor = clBlack;
  TButton* CancelButton = nullptr;

  // The swatch under a client point, or -1.
  int32_t SwatchAt(int X, int Y) const;

 protected:
  void PaintWindow(HDC DC) override;
  void FormPaint(TCanvas* Canvas);
  void FormMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
  void FormClick(TObject* Sender);

 private:
  std::span<const TIERGB> palette_;
};
