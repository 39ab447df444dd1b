#pragma once
// Records built in memory, then written to a stream in one piece (layer
// records, selections, layer files).
#include <cstdint>
#include <cstring>
#include <vector>

namespace ie::detail {

// Little-endian fields collected for one write.
class RecordWriter {
 public:
  template <class T>
  void put(const T& v) {
    // Grown first and copied into: GCC 12's overflow warning misreads an insert from a small array.
    const size_t at = bytes.size();
    bytes.resize(at + sizeof(T));
    std::memcpy(bytes.data() + at, &v, sizeof(T));
  }
  void raw(const void* p, size_t n) {
    auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
  void zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
  std::vector<uint8_t> bytes;
};

}  // namespace ie::detail
