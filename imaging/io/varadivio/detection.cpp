// Content detection: the type of a stream from its bytes, and of a file from
// its bytes reconciled with its extension.
#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <span>

#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/bmpfilt/dib.h"
#include "imaging/formats/iedicom.h"
#include "imaging/formats/iej2000.h"
#include "imaging/formats/iepsd.h"
#include "imaging/formats/ieraw.h"
#include "imaging/formats/ietgafil.h"
#include "imaging/formats/iewic.h"
#include "imaging/formats/pcxfilter.h"
#include "imaging/formats/pngfilt.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/formats/tiffilt/internal.h"
#include "imaging/io/varadivio/file_types.h"
#include "imaging/io/varadivio/internal.h"

namespace {

namespace ft = ie::fileType;

// The registry entry a file's name points to: its extension's, or for a name
// the component also saves and loads a registered type under (a Targa ".win"),
// that type's.
const TIEFileFormatInfo* entryNamedBy(const std::string& FileName) {
  const std::string ext = IEExtractFileExtW(FileName, true);
  if (const TIEFileFormatInfo* entry = IEFileFormatGetInfoByExt(ext)) return entry;
  const ie::detail::FileTypeRow* row = ie::detail::rowLoadedAs(ext);
  return row && row->registration != ie::detail::Registration::never ? IEFileFormatGetInfo(row->type) : nullptr;
}

}  // namespace

bool IEIsAVI(TStream& Stream) noexcept {
  ie::KeepStreamPosition keep(Stream);
  std::array<uint8_t, 12> h{};  // "RIFF", the chunk size, the form type
  return ie::detail::readPrefix(Stream, h) && std::memcmp(h.data(), "RIFF", 4) == 0 &&
         std::memcmp(h.data() + 8, "AVI ", 4) == 0;
}

TIOFileType IEFindStreamType(TStream& Stream) {
  ie::KeepStreamPosition keep(Stream);
  if (keep.start() < 0) return 0;
  // A probe that says no has found no failure: what one records on the way
  // (the camera raw probe names what it missed) is not the operation's reason.
  ie::detail::FailureSlot& slot = ie::detail::failureSlot();
  const ie::detail::FailureSlot::Mark before = slot.mark();
  struct Forget {
    ie::detail::FailureSlot& slot;
    ie::detail::FailureSlot::Mark mark;
    ~Forget() { slot.forgetSince(mark); }
  } forget{slot, before};
  TIOFileType result = 0;
  try {
    // The size in 64 bits: in 32 a stream past 2 GiB would read as negative and fail every size test.
    const int64_t size = Stream.Size();
    for (const ie::detail::DetectionStep& step : ie::detail::detectionOrder()) {
      const ie::detail::ContentProbe test = step.test ? step.test : ie::detail::fileTypeRow(step.type)->probe;
      ie::KeepStreamPosition each(Stream);
      if (test(Stream, size)) {
        result = step.type;
        break;
      }
    }
    if (result == 0 && IEFileFormats) {
      // Only external formats answer here: the built-in entries' tests say no.
      for (int i = 0; i < IEFileFormats->Count() && result == 0; ++i) {
        const auto* info = static_cast<const TIEFileFormatInfo*>(IEFileFormats->Get(i));
        if (!info->TryFunction) continue;
        Stream.SetPosition(keep.start());
        if (info->TryFunction(Stream, info->FileType)) result = info->FileType;
      }
      Stream.SetPosition(keep.start());
    }
    if (result == 0 && ie::detail::fileTypeRow(ft::CameraRAW)->probe(Stream, size)) result = ft::CameraRAW;
  } catch (...) {
    // Whatever matched before the failure stands; the guard restores the position.
  }
  return result;
}

namespace {

// Formats that no reader here takes, by the signature they begin with, so
// that such a file is named for what it is rather than called unknown.
// Each signature is tested on the first kHeadBytes bytes (fewer when the
// stream is shorter).
constexpr size_t kHeadBytes = 64;
using Head = std::span<const uint8_t>;

bool at(Head h, size_t offset, const char* text) {
  const size_t n = std::strlen(text);
  return h.size() >= offset + n && std::memcmp(h.data() + offset, text, n) == 0;
}
uint32_t be32(Head h, size_t offset) {
  return uint32_t(h[offset]) << 24 | uint32_t(h[offset + 1]) << 16 | uint32_t(h[offset + 2]) << 8 | h[offset + 3];
}

// An ISO base media file ("ftyp" box first) that lists one of Brands as its
// major or a compatible brand.
bool mediaFileOf(Head h, std::initializer_list<const char*> brands) {
  if (!at(h, 4, "ftyp")) return false;
  const size_t end = std::min<size_t>(be32(h, 0), h.size());
  for (size_t offset = 8; offset + 4 <= end; offset += offset == 8 ? 8 : 4)  // the minor version after the major
    for (const char* brand : brands)
      if (at(h, offset, brand)) return true;
  return false;
}

// An OS/2 icon or pointer: the two letters, then a bitmap file header whose
// info header (at 14) is one of OS/2's sizes, 12 to 64 bytes.
bool os2IconOf(Head h, const char* letters) {
  if (!at(h, 0, letters) || h.size() < 18) return false;
  const uint32_t infoSize = uint32_t(h[14]) | uint32_t(h[15]) << 8 | uint32_t(h[16]) << 16 | uint32_t(h[17]) << 24;
  return infoSize >= 12 && infoSize <= 64;
}

bool isSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const struct {
  const char* why;
  bool (*matches)(Head);
} kUnreadFormats[] = {
    {"WebP files are not read", [](Head h) { return at(h, 0, "RIFF") && at(h, 8, "WEBP"); }},
    {"AVIF files are not read", [](Head h) { return mediaFileOf(h, {"avif", "avis"}); }},
    {"HEIF files are not read",
     [](Head h) { return mediaFileOf(h, {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"}); }},
    {"JPEG XL files are not read",
     [](Head h) {
       return (h.size() >= 2 && h[0] == 0xFF && h[1] == 0x0A) || (at(h, 4, "JXL ") && be32(h, 0) == 12);
     }},
    {"DDS files are not read", [](Head h) { return at(h, 0, "DDS ") && h.size() >= 8 && h[4] == 124 && h[5] == 0; }},
    {"QOI files are not read", [](Head h) { return at(h, 0, "qoif"); }},
    {"PFM files are not read",
     [](Head h) { return (at(h, 0, "PF") || at(h, 0, "Pf")) && h.size() >= 3 && isSpace(h[2]); }},
    {"OpenEXR files are not read",
     [](Head h) { return h.size() >= 4 && h[0] == 0x76 && h[1] == 0x2F && h[2] == 0x31 && h[3] == 0x01; }},
    // An OS/2 bitmap array holds several bitmaps (one per screen), each behind
    // a header of its own.
    {"BMP: OS/2 bitmap arrays (\"BA\") are not read", [](Head h) { return at(h, 0, "BA"); }},
    {"ICO: OS/2 colour icons (\"CI\") are not read", [](Head h) { return os2IconOf(h, "CI"); }},
    {"ICO: OS/2 icons (\"IC\") are not read", [](Head h) { return os2IconOf(h, "IC"); }},
    {"CUR: OS/2 colour pointers (\"CP\") are not read", [](Head h) { return os2IconOf(h, "CP"); }},
    {"CUR: OS/2 pointers (\"PT\") are not read", [](Head h) { return os2IconOf(h, "PT"); }},
};

}  // namespace

std::string ie::detail::unreadFormat(TStream& Stream) noexcept {
  ie::KeepStreamPosition keep(Stream);
  std::array<uint8_t, kHeadBytes> bytes{};
  int64_t got = 0;
  try {
    got = Stream.Read(bytes.data(), int64_t(bytes.size()));
  } catch (...) {
    return {};
  }
  const Head head(bytes.data(), size_t(std::max<int64_t>(got, 0)));
  for (const auto& format : kUnreadFormats)
    if (format.matches(head)) return format.why;
  return {};
}

std::string ie::detail::whyUnrecognised(TStream& Stream) noexcept {
  for (std::string (*why)(TStream&) noexcept : {ie::detail::tiff::whyNotReadable, ie::detail::bmp::whyNotPnm})
    if (std::string text = why(Stream); !text.empty()) return text;
  return unreadFormat(Stream);
}

TIOFileType IEFindFileType(const std::string& FileName, bool Verify) {
  if (FileName.empty() || !IEFileExistsW(FileName)) return 0;
  TIOFileType result = 0;
  try {
    TIEWideFileStream file(FileName, 0x20);
    result = IEFindStreamType(file);
  } catch (...) {
    result = 0;  // unreadable: nothing recognised
  }
  const TIEFileFormatInfo* entry = entryNamedBy(FileName);
  // A camera raw file is a TIFF structure named for its camera.
  if (entry && entry->FileType == ft::CameraRAW && result == ft::TIFF) result = ft::CameraRAW;
  if (entry && !entry->InternalFormat) return entry->FileType;
  if (Verify && result != 0) {
    if (!entry)
      result = 0;
    else if (result == ft::ICO || result == ft::CUR)
      result = entry->FileType;  // icons and cursors share their layout: the name decides
    else if (entry->FileType != result)
      result = 0;
  }
  return result;
}
