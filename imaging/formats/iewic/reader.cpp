// Reading HD Photo: one frame of the codec service's decoder into a bitmap.
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/iedpi.h"
#include "imaging/formats/iewic/internal.h"
#include "imaging/io/ioparams.h"

namespace hd = vep::hdphoto;
using ie::detail::hdp::fail;

namespace {

// Decodes one frame of an HD Photo stream into a bitmap and fills the parameter record from it.
// IEReadHDPhoto drives a TIEWICReader: Open checks the container and creates the decoder, then
// ReadFrame selects a frame and hands it, or its thumbnail, to copyFrame, which converts the
// pixels row by row. Open must succeed before ReadFrame, which also goes back to the stream
// position Open saved to load the EXIF data. Codec errors pass through failed(), which records the
// reason, and ReadFrame reports its own through the Aborting flag.
struct NativeRow {
  uint8_t format;
  TIEPixelFormat pf;
};
// The formats kept as they are when the native pixel format is asked for;
// every other one becomes 24-bit BGR.
constexpr NativeRow kNative[] = {
    {hd::kFormatBlackWhite, ie1g}, {hd::kFormat8bppGray, ie8g},     {hd::kFormat16bppGray, ie16g},
    {hd::kFormat24bppBGR, ie24RGB}, {hd::kFormat48bppRGB, ieRGB48}, {hd::kFormat32bppCMYK, ieCMYK},
};

// True when the step went wrong. It counts on fail() returning false, so that !fail(...) records
// the reason and yields true in one expression; callers can then chain steps with || and stop at
// the first error.
bool failed(hd::HResult r, const char* step) {
  return r != hd::kOk && !fail("HD Photo: %s failed: %s", step, hd::LastError().c_str());
}

}  // namespace

TIEWICReader::TIEWICReader() : DpiX(IEDefaultDpiX), DpiY(IEDefaultDpiY) {
  if (hd::CreateImagingFactory(factory_) != hd::kOk) factory_.reset();
}

TIEWICReader::~TIEWICReader() {
  Close();
  factory_.reset();
}

bool TIEWICReader::IsAvailable() { return factory_ && IEWICAvailable(); }

bool TIEWICReader::Open(TStream& Stream, int32_t FileType) {
  if (!IsAvailable()) return fail("HD Photo: no HD Photo codec");
  if (FileType != 29) return false;
  Close();
  stream_ = &Stream;
  // ReadFrame reads the EXIF data from here, so the stream has to outlive the calls to ReadFrame.
  position_ = Stream.Position();
  if (!ie::detail::hdp::checkContainer(Stream)) return false;
  if (failed(factory_->CreateDecoderFromStream(Stream, decoder_), "opening the decoder")) {
    decoder_.reset();
    return false;
  }
  return true;
}

// Gives 0 until ReadFrame has selected a frame, and again after Close.
int32_t TIEWICReader::FrameWidth() {
  uint32_t w = 0, h = 0;
  return frame_ && frame_->GetSize(w, h) == hd::kOk ? int32_t(w) : 0;
}

int32_t TIEWICReader::FrameHeight() {
  uint32_t w = 0, h = 0;
  return frame_ && frame_->GetSize(w, h) == hd::kOk ? int32_t(h) : 0;
}

void TIEWICReader::Close() {
  // Released in the reverse of the order they were obtained: the metadata reader came from the
  // frame, the frame from the decoder.
  metadata_.reset();
  frame_.reset();
  decoder_.reset();
}

bool TIEWICReader::copyFrame(hd::BitmapSource& Source, TIEBitmap& Bitmap, bool Native) {
  uint8_t format = 0;
  if (failed(Source.GetPixelFormat(format), "reading the pixel format")) return false;
  uint8_t target = hd::kFormat24bppBGR;
  TIEPixelFormat pf = ie24RGB;
  // Black and white stays at 1 bit even when the native format is not asked for; the other formats
  // need Native to escape the 24-bit default.
  if (format == hd::kFormatBlackWhite) {
    target = format;
    pf = ie1g;
  } else if (Native) {
    for (const NativeRow& row : kNative)
      if (row.format == format) target = row.format, pf = row.pf;
  }
  std::unique_ptr<hd::FormatConverter> converter;
  uint32_t w = 0, h = 0;
  if (failed(factory_->CreateFormatConverter(converter), "creating the format converter") ||
      failed(converter->Initialize(Source, target), "converting the pixel format") ||
      failed(converter->GetSize(w, h), "reading the size"))
    return false;
  // Both sides must fit the int that Allocate takes, and the product is formed in 64 bits: 70000 x
  // 70000 is 4,900,000,000, which would wrap in 32. The test is made on the source in hand, so it
  // covers thumbnails as well.
  if (w > 0x7FFFFFFF || h > 0x7FFFFFFF || uint64_t(w) * h > uint64_t(ie::maxDecodePixels))
    return fail("HD Photo: %ux%u pixels exceed the limit of %lld", w, h, (long long)ie::maxDecodePixels);
  if (Bitmap.HasAlphaChannel()) Bitmap.RemoveAlphaChannel(false, 0);
  if (!Bitmap.Allocate(int(w), int(h), pf)) return fail("HD Photo: cannot allocate %ux%u pixels", w, h);
  const uint32_t rowLen = uint32_t(Bitmap.GetRowLen());
  for (uint32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(Bitmap.GetScanline(int(y)));
    if (failed(converter->CopyPixels(0, int32_t(y), int32_t(w), 1, rowLen, rowLen, row), "copying the pixels")) return false;
    // The codec's CMYK holds ink; the library's holds its complement.
    if (pf == ieCMYK) IEInvertBytes(row, int32_t(w) * 4);
  }
  return true;
}

void TIEWICReader::ReadFrame(int32_t Index, TIEBitmap* Bitmap, bool& Aborting, TIOParamsVals* Params) {
  if (!IsAvailable() || !decoder_ || !Bitmap) {
    fail("HD Photo: no decoder");
    Aborting = true;
    return;
  }
  // The sign is tested before the cast, since -1 would reach the codec as frame 4294967295.
  if (Index < 0 || failed(decoder_->GetFrame(uint32_t(Index), frame_), "selecting the frame")) {
    fail("HD Photo: frame %d is not in the file", Index);
    Aborting = true;
    return;
  }
  if (failed(frame_->GetResolution(DpiX, DpiY), "reading the resolution") ||
      failed(frame_->GetMetadataQueryReader(metadata_), "reading the metadata")) {
    Aborting = true;
    return;
  }
  // Without a record the native format is kept.
  const bool native = !Params || Params->NativePixelFormat;
  std::unique_ptr<hd::BitmapSource> thumbnail;
  // A frame without a thumbnail is no error: the full frame is decoded instead.
  const bool useThumbnail = Params && Params->GetThumbnail && frame_->GetThumbnail(thumbnail) == hd::kOk && thumbnail;
  if (!copyFrame(useThumbnail ? *thumbnail : *frame_, *Bitmap, native)) {
    Aborting = true;
    return;
  }
  if (!Params) return;
  {
    // The EXIF loader starts at the container's first byte; afterwards the stream returns to where
    // the decoder left it.
    const int64_t at = stream_->Position();
    stream_->SetPosition(position_);
    IELoadEXIFFromStream(*stream_, *Params);
    stream_->SetPosition(at);
  }
  const int channels = Bitmap->GetChannelCount();
  // For example, 48 bits over 3 channels give 16 bits per sample. No channels gives 0 instead of a
  // division by zero.
  Params->BitsPerSample = channels > 0 ? Bitmap->GetBitCount() / channels : 0;
  Params->SamplesPerPixel = channels;
  // The original size comes from the frame and Width and Height from the bitmap, so they differ
  // when a thumbnail was read.
  Params->OriginalWidth = FrameWidth();
  Params->OriginalHeight = FrameHeight();
  Params->Width = Bitmap->GetWidth();
  Params->Height = Bitmap->GetHeight();
  // Fractions are dropped, not rounded: 299.9 is stored as 299.
  Params->SetDpiX(int32_t(std::trunc(DpiX)));
  Params->SetDpiY(int32_t(std::trunc(DpiY)));
}

void IEReadHDPhoto(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress, bool) {
  const ie::detail::FailureScope operation;
  if (Progress.Progress) Progress.Progress(Progress.Sender, 0);
  bool aborting = false;
  {
    TIEWICReader reader;
    // Running out of memory becomes an ordinary abort; other exceptions pass on to the caller.
    try {
      if (!reader.Open(Stream, 29)) {
        fail("HD Photo: the file cannot be opened");
        aborting = true;
      } else {
        reader.ReadFrame(Params.ImageIndex, Bitmap, aborting, &Params);
      }
    } catch (const std::bad_alloc&) {
      fail("HD Photo: out of memory");
      aborting = true;
    }
  }
  if (aborting) ie::detail::setAborted(Progress);
  if (Progress.Progress) Progress.Progress(Progress.Sender, 0);
}
