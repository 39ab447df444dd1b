#pragma once
// Metadata containers of the parameter record whose own units are not part of
// the library yet: ICC profiles, imaging annotations and DICOM elements. Each
// keeps the bytes it is given, so that nothing a reader hands over is lost
// before the real container arrives; each moves to its unit when that is written.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/classes.h"
#include "platform/streams.h"

// One ICC profile. Without a colour-management module no profile opens, so
// IsValid stays false and callers take their formula paths.
class TIEICC : public TObject {
 public:
  void Clear();
  void Assign(const TIEICC* Source);  // the profile bytes only
  void LoadFromBuffer(const void* Data, int32_t Size);
  void LoadSRGB();  // no module to open it with: stays invalid
  bool IsValid() const { return false; }
  const uint8_t* ProfileData() const { return data_.empty() ? nullptr : data_.data(); }
  int32_t ProfileSize() const { return int32_t(data_.size()); }
  bool Converted = false;  // set once the profile was applied to the pixels

 private:
  std::vector<uint8_t> data_;
};

class TIOParamsVals;

// The imaging annotations of a TIFF page (tag 32932), kept as their bytes.
class TIEImagingAnnot : public TObject {
 public:
  explicit TIEImagingAnnot(TIOParamsVals* Parent) : parent_(Parent) {}
  void Clear() { data_.clear(); }
  void Assign(const TIEImagingAnnot* Source);
  void LoadFromBuffer(const void* Data, int32_t Size);
  // The bytes to store again; empty when there are none.
  void SaveToBuffer(std::vector<uint8_t>& Buffer) const { Buffer = data_; }
  bool IsEmpty() const { return data_.empty(); }
  TIOParamsVals* Parent() const { return parent_; }

 private:
  TIOParamsVals* parent_;
  std::vector<uint8_t> data_;
};

// The data elements met while reading a DICOM file, in file order.
class TIEDICOMTags : public TObject {
 public:
  struct TIEDICOMTag {
    uint16_t Group = 0;
    uint16_t Element = 0;
    char VR[2] = {0, 0};
    std::vector<uint8_t> Data;  // the value bytes
  };
  int32_t Count() const { return int32_t(tags_.size()); }
  const TIEDICOMTag& GetTag(int32_t Index) const { return tags_.at(size_t(Index)); }
  // A negative length stores no data.
  int32_t AddTag(uint16_t Group, uint16_t Element, const std::string& VR, const void* Data, int32_t DataLength);
  void Clear() { tags_.clear(); }
  void Assign(const TIEDICOMTags* Source);

 private:
  std::vector<TIEDICOMTag> tags_;
};
