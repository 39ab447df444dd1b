// Metadata of Canon's CIFF heaps (CRW files): EXIF texts, the smallest
// embedded JPEG as thumbnail, and a maker note of two Canon records.
#include <algorithm>
#include <cstring>

#include "imaging/formats/ieraw/internal.h"
#include "imaging/formats/jpegfilt.h"

using namespace ie::detail::raw;

namespace {

// A heap may hold sub-heaps; hostile files nest them without end or point
// back at their parents, so the walk is bounded in depth and in records.
constexpr int kMaxDepth = 16;
constexpr int kMaxRecords = 256;
constexpr int kMaxRecordsInAll = 8192;
// A thumbnail is loaded whole (up to 64 MB); a candidate is measured from its first megabyte,
// which holds the frame header of any real JPEG; no more than 64 candidates are measured.
constexpr int64_t kMaxJpegBytes = int64_t(64) << 20;
constexpr int64_t kMeasuredBytes = int64_t(1) << 20;
constexpr int kMaxCandidates = 64;

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct KeptRecord {
  uint16_t tag;
  std::vector<uint8_t> data;
};

class CiffWalk {
 public:
  CiffWalk(TStream& s, TIOParamsVals& p, bool swap) : stream_(s), params_(p), swap_(swap) { size_ = s.Size(); }

  void walk(int64_t start, int64_t length, int depth) {
    if (depth > kMaxDepth || length < 4) return;
    if (start + length - 4 >= size_ || start < 0) return;
    stream_.SetPosition(start + length - 4);
    const int64_t dir = start + get4();
    if (dir >= size_ || dir < 0) return;
    stream_.SetPosition(dir);
    const int count = std::min<int>(get2(), kMaxRecords);
    for (int i = 0; i < count && records_++ < kMaxRecordsInAll; ++i) {
      const uint16_t tag = get2();
      uint32_t size = get4();
      const uint32_t offset = get4();
      const int64_t after = stream_.Position();
      if (after > size_) return;
      int64_t at = start + offset;
      if ((tag & 0xC000) == 0x4000) {
        at = after - 8;
        size = 8;
      }
      if (at >= size_) return;
      stream_.SetPosition(at);
      act(tag & 0x3FFF, at, size, depth);
      stream_.SetPosition(after);
    }
  }

  void finish() {
    // The thumbnail: always an (empty) bitmap after a walk, the smallest JPEG when there is one.
    if (!params_.EXIFThumbnail) params_.EXIFThumbnail = std::make_unique<TIEBitmap>();
    params_.EXIFThumbnail->FreeImage(true);
    if (bestPosition_ > 0) {
      std::vector<uint8_t> jpeg = readBytes(bestPosition_, bestSize_);
      TBytesStream s(jpeg.data(), int64_t(jpeg.size()));
      TIOParamsVals tmp(nullptr);
      bool aborted = false;
      TIEProgressContext progress;
      progress.AbortFlag = &aborted;
      IEReadJPEG(s, nullptr, params_.EXIFThumbnail.get(), tmp, progress, false, false, false, false, false, false, -1,
                 false);
      if (aborted) params_.EXIFThumbnail->FreeImage(true);
    }
    // The maker note: entry count, 12-byte entries, then the data of each in order.
    TIETagsHandler& note = params_.EXIFMakerNote;
    note.Clear();
    std::vector<uint8_t> out;
    auto put16 = [&](uint32_t v) { out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8)); };
    auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
    put16(uint32_t(kept_.size()));
    uint32_t dataAt = uint32_t(2 + 12 * kept_.size());
    for (const KeptRecord& k : kept_) {
      put16(k.tag);
      put16(3);
      put32(uint32_t(k.data.size() / 2));
      put32(dataAt);
      dataAt += uint32_t(k.data.size());
    }
    for (const KeptRecord& k : kept_) out.insert(out.end(), k.data.begin(), k.data.end());
    note.DataStream().Write(out.data(), int64_t(out.size()));
    note.BuildIndex();
  }

 private:
  // Values in the file's byte order: read as little-endian, swapped for "MM".
  uint16_t get2() {
    uint8_t b[2]{};
    stream_.Read(b, 2);
    return IECondSwap16(le16(b), swap_);
  }
  uint32_t get4() {
    uint8_t b[4]{};
    stream_.Read(b, 4);
    return IECondSwap32(le32(b), swap_);
  }
  // At most Size bytes from Position, never past the end of the stream.
  std::vector<uint8_t> readBytes(int64_t position, int64_t size) {
    size = std::clamp<int64_t>(std::min(size, size_ - position), 0, kMaxJpegBytes);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    stream_.SetPosition(position);
    const int64_t got = stream_.Read(bytes.data(), size);
    bytes.resize(size_t(std::max<int64_t>(got, 0)));
    return bytes;
  }
  std::string readString(uint32_t size) {
    std::string text;
    uint8_t b = 0;
    while (text.size() < size && stream_.Read(&b, 1) == 1 && b != 0) text.push_back(char(b));
    return text;
  }

  void act(uint16_t tag, int64_t at, uint32_t size, int depth) {
    switch (tag) {
      case 0x0805: params_.EXIFImageDescription = readString(size); break;
      case 0x080A: {
        params_.EXIFMake = readString(size);
        const uint32_t used = uint32_t(params_.EXIFMake.size()) + 1;
        params_.EXIFModel = used < size ? readString(size - used) : std::string();
        break;
      }
      case 0x080B: params_.EXIFSoftware = readString(size); break;
      case 0x1810: {
        const int32_t w = int32_t(get4()), h = int32_t(get4());
        params_.SetEXIFPixelXDimension(w);
        params_.SetEXIFPixelYDimension(h);
        break;
      }
      case 0x2007:
      case 0x2008: measure(at, size); break;
      case 0x102A:
      case 0x102D: {
        // Canon's records are a few hundred bytes; a maker note holds at most 65000.
        if (kept_.size() >= 64) break;
        KeptRecord k{uint16_t(tag == 0x102A ? 4 : 1), readBytes(at, std::min<int64_t>(size, 65000))};
        // A record cut by the end of the file keeps only whole values.
        k.data.resize(k.data.size() & ~size_t(1));
        kept_.push_back(std::move(k));
        break;
      }
      case 0x2800:
      case 0x2807:
      case 0x3000:
      case 0x3002:
      case 0x3003:
      case 0x3004:
      case 0x300A:
      case 0x300B: walk(at, size, depth + 1); break;
      default: break;
    }
  }

  void measure(int64_t at, uint32_t size) {
    if (candidates_++ >= kMaxCandidates) return;
    std::vector<uint8_t> jpeg = readBytes(at, std::min<int64_t>(size, kMeasuredBytes));
    if (jpeg.empty()) return;
    TBytesStream s(jpeg.data(), int64_t(jpeg.size()));
    TIOParamsVals tmp(nullptr);
    TIEBitmap scratch;
    bool aborted = false;
    TIEProgressContext progress;
    progress.AbortFlag = &aborted;
    IEReadJPEG(s, nullptr, &scratch, tmp, progress, true, false, false, false, false, false, -1, false);
    if (aborted || tmp.Width <= 0 || tmp.Height <= 0) return;
    if (tmp.Width < bestWidth_ && tmp.Height < bestHeight_) {
      bestWidth_ = tmp.Width;
      bestHeight_ = tmp.Height;
      bestPosition_ = at;
      bestSize_ = size;
    }
  }

  TStream& stream_;
  TIOParamsVals& params_;
  bool swap_;
  int64_t size_ = 0;
  int32_t bestWidth_ = 2147483646, bestHeight_ = 2147483646;
  int64_t bestPosition_ = 0, bestSize_ = 0;
  std::vector<KeptRecord> kept_;
  int records_ = 0, candidates_ = 0;
};

}  // namespace

void IERawReadCIFF(TStream& Stream, TIOParamsVals& Params) {
  uint8_t head[14]{};
  const int64_t start = Stream.Position();
  if (Stream.Read(head, 14) != 14) return;
  const bool intel = head[0] == 'I' && head[1] == 'I', motorola = head[0] == 'M' && head[1] == 'M';
  // Only a complete CIFF header (an order mark and the signature) is walked.
  if ((!intel && !motorola) || std::memcmp(head + 6, "HEAPCCDR", 8) != 0) return;
  const uint32_t h = IECondSwap32(le32(head + 2), motorola);
  CiffWalk walk(Stream, Params, motorola);
  walk.walk(start + h, Stream.Size() - start - h, 0);
  walk.finish();
}
