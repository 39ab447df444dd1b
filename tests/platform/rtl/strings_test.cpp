/*
 * Checks the string list, component ownership and number parsing of the platform layer, mostly by
 * running tables of inputs through a fresh object and comparing the results. The list tests cover
 * sorted insertion with its duplicate policies, delimited text in both directions, and freeing of
 * attached objects. The component test follows a deletion from owner to child to an outside
 * watcher, recording events in a static log. SCOPED_TRACE names the table row in any failure.
 */
#include "platform/classes.h"

#include <gtest/gtest.h>

TEST(StringList, SortedWithDuplicatesAndObjects) {
  TObject a, b, c;
  const struct {
    TDuplicates dup;
    // With dupIgnore "apple" is dropped as a repeat of "Apple", leaving Apple, fig, pear;
    // dupAccept keeps both spellings.
    int count;
  } cases[] = {{dupIgnore, 3}, {dupAccept, 4}};
  for (const auto& k : cases) {
    SCOPED_TRACE(int(k.dup));
    TStringList l;
    l.SetSorted(true);
    l.Duplicates = k.dup;
    l.AddObject("pear", &a);
    l.AddObject("Apple", &b);
    l.AddObject("apple", &c);
    l.Add("fig");
    EXPECT_EQ(l.Count(), k.count);
    EXPECT_EQ(l[0], "Apple");  // case-insensitive order, first come first
    EXPECT_EQ(l.GetObject(0), &b);
    EXPECT_EQ(l.IndexOf("PEAR"), k.count - 1);
    // A failed Find still sets the index to the insertion point: "grape" belongs between "fig" and
    // "pear", so it lands on "pear".
    int at = -1;
    EXPECT_FALSE(l.Find("grape", at));
    EXPECT_EQ(l[at], "pear");
    EXPECT_THROW(l.Insert(0, "x"), EStringListError);
  }
  TStringList strict;
  strict.SetSorted(true);
  strict.Duplicates = dupError;
  strict.Add("x");
  EXPECT_THROW(strict.Add("X"), EStringListError);
  // A refused item in comma text leaves the list's syntax and change events as they were.
  int changes = 0;
  strict.OnChange = [&](TObject*) { ++changes; };
  strict.Delimiter = ';';
  // "A" repeats "a" without regard to case, so the third item raises midway through the parse.
  EXPECT_THROW(strict.SetCommaText("a,b,A"), EStringListError);
  EXPECT_EQ(strict.Delimiter, ';');
  EXPECT_EQ(strict.UpdateCount(), 0);
  strict.Add("c");
  EXPECT_GT(changes, 0);
}

TEST(StringList, DelimitedAndCommaText) {
  const struct {
    const char* text;
    std::vector<std::string> items;
    const char* back;
  } cases[] = {
      {"a,b,c", {"a", "b", "c"}, "a,b,c"},
      {"\"two words\",x", {"two words", "x"}, "\"two words\",x"},
      {"one two", {"one", "two"}, "one,two"},              // blanks split when not strict
      {"\"say \"\"hi\"\"\",", {"say \"hi\"", ""}, "\"say \"\"hi\"\"\","},
      {"", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TStringList l;
    l.SetCommaText(c.text);
    ASSERT_EQ(l.Count(), int(c.items.size()));
    for (int i = 0; i < l.Count(); ++i) EXPECT_EQ(l[i], c.items[size_t(i)]);
    EXPECT_EQ(l.CommaText(), c.back);
  }
  TStringList semi;
  semi.Delimiter = ';';
  semi.StrictDelimiter = true;
  // Strict mode splits at the semicolon only, so the blank before ".tif" stays in the item.
  semi.SetDelimitedText(".jpg;.jpeg; .tif");
  ASSERT_EQ(semi.Count(), 3);
  EXPECT_EQ(semi[2], " .tif");
}

TEST(StringList, OwnsObjectsFreesThem) {
  static int alive = 0;
  struct Counted : TObject {
    Counted() { ++alive; }
    ~Counted() override { --alive; }
  };
  {
    TStringList l(true);
    l.AddObject("a", new Counted);
    l.AddObject("b", new Counted);
    // Deleting an entry frees its object at once; the other goes with the list at the end of the
    // block.
    l.Delete(0);
    EXPECT_EQ(alive, 1);
  }
  EXPECT_EQ(alive, 0);
}

TEST(Component, OwnerFreesChildrenAndNotifies) {
  static std::vector<std::string> log;
  struct Watcher : TComponent {
    using TComponent::TComponent;
    TComponent* watched = nullptr;
    void Notification(TComponent* c, TOperation op) override {
      TComponent::Notification(c, op);
      if (op == opRemove && c == watched) {
        watched = nullptr;
        log.push_back("gone");
      }
    }
  };
  struct Named : TComponent {
    using TComponent::TComponent;
    ~Named() override { log.push_back("freed " + Name()); }
  };
  // Declared outside the block and without an owner, so it outlives the tree and hears of the
  // removal only through FreeNotification.
  Watcher w(nullptr);
  {
    auto* owner = new TComponent(nullptr);
    auto* child = new Named(owner);
    child->SetName("Child");
    EXPECT_EQ(owner->FindComponent("child"), child);
    // The new component is already owned when the clashing name raises, so deleting the owner
    // frees it too.
    EXPECT_THROW((new Named(owner))->SetName("CHILD"), EComponentError);
    w.watched = child;
    child->FreeNotification(&w);
    delete owner;
  }
  EXPECT_EQ(w.watched, nullptr);
  EXPECT_NE(std::find(log.begin(), log.end(), "freed Child"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "gone"), log.end());
}

TEST(NumberTexts, IntegersInDecimalAndHexadecimal) {
  const struct {
    const char* text;
    bool ok;
    // Hexadecimal may fill all 32 bits, so $FFFFFFFF reads as -1, while decimal 2147483648 is out
    // of range.
    int value;
  } cases[] = {
      {"12", true, 12},           {"-7", true, -7},          {"+3", true, 3},
      {"$FF", true, 255},         {"0x10", true, 16},        {"$FFFFFFFF", true, -1},
      {"-2147483648", true, INT32_MIN}, {"2147483648", false, 0}, {" 1", false, 0},
      {"1 ", false, 0},           {"", false, 0},            {"-", false, 0},
      {"$", false, 0},            {"12abc", false, 0},       {"99999999999999999999", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int v = 0;
    EXPECT_EQ(TryStrToInt(c.text, v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
    EXPECT_EQ(StrToIntDef(c.text, 42), c.ok ? c.value : 42);
  }
  EXPECT_THROW(StrToInt("x"), EConvertError);
  EXPECT_EQ(StrToInt64Def("-$8000000000000000", 0), INT64_MIN);
  // The magnitude 2^63 fits only with the minus sign; without it the default comes back.
  EXPECT_EQ(StrToInt64Def("-9223372036854775808", 0), INT64_MIN);
  EXPECT_EQ(StrToInt64Def("9223372036854775808", 5), 5);
}
