// Recognising Windows metafiles (with or without the placeable header) and
// enhanced metafiles by their headers, and the size those headers state.
#include <cmath>
#include <cstring>

#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/bmpfilt/metafile.h"
#include "imaging/formats/raster_support.h"
#include "imaging/io/ioparams.h"
#include "imaging/view/varadivview.h"

namespace ie::detail::metafile {
namespace {

using namespace ie::detail::raster;

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr double kScreenDpi = 96;

bool isEmf(TStream& s, uint8_t (&head)[100]) {
  return readFully(s, head, sizeof head) && le32(head) == 1 && le32(head + 40) == kEmfSignature;
}

// The 18-byte metafile header: type 1, header size 9 words, no parameters.
bool isWmfHeader(const uint8_t* h) { return le16(h) == 1 && le16(h + 2) == 9 && le16(h + 16) == 0; }

int32_t toPixels(double units, double unitsPerInch) {
  const double px = std::nearbyint(std::fabs(units) * kScreenDpi / unitsPerInch);
  return px > double(INT32_MAX) ? INT32_MAX : int32_t(px);
}

}  // namespace

bool readSize(TStream& Stream, Size& Result) noexcept {
  KeepStreamPosition keep(Stream);
  if (keep.start() < 0) return false;
  try {
    uint8_t head[100];
    if (isEmf(Stream, head)) {
      // The frame: left, top, right, bottom at offset 24, hundredths of a millimetre.
      const double w = double(int32_t(le32(head + 32))) - double(int32_t(le32(head + 24)));
      const double h = double(int32_t(le32(head + 36))) - double(int32_t(le32(head + 28)));
      Result = Size{true, toPixels(w, 2540), toPixels(h, 2540)};
      return true;
    }
    Stream.SetPosition(keep.start());
    uint8_t p[40];
    if (!readFully(Stream, p, sizeof p) || le32(p) != kPlaceableKey || !isWmfHeader(p + 22)) return false;
    // The bounding box (four signed words at offset 6) and the units per inch at 14.
    const uint16_t inch = le16(p + 14);
    if (inch == 0) return false;
    const double w = double(int16_t(le16(p + 10))) - double(int16_t(le16(p + 6)));
    const double h = double(int16_t(le16(p + 12))) - double(int16_t(le16(p + 8)));
    Result = Size{false, toPixels(w, inch), toPixels(h, inch)};
    return true;
  } catch (...) {
    return false;
  }
}

bool readParams(TStream& Stream, TIOParamsVals& Params) {
  Size size;
  if (!readSize(Stream, size) || size.width <= 0 || size.height <= 0) return false;
  Params.FileName.clear();
  Params.FileType = size.enhanced ? 10 : 9;
  Params.BitsPerSample = 8;
  Params.SamplesPerPixel = 3;
  Params.Width = Params.OriginalWidth = size.width;
  Params.Height = Params.OriginalHeight = size.height;
  Params.SetDpiX(IEDefaultDpiX);
  Params.SetDpiY(IEDefaultDpiY);
  Params.FreeColorMap();
  return true;
}

}  // namespace ie::detail::metafile

bool IEIsEMF(TStream& Stream) noexcept {
  using namespace ie::detail::raster;
  KeepStreamPosition keep(Stream);
  if (keep.start() < 0) return false;
  try {
    uint8_t head[100];
    return ie::detail::metafile::isEmf(Stream, head);
  } catch (...) {
    return false;
  }
}

bool IEIsWMF(TStream& Stream) noexcept {
  using namespace ie::detail::raster;
  KeepStreamPosition keep(Stream);
  if (keep.start() < 0) return false;
  try {
    uint8_t first[20], header[18];
    if (!readFully(Stream, first, sizeof first)) return false;
    Stream.SetPosition(keep.start() + (le32(first) == ie::detail::metafile::kPlaceableKey ? 22 : 0));
    return readFully(Stream, header, sizeof header) && ie::detail::metafile::isWmfHeader(header);
  } catch (...) {
    return false;
  }
}
