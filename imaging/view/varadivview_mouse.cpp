// What the mouse does in TVaradIvView: the interaction modes and the rules
// that keep them consistent.
#include "imaging/view/varadivview.h"

namespace {
constexpr TIEMouseInteract bit(TIEMouseInteractItem i) { return ieMouseInteract(i); }

// The modes a newly chosen one leaves standing, first rule that applies.
struct ModeRule {
  TIEMouseInteractItem mode;
  bool newly;  // the mode must be new in the set, not only in it
  TIEMouseInteract keeps;
};
constexpr ModeRule kModeRules[] = {
    {miScroll, true, bit(miZoom) | bit(miScroll)},
    {miSelect, true, bit(miZoom) | bit(miSelect)},
    {miSelectPolygon, true, bit(miSelectPolygon)},
    {miSelectCircle, true, bit(miZoom) | bit(miSelectCircle)},
    {miSelectLasso, true, bit(miZoom) | bit(miSelectLasso)},
    {miSelectZoom, true, bit(miZoom) | bit(miSelectZoom)},
    {miZoom, true,
     bit(miZoom) | bit(miScroll) | bit(miSelect) | bit(miSelectCircle) | bit(miSelectZoom) | bit(miSelectLasso)},
    {miSelectMagicWand, true, bit(miSelectMagicWand)},
    {miRotateLayers, false, bit(miMoveLayers) | bit(miRotateLayers)},
    {miMoveLayers, false, bit(miMoveLayers) | bit(miResizeLayers)},
    {miResizeLayers, false, bit(miResizeLayers)},
};
// Kept whatever the rule: the moving scroll and the bits above the modes.
constexpr TIEMouseInteract kAlwaysKept = bit(miMovingScroll) | 0xF000;
}  // namespace

void TVaradIvView::SetMouseInteract(TIEMouseInteract Value) {
  const TIEMouseInteract old = mouseInteract_;
  if (Value == old) return;
  if (polygonInProgress_ && (old & bit(miSelectPolygon))) {
    // The polygon being drawn ends without the point that followed the mouse.
    endPolygonSelectionQuietly();
  }
  TIEMouseInteract keep = TIEMouseInteract(~0u);
  for (const ModeRule& r : kModeRules) {
    const bool in = (Value & bit(r.mode)) != 0;
    if (in && (!r.newly || !(old & bit(r.mode)))) {
      keep = r.keeps | kAlwaysKept;
      break;
    }
  }
  const TIEMouseInteract result = Value & keep;
  if (!(result & bit(miRotateLayers)))
    LayersFixRotations(-1);
  else if (LayersCropOnRotate)
    LayersCropToAlpha(-1);
  mouseInteract_ = result;
}
