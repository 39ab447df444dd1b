// Content detection: the type of a stream from its bytes, and of a file from
// its bytes reconciled with its extension.
#include <array>
#include <cstring>

#include "imaging/formats/bmpfilt.h"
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
  TIOFileType result = 0;
  try {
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

std::string ie::detail::whyUnrecognised(TStream& Stream) noexcept {
  std::string why = ie::detail::tiff::whyNotReadable(Stream);
  if (!why.empty()) return why;
  ie::KeepStreamPosition keep(Stream);
  std::array<uint8_t, 2> h{};
  // An OS/2 bitmap array holds several bitmaps (one per screen), each behind
  // a header of its own.
  if (readPrefix(Stream, h) && h[0] == 'B' && h[1] == 'A') return "BMP: OS/2 bitmap arrays (\"BA\") are not read";
  return {};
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
