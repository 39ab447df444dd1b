// Marker walks over the raw bytes of a JPEG stream: the ICC profile chunks.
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
