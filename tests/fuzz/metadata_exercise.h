#pragma once
// One buffer through every photo metadata reader: as a JPEG marker stream and as a TIFF header
// block, then the on-demand thumbnail walk, the summaries and the IPTC datasets of the APP13
// segment found. Shared by the fuzz target and the test that replays its regression corpus, so
// that both drive the readers the same way.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "metadata/exifdata.h"
#include "metadata/dIPTC.h"
#include "platform/streams.h"

namespace vep::fuzz {

inline void exerciseMetadataReaders(const uint8_t* data, size_t size) {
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
    if (d.IptcInfo && d.IptcSection) {
      d.IptcInfo->ParseSegment(d.IptcSection->Bytes);
      std::unique_ptr<TStringList> lines(d.IptcInfo->DatasetsToList(d.IptcSection->Bytes));
    }
  }
}

}  // namespace vep::fuzz
