#pragma once
// Internals of the TIFF unit shared by its topic files: the values the
// pixel layer needs from a loaded directory, the decoding entry points the
// reader calls, and the failure reasons they leave behind.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "imaging/formats/failure_slot.h"
#include "imaging/formats/ieformats.h"
#include "imaging/io/ioparams.h"

namespace ie::detail::tiff {

// ---------------------------------------------------------------------------
// Failure reasons. The step that finds a fault records why; the reader's
// entry point sets the abort flag.

[[gnu::format(printf, 1, 2)]] bool fail(const char* format, ...);
// The reason of the failure on this thread, with its context (see failure_slot.h).
const std::string& lastFailure();
void clearFailure();
FailureSlot& failures();

// ---------------------------------------------------------------------------
// The reader's state for one image: what the pixel layer reads of the
// directory, filled from the tags (after the reader's own defaults and
// corrections) and from the parameter record, and the tags read with their
// defaults that nothing decodes by (the transfer function, inks, fax T6
// options and the old-style JPEG process tables).

// The LZW decoder procedure (IETIFFLZWDecompress or an application's own).
using LzwDecoder = uint8_t* (*)(TStream* Input, int32_t RowLength, void*& State, int32_t FillOrder);

// Pixel codes of the colour conversion, as the I/O unit's conversion hook takes them.
enum ColourCode : int {
  kRGB = 0,      // bytes red, green, blue
  kBGR = 1,      // bytes blue, green, red (ie24RGB)
  kCMYK = 2,     // bytes C, M, Y, K as ieCMYK stores them (255 = no ink)
  kCIELab = 4,   // L unsigned, a and b signed
  kRGB48 = 6,    // 16-bit red, green, blue, little-endian
  kRGB48BE = 7,  // the same, big-endian
  kYCbCr = 8,    // bytes Y, Cb, Cr
};
// Converts Count pixels from SourceFormat to DestFormat (kBGR here). The
// reader passes the I/O unit's hook with the image's parameter record, so
// that an embedded ICC profile can take part.
using ColourConverter =
    std::function<void(const uint8_t* Source, int SourceFormat, uint8_t* Dest, int32_t Count, int DestFormat)>;
// The conversion by formulas, used when no converter is given.
void convertColourByFormula(const uint8_t* source, int sourceFormat, uint8_t* dest, int32_t count, int destFormat);

struct TTIFFVars {
  // ImageWidth and ImageLength; the size of the tile when a single tile is read.
  int32_t Width = 0, Height = 0;
  int32_t SamplesPerPixel = 1, BitsPerSample = 1;
  int32_t RowsPerStrip = 0;  // 0 or less: the whole image
  int32_t TileWidth = -1, TileLength = -1;
  int32_t TileIndex = -1;  // TIFFTileIndex: -1 reads every tile into the image
  int32_t Photometric = 2, PlanarConfiguration = 1, Compression = 1, Predictor = 1, FillOrder = 1;
  int32_t T4Options = 0;
  int32_t SampleFormat = 1;  // 1 unsigned integers, 2 signed, 3 IEEE floating point
  // Offsets are relative to Base (the EXIF-block case); byte counts may be
  // missing or shorter than the offsets.
  std::vector<int64_t> StripOffsets, StripByteCounts, TileOffsets, TileByteCounts;
  int64_t Base = 0;
  std::vector<TIERGB> ColorMap;  // as many entries as the tag holds
  std::vector<uint8_t> JPEGTables;
  int32_t YCbCrSubsampleH = 2, YCbCrSubsampleV = 2;
  std::vector<int32_t> ExtraSamples;
  bool NoAlphaMask = false;
  TIEMask* Mask = nullptr;  // 8 bits, the image's size and opaque, when the image carries alpha
  bool LittleEndian = true;
  std::string Software;
  LzwDecoder LZWDecoder = nullptr;
  ColourConverter ConvertColor;  // empty: convertColourByFormula
  int64_t JPEGInterchangeFormat = 0, JPEGInterchangeFormatLength = 0;
  int32_t JPEGProc = 0;
  // TransferFunction (301): 2^BitsPerSample entries, one value per channel
  // (a single curve stands for all three); empty when absent.
  std::vector<std::array<uint16_t, 3>> TransferFunction;
  int32_t T6Options = 0;
  int32_t InkSet = 1;         // 1 CMYK, 2 other inks
  int32_t NumberOfInks = 4;
  std::array<int32_t, 8> DotRange{};  // the 0 % and 100 % dot values of up to four inks
  int32_t JPEGRestartInterval = 0;
  // One value per component (at most 7) of the old-style JPEG process tags 517 to 521.
  std::array<int64_t, 7> JPEGLosslessPredictors{}, JPEGPointTransforms{}, JPEGQTables{}, JPEGDCTables{},
      JPEGACTables{};
  // Images wider or higher than this are refused (EXIF thumbnails); 0: no limit.
  int32_t LargestSide = 0;
};

// ---------------------------------------------------------------------------
// Pieces of the decoding that the topic files share.

// False, with the reason, when a Width x Height bitmap of Format (and an
// 8-bit alpha mask of that size when WithMask) would pass the bound on
// decoded bytes. Called before anything of the image is allocated.
[[nodiscard]] bool checkDecodedSize(int32_t Width, int32_t Height, TIEPixelFormat Format, bool WithMask);
// Everything the reader can tell before it allocates the image: the size
// above, a compression and sample layout the decoders take into Format
// (unless OldJpeg: old-style JPEG data), and strips or tiles whose bytes in
// Stream could hold that many samples. False with the reason.
[[nodiscard]] bool checkBeforeAllocating(TStream& Stream, const TTIFFVars& Vars, TIEPixelFormat Format, bool WithMask,
                                         bool OldJpeg);

// Why a stream that starts as a TIFF file does ("II" or "MM", version 42 or
// BigTIFF's 43) is not read: BigTIFF, a header or first directory outside
// the stream or cut short, no image size. Empty when it reads as a TIFF
// file, and for other bytes. Keeps the stream position; never raises.
std::string whyNotReadable(TStream& Stream) noexcept;

// What a code of the file stands for ("LZW", "CIELab"), for the reasons
// given to users; "unknown" for codes no registry lists.
const char* compressionName(int64_t Compression);
const char* photometricName(int64_t Photometric);

// Row bytes of one strip row in the file's packed layout: all samples, or
// one plane's when planar; the 2 x 1 subsampled YCbCr groups count 4 bytes
// per two pixels. 0 when the layout cannot be decoded (reason recorded).
int64_t packedRowBytes(const TTIFFVars& vars, int32_t width, bool onePlane);

// Two-sample images (grey or palette and one more sample): the second is
// alpha unless ExtraSamples declares it unspecified data (TIFF 6.0 section
// 18, value 0), which carries no meaning a reader may give it.
inline bool secondSampleIsAlpha(const TTIFFVars& vars) {
  return vars.ExtraSamples.empty() || vars.ExtraSamples[0] != 0;
}

// Produces the rows of one strip or tile (of one sample plane when planar)
// from its compressed bytes.
class RowDecoder {
 public:
  RowDecoder(const TTIFFVars& vars, std::span<const uint8_t> data, int64_t rowBytes, int32_t width);
  ~RowDecoder();
  RowDecoder(const RowDecoder&) = delete;
  RowDecoder& operator=(const RowDecoder&) = delete;
  // The next row, rowBytes long, or nullptr on a data error (reason recorded).
  // Rows past the end of the data come back zero (white for fax data).
  const uint8_t* next();

 private:
  struct Inflate;
  const TTIFFVars& vars_;
  std::span<const uint8_t> data_;
  int64_t rowBytes_;
  int32_t width_;
  int64_t consumed_ = 0;  // bytes, or bits for the fax codings
  std::vector<uint8_t> row_, reference_;
  std::vector<uint8_t> reversed_;  // Deflate data of FillOrder 2, its bits put back in order
  void* lzwState_ = nullptr;
  std::unique_ptr<TStream> lzwInput_;
  std::unique_ptr<Inflate> inflate_;
};

// Undoes the horizontal predictor on a packed row of width pixels of
// samplesPerPixel samples (Predictor 2; 8 and 16 bits, the latter in the
// file's byte order).
void IETIFFApplyPredictor(const TTIFFVars& vars, uint8_t* row, int32_t width, int32_t samplesPerPixel);
// Samples of 2 to 7 bits spread to one byte each (most significant first)
// into out; grey images scaled to 0..255.
void unpackSamples(const TTIFFVars& vars, const uint8_t* packed, int64_t samples, uint8_t* out);

// Turns prepared rows (one byte per sample up to 8 bits, 16-bit samples in
// file order, 1-bit rows packed) into rows of the bitmap's pixel format.
class SampleWriter {
 public:
  // False, with the reason recorded, when this layout does not go into this pixel format.
  [[nodiscard]] bool setUp(const TTIFFVars& vars, TIEPixelFormat destination);
  // Width pixels of one row into dest (a row of the destination format) and,
  // when the image carries alpha, alpha (width bytes; nullptr for none).
  // Returns true when an alpha value was written.
  bool write(const uint8_t* prepared, int32_t width, uint8_t* dest, uint8_t* alpha);
  // True when rows are handed over packed (1 bit) instead of one byte per sample.
  bool packedInput() const;

 private:
  enum class Layout;
  void convert(const uint8_t* source, int format, uint8_t* dest, int32_t count);
  const uint8_t* unsign(const uint8_t* prepared, int32_t width);
  const TTIFFVars* vars_ = nullptr;
  Layout layout_{};
  TIEPixelFormat destination_ = ieNoFormat;
  bool signed_ = false;  // SampleFormat 2: samples offset to the unsigned range first
  std::vector<uint8_t> work_, unsigned_;
};

}  // namespace ie::detail::tiff

// ---------------------------------------------------------------------------
// Entry points for the reader. Each decodes into Bitmap, allocated by the
// reader in the destination format at Vars' size (the mask, when any, too),
// fires Progress and stops when its abort flag is set. False with the reason
// in lastFailure(): the reader then sets the abort flag.

// Strips, planar or not.
[[nodiscard]] bool IETIFFReadStrips(TStream& Stream, ie::detail::tiff::TTIFFVars& Vars, TIEBitmap& Bitmap,
                                    TIEProgressContext* Progress);
// Tiles, chunky or in separate planes; the strip arrays stand in when the tile arrays are missing.
[[nodiscard]] bool IETIFFReadTiles(TStream& Stream, ie::detail::tiff::TTIFFVars& Vars, TIEBitmap& Bitmap,
                                   TIEProgressContext* Progress);
// Old-style JPEG (compression 6). With strip byte counts and a size the
// bitmap is allocated here at Vars' size; without, it takes the size of the
// one JPEG stream found at JPEGInterchangeFormat (or the first strip).
[[nodiscard]] bool IETIFFReadOldJPEG(TStream& Stream, ie::detail::tiff::TTIFFVars& Vars, TIEBitmap& Bitmap,
                                     TIEProgressContext* Progress);

// ---------------------------------------------------------------------------
// Directories as read (TIFF 6.0 section 2): the entries of one IFD and the
// typed getters over them. Values longer than four bytes are fetched from
// the stream at the time they are asked for, and only when all of them lie
// inside the stream.

namespace ie::detail::tiff {

// Field types of TIFF 6.0 (and the three of its section 2 that EXIF uses), and IFD, the LONG that
// TIFF 6.0's supplements and DNG give the offsets of directories (SubIFDs, EXIF, GPS).
enum FieldType : uint16_t {
  kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kSByte = 6, kUndefined = 7, kSShort = 8,
  kSLong = 9, kSRational = 10, kFloat = 11, kDouble = 12, kIfd = 13,
};
// Bytes per value of a field type; 0 for a type TIFF does not define.
int typeSize(uint16_t type);

// One 12-byte entry: tag, type and count in the machine's order, the value
// field as its four bytes stand in the file.
struct TTIFFTagEntry {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  uint8_t Field[4] = {0, 0, 0, 0};
};

class TTIFFDirectory {
 public:
  TTIFFDirectory(TStream& Stream, bool LittleEndian, int64_t Base);

  TStream& stream() const { return stream_; }
  bool littleEndian() const { return littleEndian_; }
  int64_t base() const { return base_; }
  int64_t streamSize() const { return streamSize_; }
  bool loaded() const { return loaded_; }
  const std::vector<TTIFFTagEntry>& entries() const { return entries_; }

  // Walks the chain of IFDs from FirstOffset and loads the entries of IFD
  // number Wanted (0 = the first). Counter receives the IFDs walked. The walk
  // stops at an entry count of 0, at an IFD that ends at the stream's end, and
  // at a next offset outside the stream or one met before (a cycle). True when
  // the entries were loaded.
  bool IETIFFReadIFD(int32_t Wanted, uint32_t FirstOffset, int32_t& Counter);
  // The first IFD at Offset (a sub-directory), without following its chain.
  bool readSubIFD(uint32_t Offset);
  // Adds the entries of Other (same stream, order and base) whose tags this one lacks.
  void addMissing(const TTIFFDirectory& Other);

  const TTIFFTagEntry* IETIFFFindTag(uint16_t Tag) const;
  bool has(uint16_t Tag) const { return IETIFFFindTag(Tag) != nullptr; }
  // Integer value Index of the tag (BYTE, SHORT, LONG and their signed
  // kinds); the raw value field for value 0 of any other type; Default when
  // the tag is absent, Index is beyond its count or the value is outside the stream.
  int64_t IETIFFGetTagIntAt(uint16_t Tag, uint32_t Index, int64_t Default) const;
  int64_t IETIFFGetTagInt(uint16_t Tag, int64_t Default) const { return IETIFFGetTagIntAt(Tag, 0, Default); }
  // Every value of an integer tag; an empty list when absent or outside the stream.
  std::vector<int64_t> IETIFFGetTagIntArray(uint16_t Tag) const;
  // RATIONAL and SRATIONAL as numerator / denominator of two signed 32-bit
  // numbers (a zero denominator counts as 1); integer types as they are.
  double IETIFFGetTagRationalAt(uint16_t Tag, uint32_t Index, double Default) const;
  double IETIFFGetTagRational(uint16_t Tag) const { return IETIFFGetTagRationalAt(Tag, 0, 0); }
  // The tag's Count x UnitSize bytes (UnitSize 0: the type's size), in the
  // entry or at its offset. False when absent or not wholly inside the stream.
  bool IETIFFGetTagBlob(uint16_t Tag, std::vector<uint8_t>& Bytes, int UnitSize = 0) const;
  // ASCII text without its trailing NULs; empty when absent or longer than 0xFFFFF.
  std::string IETIFFGetTagString(uint16_t Tag) const;
  // Exactly Count (1..4) characters of the value field, NULs included.
  std::string IETIFFGetTagInlineString(uint16_t Tag) const;
  // UTF-16LE text (the Windows XP tags) as UTF-8, without trailing NULs.
  std::string IETIFFGetTagWideString(uint16_t Tag) const;
  // The value field as a number in the file's byte order (an offset, or LONG value 0).
  uint32_t fieldValue(const TTIFFTagEntry& Entry) const;
  // Position in the stream of an entry's out-of-line value, or -1 when the
  // Count x Size bytes are not wholly inside the stream.
  int64_t valuePosition(const TTIFFTagEntry& Entry, int64_t Size) const;

 private:
  bool readEntries(int64_t at, uint16_t count);
  bool readAt(int64_t position, void* buffer, int64_t size) const;
  TStream& stream_;
  bool littleEndian_;
  int64_t base_;
  int64_t streamSize_;
  bool loaded_ = false;
  std::vector<TTIFFTagEntry> entries_;
};

// TransferFunction (301) of an image of BitsPerSample bits: 2^BitsPerSample
// entries of one curve, or of one for each of three channels. Empty when the
// tag is absent, unreadable or of a count TIFF does not give it.
std::vector<std::array<uint16_t, 3>> IETIFFReadTransferFunction(const TTIFFDirectory& Dir, int32_t BitsPerSample);
// The tags of Vars that nothing decodes by (the transfer function, T6Options,
// the ink tags, JPEGRestartInterval and the old-style JPEG tables of each
// component), each at its default when absent. SamplesPerPixel and
// BitsPerSample of Vars are read already.
void readInformationalTags(const TTIFFDirectory& Dir, TTIFFVars& Vars);

// Bytes as decimal numbers joined by "." (2, 2, 0, 0 -> "2.2.0.0"), and back
// (parts that are not numbers read as 0; at most four bytes).
std::string IEBytesToDottedText(const uint8_t* Bytes, size_t Count);
std::vector<uint8_t> IEDottedTextToBytes(const std::string& Text);
// UTF-16 code units to UTF-8 (unpaired surrogates become U+FFFD), and UTF-8 to UTF-16 units.
std::string utf16ToUtf8(const uint8_t* Bytes, size_t Units, bool LittleEndian);
std::vector<uint16_t> utf8ToUtf16(const std::string& Text);

// ---------------------------------------------------------------------------
// JPEG inside TIFF, through the JPEG codec's decoding and encoding cores.

// Compression 7: the strips or tiles of the image, each a JPEG stream
// (abbreviated when JPEGTables is present), into the bitmap.
[[nodiscard]] bool readJpegStrips(TStream& Stream, TTIFFVars& Vars, TIEBitmap& Bitmap, TIEProgressContext* Progress);
// Decodes the JPEG stream in Bytes into Out (ie24RGB), at most MaxRows rows
// (below 0: all); Photometric 2 asks for the stored R, G, B without a colour
// transform. Rows receives the rows decoded. A JPEG image wider than
// MaxWidth or higher than MaxHeight (when above 0) is refused before it is
// allocated. Convert, when given, turns the decoded colour rows (B,G,R or
// CMYK) into the bitmap's. DataEnds, when given, receives the count of the
// library's warnings that the data ran out, after which it made the rows up;
// its other warnings (parameters it overlooks) leave the rows as the data
// give them. False with the reason recorded.
[[nodiscard]] bool decodeJpegBytes(const std::vector<uint8_t>& Bytes, const std::vector<uint8_t>* Tables,
                                   TIEBitmap& Out, int32_t MaxRows, int32_t Photometric, int32_t& Rows,
                                   int32_t MaxWidth = 0, int32_t MaxHeight = 0, const ColourConverter& Convert = {},
                                   int32_t* DataEnds = nullptr);

}  // namespace ie::detail::tiff

// ---------------------------------------------------------------------------
// Writing. Files are written little-endian; every offset stored is a stream
// position, so a file starts at position 0 of its stream.

namespace ie::detail::tiff {

// The palette of a grey or palette page: the library's colour quantizer
// asked for a given number of colours (the levels of a grey page), and the
// entry or level each colour takes.
class PagePalette {
 public:
  PagePalette(TIEBitmap& Image, int32_t Colors);
  PagePalette(const PagePalette&) = delete;
  PagePalette& operator=(const PagePalette&) = delete;
  // The quantizer's grey test.
  bool grey() const { return quantizer_->IsGray; }
  int32_t count() const { return count_; }
  // The first count() entries are the page's colours.
  const std::array<TIERGB, 256>& colours() const { return colours_; }
  // The entry of Color in a palette page.
  int32_t index(TIERGB Color);
  // The level of Color in a grey page of count() levels.
  int32_t level(TIERGB Color) const;

 private:
  int32_t count_ = 0;
  std::array<TIERGB, 256> colours_{};
  std::unique_ptr<TIEBitmap> copy_;  // what the quantizer reads when it cannot read the image itself
  std::unique_ptr<TIEQuantizer> quantizer_;
};

enum class ColourMode : uint8_t { Bilevel, Grey, RGB, Palette, CMYK, YCbCr, CIELab };

struct TTIFFWriteState {
  int32_t Compression = 1;  // the TIFF tag value
  bool T4TwoDimensional = false;
  int32_t FillOrder = 1;
  int32_t Predictor = 1;
  int32_t BitsPerSample = 8;
  int32_t Samples = 3;  // samples per pixel as written
  ColourMode Mode = ColourMode::RGB;
  bool Alpha = false;  // a fourth sample from the alpha channel
  TTIFFLZWCompFunc LZWEncoder = nullptr;
  int32_t JPEGQuality = 80;
  int32_t JPEGColorSpace = 2;
  int32_t ZipLevel = 1;  // TIFFZIPCompression: 0 fastest, 1 default, 2 best
  PagePalette* Quant = nullptr;
};

// The entries of one directory being written. Values longer than four bytes
// go to the stream when their entry is made, each at an even position.
struct TIFFOutEntry {
  uint16_t Tag = 0, Type = 0;
  uint32_t Count = 0;
  uint32_t Value = 0;
};

class TIFFEntryList {
 public:
  TIFFEntryList(TStream& Stream, bool& Aborting) : stream_(Stream), aborting_(Aborting) {}
  TStream& stream() { return stream_; }
  bool& aborting() { return aborting_; }
  // The stream position as a 32-bit offset; sets the abort flag (with the
  // reason) past 4 GB, where TIFF offsets end.
  uint32_t position();
  void write(const void* Data, int64_t Size);
  void IETIFFWordAlign();

  void add(uint16_t Tag, uint16_t Type, uint32_t Count, uint32_t Value);
  // Count values of Type whose bytes are Data: in the entry up to four bytes, else in a block.
  void addData(uint16_t Tag, uint16_t Type, uint32_t Count, const std::vector<uint8_t>& Data);
  void IETIFFAddLong(uint16_t Tag, uint32_t Value) { add(Tag, kLong, 1, Value); }
  void IETIFFAddShort(uint16_t Tag, uint16_t Value) { add(Tag, kShort, 1, Value); }
  void IETIFFAddByte(uint16_t Tag, uint8_t Value) { add(Tag, kByte, 1, Value); }
  void IETIFFAddUndefinedByte(uint16_t Tag, uint8_t Value) { add(Tag, kUndefined, 1, Value); }
  void IETIFFAddInlineASCII(uint16_t Tag, const std::string& Text);
  void IETIFFAddInlineBytes(uint16_t Tag, const std::vector<uint8_t>& Bytes);
  void IETIFFAddASCII(uint16_t Tag, const std::string& Text);
  void IETIFFAddWideString(uint16_t Tag, const std::string& Utf8);
  void IETIFFAddRational(uint16_t Tag, double Value) { IETIFFAddRationals(Tag, {Value}); }
  void IETIFFAddRationals(uint16_t Tag, const std::vector<double>& Values);
  void IETIFFAddShorts(uint16_t Tag, const std::vector<uint16_t>& Values);
  void IETIFFAddLongs(uint16_t Tag, const std::vector<uint32_t>& Values);
  // Aligns and writes the entry count, the entries sorted by tag and the
  // next-IFD offset; returns the directory's position.
  uint32_t writeDirectory(uint32_t NextIFD);
  // The entries the directory will hold (a tag given twice counts once).
  size_t distinctTags() const;

 private:
  TStream& stream_;
  bool& aborting_;
  std::vector<TIFFOutEntry> entries_;
};

// Writes the rows of Image as strips at the stream's position and adds
// RowsPerStrip, StripOffsets and StripByteCounts (and for compression 6 the
// old-style JPEG tags) to List.
void IETIFFWriteStrips(TIFFEntryList& List, TIEBitmap& Image, TIEProgressContext* Progress, TTIFFWriteState& State);
void IETIFFWriteOldJPEG(TIFFEntryList& List, TIEBitmap& Image, TIEProgressContext* Progress, TTIFFWriteState& State);
// PackBits (TIFF 6.0 section 9) of one row, appended to Out.
void IETIFFPackBitsEncode(const uint8_t* Row, int64_t Length, std::vector<uint8_t>& Out);

}  // namespace ie::detail::tiff
