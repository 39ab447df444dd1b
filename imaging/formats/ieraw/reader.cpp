// The camera RAW reader: the order of the steps from the file to a bitmap,
// the output stage (white point, gamma and brightness into 24 or 48 bits),
// the de-rotation of Fuji's 45-degree sensors, and the probe.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "imaging/core/iedpi.h"
#include "imaging/formats/ieformats.h"
#include "imaging/formats/ieraw/internal.h"
#include "imaging/proc/varadivproc.h"

using namespace ie::detail::raw;

namespace {

void fireProgress(TIEProgressContext& p, int32_t percent) {
  if (p.Progress) p.Progress(p.Sender, percent);
}

bool hasThumbnail(const TIOParamsVals& p) { return p.EXIFThumbnail && !p.EXIFThumbnail->IsEmpty(); }

template <class Sample>
void fujiRotate(TIEBitmap& bitmap, TIEPixelFormat format) {
  const int32_t W = bitmap.GetWidth(), H = bitmap.GetHeight();
  if (W < 1 || H < 1) return;
  auto at = [&](int32_t row, int32_t col) {
    return static_cast<const Sample*>(bitmap.GetScanline(row)) + 3 * size_t(col);
  };
  auto zero = [](const Sample* p) { return !p[0] && !p[1] && !p[2]; };
  int32_t i = 0;
  while (i < W && zero(at(0, i))) ++i;
  int32_t b = 1;
  for (int32_t k = W - 1; k >= 0; --k)
    if (!zero(at(0, k))) {
      b = k + 1;
      break;
    }
  const int32_t n = b - 1;
  const int64_t rows = 2 * int64_t(W) - 2 * int64_t(i) - 4;
  // A black first row (a lens-cap shot) gives no geometry to turn by: keep the picture as it is.
  if (n <= 0 || rows <= 1) return;
  std::vector<Sample> work = workBuffer<Sample>(uint64_t(n) * uint64_t(rows) * 3, "fuji_rotate()");
  auto cell = [&](int64_t d, int64_t f) { return &work[(size_t(d) * size_t(n) + size_t(f)) * 3]; };
  for (int32_t j = 0; j < H; ++j)
    for (int32_t k = 0; k < W; ++k) {
      const int64_t d = int64_t(j) + k - b + 6;
      if (d < 0 || d >= rows) continue;
      const int64_t f = (int64_t(k) + n - j - 1) / 2;
      if (f < 0 || f >= n) continue;
      std::memcpy(cell(d, f), at(j, k), 3 * sizeof(Sample));
    }
  TIEBitmap out;
  if (!out.Allocate(2 * n, int32_t(rows), format)) IERawOutOfMemory("fuji_rotate()");
  for (int32_t y = 0; y < out.GetHeight(); ++y)
    std::memset(out.GetScanline(y), 0, size_t(2 * n) * 3 * sizeof(Sample));
  for (int64_t k = 1; k < rows; ++k) {
    auto* dest = static_cast<Sample*>(out.GetScanline(int32_t(k - 1)));
    for (int64_t m = 1; m < 2 * int64_t(n); ++m) {
      const Sample* q = cell(k, m / 2);
      Sample* o = dest + 3 * size_t(m);
      if (((k + m) & 1) == 0) {
        std::memcpy(o, q, 3 * sizeof(Sample));
      } else if (k - 1 < rows - 2 && m - 1 < 2 * int64_t(n) - 2) {
        const Sample* s = (k & 1) ? cell(k, m / 2 - 1) : q;
        const Sample* right = (k & 1) ? q : cell(k, m / 2 + 1);
        const Sample* above = cell(k - 1, m / 2);
        const Sample* below = cell(k + 1, m / 2);
        for (int ch = 0; ch < 3; ++ch) o[ch] = Sample((uint32_t(above[ch]) + below[ch] + s[ch] + right[ch]) >> 2);
      }
    }
  }
  bitmap.Assign(&out);
}

}  // namespace

void IERawFujiRotate24(TIEBitmap& Bitmap) { fujiRotate<uint8_t>(Bitmap, ie24RGB); }
void IERawFujiRotate48(TIEBitmap& Bitmap) { fujiRotate<uint16_t>(Bitmap, ieRGB48); }

void IERawWriteOutput(TIERawContext& c, TIEBitmap& Bitmap, TIOParamsVals& Params, bool SixteenBits) {
  const double perc = std::strcmp(c.Make, "FUJIFILM") == 0 ? 0.005 : 0.01;
  const int64_t total = int64_t(perc * double(c.Width) * double(c.Height));
  int64_t sum = 0;
  int32_t index = 8191;
  for (; index > 0; --index)
    if ((sum += c.Histogram[index]) > total) break;
  const double white = index ? index * 16.0 : 1.0;
  const double mult = c.Bright * 442.0 / white;
  const double scale = SixteenBits ? 65535.0 / 255.0 : 1.0;
  std::vector<double> lut = workBuffer<double>(65536, SixteenBits ? "write_ppm16()" : "write_ppm()");
  for (size_t i = 1; i < lut.size(); ++i) lut[i] = std::pow(2.0 * double(i) / white, double(c.Gamma) - 1.0) * mult * scale;
  const int32_t outWidth = (c.Width - 2 * c.Trim) * c.XMag, outHeight = (c.Height - 2 * c.Trim) * c.YMag;
  if (!Bitmap.Allocate(outWidth, outHeight, SixteenBits ? ieRGB48 : ie24RGB))
    IERawOutOfMemory(SixteenBits ? "write_ppm16()" : "write_ppm()");
  Params.BitsPerSample = SixteenBits ? 16 : 8;
  Params.SamplesPerPixel = 3;
  const double top = SixteenBits ? 65535.0 : 255.0;
  auto scaled = [&](const std::array<uint16_t, 4>& s, uint16_t (&v)[3]) {
    const double f = lut[s[3]];
    for (int ch = 0; ch < 3; ++ch) {
      const double x = std::min(double(s[size_t(ch)]) * f, top);
      v[ch] = uint16_t(x > 0 ? x : 0);
    }
  };
  int32_t y = 0;
  if (!SixteenBits && c.XMag == 1) {
    // The common case: each value straight into its place, blue first.
    for (int32_t row = c.Trim; row < c.Height - c.Trim; ++row) {
      const auto* px = c.Image.data() + size_t(row) * size_t(c.Width);
      auto* dest = static_cast<uint8_t*>(Bitmap.GetScanline(y));
      for (int32_t col = c.Trim; col < c.Width - c.Trim; ++col, dest += 3) {
        uint16_t v[3];
        scaled(px[col], v);
        dest[0] = uint8_t(v[2]), dest[1] = uint8_t(v[1]), dest[2] = uint8_t(v[0]);
      }
      for (int32_t r = 1; r < c.YMag; ++r)
        std::memcpy(Bitmap.GetScanline(y + r), Bitmap.GetScanline(y), size_t(outWidth) * 3);
      y += c.YMag;
    }
    return;
  }
  std::vector<uint16_t> line = workBuffer<uint16_t>(uint64_t(outWidth) * 3 + 10, SixteenBits ? "write_ppm16()" : "write_ppm()");
  std::vector<uint8_t> bytes(SixteenBits ? 0 : size_t(outWidth) * 3 + 10);
  for (int32_t row = c.Trim; row < c.Height - c.Trim; ++row) {
    const auto* px = c.Image.data() + size_t(row) * size_t(c.Width);
    size_t o = 0;
    for (int32_t col = c.Trim; col < c.Width - c.Trim; ++col) {
      uint16_t v[3];
      scaled(px[col], v);
      for (int32_t r = 0; r < c.XMag; ++r, o += 3) std::memcpy(&line[o], v, sizeof v);
    }
    for (int32_t r = 0; r < c.YMag; ++r, ++y) {
      void* dest = Bitmap.GetScanline(y);
      if (SixteenBits) {
        std::memcpy(dest, line.data(), size_t(outWidth) * 6);
      } else {
        for (size_t i = 0; i < size_t(outWidth) * 3; ++i) bytes[i] = uint8_t(line[i]);
        IECopyRowSwapRedBlue(dest, bytes.data(), outWidth);
      }
    }
  }
}

namespace ie::detail::raw {
namespace {

// The sensor data into the context's Image (at half size when asked and the
// sensor has a colour pattern to gather); Height and Width stay the visible size.
void loadImage(TIERawContext& c, bool halfSize) {
  c.Shrink = halfSize && c.FilterPattern != 0 ? 1 : 0;
  c.ShrunkHeight = (c.Height + c.Shrink) >> c.Shrink;
  c.ShrunkWidth = (c.Width + c.Shrink) >> c.Shrink;
  c.Image = workBuffer<std::array<uint16_t, 4>>(uint64_t(c.ShrunkHeight) * uint64_t(c.ShrunkWidth), "main()");
  c.Stream->seek(c.DataOffset);
  try {
    c.LoadRaw(c);
  } catch (const LoaderStop&) {
    // The data ended in a way no loader can go on from; what it stored stays.
  }
}

}  // namespace

void readCameraRaw(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress,
                   bool ParamsOnly, uint64_t MaxCells) {
  FailureScope operation;
  // 1. The embedded thumbnail, when asked for, instead of developing the sensor data.
  const int64_t start = Stream.Position();
  if (Params.RAWGetEXIFThumbnail) {
    const FailureSlot::Mark beforeThumbnail = failures().mark();
    if (Params.EXIFThumbnail) Params.EXIFThumbnail->FreeImage(true);
    Params.RAWGetEXIFThumbnail = false;
    bool innerAbort = false;
    TIEProgressContext inner = Progress;
    inner.AbortFlag = &innerAbort;
    try {
      readCameraRaw(Stream, Bitmap, Params, inner, true, MaxCells);
    } catch (...) {
      Params.RAWGetEXIFThumbnail = true;
      throw;
    }
    Params.RAWGetEXIFThumbnail = true;
    if (hasThumbnail(Params) && Bitmap) {
      // The thumbnail is what was asked for: a failed identification of the sensor data does not fail it.
      Bitmap->Assign(Params.EXIFThumbnail.get());
      return;
    }
    // The sensor data is read next and says why it fails on its own.
    failures().forgetSince(beforeThumbnail);
    Stream.SetPosition(start);
  }

  // 2. Buffered input over the whole stream.
  Stream.SetPosition(start);
  TIEBufferedReadStream buffered(Stream, 8192, false);
  buffered.SetPosition(0);

  // 3. Metadata: EXIF of a TIFF-structured file, else the CIFF heap.
  const int64_t tiff = IEFindTIFFHeader(buffered);
  if (tiff < 0) {
    buffered.SetPosition(0);
    IERawReadCIFF(buffered, Params);
  } else {
    buffered.SetPosition(tiff);
    if (IELoadEXIFFromRAW(buffered, Params)) {
      const double f = Params.EXIFResolutionUnit == 3 ? 2.54 : 1.0;
      Params.SetDpiX(int32_t(std::trunc(std::clamp(Params.EXIFXResolution * f, -2e9, 2e9))));
      Params.SetDpiY(int32_t(std::trunc(std::clamp(Params.EXIFYResolution * f, -2e9, 2e9))));
    }
  }

  // 4. The decoder context with the options.
  buffered.SetPosition(0);
  auto context = std::make_unique<TIERawContext>();
  TIERawContext& c = *context;
  // The decoders read through their own larger buffer straight from the caller's stream.
  Input in(Stream, 65536);
  c.Stream = &in;
  c.MaxCells = MaxCells;
  IERawInitContext(c);
  c.Gamma = float(Params.RAWGamma);
  c.Bright = float(Params.RAWBright);
  c.RedScale = float(Params.RAWRedScale);
  c.BlueScale = float(Params.RAWBlueScale);
  c.FourColorRGB = Params.RAWFourColorRGB;
  c.DocumentMode = 0;
  c.QuickInterpolate = Params.RAWQuickInterpolate;
  c.UseAutoWB = Params.RAWUseAutoWB;
  c.UseCameraWB = Params.RAWUseCameraWB;
  c.UseSecondary = 0;
  if (Params.RAWAutoAdjust && hasThumbnail(Params)) c.Bright = 0.5f;
  c.FujiRotate = 0;
  c.Progress = Progress;

  // 5. Identification.
  if (IERawIdentify(c) != 0) {
    setAborted(Progress);
    return;
  }

  // 6. What the parameters tell of the picture.
  Params.RAWCameraName = std::string(c.Make) + " " + c.Model + " " + c.Model2;
  Params.SetDpiX(IEDefaultDpiX);
  Params.SetDpiY(IEDefaultDpiY);
  Params.FreeColorMap();
  Params.Width = Params.OriginalWidth = c.Width - 2;
  Params.Height = Params.OriginalHeight = c.Height - 2;

  // 7. Parameters only: done.
  if (ParamsOnly || !Bitmap) {
    fireProgress(Progress, 100);
    return;
  }

  // 8. Load the sensor data.
  loadImage(c, Params.RAWHalfSize);
  c.Height = c.ShrunkHeight;
  c.Width = c.ShrunkWidth;

  // 9..11. Colour.
  c.QuickInterpolate = 1;
  if (c.IsFoveon) IERawFoveonInterpolate(c);
  else IERawScaleColors(c);
  fireProgress(Progress, 70);
  if (c.Shrink) c.FilterPattern = 0;
  c.Trim = 0;
  if (c.FilterPattern && !c.DocumentMode) {
    c.Trim = 1;
    IERawInterpolate(c);
  }
  IERawConvertToRGB(c);
  fireProgress(Progress, 85);
  Params.SetImageCount(1);

  // 12. Output.
  const bool sixteen = Params.NativePixelFormat;
  IERawWriteOutput(c, *Bitmap, Params, sixteen);
  c.Image = {};
  fireProgress(Progress, 90);
  if (c.FujiRotate) {
    if (sixteen) IERawFujiRotate48(*Bitmap);
    else IERawFujiRotate24(*Bitmap);
  }

  // 13. Colours matched to the camera's own rendering in the thumbnail.
  if (Params.RAWAutoAdjust && hasThumbnail(Params)) IEMatchHistograms(Params.EXIFThumbnail.get(), Bitmap);
  fireProgress(Progress, 100);
}

std::unique_ptr<TIERawContext> loadSensor(TStream& Stream, bool HalfSize, uint64_t MaxCells, bool FourColorRGB) {
  auto context = std::make_unique<TIERawContext>();
  TIERawContext& c = *context;
  Input in(Stream, 65536);
  c.Stream = &in;
  c.MaxCells = MaxCells;
  c.FourColorRGB = FourColorRGB;
  IERawInitContext(c);
  if (IERawIdentify(c) != 0) return nullptr;
  loadImage(c, HalfSize);
  c.Stream = nullptr;
  return context;
}

}  // namespace ie::detail::raw

void IEReadCameraRAW(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress,
                     bool ParamsOnly) {
  readCameraRaw(Stream, Bitmap, Params, Progress, ParamsOnly, uint64_t(std::max<int64_t>(ie::maxDecodePixels, 0)));
}

bool IEIsCameraRAW(TStream& Stream) noexcept {
  int64_t start = 0;
  try {
    start = Stream.Position();
    auto context = std::make_unique<TIERawContext>();
    Input in(Stream, 4096);
    context->Stream = &in;
    IERawInitContext(*context);
    const bool found = IERawIdentify(*context) == 0;
    Stream.SetPosition(start);
    return found;
  } catch (...) {
    try {
      Stream.SetPosition(start);
    } catch (...) {
    }
    return false;
  }
}
