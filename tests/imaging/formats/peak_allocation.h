#pragma once
// The most heap memory a piece of code holds at once, measured inside the
// test process through the sanitizer allocator's hooks (ASan, TSan): every
// block allocated or freed while a PeakAllocation lives is counted by its
// real size. Builds without a sanitizer cannot measure.
#include <cstdint>

namespace vep::test {

// True when this build can measure (a sanitizer allocator is linked in).
bool canMeasurePeakAllocation();

class PeakAllocation {
 public:
  PeakAllocation();
  ~PeakAllocation();
  PeakAllocation(const PeakAllocation&) = delete;
  PeakAllocation& operator=(const PeakAllocation&) = delete;
  // Bytes above what was held at the start, at their highest so far.
  int64_t peak() const;
};

// Large bitmaps take their pixels from mappings of their own, which the heap
// does not see: while it lives, a bitmap larger than the bound cannot be
// allocated at all (no table of blocks, no file), so a reader that tries
// fails with another reason.
class BitmapsAtMost {
 public:
  explicit BitmapsAtMost(int64_t bytes);
  ~BitmapsAtMost();
  BitmapsAtMost(const BitmapsAtMost&) = delete;
  BitmapsAtMost& operator=(const BitmapsAtMost&) = delete;
};

}  // namespace vep::test
