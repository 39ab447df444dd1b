// Recognising Windows metafiles (with or without the placeable header) and
// enhanced metafiles by their headers, and reading their parameters through
// the class library's metafile object (a toolkit object: through the view link).
#include <cstring>

#include "imaging/core/iedpi.h"
#include "imaging/core/ieviewlink.h"
#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/bmpfilt/metafile.h"
#include "imaging/formats/raster_support.h"
#include "imaging/io/ioparams.h"

namespace ie::detail::metafile {
namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"

bool isEmf(TStream& s) {
  uint8_t head[100];
  return raster::readFully(s, head, sizeof head) && raster::le32(head) == 1 && raster::le32(head + 40) == kEmfSignature;
}

// The 18-byte metafile header: type 1, header size 9 words, no parameters.
bool isWmfHeader(const uint8_t* h) { return raster::le16(h) == 1 && raster::le16(h + 2) == 9 && raster::le16(h + 16) == 0; }

}  // namespace

bool readParams(TStream& Stream, TIOParamsVals& Params) {
  // Only the toolkit's metafile object sizes a metafile as it draws it.
  const auto measure = ie::viewLink().measureMetafile;
  if (!measure) return false;
  raster::KeepStreamPosition keep(Stream);
  bool enhanced = false;
  int32_t width = 0, height = 0;
  if (!measure(Stream, enhanced, width, height) || width <= 0 || height <= 0) return false;
  setParams(Params, enhanced, width, height);
  return true;
}

void setParams(TIOParamsVals& Params, bool Enhanced, int32_t Width, int32_t Height) {
  Params.FileName.clear();
  Params.FileType = Enhanced ? 10 : 9;
  Params.BitsPerSample = 8;
  Params.SamplesPerPixel = 3;
  Params.Width = Params.OriginalWidth = Width;
  Params.Height = Params.OriginalHeight = Height;
  Params.SetDpiX(IEDefaultDpiX);
  Params.SetDpiY(IEDefaultDpiY);
  Params.FreeColorMap();
}

}  // namespace ie::detail::metafile

bool IEIsEMF(TStream& Stream) noexcept {
  using namespace ie::detail::raster;
  KeepStreamPosition keep(Stream);
  if (keep.start() < 0) return false;
  try {
    return ie::detail::metafile::isEmf(Stream);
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
