// Growable item arrays, the byte buffer and the 32-bit key hash set.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/ravovirov/helpers.h"
#include "imaging/core/ravovirov/lists.h"

namespace ie::detail {
namespace {

// A block of items * itemSize bytes; raises EOutOfMemory before anything changes.
uint8_t* allocateItems(int64_t items, int64_t itemSize) {
  // The product may wrap, but it is not used until the next line has rejected such a count. A
  // negative item size counts as zero.
  uint64_t bytes = uint64_t(items) * uint64_t(itemSize > 0 ? itemSize : 0);
  if (items < 0 || (itemSize > 0 && uint64_t(items) > SIZE_MAX / uint64_t(itemSize)))
    throw EOutOfMemory(Format("Out of memory: %lld items of %lld bytes", (long long)items, (long long)itemSize));
  // malloc(0) may return null, which would read as a failure, so an empty request takes one byte.
  auto* block = static_cast<uint8_t*>(std::malloc(bytes == 0 ? 1 : size_t(bytes)));
  if (block == nullptr)
    throw EOutOfMemory(Format("Out of memory: %llu bytes", (unsigned long long)bytes));
  return block;
}

// Assign of a list with a range: the items, then the range values. A list of another
// class is refused before anything changes. The source, or null for none.
template <class List>
const List* assignRanged(List& to, const TIEList* Source) {
  if (Source == nullptr) return nullptr;
  const auto* src = dynamic_cast<const List*>(Source);
  if (src == nullptr) throw EInvalidCast("Invalid class typecast");
  // The qualified name matters: a virtual call would come back into the caller's own Assign and
  // recurse without end.
  to.TIEList::Assign(Source);
  to.RangeMin = src->RangeMin;
  to.RangeMax = src->RangeMax;
  to.RangeStep = src->RangeStep;
  to.DefaultIndex = src->DefaultIndex;
  return src;
}

}  // namespace
}  // namespace ie::detail

using namespace ie::detail;

TIEList::TIEList() { TIEList::Clear(); }

TIEList::~TIEList() { std::free(Data); }

// A block that is too small at least doubles, so a run of appends does not copy the items at each
// call: capacity 4 grows to 8 for n = 5, and to 100 for n = 100. Items between the old Count and n
// hold whatever the block held, so the caller must write them.
void TIEList::SetCount(int32_t n) {
  if (n < 0) throw EListError(Format("List count out of bounds (%d)", n));
  if (Capacity < n) {
    int32_t capacity = int32_t(std::min<int64_t>(INT32_MAX, std::max<int64_t>(2 * int64_t(Capacity), n)));
    uint8_t* block = allocateItems(capacity, ItemSize);
    if (Data != nullptr) {
      std::memcpy(block, Data, size_t(std::min(Count, n)) * size_t(ItemSize));
      std::free(Data);
    }
    Data = block;
    Capacity = capacity;
  }
  Count = n;
  Flags |= kChanged;
}

// The remaining items go into a block of exactly their size, so pointers from GetItemPtr die here
// and the next append allocates again. Deleting the only item leaves Data null.
void TIEList::Delete(int32_t index) {
  if (index < 0 || index >= Count) return;
  const size_t item = size_t(ItemSize);
  uint8_t* block = nullptr;
  if (Count > 1) {
    block = allocateItems(Count - 1, ItemSize);
    std::memcpy(block, Data, size_t(index) * item);
    std::memcpy(block + size_t(index) * item, Data + size_t(index + 1) * item, size_t(Count - 1 - index) * item);
  }
  std::free(Data);
  Data = block;
  Count -= 1;
  Capacity = Count;
  Flags |= kChanged;
}

// ItemSize is kept, so a record list stays usable afterwards; the typed lists set theirs again in
// their own Clear.
void TIEList::Clear() {
  std::free(Data);
  Data = nullptr;
  Capacity = 0;
  Count = 0;
  Flags = 0;
}

void TIEList::Assign(const TIEList* Source) {
  if (Source == nullptr) return;
  // Built aside first, so assigning a list to itself copies from intact items.
  uint8_t* block = nullptr;
  if (Source->Count > 0) {
    block = allocateItems(Source->Count, Source->ItemSize);
    std::memcpy(block, Source->Data, size_t(Source->Count) * size_t(Source->ItemSize > 0 ? Source->ItemSize : 0));
  }
  const int32_t count = Source->Count, itemSize = Source->ItemSize, flags = Source->Flags;
  std::free(Data);
  Data = block;
  Count = count;
  ItemSize = itemSize;
  // The copy counts as changed only if Source did.
  Flags = flags;
  Capacity = count;
}

int32_t TIEList::AddItem(const void* Item) {
  if (Count == INT32_MAX) throw EListError(Format("List count out of bounds (%d)", Count));
  // Appending one of the list's own items: growing may free the block it sits in.
  const auto* item = static_cast<const uint8_t*>(Item);
  std::vector<uint8_t> own;
  if (Data != nullptr && item >= Data && item < Data + size_t(Count) * size_t(ItemSize)) {
    own.assign(item, item + ItemSize);
    item = own.data();
  }
  SetCount(Count + 1);
  std::memcpy(GetItemPtr(Count - 1), item, size_t(ItemSize));
  Flags |= kChanged;
  return Count - 1;
}

// Clear also sets ItemSize, which the base constructor leaves at zero.
TIEDoubleList::TIEDoubleList() { TIEDoubleList::Clear(); }

void TIEDoubleList::Clear() {
  TIEList::Clear();
  ItemSize = sizeof(double);
  RangeMin = RangeMax = RangeStep = 0;
  DefaultIndex = CurrentIndex = 0;
}

void TIEDoubleList::Assign(const TIEList* Source) {
  // For a null Source assignRanged returns null, and CurrentIndex stays as it is with the rest of
  // the list.
  if (const auto* src = assignRanged(*this, Source)) CurrentIndex = src->CurrentIndex;
}

TIEIntegerList::TIEIntegerList() { TIEIntegerList::Clear(); }

void TIEIntegerList::Clear() {
  TIEList::Clear();
  RangeMin = RangeMax = RangeStep = DefaultIndex = 0;
  ItemSize = sizeof(int32_t);
}

void TIEIntegerList::Assign(const TIEList* Source) { assignRanged(*this, Source); }

TIERecordList::TIERecordList(int32_t RecordSize) { ItemSize = RecordSize < 0 ? 0 : RecordSize; }

TIEByteArray::TIEByteArray(int32_t BlockSize) : BlockSize(BlockSize < 0 ? 0 : BlockSize) {
  // The plain name is the parameter, which may be negative; the field holds the clamped value.
  Capacity = this->BlockSize;
  // Even a block size of 0 yields a real block, so SetSize can copy from Data without a null test.
  Data = allocateItems(Capacity, 1);
}

TIEByteArray::~TIEByteArray() { std::free(Data); }

void TIEByteArray::SetSize(int32_t n) {
  if (n < 0) throw EListError(Format("Byte array size out of bounds (%d)", n));
  const bool growing = n > Size;
  // Growing past the block, or shrinking by more than one block step, reallocates
  // with one block of slack.
  const bool reallocate = growing ? n > Capacity : int64_t(n) < int64_t(Capacity) - BlockSize;
  // With BlockSize 100 and Capacity 100, size 101 gives a block of 201. Shrinking to 100 then
  // swaps it for one of 200, since 100 < 201 - 100. Added bytes are not cleared.
  if (reallocate) {
    int64_t capacity = int64_t(n) + BlockSize;
    if (capacity > INT32_MAX) throw EOutOfMemory(Format("Out of memory: %lld bytes", (long long)capacity));
    uint8_t* block = allocateItems(capacity, 1);
    std::memcpy(block, Data, size_t(std::min(Size, n)));
    std::free(Data);
    Data = block;
    Capacity = int32_t(capacity);
  }
  Size = n;
}

void TIEByteArray::AddByte(uint8_t b) {
  if (Size == INT32_MAX) throw EOutOfMemory(Format("Out of memory: byte array of %d bytes is full", Size));
  SetSize(Size + 1);
  // SetSize may have replaced the block, so Data is read again after it.
  Data[Size - 1] = b;
}

int32_t TIEByteArray::AppendFromStream(TStream& Stream, int32_t n) {
  // A count taken from a file may be far beyond what the stream holds: room
  // is made only for the bytes that are there.
  int64_t left = Stream.Size() - Stream.Position();
  int32_t want = int32_t(std::max<int64_t>(0, std::min<int64_t>(n, left)));
  if (want == 0) return 0;
  const int32_t old = Size;
  if (want > INT32_MAX - old)
    throw EOutOfMemory(Format("Out of memory: %d bytes more for a byte array of %d", want, old));
  SetSize(old + want);
  int64_t got = Stream.Read(Data + old, want);
  if (got < 0) got = 0;
  // Read may deliver less than asked: with 10 bytes held, 50 wanted and 30 delivered, Size goes to
  // 60 and back to 40.
  SetSize(old + int32_t(got));
  return int32_t(got);
}

THash1::THash1(int32_t Bits) : Bits(Bits) {
  // 30 is the largest shift whose result still fits a positive int32_t.
  if (Bits < 0 || Bits > 30) throw EListError(Format("Hash bits out of range (%d)", Bits));
  BucketCount = int32_t(1) << Bits;
  BucketState.Items().assign(size_t(BucketCount), nullptr);
  BucketContent.Items().assign(size_t(BucketCount), nullptr);
  BucketValue.Items().assign(size_t(BucketCount), nullptr);
}

THash1::~THash1() {
  for (int32_t i = 0; i < BucketCount; ++i) {
    // Only a chained bucket's content is a pointer; an inline one holds the key itself and must
    // not be followed.
    if (reinterpret_cast<intptr_t>(BucketState.Items()[size_t(i)]) != kChained) continue;
    auto* item = static_cast<THash1Item*>(BucketContent.Items()[size_t(i)]);
    while (item != nullptr) {
      THash1Item* next = item->Next;
      delete item;
      item = next;
    }
  }
}

// BucketIndex is set for a key already present too. With 4 Bits, keys 0x13 and 0x23 share bucket
// 3: the first goes inline, the second turns the bucket into a chain of two.
int32_t THash1::InsertKey(uint32_t Key, int32_t& BucketIndex, THash1Item*& NewItem) {
  NewItem = nullptr;
  BucketIndex = int32_t(HashIndex(Key));
  void*& state = BucketState.Items()[size_t(BucketIndex)];
  void*& content = BucketContent.Items()[size_t(BucketIndex)];
  switch (reinterpret_cast<intptr_t>(state)) {
    // The state is what tells an empty bucket from one holding key 0, whose content is null as
    // well.
    case kEmpty:
      state = reinterpret_cast<void*>(kInline);
      content = reinterpret_cast<void*>(uintptr_t(Key));
      break;
    case kInline: {
      const auto stored = uint32_t(reinterpret_cast<uintptr_t>(content));
      if (stored == Key) return 0;
      // Owned by a smart pointer until the other item exists: if that allocation fails, this one
      // is freed and the bucket is still inline.
      auto added = std::make_unique<THash1Item>();
      added->Key = Key;
      auto* first = new THash1Item;
      first->Key = stored;
      // The owner's value for the inline key goes with it into its chain item.
      first->Value = reinterpret_cast<intptr_t>(BucketValue.Items()[size_t(BucketIndex)]);
      first->Next = added.release();
      content = first;
      state = reinterpret_cast<void*>(kChained);
      NewItem = first->Next;
      break;
    }
    default: {
      auto* item = static_cast<THash1Item*>(content);
      for (;;) {
        if (item->Key == Key) return 0;
        if (item->Next == nullptr) break;
        item = item->Next;
      }
      auto* added = new THash1Item;
      added->Key = Key;
      item->Next = added;
      NewItem = added;
      break;
    }
  }
  Count += 1;
  return 1;
}

bool THash1::Insert(uint32_t Key) {
  int32_t bucket = 0;
  THash1Item* item = nullptr;
  return InsertKey(Key, bucket, item) == 1;
}

void IECopyList(const TList& Source, TList& Dest) { Dest.Items() = Source.Items(); }
