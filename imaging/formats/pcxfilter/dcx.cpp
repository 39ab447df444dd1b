// DCX containers: the magic 0x3ADE68B1, up to 1024 page offsets ended by a
// 0 offset, and a PCX image at each offset. Writing a page rebuilds the whole
// container in memory and replaces the stream's contents only once the new
// container is complete.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/formats/pcxfilter/internal.h"
#include "imaging/io/ioparams.h"

std::vector<uint32_t> IEDCXReadOffsets(TStream& Stream) {
  std::vector<uint32_t> offsets;
  uint8_t b[4];
  while (int(offsets.size()) < ie::detail::pcx::kMaxDcxPages && ie::detail::raster::readFully(Stream, b, 4)) {
    const uint32_t offset = ie::detail::raster::le32(b);
    if (offset == 0) break;
    offsets.push_back(offset);
  }
  return offsets;
}

std::vector<int64_t> IEDCXPageSizes(int64_t Size, const std::vector<uint32_t>& Offsets) {
  std::vector<int64_t> sizes;
  for (uint32_t o : Offsets) {
    int64_t next = Size;
    for (uint32_t other : Offsets)
      if (other > o) next = std::min<int64_t>(next, other);
    sizes.push_back(std::max<int64_t>(0, next - o));
  }
  return sizes;
}

bool IEIsDCX(TStream& Stream) noexcept {
  using namespace ie::detail::raster;
  KeepStreamPosition keep(Stream);
  if (keep.start() < 0) return false;
  try {
    uint8_t magic[4];
    if (!readFully(Stream, magic, 4) || le32(magic) != ie::detail::pcx::kDcxMagic) return false;
    const int64_t size = Stream.Size() - keep.start();
    for (uint32_t offset : IEDCXReadOffsets(Stream))
      if (int64_t(offset) >= size) return false;
    return true;
  } catch (...) {
    return false;
  }
}

void IEReadDCX(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress,
               bool ParamsOnly) {
  using namespace ie::detail;
  const ie::detail::FailureScope operation;
  bool ok = false;
  try {
    const int64_t start = Stream.Position();
    if (!IEIsDCX(Stream)) {
      ok = raster::fail("DCX: no container magic, or a page offset beyond the end");
    } else {
      Stream.Seek(4, soCurrent);
      const std::vector<uint32_t> offsets = IEDCXReadOffsets(Stream);
      if (offsets.empty()) {
        ok = raster::fail("DCX: the container holds no page");
      } else {
        const int pages = int(offsets.size());
        const int index = std::clamp(Params.DCXImageIndex, 0, pages - 1);
        Params.SetImageIndex(index);
        const std::vector<int64_t> sizes = IEDCXPageSizes(Stream.Size() - start, offsets);
        Stream.SetPosition(start + offsets[size_t(index)]);
        const int64_t size = std::min<int64_t>(sizes[size_t(index)], INT32_MAX);
        IEReadPCX(Stream, Bitmap, Params, int32_t(size), Progress, ParamsOnly);
        return;  // the PCX reader reports for itself
      }
    }
  } catch (const std::exception& e) {
    ok = raster::fail("DCX: %s", e.what());
  }
  if (!ok) setAborted(Progress);
}

void IEWriteDCX(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress) {
  using namespace ie::detail;
  const ie::detail::FailureScope operation;
  bool ok = false;
  try {
    // The old pages: none for an empty stream; a stream that holds something
    // else is left as it is.
    std::vector<uint32_t> offsets;
    std::vector<int64_t> sizes;
    const int64_t oldSize = Stream.Size();
    if (oldSize > 0) {
      Stream.SetPosition(0);
      if (!IEIsDCX(Stream)) throw Exception("the stream holds something other than a DCX container");
      Stream.SetPosition(4);
      offsets = IEDCXReadOffsets(Stream);
      sizes = IEDCXPageSizes(oldSize, offsets);
    }
    const size_t oldPages = offsets.size();
    TMemoryStream built;
    // The magic and a table of (pages + 2) offsets: room for the new page and the closing 0.
    std::vector<uint8_t> table(4 + 4 * (oldPages + 2), 0);
    raster::set32(table.data(), pcx::kDcxMagic);
    built.WriteBuffer(table.data(), int64_t(table.size()));
    std::vector<uint32_t> newOffsets;
    bool pageFailed = false;
    for (size_t p = 0;; ++p) {
      if (Params.DCXImageIndex >= 0 && size_t(Params.DCXImageIndex) == p) {
        newOffsets.push_back(uint32_t(built.Position()));
        IEWritePCX(built, Bitmap, Params, Progress);
        if (raster::aborted(Progress) || !raster::lastFailure().empty()) {
          pageFailed = true;
          break;
        }
      }
      if (p >= oldPages) break;
      newOffsets.push_back(uint32_t(built.Position()));
      std::vector<uint8_t> page;
      Stream.SetPosition(offsets[p]);
      if (!raster::readBlock(Stream, uint64_t(sizes[p]), page, "DCX: page")) throw Exception(raster::lastFailure());
      built.WriteBuffer(page.data(), int64_t(page.size()));
    }
    if (!pageFailed) {
      for (size_t i = 0; i < newOffsets.size() && 4 * (i + 2) <= table.size(); ++i)
        raster::set32(&table[4 * (i + 1)], newOffsets[i]);
      std::memcpy(built.Memory(), table.data(), table.size());
      // Only now, with the whole container built, is the stream replaced. An
      // empty stream has nothing to cut: it may be one that only takes
      // writes (a buffered or piped output), which cannot be resized.
      if (oldSize > 0) {
        Stream.SetSize(0);
        Stream.SetPosition(0);
      }
      raster::Output out(Stream, Progress);
      ok = out.write(built.Memory(), built.Size());
    }
  } catch (const std::exception& e) {
    ok = raster::fail("DCX: %s", e.what());
  }
  if (!ok) setAborted(Progress);
}
