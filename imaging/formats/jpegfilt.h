#pragma once
// JPEG reader and writer, EXIF block replacement and the lossless transform,
// over libjpeg (libjpeg-turbo's v62 API).
#include "imaging/formats/ieformats.h"
#include "platform/sysutils.h"

// A libjpeg error that leaves the writer (and the mini decoder), with the
// library's message text.
VEP_DECLARE_EXCEPTION(EIEJpegException, Exception)

enum TIEJpegTransformOp : uint8_t {
  jtoNone = 0,
  jtoCrop = 1,
  jtoFlipHorizontal = 2,
  jtoFlipVertical = 3,
  jtoTranspose = 4,
  jtoTransverse = 5,
  jtoRotate90 = 6,  // clockwise
  jtoRotate180 = 7,
  jtoRotate270 = 8  // clockwise
};
enum TIEJpegMarkerCopy : uint8_t { jmcNone = 0, jmcComments = 1, jmcAll = 2 };

int32_t IEReadJPEG(TStream& Stream, TStream* TablesStream, TIEBitmap* Bitmap, TIOParamsVals& Params,
                   TIEProgressContext& Progress, bool ParamsOnly, bool KeepYCbCr, bool ParseMetadata,
                   bool InvertCMYK, bool ApplyICC, bool ReadICC, int32_t MaxRows, bool NativePixelFormat);
void IEWriteJPEG(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress);
// Loads the ICC profile split over the APP2 "ICC_PROFILE" segments that come
// before the frame header at the stream's position into Params' input profile;
// nothing changes when there is none. The position is kept.
void IEJPEGReadICC(TStream& Stream, TIOParamsVals& Params);
// Absolute position of FF D8 FF that starts at the position or up to 149
// bytes after it (Search), or 0 when it starts right at the position (not
// Search); -1 when absent. The position is kept.
int64_t IEJPEGFindSOI(TStream& Stream, bool Search) noexcept;
bool IEJPEGReplaceEXIF(TMemoryStream& Source, TStream& Dest, TIOParamsVals& Params, TIEProgressContext* Progress);
// Bytes from the position up to and including the first end-of-image marker
// (to the end of the stream when there is none); the position is kept.
int32_t IEJPEGStreamLength(TStream& Stream);
// Rotates, mirrors, transposes or crops the JPEG image at Source's position
// into Dest without decoding it to pixels; sets the abort flag on failure.
// CropRect (right and bottom inclusive) is used by jtoCrop only. UpdateEXIF
// also resets the EXIF orientation and rebuilds the EXIF thumbnail.
void IEJPEGLosslessTransform(TStream& Source, TStream& Dest, TIEProgressContext* Progress, TIEJpegTransformOp Transform,
                             bool ForceGrayscale, TIEJpegMarkerCopy MarkerCopy, TRect CropRect, bool UpdateEXIF);
