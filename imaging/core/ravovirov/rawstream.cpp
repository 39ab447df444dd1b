// The "TIEBITMAPRAW" record: a bitmap with its display settings, palette,
// rows and alpha channel, uncompressed, little-endian.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/core/ravovirov.h"
#include "imaging/core/ravovirov/helpers.h"

namespace {
constexpr char kMagic[12] = {'T', 'I', 'E', 'B', 'I', 'T', 'M', 'A', 'P', 'R', 'A', 'W'};
constexpr int32_t kMaxPaletteEntries = 256;

// Writes to a caller's buffer at a running offset, or to a stream.
class RawWriter {
 public:
  RawWriter(void* buffer, TStream* stream) : buffer_(static_cast<uint8_t*>(buffer)), stream_(stream) {}
  void bytes(const void* p, size_t n) {
    if (n == 0) return;
    if (buffer_) {
      std::memcpy(buffer_ + offset_, p, n);
      offset_ += n;
    } else if (stream_) {
      stream_->WriteBuffer(p, int64_t(n));
    }
  }
  template <class T>
  void value(const T& v) {
    bytes(&v, sizeof v);
  }

 private:
  uint8_t* buffer_;
  TStream* stream_;
  size_t offset_ = 0;
};

// Reads from a caller's buffer at a running offset (the caller vouches for
// its size), or from a stream, never past the stream's end.
class RawReader {
 public:
  RawReader(const void* buffer, TStream* stream) : buffer_(static_cast<const uint8_t*>(buffer)), stream_(stream) {}
  [[nodiscard]] bool bytes(void* p, size_t n) {
    if (n == 0) return true;
    if (buffer_) {
      std::memcpy(p, buffer_ + offset_, n);
      offset_ += n;
      return true;
    }
    return stream_ && stream_->Read(p, int64_t(n)) == int64_t(n);
  }
  template <class T>
  [[nodiscard]] bool value(T& v) {
    return bytes(&v, sizeof v);
  }
  // Passes over n bytes that are there (holds(n) first).
  void skip(uint64_t n) {
    if (buffer_)
      offset_ += size_t(n);
    else if (stream_)
      stream_->Seek(int64_t(n), soCurrent);
  }
  // Whether n more bytes can be there; a buffer is taken at its caller's word.
  bool holds(uint64_t n) {
    if (buffer_) return true;
    if (!stream_) return false;
    int64_t left = stream_->Size() - stream_->Position();
    return left >= 0 && n <= uint64_t(left);
  }

 private:
  const uint8_t* buffer_;
  TStream* stream_;
  size_t offset_ = 0;
};

// A row alignment a record we wrote can hold: whole bytes (rows are bytes; 0
// or a negative value would size no row at all) and no more than 128 of them.
// Anything else is a damaged record, refused before its rows are sized from it.
bool validAlignment(int32_t bits) { return bits >= 8 && bits <= 1024 && bits % 8 == 0; }
}  // namespace

void TIEBitmap::SaveRawToStream(void* Buffer, TStream* Stream) {
  RawWriter out(Buffer, Stream);
  (void)GetPixelFormat();  // first: re-reads a toolkit bitmap changed from outside, palette included
  int32_t n = paletteLen_;
  out.bytes(kMagic, sizeof kMagic);
  out.value(int32_t(0));
  out.value(n);
  if (n > 0) out.bytes(palette_.data(), size_t(n) * sizeof(TIERGB));
  int32_t w = GetWidth(), h = GetHeight();
  out.value(w);
  out.value(h);
  out.value(uint8_t(pixelFormat_));
  out.value(uint8_t(Full ? 1 : 0));
  out.value(PaletteColorCount);
  out.value(RangeMin);
  out.value(RangeMax);
  out.value(ChannelOffsetRed);
  out.value(ChannelOffsetGreen);
  out.value(ChannelOffsetBlue);
  out.value(int32_t(0));
  out.value(uint8_t(AdjustEnabled ? 1 : 0));
  out.value(Contrast);
  out.value(rowAlignment_);

  int64_t rows = int64_t(rowLen_) * h;
  if (Stream) {
    // Growing the stream once spares a memory stream many reallocations. With a
    // buffer as well, the stream only has its size set: the bytes go to the buffer.
    int64_t wanted = Stream->Size() + rows;
    if (wanted < IEGetPhysicalMemory(true)) {
      try {
        Stream->SetSize(wanted);
      } catch (const std::exception&) {
      }
    }
  }
  TIEAccessMode saved = AccessMode;
  AccessMode = iemRead;
  // The padding at the end of each row is written as zeros: new rows are not
  // cleared, and whatever memory held before must not end up in a file.
  size_t used = size_t(IEBitmapRowLen(w, bitCount_, 8));
  std::vector<uint8_t> row(size_t(rowLen_), 0);
  for (int y = 0; y < h; ++y) {
    std::memcpy(row.data(), GetScanline(y), std::min(used, row.size()));
    out.bytes(row.data(), row.size());
  }
  UnmapAllRows();
  AccessMode = saved;

  bool hasAlpha = alphaChannel_ != nullptr;
  out.value(uint8_t(hasAlpha ? 1 : 0));
  if (hasAlpha) {
    TIEBitmap& a = *alphaChannel_;
    if (Stream) Stream->SetSize(Stream->Size() + int64_t(a.rowLen_) * a.height_);
    TIEAccessMode alphaSaved = a.AccessMode;
    a.AccessMode = iemRead;
    std::vector<uint8_t> arow(size_t(a.rowLen_), 0);
    for (int y = 0; y < a.height_; ++y) {
      std::memcpy(arow.data(), a.GetScanline(y), std::min(size_t(a.width_), arow.size()));
      out.bytes(arow.data(), arow.size());
    }
    a.UnmapAllRows();
    a.AccessMode = alphaSaved;
    out.value(uint8_t(a.Full ? 1 : 0));
  }
}

bool TIEBitmap::LoadRawFromStream(const void* Buffer, TStream* Stream) {
  RawReader in(Buffer, Stream);
  char magic[sizeof kMagic];
  int32_t version = 0, n = 0;
  if (!in.bytes(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0) return false;
  if (!in.value(version) || version < 0) return false;
  // The palette count comes from the file: anything but 0..256 entries is
  // not a record we wrote, and must not size a read.
  if (!in.value(n) || n < 0 || n > kMaxPaletteEntries) return false;
  std::vector<TIERGB> pal(static_cast<size_t>(n));
  if (n > 0 && !in.bytes(pal.data(), pal.size() * sizeof(TIERGB))) return false;

  int32_t w = 0, h = 0, colorCount = 0, red = 0, green = 0, blue = 0, reserved = 0, contrast = 0, alignment = 0;
  uint8_t format = 0, full = 0, adjust = 0;
  double rangeMin = 0, rangeMax = 0;
  if (!in.value(w) || !in.value(h) || !in.value(format) || !in.value(full) || !in.value(colorCount) ||
      !in.value(rangeMin) || !in.value(rangeMax) || !in.value(red) || !in.value(green) || !in.value(blue) ||
      !in.value(reserved) || !in.value(adjust) || !in.value(contrast) || !in.value(alignment))
    return false;
  if (w < 0 || h < 0 || format >= IEPixelFormatCount || !validAlignment(alignment)) return false;
  auto storeSettings = [&] {
    Full = full != 0;
    PaletteColorCount = colorCount;
    RangeMin = rangeMin;
    RangeMax = rangeMax;
    ChannelOffsetRed = red;
    ChannelOffsetGreen = green;
    ChannelOffsetBlue = blue;
    AdjustEnabled = adjust != 0;
    Contrast = contrast;
  };
  if (w == 0 || h == 0) {
    // An empty bitmap (saved as 0 x 0 without a format) has no rows and no
    // alpha rows: it comes back empty, with its settings.
    SetRowAlignment(alignment);
    (void)Allocate(w, h, TIEPixelFormat(format));  // frees what was there; nothing to allocate
    storeSettings();
    uint8_t hasAlpha = 0, alphaFull = 0;
    if (!in.value(hasAlpha)) return false;
    return !hasAlpha || in.value(alphaFull);
  }
  if (format == ieNoFormat) return false;
  int32_t storedRowLen = IEBitmapRowLen(w, IEPixelFormat2BitCount[format], alignment);
  uint64_t rowBytes = uint64_t(storedRowLen) * uint64_t(h);
  // Every row must really be there before anything is allocated for it.
  if (storedRowLen <= 0 || !in.holds(rowBytes)) return false;

  SetRowAlignment(alignment);
  if (!Allocate(w, h, TIEPixelFormat(format))) return false;
  storeSettings();
  for (int i = 0; i < std::min(n, paletteLen_); ++i) palette_[size_t(i)] = pal[size_t(i)];
  SyncTBitmapPalette();

  // The record's rows are storedRowLen bytes whatever alignment this bitmap
  // ended with (only memory storage takes a new one): read them whole,
  // straight into the bitmap's rows when they fit there, and all in one read
  // when the rows lie one after the other in the record's order (a toolkit
  // bitmap's do), so that a compressed record inflates straight into them.
  const bool direct = storedRowLen <= rowLen_;
  std::vector<uint8_t> row(direct ? 0 : static_cast<size_t>(storedRowLen));
  TIEAccessMode saved = AccessMode;
  AccessMode = iemReadWrite;
  bool ok = true;
  int rowsLeft = h;
  if (storedRowLen == rowLen_ && h > 1 && !fileBuffer_->IsAllocated()) {
    auto* first = static_cast<uint8_t*>(GetScanline(0));
    if (static_cast<uint8_t*>(GetScanline(h - 1)) == first + int64_t(rowLen_) * (h - 1)) {
      ok = in.bytes(first, size_t(rowLen_) * size_t(h));
      rowsLeft = 0;
    }
  }
  for (int y = 0; y < rowsLeft && ok; ++y) {
    if (direct) {
      ok = in.bytes(GetScanline(y), size_t(storedRowLen));
    } else {
      ok = in.bytes(row.data(), row.size());
      if (ok) std::memcpy(GetScanline(y), row.data(), size_t(rowLen_));
    }
  }
  UnmapAllRows();
  AccessMode = saved;
  if (!ok) return false;

  uint8_t hasAlpha = 0;
  if (!in.value(hasAlpha)) return false;
  // A record without alpha leaves the alpha channel to Allocate: a bitmap that
  // kept its storage (same size, format and alignment) keeps its channel too,
  // one that was rebuilt has none.
  if (hasAlpha && isAlphaChannel_) {
    // An alpha channel has no channel of its own: the record's alpha rows and
    // their flag are passed over, so that a stream holding further records
    // stays in step with them.
    const uint64_t alphaBytes = uint64_t(IEBitmapRowLen(w, 8, 32)) * uint64_t(h) + 1;
    if (!in.holds(alphaBytes)) return false;
    in.skip(alphaBytes);
  } else if (hasAlpha) {
    // The alpha rows must be there before a channel is made for them.
    if (!in.holds(uint64_t(IEBitmapRowLen(w, 8, 32)) * uint64_t(h) + 1)) return false;
    TIEBitmap* a = alphaChannel_;
    // A channel already there keeps its memory for rows of the record's size
    // and alignment; one of another alignment would read them wrongly.
    if (a && (a->GetRowAlignment() != 32 || !a->Allocate(w, h, ie8g))) {
      RemoveAlphaChannel(false, clWhite);
      a = nullptr;
    }
    if (!a) {
      // Every row of a new channel comes from the record: it is not made opaque first.
      a = new TIEBitmap();
      a->isAlphaChannel_ = true;
      a->Location = Location == ieTBitmap ? ieMemory : Location;
      if (!a->Allocate(w, h, ie8g)) {
        delete a;
        return false;
      }
      alphaChannel_ = a;
    }
    int32_t alphaRowLen = a->GetRowLen();
    if (!in.holds(uint64_t(alphaRowLen) * uint64_t(h))) return false;
    int y = 0;
    for (; y < h && ok; ++y) ok = in.bytes(a->GetScanline(y), size_t(alphaRowLen));
    // Rows the record did not hold are opaque, as a new channel is.
    for (--y; !ok && y < a->GetHeight(); ++y) std::memset(a->GetScanline(y), 255, size_t(alphaRowLen));
    a->UnmapAllRows();
    uint8_t alphaFull = 0;
    if (!ok || !in.value(alphaFull)) return false;
    a->Full = alphaFull != 0;
  }
  return true;
}
