#pragma once
// JPEG reader and writer, EXIF block replacement and the lossless transform.
#include "imaging/formats/ieformats.h"

enum TIEJpegTransformOp : uint8_t {
  jtoNone = 0,
  jtoCrop = 1,
  jtoFlipHorizontal = 2,
  jtoFlipVertical = 3,
  jtoTranspose = 4,
  jtoTransverse = 5,
  jtoRotate90 = 6,
  jtoRotate180 = 7,
  jtoRotate270 = 8
};
enum TIEJpegMarkerCopy : uint8_t { jmcNone = 0, jmcComments = 1, jmcAll = 2 };

int32_t IEReadJPEG(TStream& Stream, TStream* TablesStream, TIEBitmap* Bitmap, TIOParamsVals& Params,
                   TIEProgressContext& Progress, bool ParamsOnly, bool ThreeComponentOutput, bool ParseMetadata,
                   bool InvertCMYK, bool ApplyICC, bool ReadICC, int32_t MaxRows, bool NativePixelFormat);
void IEWriteJPEG(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress);
// Absolute position of FF D8 FF within 150 bytes from the position (Search), or -1; position kept.
int64_t IEJPEGFindSOI(TStream& Stream, bool Search) noexcept;
bool IEJPEGReplaceEXIF(TMemoryStream& Source, TStream& Dest, TIOParamsVals& Params, TIEProgressContext* Progress);
void IEJPEGLosslessTransform(TStream& Source, TStream& Dest, TIEProgressContext* Progress, TIEJpegTransformOp Transform,
                             bool ForceGrayscale, TIEJpegMarkerCopy MarkerCopy, TRect CropRect, bool UpdateEXIF);
