// Reading Photoshop documents: header, colour mode data, image resources,
// layers with their masks, and the merged image.
//
// Every section is read forward only, and every length in it is checked
// against the section that holds it and against the stream before anything
// is allocated: a channel is read as one block of its recorded length, and
// its rows are decoded out of that block, so that a wrong row table cannot
// reach the next channel.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "imaging/core/iedpi.h"
#include "imaging/core/ielayer.h"
#include "imaging/formats/iepsd/internal.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/plain_bitmap.h"
#include "imaging/formats/raster_support.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/varadivio.h"

namespace ie::detail::psd {
namespace {

using vep::detail::ByteReader;

using vep::detail::StreamByteReader;

// Sections are read forward only: a position behind the reader is refused.
[[nodiscard]] bool skipTo(StreamByteReader& in, int64_t target) { return target >= in.position() && in.seek(target); }

// How the channels of a depth and colour mode fill a bitmap.
struct Layout {
  // Stays ieNoFormat when no layout fits, which readLayers() takes as the sign to step over the
  // image channels.
  TIEPixelFormat pf = ieNoFormat;
  int colourChannels = 0;
};

// Leaves out untouched when it returns false, so a caller that ignores the result must pass a
// fresh Layout. Depths other than 1, 8 and 16 match no case, although readHeader() lets every
// depth from 1 to 16 through.
bool layoutFor(int depth, int mode, bool hasPalette, Layout& out) {
  if (depth == 1 && mode == 0) out = {ie1g, 1};
  else if (depth == 8 && (mode == 1 || mode == 7 || mode == 8)) out = {ie8g, 1};
  // An Indexed document without a 768-byte palette has no colours to show: its
  // indices are shown as grey levels.
  else if (depth == 8 && mode == 2) out = {hasPalette ? ie8p : ie8g, 1};
  else if (depth == 8 && mode == 3) out = {ie24RGB, 3};
  else if ((depth == 8 || depth == 16) && mode == 4) out = {ieCMYK, 4};
  else if ((depth == 8 || depth == 16) && mode == 9) out = {ieCIELab, 3};
  else if (depth == 16 && (mode == 1 || mode == 8)) out = {ie16g, 1};
  else if (depth == 16 && mode == 3) out = {ieRGB48, 3};
  else return false;
  return true;
}

// Which part of a bitmap one channel fills.
enum class Role { colour, alpha, none };

// Tells decodeRows() and putRow() where the rows of one channel go. With the default role the rows
// are consumed but not stored, which is how surplus channels are passed over.
struct ChannelTarget {
  TIEBitmap* bitmap = nullptr;
  int width = 0, height = 0;
  int depth = 8;  // bits per sample of the channel's rows
  Role role = Role::none;
  int index = 0;  // colour channel number
  const uint8_t* palette = nullptr;  // 768 bytes for ie8p
  // When this is 0 or more, putRow() also builds the alpha channel of an ie8p picture out of its
  // indices: 0 for this index, 255 for every other. At -1 no alpha is touched.
  int transparentIndex = -1;
};

// One decoded row of a channel into the bitmap.
void putRow(const ChannelTarget& t, int y, const uint8_t* src) {
  TIEBitmap& bmp = *t.bitmap;
  const int w = t.width;
  if (t.role == Role::alpha) {
    auto* a = static_cast<uint8_t*>(bmp.GetAlphaChannel()->GetScanline(y));
    // Samples are big-endian, so the first byte of each pair is the high one. The alpha channel
    // holds 8 bits a pixel even under a 16-bit picture, and the low byte is dropped: 0x80FF
    // becomes 0x80.
    if (t.depth == 16)
      for (int x = 0; x < w; ++x) a[x] = src[2 * x];
    else
      std::memcpy(a, src, size_t(w));
    return;
  }
  auto* row = static_cast<uint8_t*>(bmp.GetScanline(y));
  const int c = t.index;
  switch (bmp.GetPixelFormat()) {
    case ie1g: {
      // Photoshop's bitmap mode stores 1 for black, the library 1 for white.
      const int n = IEBitmapRowLen(w, 1, 8);
      std::memcpy(row, src, size_t(n));
      IEInvertBytes(row, n);
      break;
    }
    case ie8g:
      if (t.depth == 16)
        for (int x = 0; x < w; ++x) row[x] = src[2 * x];
      else
        std::memcpy(row, src, size_t(w));
      break;
    case ie8p:
      std::memcpy(row, src, size_t(w));
      if (t.transparentIndex >= 0) {
        auto* a = static_cast<uint8_t*>(bmp.GetAlphaChannel()->GetScanline(y));
        for (int x = 0; x < w; ++x) a[x] = src[x] == t.transparentIndex ? 0 : 255;
      }
      break;
    case ie24RGB:
      // The file's channels run red, green, blue, while the bitmap keeps blue first: channel 0
      // lands on byte 2 of the pixel and channel 2 on byte 0. The 48-bit format below keeps the
      // file's order instead.
      for (int x = 0; x < w; ++x) row[3 * x + 2 - c] = src[x];
      break;
    case ieCMYK:
      for (int x = 0; x < w; ++x) row[4 * x + c] = src[t.depth == 16 ? 2 * x : x];
      break;
    case ieCIELab: {
      // The file stores a and b with an offset of 128 and the bitmap as signed bytes: a stored 128
      // becomes 0, and a stored 0 becomes the byte 128, which reads as -128. Lightness has no
      // offset.
      const uint8_t shift = c == 0 ? 0 : 128;
      for (int x = 0; x < w; ++x) row[3 * x + c] = uint8_t(src[t.depth == 16 ? 2 * x : x] - shift);
      break;
    }
    case ie16g: {
      auto* d = reinterpret_cast<uint16_t*>(row);
      // Put together from single bytes, the sample is right on any host and src needs no
      // alignment.
      for (int x = 0; x < w; ++x) d[x] = uint16_t(src[2 * x] << 8 | src[2 * x + 1]);
      break;
    }
    case ieRGB48: {
      auto* d = reinterpret_cast<uint16_t*>(row);
      for (int x = 0; x < w; ++x) d[3 * x + c] = uint16_t(src[2 * x] << 8 | src[2 * x + 1]);
      break;
    }
    default:
      break;
  }
}

// Photoshop stores the merged image of a document with transparency blended
// over white: stored = alpha * colour + (1 - alpha) * white. The colour is
// taken back out for every partly transparent pixel. White is the top of each
// stored sample (also for CMYK, whose samples count 255 for no ink), and the
// neutral 0 of the signed a and b channels of Lab.
void removeWhiteMatte(TIEBitmap& bmp) {
  const int w = bmp.GetWidth(), h = bmp.GetHeight();
  const TIEPixelFormat pf = bmp.GetPixelFormat();
  TIEBitmap* alphaChannel = bmp.GetAlphaChannel();
  // Solves the blend for the colour, rounding to the nearest value on both sides of white. With v
  // = 191, white = 255 and a = 128, d is -64, (64 * 255 + 64) / 128 is 128, and the result is 255
  // - 128 = 127. The clamp catches samples that no blend with this alpha could have given. The
  // caller must keep a = 0 away from the division.
  auto unblend = [](int v, int white, int a, int lo, int hi) {
    const int d = v - white;
    const int t = white + (d >= 0 ? (d * 255 + a / 2) / a : -((-d * 255 + a / 2) / a));
    return std::clamp(t, lo, hi);
  };
  for (int y = 0; y < h; ++y) {
    const auto* alpha = static_cast<const uint8_t*>(alphaChannel->GetScanline(y));
    auto* row = static_cast<uint8_t*>(bmp.GetScanline(y));
    auto* words = reinterpret_cast<uint16_t*>(row);
    for (int x = 0; x < w; ++x) {
      const int a = alpha[x];
      // At 0 nothing of the colour can be recovered and the division would fail; at 255 the stored
      // sample is already the colour.
      if (a == 0 || a == 255) continue;
      switch (pf) {
        case ie8g: row[x] = uint8_t(unblend(row[x], 255, a, 0, 255)); break;
        case ie24RGB:
          for (int c = 0; c < 3; ++c) row[3 * x + c] = uint8_t(unblend(row[3 * x + c], 255, a, 0, 255));
          break;
        case ieCMYK:
          for (int c = 0; c < 4; ++c) row[4 * x + c] = uint8_t(unblend(row[4 * x + c], 255, a, 0, 255));
          break;
        case ieCIELab:
          row[3 * x] = uint8_t(unblend(row[3 * x], 255, a, 0, 255));
          // The a and b bytes must pass through int8_t before the arithmetic: a byte of 246 stands
          // for -10, and taken as 246 it would be moved away from the neutral 0 in the wrong
          // direction.
          for (int c = 1; c < 3; ++c)
            row[3 * x + c] = uint8_t(int8_t(unblend(int8_t(row[3 * x + c]), 0, a, -128, 127)));
          break;
        case ie16g: words[x] = uint16_t(unblend(words[x], 65535, a, 0, 65535)); break;
        case ieRGB48:
          for (int c = 0; c < 3; ++c) words[3 * x + c] = uint16_t(unblend(words[3 * x + c], 65535, a, 0, 65535));
          break;
        default: return;
      }
    }
  }
}

// Bytes of one stored row of a channel.
int64_t storedRowBytes(int width, int depth) { return (int64_t(width) * depth + 7) / 8; }

// A picture is allocated only when the bytes there could describe it, so
// that a header of a few bytes cannot take gigabytes; small ones pass anyway.
// A PackBits repeat of two bytes gives 128 samples, raw rows get room for
// documents cut short, and eight 1-bit pixels share a byte. Pictures beyond
// the pixel cap are left to allocate(), which names the cap.
bool bytesCouldHold(int width, int height, int64_t bytes, bool packed, int depth) {
  // For raw 8-bit rows this allows 16 pixels a byte, and for packed 1-bit rows 128 * 8 = 1024.
  const uint64_t perByte = uint64_t(packed ? 128 : 16) * (depth == 1 ? 8 : 1);
  return int64_t(width) * height > ie::maxDecodePixels ||
         raster::plausibleSize(width, height, uint64_t(std::max<int64_t>(bytes, 0)), perByte);
}

// Allocates Bitmap as Width x Height of Format unless it already is (which
// keeps the channels decoded before); the pixel cap applies.
bool allocate(TIEBitmap& bmp, int width, int height, TIEPixelFormat pf) {
  // Asked before anything else, so that a picture over the cap is refused even when the bitmap
  // already has that size. The product is taken in 64 bits.
  if (int64_t(width) * height > ie::maxDecodePixels)
    return fail("PSD: %dx%d pixels exceed the limit of %lld", width, height, (long long)ie::maxDecodePixels);
  if (bmp.GetWidth() == width && bmp.GetHeight() == height && bmp.GetPixelFormat() == pf && !bmp.IsEmpty())
    return true;
  if (!bmp.Allocate(width, height, pf)) return fail("PSD: cannot allocate %dx%d pixels", width, height);
  return true;
}

// One layer as its record describes it. The records of all layers stand before the first channel's
// pixels, so readLayers() collects them in a vector and comes back to each when its channels are
// reached.
struct LayerRecord {
  int32_t top = 0, left = 0, bottom = 0, right = 0;
  struct Channel {
    int16_t id = 0;
    // Counts the stored bytes of the channel, its compression word and row table included; the
    // reader advances by exactly this much whether or not the channel is used.
    uint32_t length = 0;
  };
  std::vector<Channel> channels;
  uint8_t opacity = 255, clipping = 0, flags = 0;
  bool hasMask = false;
  int32_t maskTop = 0, maskLeft = 0, maskBottom = 0, maskRight = 0;
  std::string name;
  // A rectangle whose right edge is not beyond its left one counts as empty. The subtraction
  // cannot overflow, because readLayerRecord() has refused every rectangle with a side above
  // kMaxSide.
  int width() const { return right > left ? right - left : 0; }
  int height() const { return bottom > top ? bottom - top : 0; }
  int maskWidth() const { return maskRight > maskLeft ? maskRight - maskLeft : 0; }
  int maskHeight() const { return maskBottom > maskTop ? maskBottom - maskTop : 0; }
};

// Reads one document from the stream's current position. read() runs the section readers in file
// order; each leaves in_ where the next section starts, and later sections depend on what earlier
// ones stored: depth, mode, palette, transparent index and the flags. Nothing is reset afterwards,
// so an object serves for a single read() call. A false result from a section ends the work, with
// the reason left through fail().
class Reader {
 public:
  Reader(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressContext& progress, bool loadLayers,
         TList* layers)
      : in_(stream), params_(params), progress_(progress), loadLayers_(loadLayers), layers_(layers), work_(bitmap) {}

  bool read();

 private:
  bool readHeader();
  bool readColourModeData();
  bool readResources();
  void applyResource(uint16_t id, std::span<const uint8_t> data);
  bool readLayers();
  bool readLayerRecord(std::vector<LayerRecord>& records, int64_t sectionEnd);
  bool readLayerChannel(int64_t length, const ChannelTarget& target, int64_t sectionEnd);
  bool channelCouldHold(int layer, int64_t length, const ChannelTarget& target, int64_t sectionEnd);
  bool readMerged();
  bool decodeRows(ByteReader& data, int compression, const uint16_t* rowSizes, const ChannelTarget& t);
  void convertToRGB();
  void report(int percent) {
    // Passes on changes only: with many layers, several in a row may truncate to the same
    // percentage. lastPercent_ starts at -1 so that the first report of 0 gets through.
    if (progress_.Progress && percent != lastPercent_) {
      lastPercent_ = percent;
      progress_.Progress(progress_.Sender, percent);
    }
  }

  StreamByteReader in_;
  TIOParamsVals& params_;
  TIEProgressContext& progress_;
  // Starts as the caller's wish and is switched off when the thumbnail takes the place of the
  // picture.
  bool loadLayers_;
  TList* layers_;
  // Null when the caller wants no merged picture; the code that uses it outside readMerged() tests
  // it first, and read() does so before calling readMerged().
  TIEBitmap* work_;
  int channels_ = 0, depth_ = 0, mode_ = 0;
  int32_t width_ = 0, height_ = 0;
  // Kept as three planes, not as triples: entry c has its red at c, its green at 256 + c and its
  // blue at 512 + c.
  std::vector<uint8_t> palette_;  // 768 bytes, or empty
  int transparentIndex_ = -1;
  // Once set, the layers are skipped and the merged image is not decoded, since either would
  // replace or add to the thumbnail already in work_.
  bool thumbnailTaken_ = false;
  // The layer count was negative: the merged image's first extra channel is its transparency.
  bool mergedTransparency_ = false;
  bool profileRead_ = false;  // an ICC profile resource (1039) was read
  int lastPercent_ = -1;
  // Buffers for the stored bytes of one channel and for one unpacked row, kept as members so that
  // their memory can be reused from channel to channel. Their contents last only until the next
  // channel or row.
  std::vector<uint8_t> block_, row_;
};

bool Reader::readHeader() {
  uint8_t h[26];
  if (!in_.readRaw(h, sizeof h)) return fail("PSD: the header is cut short");
  const int version = h[4] << 8 | h[5];
  channels_ = h[12] << 8 | h[13];
  const uint32_t height = uint32_t(h[14]) << 24 | uint32_t(h[15]) << 16 | uint32_t(h[16]) << 8 | h[17];
  const uint32_t width = uint32_t(h[18]) << 24 | uint32_t(h[19]) << 16 | uint32_t(h[20]) << 8 | h[21];
  depth_ = h[22] << 8 | h[23];
  mode_ = h[24] << 8 | h[25];
  if (std::memcmp(h, "8BPS", 4) != 0) return fail("PSD: no 8BPS signature");
  if (version != 1) return fail("PSD: version %d is not read", version);
  if (channels_ < 1 || channels_ > 24) return fail("PSD: %d channels", channels_);
  if (depth_ < 1 || depth_ > 16) return fail("PSD: depth %d", depth_);
  if (mode_ > 9) return fail("PSD: colour mode %d", mode_);
  // The sides are still unsigned here, so a value with the top bit set is refused as too large
  // instead of turning negative in the casts below.
  if (width > kMaxSide || height > kMaxSide) return fail("PSD: %ux%u is beyond the format's 30000 pixels", width, height);
  width_ = int32_t(width);
  height_ = int32_t(height);
  params_.SetImageCount(1);
  params_.Width = params_.OriginalWidth = width_;
  params_.Height = params_.OriginalHeight = height_;
  params_.BitsPerSample = depth_;
  params_.SamplesPerPixel = channels_;
  // A default that stands only when the document has no usable resolution resource;
  // applyResource() overwrites it.
  params_.SetDpiX(96);
  params_.SetDpiY(96);
  return true;
}

bool Reader::readColourModeData() {
  uint32_t length = 0;
  if (!in_.u32be(length)) return fail("PSD: the colour mode data is cut short");
  if (length > uint64_t(in_.remaining())) return fail("PSD: %u bytes of colour mode data run past the end", length);
  // Only a block of exactly 768 bytes is kept, whatever the colour mode. Any other length, such as
  // 0, is stepped over and palette_ stays empty, which makes layoutFor() show an Indexed document
  // in grey.
  if (length == 768) return in_.block(768, palette_) || fail("PSD: the palette is cut short");
  return skipTo(in_, in_.position() + length) || fail("PSD: the colour mode data is cut short");
}

bool Reader::readResources() {
  uint32_t length = 0;
  if (!in_.u32be(length)) return fail("PSD: the image resources are cut short");
  if (length > uint64_t(in_.remaining())) return fail("PSD: %u bytes of image resources run past the end", length);
  // Taken before the block is read, because the evenness of a resource's start is judged by its
  // place in the document and not by its place in the section buffer.
  const int64_t sectionStart = in_.offset();
  std::vector<uint8_t> section;
  if (!in_.block(length, section)) return fail("PSD: cannot read %u bytes of image resources", length);
  // The walk is lenient: a damaged block ends it, the resources applied so far stay, and the
  // function still succeeds, since in_ already stands behind the whole section.
  ByteReader r(section);
  for (;;) {
    // Blocks start on an even offset of the document.
    if ((sectionStart + int64_t(r.position())) % 2 != 0 && (!r.skip(1) || r.atEnd())) break;
    uint32_t signature = 0;
    uint16_t id = 0;
    uint8_t nameLength = 0;
    uint32_t size = 0;
    // The name's length byte and the name together fill an even number of bytes. A length of 0
    // skips one pad byte (2 in all), a length of 3 skips only the name (4 in all), and a length of
    // 4 skips 5 (6 in all).
    if (!r.fourcc(signature) || signature != vep::detail::makeFourcc("8BIM") || !r.u16be(id) || !r.u8(nameLength) ||
        !r.skip(nameLength + ((nameLength + 1) % 2)) || !r.u32be(size))
      break;
    std::span<const uint8_t> data;
    if (size == 0 || !r.bytes(size, data)) break;  // empty or beyond the section: the walk ends
    applyResource(id, data);
  }
  return true;
}

// Takes over the few resources the library has a place for and passes over the rest. A resource
// that is too short or cannot be decoded is dropped without failing the document.
void Reader::applyResource(uint16_t id, std::span<const uint8_t> data) {
  ByteReader r(data);
  switch (id) {
    case 1005: {  // resolution, 16.16 fixed point
      int32_t h = 0, v = 0;
      // The four skipped bytes lie between the horizontal and the vertical value. 72 dots per inch
      // are stored as 4718592, and 4718592 / 65536 = 72; a fraction is cut off by the integer
      // division.
      if (r.i32be(h) && r.skip(4) && r.i32be(v)) {
        params_.SetDpiX(h / 65536);
        params_.SetDpiY(v / 65536);
      }
      break;
    }
    case 1028:
      params_.IPTCInfo.LoadFromBuffer(data.data(), int32_t(data.size()));
      break;
    case 1036: {  // thumbnail: 28-byte header, then a JFIF stream
      if (data.size() <= 28) break;
      TBytesStream jpeg(data.data() + 28, int64_t(data.size() - 28));
      if (!params_.EXIFThumbnail) params_.EXIFThumbnail = std::make_unique<TIEBitmap>();
      // The JPEG reader gets its own parameters, so that the thumbnail's size and resolution do
      // not overwrite those of the document in params_.
      TIOParamsVals scratch(nullptr);
      bool aborted = false;
      TIEProgressContext p;
      p.AbortFlag = &aborted;
      // An exception from the thumbnail is treated like an abort flag: the thumbnail is emptied
      // and the document is read on.
      try {
        IEReadJPEG(jpeg, nullptr, params_.EXIFThumbnail.get(), scratch, p, false, false, false, false, true, true, -1,
                   false);
      } catch (...) {
        aborted = true;
      }
      if (aborted) {
        params_.EXIFThumbnail->FreeImage(true);
        break;
      }
      // A caller that asked for the thumbnail gets it as the picture itself. This works because
      // the resources come before the layers and the merged image, both of which check
      // thumbnailTaken_.
      if (params_.GetThumbnail && work_ && !params_.EXIFThumbnail->IsEmpty()) {
        work_->Assign(params_.EXIFThumbnail.get());
        loadLayers_ = false;
        thumbnailTaken_ = true;
      }
      break;
    }
    case 1039:
      params_.GetInputICCProfile()->LoadFromBuffer(data.data(), int32_t(data.size()));
      profileRead_ = true;
      break;
    case 1047: {
      uint16_t index = 0;
      // The index is 16 bits wide but is compared with 8-bit samples, so a value above 255 makes
      // no pixel transparent.
      if (r.u16be(index)) transparentIndex_ = index;
      break;
    }
    case 1060:
      params_.XMPInfo.assign(reinterpret_cast<const char*>(data.data()), data.size());
      break;
    default:
      break;
  }
}

// The 64-bit parameters hold the difference of any two 32-bit coordinates. Only the upper limit is
// tested: an inverted rectangle gives a negative difference, passes, and later counts as empty.
bool sideFits(int64_t a, int64_t b) { return b - a <= kMaxSide; }

// Reads a record in three steps, as each part gives the size of the next: 18 bytes with the
// rectangle and the channel count, then the channel list with 16 fixed bytes, then the extra data.
// Each part is checked against sectionEnd before it is read. The record joins the vector only when
// all of it has been accepted.
bool Reader::readLayerRecord(std::vector<LayerRecord>& records, int64_t sectionEnd) {
  LayerRecord rec;
  std::vector<uint8_t> fixed;
  const int index = int(records.size());
  if (in_.position() + 18 > sectionEnd || !in_.block(18, fixed)) return fail("PSD: layer %d is cut short", index);
  ByteReader r(fixed);
  uint16_t channelCount = 0;
  (void)(r.i32be(rec.top) && r.i32be(rec.left) && r.i32be(rec.bottom) && r.i32be(rec.right) && r.u16be(channelCount));
  if (channelCount > kMaxLayerChannels) return fail("PSD: layer %d has %u channels", index, channelCount);
  if (!sideFits(rec.left, rec.right) || !sideFits(rec.top, rec.bottom))
    return fail("PSD: layer %d of %lldx%lld is beyond the format's 30000 pixels", index,
                (long long)(int64_t(rec.right) - rec.left), (long long)(int64_t(rec.bottom) - rec.top));
  // Each channel takes 6 bytes, 2 for its id and 4 for its length. The 16 behind the list are 8
  // skipped ones, opacity, clipping, flags, a filler and the 4-byte length of the extra data. Four
  // channels make 40 bytes.
  const int64_t rest = int64_t(channelCount) * 6 + 16;
  if (in_.position() + rest > sectionEnd || !in_.block(rest, fixed)) return fail("PSD: layer %d is cut short", index);
  r = ByteReader(fixed);
  for (int c = 0; c < channelCount; ++c) {
    LayerRecord::Channel ch;
    uint16_t id = 0;
    (void)(r.u16be(id) && r.u32be(ch.length));
    // Ids are signed: 0xFFFF is -1, the layer's transparency, and 0xFFFE is -2, its mask.
    ch.id = int16_t(id);
    rec.channels.push_back(ch);
  }
  uint32_t extra = 0;
  (void)(r.skip(8) && r.u8(rec.opacity) && r.u8(rec.clipping) && r.u8(rec.flags) && r.skip(1) && r.u32be(extra));
  if (in_.position() + int64_t(extra) > sectionEnd || !in_.block(extra, fixed))
    return fail("PSD: the %u extra bytes of layer %d run past the layer section", extra, index);
  r = ByteReader(fixed);
  uint32_t maskLength = 0, rangesLength = 0;
  ByteReader mask;
  // The mask gets a reader of its own, limited to maskLength bytes, while r moves behind all of
  // them. The name is therefore found whatever the size of the mask data.
  if (!r.u32be(maskLength) || !r.take(maskLength, mask))
    return fail("PSD: the mask data of layer %d runs past its record", index);
  if (maskLength > 0) {
    uint8_t defaultColour = 0, maskFlags = 0;
    // True only if all 18 bytes could be read. With shorter mask data the layer is kept and its
    // mask channel is stepped over.
    rec.hasMask = mask.i32be(rec.maskTop) && mask.i32be(rec.maskLeft) && mask.i32be(rec.maskBottom) &&
                  mask.i32be(rec.maskRight) && mask.u8(defaultColour) && mask.u8(maskFlags);
    if (rec.hasMask && (!sideFits(rec.maskLeft, rec.maskRight) || !sideFits(rec.maskTop, rec.maskBottom)))
      return fail("PSD: the mask of layer %d is beyond the format's 30000 pixels", index);
  }
  uint8_t nameLength = 0;
  std::span<const uint8_t> name;
  // A name that cannot be read does not refuse the layer; it stays empty.
  if (r.u32be(rangesLength) && r.skip(rangesLength) && r.u8(nameLength) && r.bytes(nameLength, name))
    rec.name.assign(reinterpret_cast<const char*>(name.data()), name.size());
  // Additional information blocks follow; nothing of them is used.
  records.push_back(std::move(rec));
  return true;
}

// Takes the channel's rows from data one after another. rowSizes needs one entry for each row when
// compression is 1 and is not looked at for raw rows, where it may be null. Rows of a channel
// without a role are still taken, so their bounds are checked all the same.
bool Reader::decodeRows(ByteReader& data, int compression, const uint16_t* rowSizes, const ChannelTarget& t) {
  const int64_t stored = storedRowBytes(t.width, t.depth);
  row_.assign(size_t(stored), 0);
  for (int y = 0; y < t.height; ++y) {
    std::span<const uint8_t> bytes;
    if (compression == 0) {
      if (!data.bytes(uint64_t(stored), bytes)) return fail("PSD: raw row %d runs past its channel", y);
      if (t.role != Role::none) putRow(t, y, bytes.data());
      continue;
    }
    if (!data.bytes(rowSizes[y], bytes)) return fail("PSD: packed row %d of %u bytes runs past its channel", y, rowSizes[y]);
    if (t.role == Role::none) continue;
    const size_t got = unpackBits(bytes, row_);
    // A packed row may unpack to fewer bytes than the picture needs. The rest is zeroed because
    // row_ still holds the previous row, whose end would otherwise show up here.
    if (got < row_.size()) std::memset(row_.data() + got, 0, row_.size() - got);
    putRow(t, y, row_.data());
  }
  return true;
}

bool Reader::readLayerChannel(int64_t length, const ChannelTarget& t, int64_t sectionEnd) {
  // The whole channel is read before anything in it is judged, so in_ stands at the next channel
  // on every successful return, including the early one for channels not wanted.
  if (in_.position() + length > sectionEnd || !in_.block(length, block_))
    return fail("PSD: a layer channel of %lld bytes runs past the layer section", (long long)length);
  if (t.role == Role::none || t.width == 0 || t.height == 0) return true;
  ByteReader r(block_);
  uint16_t compression = 0;
  if (!r.u16be(compression)) return fail("PSD: a layer channel has no compression word");
  if (compression > 1) return fail("PSD: layer compression %u is not read", compression);
  std::vector<uint16_t> sizes;
  if (compression == 1) {
    std::span<const uint8_t> table;
    // The table holds one 16-bit packed size for each row, ahead of all the packed rows: a channel
    // of 100 rows has 200 bytes of it.
    if (!r.bytes(uint64_t(t.height) * 2, table)) return fail("PSD: the row table of a layer channel is cut short");
    sizes.resize(size_t(t.height));
    for (int y = 0; y < t.height; ++y) sizes[size_t(y)] = uint16_t(table[2 * size_t(y)] << 8 | table[2 * size_t(y) + 1]);
  }
  return decodeRows(r, compression, sizes.data(), t);
}

// Whether a layer channel of Length bytes (as far as its section has them)
// could fill Target's picture; the compression is not known before its bytes
// are read, so the packed rows' ratio applies.
bool Reader::channelCouldHold(int layer, int64_t length, const ChannelTarget& t, int64_t sectionEnd) {
  // A recorded length may claim more than the section has left; only the bytes really there count
  // towards the size of the picture. The check must come before readLayerChannel() moves the
  // reader.
  const int64_t there = std::max<int64_t>(std::min(length, sectionEnd - in_.position()), 0);
  if (bytesCouldHold(t.width, t.height, there, true, t.depth)) return true;
  return fail("PSD: layer %d of %dx%d pixels cannot come from the %lld bytes of its channel", layer, t.width, t.height,
              (long long)there);
}

bool Reader::readLayers() {
  uint32_t sectionLength = 0;
  if (!in_.u32be(sectionLength)) return fail("PSD: the layer section is cut short");
  if (sectionLength > uint64_t(in_.remaining()))
    return fail("PSD: a layer section of %u bytes runs past the end", sectionLength);
  // Every successful return leaves in_ at this position, where the merged image starts, no matter
  // how much of the section was used.
  const int64_t sectionEnd = in_.position() + sectionLength;
  if (sectionLength == 0) return true;
  uint32_t infoLength = 0;
  uint16_t rawCount = 0;
  if (!in_.u32be(infoLength) || infoLength > uint64_t(sectionEnd - in_.position()))
    return fail("PSD: the layer info runs past its section");
  if (infoLength < 2 || !in_.u16be(rawCount))
    return skipTo(in_, sectionEnd) || fail("PSD: the layer section is cut short");
  // A negative count marks a merged transparency channel; the layers are its absolute value.
  mergedTransparency_ = int16_t(rawCount) < 0;
  // Widened before abs(), so that even -32768 has an absolute value that fits. A stored 0xFFFD is
  // -3 and means three layers.
  const int32_t count = std::abs(int32_t(int16_t(rawCount)));
  // A single layer is read even when the caller did not ask for layers, provided there is a list
  // to put it in. The sign of the count has been noted by now, because readMerged() needs it even
  // if the layers are skipped.
  if ((count > 1 && !loadLayers_) || !layers_ || thumbnailTaken_)
    return skipTo(in_, sectionEnd) || fail("PSD: the layer section is cut short");

  std::vector<LayerRecord> records;
  for (int i = 0; i < count; ++i)
    if (!readLayerRecord(records, sectionEnd)) return false;

  // A depth and mode without a layout are not refused here: base.pf stays ieNoFormat, the image
  // channels are stepped over, and masks can still be read.
  const Layout base = [&] {
    Layout l;
    layoutFor(depth_, mode_, !palette_.empty(), l);
    return l;
  }();
  for (int i = 0; i < count; ++i) {
    const LayerRecord& rec = records[size_t(i)];
    auto* bmp = new TIEBitmap();
    auto* layer = new TIELayer(nullptr, true, bmp);
    layer->OffsetX = rec.left;
    layer->OffsetY = rec.top;
    layer->Opacity = rec.opacity;
    layer->ClipToBase = rec.clipping == 0;
    layer->IsVisible = (rec.flags & 2) == 0;
    layer->LayerName = rec.name;
    // Added before its channels are decoded, so that after a failure IEReadPSD() finds the
    // half-filled layer in the list and deletes it.
    layers_->Add(layer);
    TIELayer* maskLayer = nullptr;
    for (const LayerRecord::Channel& ch : rec.channels) {
      ChannelTarget t;
      t.depth = depth_;
      if (ch.id == -2 && rec.hasMask) {
        if (!maskLayer) {
          maskLayer = new TIELayer(nullptr, true, new TIEBitmap());
          maskLayer->IsMaskLayer = true;
          maskLayer->IsVisible = false;
          maskLayer->OffsetX = rec.maskLeft;
          maskLayer->OffsetY = rec.maskTop;
          // The mask goes directly behind its layer. The clean-up at the end of this function
          // relies on that order to find the mask of a layer it removes.
          layers_->Insert(layers_->IndexOf(layer) + 1, maskLayer);
        }
        t.bitmap = maskLayer->Bitmap;
        t.width = rec.maskWidth();
        t.height = rec.maskHeight();
        // Masks of 1-bit documents have 8 bits a sample. A 16-bit mask also goes into an ie8g
        // bitmap, for which putRow() keeps the high bytes.
        t.depth = depth_ == 16 ? 16 : 8;
        t.role = Role::colour;
        if (t.width > 0 && t.height > 0 &&
            (!channelCouldHold(i, ch.length, t, sectionEnd) || !allocate(*t.bitmap, t.width, t.height, ie8g)))
          return false;
      } else if (base.pf != ieNoFormat && ch.id >= -1) {
        t.bitmap = bmp;
        t.width = rec.width();
        t.height = rec.height();
        t.palette = palette_.empty() ? nullptr : palette_.data();
        t.transparentIndex = base.pf == ie8p ? transparentIndex_ : -1;
        if (ch.id >= 0 && ch.id < base.colourChannels) {
          t.role = Role::colour;
          t.index = ch.id;
        } else if (ch.id == -1 || ch.id == base.colourChannels) {
          t.role = Role::alpha;
          // The transparency of a layer in a 1-bit document is stored with 8 bits a sample, unlike
          // its colour channel.
          if (depth_ == 1) t.depth = 8;
        }
        if (t.role != Role::none && t.width > 0 && t.height > 0) {
          // Runs for each channel of the layer, in whatever order the file lists them. The first
          // one creates the bitmap; for later ones allocate() finds it in the right shape and
          // leaves the rows already decoded alone.
          if (!channelCouldHold(i, ch.length, t, sectionEnd) || !allocate(*bmp, t.width, t.height, base.pf))
            return false;
          if (base.pf == ie8p)
            for (int c = 0; c < 256; ++c)
              bmp->SetPaletteColor(c, IEMakeRGB(palette_[size_t(c)], palette_[256 + size_t(c)], palette_[512 + size_t(c)]));
          if (t.role == Role::alpha || t.transparentIndex >= 0) bmp->GetAlphaChannel()->Full = false;
        }
      }
      // Channels not taken (ids -3 and others) are stepped over by their recorded length.
      if (!readLayerChannel(ch.length, t, sectionEnd)) return false;
    }
    // With three layers the reports are 33, 66 and 100.
    report(int(std::trunc(double(i + 1) / count * 100)));
  }
  if (!skipTo(in_, sectionEnd)) return fail("PSD: the layer section is cut short");
  // Layers without pixels go, with the mask that belongs to them.
  for (int i = 0; i < layers_->Count();) {
    auto* l = static_cast<TIELayer*>(layers_->Get(i));
    if (l->Bitmap->GetWidth() > 0 && l->Bitmap->GetHeight() > 0) {
      ++i;
      continue;
    }
    // After the removal the next entry has index i, so i is not advanced. Removing the entry and
    // deleting the object are separate steps here, and l is still needed for the test in between.
    layers_->Delete(i);
    // The mask, if there is one, has moved up to index i. An empty mask layer that is itself being
    // removed must not take the entry behind it along.
    if (!l->IsMaskLayer && i < layers_->Count() && static_cast<TIELayer*>(layers_->Get(i))->IsMaskLayer) {
      delete static_cast<TIELayer*>(layers_->Get(i));
      layers_->Delete(i);
    }
    delete l;
  }
  return true;
}

bool Reader::readMerged() {
  // A picture is decoded or refused with its reason: never a blank one passed off as read.
  Layout layout;
  if (!layoutFor(depth_, mode_, !palette_.empty(), layout))
    return fail("PSD: depth %d in colour mode %d is not read", depth_, mode_);
  uint16_t compression = 0;
  if (!in_.u16be(compression)) return fail("PSD: the merged image is missing");
  if (compression > 1) return fail("PSD: merged image compression %u is not read", compression);
  // For packed rows the ratio of a repeat applies, for raw ones the lower ratio; all bytes left in
  // the stream count, not just those of one channel.
  if (!bytesCouldHold(width_, height_, in_.remaining(), compression == 1, depth_))
    return fail("PSD: a merged image of %dx%d pixels cannot come from the %lld bytes left", width_, height_,
                (long long)in_.remaining());
  if (!allocate(*work_, width_, height_, layout.pf)) return false;
  if (layout.pf == ie8p)
    for (int c = 0; c < 256; ++c)
      work_->SetPaletteColor(c, IEMakeRGB(palette_[size_t(c)], palette_[256 + size_t(c)], palette_[512 + size_t(c)]));
  // allocate() leaves a bitmap that already fits as it is, so an alpha channel from its earlier
  // content could still be there and would stay if this document has none.
  if (work_->HasAlphaChannel()) work_->RemoveAlphaChannel(false, 0);
  const int64_t rows = int64_t(channels_) * height_;
  const int64_t stored = storedRowBytes(width_, depth_);
  std::vector<uint8_t> table;
  // Unlike in a layer, one table in front serves all channels: 3 channels of 100 rows have 300
  // entries, 600 bytes, with the rows of channel 0 first.
  if (compression == 1 && !in_.block(rows * 2, table)) return fail("PSD: the row table of the merged image is cut short");
  std::vector<uint16_t> sizes(compression == 1 ? size_t(rows) : 0);
  for (size_t i = 0; i < sizes.size(); ++i) sizes[i] = uint16_t(table[2 * i] << 8 | table[2 * i + 1]);
  for (int c = 0; c < channels_; ++c) {
    ChannelTarget t;
    t.bitmap = work_;
    t.width = width_;
    t.height = height_;
    t.depth = depth_;
    t.transparentIndex = layout.pf == ie8p ? transparentIndex_ : -1;
    if (c < layout.colourChannels) {
      t.role = Role::colour;
      t.index = c;
    } else if (c == layout.colourChannels && layout.pf != ie8p && layout.pf != ie1g) {
      t.role = Role::alpha;
    }
    // A transparent index needs the alpha channel from the first row of channel 0 on, because
    // putRow() fills it along with the indices.
    if (t.role == Role::alpha || (c == 0 && t.transparentIndex >= 0)) work_->GetAlphaChannel()->Full = false;
    int64_t bytes = 0;
    if (compression == 0) {
      bytes = stored * height_;
    } else {
      // The packed sizes are added up in 64 bits to get this channel's share of the stream, which
      // is then read as one block.
      for (int y = 0; y < height_; ++y) bytes += sizes[size_t(c) * size_t(height_) + size_t(y)];
    }
    if (!in_.block(bytes, block_)) return fail("PSD: channel %d of the merged image runs past the end", c);
    ByteReader r(block_);
    // Moves to the channel's own part of the table: with 100 rows, channel 2 starts at entry 200.
    // Raw data has no table, so the offset stays 0.
    if (!decodeRows(r, compression, sizes.data() + (compression == 1 ? size_t(c) * size_t(height_) : 0), t))
      return false;
    report(int(std::trunc(double(c + 1) / channels_ * 100)));
  }
  // Has to wait for the end of the loop, since the alpha channel comes after the colour channels
  // in the file. Without a negative layer count the extra channel still becomes alpha, but the
  // colours stay as stored.
  if (mergedTransparency_ && channels_ > layout.colourChannels && layout.pf != ie8p && layout.pf != ie1g)
    removeWhiteMatte(*work_);
  return true;
}

void Reader::convertToRGB() {
  // The caller can ask for the format the document was decoded in; every bitmap then stays as it
  // is.
  if (params_.NativePixelFormat) return;
  // Whether the file's profile is applied is decided once, so that every
  // layer and the merged image are converted alike: converting the first of
  // them marks the profile applied.
  TIEICC* profile = params_.InputICCProfile.get();
  const bool throughProfile = profileRead_ && IEApplyICC && profile && profile->IsValid() && !profile->Converted &&
                              params_.GetOutputICCProfile()->IsValid();
  auto toRGB = [&](TIEBitmap& b) {
    // If the profile is not to be used, or the conversion through it fails, the plain change of
    // pixel format still brings the bitmap to ie24RGB.
    if (!throughProfile || !profile->ConvertBitmap(&b, ie24RGB, params_.GetOutputICCProfile())) b.SetPixelFormat(ie24RGB);
  };
  if (layers_)
    for (int i = 0; i < layers_->Count(); ++i) {
      auto* l = static_cast<TIELayer*>(layers_->Get(i));
      // Masks keep their grey levels and 1-bit pictures their format; empty bitmaps have nothing
      // to convert.
      if (!l->IsMaskLayer && l->Bitmap->GetPixelFormat() != ie1g && !l->Bitmap->IsEmpty()) toRGB(*l->Bitmap);
    }
  if (work_ && !work_->IsEmpty() && work_->GetPixelFormat() != ie1g) toRGB(*work_);
}

bool Reader::read() {
  report(0);
  if (!readHeader() || !readColourModeData() || !readResources()) return false;
  // With neither a bitmap nor a list, only the information is wanted: the size, resolution,
  // profile and metadata are in params_ by now, and no pixels are read.
  if (!work_ && !layers_) return true;
  if (!readLayers()) return false;
  // The merged image is decoded when layers were not asked for, and also as a fallback when they
  // were but the list is empty. With layers in the list it is left unread.
  const bool wantMerged = !loadLayers_ || !layers_ || layers_->Count() == 0;
  if (wantMerged && work_ && !thumbnailTaken_ && !readMerged()) return false;
  convertToRGB();
  return true;
}

}  // namespace
}  // namespace ie::detail::psd

// Runs a Reader on the stream and makes the outcome all or nothing for the layer list: either the
// new layers stay, or those added by this call are deleted. Failure reaches the caller as the
// abort flag in Progress, with the reason kept by fail(). Bitmap and Layers may each be null.
void IEReadPSD(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress, bool LoadLayers,
               TList* Layers) {
  namespace psd = ie::detail::psd;
  const ie::detail::FailureScope operation;
  const ie::detail::PlainBitmap work(Bitmap);
  // Layers that were in the list before the call belong to the caller; the clean-up after a
  // failure stops at this count.
  const int firstNew = Layers ? Layers->Count() : 0;
  bool ok = false;
  try {
    ok = psd::Reader(Stream, work.target(), Params, Progress, LoadLayers, Layers).read();
  } catch (const std::bad_alloc&) {
    ok = psd::fail("PSD: out of memory");
  }
  if (!ok) {
    // Nothing half-read is handed on.
    if (Layers)
      while (Layers->Count() > firstNew) {
        // Taken from the end of the list, so each object is deleted first and its entry dropped
        // right after, without moving the others.
        delete static_cast<TIELayer*>(Layers->Last());
        Layers->Delete(Layers->Count() - 1);
      }
    ie::detail::setAborted(Progress);
    return;
  }
  // Reached only on success, so a picture decoded into a temporary bitmap replaces the caller's
  // only when it is complete.
  if (work.temporary()) Bitmap->Assign(work.temporary());
}
