// Choosing a maker's table and layout, and walking one maker directory.
#include <iterator>
#include <utility>

#include "metadata/exifdata/internal.h"
#include "metadata/msData.h"

namespace {

constexpr const char* kCrLf = "\r\n";

// Listed raw values are copies of note or block bytes; a hostile note whose entries all
// point at one large value must not multiply it without bound.
constexpr uint64_t kMaxNoteRawBytes = uint64_t(32) << 20;

enum class When {
  Always,
  NikonNewLayout,  // EXIF 2.2 and later, or a D-series NEF: "Nikon" + inner TIFF header
  NoteStartsNikon,
  NoteStartsQvc,
};

// Offsets in most notes are TIFF offsets of the EXIF block (origin 10 - N turns them into
// note positions); Nikon's inner TIFF header and Fuji's note count from the note itself.
enum class Origin { BlockOffsets, Fixed };

// The byte order a note is read in.
enum class Order {
  Block,        // the EXIF block's own
  Intel,        // Fuji writes its notes in Intel order whatever the block's order
  InnerHeader,  // the "II" or "MM" mark of the note's own TIFF header at note position 11
};

struct MakerLayout {
  const char* makePrefix;  // the first five letters of Make, upper case
  When when;
  const TTagTable& (*table)();
  int directoryPosition;  // 1-based position in the note
  Origin origin;
  int fixedOrigin;
  Order order;
};

// First matching row wins.
constexpr MakerLayout kMakerLayouts[] = {
    {"NIKON", When::NikonNewLayout, NikonTagTable2, 19, Origin::Fixed, 11, Order::InnerHeader},
    {"NIKON", When::NoteStartsNikon, NikonTagTable1, 9, Origin::BlockOffsets, 0, Order::Block},
    {"NIKON", When::Always, NikonTagTable2, 1, Origin::BlockOffsets, 0, Order::Block},
    {"OLYMP", When::Always, OlympusTagTable, 9, Origin::BlockOffsets, 0, Order::Block},
    {"CASIO", When::NoteStartsQvc, CasioTagTable2, 7, Origin::BlockOffsets, 0, Order::Block},
    {"CASIO", When::Always, CasioTagTable1, 1, Origin::BlockOffsets, 0, Order::Block},
    {"FUJIF", When::Always, FujiTagTable, 13, Origin::Fixed, 1, Order::Intel},
    {"CANON", When::Always, CanonTagTable, 1, Origin::BlockOffsets, 0, Order::Block},
    {"SEIKO", When::Always, EpsonTagTable, 9, Origin::BlockOffsets, 0, Order::Block},
    {"SANYO", When::Always, SanyoTagTable, 9, Origin::BlockOffsets, 0, Order::Block},
    {"MINOL", When::Always, MinoltaTagTable, 1, Origin::BlockOffsets, 0, Order::Block},
};

bool startsWith(const std::string& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

bool nikonNewLayout(const TImageInfo& info, bool fromTiff) {
  // Byte-wise: "0220" and "0221" are above "0210".
  if (!info.VersionText.empty()) return info.VersionText > std::string("0210");
  if (!fromTiff) return false;
  // D-series models: the word after the maker's name begins with "D" ("NIKON D70").
  const int blank = Pos(" ", info.ModelText);
  return Copy(info.ModelText, blank + 1, 1) == "D";
}

bool noteBigEndian(const MakerLayout& layout, const std::string& note, bool blockBigEndian) {
  switch (layout.order) {
    case Order::Block: return blockBigEndian;
    case Order::Intel: return false;
    case Order::InnerHeader: {
      // Nikon writes the inner header in the camera's own order, which need not be the
      // order of the EXIF block around it; without a valid mark the block's order stands.
      const std::string mark = note.size() >= 12 ? note.substr(10, 2) : std::string();
      if (mark == "MM") return true;
      if (mark == "II") return false;
      return blockBigEndian;
    }
  }
  return blockBigEndian;
}

bool layoutApplies(const MakerLayout& layout, const TImageInfo& info, bool fromTiff) {
  switch (layout.when) {
    case When::Always: return true;
    case When::NikonNewLayout: return nikonNewLayout(info, fromTiff);
    case When::NoteStartsNikon: return startsWith(info.MakerNoteBytes, "Nikon");
    case When::NoteStartsQvc: return startsWith(info.MakerNoteBytes, "QVC");
  }
  return false;
}

std::string hexBytes(const std::string& raw) {
  std::string out;
  for (size_t i = 0; i < raw.size() && i < 16; ++i) out += IntToHex(uint8_t(raw[i]), 2) + " ";
  if (raw.size() > 16) out += "...";
  return out;
}

// Takes a value aside and puts it back when the scope ends, whatever way it ends.
template <class T>
class Restore {
 public:
  explicit Restore(T& target) : target_(target), saved_(std::move(target)) {}
  ~Restore() { target_ = std::move(saved_); }
  Restore(const Restore&) = delete;
  Restore& operator=(const Restore&) = delete;
  const T& saved() const { return saved_; }

 private:
  T& target_;
  T saved_;
};

}  // namespace

TmsInfo::TmsInfo(bool FromTiff, TImageInfo* Parent)
    : Parent(Parent),
      FromTiff(FromTiff),
      // Note offsets are TIFF offsets: position o + 9 in a JPEG's EXIF segment, so a TIFF block
      // (offset o at position o + base) shifts the note by 9 - base, 16 for the usual base -7.
      MakerNotePosition(Parent == nullptr ? 0
                                          : int64_t(Parent->MakerNotePosition) +
                                                (FromTiff ? 9 - Parent->TiffOffsetBase : 0)) {}

bool TmsInfo::DecodeMakerNote() {
  if (Parent == nullptr) return false;
  const std::string prefix = UpperCase(Copy(Parent->MakeText, 1, 5));
  for (const MakerLayout& layout : kMakerLayouts) {
    if (prefix != layout.makePrefix || !layoutApplies(layout, *Parent, FromTiff)) continue;
    const int64_t origin = layout.origin == Origin::Fixed ? layout.fixedOrigin : 10 - MakerNotePosition;
    // A value that runs past the note is read from the block bytes at the place its offset
    // addresses: note position V lies at block position (note's block position - 1) + V. For
    // offsets of the EXIF block that is the offset plus the block's offset base (9 in a JPEG,
    // -7 in a TIFF buffer); the bare offset would point nine bytes early in a JPEG.
    const int64_t blockPosition = int64_t(Parent->MakerNotePosition) - 1 + origin;
    Restore<bool> order(Parent->BigEndian);
    Parent->BigEndian = noteBigEndian(layout, Parent->MakerNoteBytes, order.saved());
    Parent->WalkMakerNoteDirectory(Parent->MakerNoteBytes, layout.table(), layout.directoryPosition, origin,
                                   blockPosition);
    return true;
  }
  return false;
}

bool DecodeMakerNoteOf(TImageInfo& Info, bool FromTiff) {
  TmsInfo maker(FromTiff, &Info);
  return maker.DecodeMakerNote();
}

void TImageInfo::WalkMakerNoteDirectory(const std::string& Note, std::span<const TTagEntry> Table,
                                        int64_t DirPosition, int64_t Origin, int64_t BlockPosition) {
  // The note becomes the bytes that ReadWord and ReadLong address; the parent's bytes come
  // back however the walk ends.
  const std::string ownNote = &Note == &RawBytes ? Note : std::string();
  const std::string& source = &Note == &RawBytes ? ownNote : Note;
  Restore<std::string> rawBytes(RawBytes);
  RawBytes = source;
  const std::string& note = RawBytes;
  const std::string& block = ParentData && ParentData->ExifSection ? ParentData->ExifSection->Bytes : rawBytes.saved();

  const bool verbose = ExifTraceLevel() > 0;
  const bool buildList = BuildSelector == 4 || BuildSelector == 255;
  const int64_t P = DirPosition;
  if (!InRange(P, 2)) return;
  const int64_t n = ReadWord(P);
  uint64_t rawTotal = 0;

  for (int64_t i = 0; i < n; ++i) {
    const int64_t E = P + 2 + 12 * i;
    // Entries past the end of the note (a cut note, or a count read in the wrong order) are
    // not read; the ones before them are.
    if (!InRange(E, 12)) return;
    const uint16_t tag = ReadWord(E);
    const uint16_t format = ReadWord(E + 2);
    const uint32_t count = uint32_t(ReadLong(E + 4));
    if (format > 12) {
      if (ParentData) ParentData->ErrStr = std::string("Error Detected = ") + "Format invalide";
      return;
    }
    const uint64_t bytes = uint64_t(TiffFormatSizes[format]) * count;
    const int64_t X = bytes > 4 ? int64_t(uint32_t(ReadLong(E + 8))) : 0;
    const int64_t V = bytes > 4 ? X + Origin : E + 8;

    // The value comes from the note when it lies wholly inside, else from the block; a value
    // that lies in neither is not read at all.
    auto inside = [bytes](const std::string& s, int64_t position) {
      return position >= 1 && uint64_t(position - 1) <= s.size() && bytes <= s.size() - uint64_t(position - 1);
    };
    std::string raw;
    if (inside(note, V))
      raw = note.substr(size_t(V - 1), size_t(bytes));
    else if (const int64_t at = HeldPosition(BlockPosition + X, bytes); inside(block, at))
      raw = block.substr(size_t(at - 1), size_t(bytes));
    else
      continue;
    rawTotal += bytes;
    if (rawTotal > kMaxNoteRawBytes) return;

    const int rowIndex = FindTagIndex(tag, Table);
    const TTagEntry* row = rowIndex >= 0 ? &Table[size_t(rowIndex)] : nullptr;
    const std::string text = row ? row->Description : "Unknown";
    if (SameText(text, "Skip")) continue;

    // ASCII and UNDEFINED values stay bytes until shown, so that masking works on the
    // bytes as stored and the code page decides the characters only at the end.
    std::string valueText;
    bool valueIsBytes = format == 2 || format == 7;
    if (buildList) {
      if (format == 2) {
        valueText = "\"" + raw.substr(0, raw.find('\0')) + "\"";
      } else if (format == 7) {
        valueText = "\"" + raw + "\"";
      } else {
        try {
          valueText = ValueDisplayText(raw, format, CodeListOfTag(tag, Table), row ? row->FormatString : "");
        } catch (const std::exception&) {
          valueText = "\"" + raw + "\"";
          valueIsBytes = true;
        }
      }
    }

    const TTagCallBack callBack = row ? row->ValueCallBack : nullptr;
    std::string shown;
    if (valueIsBytes) {
      const std::string asText = Cp1252ToUtf8(valueText);
      shown = callBack ? callBack(asText) : Cp1252ToUtf8(vep::meta::detail::PrintableBytes(valueText));
      valueText = asText;
    } else {
      shown = callBack ? callBack(valueText) : PrintableText(valueText);
    }
    const bool subFields = callBack && GivesSubFieldLines(callBack) && !shown.empty();

    std::string line;
    if (verbose) {
      line = kCrLf + ("tag[$" + IntToHex(tag, 4) + "]: ") + text + NameValueSeparator +
             (subFields ? valueText : shown) + " [size: " + IntToStr(int64_t(bytes)) + "]" + " [raw: " +
             hexBytes(raw) + "]" + " [start: " + IntToStr(V) + "]";
      if (subFields) line += shown;
    } else if (subFields) {
      line = shown + kCrLf + text + NameValueSeparator + valueText;
    } else {
      line = kCrLf + text + NameValueSeparator + shown;
    }
    MakerTrace += line;

    if (buildList && row) {
      TTagEntry entry = *row;
      entry.Kind = 1;
      entry.Format = format;
      entry.RawValue = raw;
      entry.DisplayValue = subFields ? valueText : shown;
      AppendTag(std::move(entry));
    }
  }
}
