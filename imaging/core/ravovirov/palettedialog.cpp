// The palette dialog, built in code.
#include "imaging/core/ravovirov_palettedialog.h"

#include <algorithm>

#include "imaging/core/ravovirov/helpers.h"
#include "platform/graphics.h"

namespace {
constexpr int kSwatch = 16;
constexpr int kColumns = 32;

TColor colorOf(const TIERGB& c) { return TColor(int32_t(IESwapRB(ie::packRGB(c)))); }
}  // namespace

TVaradIvPaletteDialog::TVaradIvPaletteDialog(TComponent* AOwner) : TForm(AOwner) {
  SetText("Palette");
  BorderIcons = {biSystemMenu};
  BorderStyle = bsDialogForm;
  Position = poScreenCenter;
  // The grid is 32 columns of 16 pixels, 512 in all, so it fits this width. Eight rows, enough for
  // 256 colours, end at y 128, just above the Cancel button at 136.
  SetBounds(Left(), Top(), 520, 199);
  CancelButton = new TButton(this);
  CancelButton->SetParent(this);
  CancelButton->SetText("&Cancel");
  CancelButton->SetBounds(4, 136, CancelButton->Width(), CancelButton->Height());
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  OnMouseMove = [this](TObject* Sender, TShiftState Shift, int X, int Y) { FormMouseMove(Sender, Shift, X, Y); };
  OnClick = [this](TObject* Sender) { FormClick(Sender); };
}

void TVaradIvPaletteDialog::SetPalette(std::span<const TIERGB> Palette, int32_t NumColors_) {
  palette_ = Palette;
  // Holding the count to the span's size keeps each later palette_ index in range; a negative
  // count becomes 0.
  NumColors = std::clamp<int64_t>(NumColors_, 0, int64_t(Palette.size()));
  // A highlight left from a longer palette would point past the new end, so it is dropped.
  if (Selected >= NumColors) Selected = -1;
}

bool TVaradIvPaletteDialog::Execute() { return ShowModal() == mrOk; }

int32_t TVaradIvPaletteDialog::SwatchAt(int X, int Y) const {
  // Division toward zero: the one-pixel strip left of and above the grid counts
  // with the first swatches. Right of the 32nd column there is no swatch.
  int column = (X - 1) / kSwatch, row = (Y - 1) / kSwatch;
  // An X of -20 gives -21 / 16 = -1 and is refused here, while X = 0 gives -1 / 16 = 0 and passes.
  if (column < 0 || row < 0 || column >= kColumns) return -1;
  // For example, X = 40 and Y = 20 give column 2, row 1 and index 34.
  int index = column + row * kColumns;
  return index >= 0 && index < NumColors ? index : -1;
}

void TVaradIvPaletteDialog::PaintWindow(HDC DC) { FormPaint(DC); }

void TVaradIvPaletteDialog::FormPaint(TCanvas* Canvas) {
  if (!Canvas) return;
  for (int i = 0; i < NumColors; ++i) {
    int column = i % kColumns, row = i / kColumns;
    Canvas->Brush()->SetStyle(bsSolid);
    Canvas->Brush()->SetColor(colorOf(palette_[size_t(i)]));
    Canvas->Pen()->SetColor(i == Selected ? clBlack : clWhite);
    // Column 1 spans 17 to 32, the same X values that SwatchAt maps to column 1; the two must
    // change together.
    Canvas->Rectangle(column * kSwatch + 1, row * kSwatch + 1, column * kSwatch + kSwatch, row * kSwatch + kSwatch);
  }
}

void TVaradIvPaletteDialog::FormMouseMove(TObject*, TShiftState, int X, int Y) {
  int index = SwatchAt(X, Y);
  // Repaints only when the highlight moves to another swatch. Off the grid the last highlight
  // stays, and FormClick takes that one, not the click's own position.
  if (index >= 0 && index != Selected) {
    Selected = index;
    Repaint();
  }
}

void TVaradIvPaletteDialog::FormClick(TObject*) {
  // A click before any swatch was highlighted picks nothing.
  if (Selected < 0 || Selected >= NumColors) return;
  SelectedColor = colorOf(palette_[size_t(Selected)]);
  // Setting ModalResult ends ShowModal, so Execute returns true with SelectedColor already stored.
  ModalResult = mrOk;
}
