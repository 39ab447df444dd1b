// Measuring in real units: unit scales, measure texts, selection lengths and
// areas, drag lengths, the hint box, and the labels of rulers and angles.
#include <cmath>
#include <cstring>

#include "platform/gdi.h"
#include "tests/imaging/view/ievect/fixture.h"

namespace vecttest {
namespace {

class VectMeasure : public Vect {
 protected:
  void SetUp() override {
    Vect::SetUp();
    view->SelectionBase = iesbBitmap;
  }
  // The labels a ruler or an angle object writes when drawn alone.
  void drawOnly(int h) {
    texts.clear();
    draw(h);
  }
};

TEST_F(VectMeasure, UnitScales) {
  view->SetDpi(254, 254);
  view->SetMUnit(ieuCENTIMETERS);
  EXPECT_NEAR(view->UnitScaleX(), 0.01, 1e-15);
  EXPECT_EQ(view->Template().RulerUnit, ieuCENTIMETERS);
  EXPECT_EQ(view->FormatMeasure(100 * view->UnitScaleX(), ieuCENTIMETERS, false), "1.00 cm");
  EXPECT_EQ(view->FormatMeasure(2.5, ieuMILLIMETERS, true), "2.50 mm²");

  view->SetMUnit(ieuPIXELS);
  view->SetDpi(72, 600);
  EXPECT_EQ(view->UnitScaleX(), 1.0) << "pixels ignore the resolution";
  EXPECT_EQ(view->UnitScaleY(), 1.0);
  view->SetMScale(2);
  EXPECT_EQ(view->UnitScaleX(), 2.0);
  view->SetMUnit(ieuINCHES);
  EXPECT_NEAR(view->UnitScaleY(), 2.0 / 600, 1e-15);
}

TEST_F(VectMeasure, HorizontalRulerOfOneCentimetre) {
  view->SetDpi(254, 254);
  view->SetMUnit(ieuCENTIMETERS);
  const int h = add(okRuler, 50, 100, 150, 100, [](TIEVectObjectRec& o) { o.RulerType = 2; });
  drawOnly(h);
  EXPECT_TRUE(captured("1.00 cm"));
}

TEST_F(VectMeasure, DragLengthCountsBothEndPixels) {
  view->MouseDownPoint = TPoint{10, 10};
  EXPECT_DOUBLE_EQ(view->MeasureDragLength(10, 10), std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(view->MeasureDragLength(0, 9), 9);    // 10 left: 9
  EXPECT_DOUBLE_EQ(view->MeasureDragLength(20, 9), 11);  // 10 right: 11
  view->SetZoom(200);
  EXPECT_DOUBLE_EQ(view->MeasureDragLength(20, 9), 5.5);
}

TEST_F(VectMeasure, AngleLabels) {
  const struct { std::array<TPoint, 3> points; const char* text; } kCases[] = {
      {{TPoint{100, 50}, TPoint{50, 50}, TPoint{50, 0}}, "90.00°"},
      {{TPoint{100, 50}, TPoint{50, 50}, TPoint{0, 50}}, "180.00°"},
      {{TPoint{50, 0}, TPoint{50, 50}, TPoint{100, 50}}, "270.00°"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    view->RemoveAllObjects();
    const int h = add(okAngle, 0, 0, 100, 100, [&](TIEVectObjectRec& o) { o.AnglePoints = c.points; });
    drawOnly(h);
    EXPECT_TRUE(captured(c.text));
  }
  view->AngleReflexComplement = true;
  drawOnly(0);
  EXPECT_TRUE(captured("90.00°")) << "a reflex angle shows its complement";
}

TEST_F(VectMeasure, SelectionLengthAndArea) {
  view->Select(10, 10, 20, 30, 0);  // 10 x 20
  EXPECT_DOUBLE_EQ(view->MeasureSelectionLength(), 60);
  EXPECT_DOUBLE_EQ(view->MeasureSelectionArea(), 200);
  view->Select(50, 50, 60, 60, 1);  // a second rectangle after a break
  EXPECT_DOUBLE_EQ(view->MeasureSelectionLength(), 100);
  EXPECT_DOUBLE_EQ(view->MeasureSelectionArea(), 300);
  view->SetMScale(0.5);
  EXPECT_DOUBLE_EQ(view->MeasureSelectionArea(), 75);
  view->SetMScale(1);

  // Three points: the triangle, never the mask.
  view->Deselect();
  view->AddSelectionPoint(0, 0);
  view->AddSelectionPoint(10, 0);
  view->AddSelectionPoint(0, 10);
  view->EndSelect();
  EXPECT_DOUBLE_EQ(view->MeasureSelectionArea(), 50);

  // No polygon: the pixels set in a one-bit mask.
  view->Deselect();
  TIEMask* mask = view->SelectionMask();
  ASSERT_EQ(mask->BitsPerPixel, 1);
  for (int i = 0; i < 7; ++i) mask->SetPixel(5 + i, 5, 1);
  mask->SyncBoundingBox();
  EXPECT_DOUBLE_EQ(view->MeasureSelectionArea(), 7);
}

TEST_F(VectMeasure, HintShowsTheLastValueForZeroAndRestoresTheWindow) {
  std::vector<std::pair<std::string, double>> hints;
  view->OnMeasureHint = [&](TObject*, std::string& text, double value) { hints.emplace_back(text, value); };
  view->VectMouseInteract = ieVectMouseInteract(mivMeasureLength);
  view->Select(10, 10, 20, 20, 0);
  paint();
  HDC dc = GetDC(view);
  TBitmap before;
  before.Assign(dc->Target());
  ReleaseDC(view, dc);

  auto sameAsBefore = [&](TBitmap* now) {
    for (int y = 0; y < before.Height(); ++y)
      if (std::memcmp(now->ScanLine(y), before.ScanLine(y), size_t(before.RowBytes())) != 0) return false;
    return true;
  };
  view->DrawMeasureHint(30, 40);
  ASSERT_EQ(hints.size(), 1u);
  EXPECT_EQ(hints[0].first, "40.00 pixels");
  EXPECT_TRUE(view->MeasureHintShown());
  dc = GetDC(view);
  EXPECT_FALSE(sameAsBefore(dc->Target())) << "the hint is on the window";
  ReleaseDC(view, dc);

  view->RestoreMeasureHint();
  EXPECT_FALSE(view->MeasureHintShown());
  dc = GetDC(view);
  EXPECT_TRUE(sameAsBefore(dc->Target()));
  ReleaseDC(view, dc);

  // A selection measuring 0 (none yet) keeps showing the last measure.
  view->Deselect();
  view->DrawMeasureHint(30, 40);
  ASSERT_EQ(hints.size(), 2u);
  EXPECT_EQ(hints[1].second, 40);
  view->RestoreMeasureHint();
}

TEST_F(VectMeasure, EveryRepaintForgetsThePixelsUnderTheHint) {
  view->VectMouseInteract = ieVectMouseInteract(mivMeasureLength);
  view->Select(10, 10, 20, 20, 0);
  paint();
  view->DrawMeasureHint(30, 40);
  ASSERT_TRUE(view->MeasureHintShown());
  paint();
  EXPECT_TRUE(view->MeasureHintShown()) << "a plain repaint draws the hint again";
  view->RestoreMeasureHint();
  paint();
  EXPECT_TRUE(view->MeasureHintShown()) << "while a measure is on, also when it was not shown before";
  view->VectMouseInteract = 0;
  view->RestoreMeasureHint();
  paint();
  EXPECT_FALSE(view->MeasureHintShown()) << "no measure, no hint";
  view->VectMouseInteract = ieVectMouseInteract(mivMeasureLength);

  // A repaint while a change is being processed covers the hint as well; the
  // pixels kept from before that change must not be put back later.
  view->LockUpdate();
  view->SetCenter(!view->Center());
  ASSERT_NE(view->ChangeKind(), 0);
  paint();
  EXPECT_FALSE(view->MeasureHintShown());
  view->UnlockUpdate();
}

TEST_F(VectMeasure, GraduatedRulerTicksAtMostOncePerPixel) {
  // A tenth of a nanometre at 96 dpi is 4e-7 pixels: without a limit the ruler
  // would draw 2.5e8 ticks over its 100 pixels.
  view->SetDpi(96, 96);
  view->SetMUnit(ieuNANOMETERS);
  const int h = add(okRuler, 50, 100, 150, 100, [](TIEVectObjectRec& o) { o.RulerType = 0; });
  drawOnly(h);
  EXPECT_LE(texts.size(), 101u);
  EXPECT_GE(texts.size(), 90u) << "a unit lands in every pixel";
}

}  // namespace
}  // namespace vecttest
