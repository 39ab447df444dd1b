#pragma once
// How a program's freed memory is kept for reuse.
#include <cstddef>

namespace vep::detail {
// Makes the process keep memory it frees for its next allocations (up to 32 MiB a block, 128 MiB
// kept at most) instead of handing it back to the system at once. A program that works through
// many pictures otherwise gets fresh pages, which the system must clear, for every one of them
// (the JPEG library's coefficient arrays of each lossless turn, for instance). Larger blocks, such
// as the pixels of a big picture, still go back when freed. Called once, at the program's start.
void keepFreedMemoryForReuse();
// Gives the heap room for about Bytes of allocations to come, its pages given their memory in one
// call: a caller about to make many small allocations (a scan's rows and their texts) then takes no
// fault at the first write to each page (a trip through the system, dearer under a hypervisor). Only
// where freed memory is kept for reuse; elsewhere the room would go straight back to the system.
void prepareHeap(size_t Bytes);
}  // namespace vep::detail
