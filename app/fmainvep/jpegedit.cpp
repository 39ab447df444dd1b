// The renamer's changes to picture files: the lossless transform and the EXIF date write-back of JPEG
// files through the imaging library's I/O component, and the date write-back into TIFF and camera raw
// files (rawdates.cpp). Each rewrites a file only once its replacement is complete, so a failure leaves
// the picture's bytes where they were.
#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <string>

#include "app/fmainvep/rawdates.h"
#include "app/fmainvep/renamer.h"
#include "app/fmainvep/shotnames.h"
#include "platform/files.h"
#include "imaging/io/filetypes.h"
#include "imaging/io/varadivio.h"
#include "imaging/io/varadivio/internal.h"

namespace renamer {

namespace {
class JpegEditor : public PictureEditor {
 public:
  bool Transform(const std::string& Path, TransformCode Code, std::string& Why) override {
    // The crop rectangle is not used by these transforms.
    if (IEJpegLosslessTransformFile(Path, TIEJpegTransformOp(Code), false, jmcAll, TRect(), true)) return true;
    Why = withReason("the picture cannot be transformed; it is left as it was", ie::jpegFileFailure());
    return false;
  }

  bool WriteDate(const std::string& Path, const std::string& ExifDate, std::string& Why) override {
    // A TIFF or a camera's raw file has its date fields edited where they stand.
    const PictureKind kind = KindOfPicture(Path);
    if (kind == PictureKind::Raw) return WriteRawDates(Path, ExifDate, Why);
    if (kind != PictureKind::Jpeg && namedRaw(Path)) {
      Why = noPicture(Path) + "; it is left as it was";
      return false;
    }
    try {
      TVaradIvIO io(nullptr);
      // A JPEG is read as one whatever its name says (some cards and tools write a camera's JPEG under a
      // raw name), as the scan reads it; a file whose kind cannot be told is read as its name says, so
      // that its failure keeps the reader's reason.
      if (kind == PictureKind::Jpeg)
        io.LoadParamsFromFileAsType(Path, ie::fileType::JPEG);
      else
        io.LoadParamsFromFile(Path);
      TIOParamsVals& params = *io.Params;
      if (params.FileType != ie::fileType::JPEG) {
        // A file that could not be read says why; a picture of another type is plainly not a JPEG.
        Why = withReason("the file is not a readable JPEG picture", io.LastFailure());
        return false;
      }
      // The file's own EXIF block is edited (a JPEG without one gets one), so nothing else in it changes.
      params.EXIFDateTime = ExifDate;
      params.EXIFDateTimeOriginal = ExifDate;
      // A picture whose compressed data end before its end of image is not rewritten, as the turns refuse
      // it: a file cut short would otherwise come out as a new file, dated anew, with its picture still
      // missing. The replacement's own walk over the file finds the end.
      bool cut = false;
      if (ie::detail::replaceJpegExifOfWholeImage(io, Path, cut)) return true;
      Why = cut ? "the picture's compressed data end before its end of image; it is left as it was"
                : withReason("the EXIF block cannot be replaced; the picture is left as it was", ie::jpegFileFailure());
    } catch (const std::exception& e) {
      Why = e.what();
    }
    return false;
  }

  // A JPEG file starts with its start of image (FF D8), also when the data after it are damaged: such a
  // picture is taken, and its step refuses it. A TIFF or a camera's raw file gets its date, not the turn,
  // which is a JPEG operation. A file that starts otherwise is another kind of picture, whatever its name
  // says, unless its name says it is a TIFF or a raw file: then it is one that cannot be read, and its
  // date step fails with the reason. A file that cannot be read, or is too short to tell (an empty picture
  // file), is taken as the kind its name says, or as a JPEG: its step fails with the reason.
  Applies Edits(const std::string& Path) override {
    switch (KindOfPicture(Path)) {
      case PictureKind::Jpeg: return {};
      case PictureKind::Raw: return {false, true};
      case PictureKind::Unknown: return namedRaw(Path) ? Applies{false, true} : Applies{};
      case PictureKind::Other: break;
    }
    return namedRaw(Path) ? Applies{false, true} : Applies{false, false};
  }

 private:
  // The name says the file is a TIFF or a camera raw file.
  static bool namedRaw(const std::string& Path) {
    const shotnames::NamedKind kind = shotnames::kindNamedBy(ExtractFileName(Path));
    return kind == shotnames::NamedKind::Tiff || kind == shotnames::NamedKind::Raw;
  }
  // Why a file named as a picture holds none.
  static std::string noPicture(const std::string& Path) {
    struct stat st {};
    if (::stat(Path.c_str(), &st) != 0) return "the file cannot be read: " + SysErrorMessage(errno);
    return WhyNoPicture(st.st_size);
  }

  // The imaging library's own reason after ours.
  static std::string withReason(const std::string& text, const std::string& reason) {
    return reason.empty() ? text : text + ": " + reason;
  }
};
}  // namespace

std::unique_ptr<PictureEditor> NewJpegEditor() { return std::make_unique<JpegEditor>(); }

}  // namespace renamer
