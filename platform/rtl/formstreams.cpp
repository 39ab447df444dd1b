// Writing and reading the component tree of a form stream.
#include "platform/formstreams.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr char kSignature[4] = {'T', 'P', 'F', '0'};
constexpr uint8_t kPrefix = 0xF0;
constexpr uint8_t kInt8 = 2, kInt16 = 3, kInt32 = 4;
// Real forms nest a few levels; the cap keeps a hostile stream from exhausting the stack.
constexpr int kMaxDepth = 200;
}  // namespace

// ---------------------------------------------------------------------------------------------
// Writer.

void TWriter::writeBytes(const void* Data, size_t Count) {
  if (stream_.Write(Data, int64_t(Count)) != int64_t(Count))
    throw EWriteError("Form stream: the stream took less than was written");
}

void TWriter::writeName(const std::string& Text, const char* What) {
  if (Text.size() > 255)
    throw EWriteError(Format("Form stream: %s of %zu bytes is longer than 255", What, Text.size()));
  const uint8_t length = uint8_t(Text.size());
  writeBytes(&length, 1);
  writeBytes(Text.data(), Text.size());
}

void TWriter::writeComponent(TComponent* Component) {
  const std::string className = RegisteredClassName(*Component);
  if (className.empty())
    throw EWriteError(Format("Form stream: the class of component '%s' is not registered", Component->Name().c_str()));
  writeName(className, "a class name");
  writeName(Component->Name(), "a component name");
  const uint8_t end = 0;
  writeBytes(&end, 1);  // no properties
  Component->ComponentState.Include(csWriting);
  try {
    Component->GetChildren([this](TComponent* Child) { writeComponent(Child); }, root_);
  } catch (...) {
    Component->ComponentState.Exclude(csWriting);
    throw;
  }
  Component->ComponentState.Exclude(csWriting);
  writeBytes(&end, 1);
}

void TWriter::WriteRootComponent(TComponent* Root) {
  root_ = Root;
  writeBytes(kSignature, sizeof kSignature);
  writeComponent(Root);
}

// ---------------------------------------------------------------------------------------------
// Reader.

void TReader::fail(const std::string& Reason) {
  throw EReadError(Format("Form stream: %s (offset %lld)", Reason.c_str(), (long long)stream_.Position()));
}

void TReader::readBytes(void* Data, size_t Count) {
  if (stream_.Read(Data, int64_t(Count)) != int64_t(Count)) fail("the stream ends early");
}

uint8_t TReader::readByte() {
  uint8_t b = 0;
  readBytes(&b, 1);
  return b;
}

bool TReader::endOfList() {
  uint8_t b = 0;
  if (stream_.Read(&b, 1) != 1) fail("the stream ends inside a list");
  if (b == 0) return true;
  stream_.Seek(-1, soCurrent);
  return false;
}

std::string TReader::readName() {
  std::string s(readByte(), '\0');
  if (!s.empty()) readBytes(s.data(), s.size());
  return s;
}

int TReader::readInteger() {
  const uint8_t type = readByte();
  uint8_t b[4] = {};
  switch (type) {
    case kInt8:
      readBytes(b, 1);
      return int8_t(b[0]);
    case kInt16:
      readBytes(b, 2);
      return int16_t(uint16_t(b[0] | (b[1] << 8)));
    case kInt32:
      readBytes(b, 4);
      return int32_t(uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24));
    default:
      fail(Format("value type %u where an integer belongs", type));
  }
}

TReader::Header TReader::readHeader() {
  Header h;
  uint8_t first = readByte();
  if ((first & 0xF0) == kPrefix) {
    h.flags.Bits = first & 0x0F;
    if (h.flags.Contains(ffChildPos)) h.position = readInteger();
  } else {
    stream_.Seek(-1, soCurrent);
  }
  h.className = readName();
  if (h.className.empty()) fail("a component without a class name");
  h.name = readName();
  return h;
}

void TReader::ReadData(TComponent* Instance) {
  const std::string property = readName();
  if (!property.empty())
    fail("property " + property + " of '" + Instance->Name() + "': this layer's form streams hold no properties");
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

TComponent* TReader::readComponent() {
  if (++depth_ > kMaxDepth) fail(Format("components nested deeper than %d levels", kMaxDepth));
  const Header h = readHeader();
  TComponent* c = FindClass(h.className)(root_);
  const size_t firstLoaded = loaded_.size();
  try {
    c->ComponentState.Include(csLoading).Include(csReading);
    loaded_.push_back(c);
    c->SetName(h.name);
    c->ReadState(*this);
    c->ComponentState.Exclude(csReading);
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

void TReader::ReadRootComponent(TComponent* Root) {
  root_ = Root;
  parent_ = nullptr;
  loaded_.clear();
  depth_ = 0;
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
    throw;
  }
  const std::vector<TComponent*> loaded = std::move(loaded_);
  loaded_.clear();
  for (TComponent* c : loaded) {
    c->ComponentState.Exclude(csReading);
    c->Loaded();
  }
}
