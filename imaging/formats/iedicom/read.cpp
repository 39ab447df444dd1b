// Reading DICOM files (PS 3.10 file format, PS 3.5 data encoding): every data
// element into the record's tag list, then one frame of the pixel data.
//
// Sequences and items are walked into, so that nested elements are listed
// too; only elements outside every sequence describe the image, so that an
// icon image sequence cannot pass its rows, columns or pixel data off as the
// image's own.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "imaging/core/ravovirov/streams.h"
#include "imaging/formats/iedicom/internal.h"
#include "imaging/formats/iej2000.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/plain_bitmap.h"
#include "imaging/formats/raster_support.h"
#include "imaging/io/ioparams.h"
#include "imaging/proc/varadivproc.h"
#include "platform/bytereader.h"

namespace ie::detail::dicom {
namespace {

constexpr const char* kImplicitLE = "1.2.840.10008.1.2";
constexpr const char* kExplicitLE = "1.2.840.10008.1.2.1";
// The only syntax that turns off m_.littleEndian; any other text, known or not, leaves
// little-endian order.
constexpr const char* kExplicitBE = "1.2.840.10008.1.2.2";
// These five are the compressed syntaxes that decodePixels accepts. Encapsulated data under any
// other UID is refused there.
constexpr const char* kJpegBaseline = "1.2.840.10008.1.2.4.50";
constexpr const char* kJpegLossless = "1.2.840.10008.1.2.4.57";
constexpr const char* kJpegLosslessSV1 = "1.2.840.10008.1.2.4.70";
constexpr const char* kJpeg2000 = "1.2.840.10008.1.2.4.91";
constexpr const char* kRle = "1.2.840.10008.1.2.5";

// Explicit VRs with a 32-bit length after two reserved bytes (PS 3.5 7.1.2).
bool hasLongLength(const char vr[2]) {
  static const char* const kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};
  for (const char* l : kLong)
    if (vr[0] == l[0] && vr[1] == l[1]) return true;
  return false;
}

// Bytes of one binary number of this VR. Text and the rest count as 1, and the 8 of FD keeps
// useElement from making an integer of it.
int unitSize(const std::string& vr) {
  if (vr == "SS" || vr == "US") return 2;
  if (vr == "UL" || vr == "SL" || vr == "FL") return 4;
  if (vr == "FD") return 8;
  return 1;
}

// Values are padded to an even length, UIDs with a zero byte and text with a space. The RLE UID
// has 19 characters and is stored as 20 bytes; unless trimmed it would not equal kRle.
std::string valueText(const std::vector<uint8_t>& v) {
  std::string s(v.begin(), v.end());
  while (!s.empty() && (s.back() == '\0' || s.back() == ' ')) s.pop_back();
  return s;
}

// Serves a single read. read() walks the elements and useElement() gathers the image description
// in m_; the top-level pixel data element ends the walk and starts decodePixels(), which picks the
// frame and a decoder. The description must therefore stand before the pixel data, as the
// ascending tag order of DICOM puts it. Failures come back as false through fail().
class Reader {
 public:
  Reader(TStream& stream, TIOParamsVals& params, TIEBitmap* bitmap, TIEProgressContext& progress, bool paramsOnly)
      : buffered_(stream, 8192, true), in_(buffered_), params_(params), bitmap_(bitmap), progress_(progress),
        paramsOnly_(paramsOnly) {}
  bool read();

 private:
  void useElement(uint16_t group, uint16_t element, const std::string& vr, const std::vector<uint8_t>& value);
  bool decodePixels();
  bool decodeUncompressed();
  bool decodeEncapsulated(const std::vector<uint8_t>& fragment);
  bool decodeRle(const std::vector<uint8_t>& fragment);
  bool decodeLossless(const std::vector<uint8_t>& fragment);
  bool allocate(TIEPixelFormat pf);
  // row counts finished rows, from 1 to m_.rows. The callback runs only when the whole percentage
  // changes, not for each row.
  void report(int row) {
    if (!progress_.Progress || m_.rows <= 0) return;
    const int percent = int(std::trunc(double(row) / m_.rows * 100));
    if (percent != lastPercent_) progress_.Progress(progress_.Sender, lastPercent_ = percent);
  }

  // The stream from its position on (positions count from there), through a read-ahead buffer.
  TIEBufferedReadStream buffered_;
  // Reads through buffered_, so it has to stay declared after it: members are constructed in the
  // order of declaration.
  vep::detail::StreamByteReader in_;
  TIOParamsVals& params_;
  TIEBitmap* bitmap_;
  TIEProgressContext& progress_;
  bool paramsOnly_;
  PixelModule m_;
  // Starts below 0 so that a first report of 0 percent still goes out.
  int lastPercent_ = -1;
};

// Takes one top-level element into m_. An element that is repeated overwrites the earlier value,
// except that bytesPerSample only grows. A numeric field whose value is empty or holds several
// numbers becomes 0.
void Reader::useElement(uint16_t group, uint16_t element, const std::string& vr, const std::vector<uint8_t>& value) {
  // A single value of 1, 2 or 4 bytes is also a number.
  uint32_t number = 0;
  const int unit = unitSize(vr);
  if (int(value.size()) == unit && unit <= 4 && unit != 3) {
    for (int i = 0; i < unit; ++i) {
      // i counts from the lowest byte. 512 is stored as 00 02 in little-endian order and as 02 00
      // in big-endian order; both give 512 here.
      const int at = m_.littleEndian ? i : unit - 1 - i;
      number |= uint32_t(value[size_t(at)]) << (8 * i);
    }
  }
  if (group == 0x0002 && element == 0x0010) {
    m_.transferSyntax = valueText(value);
    // Takes effect with the next element outside group 0002, whose header and value read() and
    // this method then take in the new order.
    m_.littleEndian = m_.transferSyntax != kExplicitBE;
    return;
  }
  if (group != 0x0028) return;
  const std::string text = valueText(value);
  switch (element) {
    case 0x0002: m_.samples = int(number); break;
    case 0x0004: m_.photometric = text; break;
    case 0x0006: m_.planar = int(number); break;
    // The frame count is text, not a binary number. Anything below 1 becomes 1, so there is a
    // frame to choose in any case.
    case 0x0008: m_.frames = std::max(1, int(IEStrToIntDefA(IETrimA(text), 1))); break;
    case 0x0010: m_.rows = int(number); break;
    case 0x0011: m_.columns = int(number); break;
    case 0x0100:
      m_.bitsAllocated = int(number);
      m_.bytesPerSample = std::max(m_.bytesPerSample, (m_.bitsAllocated + 7) / 8);
      // Bits allocated and bits stored stand in for each other until both have been seen. With 16
      // allocated, 16 are taken as stored, and an element 0101 of 12 then replaces that.
      if (m_.bitsStored == 0) m_.bitsStored = m_.bitsAllocated;
      break;
    case 0x0101:
      m_.bitsStored = int(number);
      m_.bytesPerSample = std::max(m_.bytesPerSample, (m_.bitsStored + 7) / 8);
      if (m_.bitsAllocated == 0) m_.bitsAllocated = m_.bitsStored;
      break;
    case 0x0103: m_.signedSamples = int(number); break;
    case 0x1050:
      m_.windowCentre = IEDICOMParseDecimal(text, -1);
      // A centre of 0 is kept as -1, the same number that is passed to the parser above.
      if (m_.windowCentre == 0) m_.windowCentre = -1;
      break;
    case 0x1051: m_.windowWidth = IEDICOMParseDecimal(text, -1); break;
    case 0x1052: m_.intercept = IEDICOMParseDecimal(text, -1); break;
    // A slope that is empty or no number leaves the samples unscaled (1): read
    // as -1 it would show the picture as its own negative.
    case 0x1053: m_.slope = IEDICOMParseDecimal(text, 1); break;
    default: break;
  }
}

bool Reader::read() {
  // A 128-byte preamble and "DICM" come first, or the elements start at once.
  uint8_t head[132];
  // If the first 132 bytes cannot be read or lack the mark, reading starts over at byte 0, so a
  // file shorter than the preamble gets its chance too. With the mark the elements begin at byte
  // 132.
  if (!(in_.readRaw(head, 132) && std::memcmp(head + 128, "DICM", 4) == 0) && !in_.seek(0))
    return fail("cannot return to the start");
  struct Open {
    int64_t end;  // -1: ends at its delimitation item
    bool item;
    bool fragments;  // nested encapsulated pixel data: its items hold bytes, not elements
  };
  // The sequences and items around the current position, innermost last. While it is empty, an
  // element belongs to the image itself.
  std::vector<Open> open;
  std::vector<uint8_t> value;
  while (in_.position() < in_.end()) {
    while (!open.empty() && open.back().end >= 0 && in_.position() >= open.back().end) open.pop_back();
    // Tag and length form. The last four bytes are either a VR with a 16-bit length, or a VR with
    // two reserved bytes and the length still to come, or a plain 32-bit length.
    uint8_t e[8];
    if (!in_.readRaw(e, 8)) return fail("an element at byte %lld is cut short", (long long)in_.position());
    uint16_t group = uint16_t(e[0] | e[1] << 8), element = uint16_t(e[2] | e[3] << 8);
    // Group 0002 is little-endian in every file, so it is tested before swapping. In a big-endian
    // file the bytes 00 08 first read as 0x0800 and are swapped to group 0x0008.
    const bool bigEndian = !m_.littleEndian && group != 0x0002;
    if (bigEndian) {
      group = uint16_t(group >> 8 | group << 8);
      element = uint16_t(element >> 8 | element << 8);
    }
    std::string vr = IEDICOMDictionary(group, element);
    uint32_t length = 0;
    // Decided for each element by its bytes, not by the transfer syntax: two capital letters after
    // the tag are a VR. An implicit length of 512 has the bytes 00 02 there and is not taken for
    // one.
    const bool explicitVR = group == 0x0002 || (e[4] >= 'A' && e[4] <= 'Z' && e[5] >= 'A' && e[5] <= 'Z');
    if (vr != "!!" && explicitVR) {
      const char written[2] = {char(e[4]), char(e[5])};
      // The dictionary's VR is kept even where the file writes another; only "xs" gives way to the
      // written one. The form of the length follows the written VR in both cases.
      if (vr == "xs") vr.assign(written, 2);
      if (hasLongLength(written)) {
        uint8_t l[4];
        if (!in_.readRaw(l, 4)) return fail("an element length at byte %lld is cut short", (long long)in_.position());
        length = bigEndian ? uint32_t(l[0]) << 24 | uint32_t(l[1]) << 16 | uint32_t(l[2]) << 8 | l[3]
                           : uint32_t(l[0]) | uint32_t(l[1]) << 8 | uint32_t(l[2]) << 16 | uint32_t(l[3]) << 24;
      } else {
        length = bigEndian ? uint32_t(e[6] << 8 | e[7]) : uint32_t(e[6] | e[7] << 8);
      }
    } else {
      length = bigEndian ? uint32_t(e[4]) << 24 | uint32_t(e[5]) << 16 | uint32_t(e[6]) << 8 | e[7]
                         : uint32_t(e[4]) | uint32_t(e[5]) << 8 | uint32_t(e[6]) << 16 | uint32_t(e[7]) << 24;
    }
    const bool topLevel = open.empty();
    // Ends the walk: elements behind the pixel data are not listed. The element's own length is
    // not used, as decodePixels tells from the first bytes whether items follow.
    if (topLevel && group == 0x7FE0 && element == 0x0010) {
      // Handed over before any decoding, so that a call for the parameters alone gets them and
      // they stand even if the picture is refused.
      params_.BitsPerSample = m_.bitsStored;
      params_.SamplesPerPixel = m_.samples;
      params_.Width = params_.OriginalWidth = m_.columns;
      params_.Height = params_.OriginalHeight = m_.rows;
      params_.SetImageCount(m_.frames);
      params_.DICOMTags.AddTag(group, element, vr, nullptr, -1);
      return paramsOnly_ || !bitmap_ || decodePixels();
    }
    const bool undefined = length == 0xFFFFFFFFu;
    if (group == 0xFFFE && (element == 0xE00D || element == 0xE0DD)) {
      // A delimitation item closes the innermost open item or sequence.
      const bool item = element == 0xE00D;
      while (!open.empty()) {
        // Containers of known length and of the other kind are closed on the way. With a sequence
        // and an item open, both of undefined length, a sequence delimiter closes the item first
        // and then the sequence.
        const bool match = open.back().end < 0 && open.back().item == item;
        open.pop_back();
        if (match) break;
      }
      params_.DICOMTags.AddTag(group, element, vr, nullptr, -1);
      continue;
    }
    // Such an item is read below as a plain value. Taken as a container, its compressed bytes
    // would be parsed as elements.
    const bool fragment = group == 0xFFFE && element == 0xE000 && !open.empty() && open.back().fragments;
    // An element of any VR with undefined length is walked into as well, since its end shows only
    // in a delimitation item.
    if (!fragment && (vr == "SQ" || (group == 0xFFFE && element == 0xE000) || undefined)) {
      // A container: what it holds follows as ordinary elements.
      if (!undefined && length > uint64_t(in_.remaining())) length = uint32_t(in_.remaining());
      // The end counts from behind the header. The length was first cut to what the stream holds,
      // so an end cannot lie past the stream.
      open.push_back({undefined ? -1 : in_.position() + int64_t(length), group == 0xFFFE,
                      group == 0x7FE0 && element == 0x0010});
      params_.DICOMTags.AddTag(group, element, vr, nullptr, -1);
      continue;
    }
    if (length > uint64_t(in_.remaining())) {
      // A value past the end: listed without its bytes, and nothing follows it.
      params_.DICOMTags.AddTag(group, element, vr, nullptr, -1);
      break;
    }
    if (!in_.block(length, value)) return fail("cannot read %u bytes at byte %lld", length, (long long)in_.position());
    // Must come before AddTag, which is handed the bytes by std::move.
    if (topLevel) useElement(group, element, vr, value);
    params_.DICOMTags.AddTag(group, element, vr, std::move(value));
    // A vector that was moved from has unspecified contents; this makes it empty again for the
    // next element.
    value.clear();
  }
  params_.SetImageCount(m_.frames);
  // No pixel data: the elements are all there is.
  return paramsOnly_ || !bitmap_ || fail("no pixel data");
}

// Gives the bitmap the frame's size. Every decoder here but the JPEG and JPEG 2000 path goes
// through it, so the size checks are kept in one place.
bool Reader::allocate(TIEPixelFormat pf) {
  if (m_.columns <= 0 || m_.rows <= 0) return fail("an image of %dx%d", m_.columns, m_.rows);
  // Multiplied in 64 bits: 65535 x 65535 is 4294836225, more than an int holds.
  if (int64_t(m_.columns) * m_.rows > ie::maxDecodePixels)
    return fail("%dx%d pixels exceed the limit of %lld", m_.columns, m_.rows, (long long)ie::maxDecodePixels);
  if (bitmap_->HasAlphaChannel()) bitmap_->RemoveAlphaChannel(false, 0);
  if (!bitmap_->Allocate(m_.columns, m_.rows, pf)) return fail("cannot allocate %dx%d pixels", m_.columns, m_.rows);
  return true;
}

bool Reader::decodePixels() {
  const int frames = std::max(1, m_.frames);
  // A frame number outside the file is not an error: it becomes the first or last frame, and the
  // caller gets the number used through SetImageIndex.
  const int index = std::clamp(params_.ImageIndex, 0, frames - 1);
  params_.SetImageIndex(index);
  const int64_t pixelStart = in_.position();
  uint8_t tag[4] = {};
  // Encapsulated data begins with an item tag, FFFE,E000, whose bytes are FE FF 00 E0. When they
  // are missing, the four bytes are pixels and have to be read again.
  const bool encapsulated = in_.readRaw(tag, 4) && tag[0] == 0xFE && tag[1] == 0xFF && tag[2] == 0x00 && tag[3] == 0xE0;
  const std::string& ts = m_.transferSyntax;
  const bool compressed = ts == kJpegBaseline || ts == kJpegLossless || ts == kJpegLosslessSV1 || ts == kJpeg2000 || ts == kRle;
  if (!encapsulated) {
    if (!in_.seek(pixelStart)) return fail("cannot return to the pixel data");
    if (!compressed) return decodeUncompressed();
    std::vector<uint8_t> rest;
    if (!in_.block(in_.remaining(), rest)) return fail("cannot read the pixel data");
    // A compressed syntax without items: the whole rest is taken as one frame's stream.
    return decodeEncapsulated(rest);
  }
  if (!compressed) return fail("encapsulated pixel data of transfer syntax \"%s\" are not read", ts.c_str());
  // The basic offset table, skipped whole; a frame's offset counts from the first item after it.
  uint32_t tableLength = 0;
  std::vector<uint8_t> table;
  if (!in_.u32(tableLength) || !in_.block(tableLength, table)) return fail("the offset table runs past the end");
  const int64_t firstItem = in_.position();
  if (tableLength > 0) {
    const size_t entries = table.size() / 4;
    // Four bytes for each frame: index 1 uses bytes 4 to 7 of the table.
    if (size_t(index) >= entries) return fail("frame %d is beyond the %zu entries of the offset table", index, entries);
    const uint32_t offset = uint32_t(table[4 * size_t(index)]) | uint32_t(table[4 * size_t(index) + 1]) << 8 |
                            uint32_t(table[4 * size_t(index) + 2]) << 16 | uint32_t(table[4 * size_t(index) + 3]) << 24;
    if (!in_.seek(firstItem + int64_t(offset)) || firstItem + int64_t(offset) > in_.end())
      return fail("frame %d at offset %u lies past the end", index, offset);
  } else {
    // Without offsets each item counts as one frame, so index 2 skips two items. Every tag is
    // checked, so that a bad length is noticed instead of leading into the middle of other data.
    for (int i = 0; i < index; ++i) {
      uint32_t itemTag = 0, length = 0;
      if (!in_.u32(itemTag) || itemTag != 0xE000FFFEu || !in_.u32(length) || !in_.seek(in_.position() + int64_t(length)))
        return fail("item %d of the pixel data is missing", i + 1);
    }
  }
  uint32_t itemTag = 0, length = 0;
  if (!in_.u32(itemTag) || itemTag != 0xE000FFFEu || !in_.u32(length)) return fail("the item of frame %d is missing", index);
  std::vector<uint8_t> fragment;
  if (!in_.block(length, fragment)) return fail("the fragment of frame %d (%u bytes) runs past the end", index, length);
  return decodeEncapsulated(fragment);
}

// Frames lie one behind another without headers, so a frame is found by multiplying. The frame
// number is read back from params_, which decodePixels has to set first.
bool Reader::decodeUncompressed() {
  // A picture is decoded or refused with its reason: never a blank one passed off as read.
  if (m_.bitsAllocated != 8 && m_.bitsAllocated != 16)
    return fail("%d bits allocated per sample are not read", m_.bitsAllocated);
  if (!((m_.samples == 1) || (m_.samples == 3 && m_.bitsAllocated == 8)))
    return fail("%d samples of %d bits are not read", m_.samples, m_.bitsAllocated);
  const int bytes = m_.bitsAllocated / 8;
  const int64_t rowBytes = int64_t(m_.columns) * m_.samples * bytes;
  const int64_t frameBytes = rowBytes * m_.rows;
  if (m_.columns <= 0 || m_.rows <= 0) return fail("an image of %dx%d", m_.columns, m_.rows);
  int64_t skip = 0;
  // A frame may fall short of its last two bytes (odd-length values padded by some writers are not).
  if (__builtin_mul_overflow(frameBytes, int64_t(params_.ImageIndex), &skip) ||
      skip > in_.remaining() || in_.position() + skip + frameBytes > in_.end() + 2 ||
      !in_.seek(std::min(in_.position() + skip, in_.end())))
    return fail("frame %d of %lld bytes does not fit the file", params_.ImageIndex, (long long)frameBytes);
  const TIEPixelFormat pf = m_.samples == 3 ? ie24RGB : bytes == 2 ? ie16g : ie8g;
  if (!allocate(pf)) return false;
  std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
  // Samples of fewer than 8 bits are moved up to fill the byte: with 6 bits stored, 63 becomes
  // 252.
  const int shift = bytes == 1 && m_.bitsStored > 0 && m_.bitsStored < 8 ? 8 - m_.bitsStored : 0;
  auto readRow = [&](std::vector<uint8_t>& r) {
    // Cleared first, so that bytes missing at the end of the data come out as 0 and not as the row
    // before.
    std::fill(r.begin(), r.end(), 0);
    (void)in_.readRaw(r.data(), std::min<int64_t>(int64_t(r.size()), in_.remaining()));
  };
  // Planar data holds all red rows, then all green, then all blue.
  if (m_.samples == 3 && m_.planar == 1) {
    std::vector<uint8_t> plane(size_t(m_.columns));
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < m_.rows; ++y) {
        readRow(plane);
        auto* d = static_cast<uint8_t*>(bitmap_->GetScanline(y));
        // The bitmap keeps blue first: plane 0, red, goes to byte 2 of a pixel and plane 2, blue,
        // to byte 0.
        for (int x = 0; x < m_.columns; ++x) d[3 * x + 2 - c] = uint8_t(plane[size_t(x)] << shift);
        // Rows of three planes are scaled to rows of the image, so the last row of the last plane
        // reports m_.rows.
        report((c * m_.rows + y + 1) / 3);
      }
    return true;
  }
  for (int y = 0; y < m_.rows; ++y) {
    readRow(row);
    auto* d = static_cast<uint8_t*>(bitmap_->GetScanline(y));
    if (pf == ie24RGB) {
      for (int x = 0; x < m_.columns; ++x)
        for (int c = 0; c < 3; ++c) d[3 * x + 2 - c] = uint8_t(row[3 * size_t(x) + size_t(c)] << shift);
    } else if (pf == ie16g) {
      // The two bytes are put together as a number, so the bitmap holds the right value whatever
      // the file's order: 34 12 in little-endian data gives 0x1234.
      auto* w = reinterpret_cast<uint16_t*>(d);
      for (int x = 0; x < m_.columns; ++x)
        w[x] = m_.littleEndian ? uint16_t(row[2 * size_t(x)] | row[2 * size_t(x) + 1] << 8)
                               : uint16_t(row[2 * size_t(x)] << 8 | row[2 * size_t(x) + 1]);
    } else {
      for (int x = 0; x < m_.columns; ++x) d[x] = uint8_t(row[size_t(x)] << shift);
    }
    report(y + 1);
  }
  if (pf == ie16g) {
    // Called after the last row, because both functions work on the whole bitmap.
    IEDICOMWindow16(*bitmap_, m_);
    IEDICOMInvertMono16(*bitmap_, m_);
  } else if (pf == ie8g) {
    IEDICOMInvertMono8(*bitmap_, m_);
  }
  return true;
}

bool Reader::decodeEncapsulated(const std::vector<uint8_t>& fragment) {
  const std::string& ts = m_.transferSyntax;
  if (ts == kRle) return decodeRle(fragment);
  if (ts == kJpegLossless || ts == kJpegLosslessSV1) return decodeLossless(fragment);
  // An early refusal by the size the elements give. The JPEG and JPEG 2000 readers below take the
  // size from their own stream, and it is not compared with rows and columns afterwards.
  if (m_.columns > 0 && m_.rows > 0 && int64_t(m_.columns) * m_.rows > ie::maxDecodePixels)
    return fail("%dx%d pixels exceed the limit of %lld", m_.columns, m_.rows, (long long)ie::maxDecodePixels);
  TBytesStream s(fragment.data(), int64_t(fragment.size()));
  // Takes whatever the inner reader sets, so that params_ keeps the DICOM file's own values.
  TIOParamsVals scratch(nullptr);
  bool aborted = false;
  TIEProgressContext p = progress_;
  // The inner reader reports failure through this local flag; the caller's is left to IEReadDICOM.
  p.AbortFlag = &aborted;
  if (bitmap_->HasAlphaChannel()) bitmap_->RemoveAlphaChannel(false, 0);
  try {
    if (ts == kJpegBaseline)
      IEReadJPEG(s, nullptr, bitmap_, scratch, p, false, false, false, false, true, true, -1, true);
    else
      IEReadJPEG2000(s, bitmap_, scratch, p, false);
  } catch (const std::exception& e) {
    return fail("the %s frame cannot be decoded: %s", ts == kJpegBaseline ? "JPEG" : "JPEG 2000", e.what());
  }
  if (aborted || bitmap_->IsEmpty())
    return fail("the %s frame cannot be decoded", ts == kJpegBaseline ? "JPEG" : "JPEG 2000");
  if (m_.samples == 1) {
    IEDICOMWindow8(*bitmap_, m_);
    IEDICOMInvertMono8(*bitmap_, m_);
  }
  return true;
}

// Each segment holds one byte plane of the frame: red, green and blue for colour, high byte then
// low byte for 16-bit grey. The planes are unpacked one at a time and merged into the bitmap.
bool Reader::decodeRle(const std::vector<uint8_t>& fragment) {
  const bool grey8 = m_.samples == 1 && m_.bitsAllocated == 8;
  const bool grey16 = m_.samples == 1 && m_.bitsAllocated == 16;
  const bool colour = m_.samples == 3 && m_.bitsAllocated == 8;
  if (!grey8 && !grey16 && !colour) return fail("RLE data of %d samples of %d bits are not read", m_.samples, m_.bitsAllocated);
  const uint32_t needed = colour ? 3 : grey16 ? 2 : 1;
  // The header is 16 little-endian 32-bit numbers: the segment count and up to 15 offsets from the
  // start of the fragment.
  if (fragment.size() < 64) return fail("the RLE header is cut short");
  auto le32 = [&](size_t at) {
    return uint32_t(fragment[at]) | uint32_t(fragment[at + 1]) << 8 | uint32_t(fragment[at + 2]) << 16 |
           uint32_t(fragment[at + 3]) << 24;
  };
  const uint32_t count = le32(0);
  // Segments beyond those needed are tolerated and not decoded.
  if (count < needed || count > 15) return fail("%u RLE segments where %u are needed", count, needed);
  // A PackBits repeat of two bytes gives 128 bytes of a plane at most: a
  // frame its fragment could not describe is refused before its planes are
  // allocated (small frames pass anyway).
  constexpr uint64_t kMostBytesPerByte = 64;
  const int64_t pixels = int64_t(m_.columns) * m_.rows;  // sizes and the cap are allocate()'s to refuse
  if (pixels > 0 && pixels <= ie::maxDecodePixels &&
      !raster::plausibleSize(m_.columns, m_.rows, fragment.size(), kMostBytesPerByte))
    return fail("%dx%d pixels cannot come from an RLE fragment of %zu bytes", m_.columns, m_.rows, fragment.size());
  if (!allocate(colour ? ie24RGB : grey16 ? ie16g : ie8g)) return false;
  const size_t planeBytes = size_t(m_.columns) * size_t(m_.rows);
  std::vector<uint8_t> plane(planeBytes);
  for (uint32_t s = 0; s < needed; ++s) {
    const uint32_t begin = le32(4 + 4 * s);
    // A segment ends where the next begins, the last one at the end of the fragment. With two
    // offsets, 64 and 1000, the first segment has 936 bytes.
    const uint32_t end = s + 1 < count ? le32(4 + 4 * (s + 1)) : uint32_t(fragment.size());
    // Offsets below 64 would point into the header. The order of begin and end matters because
    // their unsigned difference is the length for subspan.
    if (begin < 64 || begin > end || end > fragment.size())
      return fail("RLE segment %u (%u to %u) lies outside its %zu-byte fragment", s + 1, begin, end, fragment.size());
    // The plane is used again for every segment; clearing it keeps a short segment from showing
    // bytes of the plane before.
    std::fill(plane.begin(), plane.end(), 0);
    IEDICOMDecodeRLE(std::span<const uint8_t>(fragment).subspan(begin, end - begin), plane);
    for (int y = 0; y < m_.rows; ++y) {
      auto* d = static_cast<uint8_t*>(bitmap_->GetScanline(y));
      const uint8_t* p = plane.data() + size_t(y) * size_t(m_.columns);
      if (colour) {
        for (int x = 0; x < m_.columns; ++x) d[3 * x + 2 - int(s)] = p[x];
      } else if (grey16) {
        auto* w = reinterpret_cast<uint16_t*>(d);
        // The first segment assigns, which clears the old word, and the second adds the low byte:
        // 0x12 and then 0x34 give 0x1234.
        for (int x = 0; x < m_.columns; ++x) w[x] = s == 0 ? uint16_t(p[x] << 8) : uint16_t(w[x] | p[x]);
      } else {
        std::memcpy(d, p, size_t(m_.columns));
      }
      report((int(s) * m_.rows + y + 1) / int(needed));
    }
  }
  // Colour frames are shown as stored, as in every other transfer syntax: a
  // window and MONOCHROME1 concern grey samples only (PS 3.3 C.11.2), and a
  // range stretch would change a colour picture's tones.
  if (grey16) {
    IEDICOMWindow16(*bitmap_, m_);
    IEDICOMInvertMono16(*bitmap_, m_);
  } else if (grey8) {
    IEDICOMWindow8(*bitmap_, m_);
    IEDICOMInvertMono8(*bitmap_, m_);
  }
  return true;
}

// Chosen by the bits stored, not allocated: 12 stored bits give a 16-bit grey picture, 8 or fewer
// an 8-bit one. Colour is limited to 8 bits a sample.
bool Reader::decodeLossless(const std::vector<uint8_t>& fragment) {
  const bool grey8 = m_.samples == 1 && m_.bitsStored <= 8;
  const bool grey16 = m_.samples == 1 && !grey8 && m_.bitsStored <= 16;
  const bool colour = m_.samples == 3 && m_.bitsStored <= 8;
  if (!grey8 && !grey16 && !colour)
    return fail("lossless JPEG of %d samples of %d bits is not read", m_.samples, m_.bitsStored);
  if (m_.columns <= 0 || m_.rows <= 0) return fail("an image of %dx%d", m_.columns, m_.rows);
  LosslessImage image;
  // Makes the decoder refuse a frame of another shape, so the loops below can take exactly rows x
  // columns x samples values from it.
  image.expectWidth = m_.columns;
  image.expectHeight = m_.rows;
  image.expectComponents = m_.samples;
  if (!IEDICOMDecodeLosslessJPEG(fragment, image, &progress_)) return false;
  // Higher precision would lose its top bits in the conversion to bytes. For 16-bit grey,
  // precision may exceed the bits stored.
  if (image.precision > (grey16 ? 16 : 8))
    return fail("lossless JPEG of %d bits where %d bits are stored", image.precision, m_.bitsStored);
  // Only now is the bitmap touched, so a stream that cannot be decoded leaves it as it was.
  if (!allocate(colour ? ie24RGB : grey16 ? ie16g : ie8g)) return false;
  // The decoder gives the rows top first, as the bitmap holds them: no flip.
  const uint16_t* s = image.samples.data();
  for (int y = 0; y < m_.rows; ++y) {
    auto* d = static_cast<uint8_t*>(bitmap_->GetScanline(y));
    if (colour) {
      // In the frame's order (red, green, blue); the library's reorder puts them blue first below.
      for (int x = 0; x < 3 * m_.columns; ++x) d[x] = uint8_t(*s++);
    } else if (grey16) {
      std::memcpy(d, s, size_t(m_.columns) * 2);
      s += m_.columns;
    } else {
      for (int x = 0; x < m_.columns; ++x) d[x] = uint8_t(*s++);
    }
  }
  if (grey16) {
    IEDICOMWindow16(*bitmap_, m_);
    IEDICOMInvertMono16(*bitmap_, m_);
  } else if (grey8) {
    IEDICOMWindow8(*bitmap_, m_);
    IEDICOMInvertMono8(*bitmap_, m_);
  } else {
    IEReorderChannels(bitmap_, "RGB", nullptr, nullptr);
  }
  return true;
}

}  // namespace
}  // namespace ie::detail::dicom

// Needs the 128-byte preamble and the mark. read() also takes files that start with their elements
// at once, so a false here does not mean that IEReadDICOM would refuse the stream.
bool IEIsDICOM(TStream& Stream) noexcept {
  const ie::KeepStreamPosition keep(Stream);
  try {
    uint8_t head[132];
    // A short read counts as no DICOM file; an exception from the stream is answered with false as
    // well, since the function is noexcept.
    return keep.start() >= 0 && Stream.Read(head, 132) == 132 && std::memcmp(head + 128, "DICM", 4) == 0;
  } catch (...) {
    return false;
  }
}

void IEReadDICOM(TStream& Stream, TIOParamsVals& Params, TIEBitmap* Bitmap, TIEProgressContext& Progress,
                 bool ParamsOnly) {
  namespace dicom = ie::detail::dicom;
  const ie::detail::FailureScope operation;
  const ie::detail::PlainBitmap work(Bitmap);
  bool ok = false;
  try {
    // The reader gets the work bitmap, which may be a temporary one standing in for Bitmap.
    ok = dicom::Reader(Stream, Params, work.target(), Progress, ParamsOnly).read();
  } catch (const std::bad_alloc&) {
    ok = dicom::fail("out of memory");
  }
  if (!ok) {
    // Failure is reported through the progress context, not by an exception. Params keeps what was
    // read up to that point, and a temporary picture is not handed over.
    ie::detail::setAborted(Progress);
    return;
  }
  // The temporary stays empty when only parameters were asked for, and Bitmap is then left alone.
  if (TIEBitmap* temporary = work.temporary(); temporary && !temporary->IsEmpty()) {
    // A picture that went through a temporary reaches Bitmap as ie1g or ie24RGB only, so 16-bit
    // grey is converted here.
    if (temporary->GetPixelFormat() != ie1g) temporary->SetPixelFormat(ie24RGB);
    Bitmap->Assign(temporary);
  }
}
