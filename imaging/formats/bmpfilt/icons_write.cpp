// Writing icon files: one image per requested size and depth, each the
// picture resampled to that size, stored as a device-independent bitmap of
// double height (colour rows, then the AND mask) behind one directory.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/formats/bmpfilt/dib.h"
#include "imaging/io/ioparams.h"
#include "imaging/proc/varadivproc.h"

namespace ie::detail::bmp {
namespace {

using namespace ie::detail::raster;

// Writes an icon in two passes over the stream: a zeroed directory is reserved first, the images
// are appended after it, and then the writer goes back to fill the directory in. For each
// requested size the picture is resampled, given a depth and turned into one in-memory bitmap, and
// a record of its size, depth, length and offset is kept for the directory. The parameters are
// shared state: they supply the default depth and resolution and receive the palette of the 4- and
// 8-bit images. The directory can only be filled last, because lengths and offsets are known once
// the images are out.
struct Written {
  int width, height, bits;
  // The byte count covers header, palette, colour rows and mask; the offset is counted from the
  // directory's first byte, not from the start of the stream.
  uint32_t bytes, offset;
};

// The picture at the entry's size; palette and 1-bit pictures by the nearest
// pixel, so that they keep their indexes. The processing component resamples
// the bitmap itself: no view is needed to hold it (and this half of the
// library has none).
std::unique_ptr<TIEBitmap> resampled(TIEBitmap& source, int width, int height) {
  auto copy = std::make_unique<TIEBitmap>();
  copy->Location = ieMemory;
  copy->Assign(&source);
  // At the right size already, the copy goes back unprocessed and keeps its pixel format.
  if (copy->GetWidth() == width && copy->GetHeight() == height) return copy;
  const TIEPixelFormat pf = source.GetPixelFormat();
  std::unique_ptr<TVaradIvProc> proc(TVaradIvProc::CreateFromBitmap(copy.get()));
  proc->Resample(width, height, pf == ie1g || pf == ie8p ? rfNone : rfFastLinear);
  // The processor works on the copy through a plain pointer, so it is let go before the copy is
  // measured and handed out.
  proc.reset();
  // Success is judged by the resulting size alone; the null result makes write() stop with an
  // error.
  if (copy->GetWidth() != width || copy->GetHeight() != height) return nullptr;
  return copy;
}

class IconWriter {
 public:
  IconWriter(TStream& s, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressContext& progress)
      : out_(s, progress), bitmap_(bitmap), params_(params), progress_(progress) {}
  bool write(const std::vector<TSize>& sizes, const std::vector<int>& bitCounts);

 private:
  int depthFor(int bitCount) const;
  bool writeImage(TIEBitmap& image, int bits);

  Output out_;
  TIEBitmap& bitmap_;
  TIOParamsVals& params_;
  TIEProgressContext& progress_;
};

// A count of 0 means the depth comes from the parameters: one sample gives its bits, four samples
// give 32, others 24. A depth outside 1, 4, 8 and 32 then becomes 24, so a request for 16 is
// stored as 24.
int IconWriter::depthFor(int bitCount) const {
  if (bitCount == 0) {
    if (params_.SamplesPerPixel == 1) bitCount = params_.BitsPerSample;
    else bitCount = params_.SamplesPerPixel == 4 ? 32 : 24;
  }
  return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 32 ? bitCount : 24;
}

bool IconWriter::writeImage(TIEBitmap& image, int bits) {
  const int w = image.GetWidth(), h = image.GetHeight();
  // Colour rows are padded to 32 bits: 17 pixels at 4 bits need 68 bits and so take 12 bytes.
  const uint64_t colourRow = rowBytes(uint64_t(w), uint64_t(bits), 32), maskRow = maskRowBytes(w);
  TIEBitmap* alpha = image.HasAlphaChannel() ? image.GetAlphaChannel() : nullptr;

  // The pixels as the depth wants them: 1-bit rows, 24-bit rows, or indexes with their palette.
  Converted rows;
  std::vector<TIERGB> palette;
  PaletteReducer reducer;
  bool ownIndexes = false;  // an ie8p image whose indexes fit the palette
  int indexBase = 0;        // quantized colours follow black at entry 0
  if (bits == 1) {
    if (!rows.make(image, ie1g, "ICO")) return false;
    palette = {TIERGB{0, 0, 0}, TIERGB{255, 255, 255}};
  } else if (bits == 4 || bits == 8) {
    const int entries = 1 << bits;
    if (image.GetPixelFormat() == ie8p) {
      // Indexes are kept only if they all fit. At 8 bits they must, as a byte is below 256; at 4
      // bits a single index of 16 or more sends the image through the reducer.
      ownIndexes = true;
      for (int y = 0; y < h && ownIndexes; ++y) {
        const auto* r = static_cast<const uint8_t*>(image.GetScanline(y));
        ownIndexes = std::all_of(r, r + w, [entries](uint8_t i) { return i < entries; });
      }
    }
    if (ownIndexes) {
      for (int i = 0; i < entries; ++i) palette.push_back(image.GetPaletteColor(i));
    } else {
      // One colour fewer is asked for, 15 or 255, because entry 0 is set aside for black.
      if (!rows.make(image, ie24RGB, "ICO") || !reducer.build(rows.get(), entries - 1, "ICO")) return false;
      palette.push_back(TIERGB{0, 0, 0});
      palette.insert(palette.end(), reducer.palette().begin(), reducer.palette().end());
      // The reducer may return fewer colours, but the header's zero colour count promises a full
      // table of 16 or 256 entries, so the rest is filled up.
      palette.resize(size_t(entries));
      indexBase = 1;
    }
    // Each 4- or 8-bit image replaces the map, so the caller is left with that of the last one
    // written.
    params_.FreeColorMap();
    params_.ColorMap = palette;
    params_.ColorMapCount = entries;
  } else if (!rows.make(image, ie24RGB, "ICO")) {
    return false;
  }

  std::vector<uint8_t> data;
  put32(data, 40);
  put32(data, uint32_t(w));
  // The height counts the colour rows and the mask rows together: an image 32 pixels high is
  // stored as 64.
  put32(data, uint32_t(h * 2));
  put16(data, 1);
  put16(data, uint32_t(bits));
  put32(data, 0);
  put32(data, bits >= 24 ? 0 : uint32_t(uint64_t(w) * uint64_t(h) / 8 + uint64_t(h) * colourRow));
  put32(data, uint32_t(pixelsPerMetre(params_.DpiX)));
  put32(data, uint32_t(pixelsPerMetre(params_.DpiY)));
  put32(data, 0);
  put32(data, 0);
  // Entries are stored as B, G, R and a zero byte. At 24 and 32 bits the palette is empty and
  // nothing is added here.
  for (const TIERGB& c : palette) data.insert(data.end(), {c.b, c.g, c.r, 0});

  std::vector<uint8_t> line(static_cast<size_t>(colourRow)), indexes(static_cast<size_t>(w));
  // Rows are stored bottom-up, and the mask below must follow the same order to match them.
  for (int y = h - 1; y >= 0; --y) {
    // The 4-bit case ORs into the line, and padding bytes are not otherwise set, so leftovers of
    // the previous row must go.
    std::fill(line.begin(), line.end(), 0);
    if (bits == 1 || bits == 24) {
      TIEBitmap& b = rows.get();
      // The two row lengths may differ, so the shorter one bounds the copy.
      std::memcpy(line.data(), b.GetScanline(y), std::min<size_t>(line.size(), size_t(b.GetRowLen())));
    } else if (bits == 32) {
      const auto* src = static_cast<const uint8_t*>(rows.get().GetScanline(y));
      const auto* a = alpha ? static_cast<const uint8_t*>(alpha->GetScanline(y)) : nullptr;
      for (int x = 0; x < w; ++x) {
        std::memcpy(&line[size_t(4 * x)], src + 3 * x, 3);
        // Without an alpha channel the pixel is fully opaque.
        line[size_t(4 * x + 3)] = a ? a[x] : 255;
      }
    } else {
      if (ownIndexes) {
        std::memcpy(indexes.data(), image.GetScanline(y), size_t(w));
      } else {
        const auto* src = static_cast<const uint8_t*>(rows.get().GetScanline(y));
        for (int x = 0; x < w; ++x)
          indexes[size_t(x)] = uint8_t(indexBase + reducer.index(TIERGB{src[3 * x], src[3 * x + 1], src[3 * x + 2]}));
        // Transparent pixels take the black entry 0.
        if (alpha) {
          // Under a set mask bit the colour is combined with the background by XOR, so only black
          // leaves the background as it is.
          const auto* a = static_cast<const uint8_t*>(alpha->GetScanline(y));
          for (int x = 0; x < w; ++x)
            if (a[x] < 255) indexes[size_t(x)] = 0;
        }
      }
      // At 4 bits the even pixel takes the high half of the byte: indexes 3 and 10 make 0x3A.
      for (int x = 0; x < w; ++x) {
        if (bits == 8)
          line[size_t(x)] = indexes[size_t(x)];
        else
          line[size_t(x / 2)] |= uint8_t((indexes[size_t(x)] & 0x0F) << ((x & 1) ? 0 : 4));
      }
    }
    data.insert(data.end(), line.begin(), line.end());
  }
  // The AND mask: set where the alpha channel is below 255.
  std::vector<uint8_t> maskLine(static_cast<size_t>(maskRow));
  for (int y = h - 1; y >= 0; --y) {
    std::fill(maskLine.begin(), maskLine.end(), 0);
    // Without alpha the mask rows are still written, all zero, since the doubled height counts
    // them. With it, pixel 10 sets 0x20 in byte 1.
    if (alpha) {
      const auto* a = static_cast<const uint8_t*>(alpha->GetScanline(y));
      for (int x = 0; x < w; ++x)
        if (a[x] < 255) maskLine[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    }
    data.insert(data.end(), maskLine.begin(), maskLine.end());
  }
  return out_.write(data);
}

// Returns true with the stream just after the last image. A failure on the way leaves the reserved
// directory zeroed and the images written so far in place.
bool IconWriter::write(const std::vector<TSize>& sizes, const std::vector<int>& bitCounts) {
  const int count = int(sizes.size());
  if (bitmap_.IsEmpty()) return fail("ICO: nothing to write");
  // The directory holds the count in 16 bits.
  if (count < 1 || count > 65535) return fail("ICO: %d images asked for", count);
  for (const TSize& s : sizes)
    if (s.cx < 1 || s.cx > 256 || s.cy < 1 || s.cy > 256)
      return fail("ICO: an image of %d x %d does not fit a directory entry (1 to 256 pixels a side)", s.cx, s.cy);
  const int64_t directory = out_.stream().Position();
  std::vector<uint8_t> head;
  put16(head, 0);
  put16(head, 1);
  put16(head, uint32_t(count));
  // Each entry takes 16 bytes after the 6-byte head, so with three images the first one starts at
  // offset 54.
  head.resize(head.size() + size_t(count) * 16, 0);
  if (!out_.write(head)) return false;

  params_.FreeColorMap();
  if (bitmap_.GetPixelFormat() != ie24RGB) {
    params_.BitsPerSample = 1;
    params_.SamplesPerPixel = 1;
  }
  progress_.PerUnit = 100.0 / count;
  std::vector<Written> images;
  for (int i = 0; i < count; ++i) {
    reportProgress(progress_, int(i * progress_.PerUnit));
    if (aborted(progress_)) return false;
    // Each size is made from the original picture, so losses do not add up from one image to the
    // next.
    const std::unique_ptr<TIEBitmap> image = resampled(bitmap_, sizes[size_t(i)].cx, sizes[size_t(i)].cy);
    if (!image) return fail("ICO: the picture cannot be resampled to %d x %d", sizes[size_t(i)].cx, sizes[size_t(i)].cy);
    // Images beyond the end of the depth list get 0, the default depth.
    const int bits = depthFor(size_t(i) < bitCounts.size() ? bitCounts[size_t(i)] : 0);
    const int64_t at = out_.stream().Position();
    if (!writeImage(*image, bits)) return false;
    images.push_back(Written{image->GetWidth(), image->GetHeight(), bits, uint32_t(out_.stream().Position() - at),
                             uint32_t(at - directory)});
  }
  const int64_t end = out_.stream().Position();
  std::vector<uint8_t> entries;
  for (const Written& e : images) {
    // A side of 256 wraps to 0 in the byte, which is how the format spells 256.
    entries.push_back(uint8_t(e.width));
    entries.push_back(uint8_t(e.height));
    // Depths 1, 4 and 8 give 2, 16 and 255; the cap keeps 256 from wrapping to 0.
    entries.push_back(e.bits >= 24 ? 0 : uint8_t(std::min(1 << e.bits, 255)));
    entries.push_back(0);
    put16(entries, e.bits >= 24 ? 1 : 0);
    put16(entries, e.bits >= 24 ? uint32_t(e.bits) : 0);
    put32(entries, e.bytes);
    put32(entries, e.offset);
  }
  // Skips the 6 bytes of head, which are already final, and overwrites only the reserved entries.
  out_.stream().SetPosition(directory + 6);
  if (!out_.write(entries)) return false;
  // Back to the end, so that whatever the caller writes next does not land on the images.
  out_.stream().SetPosition(end);
  return true;
}

}  // namespace
}  // namespace ie::detail::bmp

void IEWriteICO(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress,
                const std::vector<TSize>& Sizes, const std::vector<int>& BitCounts) {
  using namespace ie::detail;
  ie::detail::runEntryPoint(Progress, "ICO", nullptr, [&] {
    if (!Bitmap) return raster::fail("ICO: nothing to write");
    bmp::IconWriter writer(Stream, *Bitmap, Params, Progress);
    return writer.write(Sizes, BitCounts);
  });
}
