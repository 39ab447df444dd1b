#pragma once
// Shared between the dataset reader and the list object of the IPTC unit.
#include <string>

namespace vep::iptc::detail {

// Takes the segment as the process-wide copy and returns the 1-based position of
// the first dataset's record-number byte (past the end when there is none).
int firstDatasetPosition(const std::string& segment);

// Whether a dataset header may still start at this position of the copy.
bool morePositions(int position);

}  // namespace vep::iptc::detail
