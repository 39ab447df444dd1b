// Stand-in metadata containers that keep their bytes (see pending_containers.h).
#include "imaging/io/ioparams/pending_containers.h"

#include <cstring>

namespace {
// A null pointer or a size of zero or less gives an empty vector, and memcpy is then skipped.
std::vector<uint8_t> copyBytes(const void* Data, int32_t Size) {
  std::vector<uint8_t> v(Data && Size > 0 ? size_t(Size) : 0);
  if (!v.empty()) std::memcpy(v.data(), Data, v.size());
  return v;
}
}  // namespace

void TIEICC::Clear() {
  data_.clear();
  Converted = false;
}

void TIEICC::Assign(const TIEICC* Source) {
  if (!Source || Source == this) return;
  // Also resets Converted, so the copied profile counts as not yet applied even if the source's
  // was.
  Clear();
  data_ = Source->data_;
}

void TIEICC::LoadFromBuffer(const void* Data, int32_t Size) {
  Clear();
  data_ = copyBytes(Data, Size);
}

// Drops any profile held before, so ProfileData returns null afterwards.
void TIEICC::LoadSRGB() { Clear(); }

void TIEImagingAnnot::Assign(const TIEImagingAnnot* Source) {
  if (!Source || Source == this) return;
  // parent_ is left alone: the copy stays with its own parameter record.
  data_ = Source->data_;
}

void TIEImagingAnnot::LoadFromBuffer(const void* Data, int32_t Size) { data_ = copyBytes(Data, Size); }

int32_t TIEDICOMTags::AddTag(uint16_t Group, uint16_t Element, const std::string& VR, const void* Data,
                             int32_t DataLength) {
  TIEDICOMTag tag;
  tag.Group = Group;
  tag.Element = Element;
  // A VR of any other length leaves both bytes zero.
  if (VR.size() == 2) {
    tag.VR[0] = VR[0];
    tag.VR[1] = VR[1];
  }
  tag.Data = copyBytes(Data, DataLength);
  // Appended without a search, so a repeated group and element gets a second entry.
  tags_.push_back(std::move(tag));
  return Count() - 1;
}

void TIEDICOMTags::Assign(const TIEDICOMTags* Source) {
  if (!Source || Source == this) return;
  tags_ = Source->tags_;
}
