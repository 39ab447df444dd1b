// The two imaging units whose ordinary unit initialisation does work of its
// own, outside the library-wide static set-up: the video declarations and the
// check-box glyph size.
#include "imaging/core/ieinit.h"
#include "platform/gdi.h"
#include "platform/graphics.h"

std::string IEVideoFileExtensions;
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
    IEVideoFileExtensions = "mpg,mpeg,wmv,avi";
    try {
      measureCheckBoxes();
    } catch (const std::exception&) {
      // No glyphs, no size: whoever lays out check boxes sees 0 and falls back.
    }
  }
};
UnitInitialisation gUnitInitialisation;
}  // namespace
