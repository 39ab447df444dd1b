#pragma once
// Object model of the class library: TObject, events, TList, TStringList, TComponent.
#include <functional>
#include <string>
#include <vector>

#include "platform/sysutils.h"

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

class TPersistent : public TObject {
 public:
  // Copies Source into this object; the base raises EConvertError ("Cannot assign").
  virtual void Assign(const TPersistent* Source);
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// Frees an owned object and clears the pointer.
template <class T>
void FreeAndNil(T*& p) {
  T* q = p;
  p = nullptr;
  delete q;
}

// A list of untyped pointers; it owns nothing.
class TList : public TObject {
 public:
  int Count() const { return int(items_.size()); }
  void* Get(int index) const;  // raises EListError out of range
  void Put(int index, void* item);
  void* operator[](int index) const { return Get(index); }
  int Add(void* item);
  void Insert(int index, void* item);
  void Delete(int index);
  int Remove(void* item);  // index it had, -1 if absent
  int IndexOf(void* item) const;
  void* Extract(void* item);
  void Exchange(int a, int b);
  void Move(int from, int to);
  void Clear() { items_.clear(); }
  void* First() const { return Get(0); }
  void* Last() const { return Get(Count() - 1); }
  void Sort(const std::function<int(void*, void*)>& compare);
  void Pack();  // removes nil entries
  std::vector<void*>& Items() { return items_; }
  const std::vector<void*>& Items() const { return items_; }

 private:
  std::vector<void*> items_;
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

// Strings with an optional object each (never owned unless OwnsObjects).
class TStrings : public TPersistent {
 public:
  virtual int Count() const = 0;
  virtual std::string Get(int index) const = 0;
  virtual void Put(int index, const std::string& s) = 0;
  virtual TObject* GetObject(int index) const = 0;
  virtual void PutObject(int index, TObject* obj) = 0;
  virtual void Insert(int index, const std::string& s) = 0;
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;
  virtual int Add(const std::string& s);
  int AddObject(const std::string& s, TObject* obj);
  virtual int IndexOf(const std::string& s) const;  // case-insensitive
  int IndexOfName(const std::string& name) const;
  int IndexOfObject(const TObject* obj) const;
  std::string operator[](int index) const { return Get(index); }
  void AddStrings(const TStrings& other);
  void Assign(const TPersistent* Source) override;
  // Name=Value access.
  std::string Names(int index) const;
  std::string ValueFromIndex(int index) const;
  std::string Values(const std::string& name) const;
  void SetValue(const std::string& name, const std::string& value);
  // Lines joined with "\n" (each line ends with a line break).
  std::string Text() const;
  void SetText(const std::string& text);  // splits on \n, \r\n or \r
  // Delimited text: items with the delimiter, quotes or (when StrictDelimiter is false) blanks are quoted.
  std::string DelimitedText() const;
  void SetDelimitedText(const std::string& text);
  std::string CommaText() const;
  void SetCommaText(const std::string& text);
  void LoadFromFile(const std::string& fileName);  // raises EFOpenError
  void SaveToFile(const std::string& fileName) const;  // raises EFCreateError
  void BeginUpdate() { ++updateCount_; }
  void EndUpdate() { if (updateCount_ > 0) --updateCount_; }
  int UpdateCount() const { return updateCount_; }

  char Delimiter = ',';
  char QuoteChar = '"';
  bool StrictDelimiter = false;
  char NameValueSeparator = '=';

 private:
  int updateCount_ = 0;
};

class TStringList : public TStrings {
 public:
  TStringList() = default;
  explicit TStringList(bool ownsObjects) : OwnsObjects(ownsObjects) {}
  ~TStringList() override;
  int Count() const override { return int(items_.size()); }
  std::string Get(int index) const override;
  void Put(int index, const std::string& s) override;
  TObject* GetObject(int index) const override;
  void PutObject(int index, TObject* obj) override;
  void Insert(int index, const std::string& s) override;
  void Delete(int index) override;
  void Clear() override;
  int Add(const std::string& s) override;
  int IndexOf(const std::string& s) const override;
  // Binary search of a sorted list; true with the index when found, else the insertion point.
  bool Find(const std::string& s, int& index) const;
  void Sort();
  void CustomSort(const std::function<int(TStringList*, int, int)>& compare);
  void Exchange(int a, int b);
  bool Sorted() const { return sorted_; }
  void SetSorted(bool v);
  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool v);

  TDuplicates Duplicates = dupIgnore;
  bool OwnsObjects = false;
  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 private:
  struct Item {
    std::string s;
    TObject* obj = nullptr;
  };
  int compare(const std::string& a, const std::string& b) const;
  void changed();
  void changing();
  std::vector<Item> items_;
  bool sorted_ = false;
  bool caseSensitive_ = false;
};

enum TOperation { opInsert, opRemove };

// A component owns the components created with it as owner and frees them with itself.
class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;
  TComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  virtual void SetName(const std::string& name);
  int ComponentCount() const { return int(components_.size()); }
  TComponent* Components(int index) const { return components_.at(size_t(index)); }
  TComponent* FindComponent(const std::string& name) const;
  void InsertComponent(TComponent* c);
  void RemoveComponent(TComponent* c);
  // Asks to be told (Notification opRemove) when c is destroyed.
  void FreeNotification(TComponent* c);
  void RemoveFreeNotification(TComponent* c);
  bool Destroying() const { return destroying_; }
  // Marks the component as being destroyed; derived destructors call it first.
  void BeginDestroy() { destroying_ = true; }
  int Tag = 0;

 protected:
  virtual void Notification(TComponent* AComponent, TOperation Operation);

 private:
  TComponent* owner_ = nullptr;
  std::string name_;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
  bool destroying_ = false;
};
