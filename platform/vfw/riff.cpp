// RIFF AVI structure: the header list with its stream lists, the "movi" list, the "idx1"
// index and the OpenDML indexes ("indx" super indexes over "ix##" chunk indexes).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/vfw/internal.h"

namespace vep::media::detail {

namespace {

constexpr uint32_t kRiff = makeFourcc("RIFF"), kList = makeFourcc("LIST"), kAvi = makeFourcc("AVI "),
                   kStrl = makeFourcc("strl"), kStrh = makeFourcc("strh"), kStrf = makeFourcc("strf"),
                   kStrn = makeFourcc("strn"), kIndx = makeFourcc("indx"), kIdx1 = makeFourcc("idx1"),
                   kVids = makeFourcc("vids");

// Headers and indexes are read into memory; these caps keep a hostile size from asking for
// more than any real file needs.
constexpr uint64_t kMaxHeaderList = 16 << 20;
constexpr uint64_t kMaxIndexChunk = 256 << 20;
constexpr size_t kMaxFrames = size_t(1) << 24;
constexpr uint32_t kMaxSuperIndexEntries = 1 << 16;
constexpr int kMaxListDepth = 8;

// The two digits of a stream number in a chunk id ("01dc" is stream 1).
bool chunkOfStream(uint32_t id, uint32_t number) {
  const char d0 = char('0' + number / 10), d1 = char('0' + number % 10);
  if (char(id & 0xFF) != d0 || char((id >> 8) & 0xFF) != d1) return false;
  const uint32_t kind = id >> 16;
  return kind == (uint32_t('d') | (uint32_t('c') << 8)) || kind == (uint32_t('d') | (uint32_t('b') << 8));
}

struct Chunk {
  uint32_t id = 0;
  uint64_t data = 0;  // where its data start
  uint32_t size = 0;
};

// The chunk at pos, which must lie within [pos, end).
bool chunkAt(TStream& s, uint64_t pos, uint64_t end, Chunk& c) {
  std::vector<uint8_t> head;
  if (pos > end || end - pos < 8 || !readAt(s, pos, 8, head)) return false;
  ByteReader r(head);
  (void)r.fourcc(c.id);
  (void)r.u32(c.size);
  c.data = pos + 8;
  return true;
}

// After a chunk: its data, padded to an even size.
uint64_t after(const Chunk& c) { return c.data + c.size + (c.size & 1); }

// One stream list ("strl"): its header, format, name and OpenDML index.
struct StreamList {
  AVISTREAMINFOW info;
  bool hasHeader = false;
  std::vector<uint8_t> format;
  std::vector<uint8_t> superIndex;
};

bool readStreamList(ByteReader list, StreamList& out, std::string& reason) {
  while (list.remaining() >= 8) {
    uint32_t id = 0, size = 0;
    ByteReader data;
    if (!list.fourcc(id) || !list.u32(size) || !list.take(size, data))
      return reason = formatText("AVI: chunk '%s' of %u bytes runs past its stream list", fourccText(id).c_str(), size), false;
    (void)list.skip(size & 1);
    if (id == kStrh) {
      AVISTREAMINFOW& i = out.info;
      int16_t frame[4] = {0, 0, 0, 0};
      if (!data.fourcc(i.fccType) || !data.fourcc(i.fccHandler) || !data.u32(i.dwFlags) || !data.u16(i.wPriority) ||
          !data.u16(i.wLanguage) || !data.u32(i.dwInitialFrames) || !data.u32(i.dwScale) || !data.u32(i.dwRate) ||
          !data.u32(i.dwStart) || !data.u32(i.dwLength) || !data.u32(i.dwSuggestedBufferSize) || !data.u32(i.dwQuality) ||
          !data.u32(i.dwSampleSize))
        return reason = formatText("AVI: stream header of %u bytes is cut short", size), false;
      // The frame rectangle is left out by some writers.
      for (int16_t& v : frame) (void)data.i16(v);
      i.rcFrame = TRect(frame[0], frame[1], frame[2], frame[3]);
      out.hasHeader = true;
    } else if (id == kStrf) {
      out.format.assign(data.all().begin(), data.all().end());
    } else if (id == kIndx) {
      out.superIndex.assign(data.all().begin(), data.all().end());
    } else if (id == kStrn) {
      const auto name = data.all();
      for (size_t k = 0; k < name.size() && k < 63 && name[k]; ++k) out.info.szName[k] = char16_t(name[k]);
    }
  }
  return true;
}

bool readVideoFormat(VideoStream& v, std::string& reason) {
  ByteReader f(v.format);
  BITMAPINFOHEADER& h = v.header;
  if (!f.u32(h.biSize) || !f.i32(h.biWidth) || !f.i32(h.biHeight) || !f.u16(h.biPlanes) || !f.u16(h.biBitCount) ||
      !f.u32(h.biCompression) || !f.u32(h.biSizeImage) || !f.i32(h.biXPelsPerMeter) || !f.i32(h.biYPelsPerMeter) ||
      !f.u32(h.biClrUsed) || !f.u32(h.biClrImportant) || h.biSize < 40)
    return reason = formatText("AVI: video format of %zu bytes is no bitmap header", v.format.size()), false;
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN || h.biWidth > 65535 || std::abs(h.biHeight) > 65535)
    return reason = formatText("AVI: video frames of %d x %d pixels", h.biWidth, h.biHeight), false;
  return true;
}

// The frames of an OpenDML chunk index ("ix##"): a base offset and, per entry, the offset of
// the frame's data from it and its size (bit 31: not a key frame).
bool readChunkIndex(const std::vector<uint8_t>& bytes, uint64_t fileSize, std::vector<FrameRef>& frames, std::string& reason) {
  ByteReader r(bytes);
  uint16_t longsPerEntry = 0;
  uint8_t subType = 0, type = 0;
  uint32_t entries = 0, chunkId = 0, reserved = 0;
  uint64_t base = 0;
  uint32_t baseLow = 0, baseHigh = 0;
  if (!r.u16(longsPerEntry) || !r.u8(subType) || !r.u8(type) || !r.u32(entries) || !r.fourcc(chunkId) ||
      !r.u32(baseLow) || !r.u32(baseHigh) || !r.u32(reserved) || type != 1 || longsPerEntry < 2 || longsPerEntry > 4)
    return reason = "AVI: chunk index header is malformed", false;
  base = (uint64_t(baseHigh) << 32) | baseLow;
  if (entries > r.remaining() / (4u * longsPerEntry))
    return reason = formatText("AVI: chunk index of %u entries runs past its chunk", entries), false;
  for (uint32_t i = 0; i < entries; ++i) {
    uint32_t offset = 0, size = 0;
    (void)r.u32(offset);
    (void)r.u32(size);
    (void)r.skip(4u * (longsPerEntry - 2u));
    size &= 0x7FFFFFFF;
    uint64_t at = 0, end = 0;
    if (!checkedAdd(base, offset, at) || !checkedAdd(at, size, end) || end > fileSize)
      return reason = formatText("AVI: index entry %u lies outside the file", i), false;
    if (frames.size() >= kMaxFrames) return reason = "AVI: more frames than can be held", false;
    frames.push_back({at, size});
  }
  return true;
}

// OpenDML: the stream's "indx" either lists chunk indexes elsewhere in the file or is one.
bool readOpenDmlIndex(TStream& s, const std::vector<uint8_t>& indx, uint64_t fileSize, std::vector<FrameRef>& frames,
                      std::string& reason) {
  ByteReader r(indx);
  uint16_t longsPerEntry = 0;
  uint8_t subType = 0, type = 0;
  uint32_t entries = 0, chunkId = 0;
  if (!r.u16(longsPerEntry) || !r.u8(subType) || !r.u8(type) || !r.u32(entries) || !r.fourcc(chunkId))
    return reason = "AVI: super index header is cut short", false;
  if (type == 1) return readChunkIndex(indx, fileSize, frames, reason);
  if (type != 0 || longsPerEntry != 4 || !r.skip(12) || entries > kMaxSuperIndexEntries ||
      entries > r.remaining() / 16)
    return reason = formatText("AVI: super index of type %u with %u entries is malformed", type, entries), false;
  for (uint32_t i = 0; i < entries; ++i) {
    uint32_t low = 0, high = 0, size = 0, duration = 0;
    (void)r.u32(low);
    (void)r.u32(high);
    (void)r.u32(size);
    (void)r.u32(duration);
    const uint64_t at = (uint64_t(high) << 32) | low;
    Chunk c;
    if (!chunkAt(s, at, fileSize, c) || c.size > kMaxIndexChunk || c.size > fileSize - c.data || c.size < 24)
      return reason = formatText("AVI: super index entry %u points outside the file", i), false;
    // Only the entries the chunk index counts are read: entries pointing many times at one
    // large chunk cost what its entries cost, not its size.
    std::vector<uint8_t> head;
    if (!readAt(s, c.data, 24, head)) return reason = "AVI: chunk index cannot be read", false;
    uint16_t longs = 0;
    uint32_t count = 0;
    ByteReader h(head);
    (void)h.u16(longs);
    (void)h.skip(2);
    (void)h.u32(count);
    const uint64_t used = std::min<uint64_t>(c.size, 24 + uint64_t(count) * 4u * std::clamp<uint16_t>(longs, 2, 4));
    std::vector<uint8_t> bytes;
    if (!readAt(s, c.data, used, bytes)) return reason = "AVI: chunk index cannot be read", false;
    if (!readChunkIndex(bytes, fileSize, frames, reason)) return false;
  }
  return true;
}

// "idx1": entries of a chunk id, flags, offset and size. Offsets count from the "movi"
// list's type field in most files and from the file's start in some: the first entry of the
// stream tells which, by the chunk id found where it points.
bool readIdx1(TStream& s, const std::vector<uint8_t>& idx1, uint32_t number, uint64_t moviType, uint64_t moviEnd,
              std::vector<FrameRef>& frames, std::string& reason) {
  ByteReader r(idx1);
  std::optional<uint64_t> base;
  const size_t entries = r.remaining() / 16;
  for (size_t i = 0; i < entries; ++i) {
    uint32_t id = 0, flags = 0, offset = 0, size = 0;
    (void)r.fourcc(id);
    (void)r.u32(flags);
    (void)r.u32(offset);
    (void)r.u32(size);
    if (!chunkOfStream(id, number)) continue;
    if (!base) {
      for (uint64_t candidate : {moviType, uint64_t(0)}) {
        Chunk c;
        if (chunkAt(s, candidate + offset, moviEnd, c) && c.id == id) {
          base = candidate;
          break;
        }
      }
      if (!base) return reason = "AVI: idx1 entries point at no chunk of their stream", false;
    }
    uint64_t header = 0, end = 0;
    if (!checkedAdd(*base, offset, header) || !checkedAdd(header, uint64_t(8) + size, end) || header < moviType ||
        end > moviEnd)
      return reason = formatText("AVI: idx1 entry %zu lies outside the movi list", i), false;
    if (frames.size() >= kMaxFrames) return reason = "AVI: more frames than can be held", false;
    frames.push_back({header + 8, size});
  }
  return true;
}

// Without an index: the stream's chunks in the order the "movi" list holds them.
void scanMovi(TStream& s, uint64_t from, uint64_t end, uint32_t number, int depth, std::vector<FrameRef>& frames) {
  Chunk c;
  for (uint64_t pos = from; depth < kMaxListDepth && chunkAt(s, pos, end, c); pos = after(c)) {
    if (c.size > end - c.data) return;
    if (c.id == kList) {
      std::vector<uint8_t> type;
      if (c.size >= 4 && readAt(s, c.data, 4, type) && std::memcmp(type.data(), "rec ", 4) == 0)
        scanMovi(s, c.data + 4, c.data + c.size, number, depth + 1, frames);
    } else if (chunkOfStream(c.id, number) && frames.size() < kMaxFrames) {
      frames.push_back({c.data, c.size});
    }
  }
}

}  // namespace

bool readAt(TStream& stream, uint64_t offset, uint64_t size, std::vector<uint8_t>& out) {
  out.resize(size_t(size));
  if (size == 0) return true;
  if (offset > uint64_t(INT64_MAX) || stream.Seek(int64_t(offset), soBeginning) != int64_t(offset)) return false;
  return stream.Read(out.data(), int64_t(size)) == int64_t(size);
}

bool parseAvi(TStream& s, AviContents& out, std::string& reason) {
  out = AviContents();
  const int64_t size = s.Size();
  if (size < 12) return reason = formatText("AVI: %lld bytes are no AVI file", (long long)std::max<int64_t>(size, 0)), false;
  out.fileSize = uint64_t(size);
  std::vector<uint8_t> head;
  if (!readAt(s, 0, 12, head)) return reason = "AVI: the file cannot be read", false;
  ByteReader h(head);
  uint32_t riff = 0, riffSize = 0, form = 0;
  (void)h.fourcc(riff);
  (void)h.u32(riffSize);
  (void)h.fourcc(form);
  if (riff != kRiff || form != kAvi) return reason = "AVI: no RIFF \"AVI \" header", false;
  // A file cut short keeps what it has: its list ends where the file does.
  const uint64_t riffEnd = std::min<uint64_t>(uint64_t(8) + riffSize, out.fileSize);

  std::vector<StreamList> streams;
  std::vector<uint8_t> idx1;
  uint64_t moviType = 0, moviEnd = 0;
  bool hasHeaderList = false;
  Chunk c;
  for (uint64_t pos = 12; chunkAt(s, pos, riffEnd, c); pos = after(c)) {
    const bool cut = c.size > riffEnd - c.data;
    if (c.id == kList && c.size >= 4) {
      std::vector<uint8_t> type;
      if (!readAt(s, c.data, 4, type)) break;
      const bool headers = std::memcmp(type.data(), "hdrl", 4) == 0;
      if (headers && (cut || c.size > kMaxHeaderList))
        return reason = formatText("AVI: header list of %u bytes runs past the file or any real size", c.size), false;
      // A file cut short keeps the frames it has: the last list ends where the file does.
      if (cut) c.size = uint32_t(riffEnd - c.data);
      if (headers && !hasHeaderList) {
        std::vector<uint8_t> list;
        if (!readAt(s, c.data + 4, c.size - 4, list)) return reason = "AVI: header list cannot be read", false;
        hasHeaderList = true;
        ByteReader l(list);
        while (l.remaining() >= 8) {
          uint32_t id = 0, n = 0, listType = 0;
          ByteReader data;
          if (!l.fourcc(id) || !l.u32(n) || !l.take(n, data))
            return reason = formatText("AVI: chunk '%s' of %u bytes runs past the header list", fourccText(id).c_str(), n), false;
          (void)l.skip(n & 1);
          if (id == kList && data.fourcc(listType) && listType == kStrl) {
            StreamList sl;
            if (!readStreamList(ByteReader(data.rest()), sl, reason)) return false;
            streams.push_back(std::move(sl));
          }
        }
      } else if (std::memcmp(type.data(), "movi", 4) == 0 && moviEnd == 0) {
        moviType = c.data;
        moviEnd = c.data + c.size;
      }
    } else if (c.id == kIdx1 && idx1.empty() && !cut) {
      if (c.size > kMaxIndexChunk || !readAt(s, c.data, c.size, idx1)) idx1.clear();
    }
  }
  if (!hasHeaderList) return reason = "AVI: no header list", false;

  for (uint32_t n = 0; n < streams.size(); ++n) {
    StreamList& sl = streams[n];
    if (!sl.hasHeader || sl.info.fccType != kVids) continue;
    VideoStream v;
    v.number = n;
    v.info = sl.info;
    v.format = std::move(sl.format);
    if (n > 99 || !readVideoFormat(v, reason)) return false;
    if (v.info.dwScale == 0 || v.info.dwRate == 0)
      return reason = formatText("AVI: frame rate %u / %u", v.info.dwRate, v.info.dwScale), false;
    v.info.rcFrame = TRect(0, 0, v.header.biWidth, std::abs(v.header.biHeight));
    // The most complete index the file has: OpenDML's (it reaches past the first 1 GB), then
    // idx1, then the "movi" list itself.
    std::string ignored;
    bool indexed = false;
    if (!sl.superIndex.empty()) {
      indexed = readOpenDmlIndex(s, sl.superIndex, out.fileSize, v.frames, ignored);
      if (!indexed) v.frames.clear();
    }
    if (!indexed && !idx1.empty() && moviEnd != 0) {
      indexed = readIdx1(s, idx1, n, moviType, moviEnd, v.frames, ignored) && !v.frames.empty();
      if (!indexed) v.frames.clear();
    }
    if (!indexed && moviEnd != 0) scanMovi(s, moviType + 4, moviEnd, n, 0, v.frames);
    // The frames there are, whatever the header claims.
    v.info.dwLength = uint32_t(v.frames.size());
    out.video.push_back(std::move(v));
  }
  return true;
}

}  // namespace vep::media::detail
