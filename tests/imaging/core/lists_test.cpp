// Growable item arrays, the byte buffer and the hash set.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "imaging/core/ravovirov/lists.h"
#include "platform/streams.h"

namespace {

// Reads each item as a 32-bit integer, so it suits lists with an item size of 4 only.
std::vector<int32_t> itemsOf(const TIEList& list) {
  std::vector<int32_t> v;
  for (int32_t i = 0; i < list.Count; ++i) v.push_back(*static_cast<int32_t*>(list.GetItemPtr(i)));
  return v;
}

void fill(TIEIntegerList& list, std::initializer_list<int32_t> values) {
  for (int32_t v : values) list.AddItem(&v);
}

}  // namespace

TEST(Lists, IntegerListGrowsByDoubling) {
  TIEIntegerList list;
  EXPECT_EQ(list.Count, 0);
  EXPECT_EQ(list.Capacity, 0);
  EXPECT_EQ(list.ItemSize, 4);
  EXPECT_EQ(list.Flags, 0);
  std::vector<int32_t> capacities;
  for (int32_t v : {10, 20, 30, 40, 50}) {
    const int32_t index = list.AddItem(&v);
    EXPECT_EQ(index, list.Count - 1);
    capacities.push_back(list.Capacity);
  }
  // The capacity doubles from 1 whenever an add finds the block full; the fourth item still fits
  // into 4.
  EXPECT_EQ(capacities, (std::vector<int32_t>{1, 2, 4, 4, 8}));
  EXPECT_EQ(itemsOf(list), (std::vector<int32_t>{10, 20, 30, 40, 50}));
  // Adding sets the lowest bit of Flags, and Clear resets it along with the data.
  EXPECT_EQ(list.Flags & 1, 1);
  list.Clear();
  EXPECT_EQ(list.Flags, 0);
  EXPECT_EQ(list.ItemSize, 4);
  EXPECT_EQ(list.Data, nullptr);
}

TEST(Lists, AddingAnOwnItemSurvivesTheGrowth) {
  TIEIntegerList list;
  fill(list, {11, 22});  // full: the next add moves the block
  // The argument points into the block that this very add replaces. The value must reach the new
  // block before the old one is released, or the list would copy freed memory.
  list.AddItem(list.GetItemPtr(1));
  EXPECT_EQ(itemsOf(list), (std::vector<int32_t>{11, 22, 22}));
}

TEST(Lists, SetCountAndDelete) {
  TIEIntegerList list;
  fill(list, {1, 2, 3, 4, 5});
  const int32_t capacity = list.Capacity;
  list.SetCount(2);
  // A smaller count keeps the block, which is why the old items reappear when the count is raised
  // again below.
  EXPECT_EQ(list.Capacity, capacity);
  EXPECT_EQ(itemsOf(list), (std::vector<int32_t>{1, 2}));
  list.SetCount(5);  // the block is not cleared
  EXPECT_EQ(itemsOf(list), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_THROW(list.SetCount(-1), EListError);
  // The negative count is refused before anything changes.
  EXPECT_EQ(list.Count, 5);

  list.Delete(1);
  EXPECT_EQ(itemsOf(list), (std::vector<int32_t>{1, 3, 4, 5}));
  EXPECT_EQ(list.Capacity, 4);  // tight after a delete
  // Cleared by hand so that the two ignored deletes can be seen not to set it.
  list.Flags = 0;
  list.Delete(-1);
  // Index 4 equals the count and so lies just past the last item.
  list.Delete(4);
  EXPECT_EQ(list.Count, 4);
  EXPECT_EQ(list.Flags, 0);  // ignored indexes change nothing
  list.Delete(3);
  list.Delete(0);
  EXPECT_EQ(itemsOf(list), (std::vector<int32_t>{3, 4}));

  TIEIntegerList single;
  fill(single, {7});
  single.Delete(0);
  EXPECT_EQ(single.Count, 0);
  // Deleting the last item releases the block too, and the next add has to start from an empty
  // list again.
  EXPECT_EQ(single.Capacity, 0);
  fill(single, {8});
  EXPECT_EQ(itemsOf(single), (std::vector<int32_t>{8}));
}

TEST(Lists, AssignCopiesTightAndChecksTheClass) {
  TIEIntegerList source;
  fill(source, {1, 2, 3});
  source.RangeMin = 1;
  source.RangeMax = 9;
  source.RangeStep = 2;
  source.DefaultIndex = 1;
  TIEIntegerList target;
  // Gives the target a larger block than it needs, so the capacity of 3 after Assign shows that
  // the size was fitted to the source.
  target.SetCount(16);
  target.Assign(&source);
  EXPECT_EQ(target.Capacity, 3);
  EXPECT_EQ(itemsOf(target), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(target.RangeMax, 9);
  EXPECT_EQ(target.DefaultIndex, 1);
  // Each list owns its block. A shared one would be freed twice, and the add below would show up
  // in the source.
  EXPECT_NE(target.Data, source.Data);
  int32_t four = 4;
  target.AddItem(&four);
  // Doubling goes on from the tight capacity: 3 becomes 6.
  EXPECT_EQ(target.Capacity, 6);
  EXPECT_EQ(itemsOf(source), (std::vector<int32_t>{1, 2, 3}));

  // Null is ignored and does not empty the list. Assigning a list to itself, below, must keep the
  // items as well.
  target.Assign(nullptr);
  EXPECT_EQ(target.Count, 4);
  target.Assign(&target);
  EXPECT_EQ(itemsOf(target), (std::vector<int32_t>{1, 2, 3, 4}));

  TIEDoubleList doubles;
  double d = 2.5;
  doubles.AddItem(&d);
  doubles.RangeStep = 0.5;
  // The class is checked before the target is cleared. Copying 8-byte items into a list of 4-byte
  // ones would corrupt it.
  EXPECT_THROW(target.Assign(&doubles), EInvalidCast);
  EXPECT_EQ(itemsOf(target), (std::vector<int32_t>{1, 2, 3, 4}));  // untouched
  TIEDoubleList copy;
  copy.Assign(&doubles);
  EXPECT_EQ(*static_cast<double*>(copy.GetItemPtr(0)), 2.5);
  EXPECT_EQ(copy.RangeStep, 0.5);
  copy.Clear();
  // Clear resets the range but not the item size, which belongs to the class.
  EXPECT_EQ(copy.ItemSize, 8);
  EXPECT_EQ(copy.RangeStep, 0);
}

TEST(Lists, RecordList) {
  struct Rec {
    int32_t x, y;
    char tag[4];
  };
  // The item size is fixed here, and AddRecord copies that many bytes from the pointer it gets, so
  // r may go out of scope after each round.
  TIERecordList list(sizeof(Rec));
  for (int i = 0; i < 9; ++i) {
    Rec r{i, -i, {'r', char('0' + i), 0, 0}};
    list.AddRecord(&r);
  }
  ASSERT_EQ(list.Count, 9);
  const auto* r = static_cast<const Rec*>(list.GetRecordPtr(7));
  EXPECT_EQ(r->x, 7);
  EXPECT_EQ(r->y, -7);
  EXPECT_STREQ(r->tag, "r7");
}

TEST(Lists, ByteArrayGrowsAndShrinksByBlocks) {
  TIEByteArray bytes(10);
  EXPECT_EQ(bytes.Size, 0);
  EXPECT_EQ(bytes.Capacity, 10);
  bytes.SetSize(25);
  // Growth gives the new size and one block of 10 on top: 25 + 10.
  EXPECT_EQ(bytes.Capacity, 35);
  for (int i = 0; i < 25; ++i) bytes.Data[i] = uint8_t(i);
  // Sizes 30 and 26 fit into 35 and change nothing. Falling to 5 gives memory back, down to 5 +
  // 10. Size 15 just fills that, and 16 no longer fits, so the capacity becomes 26.
  const struct { int32_t size, capacity; } kSteps[] = {{30, 35}, {26, 35}, {5, 15}, {15, 15}, {16, 26}, {0, 10}};
  for (const auto& s : kSteps) {
    SCOPED_TRACE(s.size);
    bytes.SetSize(s.size);
    EXPECT_EQ(bytes.Size, s.size);
    EXPECT_EQ(bytes.Capacity, s.capacity);
    if (s.size == 5) {
      // The bytes that remain must survive the move to the smaller block.
      for (int i = 0; i < 5; ++i) EXPECT_EQ(bytes.Data[i], i);
    }
  }
  EXPECT_THROW(bytes.SetSize(-1), EListError);
}

TEST(Lists, ByteArrayAppendsOnlyWhatTheStreamHolds) {
  TMemoryStream stream;
  std::vector<uint8_t> data(100);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
  stream.Write(data.data(), 100);
  stream.SetPosition(60);
  TIEByteArray bytes(16);
  bytes.AddByte(0xEE);
  // 40 bytes are left after position 60. They go behind the byte already there, so the size is 41
  // and the last one, 99, lands at index 40.
  EXPECT_EQ(bytes.AppendFromStream(stream, 100), 40);
  EXPECT_EQ(bytes.Size, 41);
  EXPECT_EQ(bytes.Data[0], 0xEE);
  EXPECT_EQ(bytes.Data[1], 60);
  EXPECT_EQ(bytes.Data[40], 99);
  EXPECT_EQ(bytes.AppendFromStream(stream, 5), 0);
  // A count read from a damaged file does not reserve memory for bytes that are not there.
  stream.SetPosition(98);
  EXPECT_EQ(bytes.AppendFromStream(stream, 0x7FFFFFF0), 2);
  EXPECT_LT(bytes.Capacity, 1000);
  // A negative count reads nothing and does not throw, unlike a negative SetSize.
  EXPECT_EQ(bytes.AppendFromStream(stream, -5), 0);
}

TEST(Lists, HashSetChainsSharedBuckets) {
  THash1 hash(13);
  // The argument is a number of bits: 2 to the power of 13 buckets.
  EXPECT_EQ(hash.BucketCount, 8192);
  int32_t bucket = -1;
  // An address that is not null and is never followed. It shows that InsertKey itself sets the
  // item to null.
  THash1Item* item = reinterpret_cast<THash1Item*>(1);
  EXPECT_EQ(hash.InsertKey(1, bucket, item), 1);
  EXPECT_EQ(bucket, 1);
  EXPECT_EQ(item, nullptr);  // stored inline
  hash.BucketValue.Items()[1] = reinterpret_cast<void*>(intptr_t(77));
  // 8193 = 8192 + 1 falls into bucket 1 like key 1, and so does 16385 further down. The second key
  // of a bucket turns the inline entry into a chain.
  EXPECT_EQ(hash.InsertKey(8193, bucket, item), 1);
  EXPECT_EQ(bucket, 1);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Key, 8193u);
  auto* first = static_cast<THash1Item*>(hash.BucketContent.Items()[1]);
  EXPECT_EQ(first->Key, 1u);
  EXPECT_EQ(first->Value, 77);  // the inline key's value moves into its chain item
  EXPECT_EQ(first->Next, item);
  // 0 means that the key was there already; no item is handed out for it.
  EXPECT_EQ(hash.InsertKey(1, bucket, item), 0);
  EXPECT_EQ(item, nullptr);
  EXPECT_EQ(hash.InsertKey(16385, bucket, item), 1);
  EXPECT_EQ(first->Next->Next, item);
  EXPECT_FALSE(hash.Insert(8193));
  EXPECT_EQ(hash.Count, 3);

  // Only 8 buckets for up to 97 different keys, so chains grow long and many inserts are repeats.
  // A std::set given the same keys says which inserts should be new.
  THash1 small(3);
  std::set<uint32_t> model;
  for (uint32_t i = 0; i < 500; ++i) {
    uint32_t key = (i * 2654435761u) % 97;
    EXPECT_EQ(small.Insert(key), model.insert(key).second);
  }
  EXPECT_EQ(small.Count, int32_t(model.size()));
  EXPECT_THROW(THash1(-1), EListError);
  EXPECT_THROW(THash1(31), EListError);
}

TEST(Lists, CopyListCopiesPointers) {
  int a = 1, b = 2;
  TList source, dest;
  source.Add(&a);
  source.Add(&b);
  dest.Add(&b);
  dest.Add(&b);
  dest.Add(&a);
  // Replaces the longer old content instead of adding to it. Only pointers are copied, so both
  // lists refer to the same objects afterwards.
  IECopyList(source, dest);
  ASSERT_EQ(dest.Count(), 2);
  EXPECT_EQ(dest[0], &a);
  EXPECT_EQ(dest[1], &b);
}
