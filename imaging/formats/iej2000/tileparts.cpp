// The tile-parts of a code stream, walked by their SOT markers before the
// library decodes anything. OpenJPEG takes the memory of the whole image (32
// bits a sample of every component) when its first tile decodes, and only
// then meets a tile-part that the stream cannot hold: a JP2 file cut in half
// took over 120 MB before it was refused. The walk finds that first.
#include <algorithm>
#include <vector>

#include "imaging/core/ravovirov/streams.h"
#include "imaging/formats/iej2000/internal.h"

namespace ie::detail::j2k {
namespace {

// A stream that lacks tiles (and still ends properly) makes the library take
// the whole image's memory for the tiles there. A picture of this many
// pixels at most is decoded all the same; a larger one while the tiles there
// cover at least 1 / kMostMissing of it. The bytes of the tiles are no
// measure: a flat 8000 x 8000 picture fits in a few hundred.
constexpr uint64_t kAlwaysAllowedPixels = uint64_t(1) << 22;
constexpr uint64_t kMostMissing = 4;

bool readFully(TStream& stream, int64_t at, uint8_t* out, int64_t n) {
  if (stream.Seek(at, soBeginning) != at) return false;
  int64_t got = 0;
  while (got < n) {
    const int64_t r = stream.Read(out + got, n - got);
    if (r <= 0) return false;
    got += r;
  }
  return true;
}

uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return be16(p) << 16 | be16(p + 2); }

// The area of tile T on the reference grid, cut to the image (ISO 15444-1 B.3).
uint64_t tileArea(const opj_image_t& image, const opj_codestream_info_v2_t& grid, uint32_t t) {
  const uint64_t p = t % grid.tw, q = t / grid.tw;
  const uint64_t x0 = std::max<uint64_t>(grid.tx0 + p * grid.tdx, image.x0);
  const uint64_t x1 = std::min<uint64_t>(grid.tx0 + (p + 1) * grid.tdx, image.x1);
  const uint64_t y0 = std::max<uint64_t>(grid.ty0 + q * grid.tdy, image.y0);
  const uint64_t y1 = std::min<uint64_t>(grid.ty0 + (q + 1) * grid.tdy, image.y1);
  return x1 > x0 && y1 > y0 ? (x1 - x0) * (y1 - y0) : 0;
}

// The position of the first SOT marker of the code stream at Start, inside
// a JP2 file's contiguous code-stream box when it is one (I.4); -1 when the
// bytes do not lead there (the library judges them).
int64_t firstTilePart(TStream& stream, int64_t start, int64_t size) {
  uint8_t b[16];
  int64_t at = start;
  if (stream.Seek(start, soBeginning) == start && IEIsJP2(stream)) {
    for (int boxes = 0;; ++boxes) {
      if (boxes == 4096 || at + 8 > size || !readFully(stream, at, b, 8)) return -1;
      uint64_t length = be32(b), header = 8;
      if (length == 1) {
        if (at + 16 > size || !readFully(stream, at + 8, b + 8, 8)) return -1;
        length = uint64_t(be32(b + 8)) << 32 | be32(b + 12), header = 16;
      } else if (length == 0) {
        length = uint64_t(size - at);
      }
      if (be32(b + 4) == 0x6A703263) {  // "jp2c"
        at += int64_t(header);
        break;
      }
      if (length < header || length > uint64_t(size - at)) return -1;
      at += int64_t(length);
    }
  }
  // SOC, then the main header's marker segments up to the first SOT (A.4).
  if (at + 2 > size || !readFully(stream, at, b, 2) || be16(b) != 0xFF4F) return -1;
  at += 2;
  while (at + 4 <= size && readFully(stream, at, b, 4)) {
    if (be16(b) == 0xFF90) return at;
    if (be16(b) < 0xFF00 || be16(b + 2) < 2) return -1;
    at += 2 + int64_t(be16(b + 2));
  }
  return -1;
}

}  // namespace

bool tilePartsThere(TStream& Stream, int64_t Start, const opj_image_t& Image, const opj_codestream_info_v2_t& Grid) {
  const KeepStreamPosition keep(Stream);
  const int64_t size = Stream.Size();
  const int64_t firstPart = firstTilePart(Stream, Start, size);
  if (firstPart < 0) return true;
  // Isot numbers at most 65535 tiles; the library refuses a larger grid itself.
  const uint64_t tiles = std::min<uint64_t>(uint64_t(Grid.tw) * Grid.th, 65535);
  std::vector<bool> seen(size_t(tiles), false);
  // SOT (A.4.2): marker, Lsot = 10, Isot, Psot (the tile-part's length from
  // its marker on; 0 for a last tile-part running to the end), TPsot, TNsot.
  // The library decodes no stream that is cut short (strict decoding, which
  // the reader asks for), whether it ends inside a tile-part, between two or
  // before its end marker; but it finds out only once the tiles before have
  // taken the whole image's memory.
  int64_t at = firstPart;
  for (;;) {
    const int64_t left = size - at;
    if (left < 2)
      return fail("JPEG 2000: the code stream is cut short: it ends at byte %lld, before its end marker",
                  static_cast<long long>(size));
    uint8_t sot[12];
    if (!readFully(Stream, at, sot, std::min<int64_t>(12, left))) return true;
    if (be16(sot) != 0xFF90) break;  // EOC, or bytes the library judges itself
    if (left < 12)
      return fail("JPEG 2000: the code stream is cut short within the tile-part header at byte %lld",
                  static_cast<long long>(at));
    const uint32_t tile = be16(sot + 4), length = be32(sot + 6);
    if (tile < tiles) seen[tile] = true;
    if (length < 12) break;  // 0: the last tile-part, running to the end
    if (int64_t(length) > left)
      return fail("JPEG 2000: the code stream is cut short: the tile-part of tile %u at byte %lld needs %u bytes, "
                  "%lld are left",
                  tile, static_cast<long long>(at), length, static_cast<long long>(left));
    at += length;
  }
  const uint64_t pixels = uint64_t(Image.x1 - Image.x0) * (Image.y1 - Image.y0);
  if (pixels <= kAlwaysAllowedPixels || tiles == 0) return true;
  uint64_t covered = 0;
  uint32_t present = 0;
  for (uint32_t t = 0; t < tiles; ++t)
    if (seen[t]) covered += tileArea(Image, Grid, t), ++present;
  if (covered >= pixels / kMostMissing) return true;
  return fail("JPEG 2000: the code stream holds %u of the %llu tiles of a %ux%u image", present,
              static_cast<unsigned long long>(tiles), unsigned(Image.x1 - Image.x0), unsigned(Image.y1 - Image.y0));
}

}  // namespace ie::detail::j2k
