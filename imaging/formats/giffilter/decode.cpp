// GIF reading (GIF89a): the block walk that counts every frame, and the
// decoding of the one frame asked for.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "imaging/core/iedpi.h"
#include "imaging/core/ravovirov.h"
#include "imaging/formats/giffilter/internal.h"
#include "imaging/formats/ieformats.h"
#include "imaging/formats/giflzw/internal.h"
#include "imaging/io/ioparams.h"

namespace ie::detail::gif {
VEP_FORMAT_FAILURE_SLOT()

void reportProgress(TIEProgressContext& Progress, int Percent) {
  if (Progress.Progress) Progress.Progress(Progress.Sender, Percent);
}

namespace {

bool readExact(TStream& s, void* buffer, int64_t n) { return n == 0 || s.Read(buffer, n) == n; }

bool readByte(TStream& s, uint8_t& b) { return s.Read(&b, 1) == 1; }

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// Reads 2^(exponent+1) red, green, blue entries into a zero-filled table.
bool readColorTable(TStream& s, int exponent, ColorTable& table) {
  table.fill(TIERGB{});
  const int count = 1 << (exponent + 1);
  uint8_t rgb[256 * 3];
  if (!readExact(s, rgb, count * 3)) return false;
  for (int i = 0; i < count; ++i) table[size_t(i)] = IEMakeRGB(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
  return true;
}

// Skips data sub-blocks up to and including the zero-length terminator.
// False when the stream ends first (the position is then at its end).
bool skipSubBlocks(TStream& s) {
  uint8_t length = 0;
  for (;;) {
    if (!readByte(s, length)) return false;
    if (length == 0) return true;
    if (s.Size() - s.Position() < length) {
      s.Seek(0, soEnd);
      return false;
    }
    s.Seek(length, soCurrent);
  }
}

// The graphic control values of the frame asked for.
struct Control {
  uint8_t packed = 0;
  uint16_t delay = 0;
  uint8_t transparentIndex = 0;
};

class Reader {
 public:
  Reader(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressContext& progress, bool paramsOnly,
         TIEMask*& mask, bool noTransparencyMask)
      : in_(stream),
        bitmap_(bitmap),
        params_(params),
        progress_(progress),
        paramsOnly_(paramsOnly),
        mask_(mask),
        noMask_(noTransparencyMask) {}

  // False with the reason recorded; FrameCount holds the frames met so far.
  bool read(int32_t& frameCount);

 private:
  bool readHeader();
  bool cutShort(int32_t frameCount, int32_t wanted, int label);
  // Whole is cleared when the stream ends inside a frame that is passed over.
  bool readFrame(int32_t frameCount, bool wanted, bool& whole);
  bool decodeFrame(const uint8_t* descriptor, const ColorTable& table, int32_t width, int32_t height);

  TStream& in_;
  TIEBitmap* bitmap_;
  TIOParamsVals& params_;
  TIEProgressContext& progress_;
  bool paramsOnly_;
  TIEMask*& mask_;
  bool noMask_;
  ColorTable global_{};
  int globalExponent_ = 0;
  Control control_;
};

bool Reader::readHeader() {
  uint8_t h[13];
  if (!readExact(in_, h, sizeof h) || std::memcmp(h, "GIF", 3) != 0) return fail("GIF: no GIF signature");
  params_.GIFVersion.assign(reinterpret_cast<const char*>(h), 6);
  params_.GIFScreenWidth = le16(h + 6);
  params_.GIFScreenHeight = le16(h + 8);
  params_.GIFAspectRatio = h[12];
  params_.SetDpiX(IEDefaultDpiX);
  params_.SetDpiY(IEDefaultDpiY);
  params_.SamplesPerPixel = 1;
  globalExponent_ = h[10] & 7;
  if (h[10] & 0x80) {
    if (!readColorTable(in_, globalExponent_, global_)) return fail("GIF: the global colour table is cut short");
    params_.GIFBackground = global_[h[11]];
  }
  if (in_.Position() >= in_.Size()) return fail("GIF: nothing follows the header");
  return true;
}

// The stream ended inside a block (an extension's of Label, 0x100 before its
// label; a frame's, -1) or, at -2, where the next block belongs. Counted as the trailer once the
// frame asked for has been read; before it, the file is cut short, which is
// said: a load that ends with no frame and no reason would leave its caller
// with nothing to show and nothing to tell.
bool Reader::cutShort(int32_t frameCount, int32_t wanted, int label) {
  if (wanted < 0 || frameCount > wanted) return true;
  if (label >= 0x100) return fail("GIF: the file is cut short inside an extension block, before frame %d", wanted);
  if (label >= 0)
    return fail("GIF: the file is cut short inside an extension block (label 0x%02X), before frame %d", label, wanted);
  if (label == -1) return fail("GIF: the file is cut short inside frame %d, before frame %d", frameCount - 1, wanted);
  return fail("GIF: the file ends after %d frame%s without its trailer, before frame %d", frameCount,
              frameCount == 1 ? "" : "s", wanted);
}

bool Reader::read(int32_t& frameCount) {
  if (!readHeader()) return false;
  const int32_t wanted = params_.GIFImageIndex;
  for (;;) {
    uint8_t block = 0;
    if (!readByte(in_, block)) return cutShort(frameCount, wanted, -2);
    if (block == 0x3B) {
      // A file without any frame has nothing to show, nor any size to give.
      if (frameCount == 0)
        return fail("GIF: no image in the file: the trailer at byte %lld comes before any image descriptor",
                    (long long)(in_.Position() - 1));
      return true;
    }
    if (block == 0x21) {
      uint8_t label = 0;
      if (!readByte(in_, label)) return cutShort(frameCount, wanted, 0x100);
      bool whole = true;
      if (label == 0xF9 && frameCount == wanted) {
        // Block size 4: packed byte, delay, transparent index. A longer first
        // sub-block or further ones are passed over so the walk stays in step.
        uint8_t length = 0, data[255];
        whole = readByte(in_, length) && (length == 0 || readExact(in_, data, length));
        if (whole && length > 0) {
          if (length >= 4) control_ = Control{data[0], le16(data + 1), data[3]};
          whole = skipSubBlocks(in_);
        }
      } else if (label == 0xFE) {
        uint8_t length = 0;
        char text[255];
        while ((whole = readByte(in_, length)) && length != 0) {
          if (!(whole = readExact(in_, text, length))) break;
          params_.GIFComments.Add(std::string(text, length));
        }
      } else {
        whole = skipSubBlocks(in_);
      }
      if (!whole) return cutShort(frameCount, wanted, label);
    } else if (block == 0x2C) {
      bool whole = true;
      const bool ok = readFrame(frameCount, frameCount == wanted, whole);
      ++frameCount;
      if (!ok) return false;
      if (!whole) return cutShort(frameCount, wanted, -1);
    }
    // Any other byte is passed over.
    if (progress_.AbortFlag && *progress_.AbortFlag) return false;
  }
}

bool Reader::readFrame(int32_t frameCount, bool wanted, bool& whole) {
  uint8_t d[9];
  if (!readExact(in_, d, sizeof d))
    return wanted ? fail("GIF: the descriptor of frame %d is cut short", frameCount) : (whole = false, true);
  ColorTable local{};
  const bool hasLocal = (d[8] & 0x80) != 0;
  if (hasLocal && !readColorTable(in_, d[8] & 7, local))
    return wanted ? fail("GIF: the local colour table of frame %d is cut short", frameCount) : (whole = false, true);
  if (!wanted) {
    uint8_t minCodeSize = 0;
    whole = readByte(in_, minCodeSize) && skipSubBlocks(in_);
    return true;
  }

  reportProgress(progress_, 30);
  const ColorTable& table = hasLocal ? local : global_;
  const int32_t width = le16(d + 4), height = le16(d + 6);
  params_.GIFTransparentColor = table[control_.transparentIndex];
  params_.GIFXPosition = le16(d);
  params_.GIFYPosition = le16(d + 2);
  params_.Width = params_.OriginalWidth = width;
  params_.Height = params_.OriginalHeight = height;
  params_.GIFDelayTime = control_.delay;
  params_.GIFTransparent = (control_.packed & 1) != 0;
  params_.GIFInterlaced = (d[8] & 0x40) != 0;
  params_.GIFDisposalMethod = uint8_t((control_.packed >> 2) & 7);
  if (!paramsOnly_ && (width == 0 || height == 0))
    return fail("GIF: frame %d is %dx%d pixels: nothing to show", frameCount, width, height);
  return decodeFrame(d, table, width, height);
}

bool Reader::decodeFrame(const uint8_t* descriptor, const ColorTable& table, int32_t width, int32_t height) {
  const bool hasLocal = (descriptor[8] & 0x80) != 0;
  std::vector<uint8_t> indexes;
  if (paramsOnly_) {
    uint8_t minCodeSize = 0;
    if (readByte(in_, minCodeSize)) skipSubBlocks(in_);
  } else {
    // Every code of at least 3 bits stands for at most 4096 pixels: a frame
    // larger than the rest of the file could describe is refused before its
    // buffer is allocated.
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    const uint64_t left = uint64_t(std::max<int64_t>(0, in_.Size() - in_.Position()));
    if (pixels > left * 8 / 3 * 4096)
      return fail("GIF: a %dx%d frame cannot be held in the %llu bytes left", width, height,
                  (unsigned long long)left);
    if (pixels > uint64_t(ie::maxDecodePixels))
      return fail("GIF: a %dx%d frame exceeds the limit of %lld pixels", width, height, (long long)ie::maxDecodePixels);
    try {
      indexes.assign(size_t(pixels), 0);
    } catch (const std::bad_alloc&) {
      return fail("GIF: no memory for the %dx%d frame", width, height);
    }
    TGIFLZWDecompFunc decoder = params_.GIFLZWDecoder ? params_.GIFLZWDecoder : IEGIFLZWDecoderHook;
    const int64_t before = in_.Position();
    if (decoder) decoder(in_, height, width, params_.GIFInterlaced, indexes.data());
    if (!decoder) return fail("GIF: no LZW decoder");
    if (in_.Position() == before) {
      // The codec has recorded why when it is ours; an application's own says nothing.
      const std::string& why = ie::detail::giflzw::lastRefusal();
      return why.empty() ? fail("GIF: the LZW data of the frame was refused")
                         : fail("GIF: the LZW data of the frame was refused: %s", why.c_str());
    }
  }
  reportProgress(progress_, 70);
  if (progress_.AbortFlag && *progress_.AbortFlag) return false;

  params_.FreeColorMap();
  const int exponent = hasLocal ? (descriptor[8] & 7) : globalExponent_;
  params_.BitsPerSample = exponent + 1;
  params_.ColorMapCount = 1 << params_.BitsPerSample;
  params_.ColorMap.assign(table.begin(), table.end());
  if (paramsOnly_) return true;

  const bool blackAndWhite = params_.BitsPerSample == 1 && table[0] == TIERGB{0, 0, 0} &&
                             table[1] == TIERGB{255, 255, 255};
  if (!blackAndWhite && (width > 65000 || height > 65000) && in_.Size() - in_.Position() < 2000)
    return fail("GIF: an implausible %dx%d frame", width, height);
  if (!bitmap_) return fail("GIF: no bitmap to decode into");
  const TIEPixelFormat format = blackAndWhite ? ie1g : (params_.NativePixelFormat ? ie8p : ie24RGB);
  if (!bitmap_->Allocate(width, height, format))
    return fail("GIF: cannot allocate a %dx%d bitmap", width, height);

  const bool useMask = !noMask_ && params_.GIFTransparent;
  if (useMask) {
    if (!mask_) mask_ = new TIEMask();
    mask_->AllocateBits(width, height, 8);
    mask_->Fill(255);
  }
  if (format == ie8p) {
    for (int i = 0; i < params_.ColorMapCount; ++i) bitmap_->SetPaletteColor(i, table[size_t(i)]);
    bitmap_->PaletteColorCount = params_.ColorMapCount;
  }
  const uint8_t transparent = control_.transparentIndex;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* src = indexes.data() + size_t(y) * size_t(width);
    auto* row = static_cast<uint8_t*>(bitmap_->GetScanline(y));
    switch (format) {
      case ie1g:
        std::memset(row, 0, size_t(width + 7) / 8);
        for (int32_t x = 0; x < width; ++x)
          if (src[x] == 1) row[x >> 3] |= ie::kBitMask1[size_t(x & 7)];
        break;
      case ie8p:
        std::memcpy(row, src, size_t(width));
        break;
      default:
        for (int32_t x = 0; x < width; ++x) {
          const TIERGB& c = table[src[x]];
          row[3 * x] = c.b;
          row[3 * x + 1] = c.g;
          row[3 * x + 2] = c.r;
        }
        break;
    }
    if (useMask)
      for (int32_t x = 0; x < width; ++x)
        if (src[x] == transparent) mask_->SetPixel(x, y, 0);
  }
  if (useMask) {
    mask_->SyncFull();
    if (mask_->Full) {
      delete mask_;
      mask_ = nullptr;
    }
  }
  return true;
}

}  // namespace
}  // namespace ie::detail::gif

using namespace ie::detail::gif;

void IEReadGIF(TStream& Stream, TIEBitmap* Bitmap, int32_t& FrameCount, TIOParamsVals& Params,
               TIEProgressContext& Progress, bool ParamsOnly, TIEMask*& Mask, bool NoTransparencyMask) {
  const ie::detail::FailureScope operation;
  FrameCount = 0;
  reportProgress(Progress, 0);
  if (Progress.AbortFlag && *Progress.AbortFlag) return;
  const bool ok = ie::detail::runEntryPoint(Progress, "GIF", "GIF: read aborted", [&] {
    // Sub-block walks read a byte at a time: through a read-ahead buffer.
    TIEBufferedReadStream in(Stream, 65536, false);
    Reader reader(in, Bitmap, Params, Progress, ParamsOnly, Mask, NoTransparencyMask);
    const bool read = reader.read(FrameCount);
    Stream.SetPosition(in.Position());
    return read;
  });
  Params.SetImageCount(FrameCount);
  if (!ok) return;
  reportProgress(Progress, 100);
}
