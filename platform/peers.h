#pragma once
// The window toolkit's own drawing of the same work the layer does, for benchmarks that
// measure the layer side by side with it.
#include <functional>

#include "platform/graphics.h"

namespace vep::peers {
// Draws a pf24bit bitmap onto a pf32bit one of the same size with the toolkit's image
// painter (the plain way to show a 24-bit picture in a window).
void ToolkitDrawImage(TBitmap& Dest32, const TBitmap& Source24);
// Leaves the toolkit one worker thread for the rest of the process: its painter
// splits large images over a pool of threads, and a peer measured on one thread
// must not.
void ToolkitOneThread();
// Runs Work on the toolkit's worker thread and waits for it: the painter then
// fills on that thread itself instead of handing its fills over to it, so the
// work is that of one thread alone.
void ToolkitRunOnWorker(const std::function<void()>& Work);
}  // namespace vep::peers
