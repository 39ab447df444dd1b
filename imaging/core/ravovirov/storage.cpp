// TIEBitmap storage: construction, allocation in memory (one aligned block or
// a table of row blocks) or in a temporary file, row access, and moving the
// storage between places and sizes.
#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include "imaging/core/ravovirov.h"
#include "imaging/core/ravovirov/helpers.h"
#include "platform/graphics.h"
#include "platform/sysutils.h"

namespace {
constexpr int64_t kDefaultMinFileSize = 33554432;   // without a memory figure: 32 MiB
constexpr int64_t kMinTableBlock = 10485760;        // blocks below 10 MiB are not worth a table
constexpr int64_t kBlockSlack = 128;                // room to align the one block to 64 bytes
int64_t gLargestBlock = -1;

bool blockAllowed(int64_t size) { return gLargestBlock < 0 || size <= gLargestBlock; }

// Pixel blocks this large are mapped from the system on a 2 MiB boundary, their length a whole number
// of 2 MiB, so that with huge pages every part of the block is one (a block from the heap begins and
// ends off the boundary, and up to a thousand small pages at its two ends each cost a fault). Smaller
// blocks come from the heap, which can hand back the memory of an earlier picture without any fault.
constexpr int64_t kMappedBlock = int64_t(32) << 20;
constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
// The method code of a mapped block (0, 1 and 2 are the record's AllocMethod values).
constexpr uint8_t kMappedMethod = 3;

// Where a mapping starts and how long it is, kept in the page in front of the block.
struct MappedBlockHeader {
  void* base;
  size_t length;
};

// Size bytes of zeroes on a 2 MiB boundary, or nil.
void* mapAlignedBlock(int64_t size) {
  const uintptr_t page = vep::detail::pageSize();
  if (size <= 0 || uint64_t(size) > uint64_t(std::numeric_limits<ptrdiff_t>::max()) - 2 * kHugePage) return nullptr;
  const uintptr_t body = (uintptr_t(size) + kHugePage - 1) / kHugePage * kHugePage;
  const uintptr_t length = body + kHugePage;  // room for the header page and the alignment
  void* mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto base = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t start = (base + page + kHugePage - 1) / kHugePage * kHugePage;
  const uintptr_t head = start - page, end = start + body;
  // What lies outside the header page and the block goes back at once.
  if (head > base) ::munmap(mapped, head - base);
  if (base + length > end) ::munmap(reinterpret_cast<void*>(end), base + length - end);
  *reinterpret_cast<MappedBlockHeader*>(head) = {reinterpret_cast<void*>(head), size_t(end - head)};
  vep::detail::adviseHugePages(reinterpret_cast<void*>(start), int64_t(body));
  return reinterpret_cast<void*>(start);
}

// Pixel blocks of this size and more, fresh and about to be written whole, are given their pages at once.
constexpr int64_t kPopulatedBlock = int64_t(64) << 10;

void unmapAlignedBlock(void* block) {
  const auto* header = reinterpret_cast<const MappedBlockHeader*>(static_cast<uint8_t*>(block) - vep::detail::pageSize());
  ::munmap(header->base, header->length);
}

// What physical memory and swap can hold together; 0 when unknown. The system
// promises memory it may never be able to give (a table of many blocks, each
// small enough to be granted, can add up to far more), and the first write to
// a page that is not there ends the process: such a size is refused up front,
// where the bitmap can still go to a file or report failure.
int64_t commitLimit() {
  struct sysinfo si {};
  if (::sysinfo(&si) != 0) return 0;
  uint64_t unit = si.mem_unit ? si.mem_unit : 1;
  return int64_t((uint64_t(si.totalram) + uint64_t(si.totalswap)) * unit);
}

// Copies the overlapping rows of two bitmaps, the shorter row length of the two,
// with the source read-only and the destination write-only for the duration.
void copyOverlap(TIEBitmap& src, TIEBitmap& dst) {
  int rows = std::min(src.GetHeight(), dst.GetHeight());
  size_t len = size_t(std::min(src.GetRowLen(), dst.GetRowLen()));
  TIEAccessMode srcMode = src.AccessMode, dstMode = dst.AccessMode;
  src.AccessMode = iemRead;
  dst.AccessMode = iemWrite;
  for (int y = 0; y < rows; ++y) {
    const void* from = src.GetScanline(y);
    std::memcpy(dst.GetScanline(y), from, len);
  }
  // Leave no row of either mapped with the temporary access modes.
  src.UnmapAllRows();
  dst.UnmapAllRows();
  src.AccessMode = srcMode;
  dst.AccessMode = dstMode;
}
}  // namespace

namespace ie::detail {
void setLargestMemoryBlock(int64_t bytes) { gLargestBlock = bytes; }
}  // namespace ie::detail

// ---------------------------------------------------------------------------
// Construction

TIEBitmap::TIEBitmap() : fileBuffer_(std::make_unique<TIEFileBuffer>()) {
  if (IEDefMinFileSize != -1) {
    MinFileSize = IEDefMinFileSize;
  } else {
    int64_t total = IEGetPhysicalMemory(false);
    MinFileSize = total == 0 ? kDefaultMinFileSize : int64_t(double(total) / 1.3);
  }
}

TIEBitmap::TIEBitmap(int Width, int Height, TIEPixelFormat PixelFormat) : TIEBitmap() {
  Allocate(Width, Height, PixelFormat);
}

TIEBitmap* TIEBitmap::CreateSized(int Width, int Height, TIEPixelFormat PixelFormat) {
  return new TIEBitmap(Width, Height, PixelFormat);
}

TIEBitmap* TIEBitmap::CreateAlphaChannel(int Width, int Height, TIELocation Location) {
  auto* alpha = new TIEBitmap();
  alpha->isAlphaChannel_ = true;
  alpha->Location = Location == ieTBitmap ? ieMemory : Location;
  alpha->Allocate(Width, Height, ie8g);
  alpha->Fill(255);
  return alpha;
}

TIEBitmap::~TIEBitmap() { FreeImage(true); }

// ---------------------------------------------------------------------------
// Allocation

void TIEBitmap::setPixelFormatFields(TIEPixelFormat pf) {
  pixelFormat_ = pf;
  bitCount_ = IEPixelFormat2BitCount[pf];
  channelCount_ = IEPixelFormat2ChannelCount[pf];
  rowLen_ = IEBitmapRowLen(width_, bitCount_, rowAlignment_);
}

bool TIEBitmap::Allocate(int Width, int Height, TIEPixelFormat PixelFormat) {
  if (Location == ieTBitmap) UpdateFromTBitmap();
  // An empty bitmap never counts as "already allocated", or a failed
  // Allocate(0, ...) would be reported as a success the second time.
  if (!reallocPending_ && !IsEmpty() && Width == width_ && Height == height_ && PixelFormat == pixelFormat_)
    return true;
  if (TBitmapEncapsulated) {
    // The caller's toolkit bitmap stays; everything else goes.
    TBitmap* keep = bitmap_;
    bitmap_ = nullptr;
    FreeImage(true);
    bitmap_ = keep;
    TBitmapEncapsulated = true;
  } else {
    FreeImage(true);
  }
  width_ = Width;
  height_ = Height;
  pixelFormat_ = PixelFormat;
  bool ok = allocateCore();
  if (!ok) {
    TBitmap* keep = TBitmapEncapsulated ? bitmap_ : nullptr;
    bool encapsulated = TBitmapEncapsulated;
    if (encapsulated) bitmap_ = nullptr;
    FreeImage(false);
    bitmap_ = keep;
    TBitmapEncapsulated = encapsulated;
    pixelFormat_ = PixelFormat;
  }
  reallocPending_ = false;
  return ok;
}

bool TIEBitmap::allocateCore() {
  if (width_ <= 0 || height_ <= 0 || pixelFormat_ == ieNoFormat || pixelFormat_ >= IEPixelFormatCount) return false;
  if (pixelFormat_ == ie8p) {
    palette_.assign(256, TIERGB{});
    paletteLen_ = 256;
  }
  setPixelFormatFields(pixelFormat_);
  if (rowLen_ <= 0) return false;  // the row length does not fit 32 bits
  int64_t size = int64_t(rowLen_) * int64_t(height_);

  if (Location == ieFile && size < MinFileSize) Location = ieMemory;
  if (Location == ieMemory && size > MinFileSize) Location = ieFile;

  bool ok = false;
  if (Location == ieFile) {
    ok = fileBuffer_->AllocateFile("IMG", size);
    if (!ok) Location = ieMemory;
  }
  if (Location == ieMemory) {
    ok = allocateMemory(size);
    if (!ok && IEUseFileFallback) {
      Location = ieFile;
      ok = fileBuffer_->AllocateFile("IMG", size);
    }
  }
  if (Location == ieTBitmap) ok = allocateTBitmap(size);
  if (!ok) return false;
  Full = false;
  return true;
}

bool TIEBitmap::allocateMemory(int64_t size) {
  if (int64_t limit = commitLimit(); limit > 0 && size > limit) return false;
  // One block of size + slack; a size the process cannot address is a failure, not a wrap.
  if (size <= int64_t(std::numeric_limits<ptrdiff_t>::max()) - kBlockSlack && blockAllowed(size + kBlockSlack)) {
    int64_t total = size + kBlockSlack;
    void* block = nullptr;
    uint8_t method = AllocMethod > 2 ? 2 : AllocMethod;
    if (total >= kMappedBlock && (block = mapAlignedBlock(total)) != nullptr) {
      method = kMappedMethod;  // zero-filled, as a block from calloc
    } else {
      switch (method) {
        case 0: block = std::malloc(size_t(total)); break;
        case 1: block = IEGlobalAllocZero(total); break;
        default: block = IEBlockAlloc(total); break;
      }
      if (block) vep::detail::adviseHugePages(block, total);
    }
    if (block) {
      if (total >= kPopulatedBlock) vep::detail::populatePages(block, total);
      rawBlock_ = block;
      rawBlockMethod_ = method;
      auto addr = reinterpret_cast<uintptr_t>(block);
      alignedPixels_ = static_cast<uint8_t*>(block) + ((64 - addr % 64) % 64);
      // A block that does not come zero-filled gets the bytes of its rows past the pixels cleared.
      if (method == 0 || method == 2) IEClearRowPadding(alignedPixels_, height_, rowLen_, width_, bitCount_);
      return true;
    }
  }
  if (!IEUseBlockAllocation) return false;

  // A table of smaller blocks: 4, then 8, 16 ... while the blocks stay large
  // enough to be worth it and there are rows to split.
  int n = 4;
  for (;;) {
    int rowsPerBlock = IECeil(static_cast<long double>(height_) / n);
    int64_t blockSize = int64_t(rowsPerBlock) * rowLen_;
    if (blockSize < kMinTableBlock && n > 4) return false;
    std::vector<void*> table(size_t(n), nullptr);
    bool complete = true;
    for (int i = 0; i < n && complete; ++i) {
      table[size_t(i)] = blockAllowed(blockSize) ? IEGlobalAllocZero(blockSize) : nullptr;
      complete = table[size_t(i)] != nullptr;
    }
    if (complete) {
      for (void* b : table) vep::detail::adviseHugePages(b, blockSize);
      blockTable_ = std::move(table);
      blockCount_ = n;
      rowsPerBlock_ = rowsPerBlock;
      return true;
    }
    for (void*& b : table)
      if (b) IEGlobalFreeNil(b);
    n *= 2;
    if (n >= height_) return false;
  }
}

void TIEBitmap::freeMemory() {
  if (rawBlock_) {
    switch (rawBlockMethod_) {
      case 0: std::free(rawBlock_); break;
      case 1: IEGlobalFreeNil(rawBlock_); break;
      case kMappedMethod: unmapAlignedBlock(rawBlock_); break;
      default: IEBlockFree(rawBlock_); break;
    }
  }
  rawBlock_ = nullptr;
  alignedPixels_ = nullptr;
  for (void*& b : blockTable_)
    if (b) IEGlobalFreeNil(b);
  blockTable_.clear();
  blockCount_ = 0;
  rowsPerBlock_ = 0;
}

void TIEBitmap::FreeImage(bool FreeAlphaChannel) {
  if (FreeAlphaChannel) {
    delete alphaChannel_;
    alphaChannel_ = nullptr;
  }
  palette_.clear();
  paletteLen_ = 0;
  UnmapAllRows();
  fileBuffer_->DeAllocate();
  freeMemory();
  releaseTBitmap();
  rowTable_.clear();
  width_ = height_ = rowLen_ = bitCount_ = channelCount_ = 0;
  Full = false;
  TBitmapEncapsulated = false;
}

// ---------------------------------------------------------------------------
// Rows

void TIEBitmap::unmapMapped() {
  if (mappedRow_) {
    fileBuffer_->UnMap(mappedRow_);
    mappedRow_ = nullptr;
  }
}

void* TIEBitmap::GetScanline(int Row) {
  if (alignedPixels_) {
    assert(Row >= 0 && Row < height_);
    return alignedPixels_ + int64_t(rowLen_) * (height_ - Row - 1);
  }
  if (!blockTable_.empty()) {
    assert(Row >= 0 && Row < height_);
    return static_cast<uint8_t*>(blockTable_[size_t(Row / rowsPerBlock_)]) + int64_t(Row % rowsPerBlock_) * rowLen_;
  }
  if (fileBuffer_->IsAllocated()) {
    assert(Row >= 0 && Row < height_);
    unmapMapped();
    mappedRow_ = fileBuffer_->Map(AccessMode, rowLen_, int64_t(Row) * rowLen_);
    return mappedRow_;
  }
  if (bitmap_) {
    // The toolkit bitmap may have been resized or reformatted from outside
    // since the row table was built; its old rows would be gone.
    if (int(rowTable_.size()) != bitmap_->Height() || (!rowTable_.empty() && rowTable_[0] != bitmap_->ScanLine(0)))
      UpdateFromTBitmap();
    // Checked after the re-reading: the cached height may be the stale one.
    assert(Row >= 0 && size_t(Row) < rowTable_.size());
    if (size_t(Row) < rowTable_.size()) return rowTable_[size_t(Row)];
  }
  return nullptr;
}

void* TIEBitmap::LockScanline(int Row) {
  if (!fileBuffer_->IsAllocated() || alignedPixels_ || !blockTable_.empty()) return GetScanline(Row);
  unmapMapped();
  void* buffer = fileBuffer_->Map(AccessMode, rowLen_, int64_t(Row) * rowLen_);
  lockedBuffers_.push_back(buffer);
  lockedRows_.push_back(Row);
  return buffer;
}

void TIEBitmap::UnlockScanline(int Row) {
  if (!fileBuffer_->IsAllocated()) return;
  auto it = std::find(lockedRows_.begin(), lockedRows_.end(), Row);
  if (it == lockedRows_.end()) return;
  size_t i = size_t(it - lockedRows_.begin());
  fileBuffer_->UnMap(lockedBuffers_[i]);
  lockedBuffers_.erase(lockedBuffers_.begin() + std::ptrdiff_t(i));
  lockedRows_.erase(it);
}

void TIEBitmap::UnmapAllRows() {
  unmapMapped();
  while (!lockedBuffers_.empty()) {
    fileBuffer_->UnMap(lockedBuffers_.back());
    lockedBuffers_.pop_back();
  }
  lockedRows_.clear();
}

// ---------------------------------------------------------------------------
// Geometry

int TIEBitmap::GetBitCount() {
  if (Location == ieTBitmap) UpdateFromTBitmap();
  return bitCount_;
}
int TIEBitmap::GetHeight() {
  if (Location == ieTBitmap) UpdateFromTBitmap();
  return height_;
}
int TIEBitmap::GetWidth() {
  if (Location == ieTBitmap) UpdateFromTBitmap();
  return width_;
}
TIEPixelFormat TIEBitmap::GetPixelFormat() {
  if (Location == ieTBitmap) UpdateFromTBitmap();
  return pixelFormat_;
}
int TIEBitmap::GetRowLen() {
  if (Location == ieTBitmap) UpdateFromTBitmap();
  return rowLen_;
}
int TIEBitmap::GetChannelCount() {
  if (Location == ieTBitmap) UpdateFromTBitmap();
  return channelCount_;
}

// ---------------------------------------------------------------------------
// Moving the storage

void TIEBitmap::SwapStorage(TIEBitmap& Other) {
  if (&Other == this) return;
  UnmapAllRows();
  Other.UnmapAllRows();
  std::swap(fileBuffer_, Other.fileBuffer_);
  std::swap(palette_, Other.palette_);
  std::swap(paletteLen_, Other.paletteLen_);
  std::swap(alphaChannel_, Other.alphaChannel_);
  std::swap(alignedPixels_, Other.alignedPixels_);
  std::swap(rawBlock_, Other.rawBlock_);
  std::swap(rawBlockMethod_, Other.rawBlockMethod_);
  std::swap(bitmap_, Other.bitmap_);
  std::swap(rowTable_, Other.rowTable_);
  std::swap(lockedBuffers_, Other.lockedBuffers_);
  std::swap(lockedRows_, Other.lockedRows_);
  std::swap(width_, Other.width_);
  std::swap(height_, Other.height_);
  std::swap(bitCount_, Other.bitCount_);
  std::swap(channelCount_, Other.channelCount_);
  std::swap(rowLen_, Other.rowLen_);
  std::swap(pixelFormat_, Other.pixelFormat_);
  std::swap(rowAlignment_, Other.rowAlignment_);
  std::swap(reallocPending_, Other.reallocPending_);
  std::swap(blockCount_, Other.blockCount_);
  std::swap(rowsPerBlock_, Other.rowsPerBlock_);
  std::swap(blockTable_, Other.blockTable_);
  std::swap(Location, Other.Location);
  std::swap(Full, Other.Full);
  std::swap(TBitmapEncapsulated, Other.TBitmapEncapsulated);
}

void TIEBitmap::MoveStorageTo(TIEBitmap* Dest) {
  if (!Dest || Dest == this) return;
  // The toolkit bitmap may have been resized or reformatted from outside: the
  // fields that go along must describe what it holds now, or a later copy of
  // its rows would use the old size.
  if (Location == ieTBitmap) UpdateFromTBitmap();
  Dest->FreeImage(true);
  Dest->width_ = width_;
  Dest->height_ = height_;
  Dest->bitCount_ = bitCount_;
  Dest->channelCount_ = channelCount_;
  Dest->mappedRow_ = mappedRow_;
  Dest->rowLen_ = rowLen_;
  Dest->pixelFormat_ = pixelFormat_;
  Dest->palette_ = std::move(palette_);
  Dest->paletteLen_ = paletteLen_;
  Dest->alphaChannel_ = alphaChannel_;
  Dest->isAlphaChannel_ = isAlphaChannel_;
  Dest->rawBlock_ = rawBlock_;
  Dest->rawBlockMethod_ = rawBlockMethod_;
  Dest->alignedPixels_ = alignedPixels_;
  Dest->bitmap_ = bitmap_;
  Dest->Location = Location;
  Dest->Full = Full;
  Dest->TBitmapEncapsulated = TBitmapEncapsulated;
  Dest->rowTable_ = std::move(rowTable_);
  Dest->blockTable_ = std::move(blockTable_);
  Dest->blockCount_ = blockCount_;
  Dest->rowsPerBlock_ = rowsPerBlock_;
  Dest->fileBuffer_ = std::move(fileBuffer_);
  Dest->lockedBuffers_ = std::move(lockedBuffers_);
  Dest->lockedRows_ = std::move(lockedRows_);
  Dest->BWConversion = BWConversion;
  Dest->rowAlignment_ = rowAlignment_;
  Dest->AllocMethod = AllocMethod;

  fileBuffer_ = std::make_unique<TIEFileBuffer>();
  lockedBuffers_.clear();
  lockedRows_.clear();
  rowTable_.clear();
  blockTable_.clear();
  palette_.clear();
  mappedRow_ = nullptr;
  paletteLen_ = 0;
  alphaChannel_ = nullptr;
  rawBlock_ = nullptr;
  alignedPixels_ = nullptr;
  bitmap_ = nullptr;
  blockCount_ = rowsPerBlock_ = 0;
  width_ = height_ = bitCount_ = channelCount_ = rowLen_ = 0;
  pixelFormat_ = ieNoFormat;
  Full = false;
  TBitmapEncapsulated = false;
  reallocPending_ = true;
}

void TIEBitmap::copyRowsFrom(TIEBitmap& source) { copyOverlap(source, *this); }

void TIEBitmap::SetLocation(TIELocation NewLocation) {
  if (NewLocation == Location) return;
  reallocPending_ = true;
  TIEBitmap old;
  MoveStorageTo(&old);
  TIELocation oldLocation = old.Location;
  Location = NewLocation;
  if (old.IsEmpty()) {
    pixelFormat_ = old.pixelFormat_;
  } else if (!Allocate(old.width_, old.height_, old.pixelFormat_)) {
    // The new place cannot hold this image (a toolkit bitmap has no CMYK,
    // float, 48-bit or Lab rows): keep the image where it was rather than lose it.
    old.MoveStorageTo(this);
    Location = oldLocation;
    reallocPending_ = true;
    return;
  } else if (pixelFormat_ != old.pixelFormat_) {
    // 16-bit grey in a toolkit bitmap is kept as 8-bit grey: the high byte.
    assert(old.pixelFormat_ == ie16g && pixelFormat_ == ie8g);
    old.AccessMode = iemRead;
    AccessMode = iemWrite;
    for (int y = 0; y < height_; ++y) {
      const auto* src = static_cast<const uint8_t*>(old.GetScanline(y));
      auto* dst = static_cast<uint8_t*>(GetScanline(y));
      for (int x = 0; x < width_; ++x) dst[x] = src[2 * x + 1];
    }
    UnmapAllRows();
    old.UnmapAllRows();
    AccessMode = iemReadWrite;
  } else {
    copyRowsFrom(old);
    for (int i = 0; i < std::min(paletteLen_, old.paletteLen_); ++i) palette_[size_t(i)] = old.palette_[size_t(i)];
    SyncTBitmapPalette();
  }
  isAlphaChannel_ = old.isAlphaChannel_;
  alphaChannel_ = old.alphaChannel_;
  old.alphaChannel_ = nullptr;
}

void TIEBitmap::SetRowAlignment(int Bits) {
  if (Bits == rowAlignment_) return;
  // Rows are whole bytes: any other alignment could only end in an empty bitmap.
  if (Bits <= 0 || Bits % 8 != 0) return;
  reallocPending_ = true;
  if (Location != ieMemory) return;
  TIEBitmap old;
  MoveStorageTo(&old);
  int oldAlignment = rowAlignment_;
  rowAlignment_ = Bits;
  isAlphaChannel_ = old.isAlphaChannel_;
  if (old.IsEmpty()) {
    pixelFormat_ = old.pixelFormat_;
  } else if (Allocate(old.width_, old.height_, old.pixelFormat_)) {
    copyRowsFrom(old);
    for (int i = 0; i < std::min(paletteLen_, old.paletteLen_); ++i) palette_[size_t(i)] = old.palette_[size_t(i)];
  } else {
    // No room for the new rows: the image stays as it was.
    old.MoveStorageTo(this);
    rowAlignment_ = oldAlignment;
    reallocPending_ = true;
    return;
  }
  alphaChannel_ = old.alphaChannel_;
  old.alphaChannel_ = nullptr;
}

void TIEBitmap::resizeDimension(int newWidth, int newHeight) {
  if (Location == ieTBitmap) {
    setSizeOfTBitmap(newWidth, newHeight);
    return;
  }
  // Without a format, or with the other side 0, there are no pixels to keep.
  int otherSide = newWidth != width_ ? height_ : width_;
  if (pixelFormat_ == ieNoFormat || otherSide == 0) {
    width_ = newWidth;
    height_ = newHeight;
    return;
  }
  TIEBitmap old;
  MoveStorageTo(&old);
  isAlphaChannel_ = old.isAlphaChannel_;
  if (Allocate(newWidth, newHeight, old.pixelFormat_)) {
    copyRowsFrom(old);
    for (int i = 0; i < std::min(paletteLen_, old.paletteLen_); ++i) palette_[size_t(i)] = old.palette_[size_t(i)];
  }
  alphaChannel_ = old.alphaChannel_;
  old.alphaChannel_ = nullptr;
  Full = false;
}

void TIEBitmap::SetWidth(int NewWidth) {
  if (NewWidth == GetWidth()) return;  // the getter re-reads a toolkit bitmap changed from outside
  if (alphaChannel_) alphaChannel_->SetWidth(NewWidth);
  resizeDimension(NewWidth, height_);
}

void TIEBitmap::SetHeight(int NewHeight) {
  if (NewHeight == GetHeight()) return;
  if (alphaChannel_) alphaChannel_->SetHeight(NewHeight);
  resizeDimension(width_, NewHeight);
}

void TIEBitmap::shrinkPrepare(int newWidth, int newHeight, double fill, TIEHorizontalAlign h, TIEVerticalAlign v) {
  int w = width_, hgt = height_;
  if (newWidth < w && newWidth > 0) {
    int from = h == iehCenter ? (w - newWidth) / 2 : h == iehRight ? w - newWidth : 0;
    if (from > 0) MoveRect(from, 0, from + newWidth - 1, hgt - 1, 0, 0, fill);
  }
  if (newHeight < hgt && newHeight > 0) {
    int from = v == ievCenter ? (hgt - newHeight) / 2 : v == ievBottom ? hgt - newHeight : 0;
    if (from > 0) MoveRect(0, from, w - 1, from + newHeight - 1, 0, 0, fill);
  }
}

void TIEBitmap::growComplete(int oldWidth, int oldHeight, double fill, TIEHorizontalAlign h, TIEVerticalAlign v) {
  int w = width_, hgt = height_;
  if (oldWidth < w) {
    FillRect(oldWidth, 0, w - 1, hgt - 1, fill);
    int shift = h == iehCenter ? (w - oldWidth) / 2 : h == iehRight ? w - oldWidth : 0;
    if (shift > 0 && oldWidth > 0) MoveRect(0, 0, oldWidth - 1, std::min(oldHeight, hgt) - 1, shift, 0, fill);
  }
  if (oldHeight < hgt) {
    FillRect(0, oldHeight, w - 1, hgt - 1, fill);
    int shift = v == ievCenter ? (hgt - oldHeight) / 2 : v == ievBottom ? hgt - oldHeight : 0;
    if (shift > 0 && oldHeight > 0) MoveRect(0, 0, w - 1, oldHeight - 1, 0, shift, fill);
  }
}

void TIEBitmap::Resize(int NewWidth, int NewHeight, double FillValue, int AlphaFill, TIEHorizontalAlign HorizAlign,
                       TIEVerticalAlign VertAlign) {
  int w = GetWidth(), h = GetHeight();
  shrinkPrepare(NewWidth, NewHeight, FillValue, HorizAlign, VertAlign);
  if (alphaChannel_) alphaChannel_->shrinkPrepare(NewWidth, NewHeight, AlphaFill, HorizAlign, VertAlign);
  SetWidth(NewWidth);
  SetHeight(NewHeight);
  growComplete(w, h, FillValue, HorizAlign, VertAlign);
  if (alphaChannel_) alphaChannel_->growComplete(w, h, AlphaFill, HorizAlign, VertAlign);
}

void TIEBitmap::MoveRect(int X1, int Y1, int X2, int Y2, int DestX, int DestY, double FillValue) {
  if (IsEmpty() || X2 < X1 || Y2 < Y1) return;
  // Only the part inside the image moves: the temporary bitmap would hold
  // nothing (uninitialised bytes) for the rest, and copying that back would
  // write them into the image; a rectangle far larger than the image would
  // also cost a temporary of its size.
  int64_t left = std::max(X1, 0), top = std::max(Y1, 0);
  int64_t right = std::min<int64_t>(X2, int64_t(width_) - 1), bottom = std::min<int64_t>(Y2, int64_t(height_) - 1);
  if (right < left || bottom < top) return;
  int64_t destX = int64_t(DestX) + (left - X1), destY = int64_t(DestY) + (top - Y1);
  if (destX >= width_ || destY >= height_ || destX + (right - left) < 0 || destY + (bottom - top) < 0) {
    FillRect(int(left), int(top), int(right), int(bottom), FillValue);  // moved entirely out of the image
    return;
  }
  X1 = int(left);
  Y1 = int(top);
  X2 = int(right);
  Y2 = int(bottom);
  DestX = int(destX);
  DestY = int(destY);
  int w = X2 - X1 + 1, h = Y2 - Y1 + 1;
  TIEBitmap temp;
  temp.Location = ieMemory;
  if (!temp.Allocate(w, h, pixelFormat_)) return;
  CopyRectTo(&temp, X1, Y1, 0, 0, w, h);
  FillRect(X1, Y1, X2, Y2, FillValue);
  temp.CopyRectTo(this, 0, 0, DestX, DestY, w, h);
}
