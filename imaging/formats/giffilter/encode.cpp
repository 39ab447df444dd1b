// GIF writing: one frame with a global colour table, a graphic control
// extension, the LZW data and a comment extension.
#include <array>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "imaging/core/iecolour.h"
#include "imaging/core/ravovirov.h"
#include "imaging/formats/giffilter/internal.h"
#include "imaging/formats/giffilter/palette.h"
#include "imaging/io/ioparams.h"

namespace ie::detail::gif {
namespace {

// Appends the low 16 bits of v, low byte first: 300 (0x012C) becomes 2C 01. Higher bits are
// dropped without notice, which is why writeGif checks w and h against 65535 beforehand.
void put16(std::vector<uint8_t>& b, int v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

bool aborted(const TIEProgressContext& p) { return *p.AbortFlag; }

// Reduces the bitmap to one index per pixel, then writes header, LZW data and trailer in that
// order. Each failure returns false, and nothing reaches the stream before the indexes are
// complete.
bool writeGif(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressContext& progress) {
  if (!bitmap || bitmap->IsEmpty()) return fail("GIF: nothing to write");
  const int32_t w = bitmap->GetWidth(), h = bitmap->GetHeight();
  if (w > 65535 || h > 65535) return fail("GIF: a %dx%d image does not fit the format's 16-bit sizes", w, h);
  if (params.GIFVersion.size() < 6) return fail("GIF: version text \"%s\" is not 6 characters", params.GIFVersion.c_str());
  // The format holds 1 to 8 bits per pixel.
  const int bpp = params.BitsPerSample >= 1 && params.BitsPerSample <= 8 ? params.BitsPerSample : 8;

  TIEBitmap* source = bitmap;
  std::unique_ptr<TIEBitmap> copy;
  if (bpp == 1 && bitmap->GetPixelFormat() != ie1g) {
    copy = palette::oneBitCopy(*bitmap);
    if (!copy) return fail("GIF: no memory for a 1-bit copy of %dx%d pixels", w, h);
  } else if (bpp > 1) {
    // A null copy can mean that none was needed, so the separate flag tells that from a failed
    // one.
    bool failed = false;
    copy = palette::quantizableCopy(*bitmap, failed);
    if (failed) return fail("GIF: no memory for a 24-bit copy of %dx%d pixels", w, h);
  }
  if (copy) source = copy.get();
  const bool hasAlpha = bitmap->HasAlphaChannel();
  // With 4 bits there are 16 colours; an alpha channel cuts that to 15, numbered 0 to 14, and
  // leaves index 15 for transparent pixels.
  int colours = 1 << bpp;
  if (hasAlpha) {
    --colours;  // the last index stands for transparency
    // Params belongs to the caller, who finds this flag switched on afterwards.
    params.GIFTransparent = true;
  }

  std::vector<uint8_t> indexes;
  try {
    // Widened before multiplying, because 65535 x 65535 overflows 32-bit signed arithmetic.
    indexes.assign(size_t(w) * size_t(h) + 9, 0);
  } catch (const std::bad_alloc&) {
    return fail("GIF: no memory for %dx%d indexes", w, h);
  }
  std::array<TIERGB, 256> pal{};
  std::unique_ptr<TIEQuantizer> quantizer;
  const TIEPixelFormat pf = source->GetPixelFormat();
  if (pf == ie1g) {
    pal[0] = TIERGB{0, 0, 0};
    pal[1] = TIERGB{255, 255, 255};
    for (int32_t y = 0; y < h; ++y) {
      auto* row = static_cast<const uint8_t*>(source->GetScanline(y));
      uint8_t* out = indexes.data() + size_t(y) * size_t(w);
      // Eight pixels share a byte: x = 10 reads byte 1 with mask 2.
      for (int32_t x = 0; x < w; ++x) out[x] = (row[x >> 3] & ie::kBitMask1[size_t(x & 7)]) ? 1 : 0;
    }
  } else {
    quantizer = std::make_unique<TIEQuantizer>(source, std::span<TIERGB>(pal), colours);
    for (int32_t y = 0; y < h; ++y) {
      auto* row = static_cast<const uint8_t*>(source->GetScanline(y));
      uint8_t* out = indexes.data() + size_t(y) * size_t(w);
      for (int32_t x = 0; x < w; ++x) {
        if (pf == ie8p) {
          // An index beyond the table written stands for its nearest entry there.
          out[x] = row[x] < colours ? row[x] : uint8_t(IENearestPaletteIndex(pal.data(), colours, source->GetPaletteColor(row[x])));
        } else {
          // 24-bit rows are read directly; the remaining formats go through the slower per-pixel
          // call.
          const TIERGB c = pf == ie24RGB ? TIERGB{row[3 * x], row[3 * x + 1], row[3 * x + 2]} : source->GetPixelAsRGB(x, y);
          out[x] = uint8_t(palette::indexOf(*quantizer, pal.data(), colours, c));
        }
      }
    }
  }
  if (hasAlpha) {
    TIEBitmap* alpha = bitmap->GetAlphaChannel();
    for (int32_t y = 0; y < h; ++y) {
      auto* a = static_cast<const uint8_t*>(alpha->GetScanline(y));
      uint8_t* out = indexes.data() + size_t(y) * size_t(w);
      // GIF has no partial transparency, so an alpha of 254 counts as transparent just like 0, and
      // only 255 keeps the colour index.
      for (int32_t x = 0; x < w; ++x)
        if (a[x] < 255) out[x] = uint8_t(colours);
    }
  }
  reportProgress(progress, 30);
  if (aborted(progress)) return false;

  const int tableSize = 1 << bpp;
  std::vector<uint8_t> head(params.GIFVersion.begin(), params.GIFVersion.begin() + 6);
  put16(head, w);
  put16(head, h);
  // Bit 7 announces the global table; bits 4-6 and 0-2 both hold bpp - 1, from which a reader
  // derives 2^bpp entries. For bpp 8 the byte is 0xF7.
  head.push_back(uint8_t(0x80 | ((bpp - 1) << 4) | (bpp - 1)));
  // A colour the quantizer places nowhere (not in the image) takes its nearest entry.
  const int background = pf == ie24RGB ? palette::indexOf(*quantizer, pal.data(), colours, params.GIFBackground)
                                       : IENearestPaletteIndex(pal.data(), colours, params.GIFBackground);
  head.push_back(uint8_t(background));
  head.push_back(0);
  // Writes the full power of two the packed byte promised, including the slot kept for
  // transparency; a shorter table would make readers take later blocks for colours.
  for (int i = 0; i < tableSize; ++i) {
    const TIERGB c = pal[size_t(i)];
    head.insert(head.end(), {c.r, c.g, c.b});
  }
  // Only the ie24RGB branch may use the quantizer, which stays null for ie1g.
  int transparent = 0;
  if (hasAlpha)
    transparent = colours;
  else if (pf == ie24RGB)
    transparent = palette::indexOf(*quantizer, pal.data(), colours, params.GIFTransparentColor);
  else
    transparent = IENearestPaletteIndex(pal.data(), colours, params.GIFTransparentColor);
  // Disposal sits in bits 2-4 and the transparency flag in bit 0, so method 2 with transparency
  // gives 9. The mask keeps larger values out of the reserved bits.
  head.insert(head.end(), {0x21, 0xF9, 4, uint8_t((params.GIFTransparent ? 1 : 0) | ((params.GIFDisposalMethod & 7) << 2))});
  put16(head, params.GIFDelayTime);
  head.push_back(uint8_t(transparent));
  head.push_back(0);
  head.push_back(0x2C);
  put16(head, params.GIFXPosition);
  put16(head, params.GIFYPosition);
  put16(head, w);
  put16(head, h);
  head.push_back(uint8_t(params.GIFInterlaced ? 0x40 : 0));
  // A short write shows up through the abort flag, hence the check that follows.
  IEStreamWriteOrAbort(stream, *progress.AbortFlag, head.data(), int64_t(head.size()));
  reportProgress(progress, 70);
  if (aborted(progress)) return fail("GIF: the stream took fewer bytes than written");

  TGIFLZWCompFunc encoder = params.GIFLZWEncoder ? params.GIFLZWEncoder : IEGIFLZWEncoderHook;
  if (!encoder) return fail("GIF: no LZW encoder");
  // Height goes before width. The indexes are in display order even when interlaced; reordering
  // the rows is the encoder's job.
  encoder(stream, h, w, bpp, indexes.data(), params.GIFInterlaced);

  // Comments of any length, each in sub-blocks of at most 255 bytes; empty ones have nothing to say.
  std::vector<uint8_t> tail = {0x21, 0xFE};
  for (int i = 0; i < params.GIFComments.Count(); ++i) {
    const std::string text = params.GIFComments.Get(i);
    // A 600-byte text becomes blocks of 255, 255 and 90. An empty text must add no block, since a
    // zero length would end the extension early.
    for (size_t at = 0; at < text.size(); at += 255) {
      const size_t n = std::min<size_t>(255, text.size() - at);
      tail.push_back(uint8_t(n));
      tail.insert(tail.end(), text.begin() + ptrdiff_t(at), text.begin() + ptrdiff_t(at + n));
    }
  }
  tail.push_back(0);
  tail.push_back(0x3B);
  IEStreamWriteOrAbort(stream, *progress.AbortFlag, tail.data(), int64_t(tail.size()));
  if (aborted(progress)) return fail("GIF: the stream took fewer bytes than written");
  reportProgress(progress, 100);
  return true;
}

}  // namespace
}  // namespace ie::detail::gif

using namespace ie::detail::gif;

// Works on a copy of the context whose AbortFlag is never null, because aborted() dereferences it
// unchecked. A flag already set, or set during the 0 percent event, ends the call before anything
// is written.
void IEWriteGIF(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress) {
  const ie::detail::FailureScope operation;
  bool localAbort = false;
  TIEProgressContext progress = Progress;
  if (!progress.AbortFlag) progress.AbortFlag = &localAbort;
  reportProgress(progress, 0);
  if (*progress.AbortFlag) return;
  ie::detail::runEntryPoint(Progress, "GIF", "GIF: write aborted",
                           [&] { return writeGif(Stream, Bitmap, Params, progress); });
}
