#pragma once
// Shared by the JPEG 2000 reader and writer, and by their tests.
#include <array>
#include <cstdint>
#include <string>

#include <openjpeg.h>

#include "imaging/formats/failure_slot.h"
#include "imaging/formats/iej2000.h"
#include "platform/streams.h"

namespace ie::detail::j2k {

// The reason of the last failure of the unit's entry points on this thread.
const std::string& lastFailure();
[[gnu::format(printf, 1, 2)]] bool fail(const char* fmt, ...);
void clearFailure();
// The calling thread's failure slot, which every unit shares.
FailureSlot& failures();

// YCbCr to RGB lookups (ITU-R BT.601 weights held in single precision),
// indexed by the 8-bit chroma sample.
struct YCbCrTables {
  std::array<int32_t, 256> crToR, cbToB, crToG, cbToG;
};
const YCbCrTables& ycbcrTables();

// The encoder settings that an option text ("rate=0.5 prg=rlcp") stands for:
// a rate strictly between 0 and 1 is a compression ratio of 1 / rate, any
// other rate is lossless; the progression is LRCP unless RLCP is named.
struct EncodeSettings {
  float ratio = 0;  // 0: lossless
  OPJ_PROG_ORDER order = OPJ_LRCP;
};
std::string optionText(double Rate, int32_t Progression);
EncodeSettings mapOptions(const std::string& Options);

// min(6, 1 + floor(log2(min(Width, Height)))): as many wavelet levels as the
// smaller side allows.
int resolutionCount(int32_t Width, int32_t Height);

// Before decoding: walks the tile-parts of the code stream that starts at
// Start (a JP2 file's or a bare one). False, with the reason, when one runs
// past the end of the stream, or when a large picture lacks most of its
// tiles: the library would take the memory of the whole image before it
// found either. Keeps the stream's position.
[[nodiscard]] bool tilePartsThere(TStream& Stream, int64_t Start, const opj_image_t& Image,
                                  const opj_codestream_info_v2_t& Grid);

}  // namespace ie::detail::j2k
