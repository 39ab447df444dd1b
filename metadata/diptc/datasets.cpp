// The dataset table, the segment scan and the dataset reader.
#include <array>
#include <cstdint>

#include "metadata/dIPTC.h"
#include "metadata/diptc/internal.h"

namespace {

// Record 2 (application) and record 8 (pre-object data) datasets of IPTC-IIM 4.
// Rows: dataset number, name, description, -, -, -, record, maximum size. The maximum
// sizes are informative only: longer values are kept whole.
constexpr TTagRow kDatasetRows[] = {
    {0, "SKIP", "Record Version", "", "", nullptr, 2, 64},
    {3, "ObjectType", "Object Type Ref", "", "", nullptr, 2, 67},
    {4, "ObjectAttr", "Object Attribute Ref", "", "", nullptr, 2, 67},
    {5, "ObjectName", "Object name", "", "", nullptr, 2, 64},
    {7, "EditStatus", "Edit Status", "", "", nullptr, 2, 64},
    {8, "EditorialUpdate", "Editorial Update", "", "", nullptr, 2, 2},
    {10, "Urgency", "Urgency", "", "", nullptr, 2, 1},
    {12, "SubRef", "Subject Reference", "", "", nullptr, 2, 236},
    {15, "Category", "Category", "", "", nullptr, 2, 3},
    {20, "SuppCategory", "Supplemental category", "", "", nullptr, 2, 32},
    {22, "FixtureID", "Fixture ID", "", "", nullptr, 2, 32},
    {25, "Keywords", "Keywords", "", "", nullptr, 2, 64},
    {26, "ContentLocCode", "Content Location Code", "", "", nullptr, 2, 3},
    {27, "ContentLocName", "Content Location Name", "", "", nullptr, 2, 64},
    {30, "ReleaseDate", "Release Date", "", "", nullptr, 2, 8},
    {35, "ReleaseTime", "Release Time", "", "", nullptr, 2, 11},
    {37, "ExpireDate", "Expiration Date", "", "", nullptr, 2, 8},
    {38, "ExpireTime", "Expiration Time", "", "", nullptr, 2, 11},
    {40, "SpecialInstru", "Special Instructions", "", "", nullptr, 2, 256},
    {42, "ActionAdvised", "Action Advised", "", "", nullptr, 2, 2},
    {45, "RefService", "Reference Service", "", "", nullptr, 2, 10},
    {47, "RefDate", "Reference Date", "", "", nullptr, 2, 8},
    {50, "RefNumber", "Reference Number", "", "", nullptr, 2, 8},
    {55, "DateCreated", "Date created", "", "", nullptr, 2, 8},
    {60, "TimeCreated", "Time created", "", "", nullptr, 2, 11},
    {62, "DigitizeDate", "Digital Creation Date", "", "", nullptr, 2, 8},
    {63, "DigitizeTime", "Digital Creation Time", "", "", nullptr, 2, 11},
    {65, "OriginatingProgram", "Originating Program", "", "", nullptr, 2, 32},
    {70, "ProgramVersion", "Program version", "", "", nullptr, 2, 10},
    {75, "ObjectCycle", "Object Cycle", "", "", nullptr, 2, 1},
    {80, "ByLine", "ByLine", "", "", nullptr, 2, 32},
    {85, "ByLineTitle", "ByLine Title", "", "", nullptr, 2, 32},
    {90, "City", "City", "", "", nullptr, 2, 32},
    {92, "SubLocation", "Sublocation", "", "", nullptr, 2, 32},
    {95, "State", "Province/State", "", "", nullptr, 2, 32},
    {100, "LocationCode", "Country/Primary Location Code", "", "", nullptr, 2, 3},
    {101, "LocationName", "Country/Primary Location Name", "", "", nullptr, 2, 64},
    {103, "TransmissionRef", "Original Transmission Reference", "", "", nullptr, 2, 32},
    {105, "ImageHeadline", "Image headline", "", "", nullptr, 2, 256},
    {110, "ImageCredit", "Image credit", "", "", nullptr, 2, 32},
    {115, "Source", "Source", "", "", nullptr, 2, 32},
    {116, "Copyright", "Copyright Notice", "", "", nullptr, 2, 128},
    {118, "Contact", "Contact", "", "", nullptr, 2, 128},
    {120, "ImageCaption", "Image caption", "", "", nullptr, 2, 2000},
    {122, "ImageCaptionWriter", "Image caption writer", "", "", nullptr, 2, 32},
    {130, "ImageType", "Image type", "", "", nullptr, 2, 2},
    {131, "Orientation", "Image Orientation", "", "", nullptr, 2, 1},
    {135, "LangID", "Language ID", "", "", nullptr, 2, 3},
    {10, "Subfile", "Subfile", "", "", nullptr, 8, 2},
};
static_assert(std::size(kDatasetRows) == 49);

// Size shown for datasets that the table does not name.
constexpr int kCustomDatasetSize = 64;

// Dataset numbers that may repeat within record 2.
constexpr uint8_t kRepeatableDatasets[] = {20, 25};

// The segment copy that ReadIPTCDataset walks (see the header: single-threaded).
std::string& segmentCopy() {
  static std::string copy;
  return copy;
}

}  // namespace

const TTagTable& IptcTagTable() {
  static const TTagTable table = MakeTagTable(kDatasetRows);
  return table;
}

bool IsRepeatableDataset(int Record, int Dataset) {
  // Record 8 has its own numbering: its datasets 20 and 25 are not keywords.
  if (Record != 2) return false;
  for (uint8_t d : kRepeatableDatasets)
    if (d == Dataset) return true;
  return false;
}

namespace vep::iptc::detail {

int firstDatasetPosition(const std::string& segment) {
  segmentCopy() = segment;
  const std::string& s = segmentCopy();
  const int64_t length = int64_t(s.size());
  const int64_t a = Pos("Photoshop 3.0", s);
  int64_t i = a + 13;
  if (length < i) {
    i = length;
  } else {
    // The resource block may carry other resources and record 1 (envelope) datasets
    // before the application record: skip to the first 0x1C tag of record 2 or 8.
    const int64_t tries = length - a - 12;
    bool found = false;
    // The record byte after the tag must lie in the copy too.
    for (int64_t t = 0; t < tries && i + 1 <= length; ++t, ++i) {
      const uint8_t record = uint8_t(s[size_t(i)]);
      if (uint8_t(s[size_t(i - 1)]) == 0x1C && (record == 2 || record == 8)) {
        found = true;
        break;
      }
    }
    if (!found) return int(length + 1);  // nothing to read: the caller's loop never starts
  }
  return int(i + 1);
}

bool morePositions(int position) { return int64_t(position) < int64_t(segmentCopy().size()) - 2; }

}  // namespace vep::iptc::detail

void ReadIPTCDataset(int& Position, TTagEntry& Entry) {
  Entry = TTagEntry();
  const std::string& s = segmentCopy();
  const int64_t length = int64_t(s.size());
  int64_t p = Position;
  // The header of four bytes must lie in the copy; a short tail ends the walk.
  if (p < 1 || p + 3 > length) {
    Position = int(length + 1);
    return;
  }
  const uint8_t record = uint8_t(s[size_t(p - 1)]);
  const uint8_t dataset = uint8_t(s[size_t(p)]);
  const int64_t size = (int64_t(uint8_t(s[size_t(p + 1)])) << 8) | uint8_t(s[size_t(p + 2)]);
  p += 4;
  // A size that runs past the end of the segment gives the bytes that are there.
  const int64_t available = p <= length ? length - p + 1 : 0;
  const int64_t taken = size < available ? size : available;
  const std::string value = Cp1252ToUtf8(std::string_view(s).substr(size_t(p - 1), size_t(taken)));
  if (record == 2 || record == 8) {
    const TTagEntry* row = nullptr;
    for (const TTagEntry& r : IptcTagTable())
      if (r.Record == record && r.Tag == dataset) {
        row = &r;
        break;
      }
    if (row == nullptr) {
      Entry.Record = record;
      Entry.Tag = dataset;
      Entry.Name = "Custom_" + IntToStr(dataset);
      Entry.Description = Entry.Name;
      Entry.Size = kCustomDatasetSize;
      Entry.DisplayValue = value;
    } else if (row->Name != "SKIP") {
      Entry = *row;
      Entry.DisplayValue = value;
    }
  }
  // Steps over the value and the next dataset's 0x1C tag byte.
  p += size + 1;
  Position = p > length + 1 ? int(length + 1) : int(p);
}
