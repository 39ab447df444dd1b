/*
 * Builds repeatable test pictures, runs the PostScript and PDF writers on them in memory, and
 * undoes two of the stream encodings so that tests can compare bytes. A picture goes into writePS
 * or writePDF, which return the outcome together with the output. That output can then be searched
 * as text with count or passed in pieces to the decoders. Nothing is shared between calls, so they
 * can run in any order.
 */
#pragma once
// Pictures, writer calls and small decoders shared by the PostScript and
// PDF writer tests.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/core/ravovirov.h"
#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/bmpfilt/pspdf.h"
#include "imaging/io/ioparams.h"
#include "tests/support/failures.h"

namespace pspdf_test {

using Bytes = std::vector<uint8_t>;

// Depends on the coordinates alone, with unsigned arithmetic that wraps, so a picture has the same
// noise on every run and a test can build it again to compare.
inline uint32_t hash(int x, int y) {
  uint32_t h = uint32_t(x) * 0x9E3779B1u ^ uint32_t(y) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  return h ^ (h >> 13);
}

// Flat areas (long runs), gradients (short runs) and noise (literals).
inline std::unique_ptr<TIEBitmap> colourImage(int w, int h) {
  auto bmp = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      TIERGB c{};
      if (x < w / 4) {
        c = TIERGB{40, 90, 200};
      } else if (x < w / 2) {
        // Red follows x, green follows y; blue steps once every three pixels and wraps past 255.
        c = TIERGB{uint8_t(x * 255 / w), uint8_t(y * 255 / h), uint8_t((x + y) / 3)};
      } else {
        const uint32_t v = hash(x, y);
        c = TIERGB{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
      }
      bmp->SetPixelRGB(x, y, c);
    }
  return bmp;
}

// Bars, a grid and scattered dots: white runs, black runs and every fax mode.
inline std::unique_ptr<TIEBitmap> oneBitImage(int w, int h) {
  auto bmp = std::make_unique<TIEBitmap>(w, h, ie1g);
  for (int y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(bmp->GetScanline(y));
    // Clears the padding bits after the last pixel too, which the loop below never touches when w
    // is no multiple of 8.
    std::fill(row, row + (w + 7) / 8, uint8_t(0));
    for (int x = 0; x < w; ++x) {
      // A set bit is white. At (9, 0) the first term gives (1 + 0) % 3 = 1, so that bar is white
      // unless the hash puts a dot there.
      const bool black = (x / 9 + y / 4) % 3 == 0 || hash(x, y) % 13 == 0 || (x > w / 2 && y % 7 == 0);
      if (black)
        row[x / 8] &= uint8_t(~ie::kBitMask1[size_t(x % 8)]);
      else
        row[x / 8] |= ie::kBitMask1[size_t(x % 8)];
    }
  }
  return bmp;
}

struct Written : vep::test::EntryOutcome {
  Bytes bytes;
  std::string text() const { return std::string(bytes.begin(), bytes.end()); }
};

inline Written writePS(TIEBitmap* bmp, TIOParamsVals& params) {
  TMemoryStream out;
  Written w;
  vep::test::runEntry(w, [&](TIEProgressContext& progress) { IEWritePS(out, bmp, params, progress); });
  // Copied whatever the outcome, so check aborted before relying on the bytes.
  w.bytes.assign(out.Memory(), out.Memory() + out.Size());
  return w;
}

inline Written writePDF(TIEBitmap* bmp, TIOParamsVals& params) {
  TMemoryStream out;
  Written w;
  vep::test::runEntry(w, [&](TIEProgressContext& progress) { IEWritePDF(out, bmp, params, progress); });
  w.bytes.assign(out.Memory(), out.Memory() + out.Size());
  return w;
}

// ASCII85 text up to its end marker (line breaks skipped); empty on an error.
inline Bytes ascii85Decode(std::string_view text, size_t* consumed = nullptr) {
  Bytes out;
  uint32_t group[5];
  int n = 0;
  size_t i = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') continue;
    if (c == '~') {
      if (i + 1 >= text.size() || text[i + 1] != '>') return {};
      i += 2;
      break;
    }
    // Stands for four zero bytes, but only between groups; inside one it fails the range check
    // below.
    if (c == 'z' && n == 0) {
      out.insert(out.end(), 4, 0);
      continue;
    }
    if (c < '!' || c > 'u') return {};
    group[n++] = uint32_t(c - '!');
    if (n == 5) {
      uint32_t v = 0;
      for (uint32_t d : group) v = v * 85 + d;
      for (int k = 3; k >= 0; --k) out.push_back(uint8_t(v >> (8 * k)));
      n = 0;
    }
  }
  // One leftover digit cannot hold a whole byte.
  if (n == 1) return {};
  if (n > 0) {
    // Padding with the highest digit makes up for the digits cut off: "5l" gives 20 and 75, and
    // decodes to 0x41, where zeros would give 0x40.
    for (int k = n; k < 5; ++k) group[k] = 84;
    uint32_t v = 0;
    for (uint32_t d : group) v = v * 85 + d;
    for (int k = 0; k < n - 1; ++k) out.push_back(uint8_t(v >> (24 - 8 * k)));
  }
  // Set only on success: just past the end marker, or the text's length if there is none.
  if (consumed) *consumed = i;
  return out;
}

// RunLengthDecode up to its end byte.
inline Bytes runLengthDecode(const Bytes& in) {
  Bytes out;
  for (size_t i = 0; i < in.size();) {
    const uint8_t length = in[i++];
    if (length == 128) break;
    if (length < 128) {
      out.insert(out.end(), in.begin() + long(i), in.begin() + long(i + length + 1u));
      i += length + 1u;
    } else {
      // A length of 254 repeats the next byte 3 times; above, a length of 2 copies 3 bytes.
      out.insert(out.end(), size_t(257 - length), in[i++]);
    }
  }
  return out;
}

inline size_t count(std::string_view text, std::string_view what) {
  size_t n = 0;
  // Moves on by one character, so overlapping matches count: "aa" is found twice in "aaa".
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace pspdf_test
