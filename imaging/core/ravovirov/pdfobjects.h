#pragma once
// The PDF object model the PDF writer builds a document from (PDF 1.4,
// section 3.2): numbers, booleans, strings, names, arrays, dictionaries,
// streams and references. Each object writes its own value; the document
// writer puts "N 0 obj" ... "endobj" around the indirect ones.
//
// Arrays and dictionaries own their members and free them, except a member
// whose Shared flag is set (one object held by several containers). A member
// that is an indirect object (Number above 0) is written as its reference.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/classes.h"
#include "platform/streams.h"

class TIEPDFObject : public TObject {
 public:
  // Writes the value. Every byte goes through IEStreamWriteOrAbort; once
  // Aborting is set nothing more is written.
  virtual void Write(TStream& Stream, bool& Aborting) = 0;
  // How a container writes this object: "N 0 R" for an indirect object,
  // else the value itself.
  void WriteAsMember(TStream& Stream, bool& Aborting);

  int32_t Number = 0;  // 0 for a direct object; set when the document lists it
  int64_t Offset = 0;  // where "N 0 obj" starts, recorded when written
  bool Shared = false;
};

// Takes ownership unless the object is Shared (the holder of a shared object
// frees it itself).
class TIEPDFOwnedObject {
 public:
  TIEPDFOwnedObject() = default;
  explicit TIEPDFOwnedObject(TIEPDFObject* Object) : object_(Object) {}
  TIEPDFOwnedObject(TIEPDFOwnedObject&& Other) noexcept : object_(std::exchange(Other.object_, nullptr)) {}
  TIEPDFOwnedObject& operator=(TIEPDFOwnedObject&& Other) noexcept;
  ~TIEPDFOwnedObject();
  TIEPDFObject* get() const { return object_; }
  TIEPDFObject* operator->() const { return object_; }

 private:
  TIEPDFObject* object_ = nullptr;
};

class TIEPDFRefObject : public TIEPDFObject {
 public:
  explicit TIEPDFRefObject(int32_t ObjectNumber, int32_t Generation = 0)
      : ObjectNumber(ObjectNumber), Generation(Generation) {}
  void Write(TStream& Stream, bool& Aborting) override;  // "3 0 R"
  int32_t ObjectNumber;
  int32_t Generation;
};

class TIEPDFNumericObject : public TIEPDFObject {
 public:
  explicit TIEPDFNumericObject(double Value) : Value(Value) {}
  // The shortest decimal text that reads back as Value, "." as separator,
  // whole numbers without a fraction and never an exponent (PDF has none).
  void Write(TStream& Stream, bool& Aborting) override;
  double Value;
};

class TIEPDFBooleanObject : public TIEPDFObject {
 public:
  explicit TIEPDFBooleanObject(bool Value) : Value(Value) {}
  void Write(TStream& Stream, bool& Aborting) override;
  bool Value;
};

// A literal string. Value is UTF-8 text: ASCII text is written as it is,
// any other text as UTF-16BE after the byte order mark FE FF (PDF 1.4,
// 3.8.1 text strings); bytes that are no UTF-8 count as Windows-1252.
// Backspace, tab, line feed, form feed, carriage return, parentheses and
// the backslash are escaped.
class TIEPDFStringObject : public TIEPDFObject {
 public:
  explicit TIEPDFStringObject(std::string Value) : Value(std::move(Value)) {}
  void Write(TStream& Stream, bool& Aborting) override;
  std::string Value;
};

// A name: "/" and its bytes, those outside "!".."~", the number sign and the
// delimiters written as "#" and two upper-case hex digits (PDF 1.4, 3.2.4).
class TIEPDFNameObject : public TIEPDFObject {
 public:
  explicit TIEPDFNameObject(std::string Value) : Value(std::move(Value)) {}
  void Write(TStream& Stream, bool& Aborting) override;
  std::string Value;
};

class TIEPDFArrayObject : public TIEPDFObject {
 public:
  // "[" then every item followed by one blank, then "]": [0 0 595 842 ].
  void Write(TStream& Stream, bool& Aborting) override;
  void Add(TIEPDFObject* Item);  // ownership as TIEPDFOwnedObject
  int32_t Count() const { return int32_t(items_.size()); }
  TIEPDFObject* Item(int32_t Index) const { return items_[size_t(Index)].get(); }

 private:
  std::vector<TIEPDFOwnedObject> items_;
};

class TIEPDFDictionaryObject : public TIEPDFObject {
 public:
  // "<< ", then per entry "/" key " " value and a line feed, then ">>".
  void Write(TStream& Stream, bool& Aborting) override;
  // Appends (or, with Insert, puts at Index) an entry; ownership as
  // TIEPDFOwnedObject. Keys are not checked for repeats.
  void Add(const std::string& Key, TIEPDFObject* Value);
  void Insert(int32_t Index, const std::string& Key, TIEPDFObject* Value);
  // Replaces the value of Key (appended when absent).
  void Set(const std::string& Key, TIEPDFObject* Value);
  int32_t IndexOf(std::string_view Key) const;  // -1 when absent
  TIEPDFObject* Find(std::string_view Key) const;
  int32_t Count() const { return int32_t(entries_.size()); }
  const std::string& Key(int32_t Index) const { return entries_[size_t(Index)].first; }
  TIEPDFObject* Value(int32_t Index) const { return entries_[size_t(Index)].second.get(); }

 private:
  std::vector<std::pair<std::string, TIEPDFOwnedObject>> entries_;
};

// A stream: its dictionary (created with /Length 0 as the first entry) and
// its data. Written as the dictionary with /Length set to the data's size,
// then LF "stream" LF, the data, LF "endstream".
class TIEPDFStreamObject : public TIEPDFObject {
 public:
  TIEPDFStreamObject();
  void Write(TStream& Stream, bool& Aborting) override;
  TIEPDFDictionaryObject Dictionary;
  std::vector<uint8_t> Data;
};

namespace ie::detail::pdf {
// Writes Text through IEStreamWriteOrAbort (nothing once Aborting is set).
void writeText(TStream& Stream, bool& Aborting, std::string_view Text);
// The number as TIEPDFNumericObject writes it.
std::string numberText(double Value);
}  // namespace ie::detail::pdf
