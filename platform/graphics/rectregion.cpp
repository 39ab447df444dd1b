// Regions made from rectangle lists in one pass.
#include <algorithm>
#include <cstring>

#include "platform/graphics/internal.h"
#include "platform/regions.h"

namespace vep::gfx::detail {

// Builds a region from a list of rectangles that may overlap and come in any order, and creates a
// region object from an RGNDATA block. ExtCreateRegion checks the header and size before it copies
// the rectangles out, then fromRects does the geometry.
Region Region::fromRects(const std::vector<TRect>& rects) {
  auto limited = [](int v) { return std::clamp(v, -kRegionCoordLimit, kRegionCoordLimit); };
  std::vector<TRect> kept;
  kept.reserve(rects.size());
  for (const TRect& r : rects) {
    const TRect c(limited(r.Left), limited(r.Top), limited(r.Right), limited(r.Bottom));
    if (c.Left < c.Right && c.Top < c.Bottom) kept.push_back(c);
  }
  Region g;
  if (kept.empty()) return g;
  // Every top and bottom edge starts a band; each rectangle lays its span into the
  // bands it crosses, and each band's spans are merged once at the end.
  std::vector<int> ys;
  ys.reserve(2 * kept.size());
  for (const TRect& r : kept) ys.insert(ys.end(), {r.Top, r.Bottom});
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  std::vector<SpanList> bands(ys.size() - 1);
  for (const TRect& r : kept) {
    // Rectangles (0,0,10,10) and (5,5,15,15) give edges 0, 5, 10, 15 and so three bands; the first
    // fills bands 0 and 1, the second 1 and 2, and band 1 merges to 0..15.
    const size_t first = size_t(std::lower_bound(ys.begin(), ys.end(), r.Top) - ys.begin());
    const size_t last = size_t(std::lower_bound(ys.begin(), ys.end(), r.Bottom) - ys.begin());
    for (size_t b = first; b < last; ++b) bands[b].push_back({r.Left, r.Right});
  }
  for (size_t b = 0; b < bands.size(); ++b) g.appendBand(ys[b], ys[b + 1], normalize(std::move(bands[b])));
  return g;
}

}  // namespace vep::gfx::detail

HRGN ExtCreateRegion(const XFORM* Xform, DWORD Count, const RGNDATA* Data) {
  using namespace vep::gfx::detail;
  if (Xform || !Data || Count < sizeof(RGNDATAHEADER)) return nullptr;
  RGNDATAHEADER header;
  std::memcpy(static_cast<void*>(&header), Data, sizeof header);
  if (header.dwSize != sizeof(RGNDATAHEADER) || header.iType != RDH_RECTANGLES) return nullptr;
  // Computed in 64 bits so that a huge nCount cannot wrap and pass. It also bounds the vector
  // allocated next.
  if (uint64_t(header.dwSize) + uint64_t(header.nCount) * sizeof(TRect) > Count) return nullptr;
  std::vector<TRect> rects(header.nCount);
  if (header.nCount > 0)
    std::memcpy(static_cast<void*>(rects.data()), reinterpret_cast<const char*>(Data) + header.dwSize,
                rects.size() * sizeof(TRect));
  GdiObject* o = newObject(ObjectKind::Region);
  o->region = Region::fromRects(rects);
  return o->handle;
}
