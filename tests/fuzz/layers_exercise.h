#pragma once
// One buffer through the layer-file reader as a parentless view would take
// it: load, then, when the layers stay under 16 megapixels, merge them all
// (LayersDrawTo) and compose a 64 x 64 frame (PaintLayersTo). Shared by the
// fuzz target and the test that replays its corpus. The reader may refuse a
// file with an exception of the system (a read error, a zlib error) or with
// False; anything else stops the process.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "imaging/view/varadivview.h"

namespace vep::fuzz {

namespace layersdetail {
constexpr int64_t kMaxPixels = 16 << 20;

// The merged canvas and every layer's shown size stay under the limit.
inline bool smallEnough(TVaradIvView& view) {
  int64_t left = 0, top = 0, right = 0, bottom = 0;
  for (int i = 0; i < view.GetLayersCount(); ++i) {
    TIELayer* l = view.GetLayer(i);
    const int64_t w = l->GetWidth(), h = l->GetHeight();
    if (w < 0 || h < 0 || w * h > kMaxPixels) return false;
    if (int64_t(l->Bitmap->GetWidth()) * l->Bitmap->GetHeight() > kMaxPixels) return false;
    left = std::min<int64_t>(left, l->OffsetX);
    top = std::min<int64_t>(top, l->OffsetY);
    right = std::max<int64_t>(right, int64_t(l->OffsetX) + w);
    bottom = std::max<int64_t>(bottom, int64_t(l->OffsetY) + h);
  }
  return (right - left) * (bottom - top) <= kMaxPixels;
}
}  // namespace layersdetail

inline void exerciseLayers(const uint8_t* data, size_t size) {
  TVaradIvView view(nullptr);
  TBytesStream stream(data, int64_t(size));
  try {
    view.LayersLoadFromStream(stream);
  } catch (const Exception&) {
    // Refused: the view keeps what it had read so far and must still work.
  }
  if (!layersdetail::smallEnough(view)) return;
  TIEBitmap merged;
  merged.Location = ieMemory;
  view.LayersDrawTo(&merged);
  TIEBitmap frame(64, 64, ie24RGB);
  view.PaintLayersTo(&frame, true, true, nullptr);
}

}  // namespace vep::fuzz
