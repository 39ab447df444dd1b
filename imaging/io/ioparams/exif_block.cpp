// EXIF blocks to and from the record through the TIFF reader and writer, so
// that tags are coded in one place; and XMP packets in their APP1 segment.
#include <algorithm>
#include <cstring>
#include <memory>

#include "imaging/formats/ieformats.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/io/ioparams/internal.h"

namespace {

constexpr uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr size_t kTIFFHeaderLength = 8;
constexpr int64_t kHeaderSearchWindow = 131072;
constexpr size_t kXMPCompared = 24;  // the identifier's bytes that must match
constexpr size_t kXMPShortest = 30;
constexpr size_t kXMPPrefix = sizeof IEXMPIdentifier;  // 28 characters and the zero byte

// The glue's calls into the TIFF codec report nothing but failure.
struct GlueContext {
  bool aborted = false;
  TIEProgressContext context;
  GlueContext() { context.AbortFlag = &aborted; }
  TIEProgressContext* get() {
    aborted = false;
    return &context;
  }
};

// One read through the TIFF reader; true when it did not fail.
bool readTIFF(TIEBitmap* bitmap, TStream& stream, TIOParamsVals& params, bool paramsOnly, bool smallImageOnly) {
  GlueContext glue;
  int32_t count = 0;
  TIEMask* mask = nullptr;
  IEReadTIFF(bitmap, stream, count, params, glue.get(), paramsOnly, mask, true, true, smallImageOnly);
  delete mask;
  return !glue.aborted;
}

// The orientation that undoes each orientation's turn.
int32_t inverseOrientation(int32_t orientation) {
  switch (orientation) {
    case 6: return 8;
    case 8: return 6;
    default: return orientation;  // the mirrors, 180 degrees, transpose and transverse undo themselves
  }
}

}  // namespace

TIEBitmap* TIOParamsVals::EXIFThumbnailToStore(TIEBitmap& Scratch) {
  TIEBitmap* thumbnail = EXIFThumbnail.get();
  if (!thumbnail || thumbnail->IsEmpty()) return nullptr;
  // Reading turned the thumbnail upright; while the block keeps the
  // orientation it was turned from, it goes back as it was stored, or
  // viewers would turn it a second time.
  const int32_t from = thumbnailTurnedFrom_;
  if (from < 2 || from > 8 || from != TIFFOrientation) return thumbnail;
  Scratch.Assign(thumbnail);
  IEApplyEXIFOrientation(&Scratch, inverseOrientation(from));
  return &Scratch;
}

void TIOParamsVals::KeepEXIFAsRead(std::span<const uint8_t> Payload) {
  auto read = std::make_shared<ie::detail::ExifAsRead>();
  read->fields = static_cast<const ie::detail::ExifFields&>(*this);
  read->payload.assign(Payload.begin(), Payload.end());
  TIEBitmap scratch;
  if (TIEBitmap* stored = EXIFThumbnailToStore(scratch)) read->thumbnail.Assign(stored);
  exifAsRead_ = std::move(read);
}

namespace ie::detail {

std::shared_ptr<const ExifAsRead> readExifAsRead(std::span<const uint8_t> Payload) {
  TIOParamsVals scratch(nullptr);
  if (Payload.size() > size_t(INT32_MAX) || !IELoadEXIFFromAPP1(Payload.data(), int32_t(Payload.size()), scratch))
    return nullptr;
  scratch.KeepEXIFAsRead(Payload);
  return scratch.exifAsRead_;
}

}  // namespace ie::detail

namespace {

TIEBitmap& freshThumbnail(TIOParamsVals& params) {
  if (!params.EXIFThumbnail) params.EXIFThumbnail = std::make_unique<TIEBitmap>();
  params.EXIFThumbnail->FreeImage(true);
  params.SetEXIFThumbnailTurnedFrom(0);
  return *params.EXIFThumbnail;
}

}  // namespace

bool IEIsEXIFMarker(const void* Data, int32_t Size) {
  return ie::detail::startsWith(ie::detail::bytesOf(Data, Size), "Exif\0", 5);
}

bool IEBuildEXIFBlock(TIOParamsVals& Params, std::vector<uint8_t>& Buffer, bool WithHeader) {
  Buffer.clear();
  TMemoryStream stream;
  GlueContext glue;
  IEWriteTIFF(stream, false, nullptr, Params, glue.get());
  if (glue.aborted) return false;

  TIEBitmap asStored;
  if (TIEBitmap* thumbnail = Params.EXIFThumbnailToStore(asStored)) {
    stream.SetPosition(0);
    TIOParamsVals page(nullptr);
    page.SetImageIndex(1);
    page.TIFFCompression = 6;  // old-style JPEG, as EXIF thumbnails are stored
    IEWriteTIFF(stream, true, thumbnail, page, glue.get());
    if (glue.aborted) return false;
  }

  const std::vector<uint8_t>& tiff = stream.Bytes();
  // A JPEG segment's 16-bit length cannot hold more; a wrapped length would
  // cut the file's structure, so such a block is refused whole.
  if (WithHeader && tiff.size() + sizeof kExifHeader > size_t(IEMaxSegmentPayload)) return false;
  if (WithHeader) Buffer.assign(kExifHeader, kExifHeader + sizeof kExifHeader);
  Buffer.insert(Buffer.end(), tiff.begin(), tiff.end());
  return true;
}

bool IELoadEXIFFromAPP1(const void* Data, int32_t Size, TIOParamsVals& Params) {
  std::span<const uint8_t> payload = ie::detail::bytesOf(Data, Size);
  // The header and at least a TIFF header after it.
  if (payload.size() < sizeof kExifHeader + kTIFFHeaderLength || !IEIsEXIFMarker(payload.data(), Size)) return false;
  TIOParamsVals scratch(Params.VaradIvIO);
  TIEMemStream stream(payload.data() + sizeof kExifHeader, int64_t(payload.size() - sizeof kExifHeader));
  // A block the reader refuses is not taken for EXIF: a later rewrite would
  // otherwise replace the camera's block with an empty one.
  TIEBitmap unused;
  if (!readTIFF(&unused, stream, scratch, true, false)) return false;
  IECopyEXIF(scratch, Params);
  Params.EXIFPresent = true;

  TIEBitmap& thumbnail = freshThumbnail(Params);
  scratch.SetImageIndex(1);
  stream.SetPosition(0);
  // The small-image mode refuses anything over 400 pixels, so a full-size
  // image in the second IFD is never decoded in the thumbnail's place.
  if (!readTIFF(&thumbnail, stream, scratch, false, true)) thumbnail.FreeImage(true);
  const int32_t orientation = Params.TIFFOrientation;
  IEApplyEXIFOrientation(&thumbnail, orientation);
  if (!thumbnail.IsEmpty() && orientation >= 2 && orientation <= 8) Params.SetEXIFThumbnailTurnedFrom(orientation);
  return true;
}

// Like an APP1 block, a structure the TIFF reader refuses is not taken for EXIF (false, EXIFPresent left
// alone): a later write would otherwise put an empty block in the place of the camera's.
bool IELoadEXIFFromStream(TStream& Stream, TIOParamsVals& Params) {
  const int64_t start = Stream.Position();
  TIEBitmap& thumbnail = freshThumbnail(Params);
  bool read = readTIFF(&thumbnail, Stream, Params, true, false);
  Stream.SetPosition(start);
  if (read) Params.EXIFPresent = true;
  return read;
}

// False, with Params' fields as they were, for a structure the TIFF reader refuses (as above).
bool IELoadEXIFFromRAW(TStream& Stream, TIOParamsVals& Params) {
  const int64_t start = Stream.Position();
  TIOParamsVals scratch(Params.VaradIvIO);
  TIEBitmap first, second;
  TIEBitmap& thumbnail = freshThumbnail(Params);
  if (!readTIFF(&first, Stream, scratch, true, false)) {
    Stream.SetPosition(start);
    return false;
  }
  IECopyEXIF(scratch, Params);
  Params.EXIFPresent = true;
  for (int32_t index = 0; index < 2; ++index) {
    TIEBitmap& image = index == 0 ? first : second;
    scratch.SetImageIndex(index);
    Stream.SetPosition(start);
    if (!readTIFF(&image, Stream, scratch, false, true)) image.FreeImage(true);
  }
  // The narrower of the two small images is the thumbnail; the other is a preview.
  TIEBitmap* chosen = nullptr;
  if (!first.IsEmpty() && (second.IsEmpty() || first.GetWidth() < second.GetWidth()))
    chosen = &first;
  else if (!second.IsEmpty() && (first.IsEmpty() || second.GetWidth() < first.GetWidth()))
    chosen = &second;
  if (chosen && !chosen->IsAllZero()) thumbnail.Assign(chosen);
  Stream.SetPosition(start);
  return true;
}

int64_t IEFindTIFFHeader(TStream& Stream) {
  const int64_t start = Stream.Position();
  const uint64_t streamSize = uint64_t(std::max<int64_t>(Stream.Size(), 0));
  std::vector<uint8_t> window(static_cast<size_t>(kHeaderSearchWindow));
  int64_t got = Stream.Read(window.data(), kHeaderSearchWindow);
  Stream.SetPosition(start);
  const size_t n = size_t(std::max<int64_t>(got, 0));
  for (size_t i = 0; i + kTIFFHeaderLength <= n; ++i) {
    const uint8_t* p = &window[i];
    bool intel = p[0] == 'I' && p[1] == 'I';
    if (!intel && !(p[0] == 'M' && p[1] == 'M')) continue;
    uint16_t version = ie::detail::readU16(p + 2, intel);
    uint32_t firstIFD = ie::detail::readU32(p + 4, intel);
    // 0x4F52 and 0x5352 are camera-raw variants ("RO", "RS" read little-endian).
    if (firstIFD < streamSize && (version == 42 || version == 0x4F52 || version == 0x5352)) return int64_t(i);
  }
  return -1;
}

void IECopyEXIF(const TIOParamsVals& Source, TIOParamsVals& Dest) {
  if (&Source == &Dest) return;
  // The tag list comes along as it is, and the fields are assigned without
  // recording: a copy holds exactly the tags the source held. (Recording all
  // 24 recorded fields would have every later write add each of them, with 0
  // for those the source never had: tags the picture never held.)
  const bool present = Dest.EXIFPresent;
  static_cast<ie::detail::ExifFields&>(Dest) = static_cast<const ie::detail::ExifFields&>(Source);
  Dest.EXIFPresent = present;
  // Through their setters, so that the TIFF orientation, the DPI and an attached view follow.
  Dest.SetEXIFOrientation(Source.EXIFOrientation);
  Dest.SetEXIFXResolution(Source.EXIFXResolution);
  Dest.SetEXIFYResolution(Source.EXIFYResolution);
  Dest.EXIFMakerNote.Assign(&Source.EXIFMakerNote);
  Dest.exifAsRead_ = Source.exifAsRead_;
}

const uint8_t* IEFindXMPPacket(const void* Data, int32_t Size) {
  std::span<const uint8_t> payload = ie::detail::bytesOf(Data, Size);
  if (payload.size() < kXMPShortest || std::memcmp(payload.data(), IEXMPIdentifier, kXMPCompared) != 0) return nullptr;
  auto zero = std::find(payload.begin(), payload.end(), uint8_t(0));
  if (zero == payload.end()) return nullptr;
  return payload.data() + (zero - payload.begin()) + 1;
}

bool IELoadXMPFromAPP1(const void* Data, int32_t Size, TIOParamsVals& Params) {
  const uint8_t* packet = IEFindXMPPacket(Data, Size);
  if (!packet) return false;
  const uint8_t* end = static_cast<const uint8_t*>(Data) + Size;
  Params.XMPInfo.assign(reinterpret_cast<const char*>(packet), size_t(end - packet));
  return true;
}

bool IEBuildXMPAPP1(const TIOParamsVals& Params, std::vector<uint8_t>& Buffer) {
  Buffer.clear();
  if (Params.XMPInfo.size() + kXMPPrefix > size_t(IEMaxSegmentPayload)) return false;
  Buffer.assign(IEXMPIdentifier, IEXMPIdentifier + kXMPPrefix);
  Buffer.insert(Buffer.end(), Params.XMPInfo.begin(), Params.XMPInfo.end());
  return true;
}
