#pragma once
// The HD Photo (JPEG XR) codec service that stands in for the Windows
// Imaging Component: an imaging factory that makes a decoder on a stream,
// its frames, a format converter, and an encoder with frame encoders and
// property bags, used in the order the Windows component is used. Built over
// jxrlib when the build finds it; without it the factory cannot be created
// and every format of the component is unavailable.
//
// Calls return an HRESULT-like code: kOk (0), or a negative failure whose
// reason LastError() keeps (the thread's failure slot, platform/failures.h). Pixel formats are the component's identifiers
// {6FDDC324-4E03-4BFE-B185-3D77768DC9xx}, given here by their last byte.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/streams.h"

namespace vep::hdphoto {

using HResult = int32_t;
constexpr HResult kOk = 0;
constexpr HResult kFail = int32_t(0x80004005u);
constexpr HResult kNotAvailable = int32_t(0x80040154u);  // class not registered
constexpr HResult kInvalidArgument = int32_t(0x80070057u);
constexpr HResult kUnsupportedFormat = int32_t(0x88982F80u);

// The last byte of a pixel-format identifier.
enum PixelFormat : uint8_t {
  kFormatDontCare = 0x00,
  kFormatBlackWhite = 0x05,
  kFormat8bppGray = 0x08,
  kFormat16bppGray = 0x0B,
  kFormat24bppBGR = 0x0C,
  kFormat24bppRGB = 0x0D,
  kFormat32bppBGR = 0x0E,
  kFormat32bppBGRA = 0x0F,
  kFormat48bppRGB = 0x15,
  kFormat32bppCMYK = 0x1C,
};
// Bits per pixel of a format of this family (0 when unknown).
int BitsPerPixel(uint8_t Format);

// The reason of the last failure on this thread.
const std::string& LastError();

// What a frame or converter offers: size, resolution, format and pixels.
class BitmapSource {
 public:
  virtual ~BitmapSource() = default;
  virtual HResult GetSize(uint32_t& Width, uint32_t& Height) = 0;
  virtual HResult GetResolution(double& DpiX, double& DpiY) = 0;
  virtual HResult GetPixelFormat(uint8_t& Format) = 0;
  // Copies the rectangle (full rows: X 0 and the whole width) into Buffer,
  // Stride bytes per row; Size is the buffer's length.
  virtual HResult CopyPixels(int32_t X, int32_t Y, int32_t Width, int32_t Height, uint32_t Stride, uint32_t Size,
                             uint8_t* Buffer) = 0;
};

class MetadataQueryReader {
 public:
  virtual ~MetadataQueryReader() = default;
};

class FrameDecode : public BitmapSource {
 public:
  // HD Photo files carry no separate thumbnail here: always a failure.
  virtual HResult GetThumbnail(std::unique_ptr<BitmapSource>& Thumbnail) = 0;
  virtual HResult GetMetadataQueryReader(std::unique_ptr<MetadataQueryReader>& Reader) = 0;
};

class BitmapDecoder {
 public:
  virtual ~BitmapDecoder() = default;
  virtual HResult GetFrameCount(uint32_t& Count) = 0;
  // The frame keeps using the decoder: it must not outlive it.
  virtual HResult GetFrame(uint32_t Index, std::unique_ptr<FrameDecode>& Frame) = 0;
};

class FormatConverter : public BitmapSource {
 public:
  // Source must outlive the converter.
  virtual HResult Initialize(BitmapSource& Source, uint8_t DestinationFormat) = 0;
};

// Encoder options by name, as the component's property bag takes them.
class PropertyBag {
 public:
  virtual ~PropertyBag() = default;
  // Numbers for the variant types of the options (VT_R4, VT_BOOL, VT_UI1, VT_UI2).
  virtual HResult Write(const std::string& Name, double Value) = 0;
};

class FrameEncode {
 public:
  virtual ~FrameEncode() = default;
  virtual HResult Initialize(PropertyBag* Options) = 0;
  virtual HResult SetSize(uint32_t Width, uint32_t Height) = 0;
  virtual HResult SetResolution(double DpiX, double DpiY) = 0;
  // The format is kept when the encoder takes it, else Format gets the one it takes.
  virtual HResult SetPixelFormat(uint8_t& Format) = 0;
  virtual HResult WritePixels(uint32_t LineCount, uint32_t Stride, uint32_t Size, const uint8_t* Pixels) = 0;
  virtual HResult Commit() = 0;
};

class BitmapEncoder {
 public:
  virtual ~BitmapEncoder() = default;
  virtual HResult Initialize(TStream& Stream) = 0;
  // The frame keeps using the encoder: it must not outlive it.
  virtual HResult CreateNewFrame(std::unique_ptr<FrameEncode>& Frame, std::unique_ptr<PropertyBag>& Options) = 0;
  virtual HResult Commit() = 0;
};

class ImagingFactory {
 public:
  virtual ~ImagingFactory() = default;
  // Reads from the stream's position, which counts as the file's start; the
  // stream must outlive the decoder.
  virtual HResult CreateDecoderFromStream(TStream& Stream, std::unique_ptr<BitmapDecoder>& Decoder) = 0;
  virtual HResult CreateEncoder(std::unique_ptr<BitmapEncoder>& Encoder) = 0;
  virtual HResult CreateFormatConverter(std::unique_ptr<FormatConverter>& Converter) = 0;
};

// The factory; kNotAvailable when the build has no HD Photo codec.
HResult CreateImagingFactory(std::unique_ptr<ImagingFactory>& Factory);

}  // namespace vep::hdphoto
