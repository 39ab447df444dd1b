// The dataset list of one picture: lookup, store, merge of repeatable datasets.
#include <memory>

#include "metadata/dIPTC.h"
#include "metadata/diptc/internal.h"

namespace {

// The list grows in steps of this many entries.
constexpr int kGrowBy = 25;

std::vector<std::string> splitNewItems(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string item = Trim(std::string_view(text).substr(start, comma - start));
    if (!item.empty()) items.push_back(std::move(item));
    start = comma + 1;
  }
  return items;
}

}  // namespace

std::string MergeCommaLists(const std::string& Old, const std::string& New) {
  TStringList list;  // case-insensitive IndexOf
  list.SetCommaText(Old);
  for (const std::string& item : splitNewItems(New))
    if (list.IndexOf(item) < 0) list.Add(item);
  return list.CommaText();
}

TIPTCdata::TIPTCdata(TimgData* Parent) : parent_(Parent) {}

int TIPTCdata::TableRowOfName(const std::string& Name) {
  const TTagTable& table = IptcTagTable();
  for (size_t i = 0; i < table.size(); ++i)
    if (SameText(table[i].Name, Name)) return int(i);
  return -1;
}

int TIPTCdata::DatasetIndex(const std::string& Name) const {
  for (int i = 0; i < count_; ++i)
    if (SameText(entries_[size_t(i)].Name, Name)) return i;
  return -1;
}

void TIPTCdata::DropDataset(const std::string& Name) {
  const int i = DatasetIndex(Name);
  if (i < 0) return;
  entries_.erase(entries_.begin() + i);
  entries_.emplace_back();  // the capacity stays as it was
  --count_;
}

int TIPTCdata::StoreDataset(const std::string& Name, const std::string& Value) {
  const int i = DatasetIndex(Name);
  if (i >= 0) {
    if (!Value.empty()) entries_[size_t(i)].DisplayValue = Value;
    return i;
  }
  const int row = TableRowOfName(Name);
  if (row < 0) return -1;
  TTagEntry e = IptcTagTable()[size_t(row)];
  e.DisplayValue = Value;
  return AppendDataset(e);
}

int TIPTCdata::JoinDataset(const std::string& Name, const std::string& Value) {
  const int i = DatasetIndex(Name);
  // A first value is stored like any other; its new index is the result, so that -1 keeps
  // meaning "not stored" (a name outside the table).
  if (i < 0) return StoreDataset(Name, MergeCommaLists("", Value));
  if (!Value.empty()) {
    TTagEntry& e = entries_[size_t(i)];
    e.DisplayValue = MergeCommaLists(e.DisplayValue, Value);
  }
  return i;
}

int TIPTCdata::AddOrJoinDataset(const std::string& Name, const std::string& Value) {
  const int row = TableRowOfName(Name);
  if (row < 0) return -1;
  const TTagEntry& r = IptcTagTable()[size_t(row)];
  if (IsRepeatableDataset(r.Record, r.Tag)) return JoinDataset(Name, Value);
  return StoreDataset(Name, Value);
}

std::string TIPTCdata::DatasetText(const std::string& Name, const std::string& Default) const {
  const int i = DatasetIndex(Name);
  return i < 0 ? Default : entries_[size_t(i)].DisplayValue;
}

bool TIPTCdata::ReadFromPicture(const std::string& FileName) {
  Clear();
  if (parent_ == nullptr) return false;
  // Reading a file clears the parent, which frees its IPTC object. When that object
  // is this one, take it back from the parent for the read and hand it over again
  // afterwards in place of the one the read created, so the caller's object lives on.
  const bool ownedByParent = parent_->IptcInfo == this;
  if (ownedByParent) parent_->IptcInfo = nullptr;
  parent_->ProcessFile(FileName);
  const TSection* segment = parent_->IptcSection;
  if (segment != nullptr) ParseSegment(segment->Bytes);
  if (ownedByParent) {
    delete parent_->IptcInfo;
    parent_->IptcInfo = this;
  }
  return HasDatasets();
}

void TIPTCdata::Clear() {
  for (TTagEntry& e : entries_) e = TTagEntry();
  count_ = 0;
}

void TIPTCdata::SetDatasetCount(int Count) {
  if (Count < 0) Count = 0;
  if (size_t(Count) >= entries_.size()) entries_.resize(size_t(Count) + kGrowBy);
  count_ = Count;
}

TTagEntry TIPTCdata::DatasetAt(int Index) const {
  if (Index < 0 || Index >= count_) return TTagEntry();
  return entries_[size_t(Index)];
}

int TIPTCdata::AppendDataset(const TTagEntry& Entry) {
  if (Entry.Tag != 0) {
    if (count_ >= int(entries_.size()) - 1) entries_.resize(entries_.size() + kGrowBy);
    entries_[size_t(count_)] = Entry;
    ++count_;
  }
  return count_ - 1;
}

void TIPTCdata::ParseSegment(const std::string& SegmentBytes) {
  Clear();
  int p = vep::iptc::detail::firstDatasetPosition(SegmentBytes);
  TTagEntry e;
  while (vep::iptc::detail::morePositions(p)) {
    ReadIPTCDataset(p, e);
    if (IsRepeatableDataset(e.Record, e.Tag))
      JoinDataset(e.Name, e.DisplayValue);
    else
      AppendDataset(e);
  }
}

TStringList* TIPTCdata::DatasetsToList(const std::string& SegmentBytes) const {
  auto lines = std::make_unique<TStringList>();
  int p = vep::iptc::detail::firstDatasetPosition(SegmentBytes);
  TTagEntry e;
  while (vep::iptc::detail::morePositions(p)) {
    ReadIPTCDataset(p, e);
    if (!e.Name.empty()) lines->Add(e.Description + " = " + e.DisplayValue);
  }
  return lines.release();
}

TIPTCdata* NewIptcData(TimgData* Parent) { return new TIPTCdata(Parent); }

void FreeIptcData(TIPTCdata* Data) { delete Data; }
