#pragma once
// Metadata containers that the parameter record owns beside its EXIF fields:
// ICC colour profiles with their row transforms (over lcms2), the imaging
// annotations of TIFF tag 32932, the data elements of a DICOM file, and a
// handler that holds a whole TIFF structure in memory to move tags between
// files and write it back.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "imaging/core/hyiedefs.h"
#include "imaging/core/ravovirov.h"
#include "platform/classes.h"
#include "platform/streams.h"

class TIOParamsVals;

// ---------------------------------------------------------------------------
// ICC profiles

// True when the colour-management engine can open profiles (lcms2 is linked in).
bool IEInitICM();

// One ICC colour profile and the transform from it to a second profile.
//
// Row format codes of TransformRow (each pixel goes through four 16-bit samples):
//   0 R,G,B bytes   1 B,G,R bytes (ie24RGB)   2 C,M,Y,K bytes stored inverted (255 = no ink, ieCMYK)
//   3 6-byte pixels whose first 4 bytes are C,M,Y,K (not inverted; input only)
//   4 L,a,b bytes as ieCIELab holds them   5 grey byte (ie8g)
//   6 R,G,B 16-bit little-endian (ieRGB48)   7 R,G,B 16-bit big-endian   8 three bytes of any 3-channel space (input only)
class TIEICC : public TObject {
 public:
  TIEICC();
  ~TIEICC() override;
  TIEICC(const TIEICC&) = delete;
  TIEICC& operator=(const TIEICC&) = delete;

  // Clear, then a copy of Size bytes opened as a profile. Bytes the engine
  // refuses are kept all the same (the profile is then invalid).
  void LoadFromBuffer(const void* Data, int32_t Size);
  // Clear, then Source's profile bytes; the engine's built-in sRGB has none.
  void Assign(const TIEICC* Source);
  // The engine's built-in sRGB profile: no bytes are stored and no tags parsed.
  void LoadSRGB();
  // Unless NoLength, the size as a 4-byte little-endian integer; then the bytes.
  void SaveToStream(TStream& Stream, bool NoLength) const;

  bool IsValid() const { return profile_ != nullptr; }
  bool HasTransform() const { return transform_ != nullptr; }
  void OpenProfile();
  // Frees the transform and closes the profile; the bytes stay.
  void CloseProfile();
  // Closes and drops the bytes; Converted is cleared.
  void Clear();
  // Frees the transform; when there was one, the profile counts as applied (Converted).
  void FreeTransform();
  // Converts Count pixels from this profile to Destination's. The transform is
  // made once and kept while the formats, the keys and the destination stay the
  // same. An ie24RGB source row (code 1) is left with its red and blue bytes
  // exchanged. False, with Dest untouched, when no transform can be made or a
  // code cannot be written.
  bool TransformRow(TIEICC* Destination, uint8_t InputFormat, uint8_t OutputFormat, int32_t Key1, int32_t Key2,
                    void* Source, void* Dest, int32_t Count);
  // Converts the whole bitmap in place to DestFormat in Destination's colour
  // space (ie8g, ie24RGB, ieCMYK, ieRGB48, ieCIELab on either side); False,
  // with the bitmap unchanged, for other formats or without a transform.
  bool ConvertBitmap(TIEBitmap* Bitmap, TIEPixelFormat DestFormat, TIEICC* Destination);
  // The description ("desc") and rights ("cprt") texts from the profile bytes.
  void ParseTags();

  const uint8_t* ProfileData() const { return data_.empty() ? nullptr : data_.data(); }
  int32_t ProfileSize() const { return int32_t(data_.size()); }
  // Engine handles (cmsHPROFILE, cmsHTRANSFORM), nil when none.
  void* ProfileHandle() const { return profile_; }
  void* TransformHandle() const { return transform_; }

  bool Converted = false;  // the profile has been applied to the image's pixels
  std::string DescriptionText;
  std::string RightsText;

 private:
  std::vector<uint8_t> data_;
  void* profile_ = nullptr;
  void* transform_ = nullptr;
  // Identifies the opened profile for the transform key: 0 when closed.
  uint64_t serial_ = 0;
  struct Key {
    uint8_t input = 0, output = 0;
    int32_t key1 = 0, key2 = 0;
    uint64_t destination = 0;
    bool operator==(const Key&) const = default;
  } key_;
  void setProfile(void* handle);
};

// ---------------------------------------------------------------------------
// Imaging annotations (TIFF tag 32932)

// One mark drawn over the page: its 164-byte attribute record (mark type at
// offset 0, a LOGFONTA at offset 48) and, by type, an image (1), a point
// list (3, 4) or a text (7 to 10).
class TIEImagingObject : public TObject {
 public:
  static constexpr size_t kAttributeSize = 164;
  std::array<uint8_t, kAttributeSize> Attributes{};
  int32_t PointCount = 0;
  std::vector<uint8_t> Points;       // PointCount x 8 bytes
  std::optional<std::string> Text;   // without its terminating zero
  std::unique_ptr<TIEBitmap> Image;  // nil when none

  int32_t MarkType() const;
  int32_t FontHeight() const;  // the LOGFONTA's lfHeight
  void SetFontHeight(int32_t Value);
};

// The marks of a TIFF page, in file order.
class TIEImagingAnnot : public TObject {
 public:
  TIEImagingAnnot() = default;
  explicit TIEImagingAnnot(TIOParamsVals* Parent) : parent_(Parent) {}
  void Clear() { objects_.clear(); }
  // A deep copy of Source's marks.
  void Assign(const TIEImagingAnnot* Source);
  // Appends the marks found in Size bytes of tag data (the list is not
  // cleared first). Reading stays within the bytes: data that ends inside a
  // block keeps the marks completed before it.
  void LoadFromBuffer(const void* Data, int32_t Size);
  // The tag data of the list; empty when the list is.
  void SaveToBuffer(std::vector<uint8_t>& Buffer) const;
  bool IsEmpty() const { return objects_.empty(); }
  int32_t Count() const { return int32_t(objects_.size()); }
  TIEImagingObject* GetObject(int32_t Index) const { return objects_.at(size_t(Index)).get(); }
  // Appends a mark; the list owns it.
  void Add(std::unique_ptr<TIEImagingObject> Object) { objects_.push_back(std::move(Object)); }
  TIOParamsVals* Parent() const { return parent_; }

 private:
  TIOParamsVals* parent_ = nullptr;
  std::vector<std::unique_ptr<TIEImagingObject>> objects_;
};

// ---------------------------------------------------------------------------
// DICOM data elements

class TIEDICOMTags : public TObject {
 public:
  struct TIEDICOMTag {
    uint16_t Group = 0;
    uint16_t Element = 0;
    char VR[2] = {0, 0};  // two zero bytes when none was given
    int32_t DataLength = 0;
    // The value bytes followed by one zero byte; nil when DataLength is 0.
    const uint8_t* Data() const { return DataLength > 0 ? block.data() : nullptr; }
    std::vector<uint8_t> block;
  };
  int32_t Count() const { return int32_t(tags_.size()); }
  const TIEDICOMTag& GetTag(int32_t Index) const { return tags_.at(size_t(Index)); }
  // Appends a record and returns its index. The VR is kept only when it has
  // two characters; a negative length stores no data.
  int32_t AddTag(uint16_t Group, uint16_t Element, const std::string& VR, const void* Data, int32_t DataLength);
  // The same, taking over Data (its size is the length; a trailing zero byte is added).
  int32_t AddTag(uint16_t Group, uint16_t Element, const std::string& VR, std::vector<uint8_t>&& Data);
  void Clear() { tags_.clear(); }
  void Assign(const TIEDICOMTags* Source);

 private:
  std::vector<TIEDICOMTag> tags_;
};

// ---------------------------------------------------------------------------
// TIFF tag handler

// TIFF field types (TIFF 6.0), 1 to 12.
enum : uint16_t {
  ieTIFFByte = 1, ieTIFFAscii, ieTIFFShort, ieTIFFLong, ieTIFFRational, ieTIFFSByte, ieTIFFUndefined,
  ieTIFFSShort, ieTIFFSLong, ieTIFFSRational, ieTIFFFloat, ieTIFFDouble
};

// A whole TIFF structure in memory, page by page, with every value and every
// image-data block copied in, so that tags can be found, deleted, set and
// copied between structures and the result written with all offsets new.
//
// Reading keeps within the stream: an IFD chain that loops, a sub-IFD that
// points back into its own chain, counts and offsets beyond the data and
// entries of an unknown type lose the entries concerned, nothing more.
class TIETIFFHandler : public TObject {
 public:
  struct TEntry;
  using TEntries = std::vector<TEntry>;
  struct TEntry {
    uint16_t Tag = 0;
    uint16_t Type = 0;
    uint32_t Count = 0;
    uint8_t Value[4] = {};      // a value of up to 4 bytes, in the file's byte order
    std::vector<uint8_t> Data;  // a longer value, in the file's byte order
    std::unique_ptr<TEntries> SubIFD;          // 34665, 34853, 40965: the directory pointed at
    std::vector<std::vector<uint8_t>> Blocks;  // an image-data offset tag: the data of each value
    bool IsOffsetTag = false;
    TEntry() = default;
    TEntry(TEntry&&) = default;
    TEntry& operator=(TEntry&&) = default;
    TEntry Clone() const;
  };
  using TValue = std::variant<int64_t, double, std::string>;

  TIETIFFHandler();
  explicit TIETIFFHandler(TStream& Stream);  // CreateFromStream
  explicit TIETIFFHandler(const std::string& FileName);  // CreateFromFile

  // False when there is no such file or it cannot be read.
  bool ReadFile(const std::string& FileName);
  // False when the header at the position is neither "II" nor "MM".
  bool ReadStream(TStream& Stream);
  void Clear() { pages_.clear(); }
  void DeletePage(int32_t Index);

  int32_t GetPagesCount() const { return int32_t(pages_.size()); }
  // Nil beyond the last page.
  TEntries* GetPage(int32_t Index);
  bool IsMotorola() const { return motorola_; }
  uint16_t Version() const { return version_; }

  static int32_t FindTagInList(const TEntries& Entries, uint16_t Tag);
  // -1 also for a page index beyond the last.
  int32_t FindTag(int32_t Page, uint16_t Tag) const;
  // Element ValueIndex of the tag as an integer (BYTE, ASCII, UNDEFINED,
  // SBYTE, SHORT, SSHORT, LONG, SLONG); 0 for other types or a missing tag.
  int32_t GetTagValue(const TEntries& Entries, uint16_t Tag, int32_t ValueIndex) const;
  // Removes the entry at Index with everything it owns: its value, its
  // directory and its data blocks (each entry holds copies of its own, so
  // FreeDataBlocks changes nothing).
  void DeleteTagEntry(TEntries& Entries, int32_t Index, bool FreeDataBlocks);
  // Replaces the tag by one value of FieldType (a text for ASCII; a number
  // is written as its text there, and a text read as a number for the other
  // types). RATIONAL and SRATIONAL keep four decimals: Trunc(Value x 10000) /
  // 10000. A text that is no number raises std::invalid_argument and leaves
  // the entries as they were.
  void SetTagValue(TEntries& Entries, uint16_t Tag, const TValue& Value, uint16_t FieldType);
  void SortTags(TEntries& Entries);
  // Copies Source's entry into this handler's page (when both pages exist and
  // the byte orders agree), replacing an entry of the same tag.
  void CopyTag(int32_t SourcePage, int32_t SourceEntryIndex, int32_t DestPage, const TIETIFFHandler& Source);
  // All pages (Page < 0 or no such page) or one. False when the structure is
  // too large for 32-bit offsets or the stream refused the bytes.
  bool WriteStream(TStream& Stream, int32_t Page);
  // Written beside the file and put in its place only when complete.
  bool WriteFile(const std::string& FileName, int32_t Page);

 private:
  bool motorola_ = false;
  uint16_t version_ = 42;
  std::vector<TEntries> pages_;
};
