// A fixed scene of every kind of object with every pen, brush, end shape,
// label shape, transparency and shadow, drawn on each road (full quality,
// fast, aliased, the x2 supersampled road) and compared pixel for pixel with
// the picture the drawing has always produced, kept here as a hash. A change
// meant to make drawing cheaper must keep these numbers; one meant to change
// the picture must say so by changing them.
#include <cstdint>
#include <string>

#include "tests/imaging/view/ievect/fixture.h"

namespace vecttest {
namespace {

class VectScene : public Vect {
 protected:
  // A small linear congruential sequence: the same scene on every library.
  int next(int lo, int hi) {
    seed_ = seed_ * 6364136223846793005ull + 1442695040888963407ull;
    return lo + int((seed_ >> 33) % uint64_t(hi - lo + 1));
  }

  void build(bool withText) {
    constexpr TIEVObjKind kKinds[] = {okLine,  okBox,   okEllipse, okArc,      okBitmap, okText,
                                      okRuler, okPolyline, okAngle, okMemo, okLineLabel};
    constexpr TPenStyle kPens[] = {psSolid, psDash, psDot, psDashDot, psSolid, psClear};
    constexpr TBrushStyle kBrushes[] = {bsSolid, bsClear, bsCross, bsSolid, bsFDiagonal, bsClear};
    for (int i = 0; i < 66; ++i) {
      const TIEVObjKind kind = kKinds[i % 11];
      const bool text = kind == okText || kind == okMemo || kind == okRuler || kind == okAngle || kind == okLineLabel;
      if (text != withText) continue;
      const int w = next(4, 90), h = next(4, 70);
      // Some objects reach beyond the target's edges.
      const int x = next(-30, 300 - w / 2), y = next(-30, 200 - h / 2);
      add(kind, x, y, x + w, y + h, [&](TIEVectObjectRec& r) {
        r.PenWidth = next(1, 4);
        r.PenStyle = kPens[i % 6];
        r.PenColor = TColor(uint32_t(next(0, 0xFFFFFF)));
        r.BrushColor = TColor(uint32_t(next(0, 0xFFFFFF)));
        r.BrushStyle = kBrushes[(i / 11) % 6];
        if (i % 5 == 3) r.Transparency = next(40, 200);
        if (i % 7 == 4) r.Shadow.Enabled = true, r.Shadow.OffsetX = 3, r.Shadow.OffsetY = 2;
        r.BeginShape = TIEVLineEnd(i % 3), r.EndShape = TIEVLineEnd((i + 1) % 3);
        r.LabelShape = uint8_t(i % 4);
        r.ArcStart = 0.3 * (i % 5), r.ArcEnd = 4 + 0.2 * (i % 3);
        r.Text = std::string(i % 2 ? "Label" : "Caption 12");
        r.TextAlign = uint8_t(i % 3);
        r.RulerType = uint8_t(i % 3);
        r.PolyPoints = {TPoint{0, 0}, TPoint{w, h / 3}, TPoint{w / 2, h}, TPoint{0, h / 2}};
        r.PolyBase = TRect(0, 0, w, h);
        r.PolyClosed = i % 2 == 0;
        r.AnglePoints = {TPoint{x + w, y + h / 2}, TPoint{x + w / 2, y + h / 2}, TPoint{x, y}};
      });
    }
  }

  // FNV-1a over the target's pixel bytes.
  uint64_t hash() {
    uint64_t h = 14695981039346656037ull;
    for (int y = 0; y < target.GetHeight(); ++y) {
      const auto* row = static_cast<const uint8_t*>(target.GetScanline(y));
      for (int x = 0; x < 3 * target.GetWidth(); ++x) h = (h ^ row[x]) * 1099511628211ull;
    }
    return h;
  }

  std::string hashOfRoad(const char* road) {
    const std::string r = road;
    IEGDIPlusEnabled = r != "x2";
    view->SetWorkBitmapDrawing(r == "x2");
    view->SetFastDrawing(r == "fast");
    view->SetObjAntialias(r != "aliased");
    target.Fill(0xFFFFFF);
    draw();
    char b[17];
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(hash()));
    return b;
  }

  uint64_t seed_ = 20240601;
};

struct Road {
  const char* name;
  const char* shapes;  // the scene without texts
  const char* texts;   // the objects that write texts (their glyphs come from the system's fonts)
};

constexpr Road kRoads[] = {
    {"full", "d59820976eea3115", "94003bb94557d352"},
    {"fast", "7eee9b2d46ccee18", "322517b1b2bd757b"},
    {"aliased", "3af6cfae18dd82dd", "be4b3cba424982b7"},
    {"x2", "f2af382b930be575", "b169f3645f3a724a"},
};

TEST_F(VectScene, EveryRoadDrawsTheSamePixelsAsAlways) {
  for (bool withText : {false, true}) {
    view->RemoveAllObjects();
    seed_ = 20240601;
    build(withText);
    for (const Road& road : kRoads) {
      SCOPED_TRACE(std::string(road.name) + (withText ? " texts" : " shapes"));
      EXPECT_EQ(hashOfRoad(road.name), withText ? road.texts : road.shapes);
    }
  }
}

}  // namespace
}  // namespace vecttest
