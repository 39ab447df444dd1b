#pragma once
// How a program's freed memory is kept for reuse.

namespace vep::detail {
// Makes the process keep memory it frees for its next allocations (up to 32 MiB a block, 128 MiB
// kept at most) instead of handing it back to the system at once. A program that works through
// many pictures otherwise gets fresh pages, which the system must clear, for every one of them
// (the JPEG library's coefficient arrays of each lossless turn, for instance). Larger blocks, such
// as the pixels of a big picture, still go back when freed. Called once, at the program's start.
void keepFreedMemoryForReuse();
}  // namespace vep::detail
