#pragma once
// What every reader and writer of the image file formats receives: the
// progress context of the I/O component, and the types they are handed.
#include <cstdint>

#include "imaging/core/hyiedefs.h"
#include "imaging/core/ravovirov.h"
#include "platform/streams.h"

class TIOParamsVals;  // the per-image parameter record of the I/O component
class TIELayer;       // one layer of a view

// Built by each load or save on its stack. A reader or writer fires Progress
// (when assigned) with Trunc(Counter * PerUnit), and on failure sets the flag
// that AbortFlag points to (when not nil) and returns.
struct TIEProgressContext {
  TIEProgressEvent Progress;
  TObject* Sender = nullptr;
  int32_t Counter = 0;
  int32_t Work = 0;  // free for the reader or writer
  double PerUnit = 0;
  double WorkFloat = 0;  // free for the reader or writer
  bool* AbortFlag = nullptr;
};

namespace ie::detail {
// Marks the operation as failed; the reason, when any, is already recorded.
inline void setAborted(TIEProgressContext& Progress) {
  if (Progress.AbortFlag) *Progress.AbortFlag = true;
}
inline void setAborted(TIEProgressContext* Progress) {
  if (Progress) setAborted(*Progress);
}
// Fires the progress event (when assigned) with Percent unless Last, the percentage fired
// before, is the same: rows come far more often than percentages change.
inline void reportChangedPercent(TIEProgressContext& Progress, int Percent, int& Last) {
  if (Percent == Last) return;
  Last = Percent;
  if (Progress.Progress) Progress.Progress(Progress.Sender, Percent);
}
}  // namespace ie::detail

namespace ie {
// The largest picture, in pixels (width x height), that any reader decodes; a
// larger one is refused before anything is allocated, since a header of a few
// bytes can claim a million by a million pixels.
// A setting: hosts with little memory (and the fuzz targets, at 16 Mpx) lower it.
inline int64_t maxDecodePixels = int64_t(1) << 28;
// The same cap in bytes, for readers that size a bitmap, a library's buffers or
// an inflated record in bytes: eight a pixel, the widest pixel a reader fills
// (four 16-bit channels), so 2 GiB at the default.
inline int64_t maxDecodeBytes() { return maxDecodePixels * 8; }
}  // namespace ie
