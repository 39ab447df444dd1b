// IEWriteJPEG: the encode core driven from the image parameter record, with
// the metadata segments (Photoshop resolution, IPTC, EXIF, XMP) made from the
// record's fields so that what the caller changed is what the file holds,
// and what it did not change stays as it was read.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>

#include "imaging/core/iedpi.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/jpegfilt/internal.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/varadivio.h"

namespace ie::detail::jpeg {
namespace {

constexpr uint8_t kAPP1 = 0xE1, kAPP13 = 0xED;

int32_t effectiveDpi(int32_t dpi, int32_t fallback) { return dpi != 0 ? dpi : fallback; }

void putU32BE(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

uint32_t getU32BE(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Photoshop's image resources: "8BIM" (or one of the older signatures), a
// 16-bit ID, a Pascal-string name padded to an even length, a 32-bit size,
// then the data, padded to an even length.
constexpr size_t kResourceFixed = 4 + 2 + 4;  // signature, ID, size (the name comes between)

// Where the name of the resource whose ID ends at Pos ends (the size field
// starts there), or 0 when the name runs past Size.
size_t afterName(const uint8_t* data, size_t size, size_t pos) {
  if (pos >= size) return 0;
  size_t name = 1 + size_t(data[pos]);
  if (name % 2) ++name;
  return pos + name <= size ? pos + name : 0;
}

// Photoshop keeps its own resolution in the image resource 0x03ED of APP13
// (16 bytes); it is set to the resolution the JFIF header gets, or viewers
// that prefer it would show another size. The first such resource found is
// the one; every read stays inside the segment.
void updateApp13Resolution(TIEMarkerList& list, int32_t dpiX, int32_t dpiY) {
  const int32_t index = list.IndexOf(kAPP13);
  if (index < 0) return;
  uint8_t* data = list.MarkerData(index);
  const size_t size = list.MarkerLength(index);
  static constexpr uint8_t kResource[6] = {'8', 'B', 'I', 'M', 0x03, 0xED};
  size_t at = 0;
  while (at + sizeof kResource <= size && std::memcmp(data + at, kResource, sizeof kResource) != 0) ++at;
  if (at + sizeof kResource > size) return;
  const size_t sizeField = afterName(data, size, at + sizeof kResource);
  if (sizeField == 0 || sizeField + 4 > size) return;
  const uint32_t length = getU32BE(data + sizeField);
  const size_t pos = sizeField + 4;
  if (length < 16 || pos + 16 > size) return;
  uint8_t* r = data + pos;
  // 16.16 fixed point per inch, width and height in inches.
  putU32BE(r, uint32_t(dpiX) << 16);
  r[4] = 0, r[5] = 1, r[6] = 0, r[7] = 1;
  putU32BE(r + 8, uint32_t(dpiY) << 16);
  r[12] = 0, r[13] = 1, r[14] = 0, r[15] = 1;
}

struct Resource {
  size_t start, end;  // the whole resource, its padding included
  uint16_t id;
};

constexpr char kPhotoshopHeader[] = "Photoshop 3.0";  // and its zero byte
constexpr size_t kPhotoshopHeaderLength = sizeof kPhotoshopHeader;

// The resources of a Photoshop APP13 payload; false when it is not one, or
// when a resource runs past its end (the block goes on in another segment).
bool photoshopResources(const uint8_t* data, size_t size, std::vector<Resource>& out) {
  out.clear();
  if (size < kPhotoshopHeaderLength || std::memcmp(data, kPhotoshopHeader, kPhotoshopHeaderLength) != 0) return false;
  static constexpr const char* kSignatures[] = {"8BIM", "MeSa", "PHUT", "AgHg", "DCSR"};
  size_t pos = kPhotoshopHeaderLength;
  while (pos < size) {
    // Zero bytes after the last resource are padding.
    if (std::all_of(data + pos, data + size, [](uint8_t b) { return b == 0; })) break;
    if (size - pos < kResourceFixed + 2) return false;
    if (std::none_of(std::begin(kSignatures), std::end(kSignatures),
                     [&](const char* sig) { return std::memcmp(data + pos, sig, 4) == 0; }))
      return false;
    const auto id = uint16_t(data[pos + 4] << 8 | data[pos + 5]);
    const size_t sizeField = afterName(data, size, pos + 6);
    if (sizeField == 0 || sizeField + 4 > size) return false;
    uint64_t end = uint64_t(sizeField) + 4 + getU32BE(data + sizeField);
    if (end % 2) ++end;
    // The last resource may lack its padding byte.
    if (end > size + 1 || (end == size + 1 && (getU32BE(data + sizeField) % 2) == 0)) return false;
    end = std::min<uint64_t>(end, size);
    out.push_back(Resource{pos, size_t(end), id});
    pos = size_t(end);
  }
  return true;
}

// The IPTC resource (0x0404) of the APP13 segment replaced by Block's (the
// payload IPTCInfo.SaveToBuffer makes with the Photoshop header; empty: the
// resource is removed), every other resource kept as it was.
bool replaceIptc(TIEMarkerList& list, const std::vector<uint8_t>& block, std::string& failure) {
  const int32_t index = list.IndexOf(kAPP13);
  auto store = [&](const std::vector<uint8_t>& payload, int32_t at) {
    if (payload.size() > size_t(IEMaxSegmentPayload)) {
      failure = "JPEG: the Photoshop block with the IPTC data, " + std::to_string(payload.size()) +
                " bytes, exceeds one segment (65533 bytes)";
      return false;
    }
    if (at >= 0)
      list.SetMarker(at, kAPP13, payload.data(), uint16_t(payload.size()));
    else
      list.AddMarker(kAPP13, payload.data(), uint16_t(payload.size()));
    return true;
  };
  if (index < 0) return block.empty() || store(block, -1);
  const uint8_t* data = list.MarkerData(index);
  const size_t size = list.MarkerLength(index);
  std::vector<Resource> resources;
  if (!photoshopResources(data, size, resources)) {
    // Nothing to write: a segment that cannot be taken apart stays as it is.
    if (block.empty() && !(size > 0 && data[0] == 0x1C)) return true;
    // A bare IPTC block holds nothing but the datasets.
    if (size > 0 && data[0] == 0x1C) {
      if (block.empty()) {
        list.DeleteMarker(index);
        return true;
      }
      return store(block, index);
    }
    failure = "JPEG: the APP13 segment is not a Photoshop block whose IPTC data can be replaced alone";
    return false;
  }
  std::vector<uint8_t> payload(data, data + kPhotoshopHeaderLength);
  const auto iptc = block.size() > kPhotoshopHeaderLength ? block.begin() + kPhotoshopHeaderLength : block.end();
  bool placed = false;
  size_t kept = 0;
  for (const Resource& r : resources) {
    if (r.id == 0x0404) {
      if (!placed) payload.insert(payload.end(), iptc, block.end());
      placed = true;
      continue;
    }
    payload.insert(payload.end(), data + r.start, data + r.end);
    if ((r.end - r.start) % 2) payload.push_back(0);
    ++kept;
  }
  if (!placed) payload.insert(payload.end(), iptc, block.end());
  if (kept == 0 && block.empty()) {
    list.DeleteMarker(index);
    return true;
  }
  return store(payload, index);
}

int32_t firstApp1(const TIEMarkerList& list, bool (*is)(const uint8_t*, int32_t)) {
  for (int32_t i = 0; i < list.Count(); ++i)
    if (list.MarkerType(i) == kAPP1 && is(list.MarkerData(i), list.MarkerLength(i))) return i;
  return -1;
}

bool isExif(const uint8_t* data, int32_t size) { return IEIsEXIFMarker(data, size); }
bool isXmp(const uint8_t* data, int32_t size) { return IEFindXMPPacket(data, size) != nullptr; }

}  // namespace

bool rebuildMarkers(TIOParamsVals& Params, std::vector<Marker>& Out, std::string& Failure) {
  Out.clear();
  TIEMarkerList list;
  list.Assign(&Params.JPEGMarkers);
  updateApp13Resolution(list, effectiveDpi(Params.DpiX, IEDefaultDpiX), effectiveDpi(Params.DpiY, IEDefaultDpiY));

  if (Params.IPTCInfo.Modified || (Params.IPTCInfo.Count() > 0 && Params.JPEGMarkers.Count() == 0)) {
    std::vector<uint8_t> block;
    Params.IPTCInfo.SaveToBuffer(block, true);
    if (!replaceIptc(list, block, Failure)) return false;
  }

  if (Params.EXIFPresent) {
    // The block read with the picture is edited, so that every tag the record does not model stays.
    const int32_t index = firstApp1(list, isExif);
    std::span<const uint8_t> read;
    if (index >= 0) read = std::span<const uint8_t>(list.MarkerData(index), size_t(list.MarkerLength(index)));
    std::vector<uint8_t> block;
    bool changed = false;
    if (!exifPayloadForRecord(read, Params, block, changed, Failure)) return false;
    if (index < 0)
      list.AddMarker(kAPP1, block.data(), uint16_t(block.size()));
    else if (changed)
      list.SetMarker(index, kAPP1, block.data(), uint16_t(block.size()));
    // The record now stands for the block written, as it stands for the segments.
    Params.KeepEXIFAsRead(block);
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

  // By type, ICC chunks in sequence, the EXIF segment first among the APP1 segments, and segments of one
  // kind in their order (a Photoshop block split over several APP13 segments stays whole).
  list.SortMarkers();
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
  // The record holds what is written: the rebuilt segments in the order they are written.
  Params.JPEGMarkers.Assign(&list);
  return true;
}

}  // namespace ie::detail::jpeg

using namespace ie::detail::jpeg;

void IEWriteJPEG(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress) {
  const ie::detail::FailureScope operation;
  if (!Bitmap || Bitmap->IsEmpty()) {
    recordFailure("JPEG: no image to write");
    ie::detail::setAborted(Progress);
    return;
  }
  // Metadata that cannot be stored fails the write before a byte is written,
  // instead of leaving a file without it.
  std::vector<Marker> markers;
  std::string failure;
  if (!rebuildMarkers(Params, markers, failure)) {
    recordFailure(failure);
    ie::detail::setAborted(Progress);
    return;
  }
  EncodeOptions o = encodeOptionsOf(Params);
  o.markers = markers;
  // CMYK rows come from the I/O unit's conversion hook, without the image's
  // profiles: the embedded CMYK profile (or the formula) makes the inks.
  o.toCMYK = [](const uint8_t* BGR, uint8_t* CMYK, int Count) {
    IEConvertColorHook(const_cast<uint8_t*>(BGR), 1, CMYK, 2, Count, nullptr);
  };
  bool localAbort = false;
  bool* abort = Progress.AbortFlag ? Progress.AbortFlag : &localAbort;
  try {
    encode(Stream, *Bitmap, o, Progress);
  } catch (const std::exception& e) {
    recordFailure(e.what());
    throw;
  }
  if (*abort && lastFailure().empty()) recordFailure("JPEG: the stream could not be written whole");
}
