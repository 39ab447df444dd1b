#pragma once
// Unit ravovirov: the imaging library's bitmap (pixel formats, storage in memory,
// in a temporary file or in a toolkit bitmap, pixel/palette/alpha access), its
// temporary file buffer, the shared settings of the core and the library-wide
// static initialisation pair. The helpers, lists, streams and PDF objects of the same unit
// live in their own headers, included here.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/classes.h"
#include "platform/graphics.h"
#include "platform/streams.h"
#include "platform/types.h"

#include "imaging/core/ravovirov_helpers.h"
#include "imaging/core/ravovirov_pixels.h"
#include "imaging/core/ravovirov/pdfobjects.h"
#include "imaging/core/ravovirov/vectgeometry.h"

class TBitmap;
class TCanvas;
class TIEMask;
class TIEDibbitmap;
class TIEBitmap;
class TIECanvas;

namespace ie::detail {
// Dest (allocated in its own format) filled from Source as CopyAndConvertFormat
// does, without ever changing Source: for writers that convert a copy of the
// picture they are given.
void convertKeepingSource(TIEBitmap& Dest, TIEBitmap& Source);
}  // namespace ie::detail

// ---------------------------------------------------------------------------
// Access mode of file-backed rows.

using TIEAccessMode = uint8_t;
constexpr TIEAccessMode iemRead = 1;
constexpr TIEAccessMode iemWrite = 2;
constexpr TIEAccessMode iemReadWrite = iemRead | iemWrite;

enum TIEHorizontalAlign : uint8_t { iehLeft = 0, iehCenter = 1, iehRight = 2 };
enum TIEVerticalAlign : uint8_t { ievTop = 0, ievCenter = 1, ievBottom = 2 };

// ---------------------------------------------------------------------------
// Temporary file storage.

namespace ie::detail {
// Creates Name (never following a link, never reusing an existing file) and takes
// the name away at once: the descriptor of a file without a name, or -1 with errno.
int createThenUnlink(const std::string& Name);
}  // namespace ie::detail

// A read/write stream over a temporary file without a name: the system frees it when
// the stream closes it, or when its process ends, however it ends.
class TIETemporaryFileStream : public TStream {
 public:
  // Creates the file in FileName's folder, without a name where the file system
  // allows it, else under FileName (never following a link, never reusing an
  // existing file) which it then removes at once; raises EInOutError
  // "Unable to create <name>" when that fails.
  explicit TIETemporaryFileStream(const std::string& FileName);
  ~TIETemporaryFileStream() override;
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t GetSize() override;
  // Reserves the space on disk, so that later write-backs cannot run out of room;
  // raises EInOutError when the file cannot have that size.
  void SetSize(int64_t NewSize) override;
  // Positional transfers that leave the stream position alone; they return the
  // bytes moved (short only at an error or, for reads, at the end of the file).
  int64_t ReadAt(int64_t Position, void* Buffer, int64_t Count);
  int64_t WriteAt(int64_t Position, const void* Buffer, int64_t Count);
  // The name drawn for the file; nothing in the folder carries it once the stream exists.
  const std::string& FileName() const { return fileName_; }

 private:
  std::string fileName_;
  int fd_ = -1;
  int64_t pos_ = 0;
};

class TIEFileBuffer : public TObject {
 public:
  TIEFileBuffer() = default;
  ~TIEFileBuffer() override;

  bool AllocateFile(const std::string& Prefix, int64_t Size);
  bool IsAllocated() const { return Stream != nullptr; }
  void DeAllocate();
  // A private copy of Size bytes at Position (loaded when Access has read).
  void* Map(TIEAccessMode Access, int64_t Size, int64_t Position);
  // Releases a mapped buffer (written back when it was mapped with write).
  void UnMap(void* Buffer);
  void UnMapAll();
  int IndexOfMapped(const void* Buffer) const;
  void CopyTo(TIEFileBuffer& Dest, int64_t Position, int64_t Size);

  // The name drawn for the file (folder, prefix, eight hexadecimal digits, ".tmp");
  // the file itself has no name in the folder.
  const std::string& FileName() const { return fileName_; }
  // True once a write-back or copy could not write all its bytes.
  bool WriteFailed() const { return writeFailed_; }
  int MappedCount() const { return int(mapped_.size()); }

  std::unique_ptr<TIETemporaryFileStream> Stream;

 private:
  struct MappedBlock {
    int64_t Position;
    int64_t Size;
    std::unique_ptr<uint8_t[]> Buffer;
    TIEAccessMode Access;
  };
  void release(size_t index);
  std::string fileName_;
  std::vector<MappedBlock> mapped_;
  bool writeFailed_ = false;
};

// Physical memory in bytes: available (true) or total (false); 0 when unknown.
int64_t IEGetPhysicalMemory(bool Available);

// ---------------------------------------------------------------------------
// Rendering.

// Blend operation of the renderers, 0 (copy) to 37; other values leave the
// destination as it is.
using TIEBlendOperation = uint8_t;

// What a row renderer is told: destination rows FirstRow..LastRow, columns
// FirstCol..LastCol, each taking the source pixel (XMap[x], YMap[y]); the maps
// and DestRows are indexed by destination column and row. Without maps (an
// unscaled 24-bit copy) the source pixel of (x, y) is (x + SrcX - DestX,
// y + SrcY - DestY). The alpha variants blend by min(Opacity, the source alpha
// byte when UseAlphaChannel).
struct TIERenderRows {
  uint8_t* const* DestRows = nullptr;
  TIEBitmap* Dest = nullptr;
  TIEBlendOperation BlendOp = 0;
  bool RepeatRows = false;
  int32_t YStep = 16384, XStep = 16384;
  int32_t LastRow = -1, LastCol = -1, FirstRow = 0, FirstCol = 0;
  int32_t DestY = 0, DestX = 0, SrcY = 0, SrcX = 0;
  const int32_t* YMap = nullptr;
  const int32_t* XMap = nullptr;
  const uint8_t* AlphaRow = nullptr;
  bool UseAlphaChannel = false;
  uint8_t Opacity = 255;
};

// Dst := Op(Src, Dst).
void IEBlendRGB(const TIERGB& Src, TIERGB& Dst, TIEBlendOperation Op);

// Drawing of packed-DIB rows on a device context, through the toolkit's DIB
// calls. A handle stands for one drawing session; there is no palette to realise.
struct BITMAPINFOHEADER;
struct TIEDrawDibSession;
using HDRAWDIB = TIEDrawDibSession*;
HDRAWDIB IEDrawDibOpen();
bool IEDrawDibClose(HDRAWDIB Handle);
uint32_t IEDrawDibRealize(HDRAWDIB Handle, HDC DC, bool Background);
// Stretches the source rectangle of the DIB (Header, then Bits; nil Bits: the
// rows follow the header and its colour table) into the destination rectangle.
// An extent of -1 takes the DIB's own (source) or the source's (destination).
bool IEDrawDibDraw(HDRAWDIB Handle, HDC DC, int XDst, int YDst, int DXDst, int DYDst, const BITMAPINFOHEADER* Header,
                   const void* Bits, int XSrc, int YSrc, int DXSrc, int DYSrc, uint32_t Flags);

// ---------------------------------------------------------------------------
// Bitmaps.

// The operations shared by TIEBitmap and TIEDibbitmap.
class TIEBaseBitmap : public TObject {
 public:
  TIEAccessMode AccessMode = iemReadWrite;

  virtual void* GetScanline(int Row) = 0;
  virtual int GetBitCount() = 0;
  virtual int GetHeight() = 0;
  virtual int GetWidth() = 0;
  virtual TIEPixelFormat GetPixelFormat() = 0;
  virtual int GetRowLen() = 0;
  virtual TIERGB* GetPalette() = 0;
  virtual TIERGB GetPaletteColor(int Index) = 0;
  virtual void SetPaletteColor(int Index, const TIERGB& Color) = 0;
  virtual int GetPaletteLen() = 0;
  virtual bool Allocate(int Width, int Height, TIEPixelFormat PixelFormat) = 0;
  virtual void Assign(TObject* Source) = 0;
  virtual void CopyPaletteTo(TIEBaseBitmap* Dest) = 0;
};

class TIEBitmap : public TIEBaseBitmap {
 public:
  TIEBitmap();
  TIEBitmap(int Width, int Height, TIEPixelFormat PixelFormat);  // CreateSized
  ~TIEBitmap() override;
  static TIEBitmap* CreateSized(int Width, int Height, TIEPixelFormat PixelFormat);
  // An opaque (all 255, Full) ie8g channel; ieTBitmap storage becomes ieMemory.
  static TIEBitmap* CreateAlphaChannel(int Width, int Height, TIELocation Location);

  // -- storage
  bool Allocate(int Width, int Height, TIEPixelFormat PixelFormat) override;
  void FreeImage(bool FreeAlphaChannel);
  bool IsEmpty() const { return width_ == 0 || height_ == 0 || rowLen_ == 0 || bitCount_ == 0; }
  void SetLocation(TIELocation NewLocation);
  void SetRowAlignment(int Bits);
  int GetRowAlignment() const { return rowAlignment_; }
  void SetWidth(int NewWidth);
  void SetHeight(int NewHeight);
  void Resize(int NewWidth, int NewHeight, double FillValue, int AlphaFill, TIEHorizontalAlign HorizAlign,
              TIEVerticalAlign VertAlign);
  void MoveRect(int X1, int Y1, int X2, int Y2, int DestX, int DestY, double FillValue);
  void MoveStorageTo(TIEBitmap* Dest);
  // Exchanges the rows, palette, alpha channel and where they live with Other;
  // the settings that are not storage (access mode, file threshold, allocation
  // method, colour adjustments, undo tag) stay with each bitmap.
  void SwapStorage(TIEBitmap& Other);
  void EncapsulateTBitmap(TBitmap* Bitmap, bool FreeFirst);
  TBitmap* GetTBitmap();
  TCanvas* GetCanvas();
  void UpdateFromTBitmap();

  // -- rows
  void* GetScanline(int Row) override;
  void* LockScanline(int Row);
  void UnlockScanline(int Row);
  void UnmapAllRows();

  // -- geometry
  int GetBitCount() override;
  int GetHeight() override;
  int GetWidth() override;
  TIEPixelFormat GetPixelFormat() override;
  int GetRowLen() override;
  int GetChannelCount();

  // -- palette
  TIERGB* GetPalette() override { return palette_.empty() ? nullptr : palette_.data(); }
  TIERGB GetPaletteColor(int Index) override;
  void SetPaletteColor(int Index, const TIERGB& Color) override;
  int GetPaletteLen() override { return paletteLen_; }
  void CopyPaletteTo(TIEBaseBitmap* Dest) override;
  void SyncTBitmapPalette();

  // -- pixels (coordinates are trusted)
  uint8_t GetPixel8(int X, int Y);
  void SetPixel8(int X, int Y, uint8_t Value);
  uint16_t GetPixel16(int X, int Y);
  void SetPixel16(int X, int Y, uint16_t Value);
  float GetPixel32f(int X, int Y);
  void SetPixel32f(int X, int Y, float Value);
  TIECMYK GetPixelCMYK(int X, int Y);
  void SetPixelCMYK(int X, int Y, const TIECMYK& Value);
  TIERGB GetPixelRGB(int X, int Y);
  void SetPixelRGB(int X, int Y, const TIERGB& Value);
  TIERGB* GetRGBPixelPtr(int X, int Y);
  TIERGB48 GetPixelRGB48(int X, int Y);
  void SetPixelRGB48(int X, int Y, const TIERGB48& Value);
  TIERGB GetPixelAsRGB(int X, int Y);
  uint8_t GetAlpha(int X, int Y);
  void SetAlpha(int X, int Y, uint8_t Value);

  // -- alpha channel
  bool HasAlphaChannel() const { return alphaChannel_ != nullptr; }
  TIEBitmap* GetAlphaChannel();
  void AttachAlphaChannel(TIEBitmap* Alpha);
  void RemoveAlphaChannel(bool Merge, TColor BackgroundColor);
  bool IsAlphaChannel() const { return isAlphaChannel_; }

  // -- filling and copies
  void Fill(double Value);
  void FillRect(int X1, int Y1, int X2, int Y2, double Value);
  void CopyRectTo(TIEBitmap* Dest, int SrcX, int SrcY, int DestX, int DestY, int Width, int Height);
  void MergeAlphaRectTo(TIEBitmap* Dest, int SrcX, int SrcY, int DestX, int DestY, int Width, int Height);
  void Assign(TObject* Source) override;
  void CopyFromTIEBitmap(TIEBitmap* Source);
  void CopyFromTBitmap(TBitmap* Bitmap);
  // Mask planes in and out: 1-bit <-> ie1g, 8-bit <-> ie8g; ie24RGB gives an
  // 8-bit mask of grey levels 0..63. The mask's bounding box is left empty.
  void CopyFromTIEMask(TIEMask* Mask);
  void CopyToTIEMask(TIEMask* Mask);
  void CopyFromTIEDibbitmap(TIEDibbitmap* Source);

  // -- format conversion
  // ConvertPixelFormat when Format differs from the current one.
  void SetPixelFormat(TIEPixelFormat Format);
  // Converts the pixels in place (the alpha channel stays). When the new rows
  // cannot be had the bitmap keeps its old format and pixels.
  void ConvertPixelFormat(TIEPixelFormat Format);
  // Fills this bitmap, allocated in its own format, from Source of the same size
  // converted to that format; the alpha channel is copied along. Nothing for a
  // size mismatch or under ieTBitmap; no pixels for the same format. A pair
  // without a rule of its own first converts Source itself to ie24RGB (the
  // caller's Source changes; ie::detail::convertKeepingSource leaves it alone).
  void CopyAndConvertFormat(TIEBitmap* Source);

  // -- rendering into a 24-bit bitmap (nearest neighbour, or first resampled by
  // Filter), with display adjustments, alpha, opacity and a blend operation.
  // ClipRect (inclusive, may be nil) limits the destination pixels written.
  // DestRows, XMap and YMap: empty, or the tables of an earlier call with the
  // same geometry; tables built here are left in them unless FreeMaps.
  void RenderToTIEBitmapEx(TIEBitmap* Dest, std::vector<uint8_t*>& DestRows, std::vector<int32_t>& XMap,
                           std::vector<int32_t>& YMap, const TRect* ClipRect, int DestX, int DestY, int DestWidth,
                           int DestHeight, int SrcX, int SrcY, int SrcWidth, int SrcHeight, bool UseAlpha,
                           bool RepeatRows, uint8_t Opacity, TResampleFilter Filter, bool FreeMaps,
                           TIEBlendOperation BlendOp);
  void RenderToTIEBitmap(TIEBitmap* Dest, int DestX, int DestY, int DestWidth, int DestHeight, int SrcX, int SrcY,
                         int SrcWidth, int SrcHeight, uint8_t Opacity = 255, TResampleFilter Filter = rfNone,
                         TIEBlendOperation BlendOp = 0);
  // The same into a pf24bit toolkit bitmap.
  void RenderToTBitmapEx(TBitmap* Bitmap, std::vector<uint8_t*>& DestRows, std::vector<int32_t>& XMap,
                         std::vector<int32_t>& YMap, const TRect* ClipRect, int DestX, int DestY, int DestWidth,
                         int DestHeight, int SrcX, int SrcY, int SrcWidth, int SrcHeight, bool UseAlpha,
                         bool RepeatRows, uint8_t Opacity, TResampleFilter Filter, bool FreeMaps,
                         TIEBlendOperation BlendOp);
  void RenderToTBitmap(TBitmap* Bitmap, int DestX, int DestY, int DestWidth, int DestHeight, int SrcX, int SrcY,
                       int SrcWidth, int SrcHeight, uint8_t Opacity = 255, TResampleFilter Filter = rfNone,
                       TIEBlendOperation BlendOp = 0);
  // A scaled rectangle into a 24-bit Dest, its alpha into Dest's alpha channel
  // (limited by Opacity).
  void StretchRectTo(TIEBitmap* Dest, int DestX, int DestY, int DestWidth, int DestHeight, int SrcX, int SrcY,
                     int SrcWidth, int SrcHeight, TResampleFilter Filter, uint8_t Opacity);

  // The row renderers, one plain and one alpha-blending per source format.
  virtual void RenderRows24RGB(const TIERenderRows& R);
  virtual void RenderRows24RGBAlpha(const TIERenderRows& R);
  virtual void RenderRows32RGB(const TIERenderRows& R);
  virtual void RenderRows32RGBAlpha(const TIERenderRows& R);
  virtual void RenderRows1g(const TIERenderRows& R);
  virtual void RenderRows1gAlpha(const TIERenderRows& R);
  virtual void RenderRows8g(const TIERenderRows& R);
  virtual void RenderRows8gAlpha(const TIERenderRows& R);
  virtual void RenderRows8p(const TIERenderRows& R);
  virtual void RenderRows8pAlpha(const TIERenderRows& R);
  virtual void RenderRows16g(const TIERenderRows& R);
  virtual void RenderRows16gAlpha(const TIERenderRows& R);
  virtual void RenderRows32f(const TIERenderRows& R);
  virtual void RenderRows32fAlpha(const TIERenderRows& R);
  virtual void RenderRowsCMYK(const TIERenderRows& R);
  virtual void RenderRowsCMYKAlpha(const TIERenderRows& R);
  virtual void RenderRowsCIELab(const TIERenderRows& R);
  virtual void RenderRowsCIELabAlpha(const TIERenderRows& R);
  virtual void RenderRowsRGB48(const TIERenderRows& R);
  virtual void RenderRowsRGB48Alpha(const TIERenderRows& R);

  // -- the "TIEBITMAPRAW" record: into Buffer when not nil (the caller sizes it),
  // else into Stream; loading gives False for a foreign or damaged record
  void SaveRawToStream(void* Buffer, TStream* Stream);
  bool LoadRawFromStream(const void* Buffer, TStream* Stream);

  // -- state queries
  void SyncFull();
  bool IsAllZero();
  bool IsGrayScale();

  // Fields that outside code reads and writes directly.
  TIELocation Location = ieFile;  // written through SetLocation, or before an Allocate
  bool Full = false;
  bool TBitmapEncapsulated = false;
  int64_t MinFileSize = 0;
  uint8_t BWConversion = 1;
  int32_t PaletteColorCount = 256;
  double RangeMin = 0, RangeMax = 0;
  int32_t ChannelOffsetRed = 0, ChannelOffsetGreen = 0, ChannelOffsetBlue = 0;
  bool AdjustEnabled = false;
  int32_t Contrast = 0;
  uint8_t AllocMethod = 2;
  int32_t UndoTag = -1;

  // Storage details, for tests and tools that need to see where rows live.
  TIEFileBuffer& FileBuffer() { return *fileBuffer_; }
  int BlockCount() const { return blockCount_; }
  bool UsesBlockTable() const { return !blockTable_.empty(); }

 private:
  bool allocateCore();
  bool allocateMemory(int64_t size);
  bool allocateTBitmap(int64_t size);
  void freeMemory();
  void buildRowTable();
  void copyRowsFrom(TIEBitmap& source);
  void copyPixelsFrom(TIEBitmap& source);
  void setPixelFormatFields(TIEPixelFormat pf);
  // The toolkit bitmap (created when missing) remade at this size and format.
  void prepareTBitmap(int width, int height, TIEPixelFormat pf);
  void setSizeOfTBitmap(int newWidth, int newHeight);
  void releaseTBitmap();
  void resizeDimension(int newWidth, int newHeight);
  void shrinkPrepare(int newWidth, int newHeight, double fill, TIEHorizontalAlign h, TIEVerticalAlign v);
  void growComplete(int oldWidth, int oldHeight, double fill, TIEHorizontalAlign h, TIEVerticalAlign v);
  void unmapMapped();
  // CopyAndConvertFormat; with SourceTo24 false a pair without a rule of its
  // own goes through 24-bit colour a row at a time and Source is only read.
  void convertFrom(TIEBitmap& Source, bool SourceTo24);
  friend void ie::detail::convertKeepingSource(TIEBitmap& Dest, TIEBitmap& Source);

  std::unique_ptr<TIEFileBuffer> fileBuffer_;
  void* mappedRow_ = nullptr;
  std::vector<TIERGB> palette_;
  int32_t paletteLen_ = 0;
  TIEBitmap* alphaChannel_ = nullptr;
  uint8_t* alignedPixels_ = nullptr;
  void* rawBlock_ = nullptr;
  uint8_t rawBlockMethod_ = 0;
  TBitmap* bitmap_ = nullptr;
  std::vector<uint8_t*> rowTable_;
  std::vector<void*> lockedBuffers_;
  std::vector<int> lockedRows_;
  int32_t width_ = 0, height_ = 0;
  int32_t bitCount_ = 0, channelCount_ = 0;
  int32_t rowLen_ = 0;
  TIEPixelFormat pixelFormat_ = ieNoFormat;
  bool isAlphaChannel_ = false;
  int32_t rowAlignment_ = 32;
  bool reallocPending_ = true;
  int32_t blockCount_ = 0, rowsPerBlock_ = 0;
  std::vector<void*> blockTable_;
};

// ---------------------------------------------------------------------------
// Colour spaces and dithering of the format conversion.

// Packed R << 16 | G << 8 | B to L*a*b* as ieCIELab stores it (L x 2.5, a and b signed).
TIECIELab IERGB2CIELab(uint32_t RGB);
// Packed L | a << 8 | b << 16 to sRGB.
TIERGB IECIELab2RGB(uint32_t Lab);
// The 8 x 8 ordered-dither matrix, indexed [x mod 8][y mod 8].
extern const uint8_t IEBayerMatrix8[8][8];

// ---------------------------------------------------------------------------
// Colour quantizer: a palette of at most NColors colours for an image, then
// the palette index that stands for any colour.

struct TIEVarQuantState;  // stdquant.h
struct TIENeuQuantState;  // neurquant.h

class TIEQuantizer : public TObject {
 public:
  // Fills the first NColors entries of Palette (never more than it holds);
  // NColors is taken as 1..256. Entries the quantizer does not choose keep
  // their values.
  TIEQuantizer(TIEBitmap* Bitmap, std::span<TIERGB> Palette, int32_t NColors);
  ~TIEQuantizer() override;
  TIEQuantizer(const TIEQuantizer&) = delete;
  TIEQuantizer& operator=(const TIEQuantizer&) = delete;

  int32_t RGBIndex(const TIERGB& Color);

  TIEBitmap* Bitmap = nullptr;
  int32_t NColors = 0;
  bool IsGray = false;
  int32_t Method = 0;  // 0 NeuQuant, 1 variance split

 private:
  struct ColorTable;
  std::unique_ptr<ColorTable> exactSet_;     // the image's own colours, when few enough
  std::unique_ptr<ColorTable> paletteLookup_;  // ie8p sources: the first entry of each colour
  int32_t paletteLen_ = 0;
  TIEVarQuantState* varState_ = nullptr;
  TIENeuQuantState* neuState_ = nullptr;
};

// The distinct colours of a 24-bit image in order of first appearance, copied
// into the first entries of Palette, when there are at most NColors of them;
// otherwise (or for other formats) an empty list.
std::vector<TIERGB> IEExactColorSet(TIEBitmap* Bitmap, int32_t NColors, std::span<TIERGB> Palette);
// Index of Color among the first Count entries of List, or -1.
int32_t IEFindColorInList(const TIERGB* List, int32_t Count, const TIERGB& Color);

// ---------------------------------------------------------------------------
// Selection mask: 1 or 8 bits per pixel, rows bottom-up in Bits, with the
// bounding box of the non-zero pixels (empty: X1 = Y1 = MaxInt, X2 = Y2 = 0).

class TIEMask : public TObject {
 public:
  TIEMask();
  ~TIEMask() override;
  TIEMask(const TIEMask&) = delete;
  TIEMask& operator=(const TIEMask&) = delete;

  // Zeroed bits, empty box, Full false. A size whose rows do not fit 32 bits,
  // a non-positive side or a depth other than 1 and 8 leaves the mask without bits.
  void AllocateBits(int Width, int Height, int BitsPerPixel);
  void FreeBits();
  void Resize(int NewWidth, int NewHeight);
  // Address of row Row (0 = top); nullptr without bits or outside the mask.
  uint8_t* GetScanline(int Row);

  void SetPixel(int X, int Y, int Value);
  int GetPixel(int X, int Y);
  bool IsPointInside(int X, int Y) { return GetPixel(X, Y) != 0; }
  // Row Y (clamped into the mask), columns X1..X2 (clamped); returns the pixels written.
  int DrawHorizontalSpan(int Value, int X1, int X2, int Y);
  void Fill(int Value);
  void Clear();
  bool IsEmpty() const { return X1 == kEmptyBox; }
  void SyncBoundingBox();
  void SyncFull();

  // Even-odd fill of rows from the smallest y up to (not including) the largest,
  // each span up to (not including) its right edge.
  void FillPolygon(int Value, const TPoint* Points, int Count);
  // Several polygons separated by points whose X is kPolygonSeparator.
  void FillPolygons(int Value, const TPoint* Points, int Count);
  // Moves the selected pixels; without Clip the move is shortened so that the
  // box stays inside and DX, DY receive the move made.
  void Translate(int& DX, int& DY, bool Clip);

  // Inverts the canvas where a 1-bit mask is set, stretched from the source rectangle.
  void DrawXor(TCanvas* Canvas, int XDest, int YDest, int DestWidth, int DestHeight, int XSrc, int YSrc,
               int SrcWidth, int SrcHeight);
  // The border of the selection in alternating colours; Rect (may be nil) gets the area drawn.
  void DrawOutline(TCanvas* Canvas, int XDest, int YDest, int DestWidth, int DestHeight, int SrcX, int SrcY,
                   int SrcWidth, int SrcHeight, int Phase, TColor Color1, TColor Color2, TRect* Rect);
  // Darkens (or checkers, Opacity -1) the unselected part of a scaled view on a pf24bit bitmap.
  void DrawOutsideShade(TBitmap* Bitmap, int XDest, int YDest, int DestWidth, int DestHeight, int SrcX, int SrcY,
                        int SrcWidth, int SrcHeight, int Opacity, TColor Color);

  // The selected pixels of the box from Source into Dest (8-bit masks blend).
  void CopyBitmap(TIEBitmap* Dest, TIEBitmap* Source, bool CopyAlpha, bool SourceCropped, bool DestCropped);
  void CopyAlphaChannel(TIEBitmap* Dest, TIEBitmap* Source, bool SourceCropped, bool DestCropped);

  static constexpr int kEmptyBox = 2147483647;
  static constexpr int kPolygonSeparator = 0xFFFFF;

  int32_t Width = 0, Height = 0;
  int32_t BitsPerPixel = 0;
  int32_t RowLen = 0;
  uint8_t* Bits = nullptr;
  int32_t X1 = kEmptyBox, Y1 = kEmptyBox, X2 = 0, Y2 = 0;
  bool Full = false;

 private:
  struct Scaled;
  bool fillPolygon(int value, const TPoint* points, int count);
  void setEmptyBox() { X1 = Y1 = kEmptyBox; X2 = Y2 = 0; }
  void clampBox();
  void applyFullRule(int value) { Full = Full && (BitsPerPixel != 8 || value == 255); }
  // Builds (or keeps) the scaled copy for a destination of dw x dh.
  Scaled& scaledFor(int dw, int dh, int sx, int sy, int sw, int sh);

  std::vector<uint8_t> bits_;
  std::unique_ptr<Scaled> scaled_;
};

// ---------------------------------------------------------------------------
// A bitmap that GDI-style drawing can target: a toolkit bitmap of 1 or 24 bits
// selected into its own memory device context. Rows are the toolkit bitmap's,
// top row first in memory.

class TIEDibbitmap : public TIEBaseBitmap {
 public:
  TIEDibbitmap() = default;
  ~TIEDibbitmap() override;
  TIEDibbitmap(const TIEDibbitmap&) = delete;
  TIEDibbitmap& operator=(const TIEDibbitmap&) = delete;

  // False, nothing changed, for a zero side; False (nothing allocated) when the
  // context or bitmap cannot be made. BitCount 1 or 24.
  bool AllocateDIB(int Width, int Height, int BitCount);
  void FreeDIB();

  // nullptr when nothing is allocated or Row lies outside.
  void* GetScanline(int Row) override;
  int GetBitCount() override { return BitCount; }
  int GetHeight() override { return Height; }
  int GetWidth() override { return Width; }
  TIEPixelFormat GetPixelFormat() override;
  int GetRowLen() override { return RowLen; }
  TIERGB* GetPalette() override { return nullptr; }
  TIERGB GetPaletteColor(int) override { return TIERGB{}; }
  void SetPaletteColor(int, const TIERGB&) override {}
  int GetPaletteLen() override { return 0; }
  bool Allocate(int Width, int Height, TIEPixelFormat PixelFormat) override;
  void Assign(TObject* Source) override;
  void CopyPaletteTo(TIEBaseBitmap*) override {}

  int32_t Width = 0, Height = 0;
  int32_t BitCount = 0;
  int32_t RowLen = 0;
  HDC DC = nullptr;
  HBITMAP DIB = nullptr;
  uint8_t* Bits = nullptr;
};

// A plain pixel buffer (rows bottom-up, 32-bit aligned) for intermediate rows.
class TIEWorkBitmap : public TObject {
 public:
  TIEWorkBitmap(int Width, int Height, int BitCount);
  ~TIEWorkBitmap() override;
  TIEWorkBitmap(const TIEWorkBitmap&) = delete;
  TIEWorkBitmap& operator=(const TIEWorkBitmap&) = delete;

  // Keeps the block (and its contents) when nothing changes; the pixels of a new block are not
  // initialised, the bytes of its rows past the last pixel are zeros.
  void Allocate(int Width, int Height, int BitCount);
  void FreeBits();
  // nullptr without a block or outside.
  void* GetScanline(int Row);

  int32_t Width = 0, Height = 0;
  int32_t BitCount = 0;
  int32_t RowLen = 0;
  void* Bits = nullptr;
};

// ---------------------------------------------------------------------------
// Shared settings of the core, set by IEUtilsStaticInit.

extern uint8_t IEWindowsVersion;
extern int64_t IEDefMinFileSize;  // -1: derived from physical memory
extern bool IEUseFileFallback;
extern bool IEUseBlockAllocation;
extern void* IEMscmsLibrary;
// 64 - 64 cos(i pi / 255), rounded: a constant table.
extern const std::array<int32_t, 256> IECosineTable;

void IEUtilsStaticInit();
void IEUtilsStaticFinal();

// ---------------------------------------------------------------------------
// Library-wide static initialisation (reference counted; each IEStaticInitAll
// is matched by one IEStaticFinalAll).

extern std::string IEStaticInitMarker;  // "STATICINIT" while in force
extern int32_t IEStaticInitCount;

void IEStaticInitAll();
void IEStaticFinalAll();

namespace ie::detail {
// One unit's pair of static routines, in the order the library initialises them.
struct StaticUnit {
  const char* unit;
  void (*init)();
  void (*final)();
};
// The fixed sequence that IEStaticInitAll runs (finalisation runs it backwards).
const StaticUnit* staticUnits(int& count);
// Memory blocks larger than this many bytes are refused as if the heap were
// exhausted (-1: no limit). Lets tests reach the block-table and file fall-backs.
void setLargestMemoryBlock(int64_t bytes);
// Called before each static routine runs; tests watch the order through it.
using StaticStepObserver = void (*)(const char* unit, bool init);
void setStaticStepObserver(StaticStepObserver observer);
}  // namespace ie::detail

// ---------------------------------------------------------------------------
// Display helpers: geometry tests, point rotation, line snapping, input state,
// scroll-bar wrappers, frames and hint boxes, shadows and grey backgrounds.
// They keep no state.

class TWinControl;
struct SCROLLINFO;

// X1 <= X <= X2 and Y1 <= Y <= Y2, bounds included, corners taken as given.
bool IEPointInRect(int32_t X, int32_t Y, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
// The same with the corners in any order.
bool IEPointInRectNormalized(int32_t X, int32_t Y, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
// Rectangle A by two corners in any order against B (Left, Top, Right, Bottom);
// touching counts as overlap.
bool IERectsOverlap(int32_t AX1, int32_t AY1, int32_t AX2, int32_t AY2, int32_t BLeft, int32_t BTop, int32_t BRight,
                    int32_t BBottom);
// Turns Points[0..LastIndex] in place about (CX, CY) by Angle degrees,
// counter-clockwise on the screen; results truncated.
void IERotatePoints(TPoint* Points, int32_t LastIndex, int32_t CX, int32_t CY, double Angle);
// Even-odd rule over the closed polygon Points[0..LastIndex]: a point on a top
// edge is inside, one on a bottom edge outside.
bool IEPointInPolygon(int32_t X, int32_t Y, const TPoint* Points, int32_t LastIndex);
// The even-odd test over Count points, each mapped to
// ((P - Origin) x Scale + Offset) per axis first.
bool IEPointInPolygonScaled(int32_t X, int32_t Y, const TPoint* Points, int32_t Count, double ScaleX, int32_t OriginX,
                            int32_t OffsetX, double ScaleY, int32_t OriginY, int32_t OffsetY);
// Makes the segment (X0, Y0)-(X, Y) horizontal, vertical or diagonal.
void IESnapLineEnd(int32_t X0, int32_t Y0, int32_t& X, int32_t& Y);

// True while the primary mouse button is held.
bool IEIsMouseButtonDown();

// Scroll bars of a window, plain or (Flat) through the flat-bar functions.
int IESetScrollInfo(TWinControl* Wnd, int Bar, const SCROLLINFO& Info, bool Flat, bool Redraw);
int IESetScrollRange(TWinControl* Wnd, int Bar, int Min, int Max, int Pos, int Page, bool Flat, bool Redraw);
// Sets the range alone; returns -1.
int IESetScrollRangeOnly(TWinControl* Wnd, int Bar, int Min, int Max, bool Flat, bool Redraw);
int IESetScrollPos(TWinControl* Wnd, int Bar, int Pos, bool Flat, bool Redraw);
bool IEEnableScrollBar(TWinControl* Wnd, int Bar, unsigned Arrows, bool Flat);
bool IEShowScrollBar(TWinControl* Wnd, int Bar, bool Show, bool Flat);

// A one-pixel frame: left and top in LightColor, bottom and right in DarkColor.
void IEDraw3DFrame(TCanvas* Canvas, int X1, int Y1, int X2, int Y2, TColor LightColor, TColor DarkColor);
// IEDraw3DFrame on a drawing surface: smoothed where the surface is.
void IEDraw3DFrameIE(TIECanvas* Canvas, int X1, int Y1, int X2, int Y2, TColor LightColor, TColor DarkColor);
// A framed text box kept inside AreaWidth x AreaHeight; SaveBitmap receives
// what the box covers, so the caller can put it back.
void IEDrawMeasureHint(TCanvas* Canvas, int& X, int& Y, int AreaHeight, int AreaWidth, TColor LightColor,
                       TColor DarkColor, TBitmap*& SaveBitmap, const TBrush* Brush, const TFont* Font,
                       const std::string& Text);
// The translucent hint box of the view's interactions, sized for the wider of
// Template and Text.
void IEDrawInteractionHint(TCanvas* Canvas, int& X, int& Y, const std::string& Template, const std::string& Text);
// Darkens the area (X, Y, Width, Height) around the inner rectangle X1..X2, Y1..Y2.
void IEShadeOutsideRect(TCanvas* Canvas, int X, int Y, int Width, int Height, int X1, int Y1, int X2, int Y2);
// The darkened bands right of and below the image X1..X2, Y1..Y2 (right and
// bottom exclusive). Pixels inside Bitmap (24-bit, may be nil) are changed in
// its rows, others through the canvas.
void IEDrawCropShadowRight(TCanvas* Canvas, TBitmap* Bitmap, int X1, int Y1, int X2, int Y2);
void IEDrawCropShadowBottom(TCanvas* Canvas, TBitmap* Bitmap, int X1, int Y1, int X2, int Y2);
// A blurred shadow within 5 pixels around the image rectangle of a 24-bit bitmap.
void IEDrawSoftShadow(TBitmap* Bitmap, int Left, int Top, int Right, int Bottom);
// N values of a normal curve scaled to Low..High.
void IEGaussianRamp(int N, double Low, double High, std::vector<double>& Values, double Sigma);
// Background pictures of the parameters-dialog preview: a 24-bit grey area of
// Width x Height in repeating 4-row stripes / shaded across with random steps.
void IEPaintStripedBackground(TBitmap* Bitmap, int Width, int Height);
void IEPaintNoiseBackground(TBitmap* Bitmap, int Width, int Height);

namespace ie::detail {
// The blur of IEDrawSoftShadow: Gaussian blur of an ie8g bitmap's rectangle
// (inclusive) with Radius. The processing unit provides it; without it soft
// shadows are not drawn.
extern void (*softShadowBlur)(TIEBitmap* Bitmap, int X1, int Y1, int X2, int Y2, double Radius);
}  // namespace ie::detail
