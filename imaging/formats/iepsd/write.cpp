// Writing Photoshop documents: header, palette, image resources, one layer
// record per view layer (a user mask from the mask layer that follows it),
// their channels and the merged image, every channel in PackBits.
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
#include "imaging/io/ioparams.h"
#include "imaging/proc/varadivproc.h"

namespace ie::detail::psd {
namespace {

int colourChannelsOf(int mode) { return mode == 3 || mode == 9 ? 3 : mode == 4 ? 4 : 1; }

// Layers are converted to this format, so it has to agree with the mode and depth in the header.
// Depth matters only for modes 1 and 3, which have 16-bit variants.
TIEPixelFormat layerFormatOf(int mode, int depth) {
  switch (mode) {
    case 0: return ie1g;
    case 1: return depth == 16 ? ie16g : ie8g;
    case 2: return ie8p;
    case 3: return depth == 16 ? ieRGB48 : ie24RGB;
    case 4: return ieCMYK;
    case 9: return ieCIELab;
    default: return ieNoFormat;
  }
}

// What one written channel takes from a bitmap.
enum class Part { colour, alpha, mask };

// Writes one document in a single forward pass. Lengths and row tables that are unknown at first
// go out as zeros and are patched later, so the stream must support seeking back. An instance
// serves one write() call, because entries_, start_ and failed_ carry over between its steps.
class Writer {
 public:
  Writer(TStream& stream, TIOParamsVals& params, TIEProgressContext& progress, TIEBitmap& merged, TList* layers)
      : out_(stream), params_(params), progress_(progress), merged_(merged), layers_(layers) {}

  bool write();

 private:
  // Both pointers are borrowed: they point into the caller's layer list, or to the temporary layer
  // in writeLayerSection.
  struct Entry {
    TIELayer* layer;
    TIEBitmap* mask;  // the bitmap of the mask layer that follows, or nil
  };
  void prepareLayers();
  // Once failed_ is set this does nothing, so callers can emit long runs of fields without testing
  // each one.
  void bytes(const void* p, size_t n) {
    if (!failed_) IEStreamWriteOrAbort(out_, failed_, p, int64_t(n));
  }
  void u8(uint8_t v) { bytes(&v, 1); }
  void be16(uint16_t v) {
    const uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
    bytes(b, 2);
  }
  void be32(uint32_t v) {
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    bytes(b, 4);
  }
  int64_t position() { return out_.Position(); }
  // Writes Bytes at Position, then returns to the end of what is written.
  void patch(int64_t at, const void* p, size_t n) {
    if (failed_) return;
    const int64_t end = position();
    out_.SetPosition(at);
    bytes(p, n);
    out_.SetPosition(end);
  }
  // Overwrites four bytes reserved earlier, high byte first like be32.
  void patch32(int64_t at, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    patch(at, b, 4);
  }
  // A length field to fill in once what it counts is written.
  int64_t placeholder32() {
    const int64_t at = position();
    be32(0);
    return at;
  }
  // The length excludes its own four bytes: a field at 100 closed at position 150 receives 46.
  void closeLength(int64_t at) { patch32(at, uint32_t(position() - at - 4)); }

  void writeResources();
  void resource(uint16_t id, const void* data, size_t size);
  void writeLayerSection();
  void writeChannels(TIEBitmap& bmp, TIEBitmap* mask, const std::vector<int64_t>* lengthFields);
  void gather(TIEBitmap& bmp, int y, Part part, int t, std::vector<uint8_t>& row);
  void report(int percent) {
    if (progress_.Progress) progress_.Progress(progress_.Sender, percent);
  }

  TStream& out_;
  TIOParamsVals& params_;
  TIEProgressContext& progress_;
  TIEBitmap& merged_;
  TList* layers_;
  std::vector<Entry> entries_;
  int mode_ = kNotWritable, depth_ = 8;
  // Stream position of the document's first byte. Even-length padding is measured from here, so a
  // document may begin at an odd offset in the stream.
  int64_t start_ = 0;
  // Never reset once set; write() turns it into the final result.
  bool failed_ = false;
  // Scratch buffers reused for every row, to avoid allocating for each one.
  std::vector<uint8_t> row_, packed_;
};

// Changes the caller's layers in place: pixel formats are converted and bitmaps resampled. It
// needs mode_ and depth_ to be set, and fills entries_ in list order.
void Writer::prepareLayers() {
  const TIEPixelFormat target = layerFormatOf(mode_, depth_);
  const int count = layers_ ? layers_->Count() : 0;
  for (int i = 0; i < count; ++i) {
    auto* l = static_cast<TIELayer*>(layers_->Get(i));
    // A mask's rows are written as grey levels.
    const TIEPixelFormat pf = l->IsMaskLayer ? ie8g : target;
    if (!l->Bitmap->IsEmpty() && l->Bitmap->GetPixelFormat() != pf) l->Bitmap->SetPixelFormat(pf);
    const int w = l->GetWidth(), h = l->GetHeight();
    // Layer rectangles are later computed from the bitmap's own size, so a layer shown at another
    // size is resampled first. Otherwise it would be stored at its unscaled dimensions.
    if (!l->Bitmap->IsEmpty() && (l->Bitmap->GetWidth() != w || l->Bitmap->GetHeight() != h) && w > 0 && h > 0) {
      std::unique_ptr<TVaradIvProc> proc(TVaradIvProc::CreateFromBitmap(l->Bitmap));
      proc->AutoUndo = false;
      proc->Resample(w, h, l->UseResizeFilter ? l->ResizeFilter : rfNone);
    }
    if (!l->Bitmap->IsEmpty()) l->Bitmap->GetAlphaChannel();
  }
  for (int i = 0; i < count; ++i) {
    auto* l = static_cast<TIELayer*>(layers_->Get(i));
    // A mask layer gets no record of its own. It is used only when it directly follows an ordinary
    // layer, so a mask at the start of the list, or the second of two in a row, is left out.
    if (l->IsMaskLayer) continue;
    TIEBitmap* mask = nullptr;
    if (i + 1 < count && static_cast<TIELayer*>(layers_->Get(i + 1))->IsMaskLayer)
      mask = static_cast<TIELayer*>(layers_->Get(i + 1))->Bitmap;
    entries_.push_back({l, mask});
  }
}

void Writer::resource(uint16_t id, const void* data, size_t size) {
  // The pad byte for an odd-sized resource is added just before the next one, so it is not counted
  // in the size field. The 12-byte resource header is even and does not disturb the alignment.
  if ((position() - start_) % 2 != 0) u8(0);
  bytes("8BIM", 4);
  be16(id);
  be16(0);  // empty name: length byte and pad
  be32(uint32_t(size));
  bytes(data, size);
}

void Writer::writeResources() {
  const int64_t length = placeholder32();
  {
    uint8_t r[16] = {};
    // Resolution is 16.16 fixed point, with the whole number in the upper half: 300 becomes
    // 0x012C0000, written as 01 2C 00 00.
    const uint32_t h = uint32_t(params_.DpiX) << 16, v = uint32_t(params_.DpiY) << 16;
    const uint8_t fixed[16] = {uint8_t(h >> 24), uint8_t(h >> 16), uint8_t(h >> 8), uint8_t(h), 0, 1, 0, 1,
                               uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 0, 1, 0, 1};
    std::memcpy(r, fixed, sizeof r);
    resource(1005, r, sizeof r);
  }
  if (merged_.GetPixelFormat() == ie8p) {
    const uint8_t index[2] = {0, 255};
    resource(1047, index, 2);
  }
  std::vector<uint8_t> iptc;
  params_.IPTCInfo.SaveToBuffer(iptc, false);
  if (!iptc.empty()) resource(1028, iptc.data(), iptc.size());
  if (params_.InputICCProfile && params_.InputICCProfile->ProfileSize() > 0)
    resource(1039, params_.InputICCProfile->ProfileData(), size_t(params_.InputICCProfile->ProfileSize()));
  if (params_.EXIFThumbnail && !params_.EXIFThumbnail->IsEmpty()) {
    TMemoryStream jpeg;
    TIOParamsVals scratch(nullptr);
    // The thumbnail gets its own abort flag and progress context, so its coding neither reports to
    // nor aborts the caller's context directly. Failure can arrive as this flag or as an
    // exception, and both end in the same branch.
    bool aborted = false;
    TIEProgressContext p;
    p.AbortFlag = &aborted;
    std::string why;
    try {
      IEWriteJPEG(jpeg, params_.EXIFThumbnail.get(), scratch, p);
    } catch (const std::exception& e) {
      aborted = true;
      why = e.what();
    }
    if (aborted) {
      failed_ = true;
      fail("PSD: the thumbnail cannot be coded as JPEG%s%s", why.empty() ? "" : ": ", why.c_str());
      return;
    }
    const uint32_t w = uint32_t(params_.EXIFThumbnail->GetWidth()), h = uint32_t(params_.EXIFThumbnail->GetHeight());
    std::vector<uint8_t> data;
    // Appends big-endian values to the thumbnail's 28-byte header: six 32-bit fields, then two
    // 16-bit ones. The JPEG stream follows directly.
    auto put32 = [&](uint32_t v) {
      for (int s = 24; s >= 0; s -= 8) data.push_back(uint8_t(v >> s));
    };
    put32(1);
    put32(w);
    put32(h);
    put32(w * 3);
    put32(w * h * 3);
    put32(uint32_t(jpeg.Size()));
    data.insert(data.end(), {0, 24, 0, 1});
    data.insert(data.end(), jpeg.Memory(), jpeg.Memory() + jpeg.Size());
    resource(1036, data.data(), data.size());
  }
  if (!params_.XMPInfo.empty()) resource(1060, params_.XMPInfo.data(), params_.XMPInfo.size());
  // Pads the last resource, which has no successor to do it, before the section length is closed
  // so that the pad is counted.
  if ((position() - start_) % 2 != 0) u8(0);
  closeLength(length);
}

// Replaces row with one uncompressed channel row in file byte order. t selects the colour
// component and is ignored for alpha and mask.
void Writer::gather(TIEBitmap& bmp, int y, Part part, int t, std::vector<uint8_t>& row) {
  const int w = bmp.GetWidth();
  row.clear();
  if (part != Part::colour) {
    // Alpha comes from the bitmap's separate alpha plane, while a mask layer's own grey pixels are
    // the mask. Both hold one byte per pixel.
    TIEBitmap& plane = part == Part::alpha ? *bmp.GetAlphaChannel() : bmp;
    const auto* a = static_cast<const uint8_t*>(plane.GetScanline(y));
    if (depth_ == 16) {
      for (int x = 0; x < w; ++x) row.insert(row.end(), {a[x], a[x]});  // x 257, big-endian
    } else {
      row.assign(a, a + w);
    }
    return;
  }
  const auto* src = static_cast<const uint8_t*>(bmp.GetScanline(y));
  switch (bmp.GetPixelFormat()) {
    case ie1g: {
      const int n = IEBitmapRowLen(w, 1, 8);
      row.assign(src, src + n);
      // Photoshop's bitmap mode stores 1 for black, the reverse of the bits held here.
      IEInvertBytes(row.data(), n);
      break;
    }
    case ie24RGB:
      row.resize(size_t(w));
      // Pixels are stored blue, green, red, while file channels run red, green, blue. Channel 0
      // therefore reads byte 2 of the pixel.
      for (int x = 0; x < w; ++x) row[size_t(x)] = src[3 * x + 2 - t];
      break;
    case ie32RGB:
      row.resize(size_t(w));
      for (int x = 0; x < w; ++x) row[size_t(x)] = src[4 * x + 2 - t];
      break;
    case ieCMYK:
      row.resize(size_t(w));
      for (int x = 0; x < w; ++x) row[size_t(x)] = src[4 * x + t];
      break;
    case ieCIELab:
      row.resize(size_t(w));
      // The a and b components are signed in memory but offset by 128 in the file. A value of -1
      // is byte 255, and 255 + 128 wraps to 127. Lightness is copied unchanged.
      for (int x = 0; x < w; ++x) row[size_t(x)] = uint8_t(src[3 * x + t] + (t == 0 ? 0 : 128));
      break;
    case ie16g:
    case ieRGB48: {
      const int stride = bmp.GetPixelFormat() == ie16g ? 1 : 3;
      row.resize(size_t(w) * 2);
      for (int x = 0; x < w; ++x) {
        uint16_t v;
        // Copying through memcpy avoids alignment assumptions; the two shifts then give big-endian
        // order, so 0x1234 is stored as 12 34.
        std::memcpy(&v, src + 2 * (stride * x + t), 2);
        row[2 * size_t(x)] = uint8_t(v >> 8);
        row[2 * size_t(x) + 1] = uint8_t(v);
      }
      break;
    }
    default:  // ie8g, ie8p
      row.assign(src, src + w);
      break;
  }
}

// Non-null lengthFields selects the layer layout, null the merged one. For a layer it holds one
// stream position per channel, and those fields are filled in here.
void Writer::writeChannels(TIEBitmap& bmp, TIEBitmap* mask, const std::vector<int64_t>* lengthFields) {
  struct Plan {
    Part part;
    int index;
  };
  std::vector<Plan> plan;
  const int colours = colourChannelsOf(mode_);
  // The order alpha, colours, mask must match the channel entries made in writeLayerSection, since
  // lengthFields is indexed by place in this plan. The merged image takes colour channels only.
  if (lengthFields && bmp.HasAlphaChannel()) plan.push_back({Part::alpha, 0});
  for (int c = 0; c < colours; ++c) plan.push_back({Part::colour, c});
  if (lengthFields && mask) plan.push_back({Part::mask, 0});

  if (lengthFields) {
    // A layer: each channel with its own compression word and row table.
    for (size_t i = 0; i < plan.size() && !failed_; ++i) {
      TIEBitmap& source = plan[i].part == Part::mask ? *mask : bmp;
      const int h = source.GetHeight();
      const int64_t channelStart = position();
      be16(1);
      const int64_t table = position();
      std::vector<uint8_t> sizes(size_t(h) * 2);
      // Reserves the row table with zeros; the packed sizes are known only after the rows are
      // written.
      bytes(sizes.data(), sizes.size());
      for (int y = 0; y < h && !failed_; ++y) {
        gather(source, y, plan[i].part, plan[i].index, row_);
        packed_.clear();
        packBits(row_, packed_);
        sizes[2 * size_t(y)] = uint8_t(packed_.size() >> 8);
        sizes[2 * size_t(y) + 1] = uint8_t(packed_.size());
        bytes(packed_.data(), packed_.size());
      }
      patch(table, sizes.data(), sizes.size());
      // Unlike closeLength, this counts the compression word and the table: 100 rows packing to
      // 3000 bytes give 2 + 200 + 3000 = 3202.
      patch32((*lengthFields)[i], uint32_t(position() - channelStart));
    }
    return;
  }
  // The merged image: one compression word and one table for all channels.
  const int h = bmp.GetHeight();
  be16(1);
  const int64_t table = position();
  std::vector<uint8_t> sizes(size_t(h) * plan.size() * 2);
  bytes(sizes.data(), sizes.size());
  for (size_t c = 0; c < plan.size() && !failed_; ++c) {
    for (int y = 0; y < h && !failed_; ++y) {
      gather(bmp, y, Part::colour, plan[c].index, row_);
      packed_.clear();
      packBits(row_, packed_);
      // The table runs channel by channel, two bytes per row: with 100 rows, row 5 of channel 1 is
      // at (100 + 5) * 2 = 210.
      const size_t slot = (c * size_t(h) + size_t(y)) * 2;
      sizes[slot] = uint8_t(packed_.size() >> 8);
      sizes[slot + 1] = uint8_t(packed_.size());
      bytes(packed_.data(), packed_.size());
    }
    // With caller layers the percentage runs a second time after the layer pass; three channels
    // report 33, 66 and 100.
    if (layers_ && layers_->Count() > 0) report(int(std::trunc(double(c + 1) / plan.size() * 100)));
  }
  patch(table, sizes.data(), sizes.size());
}

// Writes all layer records first, then all channel data in the same order. The inner length covers
// both; the outer one also covers the inner field and the global mask field.
void Writer::writeLayerSection() {
  const int64_t section = placeholder32();
  const int64_t info = placeholder32();
  // Without layers the merged image is its own single layer.
  std::unique_ptr<TIELayer> temporary;
  if (entries_.empty()) {
    temporary = std::make_unique<TIELayer>(nullptr, true, &merged_);
    // merged_ belongs to the caller, so the temporary layer must not free it.
    temporary->OwnsBitmap = false;
    entries_.push_back({temporary.get(), nullptr});
  }
  be16(uint16_t(entries_.size()));
  const int colours = colourChannelsOf(mode_);
  std::vector<std::vector<int64_t>> lengthFields(entries_.size());
  for (size_t e = 0; e < entries_.size() && !failed_; ++e) {
    TIELayer& l = *entries_[e].layer;
    TIEBitmap& bmp = *l.Bitmap;
    TIEBitmap* mask = entries_[e].mask;
    // The rectangle is top, left, bottom, right. Negative offsets go out in two's complement, so
    // -10 becomes 0xFFFFFFF6.
    be32(uint32_t(l.OffsetY));
    be32(uint32_t(l.OffsetX));
    be32(uint32_t(l.OffsetY + bmp.GetHeight()));
    be32(uint32_t(l.OffsetX + bmp.GetWidth()));
    const bool alpha = bmp.HasAlphaChannel();
    // This count must equal the number of channel() calls below. An RGB layer with alpha and a
    // mask has five: -1, 0, 1, 2, -2.
    be16(uint16_t(colours + (alpha ? 1 : 0) + (mask ? 1 : 0)));
    auto channel = [&](int16_t id) {
      be16(uint16_t(id));
      // Remembers where the channel's length belongs, as its data is written only after every
      // record.
      lengthFields[e].push_back(placeholder32());
    };
    if (alpha) channel(-1);
    for (int c = 0; c < colours; ++c) channel(int16_t(c));
    if (mask) channel(-2);
    bytes("8BIMnorm", 8);
    u8(uint8_t(l.Opacity));
    u8(0);
    u8(l.IsVisible ? 0 : 2);
    u8(0);
    const int64_t extra = placeholder32();
    if (mask) {
      // The entry keeps only the mask's bitmap, so its offsets are read from the list item after
      // this layer, the same adjacency prepareLayers used.
      TIELayer& m = *static_cast<TIELayer*>(layers_->Get(layers_->IndexOf(&l) + 1));
      // Size of the mask data that follows: four 32-bit edges, two single bytes and one 16-bit
      // field.
      be32(20);
      be32(uint32_t(m.OffsetY));
      be32(uint32_t(m.OffsetX));
      be32(uint32_t(m.OffsetY + mask->GetHeight()));
      be32(uint32_t(m.OffsetX + mask->GetWidth()));
      u8(0);
      u8(0);
      be16(0);
    } else {
      be32(0);
    }
    be32(0);  // blending ranges
    // One length byte limits the name to 255 bytes. The extra data is then padded to a multiple of
    // four: without a mask, a 5-byte name gives 4 + 4 + 1 + 5 = 14, so two pad bytes follow.
    const size_t nameLength = std::min<size_t>(255, l.LayerName.size());
    u8(uint8_t(nameLength));
    bytes(l.LayerName.data(), nameLength);
    while ((position() - extra - 4) % 4 != 0 && !failed_) u8(1);
    closeLength(extra);
  }
  for (size_t e = 0; e < entries_.size() && !failed_; ++e) {
    writeChannels(*entries_[e].layer->Bitmap, entries_[e].mask, &lengthFields[e]);
    report(int(std::trunc(double(e + 1) / entries_.size() * 100)));
  }
  // The entry points to the temporary layer, which is destroyed on return, so it must not remain
  // in entries_.
  if (temporary) entries_.clear();
  closeLength(info);
  be32(0);  // global layer mask info
  closeLength(section);
}

// Mode and depth come from the merged bitmap and must be known before prepareLayers. The sections
// then follow in the fixed order of the file format.
bool Writer::write() {
  mode_ = modeOfPixelFormat(merged_.GetPixelFormat());
  if (mode_ == kNotWritable || merged_.IsEmpty())
    return fail("PSD: a %s bitmap cannot be written", merged_.IsEmpty() ? "empty" : "floating-point or formatless");
  const TIEPixelFormat pf = merged_.GetPixelFormat();
  depth_ = pf == ie1g ? 1 : (pf == ie16g || pf == ieRGB48) ? 16 : 8;
  prepareLayers();
  start_ = position();
  bytes("8BPS", 4);
  be16(1);
  bytes("\0\0\0\0\0\0", 6);
  be16(uint16_t(colourChannelsOf(mode_)));
  be32(uint32_t(merged_.GetHeight()));
  be32(uint32_t(merged_.GetWidth()));
  be16(uint16_t(depth_));
  be16(uint16_t(mode_));
  if (pf == ie8p) {
    be32(768);
    uint8_t planes[768];
    for (int i = 0; i < 256; ++i) {
      const TIERGB c = merged_.GetPaletteColor(i);
      // The palette is stored as three planes, not triples: entry 5 has its red at 5, green at 261
      // and blue at 517.
      planes[i] = c.r;
      planes[256 + i] = c.g;
      planes[512 + i] = c.b;
    }
    bytes(planes, sizeof planes);
  } else {
    be32(0);
  }
  writeResources();
  writeLayerSection();
  writeChannels(merged_, nullptr, nullptr);
  return !failed_ || fail("PSD: the stream took fewer bytes than written");
}

}  // namespace
}  // namespace ie::detail::psd

// Failures are reported through the abort flag in Progress. Merged may be null, which counts as a
// failure, and Layers may be null or empty.
void IEWritePSD(TStream& Stream, TIOParamsVals& Params, TIEProgressContext& Progress, TIEBitmap* Merged, TList* Layers) {
  namespace psd = ie::detail::psd;
  const ie::detail::FailureScope operation;
  bool ok = false;
  if (!Merged) {
    ok = psd::fail("PSD: no merged image to write");
  } else {
    try {
      ok = psd::Writer(Stream, Params, Progress, *Merged, Layers).write();
    } catch (const std::bad_alloc&) {
      ok = psd::fail("PSD: out of memory");
    }
  }
  if (!ok) ie::detail::setAborted(Progress);
}
