// Camera raw files of a container kind of their own (CRW, RAF, MRW, X3F, CR3, Kyocera): the TIFF
// blocks the raw layout finds are walked as a TIFF file's block is, and the make, model and shooting
// date the container keeps itself become tags of the EXIF list where the blocks lack them.
#include <algorithm>
#include <string>
#include <vector>

#include "metadata/exifdata.h"
#include "metadata/exifdata/files.h"
#include "metadata/rawlayout.h"

using vep::meta::detail::PictureFile;

void TimgData::locateLayout(TStream& Stream, TRawLayout& Layout, TRawWanted Wanted) {
  // A file read beforehand (a scan's batch) gives only the bytes at hand; what the walk misses is
  // noted for the caller, and reads as not there.
  PictureFile* picture = dynamic_cast<PictureFile*>(&Stream);
  const TRawRead read = [&](uint64_t offset, void* buffer, size_t count) -> int64_t {
    if (picture && !picture->holds(offset, count)) return 0;
    if (offset > uint64_t(INT64_MAX) || Stream.Seek(int64_t(offset), soBeginning) != int64_t(offset)) return -1;
    int64_t done = 0;
    for (int64_t got = 0; done < int64_t(count) && (got = Stream.Read(static_cast<uint8_t*>(buffer) + done, int64_t(count) - done)) > 0;)
      done += got;
    return done;
  };
  LocateRawLayout(read, uint64_t(std::max<int64_t>(0, Stream.GetSize())), Layout, Wanted);
}

bool TimgData::readContainer(TStream& Stream) {
  // A reader of a few tags (the scan) needs only the blocks that hold them, and one that checks the
  // layout the picture data too; one of every tag (the debug page) gets every block, a CR3's GPS
  // directory too.
  TRawLayout layout;
  const TRawWanted wanted =
      WantedTags.empty() ? TRawWanted::Everything : CheckLayout ? TRawWanted::Checked : TRawWanted::Facts;
  locateLayout(Stream, layout, wanted);
  if (CheckLayout && wanted == TRawWanted::Checked) {
    LayoutFault = layout.Why;
  } else if (CheckLayout) {
    TRawLayout checked;
    locateLayout(Stream, checked, TRawWanted::Checked);
    LayoutFault = checked.Why;
  }
  bool found = !layout.Blocks.empty() && walkTiffBlocks(Stream, layout.Blocks, false);
  const bool ownFields = !layout.Make.empty() || !layout.Model.empty() || !layout.DateText.empty() || layout.Orientation > 0;
  if (!found && ownFields) {
    // No TIFF block: the container's fields are the file's EXIF data, in a section of no bytes.
    TSection& slot = SectionSlots[0];
    slot = TSection();
    SlotCount = 1;
    ExifSection = &slot;
    newExifInfo();
    ExifInfo->FromTiff = true;
    found = true;
  }
  if (!found) {
    if (!layout.Why.empty()) ErrStr += ": " + layout.Why;
    return false;
  }
  auto text = [](const std::string& value) { return value + std::string(1, '\0'); };
  ExifInfo->AddContainerTag(0x010F, 2, layout.Make.empty() ? std::string() : text(layout.Make));
  ExifInfo->AddContainerTag(0x0110, 2, layout.Model.empty() ? std::string() : text(layout.Model));
  ExifInfo->AddContainerTag(0x9003, 2, layout.DateText.empty() ? std::string() : text(layout.DateText));
  if (layout.Orientation > 0) {
    const char code = char(layout.Orientation);
    ExifInfo->AddContainerTag(0x0112, 3, ExifInfo->BigEndian ? std::string{'\0', code} : std::string{code, '\0'});
  }
  return true;
}
