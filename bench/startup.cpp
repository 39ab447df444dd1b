// The program's own writable data (its initialised tables and its zeroed statics) gets its pages in one
// call as the program starts, before the libraries' static set-up writes to them: one trip into the
// system instead of a fault at the first write to each page, which under a hypervisor costs tens of
// microseconds. Part of the start-up that every whole-process figure counts.
#include <link.h>

#include <algorithm>
#include <cstdint>

#include "platform/sysutils.h"

namespace {
int populateProgramData(dl_phdr_info* info, size_t, void*) {
  uintptr_t readOnlyEnd = 0;  // the part the loader turns read-only after relocating it
  for (int i = 0; i < info->dlpi_phnum; ++i)
    if (info->dlpi_phdr[i].p_type == PT_GNU_RELRO)
      readOnlyEnd = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr + info->dlpi_phdr[i].p_memsz;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_W)) continue;
    const uintptr_t from = std::max<uintptr_t>(info->dlpi_addr + segment.p_vaddr, readOnlyEnd);
    const uintptr_t to = info->dlpi_addr + segment.p_vaddr + segment.p_memsz;
    if (to > from) vep::detail::populatePages(reinterpret_cast<void*>(from), int64_t(to - from));
  }
  return 1;  // the first object is the program itself; the libraries are left alone
}

// Ahead of the ordinary static objects of the program and its libraries.
[[gnu::constructor(101)]] void populateProgramDataAtStart() { ::dl_iterate_phdr(populateProgramData, nullptr); }
}  // namespace
