// Drives the photo metadata readers from one memory buffer: as a JPEG marker stream and as a TIFF
// header block, then the on-demand thumbnail walk and the summaries that read the results.
#include <cstddef>
#include <cstdint>

#include "metadata/dEXIF.h"
#include "platform/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (bool tiff : {false, true}) {
    TimgData d(255);
    TBytesStream s(data, int64_t(size));
    try {
      if (tiff)
        d.ReadTiffBlock(s);
      else
        d.ReadJpegSegments(s);
    } catch (const Exception&) {
      // The file readers turn these into "Illegal Exif construction"; only crashes matter here.
    }
    if (d.ExifInfo) {
      if (d.ThumbnailFound()) d.ExifInfo->WalkThumbnailDirectory();
      (void)d.ExifInfo->SummaryText();
      (void)d.ExifInfo->ToString();
      (void)d.ExifInfo->TagText("Orientation");
    }
    if (d.CommentSection) (void)d.CommentAsText();
  }
  return 0;
}
