#pragma once
// Shared by the GIF reader and writer, and by their tests.
#include <array>
#include <cstdint>
#include <string>

#include "imaging/formats/failure_slot.h"
#include "imaging/formats/giffilter.h"

namespace ie::detail::gif {

// A colour table as the reader keeps it: always 256 entries, those past the
// file's table zero, so that no index in a file (pixel, background,
// transparent colour) can reach past it.
using ColorTable = std::array<TIERGB, 256>;

// The reason of the last failure of the unit's entry points on this thread.
const std::string& lastFailure();
// Records the reason (printf-style) and returns false.
[[gnu::format(printf, 1, 2)]] bool fail(const char* fmt, ...);
void clearFailure();
// The calling thread's failure slot, which every unit shares.
FailureSlot& failures();

// Fires the progress event, when one is assigned.
void reportProgress(TIEProgressContext& Progress, int Percent);

}  // namespace ie::detail::gif
