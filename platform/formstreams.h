#pragma once
// Form streams: the binary description of a form's component tree that a writer stores and a
// reader turns back into components, creating each by the name its class is registered under.
//
// Layout, as the class library's binary form resources have it:
//   "TPF0", then the root component. A component is
//     an optional prefix byte 0xF0 | flags (1 inherited, 2 child position, 4 inline), followed
//       by the child position as an integer value when flag 2 is set;
//     its class name and its name, each a length byte and that many bytes;
//     its property list: each property a name (length byte and bytes) and one value, the list
//       ended by an empty name;
//     its children, each a component, ended by a zero byte.
//   A value is a type byte (TValueType) and its data: integers signed little-endian in 1, 2 or 4
//   bytes; strings a length (1 byte for vaString, 4 bytes little-endian for vaLString and
//   vaUTF8String) and that many bytes; identifiers a length byte and the name; a set the names
//   of its members, each a length byte and the name, ended by an empty name; a list its values
//   ended by vaNull. False, True, nil and Null have a type byte of their own and no data.
//
// Only the properties a component defines for itself through DefineProperties are streamed:
// published properties are not reachable by name in our component model. A stream that holds
// any other property is refused with the property's name rather than read in part.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/classes.h"
#include "platform/streams.h"

enum TFilerFlag { ffInherited, ffChildPos, ffInline };
using TFilerFlags = EnumSet<TFilerFlag>;

// Type byte of a value. The kinds not listed in the layout above (reals, binary data,
// collections, dates, 64-bit integers, UTF-16 strings) are refused when met.
enum TValueType : uint8_t {
  vaNull, vaList, vaInt8, vaInt16, vaInt32, vaExtended, vaString, vaIdent, vaFalse, vaTrue, vaBinary, vaSet,
  vaLString, vaNil, vaCollection, vaSingle, vaCurrency, vaDate, vaWString, vaInt64, vaUTF8String, vaDouble
};

class TReader;
class TWriter;
using TReaderProc = std::function<void(TReader& Reader)>;
using TWriterProc = std::function<void(TWriter& Writer)>;

// What a reader and a writer have in common: the component tree's root, and the definition of a
// component's own stored properties (TPersistent::DefineProperties calls DefineProperty once for
// each of them).
class TFiler : public TObject {
 public:
  // A reader calls ReadData when the property being read is Name (compared without case); a
  // writer writes Name and calls WriteData when HasData is true. Either procedure may be empty:
  // a property without a writer is read (and dropped or applied) but never written.
  virtual void DefineProperty(const std::string& Name, const TReaderProc& ReadData, const TWriterProc& WriteData,
                              bool HasData) = 0;
  TComponent* Root() const { return root_; }

 protected:
  TComponent* root_ = nullptr;
};

class TWriter : public TFiler {
 public:
  explicit TWriter(TStream& Stream) : stream_(Stream) {}
  // Writes Root and every component below it: each component's own properties, then its
  // children as its GetChildren gives them. Raises EWriteError when a component's class is not
  // registered, a name is longer than 255 bytes, or the stream takes less than is written.
  void WriteRootComponent(TComponent* Root);

  void DefineProperty(const std::string& Name, const TReaderProc& ReadData, const TWriterProc& WriteData,
                      bool HasData) override;
  // One value each. Integers take the smallest of the three sizes that holds them; strings are
  // vaString when they are plain ASCII of at most 255 bytes, else vaUTF8String; the identifiers
  // False, True, nil and Null take their own type byte.
  void WriteBoolean(bool Value);
  void WriteInteger(int Value);
  void WriteString(const std::string& Value);
  void WriteIdent(const std::string& Ident);
  void WriteSet(const std::vector<std::string>& Members);
  void WriteListBegin();
  void WriteListEnd();

 private:
  void writeComponent(TComponent* Component);
  void writeName(const std::string& Text, const char* What);
  void writeValueType(TValueType Type);
  void writeBytes(const void* Data, size_t Count);
  TStream& stream_;
};

class TReader : public TFiler {
 public:
  explicit TReader(TStream& Stream) : stream_(Stream) {}
  // Reads the stream into Root, which exists already (its class name in the stream is not
  // checked). Every other component is created from its registered class with Root as owner,
  // read in stream order, and when the whole stream has been read each component read hears
  // Loaded, Root first. While reading they are csLoading and csReading.
  // Raises EReadError with the reason and offset for a malformed stream or a property the
  // component does not define, EClassNotFound for a class that is not registered, and whatever
  // a component raises; the components created for the failing one are freed, and those read
  // before it stay, no longer loading.
  void ReadRootComponent(TComponent* Root);
  TComponent* Owner() const { return root_; }
  // The component whose children are being read: the parent of a control read now.
  TComponent* Parent() const { return parent_; }
  // Reads Instance's property list and its children; TComponent::ReadState calls it.
  void ReadData(TComponent* Instance);

  void DefineProperty(const std::string& Name, const TReaderProc& ReadData, const TWriterProc& WriteData,
                      bool HasData) override;
  // One value each; a value of another kind raises EReadError naming the kind found.
  bool ReadBoolean();
  int ReadInteger();
  std::string ReadString();
  // An identifier; False, True, nil and Null come back as those words.
  std::string ReadIdent();
  // The names of a set's members, in stream order.
  std::vector<std::string> ReadSet();
  void ReadListBegin();
  // True (and the end marker read) at the end of a list.
  bool EndOfList();
  // Refuses the value just read for the current property, naming it.
  [[noreturn]] void InvalidValue(const std::string& Value);

 private:
  struct Header {
    TFilerFlags flags;
    int position = -1;
    std::string className;
    std::string name;
  };
  Header readHeader();
  TComponent* readComponent();
  void readProperty(TComponent* Instance, const std::string& Name);
  uint8_t readByte();
  bool endOfList();
  std::string readName();
  std::string readBytes(uint64_t Count);
  uint32_t readLength32();
  TValueType readValueType(const char* Expected);
  void readBytes(void* Data, size_t Count);
  [[noreturn]] void fail(const std::string& Reason);
  TStream& stream_;
  TComponent* parent_ = nullptr;
  std::vector<TComponent*> loaded_;
  int depth_ = 0;
  // The property being read and whether a definition has taken it.
  std::string property_;
  TComponent* propertyOwner_ = nullptr;
  bool propertyRead_ = false;
};
