// Putting the EXIF and TIFF tags of a parameter record into another
// TIFF-structured file (an HD Photo file after its writer).
#include <string>
#include <vector>

#include "imaging/formats/tiffilt.h"
#include "imaging/formats/tiffilt/internal.h"
#include "imaging/io/iemetadata.h"
#include "imaging/io/ioparams.h"

bool IETIFFInjectEXIF(TStream* Stream, TStream* InStream, const std::string& InFileName, TIOParamsVals& Params,
                      int32_t Page, const std::string& OutFileName) {
  namespace tiff = ie::detail::tiff;
  static constexpr uint16_t kTags[] = {271, 272, 306,   274,   282,   283,   296,   305,   315,   318,   531,  319,
                                       529, 532, 33432, 18246, 40091, 40092, 40093, 40094, 40095, 34665, 34853};
  std::vector<uint8_t> block;
  if (!IEBuildEXIFBlock(Params, block, false) || block.empty()) return tiff::fail("TIFF: the EXIF block cannot be built");
  TBytesStream blockStream(block.data(), int64_t(block.size()));
  TIETIFFHandler source(blockStream);
  TIETIFFHandler target;
  const int64_t start = InStream ? InStream->Position() : 0;
  if (!(InStream ? target.ReadStream(*InStream) : target.ReadFile(InFileName)) || target.GetPagesCount() <= Page)
    return tiff::fail("TIFF: page %d of the target cannot be read", Page);
  // An HD Photo file states its resolution in its own tags; jxrlib complains about TIFF's.
  const bool hdPhoto = target.Version() == 0x01BC;
  for (uint16_t tag : kTags) {
    if (hdPhoto && (tag == 282 || tag == 283 || tag == 296)) continue;
    const int32_t at = source.FindTag(0, tag);
    if (at >= 0) target.CopyTag(0, at, Page, source);
  }
  if (!OutFileName.empty()) return target.WriteFile(OutFileName, -1) || tiff::fail("TIFF: %s cannot be written", OutFileName.c_str());
  if (!Stream) return tiff::fail("TIFF: nowhere to write");
  if (Stream == InStream) Stream->SetPosition(start);
  if (!target.WriteStream(*Stream, -1)) return tiff::fail("TIFF: the file with its EXIF tags cannot be written");
  // The new structure may be shorter than what was there.
  if (Stream == InStream) Stream->SetSize(Stream->Position());
  return true;
}
