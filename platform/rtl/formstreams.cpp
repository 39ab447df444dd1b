// Writing and reading the component tree of a form stream and the properties its components
// define for themselves.
#include "platform/formstreams.h"

#include <algorithm>
#include <cstring>

#include "platform/sysutils.h"

namespace {
// There is no terminating zero, so sizeof gives the four bytes that WriteRootComponent writes and
// ReadRootComponent compares.
constexpr char kSignature[4] = {'T', 'P', 'F', '0'};
// Marks an optional first header byte: high four bits F, flags in the low four. readHeader takes a
// byte with other high bits as the length of the class name.
constexpr uint8_t kPrefix = 0xF0;
// Real forms nest a few levels; the cap keeps a hostile stream from exhausting the stack.
constexpr int kMaxDepth = 200;
// Long strings are read in pieces of this size, so a length field that promises more than the
// stream holds fails at the stream's end instead of allocating what it promises.
constexpr uint64_t kReadPiece = 64 * 1024;

// The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass the
// comparison as ASCII.
bool plainAscii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return uint8_t(c) < 0x80; });
}

// The identifiers with a type byte of their own.
struct NamedValue {
  TValueType type;
  const char* ident;
};
// WriteIdent searches this table by text, ReadIdent by type byte. Matching on writing ignores
// case, so "TRUE" is stored as vaTrue and comes back as "True".
constexpr NamedValue kNamedValues[] = {{vaFalse, "False"}, {vaTrue, "True"}, {vaNil, "nil"}, {vaNull, "Null"}};
}  // namespace

// ---------------------------------------------------------------------------------------------
// Writer.

void TWriter::writeBytes(const void* Data, size_t Count) {
  if (stream_.Write(Data, int64_t(Count)) != int64_t(Count))
    throw EWriteError("Form stream: the stream took less than was written");
}

void TWriter::writeValueType(TValueType Type) {
  const uint8_t b = Type;
  writeBytes(&b, 1);
}

// One length byte, then the text, hence the limit of 255. An empty text becomes a single zero
// byte, which the format uses as an end mark for property lists and sets. What only words the
// error message.
void TWriter::writeName(const std::string& Text, const char* What) {
  if (Text.size() > 255)
    throw EWriteError(Format("Form stream: %s of %zu bytes is longer than 255", What, Text.size()));
  const uint8_t length = uint8_t(Text.size());
  writeBytes(&length, 1);
  writeBytes(Text.data(), Text.size());
}

// A component's DefineProperties serves both directions: the writer uses WriteData and HasData and
// ignores the reading procedure, while TReader::DefineProperty does the reverse.
void TWriter::DefineProperty(const std::string& Name, const TReaderProc&, const TWriterProc& WriteData,
                             bool HasData) {
  // Leaves before the name goes out, because a name without data would make the reader take the
  // following bytes as its value.
  if (!HasData || !WriteData) return;
  // An empty name would be written as the zero byte that ends the property list.
  if (Name.empty()) throw EWriteError("Form stream: a property without a name");
  writeName(Name, "a property name");
  WriteData(*this);
}

void TWriter::WriteBoolean(bool Value) { writeValueType(Value ? vaTrue : vaFalse); }

// Picks the narrowest of three sizes and writes the bytes low first. For example, 200 does not fit
// -128..127, so it goes out as vaInt16 followed by C8 00.
void TWriter::WriteInteger(int Value) {
  uint8_t b[5] = {};
  size_t n = 0;
  if (Value >= -128 && Value <= 127) {
    b[0] = vaInt8;
    n = 1;
  } else if (Value >= -32768 && Value <= 32767) {
    b[0] = vaInt16;
    n = 2;
  } else {
    b[0] = vaInt32;
    n = 4;
  }
  // Shifting the unsigned form keeps the two's complement bytes, so -2 in one byte is FE and
  // ReadInteger's signed cast restores it.
  const uint32_t u = uint32_t(Value);
  for (size_t i = 0; i < n; ++i) b[1 + i] = uint8_t(u >> (8 * i));
  writeBytes(b, 1 + n);
}

// The short form is limited to ASCII because ReadString decodes vaString as code page 1252, which
// would garble UTF-8 bytes. Longer or non-ASCII text takes a four-byte length, low byte first: "é"
// is written as vaUTF8String, 02 00 00 00, C3 A9.
void TWriter::WriteString(const std::string& Value) {
  if (Value.size() <= 255 && plainAscii(Value)) {
    writeValueType(vaString);
    writeName(Value, "a string");
    return;
  }
  if (Value.size() > UINT32_MAX) throw EWriteError(Format("Form stream: a string of %zu bytes", Value.size()));
  const uint32_t n = uint32_t(Value.size());
  const uint8_t head[5] = {vaUTF8String, uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
  writeBytes(head, sizeof head);
  writeBytes(Value.data(), Value.size());
}

void TWriter::WriteIdent(const std::string& Ident) {
  for (const NamedValue& v : kNamedValues)
    if (SameText(Ident, v.ident)) return writeValueType(v.type);
  writeValueType(vaIdent);
  writeName(Ident, "an identifier");
}

// Member names follow each other without a count, and an empty name closes the set. That is why an
// empty member is refused: ReadSet would stop there and leave the rest unread.
void TWriter::WriteSet(const std::vector<std::string>& Members) {
  writeValueType(vaSet);
  for (const std::string& m : Members) {
    if (m.empty()) throw EWriteError("Form stream: a set member without a name");
    writeName(m, "a set member");
  }
  writeName("", "a set member");
}

void TWriter::WriteListBegin() { writeValueType(vaList); }

// The reader recognises the end of a list by a zero byte, see EndOfList.
void TWriter::WriteListEnd() { writeValueType(vaNull); }

// Layout: class name, component name, properties, a zero byte, the children in this same layout, a
// zero byte. TReader::readHeader and TReader::ReadData take it apart in that order.
void TWriter::writeComponent(TComponent* Component) {
  // Looked up before anything is written for this component, so an unregistered class leaves no
  // partial record of it in the stream.
  const std::string className = RegisteredClassName(*Component);
  if (className.empty())
    throw EWriteError(Format("Form stream: the class of component '%s' is not registered", Component->Name().c_str()));
  writeName(className, "a class name");
  writeName(Component->Name(), "a component name");
  const uint8_t end = 0;
  // Set while properties and children are written, and taken off again on both the normal and the
  // throwing path.
  Component->ComponentState.Include(csWriting);
  try {
    Component->DefineProperties(*this);
    writeBytes(&end, 1);
    Component->GetChildren([this](TComponent* Child) { writeComponent(Child); }, root_);
  } catch (...) {
    Component->ComponentState.Exclude(csWriting);
    throw;
  }
  Component->ComponentState.Exclude(csWriting);
  writeBytes(&end, 1);
}

void TWriter::WriteRootComponent(TComponent* Root) {
  // Must be set before writeComponent, which hands root_ to GetChildren at each level.
  root_ = Root;
  writeBytes(kSignature, sizeof kSignature);
  writeComponent(Root);
}

// ---------------------------------------------------------------------------------------------
// Reader.

void TReader::fail(const std::string& Reason) {
  const std::string where =
      propertyOwner_ ? "property " + property_ + " of '" + propertyOwner_->Name() + "': " : std::string();
  throw EReadError(Format("Form stream: %s%s (offset %lld)", where.c_str(), Reason.c_str(),
                          (long long)stream_.Position()));
}

void TReader::InvalidValue(const std::string& Value) { fail("invalid value " + Value); }

void TReader::readBytes(void* Data, size_t Count) {
  if (stream_.Read(Data, int64_t(Count)) != int64_t(Count)) fail("the stream ends early");
}

// Grows the string piece by piece: a count of 100000 asks for 65536 bytes, then 34464. A zero
// count returns an empty string without touching the stream.
std::string TReader::readBytes(uint64_t Count) {
  std::string s;
  while (s.size() < Count) {
    const size_t piece = size_t(std::min<uint64_t>(Count - s.size(), kReadPiece));
    const size_t at = s.size();
    s.resize(at + piece);
    readBytes(s.data() + at, piece);
  }
  return s;
}

uint8_t TReader::readByte() {
  uint8_t b = 0;
  readBytes(&b, 1);
  return b;
}

// Looks one byte ahead. A zero is the end mark and is consumed; any other byte belongs to the next
// item, so the stream steps back for it to be read again.
bool TReader::endOfList() {
  uint8_t b = 0;
  if (stream_.Read(&b, 1) != 1) fail("the stream ends inside a list");
  if (b == 0) return true;
  stream_.Seek(-1, soCurrent);
  return false;
}

std::string TReader::readName() { return readBytes(uint64_t(readByte())); }

uint32_t TReader::readLength32() {
  uint8_t b[4] = {};
  readBytes(b, 4);
  return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

TValueType TReader::readValueType(const char* Expected) {
  const uint8_t type = readByte();
  // Bounds the byte before the cast, so the callers' comparisons work on a type no higher than
  // vaDouble.
  if (type > vaDouble) fail(Format("value type %u where %s belongs", type, Expected));
  return TValueType(type);
}

bool TReader::ReadBoolean() {
  const TValueType type = readValueType("a Boolean");
  if (type != vaFalse && type != vaTrue) fail(Format("value type %u where a Boolean belongs", unsigned(type)));
  return type == vaTrue;
}

int TReader::ReadInteger() {
  const TValueType type = readValueType("an integer");
  uint8_t b[4] = {};
  switch (type) {
    case vaInt8:
      readBytes(b, 1);
      return int8_t(b[0]);
    case vaInt16:
      readBytes(b, 2);
      // Joined as unsigned first, then narrowed to get the sign: FE FF gives 0xFFFE, which becomes
      // -2.
      return int16_t(uint16_t(b[0] | (b[1] << 8)));
    case vaInt32:
      readBytes(b, 4);
      return int32_t(uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24));
    default:
      fail(Format("value type %u where an integer belongs", unsigned(type)));
  }
}

// Callers get UTF-8 whatever the stored form: the two 8-bit forms are converted, and vaUTF8String
// is returned as it stands.
std::string TReader::ReadString() {
  const TValueType type = readValueType("a string");
  switch (type) {
    case vaString:  // 8-bit text of the Windows code page
      return Cp1252ToUtf8(readName());
    case vaLString:
      return Cp1252ToUtf8(readBytes(uint64_t(readLength32())));
    case vaUTF8String:
      return readBytes(uint64_t(readLength32()));
    default:
      fail(Format("value type %u where a string belongs", unsigned(type)));
  }
}

std::string TReader::ReadIdent() {
  const TValueType type = readValueType("an identifier");
  if (type == vaIdent) return readName();
  for (const NamedValue& v : kNamedValues)
    if (v.type == type) return v.ident;
  fail(Format("value type %u where an identifier belongs", unsigned(type)));
}

std::vector<std::string> TReader::ReadSet() {
  const TValueType type = readValueType("a set");
  if (type != vaSet) fail(Format("value type %u where a set belongs", unsigned(type)));
  std::vector<std::string> members;
  for (std::string m = readName(); !m.empty(); m = readName()) members.push_back(std::move(m));
  return members;
}

void TReader::ReadListBegin() {
  const TValueType type = readValueType("a list");
  if (type != vaList) fail(Format("value type %u where a list belongs", unsigned(type)));
}

bool TReader::EndOfList() { return endOfList(); }

// Runs once for each property the component defines, and only the first whose name matches
// property_ reads the data. A second match must not read, since the stream has already moved past
// the value.
void TReader::DefineProperty(const std::string& Name, const TReaderProc& ReadData, const TWriterProc&, bool) {
  if (propertyRead_ || !ReadData || !SameText(Name, property_)) return;
  propertyRead_ = true;  // before the call: a definition that raises has still taken it
  ReadData(*this);
}

// Lets the component find the property itself: DefineProperties calls back into DefineProperty,
// which sets propertyRead_. An unknown name is an error because its data has no known length to
// skip. After a throw, ReadRootComponent clears propertyOwner_.
void TReader::readProperty(TComponent* Instance, const std::string& Name) {
  property_ = Name;
  propertyOwner_ = Instance;
  propertyRead_ = false;
  Instance->DefineProperties(*this);
  if (!propertyRead_) fail("the component stores no property of that name");
  propertyOwner_ = nullptr;
  property_.clear();
}

// Reads what follows a header: properties up to an empty name, then children up to a zero byte.
// parent_ is put back on both paths because readComponent, one level up, still needs its own
// parent for SetChildOrder.
void TReader::ReadData(TComponent* Instance) {
  for (std::string property = readName(); !property.empty(); property = readName()) readProperty(Instance, property);
  TComponent* const outer = parent_;
  parent_ = Instance;
  try {
    while (!endOfList()) readComponent();
  } catch (...) {
    parent_ = outer;
    throw;
  }
  parent_ = outer;
}

// A first byte of 05 is the length of a five-byte class name, so the stream steps back and
// readName reads it again. With the prefix, the position follows only if ffChildPos is set.
TReader::Header TReader::readHeader() {
  Header h;
  uint8_t first = readByte();
  if ((first & 0xF0) == kPrefix) {
    h.flags.Bits = first & 0x0F;
    if (h.flags.Contains(ffChildPos)) h.position = ReadInteger();
  } else {
    stream_.Seek(-1, soCurrent);
  }
  h.className = readName();
  if (h.className.empty()) fail("a component without a class name");
  h.name = readName();
  return h;
}

TComponent* TReader::readComponent() {
  if (++depth_ > kMaxDepth) fail(Format("components nested deeper than %d levels", kMaxDepth));
  const Header h = readHeader();
  TComponent* c = FindClass(h.className)(root_);
  // Marks where this component's entries begin. On failure they are cut from loaded_ before the
  // delete, so the cleanup in ReadRootComponent does not touch freed components.
  const size_t firstLoaded = loaded_.size();
  try {
    c->ComponentState.Include(csLoading).Include(csReading);
    // Added before its children are read, so parents precede their children in loaded_ and in the
    // later Loaded calls.
    loaded_.push_back(c);
    c->SetName(h.name);
    c->ReadState(*this);
    c->ComponentState.Exclude(csReading);
    // parent_ is the enclosing component again here, since ReadData has restored it.
    if (h.flags.Contains(ffChildPos) && parent_) parent_->SetChildOrder(c, h.position);
  } catch (...) {
    // What was read for it goes with it (its controls are its children, the rest are Root's).
    loaded_.resize(firstLoaded);
    delete c;
    --depth_;
    throw;
  }
  --depth_;
  return c;
}

// Clears what an earlier read may have left, reads the tree into the existing Root, and calls
// Loaded only once the entire tree is there. If reading throws, the components still listed lose
// their loading flags and get no Loaded call.
void TReader::ReadRootComponent(TComponent* Root) {
  root_ = Root;
  parent_ = nullptr;
  loaded_.clear();
  depth_ = 0;
  propertyOwner_ = nullptr;
  try {
    char signature[sizeof kSignature] = {};
    readBytes(signature, sizeof signature);
    if (std::memcmp(signature, kSignature, sizeof signature) != 0) fail("not a form stream (no TPF0 signature)");
    readHeader();  // the root exists; its class and name stay as they are
    Root->ComponentState.Include(csLoading).Include(csReading);
    loaded_.push_back(Root);
    Root->ReadState(*this);
  } catch (...) {
    for (TComponent* c : loaded_) c->ComponentState.Exclude(csLoading).Exclude(csReading);
    Root->ComponentState.Exclude(csLoading).Exclude(csReading);
    loaded_.clear();
    propertyOwner_ = nullptr;
    throw;
  }
  // Taken into a local so the loop does not depend on loaded_, which a Loaded handler could change
  // by reading again with this reader.
  const std::vector<TComponent*> loaded = std::move(loaded_);
  loaded_.clear();
  for (TComponent* c : loaded) {
    c->ComponentState.Exclude(csReading);
    c->Loaded();
  }
}
