// Video frames in YUV layouts (named by a FourCC in a DIB's biCompression)
// into 24-bit bitmaps, through one YCbCr-to-RGB formula.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/proc/varadivproc.h"
#include "imaging/proc/varadivproc/internal.h"

using ie::detail::KeepAccess;
using ie::detail::row;

namespace {
// Puts the first character in the lowest byte, as a little-endian read of the four characters
// would: "YUY2" gives 0x32595559. The array length of 5 (four characters and the terminator) makes
// a literal of another length a compile error.
constexpr uint32_t fourCC(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

// A packed layout: groups of `bytes` bytes describing `pixels` neighbouring
// pixels of one row, with the byte of each pixel's Y and of its U and V.
struct PackedLayout {
  // Offsets count from the start of the group. Slots from `pixels` on are zero and are not read.
  int bytes, pixels;
  int y[8], u[8], v[8];
};

// Four pixels share one U and one V: pixel 2 takes its Y from byte 4, its U from byte 0 and its V
// from byte 3.
constexpr PackedLayout kIYU1{6, 4, {1, 2, 4, 5}, {0, 0, 0, 0}, {3, 3, 3, 3}};
constexpr PackedLayout kIYU2{3, 1, {1}, {0}, {2}};
constexpr PackedLayout kUYVY{4, 2, {1, 3}, {0, 0}, {2, 2}};
constexpr PackedLayout kYUY2{4, 2, {0, 2}, {1, 1}, {3, 3}};
constexpr PackedLayout kYVYU{4, 2, {0, 2}, {3, 3}, {1, 1}};
// Two chroma pairs per group: pixels 0 to 3 use bytes 0 and 2, pixels 4 to 7 use bytes 4 and 6.
constexpr PackedLayout kY41P{12, 8, {1, 3, 5, 7, 8, 9, 10, 11}, {0, 0, 0, 0, 4, 4, 4, 4}, {2, 2, 2, 2, 6, 6, 6, 6}};
// Luma is shared as well: pixels 0 and 1 both read byte 0, pixels 2 and 3 both read byte 2.
constexpr PackedLayout kY211{4, 4, {0, 0, 2, 2}, {1, 1, 1, 1}, {3, 3, 3, 3}};

// Groups of one row, and the bytes the frame needs for Dest's size.
int64_t packedFrameSize(const PackedLayout& l, int w, int h) {
  // Counts whole groups only and no padding between rows: a width of 10 in groups of 4 pixels and
  // 6 bytes needs 12 bytes a row. The decoder steps through the data in the same way, so the two
  // must change together.
  return int64_t(w / l.pixels) * l.bytes * int64_t(h);
}
int64_t cljrFrameSize(int w, int h) { return int64_t(w / 4) * 4 * int64_t(h); }
// Each chroma side is rounded down by itself: 5 x 3 with f = 2 needs 15 luma bytes and two planes
// of 2 x 1, 19 in all.
int64_t planarFrameSize(int f, int w, int h) { return int64_t(w) * h + 2 * int64_t(w / f) * (h / f); }

// The one check that keeps the decoders' reads within the data. A longer frame is accepted and its
// surplus ignored; on false the decoders return with Dest untouched.
bool usable(const uint8_t* data, int64_t size, TIEBitmap* dest, int64_t need) {
  return data && dest && !dest->IsEmpty() && dest->GetPixelFormat() == ie24RGB && size >= need;
}

uint8_t* destRow(TIEBitmap& dest, int k, bool topDown) { return row(dest, topDown ? k : dest.GetHeight() - 1 - k); }

// Pixels after the last whole group of a row have no data of their own: black.
void blackTail(uint8_t* out, int from, int w) {
  if (from < w) std::memset(out + 3 * size_t(from), 0, 3 * size_t(w - from));
}

void decodePacked(const PackedLayout& l, const uint8_t* data, int64_t size, TIEBitmap* dest, bool topDown) {
  // Tested ahead of usable, because the size passed to it is worked out from dest's own
  // dimensions.
  if (!dest) return;
  const int w = dest->GetWidth(), h = dest->GetHeight();
  if (!usable(data, size, dest, packedFrameSize(l, w, h))) return;
  const int groups = w / l.pixels;
  KeepAccess keep(*dest, iemWrite);
  for (int k = 0; k < h; ++k) {
    auto* out = reinterpret_cast<TIERGB*>(destRow(*dest, k, topDown));
    // The data pointer runs on from group to group and is not reset per row, so line k + 1 starts
    // right after the last whole group of line k.
    for (int g = 0; g < groups; ++g, data += l.bytes)
      for (int n = 0; n < l.pixels; ++n) IEYCbCrToRGB(data[l.y[n]], data[l.u[n]], data[l.v[n]], out[g * l.pixels + n]);
    // A width of 10 in groups of 4 decodes 8 pixels and blackens 2; a width below one group leaves
    // the whole row black.
    blackTail(reinterpret_cast<uint8_t*>(out), groups * l.pixels, w);
  }
}

// Planar: the whole Y plane, then two chroma planes of (w div f) x (h div f)
// samples; `vFirst` when the first of them holds V. Pixels beyond the last
// chroma column or row share its samples; a frame too small for any chroma
// sample has no colour for its pixels at all and stays black.
void decodePlanar(int f, bool vFirst, const uint8_t* data, int64_t size, TIEBitmap* dest, bool topDown) {
  if (!dest) return;
  const int w = dest->GetWidth(), h = dest->GetHeight();
  if (!usable(data, size, dest, planarFrameSize(f, w, h))) return;
  const int cw = w / f, ch = h / f;
  // The planes lie back to back without padding, so each start follows from the sizes before it.
  // The products are taken in 64 bits, since w * h can pass the int range.
  const uint8_t* first = data + int64_t(w) * h;
  const uint8_t* second = first + int64_t(cw) * ch;
  const uint8_t* planeU = vFirst ? second : first;
  const uint8_t* planeV = vFirst ? first : second;
  KeepAccess keep(*dest, iemWrite);
  for (int k = 0; k < h; ++k) {
    uint8_t* out = destRow(*dest, k, topDown);
    // Without a chroma sample the clamps below would give index -1.
    if (cw == 0 || ch == 0) {
      blackTail(out, 0, w);
      continue;
    }
    const uint8_t* luma = data + int64_t(k) * w;
    const int64_t chromaRow = int64_t(std::min(k / f, ch - 1)) * cw;
    auto* px = reinterpret_cast<TIERGB*>(out);
    for (int x = 0; x < w; ++x) {
      // The nearest sample is taken as it is, without blending between neighbours, so f x f pixels
      // share one colour difference.
      const int64_t c = chromaRow + std::min(x / f, cw - 1);
      IEYCbCrToRGB(luma[x], planeU[c], planeV[c], px[x]);
    }
  }
}
}  // namespace

// Luma 16 is black and 235 white: 1.164 x 219 is about 254.9, which rounds to 255. Chroma of 128
// adds nothing, so the three channels come out equal.
void IEYCbCrToRGB(int Y, int Cb, int Cr, TIERGB& RGB) {
  const double y = 1.164 * (Y - 16), u = Cb - 128, v = Cr - 128;
  // The arguments may be any int, and converting a double beyond the int32 range is undefined, so
  // the value is limited before the conversion.
  auto channel = [](double c) { return IEClampByte(int32_t(std::nearbyint(std::clamp(c, -1e6, 1e6)))); };
  RGB.b = channel(y + 2.018 * u);
  RGB.g = channel(y - 0.813 * v - 0.391 * u);
  RGB.r = channel(y + 1.596 * v);
}

void IEDecodeIYU1(const uint8_t* Data, int64_t DataSize, TIEBitmap* Dest, bool TopDown) {
  decodePacked(kIYU1, Data, DataSize, Dest, TopDown);
}
void IEDecodeIYU2(const uint8_t* Data, int64_t DataSize, TIEBitmap* Dest, bool TopDown) {
  decodePacked(kIYU2, Data, DataSize, Dest, TopDown);
}
void IEDecodeUYVY(const uint8_t* Data, int64_t DataSize, TIEBitmap* Dest, bool TopDown) {
  decodePacked(kUYVY, Data, DataSize, Dest, TopDown);
}
void IEDecodeYUY2(const uint8_t* Data, int64_t DataSize, TIEBitmap* Dest, bool TopDown) {
  decodePacked(kYUY2, Data, DataSize, Dest, TopDown);
}
void IEDecodeYVYU(const uint8_t* Data, int64_t DataSize, TIEBitmap* Dest, bool TopDown) {
  decodePacked(kYVYU, Data, DataSize, Dest, TopDown);
}
void IEDecodeY41P(const uint8_t* Data, int64_t DataSize, TIEBitmap* Dest, bool TopDown) {
  decodePacked(kY41P, Data, DataSize, Dest, TopDown);
}
void IEDecodeY211(const uint8_t* Data, int64_t DataSize, TIEBitmap* Dest, bool TopDown) {
  decodePacked(kY211, Data, DataSize, Dest, TopDown);
}

// Four pixels are packed into 32 bits, lowest first: 6 bits of V, 6 of U, then four 5-bit Y values
// from bit 12 up. The word is put together byte by byte, so neither the host's byte order nor the
// alignment of Data matters.
void IEDecodeCLJR(const uint8_t* Data, int64_t DataSize, TIEBitmap* Dest, bool TopDown) {
  if (!Dest) return;
  const int w = Dest->GetWidth(), h = Dest->GetHeight();
  if (!usable(Data, DataSize, Dest, cljrFrameSize(w, h))) return;
  const int groups = w / 4;
  KeepAccess keep(*Dest, iemWrite);
  for (int k = 0; k < h; ++k) {
    auto* out = reinterpret_cast<TIERGB*>(destRow(*Dest, k, TopDown));
    for (int g = 0; g < groups; ++g, Data += 4) {
      const uint32_t word = uint32_t(Data[0]) | uint32_t(Data[1]) << 8 | uint32_t(Data[2]) << 16 |
                            uint32_t(Data[3]) << 24;
      // 5-bit Y and 6-bit U and V, brought to the 8-bit range the formula expects.
      const int u = int((word >> 6) & 0x3F) << 2, v = int(word & 0x3F) << 2;
      // Pixel 3 takes bits 27 to 31. The shifts leave the low bits zero, so the largest Y is 31 <<
      // 3 = 248, while the middle chroma value 32 << 2 is exactly the neutral 128.
      for (int n = 0; n < 4; ++n) IEYCbCrToRGB(int((word >> (12 + 5 * n)) & 0x1F) << 3, u, v, out[g * 4 + n]);
    }
    blackTail(reinterpret_cast<uint8_t*>(out), groups * 4, w);
  }
}

// One U and one V serve a block of 4 x 4 pixels: 16 luma bytes and 2 chroma bytes.
void IEDecodeYVU9(const uint8_t* Data, int64_t DataSize, TIEBitmap* Dest, bool TopDown) {
  decodePlanar(4, true, Data, DataSize, Dest, TopDown);
}
void IEDecodeYV12(const uint8_t* Data, int64_t DataSize, TIEBitmap* Dest, bool TopDown) {
  decodePlanar(2, true, Data, DataSize, Dest, TopDown);
}
// Differs from YV12 only in the order of the chroma planes; mixing the two up swaps U and V.
void IEDecodeI420(const uint8_t* Data, int64_t DataSize, TIEBitmap* Dest, bool TopDown) {
  decodePlanar(2, false, Data, DataSize, Dest, TopDown);
}

namespace ie::detail {
namespace {
// Both functions of an entry must describe the same layout: convertYUVFrame checks the size with
// frameSize, and the decoder checks it again by itself without reporting a failure.
struct YUVCodec {
  uint32_t fourcc;
  void (*decode)(const uint8_t*, int64_t, TIEBitmap*, bool);
  int64_t (*frameSize)(int w, int h);
  bool bottomUp;  // filled from the last line upwards
};
// Several codes share a decoder: UYNV and cyuv are read as UYVY, YUNV as YUY2 and IYUV as I420. Of
// these, cyuv also reverses the line order.
constexpr YUVCodec kCodecs[] = {
    {fourCC("IYU1"), IEDecodeIYU1, [](int w, int h) { return packedFrameSize(kIYU1, w, h); }, false},
    {fourCC("IYU2"), IEDecodeIYU2, [](int w, int h) { return packedFrameSize(kIYU2, w, h); }, false},
    {fourCC("UYVY"), IEDecodeUYVY, [](int w, int h) { return packedFrameSize(kUYVY, w, h); }, false},
    {fourCC("UYNV"), IEDecodeUYVY, [](int w, int h) { return packedFrameSize(kUYVY, w, h); }, false},
    {fourCC("cyuv"), IEDecodeUYVY, [](int w, int h) { return packedFrameSize(kUYVY, w, h); }, true},
    {fourCC("YUY2"), IEDecodeYUY2, [](int w, int h) { return packedFrameSize(kYUY2, w, h); }, false},
    {fourCC("YUNV"), IEDecodeYUY2, [](int w, int h) { return packedFrameSize(kYUY2, w, h); }, false},
    {fourCC("YVYU"), IEDecodeYVYU, [](int w, int h) { return packedFrameSize(kYVYU, w, h); }, false},
    {fourCC("Y41P"), IEDecodeY41P, [](int w, int h) { return packedFrameSize(kY41P, w, h); }, true},
    {fourCC("Y211"), IEDecodeY211, [](int w, int h) { return packedFrameSize(kY211, w, h); }, false},
    {fourCC("CLJR"), IEDecodeCLJR, cljrFrameSize, false},
    {fourCC("YVU9"), IEDecodeYVU9, [](int w, int h) { return planarFrameSize(4, w, h); }, false},
    {fourCC("YV12"), IEDecodeYV12, [](int w, int h) { return planarFrameSize(2, w, h); }, false},
    {fourCC("I420"), IEDecodeI420, [](int w, int h) { return planarFrameSize(2, w, h); }, false},
    {fourCC("IYUV"), IEDecodeI420, [](int w, int h) { return planarFrameSize(2, w, h); }, false},
};

// Compares the whole code, so letter case counts: "cyuv" is found and "CYUV" is not.
const YUVCodec* codecOf(uint32_t fourcc) {
  for (const YUVCodec& c : kCodecs)
    if (c.fourcc == fourcc) return &c;
  return nullptr;
}
}  // namespace

bool isYUVFourCC(uint32_t Compression) { return codecOf(Compression) != nullptr; }

// Everything that can be checked is checked before Allocate, so an unknown code, a bad size or a
// short frame returns false with Dest as it was.
bool convertYUVFrame(uint32_t Compression, int Width, int Height, const uint8_t* Bits, int64_t BitsSize,
                     TIEBitmap& Dest) {
  const YUVCodec* codec = codecOf(Compression);
  if (!codec || !Bits || Width < 1 || Height < 1 || BitsSize < codec->frameSize(Width, Height)) return false;
  if (!Dest.Allocate(Width, Height, ie24RGB)) return false;
  // Dest now has exactly the size and format that the decoder tests for, so its silent early
  // return is not taken here.
  codec->decode(Bits, BitsSize, &Dest, !codec->bottomUp);
  return true;
}
}  // namespace ie::detail
