#pragma once
// Samples of 16, 32 and 64 bits read and written where rows put them: a row of an odd width
// leaves them at any address, where only a byte copy is defined behaviour.
#include <cstdint>
#include <cstring>

namespace ie::detail {

template <class T>
T load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
void store(uint8_t* p, const T& v) {
  std::memcpy(p, &v, sizeof v);
}

}  // namespace ie::detail
