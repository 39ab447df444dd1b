// TIFF strip rows: decompression per compression scheme, the horizontal
// predictor and the spreading of small samples to bytes. Every row comes out
// exactly as long as asked for; data that ends early leaves zero bytes.
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "imaging/core/ravovirov/streams.h"
#include "imaging/formats/tifccitt.h"
#include "imaging/formats/tiffilt/internal.h"

namespace ie::detail::tiff {
namespace {

uint8_t reversedBits(uint8_t b) {
  b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

bool isFax(int32_t compression) { return compression >= 2 && compression <= 4; }

}  // namespace

// Deflate (compressions 8 and 32946) inflates row by row, so a strip never
// needs a buffer for all its rows.
struct RowDecoder::Inflate {
  z_stream z{};
  bool open = false;
  bool ended = false;
  ~Inflate() {
    if (open) inflateEnd(&z);
  }
};

int64_t packedRowBytes(const TTIFFVars& vars, int32_t width, bool onePlane) {
  if (width <= 0) {
    fail("TIFF: a row of %d pixels", width);
    return 0;
  }
  int64_t bytes = 0;
  const bool jpeg = vars.Compression == 6 || vars.Compression == 7;
  if (vars.Photometric == 6 && !jpeg && !(vars.YCbCrSubsampleH == 1 && vars.YCbCrSubsampleV == 1)) {
    // Each pair of pixels is stored as Y0 Y1 Cb Cr (TIFF 6.0 section 21).
    if (vars.YCbCrSubsampleH != 2 || vars.YCbCrSubsampleV != 1 || vars.BitsPerSample != 8 ||
        vars.SamplesPerPixel != 3 || onePlane) {
      fail("TIFF: YCbCr subsampled %d x %d is not supported", vars.YCbCrSubsampleH, vars.YCbCrSubsampleV);
      return 0;
    }
    bytes = (int64_t(width) + 1) / 2 * 4;
  } else {
    int64_t samples = onePlane ? 1 : vars.SamplesPerPixel;
    bytes = (int64_t(width) * samples * vars.BitsPerSample + 7) / 8;
  }
  if (bytes <= 0 || bytes > INT32_MAX) {
    fail("TIFF: rows of %lld bytes", static_cast<long long>(bytes));
    return 0;
  }
  return bytes;
}

RowDecoder::RowDecoder(const TTIFFVars& vars, std::span<const uint8_t> data, int64_t rowBytes, int32_t width)
    : vars_(vars), data_(data), rowBytes_(rowBytes), width_(width), row_(size_t(rowBytes), 0) {
  if (isFax(vars.Compression)) reference_.assign(size_t((int64_t(width) + 7) / 8), 0xFF);  // all white
  // The fill order is that of the stored bytes, compressed or not; zlib
  // takes them in the usual order.
  if (vars.FillOrder == 2 && (vars.Compression == 8 || vars.Compression == 32946)) {
    reversed_.resize(data.size());
    std::transform(data.begin(), data.end(), reversed_.begin(), reversedBits);
    data_ = reversed_;
  }
}

RowDecoder::~RowDecoder() {
  if (lzwState_ && vars_.LZWDecoder) vars_.LZWDecoder(nullptr, 0, lzwState_, vars_.FillOrder);
}

const uint8_t* RowDecoder::next() {
  const int64_t len = int64_t(data_.size());
  const uint8_t* data = data_.data();
  switch (vars_.Compression) {
    case 1: {
      int64_t avail = std::clamp<int64_t>(len - consumed_, 0, rowBytes_);
      // FillOrder is the bit order of every byte of the data (TIFF 6.0
      // section 8), so it applies to the bytes of 16-bit samples as well.
      const bool reverse = vars_.FillOrder == 2;
      const uint8_t* result = nullptr;
      if (avail == rowBytes_ && !reverse) {
        result = data + consumed_;  // whole rows are used where they are
      } else {
        if (avail > 0) std::memcpy(row_.data(), data + consumed_, size_t(avail));
        std::fill(row_.begin() + avail, row_.end(), uint8_t(0));
        if (reverse)
          for (auto& b : row_) b = reversedBits(b);
        result = row_.data();
      }
      consumed_ += rowBytes_;
      return result;
    }
    case 2: {
      int64_t at = std::min(consumed_, len);
      consumed_ = at + IECCITTDecodeRowMH(row_.data(), data + at, len - at, vars_.FillOrder, width_);
      return row_.data();
    }
    case 3:
      if (vars_.T4Options & 1)
        consumed_ =
            IECCITTDecodeRow2D(row_.data(), data, len, true, vars_.FillOrder, consumed_, reference_.data(), width_);
      else
        consumed_ = IECCITTDecodeRow1D(row_.data(), data, len, vars_.FillOrder, consumed_, width_);
      return row_.data();
    case 4:
      consumed_ = IECCITTDecodeRow2D(row_.data(), data, len, (vars_.T4Options & 4) != 0, vars_.FillOrder, consumed_,
                                     reference_.data(), width_);
      return row_.data();
    case 5: {
      if (!vars_.LZWDecoder) {
        fail("TIFF: LZW data and no LZW decoder");
        return nullptr;
      }
      if (!lzwInput_) lzwInput_ = std::make_unique<TIEMemStream>(data, len);
      const uint8_t* row = vars_.LZWDecoder(lzwInput_.get(), int32_t(rowBytes_), lzwState_, vars_.FillOrder);
      if (!row) fail("TIFF: LZW data error");
      return row;
    }
    case 8:
    case 32946: {
      std::fill(row_.begin(), row_.end(), uint8_t(0));
      if (!inflate_) {
        inflate_ = std::make_unique<Inflate>();
        inflate_->z.next_in = const_cast<Bytef*>(data);
        inflate_->z.avail_in = uInt(std::min<int64_t>(len, UINT_MAX));
        inflate_->open = inflateInit(&inflate_->z) == Z_OK;
        inflate_->ended = !inflate_->open;
      }
      z_stream& z = inflate_->z;
      z.next_out = row_.data();
      z.avail_out = uInt(rowBytes_);
      // Damaged or short data ends the strip: its remaining rows stay zero.
      while (!inflate_->ended && z.avail_out > 0) {
        int rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK) inflate_->ended = true;
      }
      return row_.data();
    }
    case 32773: {
      // PackBits (TIFF 6.0 section 9): n >= 0 copies n + 1 bytes, -127..-1
      // repeats the next byte 1 - n times, -128 does nothing. A run that goes
      // beyond the row is cut there.
      std::fill(row_.begin(), row_.end(), uint8_t(0));
      const bool reverse = vars_.FillOrder == 2;
      auto byteAt = [&](int64_t i) { return reverse ? reversedBits(data[i]) : data[i]; };
      int64_t out = 0;
      while (out < rowBytes_ && consumed_ < len) {
        int n = int8_t(byteAt(consumed_++));
        if (n >= 0) {
          int64_t count = std::min<int64_t>(n + 1, len - consumed_);
          for (int64_t i = 0; i < count; ++i, ++out)
            if (out < rowBytes_) row_[size_t(out)] = byteAt(consumed_ + i);
          consumed_ += count;
        } else if (n != -128) {
          if (consumed_ >= len) break;
          uint8_t value = byteAt(consumed_++);
          for (int i = 0; i < 1 - n; ++i, ++out)
            if (out < rowBytes_) row_[size_t(out)] = value;
        }
      }
      return row_.data();
    }
    default: fail("TIFF: compression %d is not supported", vars_.Compression); return nullptr;
  }
}

// Compression 32946 is the same Deflate coding under the code it had before
// 8 was registered; files written with it carry the predictor like any other
// (libtiff applies it to both), so it is undone for both.
void IETIFFApplyPredictor(const TTIFFVars& vars, uint8_t* row, int32_t width, int32_t samplesPerPixel) {
  if (vars.Predictor != 2) return;
  if (vars.Compression != 5 && vars.Compression != 8 && vars.Compression != 32946) return;
  const int64_t n = int64_t(width) * samplesPerPixel;
  if (vars.BitsPerSample == 8) {
    for (int64_t i = samplesPerPixel; i < n; ++i) row[i] = uint8_t(row[i] + row[i - samplesPerPixel]);
  } else if (vars.BitsPerSample == 16) {
    // The differences are of the sample values, so each word is read in the file's byte order.
    const int hi = vars.LittleEndian ? 1 : 0, lo = 1 - hi;
    for (int64_t i = samplesPerPixel; i < n; ++i) {
      uint8_t* p = row + 2 * i;
      const uint8_t* q = row + 2 * (i - samplesPerPixel);
      unsigned v = (unsigned(p[hi]) << 8 | p[lo]) + (unsigned(q[hi]) << 8 | q[lo]);
      p[hi] = uint8_t(v >> 8);
      p[lo] = uint8_t(v);
    }
  }
}

void unpackSamples(const TTIFFVars& vars, const uint8_t* packed, int64_t samples, uint8_t* out) {
  const int bits = vars.BitsPerSample;
  const bool grey = vars.Photometric == 0 || vars.Photometric == 1;
  const unsigned maximum = (1u << bits) - 1;
  for (int64_t i = 0; i < samples; ++i) {
    const int64_t bit = i * bits, first = bit >> 3, last = (bit + bits - 1) >> 3;
    unsigned word = unsigned(packed[first]) << 8 | (last > first ? packed[last] : 0u);
    unsigned v = (word >> (16 - (bit & 7) - bits)) & maximum;
    // Grey levels are stretched to 0..255; the 3-, 5- and 6-bit ones too,
    // as their white (7, 31, 63) left as it is would show almost black.
    if (grey) {
      switch (bits) {
        case 2: v *= 85; break;
        case 4: v *= 17; break;
        case 7: v *= 2; break;
        default: v = v * 255 / maximum; break;
      }
    }
    out[i] = uint8_t(v);
  }
}

}  // namespace ie::detail::tiff
