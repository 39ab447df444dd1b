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
#include "imaging/io/varadivio/internal.h"

namespace {
constexpr int32_t kReadBufferSize = 8192;

int32_t clampedSize(TStream& stream) {
  const int64_t size = stream.Size();
  return size > INT32_MAX ? INT32_MAX : int32_t(size);
}
}  // namespace

// The reader of Params->FileType on Stream, with ParamsOnly set.
void TVaradIvIO::readParams(TStream& Stream, TIEProgressContext& Progress) {
  TIOParamsVals& p = *Params;
  // Some readers hand back a mask; in this mode it is not used.
  TIEMask* mask = nullptr;
  struct MaskOwner {
    TIEMask*& m;
    ~MaskOwner() { delete m; }
  } maskOwner{mask};
  int32_t count = 0;
  switch (p.FileType) {
    case 1: IEReadTIFF(IEBitmap, Stream, count, p, &Progress, true, mask, true, true, false); break;
    case 2: IEReadGIF(Stream, IEBitmap, count, p, Progress, true, mask, true); break;
    case 3:
      IEReadJPEG(Stream, nullptr, IEBitmap, p, Progress, true, false, true, false, true, true, -1,
                 p.NativePixelFormat);
      break;
    case 4: IEReadPCX(Stream, IEBitmap, p, clampedSize(Stream), Progress, true); break;
    case 5: IEReadBMP(Stream, IEBitmap, clampedSize(Stream), p, Progress, true, false, mask, true); break;
    case 6: IEReadICO(Stream, IEBitmap, p, true, Progress, mask, true); break;
    case 7: IEReadCUR(Stream, IEBitmap, p, true, Progress, mask, true); break;
    case 8: IEReadPNG(Stream, IEBitmap, p, Progress, true); break;
    case 9:
    case 10:
      if (!ReadMetafileParams(Stream)) ie::detail::setAborted(Progress);
      break;
    case 11: IEReadTGA(Stream, IEBitmap, p, Progress, true, mask, true); break;
    case 12: IEReadPXM(Stream, IEBitmap, p, Progress, true); break;
    case 13:
    case 14: IEReadJPEG2000(Stream, IEBitmap, p, Progress, true); break;
    case 16: IEReadWBMP(Stream, IEBitmap, p, Progress, true); break;
    case 19: IEReadDCX(Stream, IEBitmap, p, Progress, true); break;
    case 20: IEReadCameraRAW(Stream, IEBitmap, p, Progress, true); break;
    case 24: IEReadPSD(Stream, nullptr, p, Progress, false, nullptr); break;
    case 28: IEReadDICOM(Stream, p, IEBitmap, Progress, true); break;
    case 29: {
      // This reader decodes even for the parameters: into a bitmap of its own, so ours stays.
      TIEBitmap scratch;
      IEReadHDPhoto(Stream, &scratch, p, Progress, true);
      break;
    }
    default:
      if (const TIEFileFormatInfo* info = IEFileFormatGetInfo(p.FileType); info && info->ReadFunction)
        info->ReadFunction(Stream, IEBitmap, p, Progress, true);
      break;
  }
}

void TVaradIvIO::LoadParamsFromFile(const std::string& FileName) {
  try {
    LoadParamsFromFileAsType(FileName, IEFindFileType(FileName, true));
  } catch (...) {
    if (Params) Params->FileType = 0;
  }
}

void TVaradIvIO::LoadParamsFromFileAsType(const std::string& FileName, TIOFileType FileType) {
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
  } catch (...) {
    // A file that cannot be opened, or a reader that raised: nothing was read.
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
  try {
    LoadParamsFromStreamAsType(Stream, IEFindStreamType(Stream));
  } catch (...) {
    if (Params) Params->FileType = 0;
  }
}

void TVaradIvIO::LoadParamsFromStreamAsType(TStream& Stream, TIOFileType FileType) {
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
  } catch (...) {
    Aborting = true;
    Params->FileType = 0;
  }
  buffered.reset();
  if (Aborting) Params->FileType = 0;
  DoFinishWork();
}
