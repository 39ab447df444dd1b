// vep-bench vect --iev: the objects of the vect scene saved to and loaded from
// an IEV stream in memory (as the object undo does at every press), beside
// bare zlib (default level, one call each way) over the same object bytes.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "bench/bench.h"
#include "imaging/view/ievect.h"
#include "platform/streams.h"

namespace vep::bench {
namespace {

// Where the compressed object part of a stream our writer made begins: behind
// the header and the shared bitmaps (PNG images, walked chunk by chunk).
size_t objectPartOffset(const std::vector<uint8_t>& s) {
  auto i32 = [&](size_t at) {
    int32_t v = 0;
    std::memcpy(&v, s.data() + at, 4);
    return v;
  };
  const int32_t n = i32(16);
  size_t at = 20;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t count = i32(at);
    at += 4;
    if (count <= 0) continue;
    at += 8;  // the PNG signature
    for (;;) {
      uint32_t len = 0;
      for (int k = 0; k < 4; ++k) len = (len << 8) | s[at + size_t(k)];
      const bool end = std::memcmp(s.data() + at + 4, "IEND", 4) == 0;
      at += 12 + len;
      if (end) break;
    }
  }
  return at;
}
}  // namespace

int vectIev(TVaradIvVect& view, int passes) {
  std::vector<double> saves, loads;
  TMemoryStream s;
  for (int p = 0; p < passes; ++p) {
    s.Clear();
    auto start = Clock::now();
    view.SaveObjectsToStream(s);
    saves.push_back(msSince(start));
    s.SetPosition(0);
    start = Clock::now();
    if (!view.LoadObjectsFromStream(s)) return 1;
    loads.push_back(msSince(start));
  }
  const std::vector<uint8_t> stream = s.Bytes();
  const size_t at = objectPartOffset(stream);
  std::vector<uint8_t> plain(64 << 20);
  uLongf plainLen = uLongf(plain.size());
  if (uncompress(plain.data(), &plainLen, stream.data() + at, uLong(stream.size() - at)) != Z_OK) return 1;
  plain.resize(plainLen);

  std::vector<double> zc, zd;
  std::vector<uint8_t> packed, out(plain.size());
  for (int p = 0; p < passes; ++p) {
    auto start = Clock::now();
    uLongf n = compressBound(uLong(plain.size()));
    packed.resize(n);
    compress2(packed.data(), &n, plain.data(), uLong(plain.size()), Z_DEFAULT_COMPRESSION);
    packed.resize(n);
    zc.push_back(msSince(start));
    start = Clock::now();
    uLongf m = uLongf(out.size());
    uncompress(out.data(), &m, packed.data(), uLong(packed.size()));
    zd.push_back(msSince(start));
  }
  figure("iev_objects", double(view.ObjectCount()), "objects");
  figure("iev_object_bytes", double(plain.size()), "bytes");
  figure("iev_stream_bytes", double(stream.size()), "bytes");
  figure("iev_save", median(saves), "ms");
  figure("zlib_compress", median(zc), "ms");
  figure("iev_load", median(loads), "ms");
  figure("zlib_inflate", median(zd), "ms");
  figure("iev_save_load_vs_zlib", (median(saves) + median(loads)) / std::max(1e-9, median(zc) + median(zd)), "x");
  return 0;
}
}  // namespace vep::bench
