#pragma once
// One buffer as a metafile: its headers read, then played onto a small bitmap, straight and
// mirrored. Shared by the fuzz target and the test that replays its corpus, so that both
// drive the player the same way.
#include <cstddef>
#include <cstdint>

#include "platform/metafile.h"

namespace vep::fuzz {

inline void exerciseMetafile(const uint8_t* data, size_t size) {
  TMetafile m;
  TBytesStream s(data, int64_t(size));
  try {
    m.LoadFromStream(s);
  } catch (const EInvalidGraphic&) {
    return;  // refused with its reason: nothing to play
  }
  (void)m.Width(), (void)m.Height(), (void)m.MMWidth(), (void)m.Bounds();
  TBitmap b(48, 32, pf24bit);
  TCanvas c(&b);
  m.Draw(c, TRect(0, 0, 48, 32));
  m.Draw(c, TRect(47, 31, -1, -1));
}

}  // namespace vep::fuzz
