// The scan's view of a picture's metadata, read through the EXIF reader of the metadata library.
#include <memory>
#include <string>

#include "app/fmainvep/renamer.h"
#include "metadata/exifdata.h"

namespace renamer {

namespace {
class ExifReader : public MetadataReader {
 public:
  PictureFacts Read(const std::string& FullPath) override {
    PictureFacts facts;
    facts.Read = data_.ProcessFile(FullPath);
    facts.ErrStr = data_.ErrStr;
    if (!facts.Read) return facts;
    facts.ExifFound = data_.ExifFound() && data_.ExifInfo != nullptr;
    if (!facts.ExifFound) return facts;
    const TImageInfo& info = *data_.ExifInfo;
    facts.Orientation = info.TagText("Orientation");
    facts.Make = info.TagText("Make");
    facts.Model = info.TagText("Model");
    facts.DatetimeOriginal = info.TagText("DatetimeOriginal");
    facts.Datetime = info.TagText("Datetime");
    return facts;
  }

 private:
  TimgData data_{255};  // one reader for the whole scan
};
}  // namespace

std::unique_ptr<MetadataReader> NewExifReader() { return std::make_unique<ExifReader>(); }

}  // namespace renamer
