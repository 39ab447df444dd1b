#pragma once
// IPTC-IIM datasets of a JPEG's APP13 (Photoshop resource) segment: records 2 and 8,
// named from the dataset table; repeatable datasets merged into one comma list.
// Read-only: nothing is ever written back.
#include <string>
#include <vector>

#include "metadata/exifdata.h"
#include "platform/classes.h"

class TimgData;

// Rows of the dataset table (record, dataset number, name, description, maximum size).
const TTagTable& IptcTagTable();

// The datasets that may occur several times (keywords, supplemental categories).
bool IsRepeatableDataset(int Record, int Dataset);

// Union of two comma lists: the old list's items, then each trimmed item of the new
// one that is not present yet (compared case-insensitively), written as comma text.
std::string MergeCommaLists(const std::string& Old, const std::string& New);

// Reads the dataset whose record-number byte is at the 1-based Position of the
// segment copy kept by the last parse, and moves Position past it and past the
// next dataset's 0x1C tag byte. Entry is left empty for records other than 2 and 8
// and for the record version. The segment copy is process-wide: single-threaded use.
void ReadIPTCDataset(int& Position, TTagEntry& Entry);

class TIPTCdata : public TObject {
 public:
  explicit TIPTCdata(TimgData* Parent);
  ~TIPTCdata() override = default;

  virtual int DatasetIndex(const std::string& Name) const;
  virtual void DropDataset(const std::string& Name);
  virtual int StoreDataset(const std::string& Name, const std::string& Value);
  virtual int JoinDataset(const std::string& Name, const std::string& Value);
  virtual int AddOrJoinDataset(const std::string& Name, const std::string& Value);
  virtual std::string DatasetText(const std::string& Name, const std::string& Default) const;
  virtual bool ReadFromPicture(const std::string& FileName);

  // Index of the table row of that name (case-insensitive), -1 when absent.
  static int TableRowOfName(const std::string& Name);

  void Clear();
  bool HasDatasets() const { return count_ > 0; }
  int DatasetCount() const { return count_; }
  void SetDatasetCount(int Count);
  // The entry at an index; an empty entry outside 0 .. count - 1.
  TTagEntry DatasetAt(int Index) const;
  // Appends an entry with a dataset number other than 0; returns the last index.
  int AppendDataset(const TTagEntry& Entry);

  // Fills the list from the bytes of an APP13 segment (its two size bytes included).
  void ParseSegment(const std::string& SegmentBytes);
  // One line "description = value" per dataset of the segment, repeats kept apart;
  // the caller frees the list. The object's own list is not touched.
  TStringList* DatasetsToList(const std::string& SegmentBytes) const;

  TimgData* Parent() const { return parent_; }

 private:
  TimgData* parent_;
  std::vector<TTagEntry> entries_;  // capacity; the first count_ entries are in use
  int count_ = 0;
};
