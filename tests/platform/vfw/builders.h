#pragma once
// AVI files built byte by byte for the tests: a header list with one video stream of
// uncompressed frames, the "movi" list, and an "idx1" index and an OpenDML index on request.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/bytes.h"

namespace avitest {

using vep::test::put16;
using vep::test::put32;
inline void putId(std::vector<uint8_t>& v, const char* id) { v.insert(v.end(), id, id + 4); }
inline std::vector<uint8_t> chunk(const char* id, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> v;
  putId(v, id);
  put32(v, uint32_t(data.size()));
  v.insert(v.end(), data.begin(), data.end());
  if (data.size() % 2) v.push_back(0);
  return v;
}
inline std::vector<uint8_t> list(const char* type, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> d;
  putId(d, type);
  d.insert(d.end(), body.begin(), body.end());
  return chunk("LIST", d);
}
inline std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Avi {
  int width = 4, height = 2, bits = 24;
  uint32_t compression = 0;  // BI_RGB, or a four-character code
  uint32_t rate = 25, scale = 1;
  std::vector<std::vector<uint8_t>> frames;
  std::vector<uint8_t> palette;  // RGBQUADs after the bitmap header
  bool idx1 = true;
  bool openDml = false;
  // OpenDML: how many super index entries point at the one chunk index, and zero bytes
  // after its entries.
  uint32_t superEntries = 1;
  size_t chunkIndexPadding = 0;

  // The positions of the chunks, known once bytes() has run.
  mutable size_t moviType = 0, indxChunk = 0;

  std::vector<uint8_t> strh() const {
    std::vector<uint8_t> d;
    putId(d, "vids");
    put32(d, 0);  // handler
    put32(d, 0);  // flags
    put16(d, 0), put16(d, 0);  // priority, language
    for (uint32_t v : {0u, scale, rate, 0u, uint32_t(frames.size()), 0u, 0u, 0u}) put32(d, v);
    for (int v : {0, 0, width, height}) put16(d, uint32_t(v));
    return d;
  }
  std::vector<uint8_t> strf() const {
    std::vector<uint8_t> d;
    for (uint32_t v : {40u, uint32_t(width), uint32_t(height)}) put32(d, v);
    put16(d, 1);
    put16(d, uint32_t(bits));
    for (uint32_t v : {compression, 0u, 0u, 0u, uint32_t(palette.size() / 4), 0u}) put32(d, v);
    return d + palette;
  }
  // An OpenDML super index with one entry pointing at chunkIndexAt (patched later).
  std::vector<uint8_t> indx(uint64_t chunkIndexAt, uint32_t chunkIndexSize) const {
    std::vector<uint8_t> d;
    put16(d, 4);
    d.push_back(0);
    d.push_back(0);  // index of indexes
    put32(d, superEntries);
    putId(d, "00dc");
    put32(d, 0), put32(d, 0), put32(d, 0);
    for (uint32_t i = 0; i < superEntries; ++i) {
      put32(d, uint32_t(chunkIndexAt)), put32(d, uint32_t(chunkIndexAt >> 32));
      put32(d, chunkIndexSize);
      put32(d, uint32_t(frames.size()));
    }
    return d;
  }

  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> avih;
    for (uint32_t v : {40000u, 0u, 0u, 0x10u, uint32_t(frames.size()), 0u, 1u, 0u, uint32_t(width), uint32_t(height),
                       0u, 0u, 0u, 0u})
      put32(avih, v);
    std::vector<uint8_t> strl = chunk("strh", strh()) + chunk("strf", strf());
    const size_t indxSize = 8 + indx(0, 0).size();
    if (openDml) strl = strl + chunk("indx", indx(0, 0));
    const std::vector<uint8_t> hdrl = list("hdrl", chunk("avih", avih) + list("strl", strl));
    std::vector<uint8_t> movi;
    std::vector<uint32_t> offsets;  // of each frame's chunk header from the movi type
    for (const auto& f : frames) {
      offsets.push_back(uint32_t(4 + movi.size()));
      movi = movi + chunk("00dc", f);
    }
    std::vector<uint8_t> body;
    putId(body, "AVI ");
    body = body + hdrl;
    moviType = 8 + body.size() + 8;
    body = body + list("movi", movi);
    if (idx1) {
      std::vector<uint8_t> idx;
      for (size_t i = 0; i < frames.size(); ++i) {
        putId(idx, "00dc");
        put32(idx, 0x10);
        put32(idx, offsets[i]);
        put32(idx, uint32_t(frames[i].size()));
      }
      body = body + chunk("idx1", idx);
    }
    if (openDml) {
      std::vector<uint8_t> ix;
      put16(ix, 2);
      ix.push_back(0);
      ix.push_back(1);  // index of chunks
      put32(ix, uint32_t(frames.size()));
      putId(ix, "00dc");
      put32(ix, uint32_t(moviType)), put32(ix, 0), put32(ix, 0);  // base: the movi type field
      for (size_t i = 0; i < frames.size(); ++i) {
        put32(ix, offsets[i] + 8);
        put32(ix, uint32_t(frames[i].size()));
      }
      ix.resize(ix.size() + chunkIndexPadding, 0);
      const size_t ixAt = 8 + body.size();
      body = body + chunk("ix00", ix);
      // Point the super index at it: the indx chunk sits at the end of the stream list.
      indxChunk = 8 + 4 + (hdrl.size() - indxSize);
      const std::vector<uint8_t> fixed = indx(ixAt, uint32_t(ix.size() + 8));
      std::memcpy(&body[indxChunk - 8 + 8], fixed.data(), fixed.size());
    }
    std::vector<uint8_t> file;
    putId(file, "RIFF");
    put32(file, uint32_t(body.size()));
    return file + body;
  }
};

}  // namespace avitest
