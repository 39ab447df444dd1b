// Writing HD Photo: one frame through the codec service's encoder.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "imaging/core/iedpi.h"
#include "imaging/formats/iewic/internal.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/formats/tiffilt/internal.h"
#include "imaging/io/ioparams.h"

namespace hd = vep::hdphoto;
using ie::detail::hdp::fail;

namespace {

// Encodes one bitmap as an HD Photo file and then puts the record's EXIF and TIFF tags into it.
// IEWriteHDPhoto runs a TIEWICWriter through Open, WriteFrame and Close, in that order, and
// afterwards rewinds the stream for the tag injection. WriteFrame turns bitmaps without a matching
// codec format into 24-bit colour, fills the option bag, and only then sets up the frame and sends
// the rows. WriteFrame and Close return nothing: their errors are kept in the writer's Failed
// flag, which has to be read after Close.
uint8_t formatOf(TIEPixelFormat pf) {
  switch (pf) {
    case ie1g: return hd::kFormatBlackWhite;
    case ie8g: return hd::kFormat8bppGray;
    case ie16g: return hd::kFormat16bppGray;
    case ie24RGB: return hd::kFormat24bppBGR;
    case ieCMYK: return hd::kFormat32bppCMYK;
    case ieRGB48: return hd::kFormat48bppRGB;
    default: return hd::kFormatDontCare;
  }
}

}  // namespace

// Fits Value to the option's type before storing it. Integer types are clamped and then cut: as
// UI1, 300 becomes 255, -5 becomes 0 and 7.9 becomes 7. For Bool anything but zero counts as 1,
// and R4 is rounded to float precision. WriteFrame ignores the result, so an option the bag
// refuses does not stop the write.
hd::HResult IEWICSetEncoderOption(hd::PropertyBag& PropertyBag, const std::string& Name, double Value,
                                  TIEWICOptionType VariantType) {
  switch (VariantType) {
    case TIEWICOptionType::R4: Value = double(float(Value)); break;
    case TIEWICOptionType::Bool: Value = Value != 0 ? 1 : 0; break;
    case TIEWICOptionType::UI1: Value = std::trunc(std::clamp(Value, 0.0, 255.0)); break;
    case TIEWICOptionType::UI2: Value = std::trunc(std::clamp(Value, 0.0, 65535.0)); break;
  }
  return PropertyBag.Write(Name, Value);
}

TIEWICWriter::TIEWICWriter() : DpiX(IEDefaultDpiX), DpiY(IEDefaultDpiY) {
  if (hd::CreateImagingFactory(factory_) != hd::kOk) factory_.reset();
}

TIEWICWriter::~TIEWICWriter() {
  Close();
  factory_.reset();
}

bool TIEWICWriter::IsAvailable() { return factory_ != nullptr; }

bool TIEWICWriter::Open(TStream& Stream, int32_t FileType) {
  if (!IsAvailable()) return fail("HD Photo: no HD Photo codec");
  if (FileType != 29) return fail("HD Photo: file type %d is not written here", FileType);
  stream_ = &Stream;
  position_ = Stream.Position();
  // Initialize runs only when an encoder was created. After a failure encoder_ is null, which
  // makes WriteFrame report an error and Close do nothing.
  if (factory_->CreateEncoder(encoder_) != hd::kOk || encoder_->Initialize(Stream) != hd::kOk) {
    encoder_.reset();
    return fail("HD Photo: the encoder cannot be opened: %s", hd::LastError().c_str());
  }
  return true;
}

void TIEWICWriter::WriteFrame(TIEBitmap* Bitmap, TIOParamsVals* Params) {
  // Records the codec's reason and sets Failed, so each call below can simply return when a step
  // gives false.
  auto step = [&](hd::HResult r, const char* what) {
    if (r == hd::kOk) return true;
    fail("HD Photo: %s failed: %s", what, hd::LastError().c_str());
    Failed = true;
    return false;
  };
  if (!encoder_ || !Bitmap || Bitmap->IsEmpty()) {
    fail("HD Photo: nothing to write");
    Failed = true;
    return;
  }
  // Formats the codec has no counterpart for go as 24-bit colour, from a copy.
  TIEBitmap* source = Bitmap;
  // Declared out here because source may point into it until the last row is written.
  std::unique_ptr<TIEBitmap> converted;
  if (formatOf(Bitmap->GetPixelFormat()) == hd::kFormatDontCare) {
    converted = std::make_unique<TIEBitmap>();
    converted->Location = ieMemory;
    if (!converted->Allocate(Bitmap->GetWidth(), Bitmap->GetHeight(), ie24RGB)) {
      fail("HD Photo: cannot allocate a 24-bit copy");
      Failed = true;
      return;
    }
    converted->CopyAndConvertFormat(Bitmap);
    source = converted.get();
  }
  std::unique_ptr<hd::FrameEncode> frame;
  std::unique_ptr<hd::PropertyBag> bag;
  if (!step(encoder_->CreateNewFrame(frame, bag), "creating the frame")) return;
  // The record overrides the writer's own resolution, quality and lossless members; without a
  // record they are used as they stand.
  if (Params) {
    // A record without a resolution stores the library's default.
    DpiX = Params->DpiX > 0 ? Params->DpiX : IEDefaultDpiX;
    DpiY = Params->DpiY > 0 ? Params->DpiY : IEDefaultDpiY;
    ImageQuality = Params->HDPImageQuality;
    Lossless = Params->HDPLossless;
  }
  using T = TIEWICOptionType;
  // A negative quality leaves the option out of the bag, so the codec decides.
  if (ImageQuality >= 0) IEWICSetEncoderOption(*bag, "ImageQuality", ImageQuality, T::R4);
  if (CompressionQuality >= 0) IEWICSetEncoderOption(*bag, "CompressionQuality", CompressionQuality, T::R4);
  IEWICSetEncoderOption(*bag, "Lossless", Lossless, T::Bool);
  // Quality, Overlap and Subsampling are sent only together with the switch that turns them on;
  // otherwise their values have no effect.
  if (UseCodecOptions) {
    IEWICSetEncoderOption(*bag, "UseCodecOptions", 1, T::Bool);
    IEWICSetEncoderOption(*bag, "Quality", Quality, T::UI1);
    IEWICSetEncoderOption(*bag, "Overlap", Overlap, T::UI1);
    IEWICSetEncoderOption(*bag, "Subsampling", Subsampling, T::UI1);
  }
  IEWICSetEncoderOption(*bag, "HorizontalTileSlices", HorizontalTileSlices, T::UI2);
  IEWICSetEncoderOption(*bag, "VerticalTileSlices", VerticalTileSlices, T::UI2);
  IEWICSetEncoderOption(*bag, "FrequencyOrder", FrequencyOrder, T::Bool);
  IEWICSetEncoderOption(*bag, "TiffCompressionMethod", TiffCompressionMethod, T::UI1);
  uint8_t format = formatOf(source->GetPixelFormat());
  const int w = source->GetWidth(), h = source->GetHeight();
  // The bag has to be complete by now, as Initialize takes the options from it. The chain stops at
  // the first step that fails.
  if (!step(frame->Initialize(bag.get()), "setting the options") ||
      !step(frame->SetSize(uint32_t(w), uint32_t(h)), "setting the size") ||
      !step(frame->SetResolution(DpiX, DpiY), "setting the resolution") ||
      !step(frame->SetPixelFormat(format), "setting the pixel format"))
    return;
  const uint32_t rowLen = uint32_t(source->GetRowLen());
  // Stays empty unless the bitmap is CMYK, and the loop uses that as its test. The rows are
  // inverted in this copy because source can be the caller's own bitmap, which must not change.
  std::vector<uint8_t> inverted(source->GetPixelFormat() == ieCMYK ? rowLen : 0);
  for (int y = 0; y < h; ++y) {
    const auto* row = static_cast<const uint8_t*>(source->GetScanline(y));
    if (!inverted.empty()) {
      // The library's CMYK holds the complement of the codec's ink values.
      std::copy(row, row + rowLen, inverted.begin());
      IEInvertBytes(inverted.data(), int32_t(rowLen));
      row = inverted.data();
    }
    if (!step(frame->WritePixels(1, rowLen, rowLen, row), "writing the pixels")) return;
  }
  // The frame is committed here and the file as a whole in Close; both are needed for a finished
  // file.
  step(frame->Commit(), "finishing the frame");
}

// May be called repeatedly: the encoder is gone after the first call, so the destructor's call
// does nothing when the owner has already closed.
void TIEWICWriter::Close() {
  if (!encoder_) return;
  // The commit is tried even after a failed frame, but its error is then not reported, so the
  // earlier reason stands.
  if (encoder_->Commit() != hd::kOk && !Failed) {
    fail("HD Photo: finishing the file failed: %s", hd::LastError().c_str());
    Failed = true;
  }
  encoder_.reset();
}

void IEWriteHDPhoto(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress) {
  const ie::detail::FailureScope operation;
  if (!IEWICAvailable()) {
    fail("HD Photo: no HD Photo codec");
    ie::detail::setAborted(Progress);
    return;
  }
  if (Progress.Progress) Progress.Progress(Progress.Sender, 0);
  // Kept for the tag injection, which needs the start of the file after the encoder has moved the
  // stream.
  const int64_t start = Stream.Position();
  bool failedWrite = false;
  try {
    TIEWICWriter writer;
    failedWrite = !writer.Open(Stream, 29);
    if (!failedWrite) {
      writer.WriteFrame(Bitmap, &Params);
      // Closed explicitly, not left to the destructor: the final commit can still set Failed, and
      // the file must be complete before the tags are put in.
      writer.Close();
      failedWrite = writer.Failed;
    }
  } catch (const std::bad_alloc&) {
    // fail() returns false, so this records the reason and sets failedWrite to true.
    failedWrite = !fail("HD Photo: out of memory");
  }
  // The file's directory receives the EXIF and TIFF tags of the record.
  if (!failedWrite) {
    // The same stream is source and destination of the injection, which has to begin at the first
    // byte of the file just written.
    Stream.SetPosition(start);
    if (!IETIFFInjectEXIF(&Stream, &Stream, std::string(), Params, 0, std::string()))
      failedWrite = !fail("HD Photo: the EXIF data cannot be put into the file: %s", ie::detail::tiff::lastFailure().c_str());
  }
  if (failedWrite) ie::detail::setAborted(Progress);
  if (Progress.Progress) Progress.Progress(Progress.Sender, 0);
}
