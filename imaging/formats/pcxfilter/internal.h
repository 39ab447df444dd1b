#pragma once
// Shared by the PCX and DCX topics of the pcxfilter unit and their tests: the
// line coders and the DCX page table.
#include <cstdint>
#include <span>
#include <vector>

#include "imaging/formats/pcxfilter.h"
#include "imaging/formats/raster_support.h"

// A run that does not fit the line it starts in: its value and the count left.
struct TIEPCXPendingRun {
  uint8_t Value = 0;
  int32_t Count = 0;
};

// One plane line of Count bytes into Dest: copied (Encoding 0) or run-length
// decoded (Encoding 1), a pending run of the previous line first. Bytes the
// data lack read as 0.
void IEPCXDecodeLine(ie::detail::raster::ByteReader& Data, uint8_t* Dest, int32_t Count, int32_t Encoding,
                     TIEPCXPendingRun& Pending);
// The Count samples Source[Offset + Stride * i], run-length encoded and
// appended to Dest, then one 0 byte when Count is odd; the bytes written.
int32_t IEPCXEncodeLine(std::vector<uint8_t>& Dest, const uint8_t* Source, int32_t Count, int32_t Stride,
                        int32_t Offset);
// Up to 1024 page offsets of the DCX container at the stream's position,
// ended by a 0 offset (the position is left after what was read).
std::vector<uint32_t> IEDCXReadOffsets(TStream& Stream);
// Each page's size: the distance from its offset to the nearest larger one,
// or to the end of the container (Size bytes from its start).
std::vector<int64_t> IEDCXPageSizes(int64_t Size, const std::vector<uint32_t>& Offsets);

namespace ie::detail::pcx {
constexpr uint32_t kDcxMagic = 0x3ADE68B1;
constexpr int kMaxDcxPages = 1024;
}  // namespace ie::detail::pcx
