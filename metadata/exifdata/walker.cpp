// The TIFF/EXIF directory walker: byte-order reads, directory walks into tag lists, key values,
// the loop guard, the 35 mm focal length and the summaries.
#include <algorithm>
#include <cmath>
#include <limits>

#include "metadata/exifdata.h"
#include "metadata/exifdata/internal.h"
#include "platform/files.h"
#include "platform/sysutils.h"

using namespace vep::meta::detail;

namespace {

// Directory pointers in hostile blocks can fan out; real files hold a handful of directories
// (IFD0, EXIF, interoperability, GPS, thumbnail, a few sub-images) and a few hundred entries.
constexpr int kMaxDirectoryDepth = 8;
constexpr int kMaxDirectoriesPerBlock = 64;
constexpr int kMaxEntriesPerBlock = 20000;
// Listed raw values are copies of block bytes; a block whose entries all point at the same large
// value must not multiply it without bound.
constexpr uint64_t kMaxListedRawBytes = uint64_t(32) << 20;

constexpr const char* kCrLf = "\r\n";

// The most bytes of a value its display text shows: 128 values of at most 8 bytes, or the first 50
// characters of a text.
constexpr uint64_t kShownValueBytes = 128 * 8;

// One list for the whole thread: the directories (base, position) walked since the last TImageInfo
// was created. A block holds a handful, so a plain search is the quickest.
thread_local std::vector<std::pair<int64_t, int64_t>> loopGuard;

// The tags whose values the walk reads for its key fields and sub-directories, whether or not the
// caller asked for their texts (the switch in WalkDirectory).
// EXIF, SubIFDs, interoperability and GPS: the tags whose value is the offset of a directory.
bool pointsToDirectory(uint16_t tag) { return tag == 0x8769 || tag == 0x014A || tag == 0xA005 || tag == 0x8825; }

bool readsKeyField(uint16_t tag) {
  switch (tag) {
    case 0x9000: case 0x9209: case 0x0100: case 0xA002: case 0x0101: case 0xA003: case 0x0103:
    case 0x8769: case 0x014A: case 0xA005: case 0x8825:
      return true;
    default:
      return false;
  }
}

// The tags the switch in WalkDirectory keeps anything of (a key field, a position, a sub-directory),
// whether their values are read or not.
bool keepsKeyField(uint16_t tag) {
  switch (tag) {
    case 0x010F: case 0x0110: case 0x0132: case 0x9003: case 0x9004: case 0x927C:
      return true;
    default:
      return readsKeyField(tag);
  }
}

int clampToInt(int64_t v) {
  return int(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// tEndInd

uint8_t tEndInd::ByteAt(int64_t position) const {
  if (position < 1 || uint64_t(position) > RawBytes.size()) return 0;
  return uint8_t(RawBytes[size_t(position - 1)]);
}

bool tEndInd::InRange(int64_t position, uint64_t count) const {
  if (position < 1) return false;
  const uint64_t first = uint64_t(position - 1);
  return first <= RawBytes.size() && count <= RawBytes.size() - first;
}

std::string tEndInd::BytesAt(int64_t position, uint64_t count) const {
  if (position < 1 || uint64_t(position) > RawBytes.size()) return {};
  const size_t first = size_t(position - 1);
  return RawBytes.substr(first, size_t(std::min<uint64_t>(count, RawBytes.size() - first)));
}

uint16_t tEndInd::ReadWord(int64_t position) const {
  const uint16_t a = ByteAt(position), b = ByteAt(position + 1);
  return BigEndian ? uint16_t(a << 8 | b) : uint16_t(b << 8 | a);
}

int32_t tEndInd::ReadLong(int64_t position) const {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const uint32_t b = ByteAt(position + i);
    v |= BigEndian ? b << (8 * (3 - i)) : b << (8 * i);
  }
  return int32_t(v);
}

// ---------------------------------------------------------------------------------------------
// TImageInfo: lists and lookups

TImageInfo::TImageInfo(TimgData* Parent, int BuildSelector_) : ParentData(Parent), BuildSelector(BuildSelector_) {
  BuildTagDescriptions(true);
  ForgetDirectories();
}

TImageInfo::~TImageInfo() = default;

const std::string& TImageInfo::BlockBytes() const {
  if (NeedBytes) return RawBytes;  // a segment read on demand: the walker's bytes are the whole segment
  if (ParentData && ParentData->ExifSection) return ParentData->ExifSection->Bytes;
  return RawBytes;
}

int TImageInfo::TagIndexOfName(const std::string& Name) const {
  for (size_t i = 0; i < TagList.size(); ++i)
    if (SameText(TagList[i].Name, Name)) return int(i);
  return -1;
}

std::string TImageInfo::TagText(const std::string& Name) const {
  const int i = TagIndexOfName(Name);
  return i < 0 ? std::string() : TagList[size_t(i)].DisplayValue;
}

TTagEntry TImageInfo::TagEntryOfName(const std::string& Name) const {
  const int i = TagIndexOfName(Name);
  return i < 0 ? TTagEntry{} : TagList[size_t(i)];
}

double TImageInfo::TagNumber(const std::string& Name) const {
  const int i = TagIndexOfName(Name);
  if (i < 0) return 0;
  return ValueAsNumber(TagList[size_t(i)].RawValue, TagList[size_t(i)].Format);
}

int TImageInfo::TagInteger(const std::string& Name) const { return RoundToInt(TagNumber(Name)); }

int TImageInfo::AppendTag(TTagEntry Entry) {
  if (Entry.Tag != 0) TagList.push_back(std::move(Entry));
  return int(TagList.size()) - 1;
}

int TImageInfo::AppendThumbTag(TTagEntry Entry) {
  if (Entry.Tag != 0) ThumbList.push_back(std::move(Entry));
  return int(ThumbList.size()) - 1;
}

static bool nextOfKind(const std::vector<TTagEntry>& list, int& cursor, int kind, TTagEntry& entry) {
  entry = TTagEntry{};
  if (cursor < 0) cursor = 0;
  while (size_t(cursor) < list.size() && list[size_t(cursor)].Kind != kind) ++cursor;
  if (size_t(cursor) >= list.size()) return false;
  entry = list[size_t(cursor++)];
  return true;
}

bool TImageInfo::NextTag(int Kind, TTagEntry& Entry) { return nextOfKind(TagList, TagCursor, Kind, Entry); }
bool TImageInfo::NextThumbTag(int Kind, TTagEntry& Entry) {
  return nextOfKind(ThumbList, ThumbCursor, Kind, Entry);
}

void TImageInfo::ForgetDirectories() { loopGuard.clear(); }
void TImageInfo::NoteDirectory(int64_t Position, int64_t Base) { loopGuard.emplace_back(Base, Position); }
bool TImageInfo::DirectorySeen(int64_t Position, int64_t Base) {
  return std::find(loopGuard.begin(), loopGuard.end(), std::pair(Base, Position)) != loopGuard.end();
}

// ---------------------------------------------------------------------------------------------
// The walk

int64_t TImageInfo::HeldPosition(int64_t Position, uint64_t Count) const {
  if (Windows.empty()) return Position;
  for (const TWindow& w : Windows)
    if (Position >= w.Position && Count <= uint64_t(w.Size) && uint64_t(Position - w.Position) <= uint64_t(w.Size) - Count)
      return w.At + (Position - w.Position);
  return 0;
}

int64_t TImageInfo::reach(int64_t Position, uint64_t Count) {
  const int64_t at = HeldPosition(Position, Count);
  return at != 0 || !ReadWindow || !ReadWindow(Position, Count) ? at : HeldPosition(Position, Count);
}

void TImageInfo::WalkDirectory(int64_t Pblock, int64_t B, int64_t L, int S) {
  if (walkDepth_ >= kMaxDirectoryDepth || directoriesWalked_ >= kMaxDirectoriesPerBlock) return;
  ++directoriesWalked_;
  // The loop guard and the bounds go by the directory's place in the block; its bytes are read where
  // they are held (the same place, unless the block is held in windows).
  NoteDirectory(Pblock, B);
  auto fail = [this](const char* reason) {
    if (ParentData) ParentData->ErrStr = reason;
  };
  // Block positions from here on lie past the end of the file (zero bytes in a buffer of fixed size).
  const int64_t fileEnd = FileSize < 0 ? std::numeric_limits<int64_t>::max() : FileSize - FileShift;
  if (Pblock + 2 > fileEnd) {
    noteCut(Format("the directory at offset %lld", (long long)(Pblock + FileShift)));
    return fail("Illegally sized directory");
  }
  int64_t P = reach(Pblock, 2);
  if (NeedBytes) NeedBytes(P, 2);
  const int64_t n = ReadWord(P);
  const bool verbose = ExifTraceLevel() > 0;
  if (verbose) ExifTrace += kCrLf + Format("Directory: Start, entries = %lld, %lld", (long long)P, (long long)n);

  // The directory's own bound (2 + 12n within base + length) and the bytes really held.
  if (Pblock + 2 + 12 * n > Pblock + B + L) {
    noteBroken(Format("the directory at offset %lld holds %lld entries, more than its block has room for",
                      (long long)(Pblock - B), (long long)n));
    return fail("Illegally sized directory");
  }
  if (P != 0) P = reach(Pblock, uint64_t(2 + 12 * n));
  if (!InRange(P, uint64_t(2 + 12 * n))) {
    noteBroken(Format("the directory at offset %lld (%lld entries) lies outside its block", (long long)(Pblock - B), (long long)n));
    return fail("Illegally sized directory");
  }
  // A directory cut by the file's end: its entries that the file holds whole are read.
  int64_t held = n;
  if (Pblock + 2 + 12 * n > fileEnd) {
    held = (fileEnd - Pblock - 2) / 12;
    noteCut(Format("the directory at offset %lld (%lld entries)", (long long)(Pblock + FileShift), (long long)n));
  }
  if (NeedBytes) NeedBytes(P + 2, uint64_t(12 * n + 4));  // the entries and the next directory's offset
  const int64_t blockShift = Pblock - P;  // from a position of the directory's bytes to its place in the block

  if (S == 1 && ThumbStart == 0 && !FromTiff) {
    ThumbStart = ReadLong(P + 2 + 12 * n);
    ThumbLength = clampToInt(B + L - int64_t(ThumbStart));
  }

  const std::string& block = BlockBytes();
  const bool buildText = BuildSelector == 2 || BuildSelector == 255;
  const bool buildList = BuildSelector == 4 || BuildSelector == 255;
  const bool everyTag = wantsEveryTag();
  const std::vector<uint16_t>* wantedTags = everyTag ? nullptr : &ParentData->WantedTags;
  // A list of a few tags gets room for them at once.
  if (wantedTags && TagList.capacity() < wantedTags->size()) TagList.reserve(wantedTags->size());

  for (int64_t i = 0; i < held; ++i) {
    if (++entriesWalked_ > kMaxEntriesPerBlock) return fail("Illegally sized directory");
    const int64_t E = P + 2 + 12 * i;
    uint16_t tag, format;
    uint32_t count, valueField;
    if (InRange(E, 12)) {  // the whole entry is there: read its fields straight from the bytes
      const auto* b = reinterpret_cast<const uint8_t*>(RawBytes.data()) + (E - 1);
      tag = BigEndian ? uint16_t(b[0] << 8 | b[1]) : uint16_t(b[1] << 8 | b[0]);
      format = BigEndian ? uint16_t(b[2] << 8 | b[3]) : uint16_t(b[3] << 8 | b[2]);
      count = BigEndian ? uint32_t(b[4]) << 24 | uint32_t(b[5]) << 16 | uint32_t(b[6]) << 8 | b[7]
                        : uint32_t(b[7]) << 24 | uint32_t(b[6]) << 16 | uint32_t(b[5]) << 8 | b[4];
      valueField = BigEndian ? uint32_t(b[8]) << 24 | uint32_t(b[9]) << 16 | uint32_t(b[10]) << 8 | b[11]
                             : uint32_t(b[11]) << 24 | uint32_t(b[10]) << 16 | uint32_t(b[9]) << 8 | b[8];
    } else {
      tag = ReadWord(E);
      format = ReadWord(E + 2);
      count = uint32_t(ReadLong(E + 4));
      valueField = uint32_t(ReadLong(E + 8));
    }
    // A directory pointer may be stored with type 13, IFD (TIFF 6.0's supplements, DNG): a LONG by
    // another name.
    if (format == 13 && pointsToDirectory(tag)) format = 4;
    // An entry of a type above 12 (DOUBLE) is passed over and the rest of its directory read. The
    // walk used to stop the whole directory there with "Illegal format type", which lost every entry
    // after it: a vendor's private type in the first directory hid the date of an otherwise valid
    // picture, where exiftool and exiv2 warn of the entry and read on. The type gives no size to read
    // the value by, so nothing of the entry is kept, and "Illegal format type" is no longer given.
    if (format > 12) continue;
    const uint64_t bytes = uint64_t(TiffFormatSizes[format]) * count;
    if (bytes == 0) continue;
    // A caller that reads only some tags gets texts and entries for those, and the key fields and
    // sub-directories of every entry. An entry that gives neither is left before its value is
    // looked for: a value far into a TIFF file is read into a window, and the windows' room spent
    // on values nobody asked for would leave the wanted ones behind them unread.
    const bool wanted = everyTag || std::find(wantedTags->begin(), wantedTags->end(), tag) != wantedTags->end();
    if (!wanted && !keepsKeyField(tag)) continue;
    // The value's place in the block. One the file holds only in part is not read (a file cut short
    // holds zero bytes there, which would read as a made-up value): its tag reads as missing, and the
    // fault is kept. Only the values the caller reads are looked at: for the scan's tags, a stray offset
    // array that the picture's layout does not use, cut short, is no fault of the picture.
    const int64_t Vblock = bytes > 4 ? int64_t(valueField) + B : E + 8 + blockShift;
    if (Vblock + int64_t(bytes) > fileEnd) {
      const TTagEntry* named = FindTagDefinition(tag, S);
      const std::string name = named ? named->Name : Format("tag 0x%04X", unsigned(tag));
      noteCut(Format("the value of %s (%llu bytes at offset %lld)", name.c_str(), (unsigned long long)bytes,
                     (long long)(Vblock + FileShift)));
      continue;
    }
    const TTagEntry* def = wanted ? FindTagDefinition(tag, S) : nullptr;
    std::string_view raw;
    std::string aside;
    int64_t V = 0;
    if (bytes > 4 && !def && !keepsKeyField(tag) && ReadAside && Vblock >= 1 && HeldPosition(Vblock, bytes) == 0) {
      // A value that is only traced (an unknown tag's, when every tag is read) and not held yet is read
      // for its text alone: a window for it would take room that the values behind it may need (a
      // TIFF file's private tags often keep large values all through the file).
      ReadAside(Vblock, std::min(bytes, kShownValueBytes), aside);
      raw = aside;
      V = Vblock;
    } else {
      // Where the value's bytes are held.
      V = bytes > 4 ? reach(Vblock, bytes) : E + 8;
      // A value that does not lie wholly inside the block is not read at all.
      if (V < 1 || uint64_t(V - 1) > block.size() || bytes > block.size() - uint64_t(V - 1)) continue;
      if (listedRawBytes_ + bytes > kMaxListedRawBytes) return fail("Illegally sized directory");
      listedRawBytes_ += bytes;
      if (NeedBytes && (wanted || readsKeyField(tag))) NeedBytes(V, bytes);
      raw = std::string_view(block).substr(size_t(V - 1), size_t(bytes));
    }

    std::string display;
    if (buildText && wanted) {
      display = entryText(uint16_t(format), raw, def);
      if (tag == 0x9286) {
        CommentText = Cp1252ToUtf8(Trim(raw.size() > 8 ? std::string(raw.substr(8)) : std::string()));
        display = CommentText;
        CommentPosition = clampToInt(V);
        CommentLength = clampToInt(int64_t(bytes) - 9);
      }
      if (everyTag) traceEntry(tag, def, display, bytes, V, S);
    }

    switch (tag) {
      case 0x010F: MakeText = CutChars(display, 32); break;
      case 0x0110: ModelText = CutChars(display, 40); break;
      case 0x9000: VersionText = std::string(raw.substr(0, 6)); break;
      case 0x0132:
        DateTimePosition = clampToInt(V);
        PhotoDateText = CutChars(display, 20);
        break;
      case 0x9003:
        DateTimeOriginalPosition = clampToInt(V);
        PhotoDateText = CutChars(display, 20);
        break;
      case 0x9004: DateTimeDigitizedPosition = clampToInt(V); break;
      case 0x9209: FlashBits = RoundToInt(ValueAsNumber(raw, format)); break;
      case 0x0100: case 0xA002:
        PixelWidth = RoundToInt(ValueAsNumber(raw, format));
        PixelWidthPosition = clampToInt(E + 8);
        break;
      case 0x0101: case 0xA003:
        PixelHeight = RoundToInt(ValueAsNumber(raw, format));
        PixelHeightPosition = clampToInt(E + 8);
        break;
      case 0x0103:
        if (S == 4) ThumbCompression = RoundToInt(ValueAsNumber(raw, format));
        break;
      case 0x8769: case 0x014A: case 0xA005: case 0x8825: {
        const int64_t target = int64_t(uint32_t(ReadLong(V))) + B;
        if (!DirectorySeen(target, B)) {
          ++walkDepth_;
          try {
            WalkDirectory(target, B, L, tag == 0x8825 ? 2 : 1);
          } catch (...) {
            // A broken sub-directory leaves the rest of this one readable.
          }
          --walkDepth_;
        }
        break;
      }
      case 0x927C:
        if (!everyTag) break;  // maker-note entries are only shown with every tag
        MakerNoteBytes = std::string(raw);
        // The note's offsets are the block's: its place in the block, wherever its bytes are held.
        MakerNotePosition = clampToInt(Vblock);
        try {
          MakerNotesRead = DecodeMakerNoteOf(*this, FromTiff);
        } catch (...) {
          MakerNotesRead = false;  // a broken note never costs the rest of the directory
        }
        break;
      default: break;
    }

    if (buildList && def) {
      // A sub-directory's walk may have read windows of the file, moving the bytes the value lay in.
      if (pointsToDirectory(tag)) raw = std::string_view(block).substr(size_t(V - 1), size_t(bytes));
      listEntry(*def, std::move(display), raw, V, uint16_t(format), S);
    }
  }
}

void TImageInfo::noteCut(const std::string& What) {
  if (CutFault.empty()) CutFault = What + " runs past the end of the " + IntToStr(FileSize) + "-byte file";
}

void TImageInfo::noteBroken(const std::string& Why) {
  if (DirectoryFault.empty()) DirectoryFault = Why;
}

std::string TImageInfo::entryText(uint16_t Format, std::string_view Raw, const TTagEntry* Def) const {
  const bool callBack = DecodeCodesAndCallBacks && Def && Def->Tag > 0 && Def->ValueCallBack;
  if (Format == 2 || Format == 7) {
    // Both end at their first zero: ASCII values are zero-terminated and cameras leave padding
    // or stale bytes behind the terminator. UNDEFINED values are shown quoted.
    const std::string_view value = Raw.substr(0, Raw.find('\0'));
    const std::string quoted = Format == 7 ? "\"" + std::string(value) + "\"" : std::string();
    const std::string_view text = Format == 7 ? std::string_view(quoted) : value;
    return callBack ? Def->ValueCallBack(Cp1252ToUtf8(text)) : Cp1252ToUtf8(PrintableBytes(text));
  }
  static const std::string kNone;
  const std::string text = ValueDisplayText(std::string(Raw), Format, Def ? Def->CodeList : kNone, Def ? Def->FormatString : kNone);
  return callBack ? Def->ValueCallBack(text) : PrintableText(text);
}

void TImageInfo::traceEntry(uint16_t Tag, const TTagEntry* Def, const std::string& Display, uint64_t Bytes, int64_t V, int S) {
  const bool verbose = ExifTraceLevel() > 0;
  std::string line = kCrLf;
  if (verbose) line += "tag[$" + IntToHex(Tag, 4) + "]: ";
  line += (Def ? Def->Description : std::string()) + NameValueSeparator + Display;
  if (verbose) line += " [size: " + IntToStr(int64_t(Bytes)) + "] [start: " + IntToStr(V) + "]";
  (S == 4 ? ThumbTrace : ExifTrace) += line;
}

void TImageInfo::listEntry(const TTagEntry& Def, std::string Display, std::string_view Raw, int64_t V, uint16_t Format, int S) {
  try {  // the append leaves out an entry without a tag
    TTagEntry entry = Def;
    entry.DisplayValue = std::move(Display);
    entry.Size = int32_t(Raw.size());
    entry.RawValue = std::string(Raw);
    entry.Offset = clampToInt(V);
    entry.Format = Format;
    if (S == 4)
      AppendThumbTag(std::move(entry));
    else
      AppendTag(std::move(entry));
  } catch (...) {
  }
}

void TImageInfo::AddContainerTag(uint16_t Tag, uint16_t Format, const std::string& Raw) {
  if (Tag == 0 || Raw.empty() || TagIndexOfNumber(Tag) >= 0 || !wantsTag(Tag)) return;
  const TTagEntry* def = FindTagDefinition(Tag, 1);
  const bool buildText = BuildSelector == 2 || BuildSelector == 255;
  const std::string display = buildText ? entryText(Format, Raw, def) : std::string();
  if (buildText && wantsEveryTag()) traceEntry(Tag, def, display, Raw.size(), 0, 1);
  switch (Tag) {
    case 0x010F: MakeText = CutChars(display, 32); break;
    case 0x0110: ModelText = CutChars(display, 40); break;
    case 0x9003: PhotoDateText = CutChars(display, 20); break;
    default: break;
  }
  if ((BuildSelector == 4 || BuildSelector == 255) && def) listEntry(*def, display, Raw, 0, Format, 1);
}

bool TImageInfo::wantsEveryTag() const { return !ParentData || ParentData->WantedTags.empty(); }

bool TImageInfo::wantsTag(uint16_t Tag) const {
  if (wantsEveryTag()) return true;
  const std::vector<uint16_t>& tags = ParentData->WantedTags;
  return std::find(tags.begin(), tags.end(), Tag) != tags.end();
}

int TImageInfo::TagIndexOfNumber(uint16_t Tag) const {
  for (size_t i = 0; i < TagList.size(); ++i)
    if (TagList[i].Kind == 0 && TagList[i].Tag == Tag) return int(i);
  return -1;
}

void TImageInfo::WalkThumbnailDirectory() { WalkDirectory(int64_t(ThumbStart) + 9, 9, int64_t(ThumbLength) - 12, 4); }

void TImageInfo::ComputeFocal35() {
  if (!wantsTag(0xA405) || TagIndexOfName("FocalLengthin35mmFilm") >= 0) return;
  int unit = TagInteger("FocalPlaneResolutionUnit");
  if (unit <= 0) unit = TagInteger("ResolutionUnit");
  const double mmPerUnit = unit == 2 ? 25.4 : unit == 3 ? 10.0 : 0.0;
  const double focal = TagNumber("FocalLength");
  if (mmPerUnit == 0 || focal == 0) return;
  const double width =
      TagInteger("FocalPlaneXResolution") > 0 ? PixelWidth * mmPerUnit / TagNumber("FocalPlaneXResolution") : 0;
  const double height =
      TagInteger("FocalPlaneYResolution") > 0 ? PixelHeight * mmPerUnit / TagNumber("FocalPlaneYResolution") : 0;
  if (!(width * height > 0)) return;
  const double value = focal * 43.26661531 / std::sqrt(width * width + height * height);
  const int row = ExifTableRowOfName("FocalLengthIn35mmFilm");
  if (row < 0) return;
  TTagEntry entry = ExifTagTable()[size_t(row)];
  entry.DisplayValue = Format("%5.2f", value);
  entry.RawValue.clear();
  entry.FormatString = "%s mm";
  entry.Format = 10;
  AppendTag(entry);
  const bool verbose = ExifTraceLevel() > 0;
  ExifTrace += kCrLf;
  if (verbose) ExifTrace += "tag[$" + IntToHex(entry.Tag, 4) + "]: ";
  ExifTrace += entry.Description + NameValueSeparator + entry.DisplayValue;
  if (verbose) ExifTrace += " [size: 0] [start: 0]";
}

// ---------------------------------------------------------------------------------------------
// Summaries

std::string TImageInfo::ToString() const {
  if (!ParentData || !ParentData->ExifSection) return {};
  const std::string name = ExtractFileName(ParentData->FilePath);
  if (ParentData->ErrStr != "<none>") return name + " Exif Error: " + ParentData->ErrStr;
  std::string s = name + " " + IntToStr(ParentData->FileLength / 1024) + "k " + Copy(PhotoDateText, 1, 10) + " " +
                  IntToStr(PixelWidth) + "w " + IntToStr(PixelHeight) + "h ";
  if (FlashBits & 1) s += " Flash";
  return s;
}

std::string TImageInfo::SummaryText() const {
  if (!ParentData || !ParentData->ExifSection) return {};
  const std::string name = ExtractFileName(ParentData->FilePath);
  if (ParentData->ErrStr != "<none>") return "File Name: " + name + kCrLf + "Exif Error: " + ParentData->ErrStr;
  std::string s = "File Name: " + name;
  s += kCrLf + ("File Size: " + IntToStr(ParentData->FileLength / 1024) + "k");
  s += kCrLf + ("File Date: " + FormatDateTime("dd/mm/yyyy", ParentData->FileTime));
  s += kCrLf + ("Photo Date: " + PhotoDateText);
  s += kCrLf + ("Make (Model): " + MakeText + " (" + ModelText + ")");
  s += kCrLf + ("Dimensions: " + IntToStr(PixelWidth) + " x " + IntToStr(PixelHeight));
  if (BuildSelector == 2 || BuildSelector == 255) {
    auto line = [&](const char* label, const std::string& value) {
      if (!value.empty()) s += kCrLf + (label + value);
    };
    std::string exposure = TagText("ExposureTime");
    if (exposure.empty()) exposure = TagText("ShutterSpeedValue");
    line("Exposure Time: ", exposure);
    line("Focal Length: ", TagText("FocalLength"));
    line("Focal Length (35mm): ", TagText("FocalLengthin35mmFilm"));
    line("FNumber: ", TagText("FNumber"));
    line("ISO: ", TagText("ISOSpeedRatings"));
  }
  s += kCrLf + ("Flash: " + std::string((FlashBits & 1) ? "Yes" : "No"));
  return s;
}
