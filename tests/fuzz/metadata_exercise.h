#pragma once
// One buffer through every photo metadata reader: as a JPEG marker stream, as a TIFF header block
// and by its content (a camera raw container's blocks and fields), then the on-demand thumbnail
// walk, the summaries and the IPTC datasets of the APP13 segment found. Shared by the fuzz target and the test that replays its regression corpus, so
// that both drive the readers the same way.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "metadata/exifdata.h"
#include "metadata/dIPTC.h"
#include "platform/streams.h"

namespace vep::fuzz {

inline void exerciseMetadataReaders(const uint8_t* data, size_t size) {
  // As a JPEG, as a TIFF, and by its content (a raw container's road too), every tag or the scan's
  // few read on demand.
  for (int road : {0, 1, 2, 3}) {
    TimgData d(255);
    if (road == 3) {
      d.ExifOnly = true;
      d.WantedTags = {0x0112, 0x010F, 0x0110, 0x9003, 0x0132};
    }
    TBytesStream s(data, int64_t(size));
    try {
      if (road == 1)
        d.ReadTiffBlock(s);
      else if (road == 0)
        d.ReadJpegSegments(s);
      else
        d.ReadByContent(s);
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
    if (d.IptcInfo && d.IptcSection) {
      d.IptcInfo->ParseSegment(d.IptcSection->Bytes);
      std::unique_ptr<TStringList> lines(d.IptcInfo->DatasetsToList(d.IptcSection->Bytes));
    }
  }
}

}  // namespace vep::fuzz
