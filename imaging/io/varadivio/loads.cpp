// The per-format loads: one image through the format's reader into the
// component's bitmap, then the resolution, the alpha channel, the record, the
// view and the events brought up to date. Every load that got past its start
// fires the finish event, also after a failure or an exception; a failure
// always leaves Aborting set before that event.
#include <algorithm>
#include <cstring>
#include <memory>

#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/giffilter.h"
#include "imaging/formats/iedicom.h"
#include "imaging/formats/iej2000.h"
#include "imaging/formats/ieraw.h"
#include "imaging/formats/ietgafil.h"
#include "imaging/formats/iewic.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/pcxfilter.h"
#include "imaging/formats/pngfilt.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/io/filetypes.h"
#include "imaging/io/varadivio/file_types.h"
#include "imaging/io/varadivio/internal.h"

namespace {
namespace ft = ie::fileType;
// Both buffering wrappers below use this size: the one loadTIFF puts around the whole load and the
// one loadJPEG puts around a file read.
constexpr int32_t kReadBufferSize = 8192;

// The 64-bit difference is clamped because the readers take a 32-bit size: a position beyond the
// end gives 0, and 3,000,000,000 remaining bytes give 2,147,483,647 instead of a negative number.
int32_t bytesLeft(TStream& stream) {
  const int64_t n = stream.Size() - stream.Position();
  return int32_t(std::clamp<int64_t>(n, 0, INT32_MAX));
}

// The stream position just after data of Length bytes behind a header at
// Start; the end of the stream at most.
int64_t endOfData(TStream& stream, int64_t start, int32_t length) {
  // A negative length counts as 0, and a length that promises too much is cut at the stream's
  // size. With start 100 and length 500 the answer is 600 plus the header size, or the size of a
  // shorter stream. The sum is made in 64 bits because start is 64-bit.
  return std::min<int64_t>(start + ie::detail::kStreamHeaderSize + std::max(length, 0), stream.Size());
}

}  // namespace

namespace ie::detail {

// Turns the mask a reader handed out into the bitmap's alpha channel. A mask without bits, or of
// another size than the bitmap, is ignored and the alpha channel is left as it was. The mask stays
// the caller's to free.
void maskToAlpha(TIEBitmap& bitmap, TIEMask& mask) {
  if (!mask.Bits || mask.Width != bitmap.GetWidth() || mask.Height != bitmap.GetHeight()) return;
  TIEBitmap* alpha = bitmap.GetAlphaChannel();
  if (mask.BitsPerPixel == 8) {
    alpha->CopyFromTIEMask(&mask);
  } else {
    // Alpha channels hold a byte per pixel; a 1-bit mask sets 255 or 0.
    if (!alpha->Allocate(mask.Width, mask.Height, ie8g)) return;
    // The mask has the bitmap's size by now and the channel was just allocated to match, so both
    // loops can run over the mask's dimensions without further checks.
    for (int y = 0; y < mask.Height; ++y) {
      auto* row = static_cast<uint8_t*>(alpha->GetScanline(y));
      for (int x = 0; x < mask.Width; ++x) row[x] = mask.GetPixel(x, y) ? 255 : 0;
    }
    alpha->UnmapAllRows();
  }
  alpha->Full = false;
}

// loadGIF fetches its frames through this variable, so it must hold a valid reader before any GIF
// load. constinit makes the compiler set it before any dynamic initialisation runs, so static
// objects that load pictures early find it filled.
constinit GifFrameReader gifFrameReader = IEReadGIF;

// On success the stream stands just behind the header. A short read returns false with Header
// untouched, but the bytes that were there have been consumed, so a caller that wants to try
// something else must restore the position itself, as LoadFromStreamJPEG does.
bool readStreamHeader(TStream& Stream, StreamHeader& Header) {
  uint8_t bytes[kStreamHeaderSize] = {};
  if (Stream.Read(bytes, kStreamHeaderSize) != kStreamHeaderSize) return false;
  std::memcpy(Header.bytes, bytes, sizeof bytes);
  // The length is little-endian in bytes 8 to 11 whatever the machine's byte order: 10 27 00 00
  // gives 0x2710, which is 10000. Each byte is widened to unsigned first, so the shift by 24
  // cannot overflow a signed int. A length with the top bit set comes out negative, which
  // endOfData and loadPCX treat as 0.
  Header.length = int32_t(uint32_t(bytes[8]) | uint32_t(bytes[9]) << 8 | uint32_t(bytes[10]) << 16 |
                          uint32_t(bytes[11]) << 24);
  return true;
}

// Compared decides how strict the match is, because text() stops at a zero byte. "TIFF" with 5
// demands a zero after the fourth letter, so "TIFFX" is refused; "PCX" with 3 accepts "PCX2" as
// well. A refusal records its reason in the failure slot.
bool readStreamHeaderOf(TStream& Stream, const char* Format, const char* Magic, size_t Compared,
                        StreamHeader& Header) {
  // Measured before the read, which moves the position; afterwards the message could no longer
  // tell how many bytes were there.
  const int64_t there = std::max<int64_t>(0, Stream.Size() - Stream.Position());
  if (!readStreamHeader(Stream, Header))
    return failureSlot().record("%s: the %d-byte stream header is cut short: %lld bytes are there", Format,
                                kStreamHeaderSize, (long long)there);
  if (Header.text(Compared) != Magic)
    return failureSlot().record("%s: no \"%s\" stream header: the stream starts %02X %02X %02X %02X", Format, Magic,
                                Header.bytes[0], Header.bytes[1], Header.bytes[2], Header.bytes[3]);
  return true;
}

// Ends at n characters, at the first zero byte or at the end of the array, whichever comes first.
// For the bytes "PCX2" followed by zero, n = 3 gives "PCX" and n = 5 gives "PCX2".
std::string StreamHeader::text(size_t n) const {
  size_t len = 0;
  while (len < n && len < sizeof bytes && bytes[len] != 0) ++len;
  return std::string(reinterpret_cast<const char*>(bytes), len);
}

// The counterpart of readStreamHeader. At most four characters of Magic are stored and the bytes
// between them and the length stay zero, so that text(5) returns exactly the magic and the
// comparisons with five characters succeed.
void writeStreamHeader(TStream& Stream, const char* Magic, int32_t Length) {
  uint8_t bytes[kStreamHeaderSize] = {};
  std::memcpy(bytes, Magic, std::min<size_t>(std::strlen(Magic), 4));
  const auto n = uint32_t(Length);
  bytes[8] = uint8_t(n);
  bytes[9] = uint8_t(n >> 8);
  bytes[10] = uint8_t(n >> 16);
  bytes[11] = uint8_t(n >> 24);
  Stream.WriteBuffer(bytes, kStreamHeaderSize);
}

}  // namespace ie::detail

using ie::detail::StreamHeader;

// ---------------------------------------------------------------------------
// The steps every load shares

TIEProgressContext TVaradIvIO::progressContext() {
  // The context points at this component and its Aborting flag, so it must not outlive the
  // component. The shared flag is how an abort during a read becomes visible to loadStream once
  // the reader returns.
  TIEProgressContext context;
  context.Progress = ProgressHook;
  context.Sender = this;
  context.AbortFlag = &Aborting;
  return context;
}

// The order matters: the default resolution is applied before AdjustDPI works with it, the mask
// becomes alpha before the view is refreshed, and name and type are in the record before Update.
// Mask is only borrowed and may be null.
void TVaradIvIO::finishLoad(const std::string& FileName, TIOFileType FileType, const LoadSteps& Steps,
                            TIEMask* Mask) {
  if (Steps.applyDefaultDpi) ApplyDefaultDPI();
  if (Mask) ie::detail::maskToAlpha(*IEBitmap, *Mask);
  if (Steps.adjustDpi && AutoAdjustDPI) AdjustDPI();
  Params->FileName = FileName;
  Params->FileType = FileType;
  if (Steps.syncViewDpi) SyncViewDPI();
  // loadPNG uses this hook to pass on the background colour, so that the refresh just below
  // already uses it.
  if (Steps.beforeUpdate) Steps.beforeUpdate();
  Update();
}

// The frame around each reader: it clears the abort flag, makes sure there is a bitmap, resets the
// record, lets the format's prepare step and the signature check refuse the stream, then reads and
// finishes. prepare runs before the signature check, so that check sees the stream from behind any
// header prepare has consumed.
void TVaradIvIO::loadStream(TStream& Stream, const std::string& FileName, TIOFileType FileType,
                            const LoadSteps& Steps, const FormatReader& Read) {
  // openForLoad leaves the flag set so that a file that does not open counts as failed; from here
  // on it must be clear, or the test after the read would report a failure that did not happen.
  Aborting = false;
  if (!ie::detail::bitmapOrFinish(*this)) return;
  ie::detail::finishWork(*this, [&] {
    Params->ResetInfo();
    // A file whose signature names a format that no reader takes is refused
    // with that name (a WebP file called .jpg), not read as what its name says.
    if ((Steps.prepare && !Steps.prepare(Stream)) || ie::detail::refusedAsUnread(Stream, FileType)) {
      // A refused stream reaches neither the bitmap nor finishLoad: the old pixels and alpha stay,
      // no name or type is recorded and the view is not updated. The record has already been
      // reset.
      Aborting = true;
    } else {
      TIEProgressContext progress = progressContext();
      // Done before the read, so that the previous picture's transparency does not end up on a new
      // picture that brings none.
      IEBitmap->RemoveAlphaChannel(false, clWhite);
      TIEMask* mask = nullptr;
      std::unique_ptr<TIEMask> maskOwner;
      // The reader returns the mask through a raw pointer, which maskOwner does not know until the
      // read is over. Without this handler a reader that throws after creating its mask would leak
      // it.
      try {
        Read(Stream, progress, mask);
      } catch (...) {
        delete mask;
        throw;
      }
      maskOwner.reset(mask);
      if (Aborting) ie::detail::keepOwnReasons(FileType);
      // Also reached after an aborted read, so a partly read picture still gets its resolution,
      // name and type and is shown; Aborting stays set to tell the caller.
      finishLoad(FileName, FileType, Steps, mask);
    }
  });
}

// Returns the opened file, or null when bitmapOrFinish refuses. A file that cannot be opened is
// reported by the exception, after the finish event. Aborting is set first so that every way out
// leaves it set; loadStream clears it when the read begins.
std::unique_ptr<TIEWideFileStream> TVaradIvIO::openForLoad(const std::string& FileName) {
  Aborting = true;
  if (!ie::detail::bitmapOrFinish(*this)) return nullptr;
  // Reset before the file opens: a file that cannot be opened leaves nothing
  // of the previous picture's record behind.
  Params->ResetInfo();
  try {
    return std::make_unique<TIEWideFileStream>(FileName, 0x20);
  } catch (const std::exception& e) {
    ie::detail::failureSlot().keep(e.what());
    DoFinishWork();  // Aborting stays set
    throw;
  } catch (...) {
    DoFinishWork();
    throw;
  }
}

// ---------------------------------------------------------------------------
// The cores

int32_t TVaradIvIO::loadTIFF(TStream& Stream, bool WithHeader, const std::string& FileName) {
  // Taken from the caller's stream before the wrapper exists, because the end of the data is later
  // computed in that stream's positions.
  const int64_t start = Stream.Position();
  int32_t count = 0;
  bool headerFound = !WithHeader;
  TIEBufferedReadStream buffered(Stream, kReadBufferSize, IEBufferedReadRelative);
  int64_t dataEnd = -1;
  LoadSteps steps;
  if (WithHeader)
    steps.prepare = [&](TStream& s) {
      StreamHeader header;
      // s is the buffered wrapper, so the header is consumed through it and the reader goes on
      // right behind it. The start and end positions belong to the caller's Stream.
      if (!ie::detail::readStreamHeaderOf(s, "TIFF", "TIFF", 5, header)) return false;
      headerFound = true;
      dataEnd = endOfData(Stream, start, header.length);
      return true;
    };
  loadStream(buffered, FileName, ft::TIFF, steps, [&](TStream& s, TIEProgressContext& progress, TIEMask*& mask) {
    IEReadTIFF(IEBitmap, s, count, *Params, &progress, false, mask, !WithHeader, false, false);
    // Moves the caller's stream, not the wrapper, to the end of the data, since a TIFF reader
    // jumps between offsets and stops anywhere. Without a header dataEnd is still -1 and the
    // position is left alone.
    if (dataEnd >= 0) Stream.SetPosition(dataEnd);
  });
  // headerFound stays false if the header is refused or prepare is never reached, and the result
  // is then 0.
  return headerFound ? count : 0;
}

// The file entry asks for buffering, the stream entry does not and lets the reader work directly
// on the caller's stream. The inner lambda keeps the reader's long argument list the same for
// both.
void TVaradIvIO::loadJPEG(TStream& Stream, const std::string& FileName, bool Buffered) {
  loadStream(Stream, FileName, ft::JPEG, LoadSteps{}, [&](TStream& s, TIEProgressContext& progress, TIEMask*&) {
    auto read = [&](TStream& from) {
      IEReadJPEG(from, nullptr, IEBitmap, *Params, progress, false, false, true, false, true, true, -1,
                 Params->NativePixelFormat);
    };
    if (Buffered) {
      TIEBufferedReadStream buffered(s, kReadBufferSize, true);
      read(buffered);
    } else {
      read(s);
    }
  });
}

// prepare is set even without a header, because the reader needs the data's size in advance. It
// fills dataSize and dataEnd, which the read lambda captures by reference and so sees with their
// final values.
void TVaradIvIO::loadPCX(TStream& Stream, bool WithHeader, const std::string& FileName) {
  int64_t dataEnd = -1;
  int32_t dataSize = 0;
  LoadSteps steps;
  steps.prepare = [&](TStream& s) {
    const int64_t start = s.Position();
    // The data is what the stream holds from the position on; bytes before it are not the reader's.
    dataSize = bytesLeft(s);
    if (!WithHeader) return true;
    StreamHeader header;
    // Three characters are compared so that both header forms pass; the five-character text below
    // tells them apart.
    if (!ie::detail::readStreamHeaderOf(s, "PCX", "PCX", 3, header)) return false;
    if (header.text(5) == "PCX2") {
      // The position is behind the header now, so bytesLeft counts data alone. A header that
      // promises 5000 bytes where 3000 are left yields 3000.
      dataSize = std::clamp<int32_t>(header.length, 0, bytesLeft(s));
      dataEnd = endOfData(s, start, header.length);
    } else {
      // The older header: "PCX" and one byte, the data running to the end. The reader is given
      // the bytes there are behind the header, not the whole stream's size, which would promise
      // it bytes before the header that are not its data.
      s.SetPosition(start + 4);
      // Example: a stream of 1004 bytes with the header at 0 is read from 4 with a size of 1000.
      // dataEnd stays -1 here, so the stream is left where the reader stops.
      dataSize = bytesLeft(s);
    }
    return true;
  };
  loadStream(Stream, FileName, ft::PCX, steps, [&](TStream& s, TIEProgressContext& progress, TIEMask*&) {
    IEReadPCX(s, IEBitmap, *Params, dataSize, progress, false);
    if (dataEnd >= 0) s.SetPosition(dataEnd);
  });
}

void TVaradIvIO::loadBMP(TStream& Stream, const std::string& FileName) {
  loadStream(Stream, FileName, ft::BMP, LoadSteps{}, [&](TStream& s, TIEProgressContext& progress, TIEMask*& mask) {
    // BMPAlphaChannel is looked up when the reader runs, after loadStream has reset the record, so
    // the value that counts is the one it has then.
    IEReadBMP(s, IEBitmap, 0, *Params, progress, false, false, mask, !Params->BMPAlphaChannel);
  });
}

// Any type other than ICO goes to the cursor reader. The file entries pass true for SyncView and
// the stream entries false, so an icon from a stream leaves the view's resolution alone.
void TVaradIvIO::loadIcon(TStream& Stream, const std::string& FileName, TIOFileType FileType, bool SyncView) {
  LoadSteps steps;
  steps.syncViewDpi = SyncView;
  loadStream(Stream, FileName, FileType, steps, [&](TStream& s, TIEProgressContext& progress, TIEMask*& mask) {
    if (FileType == ft::ICO)
      IEReadICO(s, IEBitmap, *Params, false, progress, mask, false);
    else
      IEReadCUR(s, IEBitmap, *Params, false, progress, mask, false);
  });
}

void TVaradIvIO::loadPNG(TStream& Stream, const std::string& FileName) {
  LoadSteps steps;
  // A picture without a background of its own keeps the component's.
  steps.beforeUpdate = [this] { SetBackground(ie::detail::colorOf(Params->PNGBackground)); };
  loadStream(Stream, FileName, ft::PNG, steps, [&](TStream& s, TIEProgressContext& progress, TIEMask*&) {
    // Must happen inside the read, after ResetInfo. If the reader leaves the colour untouched,
    // beforeUpdate hands the component its own colour back; if the reader replaces it, the
    // component takes the picture's. A refused stream runs neither step and the background stays.
    Params->PNGBackground = IEColorToIERGB(GetBackground());
    IEReadPNG(s, IEBitmap, *Params, progress, false);
  });
}

void TVaradIvIO::loadTGA(TStream& Stream, const std::string& FileName, bool SyncView) {
  LoadSteps steps;
  steps.syncViewDpi = SyncView;
  loadStream(Stream, FileName, ft::TGA, steps, [&](TStream& s, TIEProgressContext& progress, TIEMask*& mask) {
    IEReadTGA(s, IEBitmap, *Params, progress, false, mask, false);
  });
}

void TVaradIvIO::loadPXM(TStream& Stream, const std::string& FileName) {
  LoadSteps steps;
  steps.syncViewDpi = false;
  loadStream(Stream, FileName, ft::PXM, steps, [&](TStream& s, TIEProgressContext& progress, TIEMask*&) {
    IEReadPXM(s, IEBitmap, *Params, progress, false);
  });
}

// Both JPEG 2000 types share one reader, which is not told the type; FileType serves the signature
// check and the record.
void TVaradIvIO::loadJ2000(TStream& Stream, const std::string& FileName, TIOFileType FileType) {
  loadStream(Stream, FileName, FileType, LoadSteps{}, [&](TStream& s, TIEProgressContext& progress, TIEMask*&) {
    IEReadJPEG2000(s, IEBitmap, *Params, progress, false);
  });
}

// The default resolution is still applied, but it is neither adjusted nor passed to the view.
void TVaradIvIO::loadWBMP(TStream& Stream, const std::string& FileName) {
  LoadSteps steps;
  steps.adjustDpi = false;
  steps.syncViewDpi = false;
  loadStream(Stream, FileName, ft::WBMP, steps, [&](TStream& s, TIEProgressContext& progress, TIEMask*&) {
    IEReadWBMP(s, IEBitmap, *Params, progress, false);
  });
}

void TVaradIvIO::loadDCX(TStream& Stream, const std::string& FileName) {
  loadStream(Stream, FileName, ft::DCX, LoadSteps{}, [&](TStream& s, TIEProgressContext& progress, TIEMask*&) {
    IEReadDCX(s, IEBitmap, *Params, progress, false);
  });
}

void TVaradIvIO::loadRAW(TStream& Stream, const std::string& FileName) {
  // An external format that claimed the extension RAW reads these files instead. With no entry
  // claiming it (the camera RAW entry removed) the camera RAW reader still reads them: handing the
  // stream to the detection would find a type without an entry and load nothing, with nothing
  // reported.
  const TIOFileType type = IEExtToFileType("RAW");
  // 0 means that no entry claims the extension. Any other foreign type is loaded from the stream's
  // current position by its own path, and none of the steps below run for it.
  if (type != ft::CameraRAW && type != 0) {
    LoadFromStreamAsType(Stream, type);
    return;
  }
  loadStream(Stream, FileName, ft::CameraRAW, LoadSteps{}, [&](TStream& s, TIEProgressContext& progress, TIEMask*&) {
    IEReadCameraRAW(s, IEBitmap, *Params, progress, false);
  });
}

// The resolution is left as the reset and the reader leave it: no default, no adjustment and
// nothing passed to the view. loadDICOM does the same.
void TVaradIvIO::loadRawBitmap(TStream& Stream, const std::string& FileName) {
  LoadSteps steps;
  steps.applyDefaultDpi = false;
  steps.adjustDpi = false;
  steps.syncViewDpi = false;
  loadStream(Stream, FileName, ft::RawBitmap, steps, [&](TStream& s, TIEProgressContext& progress, TIEMask*&) {
    IEReadRawBitmap(s, IEBitmap, *Params, progress);
  });
}

void TVaradIvIO::loadDICOM(TStream& Stream, const std::string& FileName) {
  LoadSteps steps;
  steps.applyDefaultDpi = false;
  steps.adjustDpi = false;
  steps.syncViewDpi = false;
  loadStream(Stream, FileName, ft::DICOM, steps, [&](TStream& s, TIEProgressContext& progress, TIEMask*&) {
    IEReadDICOM(s, *Params, IEBitmap, progress, false);
  });
}

void TVaradIvIO::loadHDP(TStream& Stream, const std::string& FileName) {
  loadStream(Stream, FileName, ft::HDPhoto, LoadSteps{}, [&](TStream& s, TIEProgressContext& progress, TIEMask*&) {
    IEReadHDPhoto(s, IEBitmap, *Params, progress, false);
  });
}

// ---------------------------------------------------------------------------
// The entry points: the asynchronous start, then the core on the file or the stream

#define VEP_FILE_LOAD(Name, Core)                                  \
  void TVaradIvIO::LoadFromFile##Name(const std::string& FileName) { \
    const ie::detail::FailureScope operation;                      \
    if (startsWorker()) {                                          \
      TIEIOThread::CreateFile(this, &TVaradIvIO::LoadFromFile##Name, FileName); \
      return;                                                      \
    }                                                              \
    if (auto file = openForLoad(FileName)) Core;                   \
  }
// Core is pasted into the member function, so it can use Stream and members such as StreamHeaders.
// When a worker is started the same method is handed to it and this call returns at once, so the
// caller must keep the stream alive until the worker has finished.
#define VEP_STREAM_LOAD(Name, Core)                                \
  void TVaradIvIO::LoadFromStream##Name(TStream& Stream) {         \
    const ie::detail::FailureScope operation;                      \
    if (startsWorker()) {                                          \
      TIEIOThread::CreateStream(this, &TVaradIvIO::LoadFromStream##Name, Stream); \
      return;                                                      \
    }                                                              \
    Core;                                                          \
  }

// Core may name file, which the macro's if declares and which stays open until Core returns. The
// commas between the core's arguments are protected by its parentheses. Loads that return a count
// or need a check of their own are written out below.
VEP_FILE_LOAD(JPEG, loadJPEG(*file, FileName, true))
VEP_FILE_LOAD(PCX, loadPCX(*file, false, FileName))
VEP_FILE_LOAD(BMP, loadBMP(*file, FileName))
VEP_FILE_LOAD(ICO, loadIcon(*file, FileName, ft::ICO, true))
VEP_FILE_LOAD(CUR, loadIcon(*file, FileName, ft::CUR, true))
VEP_FILE_LOAD(PNG, loadPNG(*file, FileName))
VEP_FILE_LOAD(TGA, loadTGA(*file, FileName, true))
VEP_FILE_LOAD(PXM, loadPXM(*file, FileName))
VEP_FILE_LOAD(JP2, loadJ2000(*file, FileName, ft::JP2))
VEP_FILE_LOAD(J2K, loadJ2000(*file, FileName, ft::J2K))
VEP_FILE_LOAD(WBMP, loadWBMP(*file, FileName))
VEP_FILE_LOAD(DCX, loadDCX(*file, FileName))
VEP_FILE_LOAD(RAW, loadRAW(*file, FileName))
VEP_FILE_LOAD(DICOM, loadDICOM(*file, FileName))
VEP_FILE_LOAD(HDP, loadHDP(*file, FileName))

VEP_STREAM_LOAD(PCX, loadPCX(Stream, StreamHeaders, std::string()))
VEP_STREAM_LOAD(BMP, loadBMP(Stream, std::string()))
VEP_STREAM_LOAD(ICO, loadIcon(Stream, std::string(), ft::ICO, false))
VEP_STREAM_LOAD(CUR, loadIcon(Stream, std::string(), ft::CUR, false))
VEP_STREAM_LOAD(PNG, loadPNG(Stream, std::string()))
VEP_STREAM_LOAD(TGA, loadTGA(Stream, std::string(), false))
VEP_STREAM_LOAD(PXM, loadPXM(Stream, std::string()))
VEP_STREAM_LOAD(JP2, loadJ2000(Stream, std::string(), ft::JP2))
VEP_STREAM_LOAD(J2K, loadJ2000(Stream, std::string(), ft::J2K))
VEP_STREAM_LOAD(WBMP, loadWBMP(Stream, std::string()))
VEP_STREAM_LOAD(DCX, loadDCX(Stream, std::string()))
VEP_STREAM_LOAD(RAW, loadRAW(Stream, std::string()))
VEP_STREAM_LOAD(RawBitmap, loadRawBitmap(Stream, std::string()))
VEP_STREAM_LOAD(DICOM, loadDICOM(Stream, std::string()))
VEP_STREAM_LOAD(HDP, loadHDP(Stream, std::string()))

#undef VEP_FILE_LOAD
#undef VEP_STREAM_LOAD

void TVaradIvIO::LoadFromFileRawBitmap(const std::string& FileName) {
  const ie::detail::FailureScope operation;
  // An empty name is dropped before anything starts: no worker, no event, and Aborting and the
  // record keep their values.
  if (FileName.empty()) return;
  if (startsWorker()) {
    TIEIOThread::CreateFile(this, &TVaradIvIO::LoadFromFileRawBitmap, FileName);
    return;
  }
  if (auto file = openForLoad(FileName)) loadRawBitmap(*file, FileName);
}

// A JPEG written with the stream header is read from behind it, and the
// stream is left just after its data whatever StreamHeaders says now.
void TVaradIvIO::LoadFromStreamJPEG(TStream& Stream) {
  const ie::detail::FailureScope operation;
  if (startsWorker()) {
    TIEIOThread::CreateStream(this, &TVaradIvIO::LoadFromStreamJPEG, Stream);
    return;
  }
  const int64_t start = Stream.Position();
  StreamHeader header;
  // Uses the plain header read rather than readStreamHeaderOf, because a missing header is normal
  // here and must not be recorded as a failure. A bare JPEG starts with FF D8 and cannot match; a
  // stream too short for a header also takes the plain path.
  const bool withHeader = ie::detail::readStreamHeader(Stream, header) && header.text(5) == "JFIF";
  if (!withHeader) {
    Stream.SetPosition(start);
    loadJPEG(Stream, std::string(), false);
    return;
  }
  const int64_t dataEnd = endOfData(Stream, start, header.length);
  // Calls loadStream itself instead of loadJPEG because the stream has to be repositioned after
  // the read, inside the same step. If the reader throws, the position is not corrected.
  loadStream(Stream, std::string(), ft::JPEG, LoadSteps{}, [&](TStream& s, TIEProgressContext& progress, TIEMask*&) {
    IEReadJPEG(s, nullptr, IEBitmap, *Params, progress, false, false, true, false, true, true, -1,
               Params->NativePixelFormat);
    s.SetPosition(dataEnd);
  });
}

int32_t TVaradIvIO::LoadFromFileTIFF(const std::string& FileName) {
  const ie::detail::FailureScope operation;
  if (startsWorker()) {
    TIEIOThread::CreateFileFunc(this, &TVaradIvIO::LoadFromFileTIFF, FileName);
    // The count is not known yet when a worker does the loading, so -1 stands for a started load,
    // while 0 means that nothing was read.
    return -1;
  }
  auto file = openForLoad(FileName);
  return file ? loadTIFF(*file, false, FileName) : 0;
}

int32_t TVaradIvIO::LoadFromStreamTIFF(TStream& Stream) {
  const ie::detail::FailureScope operation;
  if (startsWorker()) {
    TIEIOThread::CreateStreamFunc(this, &TVaradIvIO::LoadFromStreamTIFF, Stream);
    return -1;
  }
  // Here StreamHeaders decides, with no detection as for JPEG: when it is set, a TIFF without the
  // header is refused and the result is 0.
  return loadTIFF(Stream, StreamHeaders, std::string());
}
