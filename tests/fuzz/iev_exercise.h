#pragma once
// One buffer through both readers of the vector-object files, as a
// parentless vector view takes them: the IEV stream and the combined
// layers-and-objects stream (each probed first, then loaded whatever the
// probe said), then, when something loaded, the objects written back and
// drawn into a small frame. Shared by the fuzz target and the test that
// replays its corpus. A reader may refuse with False or with an exception of
// the system (a read error, a zlib error); anything else stops the process.
#include <cstddef>
#include <cstdint>

#include "imaging/view/ievect.h"
#include "platform/streams.h"

namespace vep::fuzz {

inline void exerciseIEV(const uint8_t* data, size_t size) {
  TVaradIvVect view(nullptr);
  bool loaded = false;
  {
    TBytesStream stream(data, int64_t(size));
    IEIsVectStream(stream);
    try {
      loaded = view.LoadObjectsFromStream(stream);
    } catch (const Exception&) {
    }
  }
  {
    TBytesStream stream(data, int64_t(size));
    IEIsObjectsAndLayersStream(stream);
    try {
      loaded = view.LoadObjectsAndLayersFromStream(stream) || loaded;
    } catch (const Exception&) {
    }
  }
  if (!loaded) return;
  TMemoryStream again;
  view.SaveObjectsToStream(again);
  if (view.ObjectCount() > 256) return;
  TIEBitmap frame;
  frame.Location = ieTBitmap;
  if (!frame.Allocate(64, 64, ie24RGB)) return;
  view.DrawObjects(&frame, true, -3, false);
}

}  // namespace vep::fuzz
