#pragma once
// Unit ravovirov: the imaging library's bitmap (pixel formats, storage in memory,
// in a temporary file or in a toolkit bitmap, pixel/palette/alpha access), its
// temporary file buffer, the shared settings of the core and the library-wide
// static initialisation pair. The helpers, lists, streams and PDF objects of the same unit
// live in their own headers, included here.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/classes.h"
#include "platform/graphics.h"
#include "platform/streams.h"
#include "platform/types.h"

#include "imaging/core/ravovirov_helpers.h"
#include "imaging/core/ravovirov_pixels.h"
#include "imaging/core/ravovirov/pdfobjects.h"

class TBitmap;
class TCanvas;
class TIEMask;
class TIEDibbitmap;
class TIEBitmap;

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

// A read/write stream over a temporary file that is removed when the stream is freed.
class TIETemporaryFileStream : public TStream {
 public:
  // Creates the file (never following a link, never reusing an existing file);
  // raises EInOutError "Unable to create <name>" when that fails.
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

  // Keeps the block (and its contents) when nothing changes; contents are not initialised.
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
extern int32_t IECosineTable[256];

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
