// The parameter record's EXIF fields written into a JPEG's EXIF block.
//
// Every EXIF write of the unit goes through here: the EXIF replacement of a
// file or stream, the JPEG save and the refresh after a lossless transform.
// The record models only part of what a camera writes, so the block is never
// rebuilt from it when the file has one: the block is edited (ExifBlockEditor)
// where the record's value differs from the block's, and every tag the record
// does not model (maker notes, private tags, interoperability) keeps its bytes.
// Each changed tag is coded by the TIFF writer, from a block written for the
// record alone, so that a tag has one coding whichever road writes it.
#include <algorithm>
#include <cstring>
#include <variant>

#include "imaging/formats/jpegfilt/internal.h"
#include "imaging/formats/tiffilt/exiftags.h"
#include "imaging/io/ioparams.h"

namespace ie::detail::jpeg {
namespace {

using ie::detail::ExifField;
using ie::detail::ExifFields;

constexpr uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr uint16_t kXResolution = 282, kYResolution = 283, kResolutionUnit = 296;
constexpr uint16_t kStripOffsets = 273, kStripByteCounts = 279;
constexpr uint16_t kImageWidth = 256, kImageLength = 257, kCompression = 259;
// The record's dates: DateTime, DateTimeOriginal, DateTimeDigitized.
constexpr uint16_t kDates[] = {306, 36867, 36868};

bool isDate(uint16_t tag) { return std::find(std::begin(kDates), std::end(kDates), tag) != std::end(kDates); }

ExifIfd blockIfd(ie::detail::ExifIfd ifd) {
  switch (ifd) {
    case ie::detail::ExifIfd::Exif: return ExifIfd::exif;
    case ie::detail::ExifIfd::Gps: return ExifIfd::gps;
    default: return ExifIfd::image;
  }
}

bool listed(const ExifFields& f, uint16_t tag) {
  return std::find(f.EXIFTagList.begin(), f.EXIFTagList.end(), int32_t(tag)) != f.EXIFTagList.end();
}

bool notReset(const std::string& v, double) { return !v.empty(); }
bool notReset(double v, double reset) { return v != reset; }
bool notReset(int32_t v, double reset) { return v != int32_t(reset); }
template <class T, size_t N>
bool notReset(const std::array<T, N>& v, double reset) {
  return std::any_of(v.begin(), v.end(), [&](T x) { return notReset(x, reset); });
}

// Whether the record holds a value for the field, by the TIFF writer's rules: a recorded field once its
// tag is recorded (0 is a value for it), a GPS field read from a file (recorded too) or set, any other
// field when it is not at its reset value.
bool holds(const ExifFields& f, const ExifField& row) {
  if (row.recorded) return listed(f, row.tag);
  const bool set = std::visit([&](auto member) { return notReset(f.*member, row.reset); }, row.field);
  return set || (row.ifd == ie::detail::ExifIfd::Gps && listed(f, row.tag));
}

bool sameField(const ExifFields& a, const ExifFields& b, const ExifField& row) {
  const bool held = holds(a, row);
  if (held != holds(b, row)) return false;
  return !held || std::visit([&](auto member) { return a.*member == b.*member; }, row.field);
}

// One tag of the block as the record asks for it.
struct TagWanted {
  ExifIfd ifd;
  uint16_t tag;
  bool changed = false;  // some field of the tag differs from what the block holds
  bool held = false;     // the record holds a value for it
};

// The record's tags, each once (the user comment's two fields share one), with what the record asks.
// The resolutions and their unit go together: the writer gives both resolutions in dots per inch and
// the unit as inches, so that a block in centimetres never gets one value in inches.
std::vector<TagWanted> wantedTags(const ExifFields& record, const ExifFields* was) {
  std::vector<TagWanted> tags;
  for (const ExifField& row : ie::detail::exifFieldTable()) {
    const ExifIfd ifd = blockIfd(row.ifd);
    auto it = std::find_if(tags.begin(), tags.end(),
                           [&](const TagWanted& t) { return t.ifd == ifd && t.tag == row.tag; });
    if (it == tags.end()) it = tags.insert(tags.end(), TagWanted{ifd, row.tag});
    it->held = it->held || holds(record, row);
    it->changed = it->changed || (was && !sameField(record, *was, row));
  }
  auto find = [&](uint16_t tag) {
    return std::find_if(tags.begin(), tags.end(),
                        [&](const TagWanted& t) { return t.ifd == ExifIfd::image && t.tag == tag; });
  };
  const auto x = find(kXResolution), y = find(kYResolution), unit = find(kResolutionUnit);
  if (x != tags.end() && y != tags.end() && unit != tags.end()) {
    const bool changed = x->changed || y->changed || unit->changed;
    x->changed = y->changed = unit->changed = changed;
    unit->held = x->held || y->held;
  }
  return tags;
}

bool anyGpsHeld(const ExifFields& f) {
  for (const ExifField& row : ie::detail::exifFieldTable())
    if (row.ifd == ie::detail::ExifIfd::Gps && holds(f, row)) return true;
  return false;
}

// The record's fields as the TIFF writer codes them, in a block of their own: where an edit takes each
// changed tag from.
bool codedFields(const TIOParamsVals& Params, ExifBlockEditor& Coded, std::string& Failure) {
  TIOParamsVals fields(nullptr);
  static_cast<ExifFields&>(fields) = static_cast<const ExifFields&>(Params);
  fields.EXIFPresent = true;
  fields.TIFFOrientation = Params.TIFFOrientation;
  // The writer makes the GPS directory only with a version; a record that holds GPS values without one
  // still gets them coded.
  if (fields.EXIFGPSVersionID.empty() && anyGpsHeld(fields)) fields.EXIFGPSVersionID = "2.2.0.0";
  std::vector<uint8_t> block;
  if (!IEBuildEXIFBlock(fields, block, false)) {
    Failure = "JPEG: the record's EXIF fields could not be coded";
    return false;
  }
  block.insert(block.begin(), kExifHeader, kExifHeader + sizeof kExifHeader);
  return Coded.open(block, Failure);
}

bool samePixels(TIEBitmap* a, TIEBitmap* b) {
  const bool emptyA = !a || a->IsEmpty(), emptyB = !b || b->IsEmpty();
  if (emptyA || emptyB) return emptyA == emptyB;
  if (a->GetWidth() != b->GetWidth() || a->GetHeight() != b->GetHeight() ||
      a->GetPixelFormat() != b->GetPixelFormat())
    return false;
  const size_t bytes = (size_t(a->GetWidth()) * size_t(a->GetBitCount()) + 7) / 8;
  for (int y = 0; y < a->GetHeight(); ++y)
    if (std::memcmp(a->GetScanline(y), b->GetScanline(y), bytes) != 0) return false;
  return true;
}

// The thumbnail the record stores, where it differs from the one the block stores (Was).
bool writeThumbnail(TIOParamsVals& Params, TIEBitmap* Was, bool MayRemove, bool Fit, ExifBlockEditor& Block,
                    std::string& Failure) {
  TIEBitmap scratch;
  TIEBitmap* stored = Params.EXIFThumbnailToStore(scratch);
  if (samePixels(stored, Was)) return true;
  if (!stored) {
    if (MayRemove) Block.removeThumbnail();
    return true;
  }
  if (!Fit) return storeThumbnail(Block, *stored, Failure);
  return storeFittingThumbnail(Block, *stored, stored->GetWidth(), stored->GetHeight(), stored, Failure) ==
         ThumbnailFit::stored;
}

// The block IEBuildEXIFBlock makes of the record, with or without its thumbnail, and with its "Exif"
// header; of any size.
bool recordExifBlock(TIOParamsVals& Params, bool WithThumbnail, std::vector<uint8_t>& Block, std::string& Failure) {
  std::vector<uint8_t> tiff;
  bool built = false;
  if (WithThumbnail || !Params.EXIFThumbnail) {
    built = IEBuildEXIFBlock(Params, tiff, false);
  } else {
    struct PutBack {
      TIOParamsVals& p;
      std::unique_ptr<TIEBitmap> thumbnail;
      int32_t turnedFrom;
      ~PutBack() {
        p.EXIFThumbnail = std::move(thumbnail);
        p.SetEXIFThumbnailTurnedFrom(turnedFrom);
      }
    } putBack{Params, std::move(Params.EXIFThumbnail), Params.EXIFThumbnailTurnedFrom()};
    built = IEBuildEXIFBlock(Params, tiff, false);
  }
  if (!built) {
    Failure = "JPEG: the EXIF block could not be built";
    return false;
  }
  Block.assign(kExifHeader, kExifHeader + sizeof kExifHeader);
  Block.insert(Block.end(), tiff.begin(), tiff.end());
  return true;
}

}  // namespace

bool storeThumbnail(ExifBlockEditor& Block, const TIEBitmap& Thumbnail, std::string& Failure) {
  std::vector<uint8_t> jpeg;
  if (!thumbnailJpeg(Thumbnail, jpeg, Failure)) return false;
  // A thumbnail stored in strips (uncompressed) is replaced by the JPEG one.
  Block.remove(ExifIfd::thumbnail, kStripOffsets);
  Block.remove(ExifIfd::thumbnail, kStripByteCounts);
  if (!Block.setThumbnail(jpeg, Failure)) return false;
  // Where the thumbnail's directory describes its picture, the description follows the new one: old-style
  // JPEG compression, and its size.
  auto& thumbnail = const_cast<TIEBitmap&>(Thumbnail);  // its size getters are not const
  const struct {
    uint16_t tag;
    uint32_t value;
  } kDescription[] = {{kCompression, 6},
                      {kImageWidth, uint32_t(thumbnail.GetWidth())},
                      {kImageLength, uint32_t(thumbnail.GetHeight())}};
  for (const auto& d : kDescription) {
    uint32_t now = 0;
    if (Block.number(ExifIfd::thumbnail, d.tag, now) && now != d.value &&
        !Block.setNumber(ExifIfd::thumbnail, d.tag, d.value, Failure))
      return false;
  }
  return true;
}

ThumbnailFit storeFittingThumbnail(ExifBlockEditor& Block, TIEBitmap& Image, int32_t PictureWidth,
                                   int32_t PictureHeight, const TIEBitmap* AsItIs, std::string& Failure) {
  // Each try on a copy of the block: one that does not fit leaves nothing behind.
  const auto tryIn = [&](const TIEBitmap& thumbnail) {
    ExifBlockEditor trial = Block;
    if (!storeThumbnail(trial, thumbnail, Failure)) return ThumbnailFit::failed;
    if (trial.payloadSize() > size_t(IEMaxSegmentPayload)) return ThumbnailFit::noRoom;
    Block = std::move(trial);
    return ThumbnailFit::stored;
  };
  int64_t smallerThan = INT64_MAX;  // pixels: only a smaller thumbnail is tried after AsItIs
  if (AsItIs) {
    if (const ThumbnailFit fit = tryIn(*AsItIs); fit != ThumbnailFit::noRoom) return fit;
    auto& asItIs = const_cast<TIEBitmap&>(*AsItIs);  // its size getters are not const
    smallerThan = int64_t(asItIs.GetWidth()) * asItIs.GetHeight();
  }
  for (const ie::detail::ExifThumbnailSize size : ie::detail::exifThumbnailSizes(PictureWidth, PictureHeight)) {
    if (int64_t(size.width) * size.height >= smallerThan) continue;
    TIEBitmap thumbnail;
    ie::detail::makeExifThumbnail(Image, thumbnail, size);
    if (thumbnail.IsEmpty()) {
      Failure = "JPEG: the EXIF thumbnail could not be made";
      return ThumbnailFit::failed;
    }
    if (const ThumbnailFit fit = tryIn(thumbnail); fit != ThumbnailFit::noRoom) return fit;
  }
  Failure = "JPEG: the EXIF block of " + std::to_string(Block.payloadSize()) +
            " bytes leaves no room within one segment (65533 bytes) for a thumbnail, not even of 1 x 1 pixels";
  return ThumbnailFit::noRoom;
}

bool thumbnailJpeg(const TIEBitmap& Thumbnail, std::vector<uint8_t>& Jpeg, std::string& Failure) {
  TIOParamsVals page(nullptr);
  page.EXIFThumbnail = std::make_unique<TIEBitmap>();
  page.EXIFThumbnail->Assign(const_cast<TIEBitmap*>(&Thumbnail));
  // Of any size: whether the thumbnail fits is for the block it goes into to say, beside its own tags.
  std::vector<uint8_t> block;
  ExifBlockEditor e;
  std::span<const uint8_t> jpeg;
  if (!recordExifBlock(page, true, block, Failure) || !e.open(block, Failure) || !e.thumbnail(jpeg)) {
    Failure = "JPEG: the EXIF thumbnail could not be compressed";
    return false;
  }
  Jpeg.assign(jpeg.begin(), jpeg.end());
  return true;
}

bool exifPayloadForRecord(std::span<const uint8_t> Payload, TIOParamsVals& Params, std::vector<uint8_t>& Block,
                          bool& Changed, std::string& Failure, bool FitThumbnail) {
  Changed = false;
  ExifBlockEditor block;
  ExifBlockEditor coded;
  bool codedMade = false;
  auto copy = [&](const TagWanted& t) {
    if (!codedMade && !(codedMade = codedFields(Params, coded, Failure))) return false;
    if (!coded.has(t.ifd, t.tag)) return true;  // a value the writer leaves out
    return block.copyEntry(coded, t.ifd, t.tag, Failure);
  };

  if (Payload.empty()) {
    // No block: the record's own, with what such a block leaves out (the EXIF and GPS fields of a record
    // that read none, the orientation) written in, so that whatever the caller set reaches the file.
    std::vector<uint8_t> built;
    if (!recordExifBlock(Params, false, built, Failure) || !block.open(built, Failure)) return false;
    for (const TagWanted& t : wantedTags(Params, nullptr))
      if (t.held && !block.has(t.ifd, t.tag) && !copy(t)) return false;
    // The thumbnail goes last, its directory and then its picture after every other directory and
    // value, as cameras write it: readers that take the thumbnail's directory to run to the end of the
    // block find the picture there. The record's fields come first: the thumbnail (a small copy of the
    // picture) is left out where the segment does not hold it beside them, or, made from the picture,
    // made smaller until it does.
    TIEBitmap scratch;
    if (TIEBitmap* thumbnail = Params.EXIFThumbnailToStore(scratch)) {
      if (FitThumbnail) {
        if (storeFittingThumbnail(block, *thumbnail, thumbnail->GetWidth(), thumbnail->GetHeight(), thumbnail,
                                  Failure) != ThumbnailFit::stored)
          return false;
      } else {
        ExifBlockEditor trial = block;
        if (!storeThumbnail(trial, *thumbnail, Failure)) return false;
        if (trial.payloadSize() <= size_t(IEMaxSegmentPayload)) block = std::move(trial);
      }
    }
    Changed = true;
    return block.payload(Block, Failure);
  }

  if (!block.open(Payload, Failure)) return false;
  // What the block holds: the record's own reading of it when it was read from this very block (so the
  // reader's choices, such as the resolution a JFIF header gives, are no change, and a field now absent
  // was cleared by the caller), else a reading of it here, which clears nothing.
  const ie::detail::ExifAsRead* was = Params.EXIFAsRead();
  const bool mayRemove = was && std::equal(was->payload.begin(), was->payload.end(), Payload.begin(), Payload.end());
  std::shared_ptr<const ie::detail::ExifAsRead> reading;
  if (!mayRemove) {
    reading = ie::detail::readExifAsRead(Payload);
    if (!reading) {
      Failure = "JPEG: the file's EXIF block cannot be read";
      return false;
    }
    was = reading.get();
  }
  for (const TagWanted& t : wantedTags(Params, &was->fields)) {
    if (!t.changed) continue;
    // A date is the block's wherever it holds one: cameras also keep DateTimeOriginal in the first
    // directory (which the reader takes when the EXIF directory has none) or the dates in the thumbnail's
    // directory, and a copy left as it was would give the picture its old date in other readers.
    if (t.held) {
      if (!copy(t) || (isDate(t.tag) && !block.setEveryCopy(t.ifd, t.tag, Failure))) return false;
    } else if (mayRemove) {
      if (isDate(t.tag))
        block.removeEveryCopy(t.tag);
      else
        block.remove(t.ifd, t.tag);
    }
  }
  if (!writeThumbnail(Params, const_cast<TIEBitmap*>(&was->thumbnail), mayRemove, FitThumbnail, block, Failure))
    return false;
  if (!block.changed()) {
    Block.assign(Payload.begin(), Payload.end());
    return true;
  }
  Changed = true;
  return block.payload(Block, Failure);
}

}  // namespace ie::detail::jpeg
