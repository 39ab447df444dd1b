#pragma once
// Playing a metafile built in a test onto a white bitmap, and the probes checked on it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/metafile.h"
#include "tests/platform/graphics/pixels.h"

namespace mftest {

struct Played {
  std::unique_ptr<TBitmap> bitmap;
  std::string failure;
};

// Plays bytes at their own size (or onto w x h) on a white pf24bit bitmap.
inline Played play(const std::vector<uint8_t>& bytes, int w = 0, int h = 0) {
  TMetafile m;
  TBytesStream s(bytes.data(), int64_t(bytes.size()));
  m.LoadFromStream(s);
  Played p;
  p.bitmap = gfxtest::blank(w ? w : m.Width(), h ? h : m.Height(), 0xFFFFFF, pf24bit);
  p.bitmap->Canvas()->StretchDraw(TRect(0, 0, p.bitmap->Width(), p.bitmap->Height()), &m);
  p.failure = m.PlayFailure();
  return p;
}

// A pixel that must have a colour, or a box whose count of pixels of a colour lies in a range.
struct Probe {
  int x, y;
  COLORREF color;
};
struct InkCount {
  TRect box;
  COLORREF color;
  int least, most;
};

inline void check(const Played& p, const std::vector<Probe>& probes, const std::vector<InkCount>& counts = {}) {
  EXPECT_EQ(p.failure, "");
  for (const Probe& q : probes)
    EXPECT_EQ(p.bitmap->GetPixelColor(q.x, q.y), q.color) << "at " << q.x << "," << q.y;
  for (const InkCount& c : counts) {
    const int n = gfxtest::countInk(*p.bitmap, c.color, c.box);
    EXPECT_GE(n, c.least) << "in " << c.box.Left << "," << c.box.Top << "," << c.box.Right << "," << c.box.Bottom;
    EXPECT_LE(n, c.most) << "in " << c.box.Left << "," << c.box.Top << "," << c.box.Right << "," << c.box.Bottom;
  }
}

constexpr COLORREF kWhite = 0xFFFFFF, kBlack = 0, kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;

}  // namespace mftest
