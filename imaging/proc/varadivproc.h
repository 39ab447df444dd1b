#pragma once
// Processing unit: the free routines that the imaging core calls (bit copies,
// red/blue swaps, toolkit-bitmap copies, flips) and the unit's static set-up.
#include <cstdint>
#include <vector>

#include "imaging/core/ravovirov.h"
#include "platform/classes.h"

class TBitmap;

void IEProcStaticInit();
void IEProcStaticFinal();
namespace ie {
// Clipboard format "VARADIV RAW FORMAT" of raw bitmaps, registered by IEProcStaticInit.
extern uint32_t rawClipboardFormat;
}  // namespace ie

// Bit Index of a byte array, most significant bit first; non-zero when set (the masked byte).
int IEGetBit(const void* Buffer, int Index);
// Sets (Value non-zero) or clears bit Index; other bits are unchanged.
void IESetBit(void* Buffer, int Index, int Value);
// Copies BitCount bits from bit SourceBitPos of Source to bit DestBitPos of Dest
// (most significant bit first), keeping the destination bits around the run.
// Never reads past SourceBytes bytes of Source. Nothing for BitCount < 1 or a negative position.
void IECopyBits(void* Dest, const void* Source, int DestBitPos, int SourceBytes, int BitCount, int SourceBitPos);
// Count 3-byte pixels with the first and third byte exchanged.
void IECopyRowSwapRedBlue(void* Dest, const void* Source, int32_t Count);
void IESwapRedBlueRow(void* Row, int Count);
// Dest takes Source's size, format, palette and pixels; an empty Source empties Dest.
void IECopyTBitmap(TBitmap* Source, TBitmap* Dest);
TBitmap* IECloneTBitmap(TBitmap* Source);
// Mirrors the bitmap and its alpha channel in place: 0 left-right, 1 top-bottom.
void IEFlipBitmap(TIEBitmap* Bitmap, uint8_t Direction);

struct TIEProgressContext;

// HSL (each 0..1) to RGB: hue wrapped once, saturation and lightness clamped.
void IEHSLToRGB(TIERGB& RGB, double Hue, double Saturation, double Lightness);
// RGB packed as R << 16 | G << 8 | B to hue, saturation and lightness, each 0..1.
void IERGBToHSL(double& Hue, double& Saturation, double& Lightness, uint32_t RGB);
// An ie24RGB bitmap becomes ie1g in place by the 8 x 8 ordered dither; other formats are left alone.
void IEOrderedDitherToBW(TIEBitmap* Bitmap, TIEProgressContext* Progress);
// Dest (ie1g, Source's size) := pixels whose weighted luminance reaches the threshold:
// Level >= 0 itself, -1 the luminance of the average colour, -2 the maximum-entropy level.
void IEThresholdToBW(TIEBitmap* Source, TIEBitmap* Dest, int Level, TIEProgressContext* Progress);
// An ie24RGB bitmap becomes ie1g in place by IEThresholdToBW; other formats are left alone.
void IEThresholdRGBToBW(TIEBitmap* Bitmap, int Level, TIEProgressContext* Progress);
// The 1-bit rectangle X1..X2, Y1..Y2 of Source reduced into all of Dest (ie24RGB, sized by
// the caller): each pixel grey 255 x the share of set bits in its block.
void IEShrink1BitToGray(TIEBitmap* Source, int X1, int Y1, int X2, int Y2, TIEBitmap* Dest);
// Nearest-neighbour stretch of Source into all of Dest, which the caller sized in Source's format.
void IEResampleNearest(TIEBitmap* Source, TIEBitmap* Dest);
// Dest := Source (pf1bit) as black and white pf24bit pixels; Progress gets the row percentage.
void IEExpand1BitTBitmap(TBitmap* Source, TBitmap* Dest, const TIEProgressEvent& Progress);

// Resampling, rotation and DIB exchange. Until the processing component is
// part of the library these raise EInvalidOperation (the image-returning DIB
// routines give nil / 0), so nobody takes an untouched image for a result.
class TIEDibbitmap;
// Whole Source into the whole Dest (sized by the caller; ie24RGB for colour).
void IEResampleByFilter(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter, TObject* Proc,
                        const TIEProgressEvent& ProgressEvent, TObject* ProgressData);
void IEResampleGray8(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter);
void IEResample1Bit(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter);
// Rotates in place by Angle degrees, positive counter-clockwise.
void IERotateShear(TIEBitmap* Bitmap, bool AntiAlias, TObject* Proc, const TIEProgressEvent& ProgressEvent,
                   TObject* ProgressData, uint32_t Background, double Angle);
// A packed DIB of the rectangle (X2, Y2 0: the whole bitmap) in new memory, or nil.
void* _CopyBitmaptoDIBEx(TIEBitmap* Bitmap, int X1, int Y1, int X2, int Y2, int DpiX, int DpiY);
// The DIB's bit count, 0 when nothing was converted.
int IEDIBToBitmap(const void* DIB, TIEBitmap* Dest, const void* Bits, bool IsPointer);
int IEPackedDIBToDibbitmap(const void* DIB, TIEDibbitmap* Dest, const void* Bits, bool IsPointer);

// The processing component. Until it is part of the library it only holds the
// bitmap it works on: every operation raises EInvalidOperation, so that no
// caller takes an untouched image for a processed one.
class TVaradIvProc : public TComponent {
 public:
  explicit TVaradIvProc(TComponent* AOwner);
  // A component without owner that works directly on Bitmap (AutoUndo off); freed by the caller.
  static TVaradIvProc* CreateFromBitmap(TIEBitmap* Bitmap);
  TIEBitmap* AttachedIEBitmap() const { return bitmap_; }
  void SetAttachedIEBitmap(TIEBitmap* Bitmap) { bitmap_ = Bitmap; }

  // Fewer than 3 colours: black and white (by threshold, else ordered dither);
  // 3 to 1024: colour quantization in the 24-bit image. Records an undo step.
  void ConvertTo(int32_t NumColors, bool Threshold);
  void ConvertToGray();
  // As ConvertTo, and Palette receives the NumColors colours used.
  void ConvertToPalette(int32_t NumColors, std::vector<TIERGB>& Palette, bool Threshold);
  // The selection, or the whole image, := Color; undo step "Fill".
  void Fill(const TIERGB& Color);
  // Canvas size without scaling; the new area takes the background and alpha FillAlpha.
  void ImageResize(int32_t NewWidth, int32_t NewHeight, TIEHorizontalAlign HorizAlign, TIEVerticalAlign VertAlign,
                   uint8_t FillAlpha);
  // Dest := the image resampled to NewWidth x NewHeight (-1 keeps the aspect ratio).
  void ResampleTo(TIEBitmap* Dest, int32_t NewWidth, int32_t NewHeight, TResampleFilter Filter);

  bool AutoUndo = true;
  TMsgLanguage MsgLanguage = msSystem;  // stored only: no dialog of this component takes words from the table

 private:
  TIEBitmap* bitmap_ = nullptr;
};
