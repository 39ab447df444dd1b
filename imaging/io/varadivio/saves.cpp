// The per-format saves: the component's bitmap through the format's writer,
// into a stream (with the stream header where the format has one) or into a
// file. A file is written beside its old version under a temporary name and
// put in its place only once the writer has succeeded and the bytes are on
// the disk, so a failing save never costs the old file.
#include <cstdint>
#include <memory>

#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/giffilter.h"
#include "imaging/formats/iej2000.h"
#include "imaging/formats/ietgafil.h"
#include "imaging/formats/iewic.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/pcxfilter.h"
#include "imaging/formats/pngfilt.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/io/filetypes.h"
#include "imaging/io/varadivio/internal.h"
#include "imaging/proc/varadivproc.h"

namespace {
// Pixel-format sets for to24Bit: every format kept, or only these beside ie24RGB and ie1g.
constexpr TIEPixelFormatSet kKeepAll = 0xFFFF;
constexpr TIEPixelFormatSet kKeep48 = TIEPixelFormatSet(1u << ieRGB48);

// The bitmap's alpha channel as the transparency mask the PNG and Targa writers take.
std::unique_ptr<TIEMask> alphaMask(TIEBitmap& bitmap) {
  if (!bitmap.HasAlphaChannel()) return nullptr;
  auto mask = std::make_unique<TIEMask>();
  bitmap.GetAlphaChannel()->CopyToTIEMask(mask.get());
  return mask;
}
}  // namespace

void TVaradIvIO::to24Bit(TIEPixelFormatSet Keep) {
  if (Keep == kKeepAll) return;
  const TIEPixelFormat pf = IEBitmap->GetPixelFormat();
  if (pf == ie24RGB || pf == ie1g || ((Keep >> pf) & 1u)) return;
  if (!IEBitmap->IsEmpty()) ie::detail::convertPixelFormat(*IEBitmap, ie24RGB);
}

void TVaradIvIO::saveFile(const std::string& FileName, TIOFileType FileType, TIEPixelFormatSet Keep,
                          const FormatWriter& Write) {
  Aborting = true;
  if (!ie::detail::bitmapOrFinish(*this)) return;
  ie::detail::finishWork(*this, [&] {
    to24Bit(Keep);
    // A link keeps pointing at the picture: the file it names is replaced.
    ie::detail::ReplacementFile file(ie::detail::resolvedFileName(FileName), std::string());
    Aborting = false;
    TIEProgressContext progress = progressContext();
    Write(file.stream(), progress);
    Params->FileName = FileName;
    Params->FileType = FileType;
    if (!Aborting) file.commit(true);
  });
}

void TVaradIvIO::saveStream(TStream& Stream, TIEPixelFormatSet Keep, const char* HeaderMagic,
                            const FormatWriter& Write) {
  Aborting = false;
  if (!ie::detail::bitmapOrFinish(*this)) return;
  ie::detail::finishWork(*this, [&] {
    to24Bit(Keep);
    TIEProgressContext progress = progressContext();
    if (HeaderMagic && StreamHeaders) {
      const int64_t start = Stream.Position();
      const uint8_t placeholder[ie::detail::kStreamHeaderSize] = {};
      IEStreamWriteOrAbort(Stream, Aborting, placeholder, sizeof placeholder);
      if (!Aborting) Write(Stream, progress);
      if (!Aborting) {
        const int64_t end = Stream.Position();
        const int64_t length = end - start - ie::detail::kStreamHeaderSize;
        if (length > INT32_MAX) {
          Aborting = true;  // the header's length field cannot say so much
        } else {
          Stream.SetPosition(start);
          ie::detail::writeStreamHeader(Stream, HeaderMagic, int32_t(length));
          Stream.SetPosition(end);
        }
      }
    } else {
      Write(Stream, progress);
    }
  });
}

// ---------------------------------------------------------------------------
// The writers of the family

namespace {
using Writer = void (*)(TVaradIvIO&, TStream&, TIEProgressContext&);

void writeTIFF(TVaradIvIO& io, TStream& s, TIEProgressContext& p) { IEWriteTIFF(s, false, io.IEBitmap, *io.Params, &p); }
void writeGIF(TVaradIvIO& io, TStream& s, TIEProgressContext& p) { IEWriteGIF(s, io.IEBitmap, *io.Params, p); }
// The writer itself rebuilds the metadata segments from the record (the Photoshop resolution
// resource patched, IPTC, EXIF and XMP made anew) and leaves the record holding what it wrote: every
// road that writes a JPEG from a record gets the same segments, not only these two saves.
void writeJPEG(TVaradIvIO& io, TStream& s, TIEProgressContext& p) { IEWriteJPEG(s, io.IEBitmap, *io.Params, p); }
void writePCX(TVaradIvIO& io, TStream& s, TIEProgressContext& p) { IEWritePCX(s, io.IEBitmap, *io.Params, p); }
void writeBMP(TVaradIvIO& io, TStream& s, TIEProgressContext& p) {
  IEWriteBMP(s, io.IEBitmap, *io.Params, p, io.Params->BMPAlphaChannel);
}
void writePNG(TVaradIvIO& io, TStream& s, TIEProgressContext& p) {
  std::unique_ptr<TIEMask> mask = alphaMask(*io.IEBitmap);
  IEWritePNG(s, io.IEBitmap, *io.Params, p, mask.get());
}
void writeTGA(TVaradIvIO& io, TStream& s, TIEProgressContext& p) {
  std::unique_ptr<TIEMask> mask = alphaMask(*io.IEBitmap);
  IEWriteTGA(s, io.IEBitmap, *io.Params, p, mask.get());
}
void writePXM(TVaradIvIO& io, TStream& s, TIEProgressContext& p) { IEWritePXM(s, io.IEBitmap, *io.Params, p); }
void writeJP2(TVaradIvIO& io, TStream& s, TIEProgressContext& p) { IEWriteJPEG2000(s, io.IEBitmap, *io.Params, p, 0); }
void writeJ2K(TVaradIvIO& io, TStream& s, TIEProgressContext& p) { IEWriteJPEG2000(s, io.IEBitmap, *io.Params, p, 1); }
void writeWBMP(TVaradIvIO& io, TStream& s, TIEProgressContext& p) { IEWriteWBMP(s, io.IEBitmap, *io.Params, p); }
void writeDCX(TVaradIvIO& io, TStream& s, TIEProgressContext& p) { IEWriteDCX(s, io.IEBitmap, *io.Params, p); }
void writeHDP(TVaradIvIO& io, TStream& s, TIEProgressContext& p) { IEWriteHDPhoto(s, io.IEBitmap, *io.Params, p); }

struct SaveFormat {
  TIOFileType type;
  TIEPixelFormatSet keep;      // formats left as they are besides ie24RGB and ie1g
  const char* streamHeader;    // magic of the stream header, or nil
  Writer write;
};
// 48-bit images keep their depth in the PNM writer, in files and streams alike.
constexpr SaveFormat kTIFF{ie::fileType::TIFF, kKeepAll, "TIFF", writeTIFF};
constexpr SaveFormat kGIF{ie::fileType::GIF, kKeepAll, nullptr, writeGIF};
constexpr SaveFormat kJPEG{ie::fileType::JPEG, 0, "JFIF", writeJPEG};
constexpr SaveFormat kPCX{ie::fileType::PCX, 0, "PCX2", writePCX};
constexpr SaveFormat kBMP{ie::fileType::BMP, kKeepAll, nullptr, writeBMP};
constexpr SaveFormat kPNG{ie::fileType::PNG, kKeepAll, nullptr, writePNG};
constexpr SaveFormat kTGA{ie::fileType::TGA, 0, nullptr, writeTGA};
constexpr SaveFormat kPXM{ie::fileType::PXM, kKeep48, nullptr, writePXM};
constexpr SaveFormat kJP2{ie::fileType::JP2, 0, nullptr, writeJP2};
constexpr SaveFormat kJ2K{ie::fileType::J2K, 0, nullptr, writeJ2K};
constexpr SaveFormat kWBMP{ie::fileType::WBMP, 0, nullptr, writeWBMP};
constexpr SaveFormat kDCX{ie::fileType::DCX, kKeepAll, nullptr, writeDCX};
constexpr SaveFormat kHDP{ie::fileType::HDPhoto, kKeepAll, nullptr, writeHDP};
}  // namespace

#define VEP_SAVES(Name, Format)                                                                  \
  void TVaradIvIO::SaveToFile##Name(const std::string& FileName) {                               \
    const ie::detail::FailureScope operation;                                                    \
    if (startsWorker()) {                                                                        \
      TIEIOThread::CreateFile(this, &TVaradIvIO::SaveToFile##Name, FileName);                    \
      return;                                                                                    \
    }                                                                                            \
    saveFile(FileName, Format.type, Format.keep,                                                 \
             [this](TStream& s, TIEProgressContext& p) { Format.write(*this, s, p); });          \
  }                                                                                              \
  void TVaradIvIO::SaveToStream##Name(TStream& Stream) {                                         \
    const ie::detail::FailureScope operation;                                                    \
    if (startsWorker()) {                                                                        \
      TIEIOThread::CreateStream(this, &TVaradIvIO::SaveToStream##Name, Stream);                  \
      return;                                                                                    \
    }                                                                                            \
    saveStream(Stream, Format.keep, Format.streamHeader,                                         \
               [this](TStream& s, TIEProgressContext& p) { Format.write(*this, s, p); });        \
  }

VEP_SAVES(TIFF, kTIFF)
VEP_SAVES(GIF, kGIF)
VEP_SAVES(JPEG, kJPEG)
VEP_SAVES(PCX, kPCX)
VEP_SAVES(BMP, kBMP)
VEP_SAVES(PNG, kPNG)
VEP_SAVES(TGA, kTGA)
VEP_SAVES(PXM, kPXM)
VEP_SAVES(JP2, kJP2)
VEP_SAVES(J2K, kJ2K)
VEP_SAVES(WBMP, kWBMP)
VEP_SAVES(HDP, kHDP)

#undef VEP_SAVES

// A DCX stream save makes a new container: what the stream held is replaced.
void TVaradIvIO::SaveToFileDCX(const std::string& FileName) {
  const ie::detail::FailureScope operation;
  if (startsWorker()) {
    TIEIOThread::CreateFile(this, &TVaradIvIO::SaveToFileDCX, FileName);
    return;
  }
  saveFile(FileName, kDCX.type, kDCX.keep, [this](TStream& s, TIEProgressContext& p) { writeDCX(*this, s, p); });
}

void TVaradIvIO::SaveToStreamDCX(TStream& Stream) {
  const ie::detail::FailureScope operation;
  if (startsWorker()) {
    TIEIOThread::CreateStream(this, &TVaradIvIO::SaveToStreamDCX, Stream);
    return;
  }
  saveStream(Stream, kDCX.keep, nullptr, [this](TStream& s, TIEProgressContext& p) {
    s.SetSize(0);
    s.SetPosition(0);
    writeDCX(*this, s, p);
  });
}
