// Tab records, their list, the two colour sets and the region cache.
#include <algorithm>

#include "controls/RzTabs.h"
#include "controls/rzcommon/property_setter.h"

// Keeps the data behind the tabs: records in an owning list, two colour sets that have their owner
// invalidate its tabs, and a cache of window regions looked up by rectangle. A record can be
// filled from another record or from a page, which writes its values through AssignTo. List and
// cache own what they are handed, so callers must not free it afterwards. Store puts the entry it
// touched at the front, and trimming drops entries from the back.
void TRzTabData::Assign(const TPersistent* Source) {
  if (auto* other = dynamic_cast<const TRzTabData*>(Source)) {
    Caption = other->Caption;
    DisabledIndex = other->DisabledIndex;
    ImageIndex = other->ImageIndex;
    Color = other->Color;
    Enabled = other->Enabled;
    Visible = other->Visible;
    Hint = other->Hint;
    return;
  }
  if (auto* sheet = dynamic_cast<const TRzTabSheet*>(Source)) {
    sheet->AssignTo(*this);
    return;
  }
  // A null Source also ends here, because dynamic_cast turns null into null.
  TPersistent::Assign(Source);
}

// ---------------------------------------------------------------------------------------------

TRzTabDataList::~TRzTabDataList() { Clear(); }

int TRzTabDataList::Count() const { return int(items_.size()); }

TRzTabData* TRzTabDataList::Items(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", Index));
  return items_[size_t(Index)].get();
}

void TRzTabDataList::SetItems(int Index, TRzTabData* Value) {
  if (Index < 0 || Index >= Count()) {
    delete Value;  // the list was to own it
    throw EListError(Format("List index out of bounds (%d)", Index));
  }
  // Frees the record held before, so pointers to it from Items become invalid.
  items_[size_t(Index)].reset(Value);
}

void TRzTabDataList::Add(TRzTabData* Record) { items_.emplace_back(Record); }

void TRzTabDataList::Clear() { items_.clear(); }

void TRzTabDataList::Assign(const TPersistent* Source) {
  auto* other = dynamic_cast<const TRzTabDataList*>(Source);
  if (!other) {
    TPersistent::Assign(Source);
    return;
  }
  // Clearing first would free the very records to be copied: a list assigned to itself
  // stays as it is.
  if (other == this) return;
  Clear();
  for (const auto& record : other->items_) {
    // Each record is copied into a new one, so the two lists never share a record that both would
    // free.
    auto copy = std::make_unique<TRzTabData>();
    copy->Assign(record.get());
    items_.push_back(std::move(copy));
  }
}

// ---------------------------------------------------------------------------------------------

#define RZ_COLOR_SETTER(Class, Setter, field) \
  RZ_PROPERTY_SETTER(Class, Setter, TColor, field, if (owner_) owner_->InvalidateTabs())
RZ_COLOR_SETTER(TRzTabColors, SetHighlightBar, highlightBar_)
RZ_COLOR_SETTER(TRzTabColors, SetShadow, shadow_)
RZ_COLOR_SETTER(TRzTabColors, SetUnselected, unselected_)
RZ_COLOR_SETTER(TRzTextColors, SetDisabled, disabled_)
RZ_COLOR_SETTER(TRzTextColors, SetSelected, selected_)
RZ_COLOR_SETTER(TRzTextColors, SetUnselected, unselected_)
#undef RZ_COLOR_SETTER

void TRzTabColors::Assign(const TPersistent* Source) {
  auto* other = dynamic_cast<const TRzTabColors*>(Source);
  if (!other) {
    TPersistent::Assign(Source);
    return;
  }
  // Goes through the setters, not the fields, so that an owner hears of the change; owner_ itself
  // is not copied.
  SetHighlightBar(other->highlightBar_);
  SetShadow(other->shadow_);
  SetUnselected(other->unselected_);
}

void TRzTextColors::Assign(const TPersistent* Source) {
  auto* other = dynamic_cast<const TRzTextColors*>(Source);
  if (!other) {
    TPersistent::Assign(Source);
    return;
  }
  SetDisabled(other->disabled_);
  SetSelected(other->selected_);
  SetUnselected(other->unselected_);
}

// ---------------------------------------------------------------------------------------------

TRzTabRegionCacheItem::~TRzTabRegionCacheItem() { SetTabRegion(nullptr); }

void TRzTabRegionCacheItem::SetTabRegion(HRGN Value) {
  // The item owns its region: without this test, setting the same handle again would delete the
  // region still in use.
  if (Value == region_) return;
  if (region_) DeleteObject(region_);
  region_ = Value;
}

TRzTabRegionCache::~TRzTabRegionCache() { Clear(); }

// The match must be exact in size and position. The region stays the cache's property and must not
// be deleted by the caller.
HRGN TRzTabRegionCache::Lookup(const TRect& Rect) const {
  for (const auto& item : items_)
    if (item->TabRect == Rect) return item->TabRegion();
  return nullptr;
}

void TRzTabRegionCache::Store(const TRect& Rect, HRGN Region) {
  if (HRGN cached = Lookup(Rect)) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if ((*it)->TabRegion() != cached) continue;
      // Moves the entry to the front and keeps the order of the others: with A, B, C cached,
      // storing C gives C, A, B.
      std::rotate(items_.begin(), it, std::next(it));
      break;
    }
    // The caller handed the region over; keeping the cached one must not leak it.
    if (Region && Region != cached) DeleteObject(Region);
  } else {
    auto item = std::make_unique<TRzTabRegionCacheItem>();
    item->TabRect = Rect;
    item->SetTabRegion(Region);
    items_.insert(items_.begin(), std::move(item));
  }
  trim();
}

void TRzTabRegionCache::Clear() { items_.clear(); }

void TRzTabRegionCache::SetCapacity(int Value) {
  // -1 means no limit. Zero is refused, since trim would then drop each entry as soon as it was
  // stored.
  if (Value < -1 || Value == 0) throw ERzTabControlError(sRzCapacityError);
  if (Value == capacity_) return;
  capacity_ = Value;
  trim();
}

void TRzTabRegionCache::trim() {
  if (capacity_ == -1) return;
  while (int(items_.size()) > capacity_) items_.pop_back();
}
