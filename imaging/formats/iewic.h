#pragma once
// HD Photo through the imaging component of the system (here the platform's
// HD Photo codec service): a reader that copies one frame of a decoder into a
// bitmap, a writer that encodes one frame, and the format routines over them.
#include <memory>

#include "imaging/formats/ieformats.h"
#include "platform/hdphoto.h"

// Opens a decoder on a stream and copies one frame into a bitmap. Only HD
// Photo (file type 29) is opened.
class TIEWICReader : public TObject {
 public:
  TIEWICReader();
  ~TIEWICReader() override;
  bool IsAvailable();
  // False for other file types, a container that fails its check, or a
  // decoder that cannot be made (the reason is kept).
  bool Open(TStream& Stream, int32_t FileType);
  // Sets Aborting when any step fails.
  void ReadFrame(int32_t Index, TIEBitmap* Bitmap, bool& Aborting, TIOParamsVals* Params);
  int32_t FrameWidth();
  int32_t FrameHeight();
  void Close();

  double DpiX, DpiY;

 private:
  bool copyFrame(vep::hdphoto::BitmapSource& Source, TIEBitmap& Bitmap, bool Native);
  std::unique_ptr<vep::hdphoto::ImagingFactory> factory_;
  std::unique_ptr<vep::hdphoto::BitmapDecoder> decoder_;
  std::unique_ptr<vep::hdphoto::FrameDecode> frame_;
  std::unique_ptr<vep::hdphoto::MetadataQueryReader> metadata_;
  TStream* stream_ = nullptr;
  int64_t position_ = 0;
};

// Creates an encoder on a stream, sets its options and writes one frame.
class TIEWICWriter : public TObject {
 public:
  TIEWICWriter();
  ~TIEWICWriter() override;
  bool IsAvailable();
  bool Open(TStream& Stream, int32_t FileType);
  // Failed is set when any step fails (the reason is kept).
  void WriteFrame(TIEBitmap* Bitmap, TIOParamsVals* Params);
  // Commits the encoder; Failed when that fails.
  void Close();

  double DpiX, DpiY;
  double ImageQuality = -1.0;
  double CompressionQuality = -1.0;
  bool Lossless = false;
  bool UseCodecOptions = false;
  uint8_t Quality = 1;
  uint8_t Overlap = 1;
  uint8_t Subsampling = 3;
  uint16_t HorizontalTileSlices = 0;
  uint16_t VerticalTileSlices = 0;
  bool FrequencyOrder = true;
  uint8_t TiffCompressionMethod = 1;  // TIFF only: not used for HD Photo
  bool Failed = false;

 private:
  std::unique_ptr<vep::hdphoto::ImagingFactory> factory_;
  std::unique_ptr<vep::hdphoto::BitmapEncoder> encoder_;
  TStream* stream_ = nullptr;
  int64_t position_ = 0;
};

// The variant types the encoder options are written as (the codec's numbers).
enum class TIEWICOptionType : uint16_t { R4 = 4, Bool = 11, UI1 = 17, UI2 = 18 };
// One entry of an encoder's property bag: Value as the given type (a
// single-precision number, a yes/no, a byte or a word) under Name.
vep::hdphoto::HResult IEWICSetEncoderOption(vep::hdphoto::PropertyBag& PropertyBag, const std::string& Name,
                                            double Value, TIEWICOptionType VariantType);

void IEReadHDPhoto(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress,
                   bool ParamsOnly);
void IEWriteHDPhoto(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress);
bool IEIsHDPhoto(TStream& Stream) noexcept;
bool IEWICAvailable();
