// Grey background pictures behind the parameters-dialog preview.
#include <algorithm>
#include <random>

#include "imaging/view/varadivview.h"
#include "platform/sysutils.h"

namespace {
// A 24-bit Width x Height area whose row y has the grey level level(y).
template <class Level>
void paintGreyRows(TBitmap* Bitmap, int Width, int Height, Level level) {
  if (!Bitmap) return;
  Bitmap->SetSize(1, 1);
  Bitmap->SetPixelFormat(pf24bit);
  Bitmap->SetSize(std::max(Width, 0), std::max(Height, 0));
  for (int y = 0; y < Bitmap->Height(); ++y) {
    uint8_t* row = Bitmap->ScanLine(y);
    std::fill(row, row + 3 * size_t(Bitmap->Width()), level(y));
  }
}
}  // namespace

void IEPaintNoiseBackground(TBitmap* Bitmap, int Width, int Height) {
  // A ramp from light to darker grey whose level moves by small random steps.
  std::minstd_rand random(std::random_device{}());
  int level = 230;
  paintGreyRows(Bitmap, Width, Height, [&](int y) {
    int ramp = Height > 1 ? 230 - 40 * y / (Height - 1) : 230;
    level = std::clamp(ramp + int(random() % 9) - 4, 0, 255);
    return uint8_t(level);
  });
}

void IEPaintStripedBackground(TBitmap* Bitmap, int Width, int Height) {
  static constexpr uint8_t kRamp[4] = {232, 222, 212, 222};
  paintGreyRows(Bitmap, Width, Height, [](int y) { return kRamp[y % 4]; });
}

