/*
 * Implements pointer lists, string lists, components that own and notify one another, and a
 * registry from class names to factories. The string list base builds its text, delimited and
 * name-value formats on a few primitives such as Get, Insert, Put and Delete; TStringList supplies
 * these over a vector and adds sorting, duplicate rules and optional ownership of objects. Its
 * edits run between changing() and changed(), which stay silent during an update. A dying
 * component first tells the components linked to it, then frees those it owns, then leaves its
 * owner. The registry is shared by all threads behind one mutex.
 */
#include "platform/classes.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/formstreams.h"
#include "platform/streams.h"

// The end of the line for an unsupported source: an override handles the types it knows and passes
// the rest here, which throws.
void TPersistent::Assign(const TPersistent* Source) {
  (void)Source;
  throw EConvertError("Cannot assign");
}

void TPersistent::DefineProperties(TFiler&) {}

// ---- TList

namespace {
[[noreturn]] void listIndexError(int index) { throw EListError(Format("List index out of bounds (%d)", index)); }
}  // namespace

void* TList::Get(int index) const {
  if (index < 0 || index >= Count()) listIndexError(index);
  return items_[size_t(index)];
}

void TList::Put(int index, void* item) {
  if (index < 0 || index >= Count()) listIndexError(index);
  items_[size_t(index)] = item;
}

int TList::Add(void* item) {
  items_.push_back(item);
  return Count() - 1;
}

// An index equal to Count() is accepted and appends.
void TList::Insert(int index, void* item) {
  if (index < 0 || index > Count()) listIndexError(index);
  items_.insert(items_.begin() + index, item);
}

void TList::Delete(int index) {
  if (index < 0 || index >= Count()) listIndexError(index);
  items_.erase(items_.begin() + index);
}

int TList::Remove(void* item) {
  const int i = IndexOf(item);
  if (i >= 0) Delete(i);
  return i;
}

int TList::IndexOf(void* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : int(it - items_.begin());
}

// The nullptr result means the item was not in the list; only its first occurrence is taken out.
void* TList::Extract(void* item) { return Remove(item) >= 0 ? item : nullptr; }

void TList::Exchange(int a, int b) {
  if (a < 0 || a >= Count()) listIndexError(a);
  if (b < 0 || b >= Count()) listIndexError(b);
  std::swap(items_[size_t(a)], items_[size_t(b)]);
}

// The target index counts positions after the item has been taken out: in A B C D, Move(0, 2)
// gives B C A D. Both indexes are checked before the erase, so a bad one leaves the list as it
// was.
void TList::Move(int from, int to) {
  if (from == to) return;
  void* item = Get(from);
  if (to < 0 || to >= Count()) listIndexError(to);
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + to, item);
}

// Items that compare equal keep their relative order.
void TList::Sort(const std::function<int(void*, void*)>& compare) {
  std::stable_sort(items_.begin(), items_.end(), [&](void* a, void* b) { return compare(a, b) < 0; });
}

void TList::Pack() { items_.erase(std::remove(items_.begin(), items_.end(), nullptr), items_.end()); }

// ---- TStrings

int TStrings::Add(const std::string& s) {
  Insert(Count(), s);
  return Count() - 1;
}

// The count tells whether Add really inserted. When a sorted list ignores a duplicate, Add returns
// the index of the existing string.
int TStrings::AddObject(const std::string& s, TObject* obj) {
  const int before = Count();
  const int i = Add(s);
  if (Count() > before) PutObject(i, obj);  // an ignored duplicate keeps its own object
  return i;
}

int TStrings::IndexOf(const std::string& s) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(Get(i), s)) return i;
  return -1;
}

// The name ends at the first separator and is compared without regard to case. Lines without a
// separator are skipped, so they cannot be found by name.
int TStrings::IndexOfName(const std::string& name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string line = Get(i);
    const size_t p = line.find(NameValueSeparator);
    if (p != std::string::npos && SameText(std::string_view(line).substr(0, p), name)) return i;
  }
  return -1;
}

int TStrings::IndexOfObject(const TObject* obj) const {
  for (int i = 0; i < Count(); ++i)
    if (GetObject(i) == obj) return i;
  return -1;
}

void TStrings::AddStrings(const TStrings& other) {
  for (int i = 0; i < other.Count(); ++i) AddObject(other.Get(i), other.GetObject(i));
}

// Assigning a list to itself returns before Clear, which would otherwise empty the source. Object
// pointers are copied along with the strings, so both lists then refer to the same objects.
void TStrings::Assign(const TPersistent* Source) {
  if (auto* src = dynamic_cast<const TStrings*>(Source)) {
    if (src == this) return;
    Clear();
    AddStrings(*src);
    return;
  }
  TPersistent::Assign(Source);
}

std::string TStrings::Names(int index) const {
  const std::string line = Get(index);
  const size_t p = line.find(NameValueSeparator);
  return p == std::string::npos ? std::string() : line.substr(0, p);
}

// Everything after the first separator belongs to the value: with '=' as separator, a=b=c has the
// name a and the value b=c.
std::string TStrings::ValueFromIndex(int index) const {
  const std::string line = Get(index);
  const size_t p = line.find(NameValueSeparator);
  return p == std::string::npos ? std::string() : line.substr(p + 1);
}

std::string TStrings::Values(const std::string& name) const {
  const int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

// An empty value removes the line instead of storing an empty one. A replaced line takes the
// spelling of name given here, which may differ in case from the old one.
void TStrings::SetValue(const std::string& name, const std::string& value) {
  const int i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) Delete(i);
  } else if (i >= 0) {
    Put(i, name + NameValueSeparator + value);
  } else {
    Add(name + NameValueSeparator + value);
  }
}

// The last line is terminated too, so a list holding one empty string gives a single newline and
// SetText reads it back as one item.
std::string TStrings::Text() const {
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    out += Get(i);
    out += '\n';
  }
  return out;
}

// Accepts LF, CR and CR LF as line ends, counting the pair as one. Text after the last line end
// becomes an item only if it is not empty: "a\r\nb\n" gives a and b, with no third item.
void TStrings::SetText(const std::string& text) {
  BeginUpdate();
  Clear();
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      Add(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) Add(text.substr(start));
  EndUpdate();
}

std::string TStrings::DelimitedText() const {
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    const std::string s = Get(i);
    // A single empty string is written as a pair of quotes; without them the result would be empty
    // text, which reads back as a list with no items.
    bool quote = s.empty() && Count() == 1;
    // Quotes are needed where the reader would otherwise split or misread the item. Blanks and
    // control characters count only when StrictDelimiter is off, because only then do they
    // separate items.
    for (char c : s)
      if (c == Delimiter || c == QuoteChar || (!StrictDelimiter && static_cast<unsigned char>(c) <= ' ')) quote = true;
    if (i > 0) out += Delimiter;
    if (quote) {
      out += QuoteChar;
      for (char c : s) {
        if (c == QuoteChar) out += QuoteChar;
        out += c;
      }
      out += QuoteChar;
    } else {
      out += s;
    }
  }
  return out;
}

// Parses with the list's current delimiter and quote character. With a comma and double quotes,
// the text a,"b ""c""", gives three items: a, then b "c", then an empty one for the trailing
// comma. Without StrictDelimiter blanks separate items as well, so a b gives two.
void TStrings::SetDelimitedText(const std::string& text) {
  BeginUpdate();
  // A refused item (a sorted list that allows no duplicates) must not leave the list in update mode.
  struct EndUpdateOnExit {
    TStrings* list;
    ~EndUpdateOnExit() { list->EndUpdate(); }
  } endUpdate{this};
  Clear();
  size_t i = 0;
  const size_t n = text.size();
  auto isBlank = [&](char c) { return !StrictDelimiter && static_cast<unsigned char>(c) <= ' '; };
  while (i < n && isBlank(text[i])) ++i;
  while (i < n) {
    std::string item;
    if (text[i] == QuoteChar) {
      ++i;
      while (i < n) {
        if (text[i] == QuoteChar) {
          // A doubled quote inside a quoted item stands for one quote character; a single one
          // closes the item. If the text ends first, the item is whatever was collected.
          if (i + 1 < n && text[i + 1] == QuoteChar) {
            item += QuoteChar;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
    } else {
      while (i < n && text[i] != Delimiter && !isBlank(text[i])) item += text[i++];
    }
    Add(item);
    while (i < n && isBlank(text[i])) ++i;
    if (i < n && text[i] == Delimiter) {
      ++i;
      while (i < n && isBlank(text[i])) ++i;
      if (i == n) Add("");  // a trailing delimiter ends with an empty item
    }
  }
}

// Formatting happens on a temporary copy, so this list's own delimiter settings stay untouched.
std::string TStrings::CommaText() const {
  TStringList tmp;
  tmp.Assign(this);
  tmp.Delimiter = ',';
  tmp.QuoteChar = '"';
  tmp.StrictDelimiter = false;
  return tmp.DelimitedText();
}

void TStrings::SetCommaText(const std::string& text) {
  struct RestoreSyntax {
    // This must remain the first member: the saved settings below are initialised through it, in
    // declaration order. The destructor puts them back even when SetDelimitedText throws.
    TStrings* list;
    char d = list->Delimiter, q = list->QuoteChar;
    bool strict = list->StrictDelimiter;
    ~RestoreSyntax() {
      list->Delimiter = d;
      list->QuoteChar = q;
      list->StrictDelimiter = strict;
    }
  } restore{this};
  Delimiter = ',';
  QuoteChar = '"';
  StrictDelimiter = false;
  SetDelimitedText(text);
}

void TStrings::LoadFromFile(const std::string& fileName) {
  TMemoryStream m;
  m.LoadFromFile(fileName);
  std::string text(reinterpret_cast<const char*>(m.Memory()), size_t(m.Size()));
  // Drops a leading UTF-8 byte order mark, which would otherwise become part of the first line.
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  SetText(text);
}

void TStrings::SaveToFile(const std::string& fileName) const {
  const std::string text = Text();
  TFileStream f(fileName, fmCreate);
  f.WriteBuffer(text.data(), int64_t(text.size()));
}

// ---- TStringList

TStringList::~TStringList() {
  if (OwnsObjects)
    for (auto& it : items_) delete it.obj;
}

int TStringList::compare(const std::string& a, const std::string& b) const {
  return caseSensitive_ ? CompareStr(a, b) : CompareText(a, b);
}

void TStringList::changing() {
  if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

void TStringList::changed() {
  if (UpdateCount() == 0 && OnChange) OnChange(this);
}

std::string TStringList::Get(int index) const {
  if (index < 0 || index >= Count()) throw EStringListError(Format("List index out of bounds (%d)", index));
  return items_[size_t(index)].s;
}

void TStringList::Put(int index, const std::string& s) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  if (index < 0 || index >= Count()) throw EStringListError(Format("List index out of bounds (%d)", index));
  changing();
  items_[size_t(index)].s = s;
  changed();
}

TObject* TStringList::GetObject(int index) const {
  if (index < 0 || index >= Count()) throw EStringListError(Format("List index out of bounds (%d)", index));
  return items_[size_t(index)].obj;
}

void TStringList::PutObject(int index, TObject* obj) {
  if (index < 0 || index >= Count()) throw EStringListError(Format("List index out of bounds (%d)", index));
  changing();
  items_[size_t(index)].obj = obj;
  changed();
}

// A sorted list refuses a chosen position because it would break the order Find depends on. Add
// therefore puts its item into items_ directly instead of calling this.
void TStringList::Insert(int index, const std::string& s) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  if (index < 0 || index > Count()) throw EStringListError(Format("List index out of bounds (%d)", index));
  changing();
  items_.insert(items_.begin() + index, Item{s, nullptr});
  changed();
}

int TStringList::Add(const std::string& s) {
  if (!sorted_) {
    changing();
    items_.push_back(Item{s, nullptr});
    changed();
    return Count() - 1;
  }
  // Find gives the insertion point when the string is absent. Under dupAccept it gives the first
  // equal item, and the loop below moves past the equals: adding b to a b b c starts at 1 and
  // inserts at 3.
  int index = 0;
  if (Find(s, index)) {
    if (Duplicates == dupIgnore) return index;
    if (Duplicates == dupError) throw EStringListError("String list does not allow duplicates");
    // Equal strings go after their equals, in the order they came.
    while (index < Count() && compare(items_[size_t(index)].s, s) == 0) ++index;
  }
  changing();
  items_.insert(items_.begin() + index, Item{s, nullptr});
  changed();
  return index;
}

void TStringList::Delete(int index) {
  if (index < 0 || index >= Count()) throw EStringListError(Format("List index out of bounds (%d)", index));
  changing();
  // The pointer is saved because the entry goes first; an owned object is deleted once the list no
  // longer refers to it, and before the change is announced.
  TObject* obj = items_[size_t(index)].obj;
  items_.erase(items_.begin() + index);
  if (OwnsObjects) delete obj;
  changed();
}

void TStringList::Clear() {
  if (items_.empty()) return;
  changing();
  // Moving the entries out first means that an owned object's destructor finds the list already
  // empty.
  std::vector<Item> old;
  old.swap(items_);
  if (OwnsObjects)
    for (auto& it : old) delete it.obj;
  changed();
}

int TStringList::IndexOf(const std::string& s) const {
  if (!sorted_) {
    for (int i = 0; i < Count(); ++i)
      if (compare(items_[size_t(i)].s, s) == 0) return i;
    return -1;
  }
  int index = 0;
  return Find(s, index) ? index : -1;
}

// Binary search, valid only while the items are ordered by compare(). On failure index is where
// the string would have to be inserted, from 0 to Count().
bool TStringList::Find(const std::string& s, int& index) const {
  int lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int c = compare(items_[size_t(mid)].s, s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // Any match will do when duplicates are not accepted, and setting lo past hi ends the
        // search there. Under dupAccept the search goes on to the left: for b in a b b b c it hits
        // index 2 first and ends at 1.
        if (Duplicates != dupAccept) lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

void TStringList::Sort() {
  changing();
  std::stable_sort(items_.begin(), items_.end(), [&](const Item& a, const Item& b) { return compare(a.s, b.s) < 0; });
  changed();
}

// cmp receives indexes into the list, so items_ must keep its order until sorting is done. Each
// entry of order is the old index of the item that lands at that place. The sorted flag is not
// changed.
void TStringList::CustomSort(const std::function<int(TStringList*, int, int)>& cmp) {
  if (Count() < 2) return;
  changing();
  // The callback compares by index, so sort a permutation and apply it.
  std::vector<int> order(items_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return cmp(this, a, b) < 0; });
  std::vector<Item> sorted;
  sorted.reserve(items_.size());
  for (int i : order) sorted.push_back(items_[size_t(i)]);
  items_.swap(sorted);
  changed();
}

void TStringList::Exchange(int a, int b) {
  if (a < 0 || a >= Count() || b < 0 || b >= Count()) throw EStringListError("List index out of bounds");
  changing();
  std::swap(items_[size_t(a)], items_[size_t(b)]);
  changed();
}

// Sorting comes before the flag is set, so a list marked sorted is already in order for Find.
// Clearing the flag leaves the items where they are.
void TStringList::SetSorted(bool v) {
  if (v == sorted_) return;
  if (v) Sort();
  sorted_ = v;
}

void TStringList::SetCaseSensitive(bool v) {
  if (v == caseSensitive_) return;
  caseSensitive_ = v;
  // The comparison has changed, so the old order may no longer suit the binary search.
  if (sorted_) Sort();
}

// ---- TComponent

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  destroying_ = true;
  // Tell everyone who asked that we are going away, then free what we own.
  std::vector<TComponent*> notifies;
  // The list is swapped out before anyone is called, and each partner drops its link back to this
  // component before it hears of the removal, so it keeps no pointer to a destroyed one.
  notifies.swap(freeNotifies_);
  for (TComponent* c : notifies) {
    auto& back = c->freeNotifies_;
    back.erase(std::remove(back.begin(), back.end(), this), back.end());
    c->Notification(this, opRemove);
  }
  // Taking the last component anew on each turn allows for destructors that remove others from the
  // list. RemoveComponent clears the child's owner first, so the child's own destructor does not
  // call back here.
  while (!components_.empty()) {
    TComponent* c = components_.back();
    RemoveComponent(c);
    delete c;
  }
  if (owner_) owner_->RemoveComponent(this);
}

// Names are unique within one owner, without regard to case; empty names are exempt. Comparing
// against this lets a component change just the case of its own name, such as button1 to Button1.
void TComponent::SetName(const std::string& name) {
  if (name == name_) return;
  if (!name.empty() && owner_) {
    TComponent* other = owner_->FindComponent(name);
    if (other && other != this) throw EComponentError("A component named " + name + " already exists");
  }
  name_ = name;
}

// Looks at directly owned components, not at what those own in turn. An empty name finds nothing,
// even if unnamed components exist.
TComponent* TComponent::FindComponent(const std::string& name) const {
  if (name.empty()) return nullptr;
  for (TComponent* c : components_)
    if (SameText(c->name_, name)) return c;
  return nullptr;
}

// A component has at most one owner, so it leaves the old one before joining this one. The
// notification is sent when both sides are already linked.
void TComponent::InsertComponent(TComponent* c) {
  if (!c || c->owner_ == this) return;
  if (c->owner_) c->owner_->RemoveComponent(c);
  components_.push_back(c);
  c->owner_ = this;
  Notification(c, opInsert);
}

void TComponent::RemoveComponent(TComponent* c) {
  auto it = std::find(components_.begin(), components_.end(), c);
  if (it == components_.end()) return;
  // The component is still listed and still has its owner during this call, so it also receives
  // the notice of its own removal.
  Notification(c, opRemove);
  // The notification may already have taken it out (a handler that frees or re-parents it).
  it = std::find(components_.begin(), components_.end(), c);
  if (it == components_.end()) return;
  components_.erase(it);
  c->owner_ = nullptr;
}

// The link is recorded on both sides, so whichever component is destroyed first tells the other.
// Repeated calls add nothing.
void TComponent::FreeNotification(TComponent* c) {
  if (!c || c == this) return;
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), c) == freeNotifies_.end()) freeNotifies_.push_back(c);
  if (std::find(c->freeNotifies_.begin(), c->freeNotifies_.end(), this) == c->freeNotifies_.end())
    c->freeNotifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* c) {
  if (!c) return;
  freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), c), freeNotifies_.end());
  c->freeNotifies_.erase(std::remove(c->freeNotifies_.begin(), c->freeNotifies_.end(), this), c->freeNotifies_.end());
}

// Forgets a removed component, then passes the notice down the tree of owned components. The loop
// uses a copy because a handler may change components_.
void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove)
    freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), AComponent), freeNotifies_.end());
  for (TComponent* c : std::vector<TComponent*>(components_)) c->Notification(AComponent, Operation);
}

void TComponent::Loaded() { ComponentState.Exclude(csLoading).Exclude(csReading); }

void TComponent::ReadState(TReader& Reader) { Reader.ReadData(this); }

void TComponent::GetChildren(const TGetChildProc&, TComponent*) {}

void TComponent::SetChildOrder(TComponent*, int) {}

// ---- class registry

namespace {
struct RegisteredClass {
  std::string name;
  std::type_index type;
  TComponentFactory create;
};

// Registration happens at start-up and from constructors, on any thread that builds components.
struct ClassRegistry {
  std::mutex lock;
  std::vector<RegisteredClass> classes;
};

// Built on first use, so classes registered by static initialisers in other source files find it
// ready whatever the order of initialisation.
ClassRegistry& registry() {
  static ClassRegistry r;
  return r;
}
}  // namespace

// Repeating the same name and type is harmless. A name already bound to another type, or a type
// under another name, throws, which keeps the lookups in both directions unambiguous.
void RegisterClass(const std::string& Name, std::type_index Type, TComponentFactory Create) {
  ClassRegistry& r = registry();
  std::lock_guard guard(r.lock);
  for (const RegisteredClass& c : r.classes) {
    const bool sameName = SameText(c.name, Name);
    if (sameName && c.type == Type) return;
    if (sameName || c.type == Type) throw EFilerError(Format("A class named %s already exists", Name.c_str()));
  }
  r.classes.push_back({Name, Type, Create});
}

void UnRegisterClass(const std::string& Name) {
  ClassRegistry& r = registry();
  std::lock_guard guard(r.lock);
  std::erase_if(r.classes, [&](const RegisteredClass& c) { return SameText(c.name, Name); });
}

// The factory is returned rather than run here, because the mutex is not recursive and a
// constructor may itself register classes.
TComponentFactory GetClass(const std::string& Name) {
  ClassRegistry& r = registry();
  std::lock_guard guard(r.lock);
  for (const RegisteredClass& c : r.classes)
    if (SameText(c.name, Name)) return c.create;
  return nullptr;
}

TComponentFactory FindClass(const std::string& Name) {
  if (TComponentFactory f = GetClass(Name)) return f;
  throw EClassNotFound(Format("Class %s not found", Name.c_str()));
}

// Matches the object's exact type, so an instance of an unregistered descendant gives an empty
// string even when its base class is registered.
std::string RegisteredClassName(const TObject& Object) {
  ClassRegistry& r = registry();
  std::lock_guard guard(r.lock);
  const std::type_index type(typeid(Object));
  for (const RegisteredClass& c : r.classes)
    if (c.type == type) return c.name;
  return {};
}
