// The TIFF writer: one page as a directory with its pixel data, as a new
// little-endian file or linked into an existing chain of pages; without a
// bitmap, a directory of tags alone (the EXIF block of a JPEG file) with its
// EXIF and GPS sub-directories.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <span>

#include "imaging/core/iecolour.h"
#include "imaging/core/ravovirov/streams.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/formats/tiffilt/exiftags.h"
#include "imaging/formats/tiffilt/internal.h"
#include "imaging/proc/varadivproc.h"
#include "platform/sysutils.h"

namespace ie::detail::tiff {

// ---------------------------------------------------------------------------
// Entry builders

uint32_t TIFFEntryList::position() {
  const int64_t at = stream_.Position();
  if (at < 0 || at > int64_t(UINT32_MAX)) {
    if (!aborting_) fail("TIFF: position %lld is beyond the 4 GB that TIFF offsets reach", (long long)at);
    aborting_ = true;
    return 0;
  }
  return uint32_t(at);
}

void TIFFEntryList::write(const void* Data, int64_t Size) {
  if (Size <= 0) return;
  const bool before = aborting_;
  IEStreamWriteOrAbort(stream_, aborting_, Data, Size);
  if (aborting_ && !before) fail("TIFF: the stream took fewer than %lld bytes", (long long)Size);
}

void TIFFEntryList::IETIFFWordAlign() {
  if (position() & 1) {
    const uint8_t zero = 0;
    write(&zero, 1);
  }
}

void TIFFEntryList::add(uint16_t Tag, uint16_t Type, uint32_t Count, uint32_t Value) {
  entries_.push_back({Tag, Type, Count, Value});
}

namespace {
// Up to four bytes as the value field of an entry, the first in the low byte, the rest zero.
uint32_t inlineField(std::span<const uint8_t> bytes) {
  assert(bytes.size() <= 4);
  uint32_t field = 0;
  for (size_t i = 0; i < bytes.size(); ++i) field |= uint32_t(bytes[i]) << (8 * i);
  return field;
}
}  // namespace

void TIFFEntryList::addData(uint16_t Tag, uint16_t Type, uint32_t Count, const std::vector<uint8_t>& Data) {
  if (Data.size() <= 4) return add(Tag, Type, Count, inlineField(Data));
  IETIFFWordAlign();
  const uint32_t at = position();
  write(Data.data(), int64_t(Data.size()));
  add(Tag, Type, Count, at);
}

void TIFFEntryList::IETIFFAddInlineASCII(uint16_t Tag, const std::string& Text) {
  // The count is the text's length (no NUL added): "N" read with its NUL stays two characters.
  const std::vector<uint8_t> bytes(Text.begin(), Text.end());
  // A text that does not fit the entry is stored whole instead of cut.
  addData(Tag, kAscii, uint32_t(Text.size()), bytes);
}

void TIFFEntryList::IETIFFAddInlineBytes(uint16_t Tag, const std::vector<uint8_t>& Bytes) {
  addData(Tag, kByte, uint32_t(Bytes.size()), Bytes);
}

void TIFFEntryList::IETIFFAddASCII(uint16_t Tag, const std::string& Text) {
  if (Text.empty()) return;
  if (Text.size() <= 4) return IETIFFAddInlineASCII(Tag, Text);
  std::vector<uint8_t> bytes(Text.begin(), Text.end());
  bytes.push_back(0);
  addData(Tag, kAscii, uint32_t(bytes.size()), bytes);
}

void TIFFEntryList::IETIFFAddWideString(uint16_t Tag, const std::string& Utf8) {
  if (Utf8.empty()) return;
  std::vector<uint8_t> bytes;
  for (uint16_t unit : utf8ToUtf16(Utf8)) bytes.push_back(uint8_t(unit)), bytes.push_back(uint8_t(unit >> 8));
  bytes.push_back(0), bytes.push_back(0);
  addData(Tag, kByte, uint32_t(bytes.size()), bytes);
}

void TIFFEntryList::IETIFFAddRationals(uint16_t Tag, const std::vector<double>& Values) {
  std::vector<uint8_t> bytes;
  for (double v : Values) {
    int32_t num = 0, den = 1;
    IEFloatToRational(num, den, v, 5e-9);
    for (uint32_t w : {uint32_t(num), uint32_t(den)})
      for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(w >> (8 * i)));
  }
  addData(Tag, kRational, uint32_t(Values.size()), bytes);
}

void TIFFEntryList::IETIFFAddShorts(uint16_t Tag, const std::vector<uint16_t>& Values) {
  std::vector<uint8_t> bytes;
  for (uint16_t v : Values) bytes.push_back(uint8_t(v)), bytes.push_back(uint8_t(v >> 8));
  addData(Tag, kShort, uint32_t(Values.size()), bytes);
}

void TIFFEntryList::IETIFFAddLongs(uint16_t Tag, const std::vector<uint32_t>& Values) {
  std::vector<uint8_t> bytes;
  for (uint32_t v : Values)
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
  // One value goes in the entry: a reader takes the field of a single LONG as the value itself.
  addData(Tag, kLong, uint32_t(Values.size()), bytes);
}

size_t TIFFEntryList::distinctTags() const {
  std::set<uint16_t> tags;
  for (const TIFFOutEntry& e : entries_) tags.insert(e.Tag);
  return tags.size();
}

uint32_t TIFFEntryList::writeDirectory(uint32_t NextIFD) {
  IETIFFWordAlign();
  const uint32_t at = position();
  // IETIFFSortTags: ascending tags (TIFF 6.0 section 2); a tag given twice keeps its first entry.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const TIFFOutEntry& a, const TIFFOutEntry& b) { return a.Tag < b.Tag; });
  entries_.erase(std::unique(entries_.begin(), entries_.end(),
                             [](const TIFFOutEntry& a, const TIFFOutEntry& b) { return a.Tag == b.Tag; }),
                 entries_.end());
  std::vector<uint8_t> bytes;
  auto u16 = [&](uint32_t v) { bytes.push_back(uint8_t(v)), bytes.push_back(uint8_t(v >> 8)); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  u16(uint32_t(entries_.size()));
  for (const TIFFOutEntry& e : entries_) u16(e.Tag), u16(e.Type), u32(e.Count), u32(e.Value);
  u32(NextIFD);
  write(bytes.data(), int64_t(bytes.size()));
  entries_.clear();
  return at;
}

namespace {

bool listed(const TIOParamsVals& p, int32_t tag) {
  return std::find(p.EXIFTagList.begin(), p.EXIFTagList.end(), tag) != p.EXIFTagList.end();
}

// Any value other than -1, the arrays' "not set".
template <size_t N>
bool anySet(const std::array<double, N>& a) {
  return std::any_of(a.begin(), a.end(), [](double v) { return v != -1; });
}

template <size_t N>
std::vector<double> valuesOf(const std::array<double, N>& a) {
  return std::vector<double>(a.begin(), a.end());
}

// ---------------------------------------------------------------------------
// Metadata of a page

void IETIFFAddUserComment(TIFFEntryList& list, const TIOParamsVals& p) {
  // A blank comment the file carried (its code was read) is written back blank, not dropped.
  if (p.EXIFUserComment.empty() && p.EXIFUserCommentCode.empty()) return;
  const std::string code = p.EXIFUserCommentCode.empty() ? exif::kUnicodeCode : p.EXIFUserCommentCode;
  if (code.size() != 8) return;
  std::vector<uint8_t> bytes(code.begin(), code.end());
  if (code == exif::kUnicodeCode) {
    for (uint16_t unit : utf8ToUtf16(p.EXIFUserComment)) bytes.push_back(uint8_t(unit)), bytes.push_back(uint8_t(unit >> 8));
    bytes.push_back(0), bytes.push_back(0);
  } else {
    const std::string text = Utf8ToCp1252(p.EXIFUserComment);
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
  }
  list.addData(exif::kUserComment, kUndefined, uint32_t(bytes.size()), bytes);
}

void IETIFFAddMakerNote(TIFFEntryList& list, TIOParamsVals& p) {
  if (p.EXIFMakerNote.DataStreamSize() < 13) return;
  list.IETIFFWordAlign();
  const uint32_t at = list.position();
  if (list.aborting()) return;
  const int32_t written = p.EXIFMakerNote.WriteToStream(list.stream());
  if (written > 0) list.add(exif::kMakerNote, kUndefined, uint32_t(written), at);
}

void IETIFFAddIPTC(TIFFEntryList& list, const TIOParamsVals& p) {
  std::vector<uint8_t> bytes;
  p.IPTCInfo.SaveToBuffer(bytes, false);
  if (bytes.empty()) return;
  // LONGs, as many as the bytes fill (the last one padded with zeros).
  const uint32_t count = uint32_t((bytes.size() + 3) / 4);
  bytes.resize(size_t(count) * 4, 0);
  list.addData(33723, kLong, count, bytes);
}

void IETIFFAddXMP(TIFFEntryList& list, const TIOParamsVals& p) {
  if (!p.XMPInfo.empty())
    list.addData(700, kByte, uint32_t(p.XMPInfo.size()), std::vector<uint8_t>(p.XMPInfo.begin(), p.XMPInfo.end()));
}

void IETIFFAddAnnotations(TIFFEntryList& list, const TIOParamsVals& p) {
  if (!p.ImagingAnnot) return;
  std::vector<uint8_t> bytes;
  p.ImagingAnnot->SaveToBuffer(bytes);
  if (!bytes.empty()) list.addData(32932, kByte, uint32_t(bytes.size()), bytes);
}

void IETIFFAddICC(TIFFEntryList& list, const TIOParamsVals& p) {
  // No colour-management module opens profiles here, so a profile counts as
  // present when it has bytes; one already applied to the pixels is left out.
  const TIEICC* icc = p.InputICCProfile.get();
  if (!icc || icc->ProfileSize() <= 0 || icc->Converted) return;
  list.addData(34675, kUndefined, uint32_t(icc->ProfileSize()),
               std::vector<uint8_t>(icc->ProfileData(), icc->ProfileData() + icc->ProfileSize()));
}

// ---------------------------------------------------------------------------
// EXIF and GPS directories

// A GPS tag is written when its field holds a value, or when it was read
// from a file (recorded in the tag list), where 0 and empty are values too.
// Every tag written whatever its field holds would give a rewritten file
// places, altitudes and speeds of 0 that its camera never stated.
void IETIFFWriteGPSIFD(TIFFEntryList& ifd0, TIOParamsVals& p) {
  TIFFEntryList gps(ifd0.stream(), ifd0.aborting());
  gps.IETIFFAddInlineBytes(exif::kGpsVersionID, IEDottedTextToBytes(p.EXIFGPSVersionID));
  for (const exif::GpsText& t : exif::kGpsTexts) {
    if ((p.*t.field).empty() && !listed(p, t.tag)) continue;
    if (t.inEntry)
      gps.IETIFFAddInlineASCII(t.tag, p.*t.field);
    else if ((p.*t.field).empty())
      gps.add(t.tag, kAscii, 1, 0);  // an empty text the file had: its NUL alone
    else
      gps.IETIFFAddASCII(t.tag, p.*t.field);
  }
  for (const exif::GpsTriple& t : exif::kGpsTriples) {
    const auto& v = p.*t.field;
    if (listed(p, t.tag) || v[0] != 0 || v[1] != 0 || v[2] != 0) gps.IETIFFAddRationals(t.tag, valuesOf(v));
  }
  if (listed(p, exif::kGpsAltitudeRef) || !p.EXIFGPSAltitudeRef.empty())
    gps.IETIFFAddByte(exif::kGpsAltitudeRef, uint8_t(IEStrToIntDefA(p.EXIFGPSAltitudeRef, 0)));
  for (const exif::GpsReal& t : exif::kGpsReals)
    if (listed(p, t.tag) || p.*t.field != 0) gps.IETIFFAddRational(t.tag, p.*t.field);
  const uint32_t at = gps.writeDirectory(0);
  ifd0.IETIFFAddLong(exif::kGpsIFD, at);
}

void IETIFFWriteEXIFIFD(TIFFEntryList& ifd0, TIOParamsVals& p) {
  if (!p.EXIFImageDescription.empty()) ifd0.IETIFFAddASCII(270, p.EXIFImageDescription);
  if (p.EXIFXResolution != 0) ifd0.IETIFFAddRational(282, p.EXIFXResolution);
  if (p.EXIFYResolution != 0) ifd0.IETIFFAddRational(283, p.EXIFYResolution);
  ifd0.IETIFFAddShort(274, uint16_t(p.TIFFOrientation));
  ifd0.IETIFFAddShort(296, 2);  // inches: the resolutions are held in dots per inch
  for (const exif::TextTag& t : exif::kImageTexts)
    if (t.tag != 270) ifd0.IETIFFAddASCII(t.tag, p.*t.field);
  if (p.EXIFRating >= 0) ifd0.IETIFFAddShort(18246, uint16_t(p.EXIFRating));
  for (const exif::TextTag& t : exif::kImageWideTexts) ifd0.IETIFFAddWideString(t.tag, p.*t.field);
  if (anySet(p.EXIFWhitePoint)) ifd0.IETIFFAddRationals(318, valuesOf(p.EXIFWhitePoint));
  if (p.EXIFYCbCrPositioning != 0) ifd0.IETIFFAddShort(531, uint16_t(p.EXIFYCbCrPositioning));
  if (anySet(p.EXIFPrimaryChromaticities)) ifd0.IETIFFAddRationals(319, valuesOf(p.EXIFPrimaryChromaticities));
  if (anySet(p.EXIFYCbCrCoefficients)) ifd0.IETIFFAddRationals(529, valuesOf(p.EXIFYCbCrCoefficients));
  if (anySet(p.EXIFReferenceBlackWhite)) ifd0.IETIFFAddRationals(532, valuesOf(p.EXIFReferenceBlackWhite));

  TIFFEntryList ex(ifd0.stream(), ifd0.aborting());
  // Fields with a recording setter are written only once recorded: 0 is a real value for them.
  for (const exif::RecordedReal& t : exif::kRecordedReals)
    if (listed(p, t.tag)) ex.IETIFFAddRational(t.tag, p.*t.field);
  for (const exif::RecordedInteger& t : exif::kRecordedIntegers) {
    if (!listed(p, t.tag)) continue;
    const int32_t v = p.*t.field;
    if (t.oneByte)
      ex.IETIFFAddUndefinedByte(t.tag, uint8_t(v));
    else if (v >= 0 && v <= 0xFFFF)
      ex.IETIFFAddShort(t.tag, uint16_t(v));
    else  // a pixel count beyond a SHORT is kept whole
      ex.IETIFFAddLong(t.tag, uint32_t(v));
  }
  if (p.EXIFISOSpeedRatings[1] != 0)
    ex.IETIFFAddShorts(34855, {uint16_t(p.EXIFISOSpeedRatings[0]), uint16_t(p.EXIFISOSpeedRatings[1])});
  else if (p.EXIFISOSpeedRatings[0] != 0)
    ex.IETIFFAddShort(34855, uint16_t(p.EXIFISOSpeedRatings[0]));
  // The version tags are four UNDEFINED bytes (EXIF 2.2 section 4.6.5), not a NUL-ended text.
  const auto version = [&](uint16_t tag, const std::string& text) {
    ex.addData(tag, kUndefined, uint32_t(text.size()), std::vector<uint8_t>(text.begin(), text.end()));
  };
  version(36864, p.EXIFVersion);
  for (const exif::ExifText& t : exif::kExifTexts) {
    if ((p.*t.field).empty()) continue;
    if (t.inEntry)
      version(t.tag, p.*t.field);
    else
      ex.IETIFFAddASCII(t.tag, p.*t.field);
  }
  for (const exif::ResetInteger& t : exif::kResetIntegers)
    if (p.*t.field != -1) ex.IETIFFAddShort(t.tag, uint16_t(p.*t.field));
  if (p.EXIFDigitalZoomRatio != -1) ex.IETIFFAddRational(exif::kDigitalZoomRatio, p.EXIFDigitalZoomRatio);
  IETIFFAddUserComment(ex, p);
  IETIFFAddMakerNote(ex, p);
  const uint32_t at = ex.writeDirectory(0);
  ifd0.IETIFFAddLong(exif::kExifIFD, at);
  if (!p.EXIFGPSVersionID.empty()) IETIFFWriteGPSIFD(ifd0, p);
}

// ---------------------------------------------------------------------------
// Pages

uint32_t readU32(TStream& s, bool& ok) {
  uint8_t b[4];
  ok = s.Read(b, 4) == 4;
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Walks the pages of the "II" file at Start and finds where page Index goes:
// the position of the link to rewrite and the offset it holds. Returns the
// pages in the file, or -1 (reason recorded) for a damaged chain, which is
// then left as it is.
int32_t findInsertion(TStream& s, int64_t start, int32_t index, int64_t& link, uint32_t& oldOffset) {
  uint8_t head[4];
  s.Seek(start, soBeginning);
  if (s.Read(head, 4) != 4 || head[0] != 'I' || head[1] != 'I')
    return fail("TIFF: pages are added only to a little-endian (II) file"), -1;
  const int64_t size = s.Size();
  std::set<uint32_t> visited;
  int32_t pages = 0;
  int64_t at = start + 4;
  link = -1;
  for (;;) {
    s.Seek(at, soBeginning);
    bool ok = false;
    const uint32_t offset = readU32(s, ok);
    if (!ok) return fail("TIFF: the link at %lld runs past the end", (long long)at), -1;
    if (pages == index || (offset == 0 && pages < index)) link = at, oldOffset = offset;
    if (offset == 0) break;
    if (int64_t(offset) + 2 > size) return fail("TIFF: page %d lies beyond the end of the file", pages), -1;
    if (!visited.insert(offset).second) return fail("TIFF: the pages link back to page %d's directory", pages), -1;
    s.Seek(offset, soBeginning);
    uint8_t two[2];
    if (s.Read(two, 2) != 2) return fail("TIFF: page %d has no entry count", pages), -1;
    at = int64_t(offset) + 2 + 12 * int64_t(two[0] | two[1] << 8);
    ++pages;
  }
  if (link < 0) link = at, oldOffset = 0;  // a negative index: at the end
  return pages;
}

struct Writer {
  Writer(TStream& s, bool a, TIEBitmap* b, TIOParamsVals& p, TIEProgressContext* pr, bool& ab)
      : stream(s), append(a), bitmap(b), params(p), progress(pr), aborting(ab) {}
  TStream& stream;
  bool append;
  TIEBitmap* bitmap;
  TIOParamsVals& params;
  TIEProgressContext* progress;
  bool& aborting;

  std::unique_ptr<TIEBitmap> copy;  // the working image when the caller's cannot be used as it is
  TIEBitmap* workImage = nullptr;    // the image written: the caller's or the copy
  size_t dirEntries = 0;
  std::unique_ptr<PagePalette> quantizer;
  TTIFFWriteState state;

  int32_t write();
  bool prepare();
  void imageEntries(TIFFEntryList& list, TIEBitmap& image, TIEProgressContext* events);
  void entries(TIFFEntryList& list, TIEProgressContext* events);
};

ColourMode modeOf(int32_t photometric) {
  switch (photometric) {
    case 0:
    case 1: return ColourMode::Grey;
    case 3: return ColourMode::Palette;
    case 5: return ColourMode::CMYK;
    case 7: return ColourMode::CIELab;
    default: return ColourMode::RGB;
  }
}

// Settles photometric, samples, bits and compression for the image, in the
// record as the design keeps them, and the writer state from them.
bool Writer::prepare() {
  TIOParamsVals& p = params;
  TIEBitmap* image = bitmap;
  auto useCopy = [&](TIEBitmap* made) {
    copy.reset(made);
    image = made;
  };
  if (!(p.BitsPerSample == 1 && p.SamplesPerPixel == 1)) {
    if (image->GetPixelFormat() == ie1g) {
      auto rgb = std::make_unique<TIEBitmap>();
      if (!ie::detail::copyAs24Bit(*image, *rgb)) return fail("TIFF: cannot make a 24-bit copy of the image");
      useCopy(rgb.release());
    }
  } else if (image->GetPixelFormat() != ie1g) {
    TIERGB dark, light;
    if (TIEBitmap* two = IETwoColorsTo1Bit(image, dark, light)) {
      useCopy(two);
    } else {
      auto bw = std::make_unique<TIEBitmap>();
      bw->Assign(image);
      if (!ie::detail::convertPixelFormat(*bw, ie1g)) return fail("TIFF: cannot make a 1-bit copy of the image");
      useCopy(bw.release());
    }
  }
  const TIEPixelFormat pf = image->GetPixelFormat();

  if (p.SamplesPerPixel == 1 && ((p.BitsPerSample >= 2 && p.BitsPerSample <= 8) || p.BitsPerSample == 16)) {
    quantizer = std::make_unique<PagePalette>(*image, std::min(1 << std::min(p.BitsPerSample, 8), 256));
    if (p.TIFFCompression != 5 && p.TIFFCompression != 8 && p.TIFFCompression != 9) p.TIFFCompression = 0;
    if (quantizer->grey()) {
      p.TIFFPhotometric = 1;
    } else {
      p.TIFFPhotometric = 3;
      if (p.BitsPerSample == 16) p.BitsPerSample = 8;
    }
  }
  auto set = [&](int32_t s, int32_t b, uint8_t ph) { p.SamplesPerPixel = s, p.BitsPerSample = b, p.TIFFPhotometric = ph; };
  if (p.TIFFPhotometric == 3 && p.SamplesPerPixel > 1) p.TIFFPhotometric = 2;
  if (pf == ieRGB48) set(3, 16, 2);
  if (p.BitsPerSample > 8 && p.SamplesPerPixel != 1) set(3, 8, 2);
  if ((p.TIFFPhotometric == 0 || p.TIFFPhotometric == 1) && p.BitsPerSample == 8 && p.SamplesPerPixel == 3)
    p.TIFFPhotometric = 2;
  if (p.TIFFPhotometric == 2 && p.SamplesPerPixel == 1 && p.BitsPerSample == 1) p.TIFFPhotometric = 1;
  if (p.TIFFPhotometric == 6 && p.TIFFCompression != 7) p.TIFFPhotometric = 2;
  if (p.TIFFPhotometric == 2 && p.SamplesPerPixel > 3) p.SamplesPerPixel = 3;
  if (pf == ieRGB48) set(3, 16, 2);
  if (pf == ieCMYK) set(4, 8, 5);

  ColourMode mode = modeOf(p.TIFFPhotometric);
  // A one-bit image holds no colours: it is grey unless a fax scheme makes it bilevel.
  if (pf == ie1g) mode = ColourMode::Grey;
  const ColourMode fromPhotometric = mode;
  state.Predictor = 1;
  switch (p.TIFFCompression) {
    case 1: state.Compression = 2, mode = ColourMode::Bilevel; break;
    case 2: state.Compression = 3, mode = ColourMode::Bilevel; break;
    case 3: state.Compression = 3, state.T4TwoDimensional = true, mode = ColourMode::Bilevel; break;
    case 4: state.Compression = 4, mode = ColourMode::Bilevel; break;
    case 5:
      state.LZWEncoder = p.TIFFLZWEncoder ? p.TIFFLZWEncoder : IETIFFLZWEncoderHook;
      state.Compression = state.LZWEncoder ? 5 : 1;
      state.Predictor = state.LZWEncoder ? 2 : 1;
      break;
    case 6:
    case 7: {
      state.Compression = p.TIFFCompression;
      state.JPEGQuality = p.TIFFJPEGQuality;
      state.JPEGColorSpace = p.TIFFJPEGColorSpace;
      static constexpr ColourMode kJpegModes[] = {ColourMode::RGB, ColourMode::Grey, ColourMode::YCbCr,
                                                  ColourMode::CMYK, ColourMode::RGB};
      mode = p.TIFFJPEGColorSpace <= 4 ? kJpegModes[p.TIFFJPEGColorSpace] : ColourMode::RGB;
      if (p.TIFFJPEGColorSpace == 4 || p.TIFFJPEGColorSpace > 4) state.JPEGColorSpace = 0;
      break;
    }
    case 8: state.Compression = 32773; break;
    case 9:
    case 10: state.Compression = 32946; break;
    default: state.Compression = 1; break;
  }
  state.FillOrder = p.TIFFFillOrder == 2 ? 2 : 1;
  if (pf != ie1g && state.Compression >= 2 && state.Compression <= 4) {
    state.Compression = 1;
    state.T4TwoDimensional = false;
    mode = fromPhotometric;
  }
  state.Mode = mode;
  state.ZipLevel = p.TIFFZIPCompression;

  switch (mode) {
    case ColourMode::Bilevel: state.Samples = 1, state.BitsPerSample = 1; break;
    case ColourMode::Grey:
    case ColourMode::Palette:
      state.Samples = 1;
      state.BitsPerSample = pf == ie1g ? 1 : p.BitsPerSample;
      if (pf != ie1g && state.Compression != 6 && state.Compression != 7) {
        if (!((state.BitsPerSample >= 2 && state.BitsPerSample <= 8) || state.BitsPerSample == 16))
          state.BitsPerSample = p.BitsPerSample = 8;  // a depth the rows cannot be made in
        if (mode == ColourMode::Palette && state.BitsPerSample == 16) state.BitsPerSample = p.BitsPerSample = 8;
        if (const int32_t colours = std::min(1 << std::min(state.BitsPerSample, 8), 256);
            !quantizer || quantizer->count() != colours)
          quantizer = std::make_unique<PagePalette>(*image, colours);
      }
      if (state.Compression == 6 || state.Compression == 7) state.BitsPerSample = 8;
      break;
    case ColourMode::CMYK: state.Samples = 4, state.BitsPerSample = 8, p.SamplesPerPixel = 4; break;
    default: state.Samples = 3, state.BitsPerSample = pf == ieRGB48 ? 16 : 8; break;
  }
  state.Quant = quantizer.get();
  // A fourth sample for an alpha channel that is not all opaque, where the compression keeps it.
  if (image->HasAlphaChannel() && mode == ColourMode::RGB && state.BitsPerSample == 8 &&
      (state.Compression == 1 || state.Compression == 5 || state.Compression == 32773)) {
    TIEBitmap* alpha = image->GetAlphaChannel();
    alpha->SyncFull();
    if (!alpha->Full) state.Alpha = true, state.Samples = 4;
  }
  if (!(state.Predictor == 2 && state.BitsPerSample == 8 && (state.Samples == 1 || state.Samples == 3) &&
        mode != ColourMode::Palette && mode != ColourMode::Grey && !image->HasAlphaChannel()))
    state.Predictor = 1;
  if (mode == ColourMode::Bilevel) {
    // WhiteIsZero stores white as 0, and the fax coders code clear bits as white.
    if (!copy) {
      auto own = std::make_unique<TIEBitmap>();
      own->Assign(image);
      useCopy(own.release());
    }
    IEInvertBitmap(copy.get());
  }
  workImage = image;
  return true;
}

void Writer::imageEntries(TIFFEntryList& list, TIEBitmap& image, TIEProgressContext* events) {
  list.IETIFFAddLong(256, uint32_t(image.GetWidth()));
  list.IETIFFAddLong(257, uint32_t(image.GetHeight()));
  // One value per sample written, as TIFF 6.0 asks (an alpha sample included).
  list.IETIFFAddShorts(258, std::vector<uint16_t>(size_t(state.Samples), uint16_t(state.BitsPerSample)));
  list.IETIFFAddShort(259, uint16_t(state.Compression));
  uint16_t photometric = 2;
  switch (state.Mode) {
    case ColourMode::Bilevel: photometric = 0; break;
    case ColourMode::Grey: photometric = 1; break;
    case ColourMode::Palette: photometric = 3; break;
    case ColourMode::CMYK: photometric = 5; break;
    case ColourMode::YCbCr: photometric = 6; break;
    case ColourMode::CIELab: photometric = 8; break;
    case ColourMode::RGB: photometric = 2; break;
  }
  list.IETIFFAddShort(262, photometric);
  list.IETIFFAddASCII(269, params.TIFFDocumentName);
  const bool fax = state.Compression >= 2 && state.Compression <= 4;
  if (fax) {
    list.IETIFFAddShort(266, uint16_t(state.FillOrder));
    list.IETIFFAddShort(284, 1);
    list.IETIFFAddShort(327, 0);
  }
  if (state.Compression == 6)
    IETIFFWriteOldJPEG(list, image, events, state);
  else
    IETIFFWriteStrips(list, image, events, state);
  if (list.aborting()) return;

  list.IETIFFAddShort(277, uint16_t(state.Samples));
  // The alpha sample is written as the bitmap holds it, not multiplied into the colours.
  if (state.Alpha) list.IETIFFAddShort(338, 2);
  if (state.Predictor == 2) list.IETIFFAddShort(317, 2);
  list.IETIFFAddASCII(285, params.TIFFPageName);
  if (params.TIFFXPosition != 0) list.IETIFFAddRational(286, params.TIFFXPosition);
  if (params.TIFFYPosition != 0) list.IETIFFAddRational(287, params.TIFFYPosition);
  // Each option tag goes with its own coding (TIFF 6.0 section 11): a
  // T6Options on Group 3 data, or a T4Options on Group 4 data, would
  // describe a coding the strips do not use.
  if (state.Compression == 3) list.IETIFFAddLong(292, state.T4TwoDimensional ? 1 : 0);
  if (state.Compression == 4) list.IETIFFAddLong(293, 0);
  list.IETIFFAddLong(254, 0);
  if (params.TIFFPageNumber >= 0 || params.TIFFPageCount >= 0)
    list.IETIFFAddShorts(297, {uint16_t(std::max(params.TIFFPageNumber, 0)), uint16_t(std::max(params.TIFFPageCount, 0))});
  IETIFFAddIPTC(list, params);
  IETIFFAddXMP(list, params);
  IETIFFAddAnnotations(list, params);
  IETIFFAddICC(list, params);
  if (state.Mode == ColourMode::Palette && state.Quant) {
    // 2^BitsPerSample entries of each colour (TIFF 6.0 section 5); those the image does not use are black.
    const size_t n = size_t(1) << state.BitsPerSample;
    const auto& palette = state.Quant->colours();
    std::vector<uint16_t> map(3 * n, 0);
    for (size_t i = 0; i < std::min(n, size_t(state.Quant->count())); ++i) {
      map[i] = uint16_t(palette[i].r * 257);
      map[n + i] = uint16_t(palette[i].g * 257);
      map[2 * n + i] = uint16_t(palette[i].b * 257);
    }
    list.IETIFFAddShorts(320, map);
  }
}

void Writer::entries(TIFFEntryList& list, TIEProgressContext* events) {
  if (params.EXIFPresent) {
    IETIFFWriteEXIFIFD(list, params);
  } else {
    list.IETIFFAddASCII(270, params.TIFFImageDescription);
    list.IETIFFAddRational(282, params.DpiX);
    list.IETIFFAddRational(283, params.DpiY);
    list.IETIFFAddShort(296, 2);
  }
  if (workImage) imageEntries(list, *workImage, events);
}

int32_t Writer::write() {
  if (bitmap && bitmap->IsEmpty()) {
    fail("TIFF: the image to write is empty");
    aborting = true;
    return 0;
  }
  if (bitmap && !prepare()) {
    aborting = true;
    return 0;
  }
  const int64_t start = stream.Position();
  int32_t pages = 1;
  int64_t link = -1;
  uint32_t oldOffset = 0;
  if (append) {
    const int32_t found = findInsertion(stream, start, params.TIFFImageIndex, link, oldOffset);
    if (found < 0) {
      aborting = true;
      return 0;
    }
    pages = found + 1;
    stream.Seek(0, soEnd);
  }
  TIFFEntryList list(stream, aborting);
  if (!append) {
    const uint8_t placeholder[8] = {};
    list.write(placeholder, 8);
  }
  // An old-style JPEG page (an EXIF thumbnail) is laid out as cameras do it,
  // the directory before its data: readers that take the thumbnail to run
  // from its directory to the end of the block find it whole. The entry count
  // comes from a dry run that only measures.
  int64_t reserved = -1;
  if (workImage && state.Compression == 6) {
    TNulStream measure;
    measure.Seek(stream.Position(), soBeginning);
    bool dryAborted = false;
    TIFFEntryList dry(measure, dryAborted);
    dry.IETIFFWordAlign();
    entries(dry, nullptr);
    list.IETIFFWordAlign();
    reserved = list.position();
    dirEntries = dry.distinctTags();
    const std::vector<uint8_t> room(6 + 12 * dirEntries, 0);
    list.write(room.data(), int64_t(room.size()));
  }
  entries(list, progress);
  if (aborting) return 0;
  uint32_t ifd = 0;
  if (reserved >= 0 && list.distinctTags() == dirEntries) {
    const int64_t afterData = stream.Position();
    stream.Seek(reserved, soBeginning);
    ifd = list.writeDirectory(append ? oldOffset : 0);
    stream.Seek(afterData, soBeginning);
  } else {
    ifd = list.writeDirectory(append ? oldOffset : 0);
  }
  if (aborting) return 0;
  // The directory is complete before anything points at it.
  const int64_t end = stream.Position();
  uint8_t bytes[8] = {'I', 'I', 42, 0, uint8_t(ifd), uint8_t(ifd >> 8), uint8_t(ifd >> 16), uint8_t(ifd >> 24)};
  if (append) {
    stream.Seek(link, soBeginning);
    list.write(bytes + 4, 4);
  } else {
    stream.Seek(start, soBeginning);
    list.write(bytes, 8);
  }
  stream.Seek(end, soBeginning);
  return aborting ? 0 : pages;
}

}  // namespace
}  // namespace ie::detail::tiff

int32_t IEWriteTIFF(TStream& Stream, bool AppendPage, TIEBitmap* Bitmap, TIOParamsVals& Params,
                    TIEProgressContext* Progress) {
  const ie::detail::FailureScope operation;
  bool local = false;
  bool& aborting = Progress && Progress->AbortFlag ? *Progress->AbortFlag : local;
  ie::detail::tiff::Writer writer(Stream, AppendPage, Bitmap, Params, Progress, aborting);
  return writer.write();
}
