// Wireless bitmaps (WBMP type 0): a header of multi-byte integers (7 bits a
// byte, most significant group first, bit 7 set on every byte but the last),
// then 1-bit rows top-down, 1 = white. Written pictures are scaled to fit
// 255 x 255.
#include <algorithm>
#include <memory>
#include <vector>

#include "imaging/core/iedpi.h"
#include "imaging/formats/bmpfilt/dib.h"
#include "imaging/io/ioparams.h"
#include "imaging/proc/varadivproc.h"

// Returns -1 when the stream ends first. At most four bytes are taken, so a value has 28 bits and
// can't be negative itself. The bytes 0x82 0x10 give 2 * 128 + 16 = 272.
int32_t IEWBMPReadInt(TStream& Stream) {
  int32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    uint8_t b = 0;
    if (Stream.Read(&b, 1) != 1) return -1;
    value = value * 128 + (b & 0x7F);
    if ((b & 0x80) == 0) break;
  }
  return value;
}

namespace ie::detail::bmp {
namespace {

using namespace ie::detail::raster;

// The low group comes out first, so the groups are collected and then written backwards. Five of
// them hold any 32-bit value, and zero still yields one byte.
void putInt(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = uint8_t(v & 0x7F);
    v >>= 7;
  } while (v != 0);
  while (n-- > 0) out.push_back(uint8_t(groups[n] | (n > 0 ? 0x80 : 0)));
}

// Fills Params as soon as the header is accepted, so they are set even when the pixels are refused
// afterwards.
bool readWbmp(TStream& in, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressContext& progress, bool paramsOnly) {
  // Type, fixed header, width and height; -1 where the stream ended.
  static const char* const kFields[] = {"type", "fixed header", "width", "height"};
  int32_t header[4];
  for (int i = 0; i < 4; ++i)
    if ((header[i] = IEWBMPReadInt(in)) < 0) return fail("WBMP: the header ends before its %s", kFields[i]);
  const int32_t type = header[0], fixed = header[1], width = header[2], height = header[3];
  if (type != 0 || fixed != 0)
    return fail("WBMP: type %d with fixed header %d; only type 0 with fixed header 0 is read", type, fixed);
  if (width == 0 || height == 0) return fail("WBMP: width %d, height %d: the picture has no pixels", width, height);
  params.BitsPerSample = 1;
  params.SamplesPerPixel = 1;
  params.Width = params.OriginalWidth = width;
  params.Height = params.OriginalHeight = height;
  params.SetDpiX(IEDefaultDpiX);
  params.SetDpiY(IEDefaultDpiY);
  params.FreeColorMap();
  if (paramsOnly) return true;
  // Width and height can each claim 28 bits in a few bytes, so they are weighed against the data
  // left before any memory is taken.
  if (!plausibleSize(width, height, uint64_t(bytesLeft(in)), 16 * 8))
    return fail("WBMP: %d x %d pixels cannot come from the %lld bytes there", width, height, (long long)bytesLeft(in));
  if (!allocate(bitmap, width, height, ie1g, "WBMP")) return false;
  progress.PerUnit = 100.0 / height;
  // Rows end on a whole byte: 10 pixels take 2 bytes.
  const int64_t rowBytes = (int64_t(width) + 7) / 8;
  for (int y = 0; y < height; ++y) {
    // The result isn't looked at, so a stream that ends early doesn't make the read fail.
    readUpTo(in, bitmap->GetScanline(y), rowBytes);
    reportProgress(progress, int(y * progress.PerUnit));
  }
  return true;
}

// Converts to 1 bit first and scales afterwards, so the resampling works on black and white
// pixels. source points into oneBit or scaled, which both have to live until the last row is
// written.
bool writeWbmp(TStream& stream, TIEBitmap& bitmap, TIEProgressContext& progress) {
  if (bitmap.IsEmpty()) return fail("WBMP: nothing to write");
  Converted oneBit;
  if (!oneBit.make(bitmap, ie1g, "WBMP")) return false;
  TIEBitmap* source = &oneBit.get();
  int w = source->GetWidth(), h = source->GetHeight();
  TIEBitmap scaled;
  if (w > 255 || h > 255) {
    if (w > h) {
      // The longer side becomes 255 and the other follows: 1000 x 500 gives 255 x 127. The lower
      // bound of 1 keeps a thin picture from vanishing, as 2000 x 3 would otherwise get height 0.
      h = std::max(1, int(int64_t(h) * 255 / w));
      w = 255;
    } else {
      w = std::max(1, int(int64_t(w) * 255 / h));
      h = 255;
    }
    scaled.Location = ieMemory;
    if (!scaled.Allocate(w, h, ie1g)) return fail("WBMP: no memory for a %d x %d picture", w, h);
    IEResampleNearest(source, &scaled);
    source = &scaled;
  }
  Output out(stream, progress);
  std::vector<uint8_t> header;
  putInt(header, 0);
  putInt(header, 0);
  putInt(header, uint32_t(w));
  putInt(header, uint32_t(h));
  // The header goes out in one piece, after scaling has settled the size it states.
  if (!out.write(header)) return false;
  progress.PerUnit = 100.0 / h;
  const int64_t rowBytes = (int64_t(w) + 7) / 8;
  for (int y = 0; y < h; ++y) {
    if (!out.write(source->GetScanline(y), rowBytes)) return false;
    reportProgress(progress, int(y * progress.PerUnit));
  }
  return true;
}

}  // namespace
}  // namespace ie::detail::bmp

void IEReadWBMP(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress,
                bool ParamsOnly) {
  using namespace ie::detail;
  // runEntryPoint turns exceptions into a recorded reason and sets the abort flag on failure. No
  // fallback is given, so a failure without a reason stays without one.
  ie::detail::runEntryPoint(Progress, "WBMP", nullptr, [&] {
    return bmp::readWbmp(Stream, Bitmap, Params, Progress, ParamsOnly);
  });
}

// The parameters are ignored: the format's header has room for nothing but the size.
void IEWriteWBMP(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals&, TIEProgressContext& Progress) {
  using namespace ie::detail;
  ie::detail::runEntryPoint(Progress, "WBMP", nullptr, [&] {
    return Bitmap ? bmp::writeWbmp(Stream, *Bitmap, Progress) : raster::fail("WBMP: nothing to write");
  });
}
