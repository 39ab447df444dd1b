#pragma once
// Photo metadata: JPEG marker sections, the TIFF/EXIF directory walker, the EXIF and GPS tag tables
// and the rules that turn a tag's raw bytes into display text.
//
// Positions are 1-based byte positions into a byte string (`RawBytes`); a TIFF offset o found inside
// a block lies at position o + base (base 9 in a JPEG's EXIF segment, -7 in a TIFF file's buffer).
// Every read goes through a bounds-checked accessor: bytes outside the string read as zero.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "metadata/rawlayout.h"
#include "platform/classes.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/streams.h"

class TimgData;
class TImageInfo;
class TIPTCdata;  // metadata/dIPTC.h
struct stat;
struct FileHead;   // platform/fileheads.h
struct FileRange;  // platform/fileheads.h
class TmsInfo;    // metadata/msData.h

// ---------------------------------------------------------------------------------------------
// Tag records and tables

// A value call-back turns a tag's display text into a new display text.
using TTagCallBack = std::string (*)(const std::string& text);

struct TTagEntry {
  int32_t Kind = 0;          // 0 EXIF, TIFF and GPS entries; 1 maker-note entries
  uint16_t Format = 0;       // TIFF field format of the value (1 BYTE .. 12 DOUBLE), 0 in table rows
  uint16_t Record = 0;       // IPTC record number, 0 elsewhere
  uint16_t Tag = 0;          // tag or dataset number; 0 marks an empty entry
  std::string Name;          // "DateTimeOriginal"
  std::string Description;   // readable name; empty in stored EXIF/GPS rows until BuildTagDescriptions
  std::string CodeList;      // "1:Normal,3:Rotated 180°" or empty
  std::string DisplayValue;  // formatted value (UTF-8)
  std::string RawValue;      // the value's bytes as stored
  int32_t Offset = 0;        // 1-based position of the value in the block's bytes
  std::string FormatString;  // printf pattern such as "%5.2f mm", or empty
  int32_t Size = 0;          // number of raw bytes of a listed entry; maximum dataset size in the IPTC table
  TTagCallBack ValueCallBack = nullptr;
};

// Compile-time form of a table row; tables are written as constexpr arrays of these and turned
// into TTagEntry lists once (MakeTagTable).
struct TTagRow {
  uint16_t Tag = 0;
  const char* Name = "";
  const char* Description = "";
  const char* CodeList = "";
  const char* FormatString = "";
  TTagCallBack ValueCallBack = nullptr;
  uint16_t Record = 0;
  int32_t Size = 0;
};

using TTagTable = std::vector<TTagEntry>;
TTagTable MakeTagTable(std::span<const TTagRow> rows);

// The EXIF/TIFF table: 251 rows, the last being tag 0 "Unknown", which is never matched.
const TTagTable& ExifTagTable();
// The GPS table: 31 rows.
const TTagTable& GpsTagTable();
// The JPEG marker table: 30 rows, marker code in Tag, name in Description.
const TTagTable& JpegMarkerTable();

// Bytes per value of the TIFF field formats 0..12.
inline constexpr std::array<int, 13> TiffFormatSizes = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

// Separators used by value lists, code lists and "name = value" lines.
inline constexpr const char* ValueListSeparator = ", ";
inline constexpr const char* CodeListSeparator = ",";
inline constexpr const char* NameValueSeparator = " = ";
// Code lists and value call-backs turn numbers into words; with this off, values show as numbers.
inline constexpr bool DecodeCodesAndCallBacks = true;

// Fills the empty descriptions of the EXIF and GPS tables once per process.
void BuildTagDescriptions(bool split);
void SplitNamesToDescriptions();
void CopyNamesToDescriptions();
std::string SplitCamelCase(const std::string& name);

// A copy of the row defining a tag: selectors 1 and 4 the EXIF table (without its end row), 2 the GPS
// table; an empty entry for any other selector or an unknown tag. The last matching row wins.
TTagEntry LookupTagDefinition(uint16_t tag, int tableSelector);
// Index of the first row with the tag, -1 if none.
int FindTagIndex(uint16_t tag, std::span<const TTagEntry> table);
// Code list of the last row with the tag, empty if none.
std::string CodeListOfTag(uint16_t tag, std::span<const TTagEntry> table);
// The text of a key in a code list ("1:Normal,3:Rotated 180°", "3" gives "Rotated 180°"); empty when absent.
std::string CodeLookup(const std::string& codeList, const std::string& key);
// At most the first 50 characters, each character below 32 or above 255 replaced by ".".
std::string PrintableText(const std::string& text);
// "a b/c" or "b/c" as a number; 0 when the text does not parse or c is 0. Never raises.
double ParseRationalText(const std::string& text);
std::string FormatRatio(int32_t a, int32_t b);
std::string JpegMarkerName(int markerCode);
// The text of a date tag (DateTime, DateTimeOriginal) for a reader of its fields at their fixed places:
// its display text, which ends at the value's first NUL. A value that stores the 19 characters of a
// date with a NUL among them (after the first) gives those 19 instead, each NUL and other control byte
// shown as ".": its fields are read from what is stored, a NUL where a digit stands being no digit,
// rather than from what stands before the NUL. A text its writer stored short keeps its display text.
std::string DateTextOf(const TTagEntry& Entry);

// Trace level of the trace texts: above 0 lines carry tag numbers, sizes and positions.
int ExifTraceLevel();
void SetExifTraceLevel(int level);

// ---------------------------------------------------------------------------------------------
// Byte order and position-based reads

class tEndInd {
 public:
  bool BigEndian = false;  // true for Motorola ("MM"), false for Intel ("II")
  std::string RawBytes;    // the bytes addressed by 1-based positions

  // The byte at a 1-based position; 0 outside RawBytes.
  uint8_t ByteAt(int64_t position) const;
  // True when positions position .. position + count - 1 all lie inside RawBytes.
  bool InRange(int64_t position, uint64_t count) const;
  // Bytes position .. position + count - 1 (only the part inside RawBytes).
  std::string BytesAt(int64_t position, uint64_t count) const;
  uint16_t ReadWord(int64_t position) const;
  int32_t ReadLong(int64_t position) const;
};

// ---------------------------------------------------------------------------------------------
// One JPEG marker segment

struct TSection {
  std::string Bytes;    // the two size bytes (high byte first) then the payload
  int MarkerCode = 0;   // the byte after 0xFF
  int SegmentSize = 0;  // from the size bytes, counting them
};

// ---------------------------------------------------------------------------------------------
// The EXIF block of one picture walked into tag lists

class TImageInfo : public TObject, public tEndInd {
 public:
  TImageInfo(TimgData* Parent, int BuildSelector);
  ~TImageInfo() override;

  TimgData* ParentData = nullptr;
  int BuildSelector = 255;  // 2 display texts and traces, 4 list entries, 255 both
  bool FromTiff = false;
  // Offset base of a TIFF or NEF block: -7 for a TIFF file's buffer, which starts at file offset 8;
  // another value for a block inside a raw container, put after others in one buffer.
  int64_t TiffOffsetBase = -7;

  std::vector<TTagEntry> TagList;    // main list: EXIF/TIFF/GPS (kind 0) and maker-note (kind 1) entries
  std::vector<TTagEntry> ThumbList;  // the thumbnail directory
  int TagCount() const { return int(TagList.size()); }
  int ThumbCount() const { return int(ThumbList.size()); }
  int TagCursor = 0;
  int ThumbCursor = 0;

  std::string VersionText;    // at most 6 characters
  std::string MakeText;       // at most 32
  std::string ModelText;      // at most 40
  std::string PhotoDateText;  // at most 20
  int PixelWidth = 0, PixelHeight = 0;
  int PixelWidthPosition = 0, PixelHeightPosition = 0;
  int FlashBits = 0;

  std::string MakerNoteBytes;
  int MakerNotePosition = 0;
  bool MakerNotesRead = false;

  std::string CommentText;
  int CommentPosition = 0;
  int CommentLength = 0;

  int DateTimePosition = 0, DateTimeOriginalPosition = 0, DateTimeDigitizedPosition = 0;

  int ThumbStart = 0;   // TIFF offset of the thumbnail directory
  int ThumbLength = 0;  // bytes from there to the end of the block
  int ThumbCompression = 0;

  std::string ExifTrace, MakerTrace, ThumbTrace;

  // Where the block being walked lies in its file, when it is read from one: block position p is file
  // offset p + FileShift of a file of FileSize bytes (-1 when the block is no file's, or lies in it
  // whole). A directory entry or a value that runs past the file's end (a file cut short, whose
  // buffer holds zero bytes there) is not read: its tag reads as missing.
  int64_t FileShift = 0, FileSize = -1;
  // What the walk found wrong, the first fault of each kind, for a reader that tells damaged pictures
  // (the parent's ErrStr keeps the texts of the design): CutFault, an entry or value that runs past
  // the end of the file ("the value of DateTimeOriginal (20 bytes at offset 6170) runs past the end
  // of the 6181-byte file"); DirectoryFault, a directory that lies outside its block or claims more
  // entries than the block has room for.
  std::string CutFault, DirectoryFault;

  virtual int TagIndexOfName(const std::string& Name) const;
  // Index of the first EXIF, TIFF or GPS entry (kind 0) of the main list with that tag number; -1 if
  // none. For a tag of the EXIF table the same entry as TagIndexOfName of its name, without comparing texts.
  int TagIndexOfNumber(uint16_t Tag) const;
  virtual std::string TagText(const std::string& Name) const;
  virtual std::string ToString() const;

  void AssignRawBytes(const std::string& Bytes) { RawBytes = Bytes; }
  TTagEntry TagEntryOfName(const std::string& Name) const;
  double TagNumber(const std::string& Name) const;
  int TagInteger(const std::string& Name) const;
  static int ExifTableRowOfName(const std::string& Name);
  // Append the entry (a copy, or the one moved in) unless its tag number is 0; the list's last index.
  int AppendTag(TTagEntry Entry);
  int AppendThumbTag(TTagEntry Entry);
  void RewindTags() { TagCursor = 0; }
  bool NextTag(int Kind, TTagEntry& Entry);
  void RewindThumbTags() { ThumbCursor = 0; }
  bool NextThumbTag(int Kind, TTagEntry& Entry);

  int32_t DecodeInteger(std::string_view Bytes) const;
  double ValueAsNumber(std::string_view Bytes, int Format) const;
  std::string ValueDisplayText(const std::string& Raw, int Format, const std::string& CodeList,
                               const std::string& FormatString) const;

  // Table selector 1 EXIF table, 2 GPS table, 4 thumbnail directory.
  void WalkDirectory(int64_t Position, int64_t Base, int64_t Length, int TableSelector);
  void WalkThumbnailDirectory();
  bool ThumbnailUsable() const { return ThumbStart > 21 && ThumbLength > 256; }
  void ComputeFocal35();
  std::string SummaryText() const;

  // Maker notes (metadata/msData.h): walks one maker directory of Note against Table. The directory
  // starts at the note's 1-based position DirPosition; a value offset X lies at note position
  // X + Origin, or, when it does not fit in the note, at block position BlockPosition + X.
  void WalkMakerNoteDirectory(const std::string& Note, std::span<const TTagEntry> Table, int64_t DirPosition,
                              int64_t Origin, int64_t BlockPosition);

  // A tag the file keeps outside its EXIF directories (a raw container's own make, model, shooting
  // date), given as the raw bytes of a value of that TIFF format: listed, traced and kept in the key
  // fields as the walk does a directory's entry, unless the directories gave the tag already or the
  // reader does not ask for it. Its position is 0: it lies in no block.
  void AddContainerTag(uint16_t Tag, uint16_t Format, const std::string& Raw);

  // Loop guard over directories already walked ("[base:position]" keys, one text per process).
  static void ForgetDirectories();
  static void NoteDirectory(int64_t Position, int64_t Base);
  static bool DirectorySeen(int64_t Position, int64_t Base);

  // The bytes the value reads of the walk address: the parent's EXIF segment, else RawBytes (also
  // while the segment is read on demand).
  const std::string& BlockBytes() const;

  // Set while the block is read from its file on demand: makes the bytes at the 1-based positions
  // Position .. Position + Count - 1 present in RawBytes and in the block before the walk reads them.
  std::function<void(int64_t Position, uint64_t Count)> NeedBytes;

  // A TIFF file's block held in windows: block positions Position .. Position + Size - 1 (file
  // offset o at position o + TiffOffsetBase) lie at positions At .. At + Size - 1 of RawBytes and of
  // the block's bytes. Empty when those bytes are the block itself, position for position.
  struct TWindow {
    int64_t Position = 0, At = 0, Size = 0;
  };
  std::vector<TWindow> Windows;
  // Set while such a block is walked: reads the bytes of block positions Position .. Position +
  // Count - 1 where they lie in the file, into a window at the end of the bytes; false when the file
  // does not hold them or the windows have taken all the room they may.
  std::function<bool(int64_t Position, uint64_t Count)> ReadWindow;
  // Set while such a block is walked: reads the bytes of block positions Position .. Position + Count
  // - 1 (as many as the file holds) into Out, without keeping them: for a value that is only shown,
  // whose window would take room the values behind it may need.
  std::function<void(int64_t Position, uint64_t Count, std::string& Out)> ReadAside;
  // Where the bytes of block positions Position .. Position + Count - 1 are held: Position itself
  // without windows, else in the window that holds them all; 0 when none does.
  int64_t HeldPosition(int64_t Position, uint64_t Count) const;

 private:
  // HeldPosition, reading a window of the file when none holds the bytes yet.
  int64_t reach(int64_t Position, uint64_t Count);
  bool wantsEveryTag() const;
  // Keep the first fault of its kind: What (a value, a directory) runs past the end of the file; a
  // directory is broken.
  void noteCut(const std::string& What);
  void noteBroken(const std::string& Why);
  bool wantsTag(uint16_t Tag) const;
  // An entry's display text, its trace line, and its list entry (into the thumbnail list for S 4).
  std::string entryText(uint16_t Format, std::string_view Raw, const TTagEntry* Def) const;
  void traceEntry(uint16_t Tag, const TTagEntry* Def, const std::string& Display, uint64_t Bytes, int64_t V, int S);
  void listEntry(const TTagEntry& Def, std::string Display, std::string_view Raw, int64_t V, uint16_t Format, int S);
  int walkDepth_ = 0;
  int directoriesWalked_ = 0;
  int entriesWalked_ = 0;
  uint64_t listedRawBytes_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The metadata of one picture file

class TimgData : public TObject, public tEndInd {
 public:
  static constexpr int MaxSlots = 20;
  static constexpr int64_t TiffBufferSize = 256000;

  explicit TimgData(int BuildSelector = 255);
  ~TimgData() override;

  // Slot n (1-based) is SectionSlots[n - 1].
  std::array<TSection, MaxSlots> SectionSlots;
  int SlotCount = 0;
  TSection* ExifSection = nullptr;
  TSection* IptcSection = nullptr;
  TSection* CommentSection = nullptr;
  TSection* HeaderSection = nullptr;

  std::string FilePath;
  TDateTime FileTime = 0;
  int32_t FileLength = 0;
  int64_t FileSize = 0;  // the whole size, of which FileLength keeps the low 32 bits
  // Which file was read, as examined before its bytes were: a later change of it, even one that keeps
  // its size and modification time, no longer agrees with this.
  TFileIdentity FileIdentity;
  std::string ErrStr;
  TImageInfo* ExifInfo = nullptr;  // owned
  TIPTCdata* IptcInfo = nullptr;   // owned
  int BuildSelector = 255;
  bool FromTiff = false;
  // The tags whose texts the caller reads; empty (the default) for every tag. With a list the walk
  // visits the same directories and entries and keeps the same key fields, but builds display texts
  // and list entries only for these tags, writes no trace lines, leaves the maker note undecoded and
  // computes the 35 mm focal length only when its tag (0xA405) is listed. Kept by Clear.
  std::vector<uint16_t> WantedTags;
  // For a caller that reads only the EXIF block's tags (with WantedTags): a JPEG's segment walk ends
  // at its EXIF segment, and of that segment only the pages the directory walk touches are read from
  // the file (the directories, and the values of the tags asked for and of the key fields) into the
  // walker's bytes (ExifInfo->RawBytes), the segment's other bytes reading as zero there; the section
  // and RawExifBytes() keep only its size bytes and its EXIF and TIFF headers (16 bytes). Kept by Clear.
  bool ExifOnly = false;

  // For a caller that warns of damaged pictures (the scan): a TIFF or camera raw file's layout is walked
  // too, over the same bytes, as a writer of its date walks it up to its date fields: its structure and
  // its picture data (strips, tiles, a CR3's boxes, a RAF's raw data); LayoutFault says what is wrong
  // with it. Kept by Clear.
  bool CheckLayout = false;

  // The kind of the file last read, told from its first bytes (None when it was not read).
  TRawKind FileKind = TRawKind::None;
  // What is wrong with the file as its reading found it, empty when nothing: with CheckLayout, its
  // layout (a file cut short: "TIFF: the strip of IFD0 (… bytes at offset …) runs past the end of the
  // …-byte file"); a value or directory of its EXIF block that runs past the file's end, and is not
  // read ("TIFF: the value of DateTimeOriginal (20 bytes at offset …) runs past the end of the …-byte
  // file"); and where no date was read, a directory of its EXIF block that is broken.
  std::string LayoutFault;

  void Clear();
  // Reads the file's metadata, by the reader its first bytes call for (a JPEG's segments, a TIFF
  // block, a raw container's blocks and fields), whatever its name. Head, when given, holds the file's
  // status and first bytes read beforehand (a scan reads them in batches), maybe more of them: the
  // file is then opened only if the walk needs other bytes. A head that tells of an error or of no
  // regular file is not used. With Missing the file is never opened: the bytes the walk needed and
  // Head does not hold are put there (for a raw container's structures, the 4 KB pages around them),
  // and only when none were are the results the file's. (Without ExifOnly, a TIFF file that Head does
  // not hold whole asks for all of it beyond Head's first bytes; without a usable Head, its first byte.)
  bool ProcessFile(const std::string& FileName, const FileHead* Head = nullptr, std::vector<FileRange>* Missing = nullptr);
  // How far into the file ProcessFile's segment walk reads, as far as Head, its first bytes, tells: for
  // a JPEG file to the end of its start-of-scan segment, or with ExifOnly of its EXIF segment (all of
  // it, though its directory walk may need only some of it); where the segments run on beyond Head,
  // up to where Head leaves off. Other files: 0. For a caller that reads the rest in one go rather
  // than learn with Missing what the walk needs.
  uint64_t HeaderEnd(const std::string& FileName, std::span<const uint8_t> Head) const;
  void ReadFileStamp(const std::string& FileName);
  bool LoadJpegFile(const std::string& FileName);
  bool LoadTiffFile(const std::string& FileName);
  bool ReadJpegSegments(TStream& Stream);
  bool ReadTiffBlock(TStream& Stream);
  void ParseExifSegment();
  // Reads the stream as ProcessFile reads a file: by the kind its first bytes tell (FileKind), a
  // JPEG's segments, a TIFF-structured file's block, or a raw container's TIFF blocks (RawLayout) and
  // then the make, model and shooting date it keeps itself where the blocks lack them (as tags of
  // the EXIF list). False for no kind known, and for a container where neither was found, ErrStr
  // then naming what was wrong after "Not an EXIF file: ".
  bool ReadByContent(TStream& Stream);

  bool MetadataFound() const { return ExifSection || CommentSection || IptcSection; }
  bool ExifFound() const { return ExifSection != nullptr; }
  bool ThumbnailFound() const;
  std::string CommentAsText() const;
  const std::string& RawExifBytes() const { return RawBytes; }

 private:
  void takeFileStamp(const std::string& FileName, const struct stat& st);
  // Opens the file and runs a reader on it: by its content (How 0), as a JPEG (1) or a TIFF (2);
  // raises when it cannot be opened.
  bool loadFile(const std::string& FileName, int How);
  // ReadByContent by the kind already told (FileKind).
  bool readByKind(TStream& Stream);
  // What the EXIF walk found wrong that a reader of damaged pictures is told (LayoutFault).
  void noteWalkFaults();
  // A raw container's blocks and own fields (ReadByContent).
  bool readContainer(TStream& Stream);
  // The layout of the file Stream reads, as RawLayout finds it over the bytes at hand.
  void locateLayout(TStream& Stream, TRawLayout& Layout, TRawWanted Wanted);
  // Walks the EXIF directories of the TIFF blocks (those holding EXIF directories, and the GPS one
  // when every tag is wanted) as one buffer, each block from its offset 8 on, in file order: read at
  // once, or with ExifOnly as the walk asks. WholeFile: the one block is a TIFF file itself, of which
  // the buffer holds the first 256 KB, and in windows (TImageInfo::Windows) the pieces further on
  // that the walk reaches. False when no block opens with a TIFF header.
  bool walkTiffBlocks(TStream& Stream, const std::vector<TRawTiffBlock>& Blocks, bool WholeFile);
  // The segment reader of the kind; an exception inside it reads as false.
  bool readSegments(TStream& Stream, bool Jpeg);
  // Reads the EXIF segment starting at file offset Start on demand (ExifOnly), Ahead holding the
  // bytes after its size bytes that are read already; false for a segment that must go the ordinary way.
  bool readExifOnDemand(TStream& Stream, int64_t Start, std::span<const uint8_t> Ahead, TSection& Slot);
  // Deletes ExifInfo, keeping the room of its tag list for the next file's, and the walker's bytes of
  // a segment read on demand, zero again: only the part of them that was written (up to spareDirty_)
  // needs clearing, not the segment.
  void dropExifInfo();
  // Replaces ExifInfo by an empty one.
  void newExifInfo();
  std::string spareSegment_;         // zero bytes
  int64_t spareDirty_ = -1;          // ExifInfo->RawBytes was read on demand and written below this; -1 when not
  std::vector<TTagEntry> spareTags_;  // no entries
};

// IPTC hook: the IPTC unit creates and frees the reader bound to a picture's first APP13 segment.
// Defined in metadata/diptc/ beside TIPTCdata.
TIPTCdata* NewIptcData(TimgData* Parent);
void FreeIptcData(TIPTCdata* Data);

// Maker-note hook: decodes the maker note the walker just met (MakerNoteBytes, MakerNotePosition,
// MakeText ... of Info); true when the maker was recognised and its note walked.
// Defined in metadata/msdata/ beside TmsInfo.
bool DecodeMakerNoteOf(TImageInfo& Info, bool FromTiff);
