#include "tests/imaging/formats/peak_allocation.h"

#include <atomic>

#include <cstddef>

#include "imaging/core/ravovirov.h"

// The sanitizer allocator's interface (GCC installs no header for it).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VEP_ALLOCATOR_HOOKS 1
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
int __sanitizer_get_ownership(const volatile void* p);
size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#endif

namespace vep::test {
namespace {

std::atomic<int> active{0};
std::atomic<int64_t> held{0};
std::atomic<int64_t> highest{0};

#ifdef VEP_ALLOCATOR_HOOKS
void onAllocate(const volatile void*, size_t size) {
  if (active.load(std::memory_order_relaxed) == 0) return;
  const int64_t now = held.fetch_add(int64_t(size), std::memory_order_relaxed) + int64_t(size);
  int64_t top = highest.load(std::memory_order_relaxed);
  while (now > top && !highest.compare_exchange_weak(top, now, std::memory_order_relaxed)) {
  }
}

// Called before the block is released, so its size is still known.
void onFree(const volatile void* p) {
  if (active.load(std::memory_order_relaxed) == 0 || !p) return;
  if (!__sanitizer_get_ownership(p)) return;
  held.fetch_sub(int64_t(__sanitizer_get_allocated_size(p)), std::memory_order_relaxed);
}

// The hooks stay installed for the life of the process (they cannot be
// removed); they count only while a measurement runs.
bool installHooks() { return __sanitizer_install_malloc_and_free_hooks(onAllocate, onFree) != 0; }
#endif

bool hooksInstalled() {
#ifdef VEP_ALLOCATOR_HOOKS
  static const bool installed = installHooks();
  return installed;
#else
  return false;
#endif
}

}  // namespace

bool canMeasurePeakAllocation() { return hooksInstalled(); }

PeakAllocation::PeakAllocation() {
  hooksInstalled();
  held = 0;
  highest = 0;
  ++active;
}

PeakAllocation::~PeakAllocation() { --active; }

int64_t PeakAllocation::peak() const { return highest.load(); }

BitmapsAtMost::BitmapsAtMost(int64_t bytes) {
  ie::detail::setLargestMemoryBlock(bytes);
  IEUseFileFallback = false;
  IEUseBlockAllocation = false;
}

BitmapsAtMost::~BitmapsAtMost() {
  ie::detail::setLargestMemoryBlock(-1);
  IEUseFileFallback = true;
  IEUseBlockAllocation = true;
}

}  // namespace vep::test
