#pragma once
// Shared by the Photoshop reader and writer, and by their tests.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imaging/formats/failure_slot.h"
#include "imaging/formats/iepsd.h"
#include "imaging/formats/packbits.h"
#include "platform/bytereader.h"

// Every number of the format is big-endian. The reader takes them through the
// bounded reader's big-endian reads and the writer puts their bytes together
// by shifts: both give the file's order on any host, where IESwap16 and
// IESwap32 of a value in memory would give it only on a little-endian one.
namespace ie::detail::psd {

// The reason of the last failure of the unit's entry points on this thread.
const std::string& lastFailure();
[[gnu::format(printf, 1, 2)]] bool fail(const char* fmt, ...);
void clearFailure();
// The calling thread's failure slot, which every unit shares.
FailureSlot& failures();

// Photoshop refuses documents wider or taller than this (PSB files go beyond).
constexpr int64_t kMaxSide = 30000;
// A layer record names at most this many channels (Photoshop's own limit).
constexpr int kMaxLayerChannels = 56;
// The colour mode of a pixel format, or kNotWritable.
constexpr int kNotWritable = 1000;
int modeOfPixelFormat(TIEPixelFormat pf);

// Rows are expanded by the decoder the formats share.
using ie::detail::unpackBits;
// Appends the PackBits coding of Row to Out: runs of 4 or more equal bytes
// (at most 128) as repeats, everything else as literals of at most 128 bytes.
// Never writes the header -128.
void packBits(std::span<const uint8_t> Row, std::vector<uint8_t>& Out);

}  // namespace ie::detail::psd
