// The renamer's changes to JPEG files through the imaging library's I/O component: the lossless
// transform and the EXIF date write-back. Both rewrite a file only once its replacement is complete,
// so a failure leaves the picture's bytes where they were.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "app/fmainvep/renamer.h"
#include "imaging/io/filetypes.h"
#include "imaging/io/varadivio.h"
#include "imaging/io/varadivio/internal.h"
#include "platform/files.h"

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
    try {
      TVaradIvIO io(nullptr);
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
  // picture is taken, and its step refuses it. A file that starts otherwise is another kind of picture,
  // whatever its name says. A file that cannot be read, or is too short to tell (an empty picture file),
  // is taken too: its step fails with the reason.
  Applies Edits(const std::string& Path) override {
    // Not blocking on a pipe put in the picture's place.
    const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    uint8_t head[2] = {};
    const int64_t got = FileReadAll(fd, head, sizeof head);
    ::close(fd);
    if (got < 2 || (head[0] == 0xFF && head[1] == 0xD8)) return {};
    return {false, false};
  }

 private:
  // The imaging library's own reason after ours.
  static std::string withReason(const std::string& text, const std::string& reason) {
    return reason.empty() ? text : text + ": " + reason;
  }
};
}  // namespace

std::unique_ptr<PictureEditor> NewJpegEditor() { return std::make_unique<JpegEditor>(); }

}  // namespace renamer
