#pragma once
// Shared by the PNG reader and writer, and by their tests.
#include <string>

#include "imaging/formats/failure_slot.h"
#include "imaging/formats/pngfilt.h"

namespace ie::detail::png {

// The reason of the last failure of the unit's entry points on this thread.
const std::string& lastFailure();
// Records the reason (printf-style) and returns false.
[[gnu::format(printf, 1, 2)]] bool fail(const char* fmt, ...);
void clearFailure();
// The calling thread's failure slot, which every unit shares.
FailureSlot& failures();

// Pixels per metre to dots per inch and back, rounded half to even.
int32_t dpiFromPixelsPerMetre(uint32_t PixelsPerMetre);
uint32_t pixelsPerMetreFromDpi(int32_t Dpi);

}  // namespace ie::detail::png
