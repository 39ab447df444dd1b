#pragma once
// Small containers of the imaging library: growable arrays of fixed-size
// items, a growable byte buffer and a hash set of 32-bit keys. None is
// thread-safe. A failed allocation raises EOutOfMemory and leaves the
// container as it was.
#include <cstdint>

#include "platform/classes.h"
#include "platform/streams.h"

// Growable array of items of ItemSize bytes. The fields are read directly;
// change them only through the operations.
class TIEList : public TObject {
 public:
  TIEList();
  ~TIEList() override;

  virtual void SetCount(int32_t n);  // a smaller n keeps the block; growing does not clear it
  virtual void Delete(int32_t index);  // ignores an index outside 0..Count-1
  virtual void Clear();
  // Copies Source's items, ItemSize and Flags (a tight block); nothing for nullptr.
  virtual void Assign(const TIEList* Source);

  // Appends a copy of ItemSize bytes; returns its index.
  int32_t AddItem(const void* Item);
  // Address of item index; the index is not checked.
  void* GetItemPtr(int32_t index) const { return Data + int64_t(index) * ItemSize; }

  int32_t Capacity = 0;
  int32_t Count = 0;
  int32_t ItemSize = 0;
  uint8_t* Data = nullptr;
  int32_t Flags = 0;  // bit 0: items changed since the last Clear

 protected:
  static constexpr int32_t kChanged = 1;
};

// Items are doubles; the extra values travel with Assign and are zeroed by Clear.
class TIEDoubleList : public TIEList {
 public:
  TIEDoubleList();
  void Clear() override;
  void Assign(const TIEList* Source) override;  // Source must be a TIEDoubleList (EInvalidCast otherwise)

  double RangeMin = 0;
  double RangeMax = 0;
  double RangeStep = 0;
  int32_t DefaultIndex = 0;
  int32_t CurrentIndex = 0;
};

// Items are 32-bit integers; the extra values travel with Assign and are zeroed by Clear.
class TIEIntegerList : public TIEList {
 public:
  TIEIntegerList();
  void Clear() override;
  void Assign(const TIEList* Source) override;  // Source must be a TIEIntegerList (EInvalidCast otherwise)

  int32_t RangeMin = 0;
  int32_t RangeMax = 0;
  int32_t RangeStep = 0;
  int32_t DefaultIndex = 0;
};

// Items are records of a size fixed at creation.
class TIERecordList : public TIEList {
 public:
  explicit TIERecordList(int32_t RecordSize);
  void* GetRecordPtr(int32_t index) const { return GetItemPtr(index); }
  int32_t AddRecord(const void* Record) { return AddItem(Record); }
};

// Growable byte buffer that grows and shrinks in steps of BlockSize.
class TIEByteArray : public TObject {
 public:
  explicit TIEByteArray(int32_t BlockSize);
  ~TIEByteArray() override;

  void SetSize(int32_t n);
  void AddByte(uint8_t b);
  // Appends up to n bytes read from Stream; returns how many were read.
  int32_t AppendFromStream(TStream& Stream, int32_t n);

  int32_t Size = 0;
  int32_t Capacity = 0;
  int32_t BlockSize = 0;
  uint8_t* Data = nullptr;
};

class THash1Item : public TObject {
 public:
  uint32_t Key = 0;
  THash1Item* Next = nullptr;
  intptr_t Value = 0;
};

// Set of 32-bit keys in 2^Bits buckets. A bucket holds one key inline or a
// chain of THash1Item.
class THash1 : public TObject {
 public:
  explicit THash1(int32_t Bits);  // 0..30; EListError otherwise
  ~THash1() override;

  uint32_t HashIndex(uint32_t Key) const { return Key & (uint32_t(BucketCount) - 1); }
  // 1 when Key was added, 0 when it was present. NewItem is the chain item made
  // for Key, or nullptr when Key went inline or was present.
  int32_t InsertKey(uint32_t Key, int32_t& BucketIndex, THash1Item*& NewItem);
  bool Insert(uint32_t Key);

  enum : intptr_t { kEmpty = 0, kInline = 1, kChained = 2 };
  int32_t Bits = 0;
  int32_t BucketCount = 0;
  TList BucketState;    // kEmpty, kInline or kChained per bucket
  TList BucketContent;  // the key (kInline) or the first THash1Item (kChained)
  TList BucketValue;    // free for the owner; the set never writes it
  int32_t Count = 0;    // distinct keys
};

// Dest becomes a copy of Source's pointers (not of what they point to).
void IECopyList(const TList& Source, TList& Dest);
