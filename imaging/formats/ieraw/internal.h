#pragma once
// Internals of the camera RAW unit shared by its topic files: the decoder
// context, the buffered input every parser and loader reads through, the bit
// reader and Huffman trees, and the steps the reader calls in order.
//
// Every value a file gives is untrusted: reads past the end of the stream
// yield zero bytes (so a loader runs to its end over a cut file without
// touching memory outside its buffers), sizes are capped before anything is
// allocated, and the walks of linked structures are bounded.
#include <array>
#include <memory>
#include <new>
#include <stdexcept>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imaging/formats/failure_slot.h"
#include "imaging/formats/ieraw.h"
#include "imaging/io/ioparams.h"

namespace ie::detail::raw {

// Read-ahead input over the caller's stream. Bytes past the end read as
// nothing: getc() returns -1, read() returns fewer bytes (the rest of the
// destination is zeroed), so no value from beyond the file is ever used.
class Input {
 public:
  Input(TStream& source, int32_t bufferSize);
  int64_t size() const { return size_; }
  int64_t tell() const { return pos_; }
  // Positions before the start are clamped to 0; past the end are allowed (reads give nothing).
  void seek(int64_t position) { pos_ = position < 0 ? 0 : position; }
  void skip(int64_t count) { seek(pos_ + count); }
  bool atEnd() const { return pos_ >= size_; }
  int getc() {
    const int64_t at = pos_ - bufStart_;
    if (at >= 0 && at < bufLen_) {
      ++pos_;
      return buffer_[size_t(at)];
    }
    return slowGetc();
  }
  // Reads up to count bytes; the part of dest past the end of the file is zeroed.
  int64_t read(void* dest, int64_t count);

 private:
  int slowGetc();
  TStream& source_;
  std::vector<uint8_t> buffer_;
  int64_t size_ = 0;
  int64_t pos_ = 0;
  int64_t bufStart_ = 0;
  int64_t bufLen_ = 0;
};

// The largest sensor the low-level loaders accept by default: 2^28 cells (2 GB
// of samples). The entry point passes ie::maxDecodePixels, the one cap of
// every reader; the fuzz targets and tests lower it per context.
constexpr uint64_t kMaxCells = uint64_t(1) << 28;
// Nodes of the shared Huffman pool: 0x6000 bytes of 12-byte nodes.
constexpr int kNodePool = 0x6000 / 12;

struct Node {
  int16_t branch[2] = {-1, -1};
  int32_t leaf = 0;
};

// A loader ends early (a bit count that cannot be valid, a table it cannot
// use): what it stored so far stays and the reader goes on with the output.
struct LoaderStop {};

// A work buffer of count values; an allocation failure reports Where.
template <class T>
std::vector<T> workBuffer(uint64_t count, const char* where);

[[gnu::format(printf, 1, 2)]] bool fail(const char* format, ...);
const std::string& lastFailure();
void clearFailure();
// The calling thread's failure slot, which every unit shares.
FailureSlot& failures();

}  // namespace ie::detail::raw

struct TIERawContext;
using TIERawLoader = void (*)(TIERawContext& Context);

struct TIERawContext {
  std::vector<std::array<uint16_t, 4>> Image;
  ie::detail::raw::Input* Stream = nullptr;
  uint16_t Order = 0;
  char Make[64]{}, Model[64]{}, Model2[64]{};
  int32_t Timestamp = 0;
  int32_t DataOffset = 0;
  int32_t CurveOffset = 0, CurveLength = 0;
  int32_t TIFFCompression = 0, KodakCompression = 0;
  int32_t RawHeight = 0, RawWidth = 0;
  int32_t TopMargin = 0, LeftMargin = 0;
  int32_t Height = 0, Width = 0;
  int32_t Colors = 3;
  int32_t Black = 0;
  int32_t Maximum = 0x4000;
  int32_t ShrunkHeight = 0, ShrunkWidth = 0, Shrink = 0;
  int32_t IsCanon = 0, IsCMY = 0, IsFoveon = 0;
  int32_t UseColorMatrix = 0;
  int32_t Trim = 0;
  int32_t Flip = 0;
  int32_t XMag = 1, YMag = 1;
  int32_t ZeroAfterFF = 0;
  uint32_t FilterPattern = 0;
  int16_t WhiteTable[8][8]{};
  TIERawLoader LoadRaw = nullptr;
  float Gamma = 0.6f, Bright = 1.0f, RedScale = 1.0f, BlueScale = 1.0f;
  int32_t FourColorRGB = 0, DocumentMode = 0, QuickInterpolate = 1, UseAutoWB = 0, UseCameraWB = 0,
          UseSecondary = 0;
  float CameraRed = 0, CameraBlue = 0;
  float PreMul[4] = {1, 1, 1, 1};
  float ColorMatrix[3][4]{};
  int32_t Histogram[8192]{};
  // Bit reader.
  uint32_t BitBuffer = 0;
  int32_t BitCount = 0;
  // Huffman node pool.
  ie::detail::raw::Node Nodes[ie::detail::raw::kNodePool];
  int32_t FreeNode = 0;
  // Sony descrambler pad.
  uint32_t Pad[128]{};
  uint32_t PadIndex = 0;
  uint8_t FujiRotate = 0;
  TIEProgressContext Progress;
  double PercentPerRow = 0;

  // Ours: the first 32 bytes of the file, its size, the CRW table set of the
  // CIFF heap, the cell cap, and how deep the CIFF sub-heaps go.
  uint8_t Head[32]{};
  int64_t FileSize = 0;
  int32_t CRWTable = 0;
  uint64_t MaxCells = ie::detail::raw::kMaxCells;
  int32_t CIFFDepth = 0;
  int32_t CIFFRecords = 0;      // records read across all heaps (bounded)
  int32_t WhiteIndex = 0;       // white-balance index of the CIFF heap
};

// ---------------------------------------------------------------------------
// Reads in the context's byte order.
uint16_t IERawGet2(TIERawContext& Context);
int32_t IERawGet4(TIERawContext& Context);
uint16_t IERawSwap2(const TIERawContext& Context, const uint8_t* Bytes);
int32_t IERawSwap4(const TIERawContext& Context, const uint8_t* Bytes);
[[noreturn]] void IERawOutOfMemory(const char* Where);
void IERawOutOfMemory(const void* Pointer, const char* Where);

void IERawInitContext(TIERawContext& Context);
int32_t IERawIdentify(TIERawContext& Context);

// Bit reader: -1 resets (and fills), 0 gives 0, 1..25 the next bits. At
// least 25 bits are valid after every call, so callers may peek at them.
inline uint32_t IERawGetBits(TIERawContext& Context, int32_t Bits) {
  if (Bits == 0) return 0;
  uint32_t result = 0;
  if (Bits < 0) {
    Context.BitBuffer = 0;
    Context.BitCount = 0;
  } else {
    result = (Context.BitBuffer << (32 - Context.BitCount)) >> (32 - Bits);
    Context.BitCount -= Bits;
  }
  ie::detail::raw::Input& in = *Context.Stream;
  while (Context.BitCount < 25) {
    int c = in.getc();
    if (c < 0) c = 0;
    Context.BitBuffer = (Context.BitBuffer << 8) | uint32_t(c);
    if (c == 0xFF && Context.ZeroAfterFF) in.getc();
    Context.BitCount += 8;
  }
  return result;
}
// Huffman trees from the shared pool.
void IERawInitDecoder(TIERawContext& Context);
// Builds a tree from a source of 16 code-length counts and the symbols; Used
// (when given) receives the bytes of the source the tree took.
int32_t IERawMakeDecoder(TIERawContext& Context, std::span<const uint8_t> Source, size_t* Used = nullptr);
// The CRW decoder table sets (0..2; larger numbers take set 2).
std::span<const uint8_t> IERawCRWFirstTree(int32_t Set);
std::span<const uint8_t> IERawCRWSecondTree(int32_t Set);
inline int32_t IERawDecode(TIERawContext& Context, int32_t Root) {
  if (Root < 0) return 0;
  const ie::detail::raw::Node* n = &Context.Nodes[Root];
  while (n->branch[0] >= 0) n = &Context.Nodes[n->branch[IERawGetBits(Context, 1)]];
  return n->leaf;
}
// A tree with a table of its first 10 code bits, for the loaders that decode
// millions of values: one look-up instead of a step per bit for short codes.
struct TIERawFastTree {
  int32_t root = -1;
  // Per 10-bit prefix: bit 31 set for a code of at most 10 bits (length << 16 | leaf),
  // else the node the walk goes on from after those 10 bits.
  std::vector<uint32_t> table;
};
TIERawFastTree IERawMakeFastTree(const TIERawContext& Context, int32_t Root);
inline int32_t IERawFastDecode(TIERawContext& Context, const TIERawFastTree& Tree) {
  if (Tree.root < 0) return 0;
  const uint32_t peek = (Context.BitBuffer << (32 - Context.BitCount)) >> 22;
  const uint32_t entry = Tree.table[peek];
  if (entry & 0x80000000u) {
    IERawGetBits(Context, int32_t((entry >> 16) & 0xFF));
    return int32_t(entry & 0xFFFF);
  }
  IERawGetBits(Context, 10);
  return IERawDecode(Context, int32_t(entry));
}

// A difference of n bits from the bit reader, negative when its top bit is clear.
inline int32_t IERawSignedBits(TIERawContext& Context, int32_t Bits) {
  if (Bits == 0) return 0;
  if (Bits > 16) throw ie::detail::raw::LoaderStop{};
  int32_t d = int32_t(IERawGetBits(Context, Bits));
  if ((d & (1 << (Bits - 1))) == 0) d -= (1 << Bits) - 1;
  return d;
}

inline int32_t IERawFilterColor(const TIERawContext& Context, int32_t Row, int32_t Col) {
  return int32_t((Context.FilterPattern >> ((((Row << 1) & 14) + (Col & 1)) << 1)) & 3);
}
// Stores a visible sample (row and column already without the margins).
inline void IERawStore(TIERawContext& Context, int32_t Row, int32_t Col, uint32_t Value) {
  if (unsigned(Row) >= unsigned(Context.Height) || unsigned(Col) >= unsigned(Context.Width)) return;
  Context.Image[size_t(Row >> Context.Shrink) * size_t(Context.ShrunkWidth) + size_t(Col >> Context.Shrink)]
               [size_t(IERawFilterColor(Context, Row, Col))] = uint16_t(Value);
}
void IERawRowProgress(TIERawContext& Context, int32_t Row, int32_t Rows);

// ---------------------------------------------------------------------------
// Camera tests and container parsers.
bool IERawNikonIsCompressed(TIERawContext& Context);
bool IERawNikonE990Test(TIERawContext& Context);
bool IERawNikonE2100Test(TIERawContext& Context);
bool IERawMinoltaZ2Test(TIERawContext& Context);
bool IERawCanonHasLowBits(TIERawContext& Context);
void IERawParseTIFF(TIERawContext& Context, int32_t Base);
void IERawParseCIFF(TIERawContext& Context, int32_t Offset, int32_t Length);
void IERawParseRollei(TIERawContext& Context);
void IERawParseFoveon(TIERawContext& Context);
// Sets the per-camera parameters once the make and model are known; 0 when supported.
int32_t IERawCameraParameters(TIERawContext& Context);

// ---------------------------------------------------------------------------
// Loaders.
void IERawLoadCurve(TIERawContext& Context, std::vector<uint16_t>& Curve);
void IERawLoadCanon600(TIERawContext& Context);
void IERawLoadCanonA5(TIERawContext& Context);
void IERawLoadCanonCompressed(TIERawContext& Context);
void IERawLoadLosslessJPEG(TIERawContext& Context);
void IERawLoadNikonCompressed(TIERawContext& Context);
void IERawLoadNikon(TIERawContext& Context);
void IERawLoadNikonE2100(TIERawContext& Context);
void IERawLoadNikonE950(TIERawContext& Context);
void IERawLoadFujiS2Pro(TIERawContext& Context);
void IERawLoadFujiS5000(TIERawContext& Context);
void IERawLoadFujiS7000(TIERawContext& Context);
void IERawLoadFujiF700(TIERawContext& Context);
void IERawLoadRollei(TIERawContext& Context);
void IERawLoadPhaseOne(TIERawContext& Context);
void IERawLoadIxpress(TIERawContext& Context);
void IERawLoadPacked12(TIERawContext& Context);
void IERawLoadUnpacked16(TIERawContext& Context);
void IERawLoadUnpacked14(TIERawContext& Context);
void IERawLoadUnpacked12(TIERawContext& Context);
void IERawLoadUnpacked10(TIERawContext& Context);
void IERawLoadUnpackedLE(TIERawContext& Context);
void IERawLoadOlympusCSeries(TIERawContext& Context);
void IERawLoadEightBit(TIERawContext& Context);
void IERawLoadCasio(TIERawContext& Context);
void IERawLoadNucore(TIERawContext& Context);
void IERawLoadKodakEasy(TIERawContext& Context);
void IERawLoadKodakDC120(TIERawContext& Context);
void IERawLoadKodakJPEG(TIERawContext& Context);
void IERawLoadKodakRADC(TIERawContext& Context);
void IERawLoadKodakCompressed(TIERawContext& Context);
void IERawLoadKodakYUV(TIERawContext& Context);
void IERawLoadSony(TIERawContext& Context);
void IERawLoadFoveon(TIERawContext& Context);
void IERawSonyDescramble(TIERawContext& Context, uint32_t* Data, int32_t Count, bool Start, uint32_t Key);

// ---------------------------------------------------------------------------
// Colour.
void IERawNikonE950Matrix(TIERawContext& Context);
void IERawSonyMatrix(TIERawContext& Context);
void IERawKodakDC20Matrix(TIERawContext& Context, float Juice);
void IERawFoveonMatrix(TIERawContext& Context);
void IERawCMYGMatrix(TIERawContext& Context);
void IERawScaleColors(TIERawContext& Context);
void IERawInterpolate(TIERawContext& Context);
void IERawFoveonInterpolate(TIERawContext& Context);
void IERawConvertToRGB(TIERawContext& Context);

// ---------------------------------------------------------------------------
// Output and metadata.
void IERawWriteOutput(TIERawContext& Context, TIEBitmap& Bitmap, TIOParamsVals& Params, bool SixteenBits);
void IERawFujiRotate24(TIEBitmap& Bitmap);
void IERawFujiRotate48(TIEBitmap& Bitmap);
void IERawReadCIFF(TStream& Stream, TIOParamsVals& Params);

namespace ie::detail::raw {
// The reader with a cell cap of the caller's (the fuzz targets decode under a lower one).
void readCameraRaw(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress,
                   bool ParamsOnly, uint64_t MaxCells);
// Identification and the loader alone, for checks of the stored samples: the
// context after LoadRaw (Height and Width still the visible size), or nullptr
// when the file is not recognised. Its Stream is no longer valid.
std::unique_ptr<TIERawContext> loadSensor(TStream& Stream, bool HalfSize, uint64_t MaxCells, bool FourColorRGB = false);
}  // namespace ie::detail::raw

template <class T>
std::vector<T> ie::detail::raw::workBuffer(uint64_t count, const char* where) {
  try {
    if (count > (uint64_t(1) << 34)) IERawOutOfMemory(where);
    return std::vector<T>(size_t(count));
  } catch (const std::bad_alloc&) {
    IERawOutOfMemory(where);
  } catch (const std::length_error&) {
    IERawOutOfMemory(where);
  }
}
