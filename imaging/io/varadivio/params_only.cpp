// Reading a file's or a stream's parameters and metadata without decoding
// its pixels: the reader of the type runs with ParamsOnly set, so the
// component's bitmap, its view and its refresh state stay as they are.
#include <cstdint>
#include <memory>

#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/bmpfilt/metafile.h"
#include "imaging/formats/giffilter.h"
#include "imaging/formats/iedicom.h"
#include "imaging/formats/iej2000.h"
#include "imaging/formats/iepsd.h"
#include "imaging/formats/ieraw.h"
#include "imaging/formats/ietgafil.h"
#include "imaging/formats/iewic.h"
#include "imaging/formats/pcxfilter.h"
#include "imaging/formats/pngfilt.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/io/varadivio/file_types.h"
#include "imaging/io/varadivio/internal.h"

namespace {
constexpr int32_t kReadBufferSize = 8192;
}  // namespace

// The reader of Params->FileType on Stream, with ParamsOnly set: the table's,
// or the registry entry's read procedure for a type the table has none for.
void TVaradIvIO::readParams(TStream& Stream, TIEProgressContext& Progress) {
  if (const ie::detail::FileTypeRow* row = ie::detail::fileTypeRow(Params->FileType); row && row->readParams) {
    if (ie::detail::refusedAsUnread(Stream, row->type)) {
      ie::detail::setAborted(Progress);
      return;
    }
    row->readParams(*this, Stream, Progress);
    if (*Progress.AbortFlag) ie::detail::keepOwnReasons(row->type);
    return;
  }
  if (const TIEFileFormatInfo* info = IEFileFormatGetInfo(Params->FileType); info && info->ReadFunction)
    info->ReadFunction(Stream, IEBitmap, *Params, Progress, true);
}

void TVaradIvIO::LoadParamsFromFile(const std::string& FileName) {
  const ie::detail::FailureScope operation;
  try {
    LoadParamsFromFileAsType(FileName, IEFindFileType(FileName, true));
  } catch (...) {
    if (Params) Params->FileType = 0;
  }
}

void TVaradIvIO::LoadParamsFromFileAsType(const std::string& FileName, TIOFileType FileType) {
  const ie::detail::FailureScope operation;
  Params->FileType = FileType;
  std::unique_ptr<TIEWideFileStream> file;
  std::unique_ptr<TIEBufferedReadStream> buffered;
  try {
    Params->ResetInfo();
    Aborting = true;
    TIEProgressContext progress;
    progress.AbortFlag = &Aborting;
    file = std::make_unique<TIEWideFileStream>(FileName, 0x20);
    buffered = std::make_unique<TIEBufferedReadStream>(*file, kReadBufferSize, IEBufferedReadRelative);
    Aborting = false;
    readParams(*buffered, progress);
  } catch (const std::exception& e) {
    // A file that cannot be opened, or a reader that raised: nothing was read.
    // Aborting is set whatever the reader left in it, so that the failure is
    // not taken for content of an unknown type (type 0 with Aborting clear).
    ie::detail::failureSlot().keep(e.what());
    Aborting = true;
    Params->FileType = 0;
  } catch (...) {
    Aborting = true;
    Params->FileType = 0;
  }
  if (Aborting) Params->FileType = 0;
  Params->FileName = FileName;
  buffered.reset();
  file.reset();
  DoFinishWork();
}

void TVaradIvIO::LoadParamsFromStream(TStream& Stream) {
  const ie::detail::FailureScope operation;
  try {
    LoadParamsFromStreamAsType(Stream, IEFindStreamType(Stream));
  } catch (...) {
    if (Params) Params->FileType = 0;
  }
}

void TVaradIvIO::LoadParamsFromStreamAsType(TStream& Stream, TIOFileType FileType) {
  const ie::detail::FailureScope operation;
  std::unique_ptr<TIEBufferedReadStream> buffered;
  Aborting = true;  // until the reader runs
  try {
    buffered = std::make_unique<TIEBufferedReadStream>(Stream, kReadBufferSize, IEBufferedReadRelative);
    Params->FileType = FileType;
    Params->ResetInfo();
    Aborting = false;
    TIEProgressContext progress;
    progress.AbortFlag = &Aborting;
    readParams(*buffered, progress);
  } catch (const std::exception& e) {
    // A failure, as for a file: not to be taken for an unknown type.
    ie::detail::failureSlot().keep(e.what());
    Aborting = true;
    Params->FileType = 0;
  } catch (...) {
    Aborting = true;
    Params->FileType = 0;
  }
  buffered.reset();
  if (Aborting) Params->FileType = 0;
  DoFinishWork();
}
