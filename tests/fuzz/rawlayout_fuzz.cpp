// libFuzzer entry: the raw layout walk over one memory buffer, for the facts and for every date field.
#include <algorithm>
#include <cstring>

#include "metadata/rawlayout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (TRawWanted wanted : {TRawWanted::Facts, TRawWanted::Checked, TRawWanted::Everything}) {
    TRawLayout out;
    LocateRawLayout(
        [&](uint64_t offset, void* buffer, size_t count) -> int64_t {
          if (offset > size || count > size - offset) __builtin_trap();  // a read outside the file
          std::memcpy(buffer, data + offset, count);
          return int64_t(count);
        },
        size, out, wanted);
  }
  return 0;
}
