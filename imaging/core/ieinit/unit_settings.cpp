// The ordinary unit initialisation that measures the check-box glyphs, outside
// the library-wide static set-up. (The video file extensions are set by their
// own unit, imaging/io/ievfw.)
#include "imaging/core/ieinit.h"
#include "platform/gdi.h"
#include "platform/graphics.h"

int32_t IECheckBoxWidth = 0;
int32_t IECheckBoxHeight = 0;

namespace {
// The system's check-box bitmap holds 4 x 3 glyphs (normal, checked, pushed,
// pushed and checked; check box, radio button, three-state box).
void measureCheckBoxes() {
  HBITMAP h = LoadSystemBitmap(OBM_CHECKBOXES);
  if (TBitmap* glyphs = BitmapOfHandle(h)) {
    IECheckBoxWidth = glyphs->Width() / 4;
    IECheckBoxHeight = glyphs->Height() / 3;
  }
  if (h) DeleteObject(h);
}

struct UnitInitialisation {
  UnitInitialisation() {
    try {
      measureCheckBoxes();
    } catch (const std::exception&) {
      // No glyphs, no size: whoever lays out check boxes sees 0 and falls back.
    }
  }
};
UnitInitialisation gUnitInitialisation;
}  // namespace
