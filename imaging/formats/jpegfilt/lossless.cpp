// Lossless transforms: the DCT coefficient blocks of the source are read by
// libjpeg, moved (with sign changes inside the blocks where a mirror needs
// them) and written with the same quantization tables, so nothing is lost.
//
// Mirroring an 8 x 8 block horizontally negates its odd horizontal
// frequencies (column j odd), vertically its odd vertical ones (row i odd);
// a transposed block swaps rows and columns, and its quantization table is
// transposed with it. Only whole iMCUs can be moved, so the edges that a
// mirror would bring to the left or top are trimmed to whole iMCUs first.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/ravovirov.h"
#include "imaging/formats/jpegfilt/internal.h"
#include "imaging/formats/jpegfilt/libjpeg_bridge.h"

namespace ie::detail::jpeg {
namespace {

struct TransformSessions {
  jpeg_decompress_struct src{};
  jpeg_compress_struct dst{};
  TIEJPEGErrorManager err;  // one record serves both
  bool srcCreated = false, dstCreated = false;
  ~TransformSessions() {
    if (dstCreated) jpeg_destroy_compress(&dst);
    if (srcCreated) jpeg_destroy_decompress(&src);
    IEJPEGFreeDest(&dst);
    IEJPEGFreeSource(&src);
  }
};

constexpr auto& fail = failTransform;

bool transposes(TIEJpegTransformOp op) {
  return op == jtoTranspose || op == jtoTransverse || op == jtoRotate90 || op == jtoRotate270;
}

// The 2 x 2 samples the library's reduced inverse DCT makes of a block (B, dequantized by Q), in
// its fixed-point arithmetic: the even part from the DC term, the odd part from terms 1, 3, 5 and 7
// of each column, then of each row.
void idct2x2(const JCOEF* B, const UINT16* Q, uint8_t Out[2][2]) {
  constexpr int kConst = 13, kPass1 = 2;
  constexpr int64_t k0720 = 5906, k0850 = 6967, k1272 = 10426, k3624 = 29692;
  auto descale = [](int64_t x, int n) { return (x + (int64_t(1) << (n - 1))) >> n; };
  auto sample = [](int64_t v) { return uint8_t(std::clamp<int64_t>(v + 128, 0, 255)); };
  auto odd = [&](int64_t a1, int64_t a3, int64_t a5, int64_t a7) {
    return a7 * -k0720 + a5 * k0850 + a3 * -k1272 + a1 * k3624;
  };
  int64_t ws[2][8] = {};
  for (int col : {0, 1, 3, 5, 7}) {
    auto q = [&](int row) { return int64_t(B[row * 8 + col]) * Q[row * 8 + col]; };
    if (B[8 + col] == 0 && B[24 + col] == 0 && B[40 + col] == 0 && B[56 + col] == 0) {
      ws[0][col] = ws[1][col] = q(0) * (1 << kPass1);
      continue;
    }
    const int64_t even = q(0) * (int64_t(1) << (kConst + 2)), o = odd(q(1), q(3), q(5), q(7));
    ws[0][col] = descale(even + o, kConst - kPass1 + 2);
    ws[1][col] = descale(even - o, kConst - kPass1 + 2);
  }
  for (int row = 0; row < 2; ++row) {
    const int64_t* w = ws[row];
    if (w[1] == 0 && w[3] == 0 && w[5] == 0 && w[7] == 0) {
      Out[row][0] = Out[row][1] = sample(descale(w[0], kPass1 + 3));
      continue;
    }
    const int64_t even = w[0] * (int64_t(1) << (kConst + 2)), o = odd(w[1], w[3], w[5], w[7]);
    Out[row][0] = sample(descale(even + o, kConst + kPass1 + 3 + 2));
    Out[row][1] = sample(descale(even - o, kConst + kPass1 + 3 + 2));
  }
}

// The picture at one eighth of its size as the library's scaled decode makes it, from the blocks read
// for the transform, so the written picture need not be decoded again: a full-resolution block gives
// one sample, its dequantized DC term / 8 + 128 (the 1 x 1 inverse DCT); a component at half the
// resolution both ways gives 2 x 2 through the 2 x 2 inverse DCT, as the library decodes it then; a
// component at half the resolution one way only is decoded 1 x 1 and repeated over the samples it
// covers. YCbCr goes to RGB with the library's fixed-point coefficients. Null where the colours are
// other than grey, YCbCr or RGB, or the sampling asks for more; LibraryFailed is set when the library
// fails to hand a row of blocks over. Transposed: the written blocks are these transposed, and the 2 x 2
// transform, which rounds between its column and its row pass, is taken of them as written.
std::shared_ptr<TIEBitmap> sourceEighth(TransformSessions& s, jvirt_barray_ptr* arrays, bool Transposed,
                                        bool& LibraryFailed) {
  jpeg_decompress_struct& src = s.src;
  const int n = src.num_components;
  const bool grey = src.jpeg_color_space == JCS_GRAYSCALE && n == 1;
  const bool ycc = src.jpeg_color_space == JCS_YCbCr && n == 3;
  const bool rgb = src.jpeg_color_space == JCS_RGB && n == 3;
  if (!grey && !ycc && !rgb) return nullptr;
  const int w = int((src.image_width + 7) / 8), h = int((src.image_height + 7) / 8);
  int hmax = 1, vmax = 1;
  for (int ci = 0; ci < n; ++ci) {
    hmax = std::max(hmax, src.comp_info[ci].h_samp_factor);
    vmax = std::max(vmax, src.comp_info[ci].v_samp_factor);
  }
  // One plane a component, at the luma samples' resolution.
  std::vector<std::vector<uint8_t>> planes(size_t(n), std::vector<uint8_t>(size_t(w) * size_t(h)));
  const j_common_ptr common = reinterpret_cast<j_common_ptr>(&src);
  for (int ci = 0; ci < n; ++ci) {
    const jpeg_component_info& c = src.comp_info[ci];
    if (!c.quant_table) return nullptr;
    // Samples a block gives each way: doubled while the component stays at or under the luma grid.
    int size = 1;
    while (size < 8 && hmax % (c.h_samp_factor * size * 2) == 0 && vmax % (c.v_samp_factor * size * 2) == 0)
      size *= 2;
    if (size > 2) return nullptr;
    const int bw = int(c.width_in_blocks), bh = int(c.height_in_blocks);
    if (bw <= 0 || bh <= 0) return nullptr;
    const int cw = bw * size;  // the component's samples across
    std::vector<uint8_t> rows(size_t(cw) * size_t(size));
    int fetched = -1;
    for (int y = 0; y < h; ++y) {
      const int sy = std::min(bh * size - 1, y * c.v_samp_factor * size / vmax);
      if (sy / size != fetched) {
        fetched = sy / size;
        JBLOCKARRAY blocks = nullptr;
        jvirt_barray_ptr array = arrays[ci];
        if (!guarded(s.err, [&] { blocks = (*src.mem->access_virt_barray)(common, array, JDIMENSION(fetched), 1, FALSE); })) {
          LibraryFailed = true;
          return nullptr;
        }
        for (int bx = 0; bx < bw; ++bx) {
          const JCOEF* b = blocks[0][bx];
          if (size == 1) {
            const int dc = (b[0] * c.quant_table->quantval[0] + 4) >> 3;  // arithmetic shift, as the library's
            rows[size_t(bx)] = uint8_t(std::clamp(dc + 128, 0, 255));
          } else {
            uint8_t out[2][2];
            if (Transposed) {
              JCOEF bt[DCTSIZE2];
              UINT16 qt[DCTSIZE2];
              for (int i = 0; i < DCTSIZE2; ++i) {
                bt[i] = b[(i % 8) * 8 + i / 8];
                qt[i] = c.quant_table->quantval[(i % 8) * 8 + i / 8];
              }
              uint8_t written[2][2];
              idct2x2(bt, qt, written);
              for (int r = 0; r < 2; ++r)
                for (int k = 0; k < 2; ++k) out[r][k] = written[k][r];
            } else {
              idct2x2(b, c.quant_table->quantval, out);
            }
            for (int r = 0; r < 2; ++r)
              for (int k = 0; k < 2; ++k) rows[size_t(r) * size_t(cw) + size_t(bx) * 2 + size_t(k)] = out[r][k];
          }
        }
      }
      const uint8_t* in = rows.data() + size_t(sy % size) * size_t(cw);
      uint8_t* out = planes[size_t(ci)].data() + size_t(y) * size_t(w);
      for (int x = 0; x < w; ++x) out[x] = in[std::min(cw - 1, x * c.h_samp_factor * size / hmax)];
    }
  }
  auto bitmap = std::make_shared<TIEBitmap>();
  if (!bitmap->Allocate(w, h, ie24RGB)) return nullptr;
  constexpr int kScale = 16;
  constexpr int32_t kHalf = 1 << (kScale - 1);
  auto fix = [](double v) { return int32_t(v * (1 << kScale) + 0.5); };
  const int32_t crR = fix(1.40200), cbB = fix(1.77200), crG = fix(0.71414), cbG = fix(0.34414);
  for (int y = 0; y < h; ++y) {
    auto* bgr = static_cast<uint8_t*>(bitmap->GetScanline(y));
    const size_t at = size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x, bgr += 3) {
      const int a = planes[0][at + size_t(x)];
      if (grey) {
        bgr[0] = bgr[1] = bgr[2] = uint8_t(a);
      } else if (rgb) {
        bgr[2] = uint8_t(a);
        bgr[1] = planes[1][at + size_t(x)];
        bgr[0] = planes[2][at + size_t(x)];
      } else {
        const int cb = planes[1][at + size_t(x)] - 128, cr = planes[2][at + size_t(x)] - 128;
        bgr[2] = uint8_t(std::clamp(a + ((crR * cr + kHalf) >> kScale), 0, 255));
        bgr[1] = uint8_t(std::clamp(a + ((-cbG * cb - crG * cr + kHalf) >> kScale), 0, 255));
        bgr[0] = uint8_t(std::clamp(a + ((cbB * cb + kHalf) >> kScale), 0, 255));
      }
    }
  }
  return bitmap;
}

// Picture (W x H samples) moved as Op moves the image, then cut to Width x Height from its bottom right
// corner: the edges a transform trims are those it brings to the left and top. A result less than one
// iMCU wide (MirrorX false) or high (MirrorY false) is not mirrored along that axis, as the blocks are not.
std::shared_ptr<TIEBitmap> movedEighth(TIEBitmap& Picture, TIEJpegTransformOp Op, bool MirrorX, bool MirrorY,
                                       int Width, int Height) {
  {
    const bool t = transposes(Op);
    const bool x = MirrorX && (Op == jtoFlipHorizontal || Op == jtoRotate90 || Op == jtoRotate180 || Op == jtoTransverse);
    const bool y = MirrorY && (Op == jtoFlipVertical || Op == jtoRotate270 || Op == jtoRotate180 || Op == jtoTransverse);
    static constexpr TIEJpegTransformOp kByTXY[2][2][2] = {
        {{jtoNone, jtoFlipVertical}, {jtoFlipHorizontal, jtoRotate180}},
        {{jtoTranspose, jtoRotate270}, {jtoRotate90, jtoTransverse}}};
    Op = kByTXY[t][x][y];
  }
  const int w = Picture.GetWidth(), h = Picture.GetHeight();
  const bool t = transposes(Op);
  const int mw = t ? h : w, mh = t ? w : h;
  if (Width > mw || Height > mh || Width <= 0 || Height <= 0) return nullptr;
  auto out = std::make_shared<TIEBitmap>();
  if (!out->Allocate(Width, Height, ie24RGB)) return nullptr;
  const int ox = mw - Width, oy = mh - Height;
  for (int Y = 0; Y < Height; ++Y) {
    auto* d = static_cast<uint8_t*>(out->GetScanline(Y));
    for (int X = 0; X < Width; ++X, d += 3) {
      const int mx = X + ox, my = Y + oy;  // in the moved picture
      int x = mx, y = my;                  // in Picture
      switch (Op) {
        case jtoFlipHorizontal: x = w - 1 - mx; break;
        case jtoFlipVertical: y = h - 1 - my; break;
        case jtoTranspose: x = my; y = mx; break;
        case jtoTransverse: x = w - 1 - my; y = h - 1 - mx; break;
        case jtoRotate90: x = my; y = h - 1 - mx; break;
        case jtoRotate180: x = w - 1 - mx; y = h - 1 - my; break;
        case jtoRotate270: x = w - 1 - my; y = mx; break;
        default: break;
      }
      std::memcpy(d, static_cast<uint8_t*>(Picture.GetScanline(y)) + size_t(x) * 3, 3);
    }
  }
  return out;
}

// The destination's geometry, worked out from the header before any
// coefficient is read.
struct Plan {
  TIEJpegTransformOp op = jtoNone;
  int components = 0;                // written
  int h[MAX_COMPONENTS] = {}, v[MAX_COMPONENTS] = {};  // destination sampling
  int maxH = 1, maxV = 1;
  JDIMENSION width = 0, height = 0;
  JDIMENSION cropBlockX = 0, cropBlockY = 0;  // crop offset in iMCUs
};

// Shrinks a side to whole iMCUs; a side smaller than one iMCU stays.
JDIMENSION trimmed(JDIMENSION size, int imcu) {
  const JDIMENSION n = size / JDIMENSION(imcu);
  return n > 0 ? n * JDIMENSION(imcu) : size;
}

// The crop rule on one axis: the destination starts at the iMCU holding
// Start and covers whole iMCUs up to the end of the rectangle. It never
// reaches past the source's edge: a rectangle that ends in the source's
// last, partial iMCU ends where the image does, or the copy would show the
// encoder's padding beyond the picture. Start < Size, Length >= 1 here.
void cropAxis(JDIMENSION size, JDIMENSION start, JDIMENSION length, int imcu, JDIMENSION& outSize,
              JDIMENSION& offset) {
  const JDIMENSION unit = JDIMENSION(imcu);
  if (length > size - start) length = size - start;
  JDIMENSION count = size / unit;
  const JDIMENSION needed = (start % unit + length + unit - 1) / unit;
  if (needed < count) count = needed;
  outSize = count > 0 ? count * unit : size;
  offset = start / unit;
  if (outSize > size - offset * unit) outSize = size - offset * unit;
}

bool makePlan(const jpeg_decompress_struct& src, const TransformOptions& o, Plan& p, TransformResult& r) {
  p.op = o.op;
  const bool gray = o.forceGrayscale;
  if (gray) {
    const bool ycc = src.jpeg_color_space == JCS_YCbCr && src.num_components == 3;
    const bool grey = src.jpeg_color_space == JCS_GRAYSCALE && src.num_components == 1;
    if (!ycc && !grey) return fail(r, "Unsupported color conversion request");
    // The grey image keeps only the first component's blocks; at less than
    // full resolution they would not cover the image.
    if (src.comp_info[0].h_samp_factor != src.max_h_samp_factor ||
        src.comp_info[0].v_samp_factor != src.max_v_samp_factor)
      return fail(r, "JPEG: the first component is subsampled (%dx%d of %dx%d); cannot make it grey",
                  src.comp_info[0].h_samp_factor, src.comp_info[0].v_samp_factor, src.max_h_samp_factor,
                  src.max_v_samp_factor);
  }
  p.components = gray ? 1 : src.num_components;
  const bool t = transposes(p.op);
  p.maxH = p.maxV = 1;
  for (int ci = 0; ci < p.components; ++ci) {
    int h = gray ? 1 : src.comp_info[ci].h_samp_factor, v = gray ? 1 : src.comp_info[ci].v_samp_factor;
    if (t) std::swap(h, v);
    p.h[ci] = h;
    p.v[ci] = v;
    p.maxH = std::max(p.maxH, h);
    p.maxV = std::max(p.maxV, v);
  }
  p.width = t ? src.image_height : src.image_width;
  p.height = t ? src.image_width : src.image_height;
  const int imcuW = p.maxH * DCTSIZE, imcuH = p.maxV * DCTSIZE;
  const bool trimRight = p.op == jtoFlipHorizontal || p.op == jtoTransverse || p.op == jtoRotate90 ||
                         p.op == jtoRotate180;
  const bool trimBottom = p.op == jtoFlipVertical || p.op == jtoTransverse || p.op == jtoRotate270 ||
                          p.op == jtoRotate180;
  if (trimRight) p.width = trimmed(p.width, imcuW);
  if (trimBottom) p.height = trimmed(p.height, imcuH);
  if (p.op == jtoCrop) {
    // Right and bottom are inclusive. A rectangle that starts outside the
    // image or ends before it starts is refused: the crop rule works on
    // unsigned sizes and would wrap.
    const TRect& c = o.crop;
    if (c.Left < 0 || c.Top < 0 || JDIMENSION(c.Left) >= src.image_width || JDIMENSION(c.Top) >= src.image_height ||
        c.Right < c.Left || c.Bottom < c.Top)
      return fail(r, "JPEG: crop rectangle (%d,%d)-(%d,%d) lies outside the %ux%u image", c.Left, c.Top, c.Right,
                  c.Bottom, src.image_width, src.image_height);
    const JDIMENSION w = JDIMENSION(int64_t(c.Right) - c.Left + 1), h = JDIMENSION(int64_t(c.Bottom) - c.Top + 1);
    cropAxis(src.image_width, JDIMENSION(c.Left), w, imcuW, p.width, p.cropBlockX);
    cropAxis(src.image_height, JDIMENSION(c.Top), h, imcuH, p.height, p.cropBlockY);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Block operations. Coefficient (i, j) is row i (vertical frequency),
// column j (horizontal frequency), stored at i * 8 + j.

enum class BlockOp { copy, negOddCols, negOddRows, negOddSum, transpose, transposeNegOddCols, transposeNegOddRows,
                     transposeNegOddSum };

void moveBlock(const JCOEF* from, JCOEF* d, BlockOp op) {
  // Read whole first: the source block is one sequential 128-byte read, and d may be the same block.
  JCOEF s[DCTSIZE2];
  std::memcpy(s, from, sizeof s);
  switch (op) {
    case BlockOp::copy: std::memcpy(d, s, sizeof(JCOEF) * DCTSIZE2); return;
    case BlockOp::negOddCols:
      for (int i = 0; i < DCTSIZE; ++i)
        for (int j = 0; j < DCTSIZE; ++j) d[i * 8 + j] = JCOEF(j & 1 ? -s[i * 8 + j] : s[i * 8 + j]);
      return;
    case BlockOp::negOddRows:
      for (int i = 0; i < DCTSIZE; ++i)
        for (int j = 0; j < DCTSIZE; ++j) d[i * 8 + j] = JCOEF(i & 1 ? -s[i * 8 + j] : s[i * 8 + j]);
      return;
    case BlockOp::negOddSum:
      for (int i = 0; i < DCTSIZE; ++i)
        for (int j = 0; j < DCTSIZE; ++j) d[i * 8 + j] = JCOEF((i + j) & 1 ? -s[i * 8 + j] : s[i * 8 + j]);
      return;
    case BlockOp::transpose:
      for (int i = 0; i < DCTSIZE; ++i)
        for (int j = 0; j < DCTSIZE; ++j) d[i * 8 + j] = s[j * 8 + i];
      return;
    case BlockOp::transposeNegOddCols:
      for (int i = 0; i < DCTSIZE; ++i)
        for (int j = 0; j < DCTSIZE; ++j) d[i * 8 + j] = JCOEF(j & 1 ? -s[j * 8 + i] : s[j * 8 + i]);
      return;
    case BlockOp::transposeNegOddRows:
      for (int i = 0; i < DCTSIZE; ++i)
        for (int j = 0; j < DCTSIZE; ++j) d[i * 8 + j] = JCOEF(i & 1 ? -s[j * 8 + i] : s[j * 8 + i]);
      return;
    case BlockOp::transposeNegOddSum:
      for (int i = 0; i < DCTSIZE; ++i)
        for (int j = 0; j < DCTSIZE; ++j) d[i * 8 + j] = JCOEF((i + j) & 1 ? -s[j * 8 + i] : s[j * 8 + i]);
      return;
  }
}

// Where destination block (y, x) of one component comes from.
struct Source {
  JDIMENSION y, x;
  BlockOp op;
};

// cw, ch: the component's blocks inside whole destination iMCUs.
Source sourceOf(TIEJpegTransformOp op, JDIMENSION y, JDIMENSION x, JDIMENSION cw, JDIMENSION ch, JDIMENSION offY,
                JDIMENSION offX) {
  const bool inX = x < cw, inY = y < ch;
  switch (op) {
    case jtoCrop: return {y + offY, x + offX, BlockOp::copy};
    case jtoFlipVertical:
      return inY ? Source{ch - 1 - y, x, BlockOp::negOddRows} : Source{y, x, BlockOp::copy};
    case jtoTranspose: return {x, y, BlockOp::transpose};
    case jtoRotate90:
      return inX ? Source{cw - 1 - x, y, BlockOp::transposeNegOddCols} : Source{x, y, BlockOp::transpose};
    case jtoRotate270:
      return inY ? Source{x, ch - 1 - y, BlockOp::transposeNegOddRows} : Source{x, y, BlockOp::transpose};
    case jtoRotate180:
      if (inX && inY) return {ch - 1 - y, cw - 1 - x, BlockOp::negOddSum};
      if (inY) return {ch - 1 - y, x, BlockOp::negOddRows};
      if (inX) return {y, cw - 1 - x, BlockOp::negOddCols};
      return {y, x, BlockOp::copy};
    case jtoTransverse:
      if (inX && inY) return {cw - 1 - x, ch - 1 - y, BlockOp::transposeNegOddSum};
      if (inY) return {x, ch - 1 - y, BlockOp::transposeNegOddRows};
      if (inX) return {cw - 1 - x, y, BlockOp::transposeNegOddCols};
      return {x, y, BlockOp::transpose};
    default: return {y, x, BlockOp::copy};
  }
}

// The rows of one block array. The arrays live wholly in memory (the
// library has no backing store here and fails beyond its memory limit), so
// a row address stays valid once the library has handed it out.
struct BlockRows {
  std::vector<JBLOCKROW> rows;
  JDIMENSION columns = 0;
};

// Fetches every row of Array; inside a guarded call.
void fetchRows(j_common_ptr cinfo, jvirt_barray_ptr array, BlockRows& out, boolean writable) {
  for (JDIMENSION r = 0; r < JDIMENSION(out.rows.size()); ++r)
    out.rows[r] = cinfo->mem->access_virt_barray(cinfo, array, r, 1, writable)[0];
}

JDIMENSION roundUp(JDIMENSION a, int b) { return (a + JDIMENSION(b) - 1) / JDIMENSION(b) * JDIMENSION(b); }

// Horizontal mirror in place: blocks x and cw - 1 - x of every row swap,
// both mirrored; the middle block of an odd count is mirrored where it is.
void flipHorizontalInPlace(BlockRows& a, JDIMENSION cw) {
  JCOEF tmp[DCTSIZE2];
  for (JBLOCKROW row : a.rows) {
    for (JDIMENSION x = 0; x < cw / 2; ++x) {
      JCOEF* left = row[x];
      JCOEF* right = row[cw - 1 - x];
      moveBlock(left, tmp, BlockOp::negOddCols);
      moveBlock(right, left, BlockOp::negOddCols);
      std::memcpy(right, tmp, sizeof tmp);
    }
    if (cw % 2) moveBlock(row[cw / 2], row[cw / 2], BlockOp::negOddCols);
  }
}

// The destination's blocks, made when the writer asks for them: it reads the block rows of each
// component one iMCU row at a time through the memory manager, and each row is made then from the
// source's blocks. No second array of the whole image is held.
struct MovedComponent {
  BlockRows from;
  JDIMENSION cw = 0, ch = 0;      // the component's blocks inside whole destination iMCUs
  JDIMENSION offY = 0, offX = 0;  // crop offset in blocks
  std::vector<JCOEF> coefficients;  // the block rows handed to the writer
  std::vector<JBLOCKROW> rows;
  JDIMENSION width = 0;  // blocks in each of them
};

struct MovedArrays {
  TIEJpegTransformOp op = jtoNone;
  int count = 0;
  MovedComponent comp[MAX_COMPONENTS];
  JBLOCKARRAY (*libraryAccess)(j_common_ptr, jvirt_barray_ptr, JDIMENSION, JDIMENSION, boolean) = nullptr;
  std::string failure;
  // The writer knows a component's blocks by this handle.
  jvirt_barray_ptr handle(int ci) { return reinterpret_cast<jvirt_barray_ptr>(&comp[ci]); }
};

// A transposing move reads the source down its columns, a row's length apart: the blocks a few moves
// ahead are fetched early, as no hardware prefetcher follows such a stride.
constexpr JDIMENSION kPrefetchAhead = 8;

void makeRows(MovedArrays& m, MovedComponent& c, const jpeg_component_info& dc, JDIMENSION start, JDIMENSION count) {
  const JDIMENSION width = std::min(dc.width_in_blocks, c.width);
  for (JDIMENSION r = 0; r < count; ++r) {
    const JDIMENSION y = start + r;
    if (y >= dc.height_in_blocks) continue;  // the writer uses none of these blocks
    JBLOCKROW row = c.rows[r];
    for (JDIMENSION x = 0; x < width; ++x) {
      if (x + kPrefetchAhead < width) {
        const auto next = sourceOf(m.op, y, x + kPrefetchAhead, c.cw, c.ch, c.offY, c.offX);
        if (next.y < c.from.rows.size() && next.x < c.from.columns) {
          __builtin_prefetch(c.from.rows[next.y][next.x]);
          __builtin_prefetch(c.from.rows[next.y][next.x] + DCTSIZE2 / 2);
        }
      }
      const auto [sy, sx, op] = sourceOf(m.op, y, x, c.cw, c.ch, c.offY, c.offX);
      // Never expected: the plan keeps every source block inside the arrays.
      if (sy >= c.from.rows.size() || sx >= c.from.columns) {
        if (m.failure.empty())
          m.failure = "JPEG: block (" + std::to_string(sy) + "," + std::to_string(sx) + ") lies outside the source";
        std::memset(row[x], 0, sizeof(JBLOCK));
        continue;
      }
      moveBlock(c.from.rows[sy][sx], row[x], op);
    }
  }
}

// The memory manager's access to a block array, for the writer: our handles get rows made on demand.
JBLOCKARRAY accessMovedRows(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION start, JDIMENSION count,
                            boolean writable) {
  auto& m = *static_cast<MovedArrays*>(cinfo->client_data);
  for (int ci = 0; ci < m.count; ++ci) {
    if (array != m.handle(ci)) continue;
    MovedComponent& c = m.comp[ci];
    if (count > c.rows.size()) {
      // The writer asks for one iMCU row, at most MAX_SAMP_FACTOR block rows.
      if (m.failure.empty()) m.failure = "JPEG: the writer asked for " + std::to_string(count) + " block rows at once";
      count = JDIMENSION(c.rows.size());
    }
    makeRows(m, c, reinterpret_cast<j_compress_ptr>(cinfo)->comp_info[ci], start, count);
    return c.rows.data();
  }
  return m.libraryAccess(cinfo, array, start, count, writable);
}

}  // namespace

bool failTransform(TransformResult& r, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  keepFirstFailure(r, fmt, ap);
  va_end(ap);
  return false;
}

bool transform(TStream& Source, TStream& Dest, const TransformOptions& Options, TransformResult& Result) {
  Result = TransformResult{};
  TransformOptions o = Options;
  if (o.op > jtoRotate270) o.op = jtoNone;

  bool aborted = false;
  TransformSessions s;
  IEJPEGInitErrorManager(s.err, &aborted);
  s.src.err = &s.err.pub;
  s.dst.err = &s.err.pub;
  auto libraryFailure = [&] {
    return fail(Result, "%s", s.err.message[0] ? errorText(s.err).c_str() : "JPEG: transform failed");
  };
  if (!guarded(s.err, [&] { jpeg_create_decompress(&s.src); })) return libraryFailure();
  s.srcCreated = true;
  if (!guarded(s.err, [&] { jpeg_create_compress(&s.dst); })) return libraryFailure();
  s.dstCreated = true;
  s.src.mem->max_memory_to_use = kMaxLibraryMemory;
  s.dst.mem->max_memory_to_use = kMaxLibraryMemory;
  IEJPEGSetSourceStream(&s.src, Source, &aborted);
  IEJPEGSetDestStream(&s.dst, Dest, &aborted);

  if (!guarded(s.err, [&] {
        saveAllMarkers(&s.src, o.markerCopy >= jmcComments, o.markerCopy >= jmcAll);
        jpeg_read_header(&s.src, TRUE);
      }) ||
      aborted)
    return libraryFailure();

  Result.sourceWidth = int32_t(s.src.image_width);
  Result.sourceHeight = int32_t(s.src.image_height);
  Plan plan;
  if (!makePlan(s.src, o, plan, Result)) return false;

  // No, mirror only, and all other transforms: the first two change the source's own arrays, the
  // others make the destination's blocks as the writer asks for them.
  const bool inPlace = o.op == jtoNone || o.op == jtoFlipHorizontal;
  const bool t = transposes(o.op);

  // The coefficient arrays are as large as the frame says: a header that its data cannot fill is
  // refused before they are taken.
  const int64_t left = bytesLeft(Source, &s.src);
  if (!dataCouldHold(&s.src, left))
    return fail(Result, "JPEG: %ux%u pixels cannot come from the %lld bytes left in the file", s.src.image_width,
                s.src.image_height, (long long)left);

  jvirt_barray_ptr* sourceArrays = nullptr;
  if (!guarded(s.err, [&] { sourceArrays = jpeg_read_coefficients(&s.src); }) || aborted || !sourceArrays)
    return libraryFailure();
  // Damaged compressed data (cut short, corrupt) read with warnings: the blocks lost would be written
  // as flat grey and the bytes after the damage, which a recovery tool may still use, would be gone.
  // Such a picture is not rewritten. The reason is the library's own warning, its numbers written in
  // (which marker stood where, how many bytes were skipped), as its tools print it.
  if (s.err.pub.num_warnings > 0) return fail(Result, "JPEG: the compressed data are damaged (%s)", s.err.lastWarning);
  // The written picture at one eighth, taken now: mirrors in place change these blocks.
  std::shared_ptr<TIEBitmap> eighth;
  if (o.wantEighth && o.op != jtoCrop && !o.forceGrayscale && o.wantEighth(int32_t(plan.width))) {
    bool libraryFailed = false;
    eighth = sourceEighth(s, sourceArrays, transposes(o.op), libraryFailed);
    if (libraryFailed) return libraryFailure();
  }

  // Destination parameters: the source's critical ones, then the plan.
  if (!guarded(s.err, [&] {
        jpeg_copy_critical_parameters(&s.src, &s.dst);
        if (o.forceGrayscale) {
          const int table = s.dst.comp_info[0].quant_tbl_no;
          jpeg_set_colorspace(&s.dst, JCS_GRAYSCALE);
          s.dst.comp_info[0].quant_tbl_no = table;
        }
        if (o.bareHeaders) {
          s.dst.write_JFIF_header = FALSE;
          s.dst.write_Adobe_marker = FALSE;
        }
      }))
    return libraryFailure();
  s.dst.image_width = plan.width;
  s.dst.image_height = plan.height;
  for (int ci = 0; ci < plan.components; ++ci) {
    s.dst.comp_info[ci].h_samp_factor = plan.h[ci];
    s.dst.comp_info[ci].v_samp_factor = plan.v[ci];
  }
  if (t)
    for (JQUANT_TBL* q : s.dst.quant_tbl_ptrs) {
      if (!q) continue;
      for (int i = 0; i < DCTSIZE; ++i)
        for (int j = 0; j < i; ++j) std::swap(q->quantval[i * DCTSIZE + j], q->quantval[j * DCTSIZE + i]);
    }
  MovedArrays moved;
  moved.op = o.op;
  moved.count = inPlace ? 0 : plan.components;
  jvirt_barray_ptr handles[MAX_COMPONENTS] = {};
  for (int ci = 0; ci < moved.count; ++ci) handles[ci] = moved.handle(ci);
  if (!guarded(s.err, [&] { jpeg_write_coefficients(&s.dst, inPlace ? sourceArrays : handles); }))
    return libraryFailure();
  Result.width = int32_t(plan.width);
  Result.height = int32_t(plan.height);
  if (eighth)
    Result.eighth = o.op == jtoNone ? eighth
                                    : movedEighth(*eighth, o.op, plan.width >= JDIMENSION(plan.maxH * DCTSIZE),
                                                  plan.height >= JDIMENSION(plan.maxV * DCTSIZE),
                                                  int((plan.width + 7) / 8), int((plan.height + 7) / 8));

  // Kept markers after the library's own JFIF or Adobe header.
  if (!guarded(s.err, [&] {
        for (jpeg_saved_marker_ptr m = s.src.marker_list; m; m = m->next) {
          const bool jfif = m->marker == JPEG_APP0 && m->data_length >= 5 && std::memcmp(m->data, "JFIF", 5) == 0;
          const bool adobe = m->marker == JPEG_APP0 + 14 && m->data_length >= 5 && std::memcmp(m->data, "Adobe", 5) == 0;
          if ((jfif && s.dst.write_JFIF_header) || (adobe && s.dst.write_Adobe_marker)) continue;
          jpeg_write_marker(&s.dst, m->marker, m->data, m->data_length);
        }
      }))
    return libraryFailure();

  // The source's block rows, one component at a time; mirrored in place, or handed to the writer's
  // requests for the destination's rows.
  if (o.op != jtoNone) {
    const j_common_ptr srcCommon = reinterpret_cast<j_common_ptr>(&s.src);
    for (int ci = 0; ci < plan.components; ++ci) {
      const jpeg_component_info& sc = s.src.comp_info[ci];
      const jpeg_component_info& dc = s.dst.comp_info[ci];
      MovedComponent& c = moved.comp[ci];
      c.from.rows.resize(roundUp(sc.height_in_blocks, sc.v_samp_factor));
      c.from.columns = roundUp(sc.width_in_blocks, sc.h_samp_factor);
      if (!guarded(s.err, [&] { fetchRows(srcCommon, sourceArrays[ci], c.from, inPlace); })) return libraryFailure();
      c.cw = plan.width / JDIMENSION(plan.maxH * DCTSIZE) * JDIMENSION(dc.h_samp_factor);
      c.ch = plan.height / JDIMENSION(plan.maxV * DCTSIZE) * JDIMENSION(dc.v_samp_factor);
      if (inPlace) {
        if (c.cw > c.from.columns)
          return fail(Result, "JPEG: component %d has %u block columns, not %u", ci, c.from.columns, c.cw);
        flipHorizontalInPlace(c.from, c.cw);
        continue;
      }
      c.offY = plan.cropBlockY * JDIMENSION(dc.v_samp_factor);
      c.offX = plan.cropBlockX * JDIMENSION(dc.h_samp_factor);
      c.width = dc.width_in_blocks;
      c.coefficients.resize(size_t(MAX_SAMP_FACTOR) * c.width * DCTSIZE2);
      c.rows.resize(MAX_SAMP_FACTOR);
      for (size_t r = 0; r < c.rows.size(); ++r)
        c.rows[r] = reinterpret_cast<JBLOCKROW>(c.coefficients.data() + r * c.width * DCTSIZE2);
    }
    if (!inPlace) {
      moved.libraryAccess = s.dst.mem->access_virt_barray;
      s.dst.mem->access_virt_barray = accessMovedRows;
      s.dst.client_data = &moved;
    }
  }

  if (!guarded(s.err, [&] { jpeg_finish_compress(&s.dst); })) return libraryFailure();
  if (!moved.failure.empty()) return fail(Result, "%s", moved.failure.c_str());
  if (!guarded(s.err, [&] { jpeg_finish_decompress(&s.src); })) return libraryFailure();
  if (aborted) return fail(Result, "JPEG: the transformed image could not be written whole");
  return true;
}

}  // namespace ie::detail::jpeg
