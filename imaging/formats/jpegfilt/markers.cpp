// Marker walks over the raw bytes of a JPEG stream: the ICC profile chunks.
#include <algorithm>
#include <array>
#include <cstring>
#include <map>

#include "imaging/core/ravovirov.h"
#include "imaging/formats/jpegfilt/internal.h"

namespace ie::detail::jpeg {
namespace {

// ICC.1:2010 annex B.4: "ICC_PROFILE" and a zero, sequence number, count.
constexpr std::array<uint8_t, 12> kIccSignature = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
constexpr size_t kIccChunkHeader = 14;

class ByteSource {
 public:
  explicit ByteSource(TStream& s) : in_(s, 8192, true) {}
  bool byte(uint8_t& b) { return in_.Read(&b, 1) == 1; }
  bool u16(uint16_t& v) {
    uint8_t b[2];
    if (in_.Read(b, 2) != 2) return false;
    v = uint16_t(b[0] << 8 | b[1]);
    return true;
  }
  bool bytes(std::vector<uint8_t>& out, size_t n) {
    out.resize(n);
    return n == 0 || in_.Read(out.data(), int64_t(n)) == int64_t(n);
  }
  void skip(int64_t n) { in_.Seek(n, soCurrent); }

 private:
  TIEBufferedReadStream in_;
};

}  // namespace

std::vector<uint8_t> readIccProfile(TStream& Stream) {
  KeepPosition keep(Stream);
  std::map<int, std::vector<uint8_t>> chunks;  // by sequence number
  int count = 0;
  try {
    ByteSource in(Stream);
    uint8_t b = 0;
    while (in.byte(b)) {
      if (b != 0xFF) continue;
      uint8_t m = 0;
      // Fill bytes (FF) may come before any marker (T.81 B.1.1.2).
      do {
        if (!in.byte(m)) return {};
      } while (m == 0xFF);
      if (m <= 0xBF || (m >= 0xD0 && m <= 0xD8)) continue;  // no length: stuffed zero, RSTn, SOI
      const bool segment = m == 0xC4 || m == 0xC8 || m == 0xCC || (m >= 0xDA && m <= 0xFE);
      if (!segment) break;  // a frame header or EOI: the profile comes before it
      uint16_t length = 0;
      if (!in.u16(length) || length < 2) break;
      if (m != 0xE2) {
        in.skip(length - 2);
        continue;
      }
      std::vector<uint8_t> payload;
      if (!in.bytes(payload, length - 2u)) break;
      // A chunk shorter than its header, numbered 0, numbered beyond its
      // count, announcing another count than the first, or repeated, is
      // ignored: joining it would give a damaged profile.
      if (payload.size() < kIccChunkHeader || std::memcmp(payload.data(), kIccSignature.data(), 12) != 0) continue;
      const int seq = payload[12], total = payload[13];
      if (seq == 0 || total == 0 || seq > total || (count != 0 && total != count) || chunks.count(seq)) continue;
      count = total;
      chunks[seq].assign(payload.begin() + kIccChunkHeader, payload.end());
      if (int(chunks.size()) == count) break;
    }
  } catch (const std::exception&) {
    // A stream that fails to read ends the walk with what was gathered.
  }
  std::vector<uint8_t> profile;
  for (const auto& [seq, data] : chunks) profile.insert(profile.end(), data.begin(), data.end());
  return profile;
}

}  // namespace ie::detail::jpeg

// ---------------------------------------------------------------------------
// EXIF replacement and stream length

namespace ie::detail::jpeg {
namespace {

// The new segment's length field counts itself: 65,535 - 2 bytes of payload.
constexpr size_t kMaxSegmentPayload = 65533;
// Writes into a file go in pieces this large: each write to the file system has its cost.
constexpr int32_t kWriteBuffer = 256 * 1024;

class ReplaceWalk {
 public:
  ReplaceWalk(TStream& source, TStream& dest, std::span<const uint8_t> block, TIEProgressContext* progress)
      : in_(source, 8192, true), out_(dest, kWriteBuffer), block_(block), progress_(progress) {
    const int64_t size = in_.Size();
    if (progress_) progress_->PerUnit = size > 0 ? 100.0 / double(size) : 0;
  }

  // False at an invalid marker; Inserted tells whether the new segment went in.
  bool walk() {
    // The bytes up to the next 0xFF go across in one piece: the compressed data are most of the file.
    uint8_t run[4096];
    for (;;) {
      const int64_t n = in_.Read(run, sizeof run);
      if (n <= 0) break;
      const auto* ff = static_cast<const uint8_t*>(std::memchr(run, 0xFF, size_t(n)));
      const int64_t plain = ff ? ff - run : n;
      put(run, size_t(plain));
      if (!ff) continue;
      in_.Seek(plain + 1 - n, soCurrent);  // just past the 0xFF
      uint8_t m = 0;
      if (in_.Read(&m, 1) != 1) {
        put(ff, 1);
        break;
      }
      if (!marker(m)) return false;
      reportProgress();
    }
    return true;
  }

  bool inserted() const { return inserted_; }
  bool finish() { return out_.Flush() && !out_.Failed(); }

 private:
  bool marker(uint8_t m) {
    const uint8_t code[2] = {0xFF, m};
    if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
      put(code, 2);  // stuffed zero, TEM, RSTn, SOI: no length
      return true;
    }
    if (m == 0xD9) {  // EOI: the rest (trailing data included) unchanged
      put(code, 2);
      uint8_t buf[8192];
      int64_t n = 0;
      while ((n = in_.Read(buf, sizeof buf)) > 0) put(buf, size_t(n));
      return true;
    }
    if (m < 0xC0 || m == 0xFF) return false;  // not a marker (T.81 B.1.1.3), or fill bytes
    uint16_t length = 0;
    if (!readLength(length)) return false;
    if (m == 0xE1 && isExif(length)) {
      in_.Seek(length - 2, soCurrent);  // dropped
      insert();
      return true;
    }
    put(code, 2);
    const uint8_t len[2] = {uint8_t(length >> 8), uint8_t(length)};
    put(len, 2);
    copy(length - 2u);
    if (m == 0xE0 || m == 0xE1) insert();
    return true;
  }

  // A length below 2 cannot be: it counts its own two bytes.
  bool readLength(uint16_t& length) {
    uint8_t b[2];
    if (in_.Read(b, 2) != 2) return false;
    length = uint16_t(b[0] << 8 | b[1]);
    return length >= 2;
  }

  // The payload starts with "Exif"; the stream is put back after the length.
  bool isExif(uint16_t length) {
    if (length < 6) return false;
    uint8_t head[4];
    const int64_t n = in_.Read(head, 4);
    in_.Seek(-n, soCurrent);
    return n == 4 && std::memcmp(head, "Exif", 4) == 0;
  }

  void copy(size_t n) {
    uint8_t buf[8192];
    while (n > 0) {
      const int64_t got = in_.Read(buf, int64_t(std::min(n, sizeof buf)));
      if (got <= 0) return;  // a cut segment: what is there is copied
      put(buf, size_t(got));
      n -= size_t(got);
    }
  }

  void insert() {
    if (inserted_) return;
    inserted_ = true;
    if (block_.empty()) return;
    const size_t length = block_.size() + 2;
    const uint8_t head[4] = {0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length)};
    put(head, 4);
    put(block_.data(), block_.size());
  }

  void put(const void* p, size_t n) { out_.Write(p, int64_t(n)); }

  void reportProgress() {
    if (!progress_ || !progress_->Progress) return;
    const int percent = int(double(in_.Position()) * progress_->PerUnit);
    if (percent != lastPercent_) {
      progress_->Progress(progress_->Sender, percent);
      lastPercent_ = percent;
    }
  }

  TIEBufferedReadStream in_;
  TIEBufferedWriteStream out_;
  std::span<const uint8_t> block_;
  TIEProgressContext* progress_;
  bool inserted_ = false;
  int lastPercent_ = -1;
};

}  // namespace

bool replaceExif(TStream& Source, TStream& Dest, std::span<const uint8_t> Block, TIEProgressContext* Progress,
                 std::string& Failure) {
  Failure.clear();
  if (Block.size() > kMaxSegmentPayload) {
    Failure = "JPEG: the EXIF block of " + std::to_string(Block.size()) + " bytes exceeds one segment (65533 bytes)";
    return false;
  }
  try {
    ReplaceWalk w(Source, Dest, Block, Progress);
    const bool walked = w.walk();
    const bool written = w.finish();
    if (!walked)
      Failure = "JPEG: an invalid marker ends the stream";
    else if (!written)
      Failure = "JPEG: the rewritten stream could not be written whole";
    else if (!w.inserted())
      Failure = "JPEG: no APP0 or APP1 segment to place the EXIF block after";
    return Failure.empty();
  } catch (const std::exception& e) {
    Failure = std::string("JPEG: ") + e.what();
    return false;
  }
}

int64_t streamLength(TStream& Stream) {
  KeepPosition keep(Stream);
  const int64_t start = Stream.Position();
  TIEBufferedReadStream in(Stream, 8192, false);
  uint8_t b = 0;
  while (in.Read(&b, 1) == 1) {
    if (b != 0xFF) continue;
    uint8_t m = 0;
    if (in.Read(&m, 1) != 1) break;
    if (m == 0xD9) break;
    if ((m >= 0xC0 && m <= 0xCF) || (m >= 0xDA && m <= 0xFE)) {
      uint8_t len[2];
      if (in.Read(len, 2) != 2) break;
      const int length = len[0] << 8 | len[1];
      // A length below 2 would step back over itself forever.
      if (length < 2) break;
      in.Seek(length - 2, soCurrent);
    }
  }
  return std::min(in.Position(), in.Size()) - start;
}

}  // namespace ie::detail::jpeg
