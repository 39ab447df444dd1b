#pragma once
// Object model of the class library: TObject, events, TList, TStringList, TComponent, and the
// class registry through which a form stream names the classes of its components.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/sysutils.h"

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

// A Pascal-style set over an enumeration with at most 64 values.
template <class E>
struct EnumSet {
  uint64_t Bits = 0;
  constexpr EnumSet() = default;
  constexpr EnumSet(std::initializer_list<E> items) {
    for (E e : items) Bits |= bit(e);
  }
  constexpr bool Contains(E e) const { return (Bits & bit(e)) != 0; }
  constexpr EnumSet& Include(E e) { Bits |= bit(e); return *this; }
  constexpr EnumSet& Exclude(E e) { Bits &= ~bit(e); return *this; }
  constexpr bool Empty() const { return Bits == 0; }
  friend constexpr EnumSet operator+(EnumSet a, EnumSet b) { a.Bits |= b.Bits; return a; }
  friend constexpr EnumSet operator-(EnumSet a, EnumSet b) { a.Bits &= ~b.Bits; return a; }
  friend constexpr EnumSet operator*(EnumSet a, EnumSet b) { a.Bits &= b.Bits; return a; }
  friend constexpr bool operator==(EnumSet, EnumSet) = default;

 private:
  static constexpr uint64_t bit(E e) { return uint64_t(1) << unsigned(e); }
};

class TFiler;

class TPersistent : public TObject {
 public:
  // Copies Source into this object; the base raises EConvertError ("Cannot assign").
  virtual void Assign(const TPersistent* Source);

 protected:
  // Form-stream hook: names the properties this object stores itself, each with
  // Filer.DefineProperty (platform/formstreams.h). An override calls the inherited one first.
  virtual void DefineProperties(TFiler& Filer);
  friend class TReader;
  friend class TWriter;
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
// Component state (loading from a form description, designing is never set here).
enum TComponentStateItem { csLoading, csReading, csWriting, csDestroying, csDesigning };
using TComponentState = EnumSet<TComponentStateItem>;

class TComponent;
class TReader;
// Called once for each child a component writes into a form stream.
using TGetChildProc = std::function<void(TComponent* Child)>;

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

  TComponentState ComponentState;
  // Runs after a form description has been read into the component (csLoading cleared).
  virtual void Loaded();
  // Form-stream hooks. ReadState reads this component's part of the stream (its children
  // with Reader.Parent() set to it); GetChildren gives the children a writer stores after
  // it, in stream order (those owned by Root); SetChildOrder moves Child to position Order
  // among them, as a stream that records a child's position asks.
  virtual void ReadState(TReader& Reader);
  virtual void GetChildren(const TGetChildProc& Proc, TComponent* Root);
  virtual void SetChildOrder(TComponent* Child, int Order);

 protected:
  virtual void Notification(TComponent* AComponent, TOperation Operation);

 private:
  TComponent* owner_ = nullptr;
  std::string name_;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
  bool destroying_ = false;
};

// ---------------------------------------------------------------------------------------------
// Class registry: form streams name the class of each component, and a reader creates the
// component from that name. A class is registered under one name; registering the same class
// under the same name again does nothing.
using TComponentFactory = TComponent* (*)(TComponent* Owner);

template <class T>
TComponent* CreateComponentOf(TComponent* Owner) {
  return new T(Owner);
}

// Raises EFilerError "A class named %s already exists" when another class holds Name, or
// when the class is registered under another name already.
void RegisterClass(const std::string& Name, std::type_index Type, TComponentFactory Create);
template <class T>
void RegisterClass(const std::string& Name) {
  RegisterClass(Name, std::type_index(typeid(T)), &CreateComponentOf<T>);
}
void UnRegisterClass(const std::string& Name);
// The factory registered under Name (case-insensitive, as class names are), nullptr when none.
TComponentFactory GetClass(const std::string& Name);
// As GetClass, but raises EClassNotFound "Class %s not found".
TComponentFactory FindClass(const std::string& Name);
// The name an object's own class is registered under; empty when it is not registered.
std::string RegisteredClassName(const TObject& Object);

// ---------------------------------------------------------------------------------------------
// Actions: a component that holds what a command does (OnExecute) and, for a custom action, how
// its clients show it (caption, enabled, hint, image, visible). Clients reach their action
// through an action link; every change of the action runs each link's Change, whose OnChange
// the client sets to take the action's properties again.
class TBasicActionLink;

class TBasicAction : public TComponent {
 public:
  explicit TBasicAction(TComponent* AOwner);
  ~TBasicAction() override;

  // Runs OnExecute; false when there is none.
  virtual bool Execute();
  // Runs OnUpdate; false when there is none.
  virtual bool Update();
  // The client whose link runs Execute now (nullptr outside it).
  TComponent* ActionComponent() const { return actionComponent_; }
  void SetActionComponent(TComponent* v) { actionComponent_ = v; }
  TNotifyEvent OnExecute;
  TNotifyEvent OnUpdate;
  // The links of the clients, in the order they registered.
  int ClientCount() const { return int(clients_.size()); }
  TBasicActionLink* Clients(int Index) const { return clients_.at(size_t(Index)); }
  void RegisterChanges(TBasicActionLink* Value);
  void UnRegisterChanges(TBasicActionLink* Value);

 protected:
  // Tells every client link that the action changed.
  virtual void Change();

 private:
  std::vector<TBasicActionLink*> clients_;
  TComponent* actionComponent_ = nullptr;
};

class TBasicActionLink : public TObject {
 public:
  explicit TBasicActionLink(TObject* AClient) : client_(AClient) {}
  ~TBasicActionLink() override;
  TObject* Client() const { return client_; }
  TBasicAction* Action() const { return action_; }
  // Leaves the old action's clients and joins the new one's.
  virtual void SetAction(TBasicAction* Value);
  // Executes the action on behalf of Target (its ActionComponent meanwhile); false without an
  // action or when the action did nothing.
  virtual bool Execute(TComponent* Target = nullptr);
  virtual bool Update();
  // Runs OnChange with the action as sender.
  virtual void Change();
  TNotifyEvent OnChange;

 private:
  friend class TBasicAction;
  TObject* client_;
  TBasicAction* action_ = nullptr;
};

// An action with the properties its clients show. Each setter stores a changed value and tells
// the clients (Change).
class TCustomAction : public TBasicAction {
 public:
  explicit TCustomAction(TComponent* AOwner) : TBasicAction(AOwner) {}
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& v);
  bool Checked() const { return checked_; }
  void SetChecked(bool v);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  int HelpContext() const { return helpContext_; }
  void SetHelpContext(int v);
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& v);
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int v);
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  // Updates the action first; a disabled action executes nothing.
  bool Execute() override;

 private:
  std::string caption_;
  bool checked_ = false;
  bool enabled_ = true;
  int helpContext_ = 0;
  std::string hint_;
  int imageIndex_ = -1;
  bool visible_ = true;
};

class TAction : public TCustomAction {
 public:
  explicit TAction(TComponent* AOwner) : TCustomAction(AOwner) {}
};
