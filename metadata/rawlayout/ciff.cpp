// Canon's CRW files: a CIFF heap of records. The header gives the byte order ("II"/"MM"), its own
// length and "HEAPCCDR"; the root heap runs from there to the file's end. A heap's last four bytes
// give its directory's offset from the heap's start; the directory is a 16-bit count and 10-byte
// entries (16-bit type, 32-bit size, 32-bit offset from the heap's start). The type's top two bits
// say where the data lies (00 in the heap, 01 in the entry's own eight bytes), bits 11 to 13 its
// kind (5 and 6: a heap of its own). The directories come last: the image data before them is
// never read.
#include <algorithm>
#include <cstring>
#include <vector>

#include "metadata/rawlayout.h"
#include "metadata/rawlayout/internal.h"

namespace vep::meta::raw {

namespace {

constexpr int kMaxDepth = 8;
constexpr int kMaxHeaps = 64;
constexpr int kMaxEntries = 8192;

// Record types (data kind and number, without the location bits).
constexpr uint16_t kTimeStamp = 0x180E;   // seconds, time zone code, time zone information
constexpr uint16_t kMakeModel = 0x080A;   // make, a zero, model, a zero

class CiffWalk {
 public:
  CiffWalk(Source& in, bool be) : in_(in), be_(be) {}

  // Walks the heap at [Start, End), and the heaps inside it.
  bool heap(uint64_t start, uint64_t end, int depth) {
    if (depth > kMaxDepth) return in_.fail("heaps nested more than %d deep", kMaxDepth);
    if (++heaps_ > kMaxHeaps) return in_.fail("more than %d heaps", kMaxHeaps);
    const uint64_t size = end - start;
    if (size < 6) return in_.fail("the heap at offset %llu is %llu bytes long", (unsigned long long)start, (unsigned long long)size);
    uint32_t dirOffset = 0;
    if (!in_.u32(end - 4, be_, dirOffset, "a heap's directory offset")) return false;
    uint16_t count = 0;
    if (dirOffset > size - 6 || !in_.u16(start + dirOffset, be_, count, "a heap's entry count"))
      return in_.out().Why.empty() ? in_.fail("the heap at offset %llu names its directory at %u, outside its %llu bytes",
                                              (unsigned long long)start, dirOffset, (unsigned long long)size)
                                   : false;
    const uint64_t entriesAt = start + dirOffset + 2;
    if (uint64_t(count) * 10 > end - 4 - entriesAt)
      return in_.fail("the heap at offset %llu has %u entries, more than its directory holds", (unsigned long long)start, count);
    if ((entries_ += count) > kMaxEntries) return in_.fail("more than %d entries", kMaxEntries);
    std::vector<uint8_t> dir;
    if (!in_.bytes(entriesAt, size_t(count) * 10, dir, "a heap's directory")) return false;
    bool ok = true;
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* e = dir.data() + 10 * i;
      const uint16_t type = getU16(e, be_);
      const uint16_t record = type & 0x3FFF;
      uint64_t dataAt = 0, dataSize = 0;
      if ((type & 0xC000) == 0x4000) {  // in the entry itself
        dataAt = entriesAt + 10 * i + 2;
        dataSize = 8;
      } else if ((type & 0xC000) == 0) {
        dataAt = start + getU32(e + 6, be_);
        dataSize = getU32(e + 2, be_);
        if (getU32(e + 6, be_) > size || dataSize > size - getU32(e + 6, be_)) {
          // Only the records read here must lie inside their heap; the others are never followed.
          if (wanted(record)) ok = in_.fail("record 0x%04X (%llu bytes at offset %llu) runs outside its heap", record,
                                            (unsigned long long)dataSize, (unsigned long long)dataAt);
          continue;
        }
      } else {
        continue;
      }
      const uint16_t kind = record & 0x3800;
      if ((kind == 0x2800 || kind == 0x3000) && (type & 0xC000) == 0) {
        // A heap inside this one: strictly smaller, so that no chain of heaps leads back to itself.
        if (dataSize >= size) {
          ok = in_.fail("the heap at offset %llu holds itself", (unsigned long long)start);
          continue;
        }
        ok = heap(dataAt, dataAt + dataSize, depth + 1) && ok;
      } else if (record == kTimeStamp && dataSize >= 4) {
        uint32_t seconds = 0;
        if (!in_.u32(dataAt, be_, seconds, "the time stamp")) {
          ok = false;
          continue;
        }
        TRawLayout& out = in_.out();
        out.DateText = RawSecondsToDateText(seconds);
        out.Dates.push_back({TRawDateField::Encoding::CiffSeconds, dataAt, 4, be_, "CRW time stamp"});
      } else if (record == kMakeModel && dataSize >= 2) {
        std::vector<uint8_t> text;
        if (!in_.bytes(dataAt, size_t(std::min<uint64_t>(dataSize, 256)), text, "the make and model")) {
          ok = false;
          continue;
        }
        const char* p = reinterpret_cast<const char*>(text.data());
        const size_t makeLength = strnlen(p, text.size());
        TRawLayout& out = in_.out();
        out.Make.assign(p, makeLength);
        if (makeLength + 1 < text.size()) out.Model.assign(p + makeLength + 1, strnlen(p + makeLength + 1, text.size() - makeLength - 1));
      }
    }
    return ok;
  }

 private:
  static bool wanted(uint16_t record) {
    return record == kTimeStamp || record == kMakeModel || (record & 0x3800) == 0x2800 || (record & 0x3800) == 0x3000;
  }

  Source& in_;
  bool be_;
  int heaps_ = 0, entries_ = 0;
};

}  // namespace

bool locateCiff(Source& in, bool be) {
  uint32_t headerLength = 0;
  if (!in.u32(2, be, headerLength, "the header's length")) return false;
  if (headerLength < 14 || headerLength >= in.size())
    return in.fail("a header of %u bytes in a file of %llu", headerLength, (unsigned long long)in.size());
  CiffWalk walk(in, be);
  const bool ok = walk.heap(headerLength, in.size(), 0);
  if (ok && in.out().Dates.empty()) return in.fail("no time stamp record");
  return ok;
}

}  // namespace vep::meta::raw
