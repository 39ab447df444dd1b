#pragma once
// Form-stream bytes built piece by piece, for the tests of the stream and of what components
// store in it.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/formstreams.h"

namespace vep::test {

struct FormBytes {
  std::vector<uint8_t> b{'T', 'P', 'F', '0'};
  FormBytes& raw(std::initializer_list<uint8_t> bytes) {
    b.insert(b.end(), bytes);
    return *this;
  }
  // A length byte and the text: class, component, property and set member names.
  FormBytes& name(const std::string& s) {
    b.push_back(uint8_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  // A component's header and its empty property list; its children and end marker follow.
  FormBytes& open(const std::string& cls, const std::string& nm) { return name(cls).name(nm).raw({0}); }
  FormBytes& end() { return raw({0}); }
  // Values, each behind its type byte.
  FormBytes& ident(const std::string& s) { return raw({7}).name(s); }
  FormBytes& set(std::initializer_list<std::string> members) {
    raw({11});
    for (const std::string& m : members) name(m);
    return end();
  }
  FormBytes& cut(size_t n) {
    b.resize(b.size() - n);
    return *this;
  }
};

// Reads Bytes into Root; the text of the EReadError that raises, or "read" when it reads.
inline std::string readError(const std::vector<uint8_t>& Bytes, TComponent& Root) {
  TBytesStream in(Bytes.data(), int64_t(Bytes.size()));
  try {
    TReader(in).ReadRootComponent(&Root);
  } catch (const EReadError& e) {
    return e.Message;
  }
  return "read";
}

}  // namespace vep::test
