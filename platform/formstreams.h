#pragma once
// Form streams: the binary description of a form's component tree that a writer stores and a
// reader turns back into components, creating each by the name its class is registered under.
//
// Layout, as the class library's binary form resources have it:
//   "TPF0", then the root component. A component is
//     an optional prefix byte 0xF0 | flags (1 inherited, 2 child position, 4 inline), followed
//       by the child position as an integer value when flag 2 is set;
//     its class name and its name, each a length byte and that many bytes;
//     its property list, ended by an empty name;
//     its children, each a component, ended by a zero byte.
//   An integer value is a type byte (2: 8 bits, 3: 16 bits, 4: 32 bits) and the signed
//   little-endian number.
// The layer stores the component tree only: a property list is always empty, and a stream
// that holds a property is refused with the property's name rather than read in part.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/classes.h"
#include "platform/streams.h"

enum TFilerFlag { ffInherited, ffChildPos, ffInline };
using TFilerFlags = EnumSet<TFilerFlag>;

class TWriter : public TObject {
 public:
  explicit TWriter(TStream& Stream) : stream_(Stream) {}
  // Writes Root and every component below it, each component's children as its GetChildren
  // gives them. Raises EWriteError when a component's class is not registered, a name is
  // longer than 255 bytes, or the stream takes less than is written.
  void WriteRootComponent(TComponent* Root);
  TComponent* Root() const { return root_; }

 private:
  void writeComponent(TComponent* Component);
  void writeName(const std::string& Text, const char* What);
  void writeBytes(const void* Data, size_t Count);
  TStream& stream_;
  TComponent* root_ = nullptr;
};

class TReader : public TObject {
 public:
  explicit TReader(TStream& Stream) : stream_(Stream) {}
  // Reads the stream into Root, which exists already (its class name in the stream is not
  // checked). Every other component is created from its registered class with Root as owner,
  // read in stream order, and when the whole stream has been read each component read hears
  // Loaded, Root first. While reading they are csLoading and csReading.
  // Raises EReadError with the reason and offset for a malformed stream, EClassNotFound for a
  // class that is not registered, and whatever a component raises; the components created for
  // the failing one are freed, and those read before it stay, no longer loading.
  void ReadRootComponent(TComponent* Root);
  TComponent* Root() const { return root_; }
  TComponent* Owner() const { return root_; }
  // The component whose children are being read: the parent of a control read now.
  TComponent* Parent() const { return parent_; }
  // Reads Instance's property list and its children; TComponent::ReadState calls it.
  void ReadData(TComponent* Instance);

 private:
  struct Header {
    TFilerFlags flags;
    int position = -1;
    std::string className;
    std::string name;
  };
  Header readHeader();
  TComponent* readComponent();
  uint8_t readByte();
  bool endOfList();
  std::string readName();
  int readInteger();
  void readBytes(void* Data, size_t Count);
  [[noreturn]] void fail(const std::string& Reason);
  TStream& stream_;
  TComponent* root_ = nullptr;
  TComponent* parent_ = nullptr;
  std::vector<TComponent*> loaded_;
  int depth_ = 0;
};
