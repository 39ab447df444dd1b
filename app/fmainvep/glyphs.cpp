// The small pictures of the main window's buttons, drawn in code.
#include <memory>

#include "app/fmainVEP.h"
#include "platform/graphics.h"

namespace {
constexpr int kSize = 16;

void line(TCanvas* c, int x1, int y1, int x2, int y2) {
  c->MoveTo(x1, y1);
  c->LineTo(x2, y2);
}

// Draws one picture into a cell with its left edge at dx, top at dy. Ink is the colour of its lines
// and Fill that of its surfaces; a disabled cell draws its lines in grey with no surfaces (clNone).
using Picture = void (*)(TCanvas* c, int dx, int dy, TColor ink, TColor fill);

void setFill(TCanvas* c, TColor fill) {
  c->Brush()->SetStyle(fill == clNone ? bsClear : bsSolid);
  if (fill != clNone) c->Brush()->SetColor(fill);
}

// A button glyph of two cells, up and disabled, over olive, the colour left out (the lower-left
// pixel). The disabled cell is embossed: the lines once in the highlight colour one pixel down and
// to the right, then in the shadow colour.
std::unique_ptr<TBitmap> twoCellGlyph(Picture draw, TColor ink, TColor fill) {
  auto bmp = std::make_unique<TBitmap>(2 * kSize, kSize, pf24bit);
  TCanvas* c = bmp->Canvas();
  c->Brush()->SetColor(clOlive);
  c->FillRect({0, 0, 2 * kSize, kSize});
  c->Pen()->SetWidth(2);
  draw(c, 0, 0, ink, fill);
  draw(c, kSize + 1, 1, clBtnHighlight, clNone);
  draw(c, kSize, 0, clBtnShadow, clNone);
  return bmp;
}

void checkMark(TCanvas* c, int dx, int dy, TColor ink, TColor) {
  c->Pen()->SetColor(ink);
  line(c, dx + 3, dy + 8, dx + 6, dy + 12);
  line(c, dx + 6, dy + 12, dx + 13, dy + 3);
}

void cross(TCanvas* c, int dx, int dy, TColor ink, TColor) {
  c->Pen()->SetColor(ink);
  line(c, dx + 4, dy + 4, dx + 12, dy + 12);
  line(c, dx + 12, dy + 4, dx + 4, dy + 12);
}

// A written page.
void page(TCanvas* c, int dx, int dy, TColor ink, TColor fill) {
  c->Pen()->SetWidth(1);
  c->Pen()->SetColor(ink);
  setFill(c, fill);
  c->Rectangle(dx + 3, dy + 1, dx + 13, dy + 15);
  for (int y = 4; y <= 11; y += 3) line(c, dx + 5, dy + y, dx + 11, dy + y);
  c->Pen()->SetWidth(2);
}

// A folder.
void folder(TCanvas* c, int dx, int dy, TColor ink, TColor fill) {
  c->Pen()->SetWidth(1);
  c->Pen()->SetColor(ink);
  setFill(c, fill);
  c->Polygon({{dx + 1, dy + 3}, {dx + 6, dy + 3}, {dx + 7, dy + 5}, {dx + 14, dy + 5}, {dx + 14, dy + 13},
              {dx + 1, dy + 13}});
  c->Pen()->SetWidth(2);
}

// A magnifying glass: looking through the folder.
void magnifier(TCanvas* c, int dx, int dy, TColor ink, TColor fill) {
  c->Pen()->SetColor(ink);
  setFill(c, fill);
  c->Ellipse(dx + 1, dy + 1, dx + 11, dy + 11);
  c->Pen()->SetWidth(3);
  line(c, dx + 10, dy + 10, dx + 14, dy + 14);
  c->Pen()->SetWidth(2);
}

// An arrow to the right: the files go to their new names.
void arrow(TCanvas* c, int dx, int dy, TColor ink, TColor) {
  c->Pen()->SetColor(ink);
  line(c, dx + 2, dy + 8, dx + 10, dy + 8);
  c->Pen()->SetWidth(1);
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(ink);
  c->Polygon({{dx + 9, dy + 3}, {dx + 14, dy + 8}, {dx + 9, dy + 13}});
  c->Pen()->SetWidth(2);
}
}  // namespace

namespace {
// Transparent background for the image list: clFuchsia marks the pixels left out.
std::unique_ptr<TBitmap> listGlyph() {
  auto bmp = std::make_unique<TBitmap>(kSize, kSize, pf24bit);
  TCanvas* c = bmp->Canvas();
  c->Brush()->SetColor(clFuchsia);
  c->FillRect({0, 0, kSize, kSize});
  c->Pen()->SetColor(clBlack);
  c->Pen()->SetWidth(1);
  return bmp;
}

// A quarter-turn arrow: an open arc with its head at the end that turns towards `toLeft`.
void rotateArrow(TCanvas* c, bool toLeft) {
  c->Pen()->SetColor(clNavy);
  c->Pen()->SetWidth(2);
  c->Polyline({{8, 13}, {4, 11}, {3, 7}, {5, 4}, {9, 3}, {12, 5}, {13, 9}});
  if (toLeft) {
    c->Brush()->SetColor(clNavy);
    c->Polygon({{8, 10}, {8, 15}, {4, 13}});
  } else {
    c->Brush()->SetColor(clNavy);
    c->Polygon({{10, 9}, {15, 9}, {13, 13}});
  }
}

// Images of ImageList1, by index: 0 to 2 the three tabs, 6 and 8 the lossless rotations of the popup.
void fillImageList(TImageList* list) {
  for (int i = 0; i < 9; ++i) {
    auto bmp = listGlyph();
    TCanvas* c = bmp->Canvas();
    switch (i) {
      case 0:  // parameters: a form with fields
        c->Brush()->SetColor(clWhite);
        c->Rectangle(1, 2, 15, 14);
        for (int y = 5; y <= 11; y += 3) c->Rectangle(6, y - 1, 13, y + 1);
        break;
      case 1:  // reader: a magnifier
        c->Brush()->SetColor(clWhite);
        c->Ellipse(1, 1, 11, 11);
        c->Pen()->SetWidth(2);
        line(c, 9, 9, 14, 14);
        break;
      case 2:  // about: an "i" in a disc
        c->Brush()->SetColor(clBlue);
        c->Pen()->SetColor(clBlue);
        c->Ellipse(1, 1, 15, 15);
        c->Pen()->SetColor(clWhite);
        c->Pen()->SetWidth(2);
        line(c, 8, 7, 8, 12);
        line(c, 8, 4, 8, 5);
        break;
      case 6: rotateArrow(c, true); break;
      case 8: rotateArrow(c, false); break;
      default: break;  // unused slots stay empty
    }
    list->AddMasked(bmp.get(), clFuchsia);
  }
}
}  // namespace

void TForm1::drawGlyphs() {
  fillImageList(ImageList1);
  TabSheet1->SetImageIndex(0);
  TabSheet2->SetImageIndex(1);
  About->SetImageIndex(2);

  // Every button carries a glyph of two cells (up, disabled) and the hand cursor.
  const struct {
    TSpeedButton* button;
    Picture draw;
    TColor ink, fill;
  } kRapidFire[] = {
      {RzRapidFireButton_CheckUncheck, checkMark, clGreen, clNone},
      {RzRapidFireButton_FilterCheck, cross, clRed, clNone},
      {RzRapidFireButton_ClearLog, page, clBlack, clWhite},
      {RzRapidFireButton_ChooseSrc, folder, clBlack, TColor(RGB(240, 200, 80))},
      {RzRapidFireButton1, folder, clBlack, TColor(RGB(240, 200, 80))},
  };
  for (const auto& b : kRapidFire) {
    b.button->SetGlyph(twoCellGlyph(b.draw, b.ink, b.fill).get());
    b.button->SetCursor(crHandPoint);
  }
  RzBitBtn3->SetGlyph(twoCellGlyph(magnifier, clNavy, clWhite).get());
  RzBitBtn2->SetGlyph(twoCellGlyph(arrow, clGreen, clNone).get());
  for (TRzBitBtn* b : {RzBitBtn3, RzBitBtn2}) b->SetCursor(crHandPoint);
}
