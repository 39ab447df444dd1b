#pragma once
// Unit varadivproc: the processing component TVaradIvProc with its undo and
// redo, resampling, geometry and pixel exchange, the free routines that the
// imaging core calls, and the unit's static set-up.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "imaging/core/ravovirov.h"
#include "platform/classes.h"

class TBitmap;

void IEProcStaticInit();
void IEProcStaticFinal();
// A 3 x 3 convolution: coefficients in rows, top row first; divisor 0 counts as 1.
struct TIEFilter3x3 {
  int32_t Values[3][3];
  int32_t Divisor;
};
// The named preset filters ("None", "Blur", "Edges", ...), made by IEProcStaticInit.
extern std::vector<TIEFilter3x3>* IEFilterPresets;
extern std::vector<std::string>* IEFilterPresetNames;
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
// Never reads past SourceSize bytes of Source. Nothing for BitCount < 1 or a negative position.
void IECopyBits(void* Dest, const void* Source, int DestBitPos, int SourceBitPos, int BitCount, int SourceSize);
// Count 3-byte pixels with the first and third byte exchanged.
void IECopyRowSwapRedBlue(void* Dest, const void* Source, int32_t Count);
void IESwapRedBlueRow(void* Row, int Count);
// Dest takes Source's size, format, palette and pixels; an empty Source leaves
// Dest 1 x 1 in Source's format.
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
// Dest := Source (pf1bit) as black and white pf24bit pixels, a byte of eight
// pixels at a time from IE1To24Table; after each row Progress (when given)
// reports Trunc(rows done x 100 / (height + 0.5)).
void IEExpand1BitTBitmap(TBitmap* Source, TBitmap* Dest, TIEProgressContext* Progress);

// ---------------------------------------------------------------------------
// Resampling

// Kernel functions of the two-pass resampler and their supports, indexed by
// filter value 1 (rfTriangle) to 8 (rfLinear); entry 0 is unused.
struct TIEResampleFilterEntry {
  double (*Filter)(double X);
  double Support;
};
extern const TIEResampleFilterEntry IEResampleFilterTable[9];
double IETriangleFilter(double X);
double IEHermiteFilter(double X);
double IEBellFilter(double X);
double IEBSplineFilter(double X);
double IESinc(double X);
double IELanczos3Filter(double X);
double IEMitchellFilter(double X);
double IEBoxFilter(double X);
double IELinearFilter(double X);

// Dest, already allocated at the wanted size, := Source scaled with Filter;
// the alpha channel follows. Sender is passed to OnProgress.
void IEResampleBitmap(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter, TObject* Sender,
                      const TIEProgressEvent& OnProgress);
// Nearest-neighbour stretch of Source into all of Dest (sized by the caller in Source's format).
void IEResampleNearest(TIEBitmap* Source, TIEBitmap* Dest, TObject* Sender = nullptr,
                       const TIEProgressEvent& OnProgress = nullptr);
// Every source format but 1-bit; kernel filters give a 24-bit Dest for other
// formats. The event is called with ProgressData as sender, or Proc without it.
void IEResampleByFilter(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter, TObject* Proc,
                        const TIEProgressEvent& ProgressEvent, TObject* ProgressData);
// 8-bit planes (ie8g images, alpha channels); no progress.
void IEResampleGray8(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter);
// 1-bit sources into a 24-bit Dest (kernel filters) or a 1-bit one (projection).
void IEResample1Bit(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter);

// The fast paths. Each returns at once when a bitmap has a zero side; progress
// is reported on every row. Dest is allocated by the caller.
// rfFastLinear: 17-bit fixed-point interpolation when enlarging, integer box
// means when shrinking (ie24RGB and ie8g; a 1-bit source into a 24-bit Dest).
void IEResampleFastLinear24(TIEBitmap* Source, TIEBitmap* Dest, TObject* Sender, const TIEProgressEvent& OnProgress);
void IEResampleFastGray8(TIEBitmap* Source, TIEBitmap* Dest, TObject* Sender, const TIEProgressEvent& OnProgress);
void IEResampleFast1Bit(TIEBitmap* Source, TIEBitmap* Dest, TObject* Sender, const TIEProgressEvent& OnProgress);
// rfBilinear (Bicubic false) and rfBicubic: area-weighted, interpolating along
// the axes that grow; ie8g and ie24RGB, or ie16g and ieRGB48, Dest in Source's format.
void IEResampleFast8or24(TIEBitmap* Source, TIEBitmap* Dest, bool Bicubic, TObject* Sender,
                         const TIEProgressEvent& OnProgress);
void IEResampleFast16or48(TIEBitmap* Source, TIEBitmap* Dest, bool Bicubic, TObject* Sender,
                          const TIEProgressEvent& OnProgress);
// rfProjectBW (KeepWhite false: any black pixel of a block makes it black) and
// rfProjectWB (any white pixel makes it white); Dest becomes ie1g.
void IEResampleProject1Bit(TIEBitmap* Source, TIEBitmap* Dest, bool KeepWhite, TObject* Sender,
                           const TIEProgressEvent& OnProgress);
void IEResampleProject24(TIEBitmap* Source, TIEBitmap* Dest, bool KeepWhite, TObject* Sender,
                         const TIEProgressEvent& OnProgress);
// Cubic convolution (a = -1) of the samples at -1, 0, 1, 2 at fraction T (0..1), clamped to Min..Max.
double IECubicInterpolate(double Pm1, double P0, double P1, double P2, double T, double Min, double Max);

// ---------------------------------------------------------------------------
// Resize, crop, flip and fill

// Columns X1..X2-1, rows Y1..Y2-1 (clipped to the bitmap on every side) := Color:
// bytes for ie24RGB, black or white bits (by red) for ie1g; other formats are left alone.
void IEFillRect(TIEBitmap* Bitmap, int X1, int Y1, int X2, int Y2, const TIERGB& Color,
                const TIEProgressEvent& OnProgress, TObject* Sender);
// Inclusive bounds of the non-zero alpha (the whole bitmap without an alpha channel);
// an all-transparent bitmap gives Left = width, Right = -1, Top = height, Bottom = -1.
void IEAlphaBoundingRect(TIEBitmap* Bitmap, TRect& Rect);
// Every row's bytes complemented, two at a time (the whole row under 32-bit alignment).
void IEInvertBitmap(TIEBitmap* Bitmap);
// Same size, the same presence of an alpha channel, and equal rows.
bool IEBitmapsEqual(TIEBitmap* A, TIEBitmap* B);

// ---------------------------------------------------------------------------
// Rotation (degrees, positive counter-clockwise on the screen)

using TIERotateQuality = uint8_t;  // 0 three shears, 1 bilinear, 2 bicubic
bool IEIsMultipleOf90(double Angle);
// Any pixel format, nearest neighbour; the bitmap grows to the rotated bounds.
void IERotateInPlace(TIEBitmap* Bitmap, TColor Background, TObject* Sender, const TIEProgressEvent& OnProgress,
                     double Angle);
// Dest is allocated here in Source's format.
void IERotateToBitmap(TIEBitmap* Source, TIEBitmap* Dest, TColor Background, TObject* Sender,
                      const TIEProgressEvent& OnProgress, double Angle);
// Three-shear rotation of an ie24RGB bitmap (Background packed R << 16 | G << 8 | B);
// 1-bit bitmaps go to IERotate1Bit, 8-bit ones whole pixels by IERotateGray8Nearest,
// other formats through IERotateInPlace.
void IERotateShear(TIEBitmap* Bitmap, bool AntiAlias, TObject* Proc, const TIEProgressEvent& ProgressEvent,
                   TObject* ProgressData, uint32_t Background, double Angle);
void IERotateShearGray8(TIEBitmap* Bitmap, bool AntiAlias, uint8_t Background, TObject* Sender,
                        const TIEProgressEvent& OnProgress, double Angle);
void IERotate1Bit(TIEBitmap* Bitmap, bool White, TObject* Sender, const TIEProgressEvent& OnProgress, double Angle);
void IERotateGray8Nearest(TIEBitmap* Bitmap, uint8_t Background, double Angle);
void IERotateAntialias24(TIEBitmap* Bitmap, TColor Background, TIERotateQuality Quality, TObject* Sender,
                         const TIEProgressEvent& OnProgress, double Angle);
void IERotateAntialiasGray8(TIEBitmap* Bitmap, uint8_t Background, TIERotateQuality Quality, double Angle);
// Exact quarter turns into Dest (allocated H x W in Source's format).
void IERotate90CW24(TIEBitmap* Source, TIEBitmap* Dest);
void IERotate90CW8(TIEBitmap* Source, TIEBitmap* Dest);
void IERotate90CCW24(TIEBitmap* Source, TIEBitmap* Dest);
void IERotate90CCW8(TIEBitmap* Source, TIEBitmap* Dest);

// ---------------------------------------------------------------------------
// Histogram, threshold and channel operations

// Luminance histogram of any pixel format (a 1-bit image counts at 0 and 1).
void IEHistogram256(TIEBitmap* Bitmap, std::array<int32_t, 256>& Counts);
// One channel (0 blue, 1 green, 2 red) of an ie24RGB or ieRGB48 image equalised
// and then mapped onto the reference distribution RefCounts of RefTotal pixels.
void IEMatchChannelHistogram(TIEBitmap* Bitmap, int Channel, const std::array<int32_t, 256>& RefCounts,
                             int64_t RefTotal);
// Every channel of Bitmap matched to the histograms of an ie24RGB Reference.
void IEMatchHistograms(TIEBitmap* Reference, TIEBitmap* Bitmap);
// Order names, for memory channels blue, green, red in turn, the old channel
// ("B", "G", "R") or zero ("0"), in either case: "RGB" exchanges red and blue.
// ie24RGB and ieRGB48 only; any other order changes nothing.
void IEReorderChannels(TIEBitmap* Bitmap, const std::string& Order, const TIEProgressEvent& OnProgress,
                       TObject* Sender);

// ---------------------------------------------------------------------------
// Blur, soft shadow and 3 x 3 filters

// Gaussian weights (sum about 65536) for the offsets -100..100 and the radius
// beyond which every weight is 0 (1..100).
struct TIEGaussianKernel {
  int32_t Weights[201];
  uint8_t Radius;
};
// Radius is the standard deviation in pixels; none above 0 gives the kernel that changes nothing.
void IEMakeGaussianKernel(TIEGaussianKernel& Kernel, double Radius);
// Count bytes of Source blurred into Dest, the ends repeated beyond the line.
void IEBlurLine(const TIEGaussianKernel& Kernel, const uint8_t* Source, uint8_t* Dest, int Count);
// ie8g only; the rectangle (inclusive) is clamped to the bitmap; Radius <= 0 does nothing.
void IEGaussianBlurGray(TIEBitmap* Bitmap, int X1, int Y1, int X2, int Y2, double Radius);
// ie8g only; columns X1..X2-1, rows Y1..Y2-1 (clamped) := |sum of coefficient x
// neighbour| div divisor, neighbours beyond the bitmap repeating its edge.
void IEApplyFilter3x3Gray(TIEBitmap* Bitmap, const TIEFilter3x3& Filter, int X1, int Y1, int X2, int Y2);
// Casts the alpha channel of the object rectangle X1..X2, Y1..Y2 (inclusive)
// as a blurred shadow (Radius 0: the 3 x 3 "Blur"), moved by the offset, in
// ShadowColor (R << 16 | G << 8 | B) of Intensity 0..100 under ie24RGB and ie1g
// images. Returns the margin around the rectangle that the shadow may reach.
int IEAddSoftShadow(TIEBitmap* Bitmap, int OffsetX, int OffsetY, double Radius, int X1, int Y1, int X2, int Y2,
                    uint32_t ShadowColor, int Intensity);

// ---------------------------------------------------------------------------
// Magic wand: pixels whose red, green and blue each lie within Tolerance of
// the clicked pixel's. A click outside the bitmap changes and returns nothing.

// The 4-connected region of such pixels := MaskValue in Mask; Dilate also sets
// the eight neighbours of each (within the bitmap).
void IEMagicWandFill(TIEBitmap* Bitmap, int X, int Y, int MaskValue, TIEMask* Mask, int Tolerance, bool Dilate);
// Every such pixel of the image, connected or not.
void IEMagicWandGlobal(TIEBitmap* Bitmap, int X, int Y, int MaskValue, TIEMask* Mask, int Tolerance);
// The outer border of the connected region as a closed polygon along pixel
// borders (a pixel's right and bottom borders are x + 1 and y + 1), corners
// only; Count points. Nil with Count 0 when there is no region or no memory for it.
std::unique_ptr<TPoint[]> IEMagicWandOutline(TIEBitmap* Bitmap, int X, int Y, int& Count, int Tolerance,
                                             bool Dilate);

// ---------------------------------------------------------------------------
// Pixel exchange with packed DIBs (a BITMAPINFOHEADER, the colour table or
// bit-field masks, then the rows bottom-up)

class TIEDibbitmap;
// A packed DIB of the rectangle (X2, Y2 0: the bitmap's width, height) in new
// zero-filled memory that the caller releases with IEGlobalFreeNil; nil when
// the memory cannot be had. Each step is written to the debug log (IEDebugLog).
void* _CopyBitmaptoDIBEx(TIEBitmap* Bitmap, int X1, int Y1, int X2, int Y2, int DpiX, int DpiY);
// The DIB at DIB (IsPointer) or in the block DIB (a memory block of the caller)
// into Dest: ie1g for 1 bit, ie24RGB otherwise. Bits, when given, replaces the
// pixel start. The DIB's bit count, 0 without a header. The DIB's bytes must
// all be readable: DIBSize, when not negative, bounds every read. A YUV frame
// (biCompression a FourCC) is read only from Bits, of BitsSize bytes; without
// them, or when they are fewer than the frame needs, Dest is left empty.
int IEDIBToBitmap(const void* DIB, TIEBitmap* Dest, const void* Bits, bool IsPointer, int64_t DIBSize = -1,
                  int64_t BitsSize = -1);
int IEPackedDIBToDibbitmap(const void* DIB, TIEDibbitmap* Dest, const void* Bits, bool IsPointer,
                           int64_t DIBSize = -1);

// ---------------------------------------------------------------------------
// Colour reduction (IEOrderedDitherToBW and IEThresholdRGBToBW are above)

class TIEQuantizer;
// Every pixel of an ie24RGB bitmap replaced by its entry in a palette of at
// most NumColors colours chosen by the quantizer; Palette (NumColors entries),
// when given, receives them. Other formats are left alone.
void IEQuantizeRGB(TIEBitmap* Bitmap, int32_t NumColors, TIERGB* Palette, TObject* Sender,
                   const TIEProgressEvent& OnProgress);
// One row of Width pixels from SourceBits to DestBits (1, 4, 8, 24; 32 as a
// source), indexes through Palette and colours through Quantizer. Returns the
// destination row length (0 for another DestBits); pairs without a
// conversion write nothing. 4-bit destinations are OR-ed into a cleared row.
int IEConvertRowBitDepth(const uint8_t* Source, uint8_t* Dest, uint16_t SourceBits, uint16_t DestBits, uint16_t Width,
                         std::span<const TIERGB> Palette, TIEQuantizer* Quantizer);

// ---------------------------------------------------------------------------
// YUV video frames into an ie24RGB Dest allocated by the caller, whose size
// drives the conversion. TopDown fills from row 0 down, else from the last row
// up. A frame of fewer than DataSize bytes converts nothing; pixels after the
// last whole group of a row are black; planar frames whose size is not a
// multiple of the chroma block reuse the last chroma column and row.

// Y, Cb, Cr (8-bit ranges, Y from 16) to RGB, rounded and clamped.
void IEYCbCrToRGB(int Y, int Cb, int Cr, TIERGB& RGB);
void IEDecodeIYU1(const uint8_t* Data, int64_t DataSize, TIEBitmap* Dest, bool TopDown);
void IEDecodeIYU2(const uint8_t* Data, int64_t DataSize, TIEBitmap* Dest, bool TopDown);
void IEDecodeUYVY(const uint8_t* Data, int64_t DataSize, TIEBitmap* Dest, bool TopDown);
void IEDecodeYUY2(const uint8_t* Data, int64_t DataSize, TIEBitmap* Dest, bool TopDown);
void IEDecodeYVYU(const uint8_t* Data, int64_t DataSize, TIEBitmap* Dest, bool TopDown);
void IEDecodeY41P(const uint8_t* Data, int64_t DataSize, TIEBitmap* Dest, bool TopDown);
void IEDecodeY211(const uint8_t* Data, int64_t DataSize, TIEBitmap* Dest, bool TopDown);
// 4 pixels in a little-endian word of 5-bit Y and 6-bit U and V, scaled to 8 bits.
void IEDecodeCLJR(const uint8_t* Data, int64_t DataSize, TIEBitmap* Dest, bool TopDown);
void IEDecodeYVU9(const uint8_t* Data, int64_t DataSize, TIEBitmap* Dest, bool TopDown);
void IEDecodeYV12(const uint8_t* Data, int64_t DataSize, TIEBitmap* Dest, bool TopDown);
void IEDecodeI420(const uint8_t* Data, int64_t DataSize, TIEBitmap* Dest, bool TopDown);

// ---------------------------------------------------------------------------
// The processing component

enum TIEUndoSource : uint8_t {
  ieuUnknown = 0, ieuImage = 1, ieuSelection = 2, ieuObject = 3, ieuLayer = 4, ieuFullLayer = 5,
  ieuObjectsAndLayers = 6
};
using TIESaveUndoEvent = std::function<void(TObject* Sender, uint8_t Source)>;

// Pixel formats an operation accepts: bit n for format n; 0 accepts every format.
using TIEPixelFormatSet = uint16_t;
constexpr TIEPixelFormatSet ieFormatSet(std::initializer_list<TIEPixelFormat> formats) {
  TIEPixelFormatSet s = 0;
  for (TIEPixelFormat f : formats) s = TIEPixelFormatSet(s | (1u << f));
  return s;
}

enum TPRPreviewsParamsItems : uint8_t { prppDefaultLockPreview = 0, prppShowResetButton = 1, prppHardReset = 2 };
using TPRPreviewsParams = uint8_t;  // bit n = item n

// Last-used settings of the processing preview dialogs (kept, not read by the library).
class TIPDialogParams : public TObject {
 public:
  TIPDialogParams() { SetDefaults(); }
  void SetDefaults();
  // The four dialogs' last pages (Which 0..3; others read -1 and set nothing).
  // A new page empties the preview cache: its previews were of the old page.
  int32_t PageIndex(int Which) const { return Which >= 0 && Which < 4 ? pageIndexes_[Which] : -1; }
  void SetPageIndex(int Which, int32_t Value);
  int32_t Values[11] = {};
  int32_t Matrix[3][3] = {};
  int32_t Divisor = 0;
  TIERGB Colors[4] = {};
  uint8_t Byte1 = 0;
  int32_t Pair1[2] = {}, Pair2[2] = {150, 150};
  TIERGB Color5{};
  int32_t Int1 = 0;
  uint8_t Byte2 = 1;
  int32_t Pair3[2] = {}, Pair4[2] = {150, 150};
  double Gamma = 1.7;
  uint8_t Byte3 = 1;
  int32_t Pair5[2] = {10, 10};
  int32_t Int2 = 0;
  uint8_t Byte4 = 0;
  int32_t Int3 = 0, Int4 = 1;
  double Range[2] = {0.0, 1.0};
  int32_t Pair6[2] = {1, 4};
  uint8_t Byte5 = 1;
  TMemoryStream PreviewCache;

 private:
  int32_t pageIndexes_[4] = {-1, -1, -1, -1};
};

class TIEView;
class TImage;
class TVaradIvView;
struct TIEBitmapChangeCallback;

class TVaradIvProc : public TComponent {
 public:
  // AutoUndo is on when an owner is given.
  explicit TVaradIvProc(TComponent* AOwner);
  ~TVaradIvProc() override;
  // A component without owner that works directly on Bitmap (AutoUndo off); freed by the caller.
  static TVaradIvProc* CreateFromBitmap(TIEBitmap* Bitmap);

  // -- what the component works on
  TIEBitmap* AttachedIEBitmap() const { return bitmap_; }
  void AttachBitmap(TIEBitmap* Bitmap);
  void ReplaceBitmap(TIEBitmap* Bitmap);
  TIEView* AttachedVaradIv() const { return view_; }
  void SetAttachedVaradIv(TIEView* View);
  // The image control whose picture's bitmap the component works on (the
  // bitmap the picture holds when an operation starts). Attaching one forgets
  // the view; nil detaches and releases the bitmap's storage.
  TImage* AttachedTImage() const { return image_; }
  void SetAttachedTImage(TImage* Image);
  TColor GetBackground();
  void SetBackground(TColor Value);

  // -- operation template
  bool CheckPixelFormat(TIEPixelFormatSet Allowed);
  bool EnsurePixelFormat(TIEPixelFormatSet Allowed);
  virtual bool GetSelection(int& X1, int& Y1, int& X2, int& Y2, const TPoint*& Points, int& PointCount,
                            TIEMask*& Mask);
  bool BeginSelectionOp(TIEPixelFormatSet Allowed, int& X1, int& Y1, int& X2, int& Y2, const std::string& Caption,
                        TIEBitmap*& Work, TIEMask*& Mask);
  void EndSelectionOp(TIEBitmap* Work, TIEMask* Mask);
  void Update();
  virtual void DoFinishWork();

  // -- undo and redo
  virtual void SaveUndo(TIEUndoSource Source);
  void SaveUndoCaptioned(const std::string& Caption, TIEUndoSource Source);
  virtual void SaveRedo(TIEUndoSource Source);
  virtual void Undo(bool SaveRedo = false);
  virtual void UndoAt(int Position, bool SaveRedo = false);
  virtual void Redo();
  virtual void RedoAt(int Position);
  void ClearUndoAt(int Position);
  // Takes back the entry that the last SaveUndo of Source added, when it is
  // still there, and puts back what that save pushed out of a full list.
  void DiscardLastSaveUndo(TIEUndoSource Source);
  virtual void ClearOneRedo();
  void ClearAllUndo();
  void ClearAllRedo();
  int UndoCount() const { return int(undo_.size()); }
  int RedoCount() const { return int(redo_.size()); }
  TIEUndoSource GetUndoSource(int Index) const;
  // Position counts from the newest entry; "" outside the stack.
  std::string UndoCaptions(int Position) const;
  int32_t UndoLimit() const { return undoLimit_; }
  void SetUndoLimit(int32_t Value) { undoLimit_ = Value; }

  // -- resampling
  void Resample(int32_t NewWidth, int32_t NewHeight, TResampleFilter Filter);
  // Dest := the image resampled to NewWidth x NewHeight (-1 keeps the aspect ratio, 0 the size).
  void ResampleTo(TIEBitmap* Dest, int32_t NewWidth, int32_t NewHeight, TResampleFilter Filter);

  // -- geometry and fills
  // Canvas size without scaling; the new area takes the background and alpha FillAlpha.
  void ImageResize(int32_t NewWidth, int32_t NewHeight, TIEHorizontalAlign HorizAlign, TIEVerticalAlign VertAlign,
                   int32_t FillAlpha = 255);
  void Clear();
  // The selection, or the whole image, := Color; undo step "Fill".
  void Fill(const TIERGB& Color);
  // X2 and Y2 inclusive.
  void Crop(int X1, int Y1, int X2, int Y2);
  void CropToRect(const TRect& Rect) { Crop(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom); }
  void CropToAlpha();
  // Angle in degrees, counter-clockwise; Background -1 is the component's Background.
  void Rotate(double Angle, bool AntiAlias = true, TIERotateQuality Quality = 0, TColor Background = TColor(-1));

  // -- colour operations of other parts of the unit
  // Fewer than 3 colours: black and white (by threshold, else ordered dither);
  // 3 to 1024: colour quantization in the 24-bit image. Records an undo step.
  void ConvertTo(int32_t NumColors, bool Threshold);
  void ConvertToGray();
  // As ConvertTo, and Palette receives the NumColors colours used.
  void ConvertToPalette(int32_t NumColors, std::vector<TIERGB>& Palette, bool Threshold);

  bool AutoUndo = false;
  bool AutoConvertFormat = true;
  TMsgLanguage MsgLanguage = msSystem;  // stored only: no dialog of this component takes words from the table
  TPRPreviewsParams PreviewsParams = (1 << prppShowResetButton) | (1 << prppHardReset);
  TFont* PreviewFont() { return &previewFont_; }
  void SetPreviewFont(const TFont* Font);
  TIPDialogParams& DialogParams() { return dialogParams_; }
  TIEProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;
  TIESaveUndoEvent OnSaveUndo;
  std::function<void(TObject* Sender, TObject* PreviewForm)> OnPreview;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  static void viewBitmapChanged(TObject* Owner, TIEView* View, bool Destroying);

 private:
  struct Entry {
    TObject* object;  // TIEBitmap for ieuImage, TMemoryStream otherwise
    TIEUndoSource source;
    std::string caption;
  };
  void detachView();
  void useOwnBitmap();
  void freeOwnBitmap();
  void refreshPicture();
  void reencapsulate();
  // The attached view when it has layers (a TVaradIvView), else nullptr.
  TIEView* varadivView() const;
  bool pushState(std::vector<Entry>& stack, TIEUndoSource Source, bool undo);
  void restore(const Entry& entry);
  void progress(int per);

  TIEView* view_ = nullptr;
  TIEBitmapChangeCallback* registration_ = nullptr;
  TColor background_ = TColor(0);
  TImage* image_ = nullptr;
  TBitmap* tbitmapRef_ = nullptr;
  TIEBitmap* bitmap_ = nullptr;
  bool ownsBitmap_ = false;
  TFont previewFont_;
  TIPDialogParams dialogParams_;
  std::vector<Entry> undo_, redo_;
  // The entry the last undo save added, and the entries it pushed out.
  TObject* lastSaved_ = nullptr;
  std::vector<Entry> undoEvicted_;
  int32_t undoLimit_ = 1;
  bool lastSaveAdded_ = false;
};

namespace ie::detail {
// Converts the pixels of Bitmap to Format with TIEBitmap::ConvertPixelFormat;
// false (nothing changed) when the bitmap is empty or the rows cannot be had.
bool convertPixelFormat(TIEBitmap& Bitmap, TIEPixelFormat Format);
// Dest := Source's pixels as ie24RGB (allocated here, in memory).
bool copyAs24Bit(TIEBitmap& Source, TIEBitmap& Dest);
}  // namespace ie::detail
