#pragma once
// Shared by the files of the transition engine.
#include <cstdint>
#include <vector>

namespace ie::detail {
// Copies rowBytes of every row of from into the same row of to.
void copyFrameRows(const std::vector<uint8_t*>& to, const std::vector<uint8_t*>& from, int rowBytes);
}  // namespace ie::detail
