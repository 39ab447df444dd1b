// The data elements a DICOM reader met, in file order, each with its value
// bytes and a zero byte after them so that a text value reads as a string.
#include <cstring>

#include "imaging/io/iemetadata.h"

namespace {
void setVR(TIEDICOMTags::TIEDICOMTag& tag, const std::string& VR) {
  if (VR.size() == 2) {
    tag.VR[0] = VR[0];
    tag.VR[1] = VR[1];
  }
}
}  // namespace

int32_t TIEDICOMTags::AddTag(uint16_t Group, uint16_t Element, const std::string& VR, const void* Data,
                             int32_t DataLength) {
  TIEDICOMTag tag;
  tag.Group = Group;
  tag.Element = Element;
  setVR(tag, VR);
  // A length without bytes behind it stores nothing rather than reading past them.
  if (DataLength > 0 && Data) {
    tag.DataLength = DataLength;
    tag.block.resize(size_t(DataLength) + 1, 0);
    std::memcpy(tag.block.data(), Data, size_t(DataLength));
  }
  tags_.push_back(std::move(tag));
  return Count() - 1;
}

int32_t TIEDICOMTags::AddTag(uint16_t Group, uint16_t Element, const std::string& VR, std::vector<uint8_t>&& Data) {
  TIEDICOMTag tag;
  tag.Group = Group;
  tag.Element = Element;
  setVR(tag, VR);
  if (!Data.empty() && Data.size() < size_t(INT32_MAX)) {
    tag.DataLength = int32_t(Data.size());
    tag.block = std::move(Data);
    tag.block.push_back(0);
  }
  tags_.push_back(std::move(tag));
  return Count() - 1;
}

void TIEDICOMTags::Assign(const TIEDICOMTags* Source) {
  if (!Source || Source == this) return;
  tags_ = Source->tags_;
}
