// IPTC datasets of APP13 segments built byte by byte.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "metadata/dIPTC.h"
#include "platform/files.h"
#include "platform/streams.h"
#include "tests/support/testsupport.h"

namespace {

// An APP13 segment as the section reader keeps it: two size bytes, "Photoshop 3.0",
// one 8BIM resource 0x0404 and the datasets.
class Iptc {
 public:
  // The length 26 is given because the literal holds zero bytes that would otherwise end it: 14
  // for the name with its zero, 4 for 8BIM, 2 for the number and 6 zeros. The resource's own size
  // stays zero however many datasets follow.
  explicit Iptc(bool photoshopHeader = true) {
    if (photoshopHeader) body_ += std::string("Photoshop 3.0\0" "8BIM\x04\x04\0\0\0\0\0\0", 26);
  }
  // Takes the size from the value, so the dataset is well formed. Returning the builder lets calls
  // be chained in segment order.
  Iptc& dataset(int record, int number, const std::string& value) {
    return raw(record, number, int(value.size()), value);
  }
  // A dataset whose size field need not match the value bytes that follow.
  Iptc& raw(int record, int number, int size, const std::string& value) {
    body_ += char(0x1C);
    body_ += char(record);
    body_ += char(number);
    // The size is stored high byte first: 300 becomes 0x01 0x2C.
    body_ += char(size >> 8);
    body_ += char(size & 0xFF);
    body_ += value;
    return *this;
  }
  Iptc& bytes(const std::string& b) {
    body_ += b;
    return *this;
  }
  std::string segment() const {
    // The size counts its own two bytes. A header of 26 and the dataset for "Paris" (5 + 5) give
    // 38, stored as 0x00 0x26.
    const size_t size = body_.size() + 2;
    return std::string{char(size >> 8), char(size & 0xFF)} + body_;
  }

 private:
  std::string body_;
};

// Lists a segment with a fresh object, so no case sees datasets of an earlier one. The caller owns
// the returned list, hence the unique_ptr.
std::vector<std::string> lines(const std::string& segment) {
  TIPTCdata data(nullptr);
  std::unique_ptr<TStringList> list(data.DatasetsToList(segment));
  std::vector<std::string> out;
  for (int i = 0; i < list->Count(); ++i) out.push_back(list->Get(i));
  return out;
}

using Lines = std::vector<std::string>;

TEST(IptcDatasets, ListsOneLinePerDataset) {
  // Listing keeps segment order and every repeat, even those differing only in case, which
  // ParseSegment would merge. Text comes out as UTF-8, so 0xE9 turns into 0xC3 0xA9. In the case
  // without a header, two size bytes and ten filler bytes put the first dataset at position 13,
  // counted from 1.
  const struct {
    const char* name;
    std::string segment;
    Lines expected;
  } cases[] = {
      {"repeats kept apart",
       Iptc().dataset(2, 25, "sun").dataset(2, 25, "sea").dataset(2, 25, "Sun").segment(),
       {"Keywords = sun", "Keywords = sea", "Keywords = Sun"}},
      {"dataset not in the table", Iptc().dataset(2, 200, "x1").segment(), {"Custom_200 = x1"}},
      {"record version gives no line",
       Iptc().dataset(2, 0, std::string("\0\x04", 2)).dataset(2, 120, "A caption").segment(),
       {"Image caption = A caption"}},
      {"envelope record skipped by the scan",
       Iptc().dataset(1, 90, "\x1B%G").dataset(1, 0, std::string("\0\x04", 2)).dataset(2, 90, "Paris").segment(),
       {"City = Paris"}},
      {"record 8", Iptc().dataset(2, 5, "Title").dataset(8, 10, "01").segment(),
       {"Object name = Title", "Subfile = 01"}},
      {"Windows-1252 text", Iptc().dataset(2, 80, "Ren\xE9").segment(), {"ByLine = Ren\xC3\xA9"}},
      {"no Photoshop header: scan from position 13",
       Iptc(false).bytes("0123456789").dataset(2, 90, "Oslo").segment(), {"City = Oslo"}},
      {"no dataset of record 2 or 8", Iptc().bytes("\x1C\x03\x05 nothing here").segment(), {}},
      {"empty segment", std::string(), {}},
      {"size running past the end gives a shorter value",
       Iptc().dataset(2, 5, "first").raw(2, 120, 500, "short tail").segment(),
       {"Object name = first", "Image caption = short tail"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lines(c.segment), c.expected);
  }
}

TEST(IptcDatasets, ParseMergesRepeatableDatasets) {
  TIPTCdata data(nullptr);
  data.ParseSegment(Iptc()
                        .dataset(2, 25, "sun")
                        .dataset(2, 120, "Beach")
                        .dataset(2, 25, "sea")
                        .dataset(2, 25, "Sun")
                        .dataset(2, 20, "travel")
                        .dataset(2, 20, "New York")
                        .dataset(2, 0, std::string("\0\x04", 2))
                        .segment());
  // Eight datasets leave three entries, in order of first appearance: the keywords and the
  // supplemental categories each collapse into one, and the record version 2:0 gives none.
  ASSERT_EQ(data.DatasetCount(), 3);
  EXPECT_EQ(data.DatasetAt(0).Name, "Keywords");
  // "Sun" is dropped because merging compares without regard to case; the first spelling stays.
  EXPECT_EQ(data.DatasetAt(0).DisplayValue, "sun,sea");
  EXPECT_EQ(data.DatasetAt(0).Record, 2);
  EXPECT_EQ(data.DatasetAt(0).Tag, 25);
  // Not the length of the stored text, which is 7 characters here.
  EXPECT_EQ(data.DatasetAt(0).Size, 64);
  // Names are matched without regard to case, and the second argument comes back only when the
  // dataset is absent.
  EXPECT_EQ(data.DatasetText("imagecaption", "-"), "Beach");
  // A value containing a blank is quoted when it joins the list, which keeps it one item.
  EXPECT_EQ(data.DatasetText("SuppCategory", "-"), "travel,\"New York\"");
  EXPECT_EQ(data.DatasetText("City", "none"), "none");
  EXPECT_EQ(data.DatasetAt(3).Tag, 0);  // outside the list: an empty entry

  // A second parse starts from an empty list.
  data.ParseSegment(Iptc().dataset(2, 90, "Rome").segment());
  EXPECT_EQ(data.DatasetCount(), 1);
  EXPECT_EQ(data.DatasetText("Keywords", "-"), "-");
}

TEST(IptcDatasets, RecordEightDatasetsAreNotMergedAsKeywords) {
  // 8:20 and 8:25 share their numbers with the keyword datasets of record 2; they are
  // listed like any other dataset rather than vanishing in a merge.
  TIPTCdata data(nullptr);
  data.ParseSegment(Iptc().dataset(8, 20, "a").dataset(8, 25, "b").segment());
  ASSERT_EQ(data.DatasetCount(), 2);
  EXPECT_EQ(data.DatasetAt(0).Name, "Custom_20");
  // The record number is what tells this entry from dataset 2:20.
  EXPECT_EQ(data.DatasetAt(0).Record, 8);
  EXPECT_EQ(data.DatasetAt(1).DisplayValue, "b");
}

TEST(IptcDatasets, StoreJoinAndDrop) {
  TIPTCdata data(nullptr);
  // A name missing from the table is refused with -1 and adds nothing, so the first valid store
  // below still gets index 0.
  EXPECT_EQ(data.StoreDataset("NoSuchDataset", "x"), -1);
  EXPECT_EQ(data.AddOrJoinDataset("NoSuchDataset", "x"), -1);
  EXPECT_EQ(data.StoreDataset("city", "Lyon"), 0);
  EXPECT_EQ(data.DatasetAt(0).Name, "City");
  EXPECT_EQ(data.DatasetAt(0).Description, "City");
  EXPECT_EQ(data.StoreDataset("CITY", ""), 0);  // an empty value keeps the old one
  EXPECT_EQ(data.DatasetText("City", ""), "Lyon");
  EXPECT_EQ(data.AddOrJoinDataset("City", "Nice"), 0);  // not repeatable: replaced
  EXPECT_EQ(data.DatasetText("City", ""), "Nice");

  EXPECT_EQ(data.AddOrJoinDataset("Keywords", "a, b"), 1);  // absent: stored at its new index
  // Even a first value goes through the list clean-up: the blank after the comma is gone.
  EXPECT_EQ(data.DatasetText("Keywords", ""), "a,b");
  // "B" is already there as "b", so only "c" is added; the index of the existing entry is
  // returned.
  EXPECT_EQ(data.AddOrJoinDataset("keywords", "B,c"), 1);
  EXPECT_EQ(data.DatasetText("Keywords", ""), "a,b,c");
  // Joining an empty value changes nothing but still reports where the dataset is.
  EXPECT_EQ(data.JoinDataset("Keywords", ""), 1);
  EXPECT_EQ(data.DatasetText("Keywords", ""), "a,b,c");
  EXPECT_EQ(data.JoinDataset("SuppCategory", "x"), 2);  // a first value reports where it went
  EXPECT_EQ(data.DatasetAt(2).DisplayValue, "x");
  EXPECT_EQ(data.JoinDataset("NoSuchDataset", "x"), -1);
  data.DropDataset("SuppCategory");

  data.DropDataset("city");
  EXPECT_EQ(data.DatasetCount(), 1);
  // Removing City at 0 moves Keywords from 1 to 0, so an index kept from before a drop no longer
  // holds.
  EXPECT_EQ(data.DatasetIndex("Keywords"), 0);
  data.DropDataset("City");  // absent: nothing
  EXPECT_EQ(data.DatasetCount(), 1);
  EXPECT_TRUE(data.HasDatasets());
  data.Clear();
  EXPECT_FALSE(data.HasDatasets());
}

TEST(IptcDatasets, ListGrowsPastItsFirstCapacity) {
  TIPTCdata data(nullptr);
  // A copy of the table row serves as a template; changing it below leaves the table alone.
  TTagEntry e = IptcTagTable()[size_t(TIPTCdata::TableRowOfName("City"))];
  for (int i = 0; i < 60; ++i) {
    e.DisplayValue = IntToStr(i);
    EXPECT_EQ(data.AppendDataset(e), i);
  }
  EXPECT_EQ(data.DatasetAt(59).DisplayValue, "59");
  e.Tag = 0;
  // Tag 0 marks an entry as empty. The call returns the last index, 59, not -1, so the result
  // alone does not show that nothing was appended.
  EXPECT_EQ(data.AppendDataset(e), 59);  // an empty entry is not appended
}

TEST(IptcDatasets, MergeCommaLists) {
  // Old items keep their place and spelling, and new ones follow. In " B , c ," the blanks are
  // trimmed, "B" is a repeat of "b", "c" is added and the empty item after the last comma is
  // dropped.
  const struct {
    const char* old;
    const char* added;
    const char* merged;
  } cases[] = {
      {"", "a", "a"},
      {"", "", ""},
      {"a,b", " B , c ,", "a,b,c"},
      {"", "New York", "\"New York\""},
      {"\"New York\"", "new york,Paris", "\"New York\",Paris"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.old) + " + " + c.added);
    EXPECT_EQ(MergeCommaLists(c.old, c.added), c.merged);
  }
}

TEST(IptcDatasets, EveryTruncationOfASegmentIsReadSafely) {
  const std::string full = Iptc()
                               .dataset(1, 90, "\x1B%G")
                               .dataset(2, 25, "sun")
                               .dataset(2, 120, std::string(300, 'c'))
                               .raw(2, 5, 0xFFFF, "x")
                               .segment();
  // Runs from the empty string up to and including the whole segment, so cuts fall inside the
  // header, the size fields and the values. From two bytes on, the leading size still states the
  // full length and so exceeds what is there.
  for (size_t n = 0; n <= full.size(); ++n) {
    SCOPED_TRACE(n);
    TIPTCdata data(nullptr);
    data.ParseSegment(full.substr(0, n));
    std::unique_ptr<TStringList> list(data.DatasetsToList(full.substr(0, n)));
    // At most three, since the envelope dataset 1:90 is not listed: keyword, caption and the title
    // whose stated size of 0xFFFF runs past the end.
    EXPECT_LE(list->Count(), 3);
    EXPECT_LE(data.DatasetCount(), 3);
  }
}

// A JPEG with an APP13 segment and nothing else the reader needs.
std::string jpegWithIptc(const std::string& segment) {
  // Start marker, APP13 marker, segment, end marker. The segment brings its own size bytes, so
  // none are added here.
  return std::string("\xFF\xD8\xFF\xED", 4) + segment + std::string("\xFF\xD9", 2);
}

void writeFile(const std::string& path, const std::string& bytes) {
  // The stream closes the file when the function returns, so the reader can open it afterwards.
  TFileStream f(path, fmCreate);
  f.WriteBuffer(bytes.data(), int64_t(bytes.size()));
}

TEST(IptcDatasets, ReadFromPictureKeepsTheParentsOwnObject) {
  const std::string dir = vep::test::makeTempDir("diptc");
  const std::string first = dir + "/first.jpg", second = dir + "/second.jpg", plain = dir + "/plain.jpg";
  writeFile(first, jpegWithIptc(Iptc().dataset(2, 90, "Bern").segment()));
  writeFile(second, jpegWithIptc(Iptc().dataset(2, 25, "x").dataset(2, 25, "y").segment()));
  // A comment segment instead of APP13. Its size 4 covers the size bytes and "hi"; the length 10
  // is needed because of the zero byte.
  writeFile(plain, std::string("\xFF\xD8\xFF\xFE\x00\x04hi\xFF\xD9", 10));

  TimgData img;
  ASSERT_TRUE(img.ProcessFile(first));
  ASSERT_NE(img.IptcInfo, nullptr);
  // Owned by img. The address is kept to check that later reads refill this object and do not
  // replace it.
  TIPTCdata* own = img.IptcInfo;
  // Reading clears the parent, which would free this very object.
  EXPECT_TRUE(own->ReadFromPicture(second));
  EXPECT_EQ(img.IptcInfo, own);
  EXPECT_EQ(own->DatasetText("Keywords", ""), "x,y");
  // Without IPTC data the read fails, yet the object stays in place and loses its old datasets.
  EXPECT_FALSE(own->ReadFromPicture(plain));
  EXPECT_EQ(img.IptcInfo, own);
  EXPECT_EQ(own->DatasetCount(), 0);

  // Has img as its parent but is not the object img holds, so it must end up with the datasets
  // itself.
  TIPTCdata separate(&img);
  EXPECT_TRUE(separate.ReadFromPicture(first));
  EXPECT_EQ(separate.DatasetText("City", ""), "Bern");
  EXPECT_FALSE(separate.ReadFromPicture(dir + "/missing.jpg"));

  for (const std::string& f : {first, second, plain}) DeleteFile(f);
  RemoveDir(dir);
}

}  // namespace
