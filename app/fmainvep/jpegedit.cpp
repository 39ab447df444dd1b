// The renamer's changes to JPEG files through the imaging library's I/O component: the lossless
// transform and the EXIF date write-back. Both rewrite a file only once its replacement is complete,
// so a failure leaves the picture's bytes where they were.
#include <exception>
#include <memory>
#include <string>

#include "app/fmainvep/renamer.h"
#include "imaging/io/varadivio.h"
#include "metadata/exifdata.h"

namespace renamer {

namespace {
constexpr TIOFileType kJpegFile = 3;

class JpegEditor : public PictureEditor {
 public:
  bool Transform(const std::string& Path, TransformCode Code, std::string& Why) override {
    // The crop rectangle is not used by these transforms.
    if (IEJpegLosslessTransformFile(Path, TIEJpegTransformOp(Code), false, jmcAll, TRect(), true)) return true;
    Why = "the picture cannot be transformed; it is left as it was";
    return false;
  }

  bool WriteDate(const std::string& Path, const std::string& ExifDate, std::string& Why) override {
    try {
      // The new block is built from what was read of the old one: a block in which the metadata reader
      // finds no tag at all (its first directory out of reach) would be replaced by a nearly empty
      // one, and what a recovery tool could still find in it would be gone.
      TimgData check(255);
      if (!check.ProcessFile(Path) || !check.ExifFound() || !check.ExifInfo || check.ExifInfo->TagCount() == 0) {
        Why = "the picture has no readable EXIF data";
        return false;
      }
      TVaradIvIO io(nullptr);
      io.LoadParamsFromFile(Path);
      TIOParamsVals& params = *io.Params;
      if (params.FileType != kJpegFile) {
        Why = "the file is not a readable JPEG picture";
        return false;
      }
      if (!params.EXIFPresent) {
        Why = "the picture has no readable EXIF data";
        return false;
      }
      params.EXIFDateTime = ExifDate;
      params.EXIFDateTimeOriginal = ExifDate;
      if (io.ReplaceJpegEXIF(Path)) return true;
      Why = "the EXIF block cannot be replaced; the picture is left as it was";
    } catch (const std::exception& e) {
      Why = e.what();
    }
    return false;
  }
};
}  // namespace

std::unique_ptr<PictureEditor> NewJpegEditor() { return std::make_unique<JpegEditor>(); }

}  // namespace renamer
