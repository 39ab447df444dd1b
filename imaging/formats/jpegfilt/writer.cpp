// IEWriteJPEG: the encode core driven from the image parameter record, with
// the metadata segments (Photoshop resolution, IPTC, EXIF, XMP) rebuilt from
// the record's fields so that what the caller changed is what the file holds.
#include <algorithm>
#include <cstring>
#include <utility>

#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/jpegfilt/internal.h"
#include "imaging/io/ioparams.h"
#include "imaging/view/varadivview.h"

namespace ie::detail::jpeg {
namespace {

constexpr uint8_t kAPP1 = 0xE1, kAPP2 = 0xE2, kAPP13 = 0xED;

int32_t effectiveDpi(int32_t dpi, int32_t fallback) { return dpi != 0 ? dpi : fallback; }

void putU32BE(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// Photoshop keeps its own resolution in the image resource 0x03ED of APP13
// ("8BIM", ID, name, size, then 16 bytes); it is set to the resolution the
// JFIF header gets, or viewers that prefer it would show another size.
void updateApp13Resolution(TIEMarkerList& list, int32_t dpiX, int32_t dpiY) {
  const int32_t index = list.IndexOf(kAPP13);
  if (index < 0) return;
  uint8_t* data = list.MarkerData(index);
  const size_t size = list.MarkerLength(index);
  static constexpr uint8_t kResource[6] = {'8', 'B', 'I', 'M', 0x03, 0xED};
  size_t at = 0;
  while (at + sizeof kResource <= size && std::memcmp(data + at, kResource, sizeof kResource) != 0) ++at;
  if (at + sizeof kResource > size) return;
  // The name, then the resource's 32-bit size; the first match only.
  uint64_t pos = at + sizeof kResource;
  if (pos + 2 > size) return;
  pos += 2 + (uint64_t(data[pos]) << 8 | data[pos + 1]);
  if (pos + 4 > size) return;
  const uint64_t length = uint64_t(data[pos]) << 24 | uint64_t(data[pos + 1]) << 16 | uint64_t(data[pos + 2]) << 8 |
                          data[pos + 3];
  pos += 4;
  if (length < 16 || pos + 16 > size) return;
  uint8_t* r = data + pos;
  // 16.16 fixed point per inch, width and height in inches.
  putU32BE(r, uint32_t(dpiX) << 16);
  r[4] = 0, r[5] = 1, r[6] = 0, r[7] = 1;
  putU32BE(r + 8, uint32_t(dpiY) << 16);
  r[12] = 0, r[13] = 1, r[14] = 0, r[15] = 1;
}

int32_t firstApp1(const TIEMarkerList& list, bool (*is)(const uint8_t*, int32_t)) {
  for (int32_t i = 0; i < list.Count(); ++i)
    if (list.MarkerType(i) == kAPP1 && is(list.MarkerData(i), list.MarkerLength(i))) return i;
  return -1;
}

bool isExif(const uint8_t* data, int32_t size) { return IEIsEXIFMarker(data, size); }
bool isXmp(const uint8_t* data, int32_t size) { return IEFindXMPPacket(data, size) != nullptr; }

// By type, ICC chunks by their sequence number and the EXIF segment first
// among the APP1 segments (readers look for it there). Stable: segments of
// one kind that belong together, such as a Photoshop block split over several
// APP13 segments, keep their order.
void sortMarkers(std::vector<Marker>& markers) {
  auto key = [](const Marker& m) {
    int within = 0;
    if (m.type == kAPP2 && m.data.size() >= 14 && std::memcmp(m.data.data(), "ICC_PROFILE", 12) == 0)
      within = m.data[12];
    else if (m.type == kAPP1)
      within = IEIsEXIFMarker(m.data.data(), int32_t(m.data.size())) ? 0 : 1;
    return std::pair<int, int>(m.type, within);
  };
  std::stable_sort(markers.begin(), markers.end(), [&](const Marker& a, const Marker& b) { return key(a) < key(b); });
}

}  // namespace

bool rebuildMarkers(TIOParamsVals& Params, std::vector<Marker>& Out, std::string& Failure) {
  Out.clear();
  TIEMarkerList list;
  list.Assign(&Params.JPEGMarkers);
  updateApp13Resolution(list, effectiveDpi(Params.DpiX, IEDefaultDpiX), effectiveDpi(Params.DpiY, IEDefaultDpiY));

  if (Params.IPTCInfo.Modified || (Params.IPTCInfo.Count() > 0 && Params.JPEGMarkers.Count() == 0)) {
    std::vector<uint8_t> block;
    Params.IPTCInfo.SaveToBuffer(block, true);
    const int32_t index = list.IndexOf(kAPP13);
    if (block.size() > size_t(IEMaxSegmentPayload)) {
      Failure = "JPEG: the IPTC block of " + std::to_string(block.size()) + " bytes exceeds one segment (65533 bytes)";
      return false;
    }
    if (!block.empty() && index >= 0)
      list.SetMarker(index, kAPP13, block.data(), uint16_t(block.size()));
    else if (!block.empty())
      list.AddMarker(kAPP13, block.data(), uint16_t(block.size()));
    else if (index >= 0)
      list.DeleteMarker(index);
  }

  if (Params.EXIFPresent) {
    std::vector<uint8_t> block;
    if (!IEBuildEXIFBlock(Params, block, true)) {
      Failure = "JPEG: the EXIF block could not be built, or exceeds one segment (65533 bytes)";
      return false;
    }
    if (const int32_t index = firstApp1(list, isExif); index >= 0) list.DeleteMarker(index);
    list.AddMarker(kAPP1, block.data(), uint16_t(block.size()));
  }

  if (const int32_t index = firstApp1(list, isXmp); index >= 0) list.DeleteMarker(index);
  if (!Params.XMPInfo.empty()) {
    std::vector<uint8_t> block;
    if (!IEBuildXMPAPP1(Params, block)) {
      Failure = "JPEG: the XMP packet of " + std::to_string(Params.XMPInfo.size()) +
                " bytes exceeds one segment (65533 bytes)";
      return false;
    }
    list.AddMarker(kAPP1, block.data(), uint16_t(block.size()));
  }

  Out.resize(size_t(list.Count()));
  for (int32_t i = 0; i < list.Count(); ++i) {
    // The library would fail half-way through the file on such a segment.
    if (list.MarkerLength(i) > IEMaxSegmentPayload) {
      Failure = "JPEG: a kept segment of " + std::to_string(list.MarkerLength(i)) +
                " bytes exceeds one segment (65533 bytes)";
      return false;
    }
    Out[size_t(i)].type = list.MarkerType(i);
    Out[size_t(i)].data.assign(list.MarkerData(i), list.MarkerData(i) + list.MarkerLength(i));
  }
  sortMarkers(Out);
  return true;
}

}  // namespace ie::detail::jpeg

using namespace ie::detail::jpeg;

void IEWriteJPEG(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress) {
  setLastFailure({});
  if (!Bitmap || Bitmap->IsEmpty()) {
    setLastFailure("JPEG: no image to write");
    ie::detail::setAborted(Progress);
    return;
  }
  // Metadata that cannot be stored fails the write before a byte is written,
  // instead of leaving a file without it.
  std::vector<Marker> markers;
  std::string failure;
  if (!rebuildMarkers(Params, markers, failure)) {
    setLastFailure(failure);
    ie::detail::setAborted(Progress);
    return;
  }
  EncodeOptions o;
  o.colorSpace = Params.JPEGColorSpace;
  o.quality = Params.JPEGQuality;
  o.dctMethod = Params.JPEGDCTMethod;
  o.chromaSubsampling = Params.JPEGChromaSubsampling;
  o.optimalHuffman = Params.JPEGOptimalHuffman;
  o.smoothing = Params.JPEGSmoothing;
  o.progressive = Params.JPEGProgressive;
  o.dpiX = Params.DpiX;
  o.dpiY = Params.DpiY;
  o.markers = markers;
  bool localAbort = false;
  bool* abort = Progress.AbortFlag ? Progress.AbortFlag : &localAbort;
  try {
    encode(Stream, *Bitmap, o, Progress);
  } catch (const std::exception& e) {
    setLastFailure(e.what());
    throw;
  }
  if (*abort && lastFailure().empty()) setLastFailure("JPEG: the stream could not be written whole");
}
