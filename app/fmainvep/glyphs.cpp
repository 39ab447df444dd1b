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
