// The small pictures of the main window's buttons, drawn in code.
#include <memory>

#include "app/fmainVEP.h"
#include "platform/graphics.h"

namespace {
constexpr int kSize = 16;

// A blank glyph whose lower-left pixel (the transparent colour of a speed button) is the face colour.
std::unique_ptr<TBitmap> blankGlyph() {
  auto bmp = std::make_unique<TBitmap>(kSize, kSize, pf24bit);
  TCanvas* c = bmp->Canvas();
  c->Brush()->SetColor(clBtnFace);
  c->FillRect({0, 0, kSize, kSize});
  c->Pen()->SetWidth(2);
  return bmp;
}

void line(TCanvas* c, int x1, int y1, int x2, int y2) {
  c->MoveTo(x1, y1);
  c->LineTo(x2, y2);
}
}  // namespace

void TForm1::drawGlyphs() {
  auto check = blankGlyph();
  check->Canvas()->Pen()->SetColor(clGreen);
  line(check->Canvas(), 3, 8, 6, 12);
  line(check->Canvas(), 6, 12, 13, 3);
  RzRapidFireButton_CheckUncheck->SetGlyph(check.get());

  auto cross = blankGlyph();
  cross->Canvas()->Pen()->SetColor(clRed);
  line(cross->Canvas(), 4, 4, 12, 12);
  line(cross->Canvas(), 12, 4, 4, 12);
  RzRapidFireButton_FilterCheck->SetGlyph(cross.get());

  auto page = blankGlyph();
  TCanvas* c = page->Canvas();
  c->Pen()->SetWidth(1);
  c->Pen()->SetColor(clBlack);
  c->Brush()->SetColor(clWhite);
  c->Rectangle(3, 1, 13, 15);
  for (int y = 4; y <= 11; y += 3) line(c, 5, y, 11, y);
  RzRapidFireButton_ClearLog->SetGlyph(page.get());
}
