#pragma once
// Shared by the HD Photo reader and writer, and by their tests.
#include <cstdint>
#include <string>

#include "imaging/formats/failure_slot.h"
#include "imaging/formats/iewic.h"

namespace ie::detail::hdp {

// The reason of the last failure of the unit's entry points on this thread.
const std::string& lastFailure();
[[gnu::format(printf, 1, 2)]] bool fail(const char* fmt, ...);
void clearFailure();
// The calling thread's failure slot, which every unit shares.
FailureSlot& failures();

// The HD Photo container at the stream's position, checked before the codec
// sees it (JPEG XR, ITU-T T.832 annex A): "II", 0xBC, version 1, a first IFD
// inside the stream whose entries' values all lie inside it, a pixel format,
// a size of at least one pixel within the pixel cap, and the coded image (and
// planar alpha, when there is one) inside the stream, starting "WMPHOTO" and
// of the container's size. Faults inside the coded data are the codec's to find.
// The position is restored.
bool checkContainer(TStream& Stream);

}  // namespace ie::detail::hdp
