/*
 * Builds the inputs and measurements for JPEG codec tests: synthetic bitmaps, encoded files,
 * hand-built Exif payloads, marker lists and reference decodes. A picture typically goes from
 * bitmap to JPEG bytes, is decoded by the codec under test and by djpeg or libjpeg, and both
 * results become tightly packed samples whose differences are measured. Helpers that run external
 * tools pass data through numbered files in one scratch directory. Direct libjpeg use follows a
 * fixed order: install the error manager, create, read, destroy, with the fallible steps inside
 * guarded calls.
 */
#include "tests/imaging/formats/jpegfilt/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include <sys/wait.h>

#include "imaging/formats/jpegfilt/libjpeg_bridge.h"
#include "tests/support/testsupport.h"

namespace jpegtest {
namespace {

// Multiplication binds tighter than ^, so three separate products are mixed. Unsigned arithmetic
// wraps by definition, so the same x, y and seed give the same value on every run.
uint32_t hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

// The static local is initialised on first use, so the directory is made once and shared by later
// calls.
const std::string& scratchDir() {
  static const std::string dir = vep::test::makeTempDir("jpegtest");
  return dir;
}

// The counter grows across all extensions, so a name is not reused within the process: f0.jpg may
// be followed by f1.pnm.
std::string scratchName(const char* ext) {
  static int counter = 0;
  return scratchDir() + "/f" + std::to_string(counter++) + ext;
}

// Binary PGM (P5) or PPM (P6) with maxval 255, as djpeg writes them.
Image parsePnm(const Bytes& f) {
  // The image stays empty until every check has passed, so callers see either a full picture or
  // none. A header with a # comment leaves the remaining fields at 0 and fails the maxval test.
  Image img;
  if (f.size() < 3 || f[0] != 'P' || (f[1] != '5' && f[1] != '6')) return img;
  size_t pos = 2;
  int fields[3] = {};
  for (int& field : fields) {
    while (pos < f.size() && std::isspace(f[pos])) ++pos;
    while (pos < f.size() && std::isdigit(f[pos])) field = field * 10 + (f[pos++] - '0');
  }
  ++pos;  // the single white-space byte before the samples
  const int channels = f[1] == '5' ? 1 : 3;
  const size_t size = size_t(fields[0]) * size_t(fields[1]) * size_t(channels);
  if (fields[2] != 255 || f.size() - pos < size) return img;
  img.width = fields[0];
  img.height = fields[1];
  img.channels = channels;
  img.samples.assign(f.begin() + long(pos), f.begin() + long(pos + size));
  return img;
}

}  // namespace

// The caller owns the bitmap. Ramps give smooth areas, the x / 3 and y / 5 stripes give edges and
// the hash gives noise. The sums stay in range: red peaks at 170 + 40 + 29 = 239 and blue at 150 +
// 72 + 19 = 241.
TIEBitmap* makePicture(int width, int height, TIEPixelFormat format, uint32_t seed) {
  auto* bmp = new TIEBitmap(width, height, format);
  // The ramps divide by the last index so that they reach their full value there; the minimum of 1
  // avoids dividing by zero for a picture one pixel wide or high.
  const int w = std::max(1, width - 1), h = std::max(1, height - 1);
  for (int y = 0; y < height; ++y) {
    auto* row = static_cast<uint8_t*>(bmp->GetScanline(y));
    for (int x = 0; x < width; ++x) {
      const uint32_t n = hash(uint32_t(x), uint32_t(y), seed);
      const int r = x * 170 / w + (x / 3 % 2) * 40 + int(n % 30);
      const int g = y * 170 / h + (y / 5 % 2) * 40 + int(n >> 8) % 30;
      const int b = (x + 2 * y) * 150 / (w + 2 * h) + (x * y % 7) * 12 + int(n >> 16) % 20;
      if (format == ie8g) {
        row[x] = IEClampByte((r + 2 * g + b) / 4);
      } else {
        // Colour rows are stored blue first; fromBitmap relies on the same order when it swaps
        // back.
        row[3 * x] = IEClampByte(b);
        row[3 * x + 1] = IEClampByte(g);
        row[3 * x + 2] = IEClampByte(r);
      }
    }
  }
  return bmp;
}

Bytes encode(TIEBitmap& bitmap, const jpeg::EncodeOptions& options) {
  TMemoryStream out;
  TIEProgressContext progress;
  jpeg::encode(out, bitmap, options, progress);
  return out.Bytes();
}

Bytes makeJpeg(int width, int height, int h, int v, int quality, bool progressive) {
  std::unique_ptr<TIEBitmap> pic(makePicture(width, height));
  jpeg::EncodeOptions o;
  o.quality = quality;
  o.progressive = progressive;
  // Sampling factors map to option values: 2x1 gives 0, 2x2 gives 1, and every other pair gives 2.
  o.chromaSubsampling = h == 2 && v == 1 ? 0 : h == 2 && v == 2 ? 1 : 2;
  return encode(*pic, o);
}

// An abort raised through the flag counts as failure even if the decoder itself returns true.
bool decode(const Bytes& file, TIEBitmap& out, const jpeg::DecodeOptions& options, jpeg::DecodeResult& result) {
  TIEMemStream in(file.data(), int64_t(file.size()));
  TIEProgressContext progress;
  bool aborted = false;
  progress.AbortFlag = &aborted;
  const bool ok = jpeg::decode(in, &out, options, progress, result);
  return ok && !aborted;
}

bool haveDjpeg() { return std::system("command -v djpeg >/dev/null 2>&1") == 0; }

// Yields an empty image when the tool fails: a missing output file reads as no bytes, which
// parsePnm rejects.
Image djpeg(const Bytes& file, int scale) {
  const std::string in = scratchName(".jpg"), out = scratchName(".pnm");
  writeFile(in, file);
  const std::string cmd = "djpeg -scale 1/" + std::to_string(scale) + " -outfile '" + out + "' '" + in + "' 2>/dev/null";
  Image img;
  // djpeg exits with 2 after warnings (a damaged scan it decoded anyway).
  const int status = std::system(cmd.c_str());
  if (WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 2)) img = parsePnm(readFile(out));
  std::filesystem::remove(in);
  std::filesystem::remove(out);
  return img;
}

// The command goes to the shell unquoted, so it may carry arguments. The redirections are appended
// at its end, and standard error comes back as one message per line.
ToolRun runTool(const std::string& command, const Bytes& file) {
  const std::string in = scratchName(".jpg"), out = scratchName(".out"), errors = scratchName(".txt");
  writeFile(in, file);
  std::system((command + " < '" + in + "' > '" + out + "' 2> '" + errors + "'").c_str());
  ToolRun run;
  run.output = readFile(out);
  std::ifstream lines(errors);
  for (std::string line; std::getline(lines, line);) run.messages.push_back(line);
  for (const std::string& f : {in, out, errors}) std::filesystem::remove(f);
  return run;
}

Image libjpegDecode(const Bytes& file, int scale, int outColorSpace, bool fancyUpsampling) {
  Image img;
  jpeg_decompress_struct cinfo{};
  TIEJPEGErrorManager err;
  IEJPEGInitErrorManager(err, nullptr);
  cinfo.err = &err.pub;
  // Creation is guarded on its own, so a failure here returns before any step that needs a usable
  // decompressor, including the destroy call.
  if (!ie::detail::jpeg::guarded(err, [&] { jpeg_create_decompress(&cinfo); })) return img;
  std::vector<JSAMPROW> rows;
  const bool ok = ie::detail::jpeg::guarded(err, [&] {
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    // These settings must follow jpeg_read_header, which fills in defaults, and precede
    // jpeg_start_decompress, which uses them to fix the output size.
    cinfo.out_color_space = J_COLOR_SPACE(outColorSpace);
    cinfo.scale_num = 1;
    cinfo.scale_denom = unsigned(scale);
    cinfo.do_fancy_upsampling = fancyUpsampling ? TRUE : FALSE;
    jpeg_start_decompress(&cinfo);
    img.width = int(cinfo.output_width);
    img.height = int(cinfo.output_height);
    img.channels = cinfo.output_components;
    img.samples.resize(size_t(img.width) * size_t(img.height) * size_t(img.channels));
    // jpeg_read_scanlines advances output_scanline, so the row address is worked out afresh for
    // each call.
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = img.samples.data() + size_t(cinfo.output_scanline) * size_t(img.width) * size_t(img.channels);
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
  });
  jpeg_destroy_decompress(&cinfo);
  // An error midway may leave some rows filled; dropping them keeps a partial picture from being
  // compared as a whole one.
  if (!ok) img = Image{};
  return img;
}

// Copies row by row so the samples have no gaps between rows, and turns 24-bit pixels into red,
// green, blue to match the reference decoders. Other formats keep their byte order.
Image fromBitmap(TIEBitmap& bitmap) {
  Image img;
  img.width = bitmap.GetWidth();
  img.height = bitmap.GetHeight();
  const TIEPixelFormat pf = bitmap.GetPixelFormat();
  img.channels = pf == ie8g ? 1 : pf == ieCMYK ? 4 : 3;
  img.samples.resize(size_t(img.width) * size_t(img.height) * size_t(img.channels));
  for (int y = 0; y < img.height; ++y) {
    const auto* row = static_cast<const uint8_t*>(bitmap.GetScanline(y));
    uint8_t* out = img.samples.data() + size_t(y) * size_t(img.width) * size_t(img.channels);
    if (pf == ie24RGB) {
      for (int x = 0; x < img.width; ++x) {
        out[3 * x] = row[3 * x + 2];
        out[3 * x + 1] = row[3 * x + 1];
        out[3 * x + 2] = row[3 * x];
      }
    } else {
      std::copy(row, row + size_t(img.width) * size_t(img.channels), out);
    }
  }
  return img;
}

// Images of different shape, or an empty first image, return the default Difference untouched.
// Otherwise differences of 0, 1, 0 and 3 give max 3 and mean 1.
Difference compare(const Image& a, const Image& b) {
  Difference d;
  if (a.width != b.width || a.height != b.height || a.channels != b.channels || a.samples.empty()) return d;
  d.max = 0;
  double sum = 0;
  for (size_t i = 0; i < a.samples.size(); ++i) {
    const int diff = std::abs(int(a.samples[i]) - int(b.samples[i]));
    d.max = std::max(d.max, diff);
    sum += diff;
  }
  d.mean = sum / double(a.samples.size());
  return d;
}

// Reads the quantised coefficients without an inverse transform, so tests can check what a file
// stores. When it returns false, out may already hold some components.
bool readCoefficients(const Bytes& file, Coefficients& out) {
  out = Coefficients{};
  jpeg_decompress_struct cinfo{};
  TIEJPEGErrorManager err;
  IEJPEGInitErrorManager(err, nullptr);
  cinfo.err = &err.pub;
  if (!ie::detail::jpeg::guarded(err, [&] { jpeg_create_decompress(&cinfo); })) return false;
  // Declared outside the lambda because the block loop below needs it. The arrays belong to cinfo,
  // so they must be copied before jpeg_destroy_decompress.
  jvirt_barray_ptr* arrays = nullptr;
  bool ok = ie::detail::jpeg::guarded(err, [&] {
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    arrays = jpeg_read_coefficients(&cinfo);
  });
  if (ok) {
    out.width = int(cinfo.image_width);
    out.height = int(cinfo.image_height);
    out.components = cinfo.num_components;
    out.progressive = cinfo.progressive_mode != 0;
    for (int c = 0; c < cinfo.num_components && ok; ++c) {
      const jpeg_component_info& comp = cinfo.comp_info[c];
      out.h.push_back(comp.h_samp_factor);
      out.v.push_back(comp.v_samp_factor);
      out.blockWidth.push_back(int(comp.width_in_blocks));
      out.blockHeight.push_back(int(comp.height_in_blocks));
      const JQUANT_TBL* q = cinfo.quant_tbl_ptrs[comp.quant_tbl_no];
      out.quant.emplace_back(q->quantval, q->quantval + 64);
      std::vector<int16_t> blocks(size_t(comp.width_in_blocks) * comp.height_in_blocks * 64);
      // Fetching a block row can itself raise a libjpeg error, so it needs a guard too; a failure
      // ends the component loop through ok. Blocks lie row after row, 64 values each: with 3
      // blocks per row, block x = 1, y = 2 starts at (2 * 3 + 1) * 64 = 448.
      ok = ie::detail::jpeg::guarded(err, [&] {
        for (JDIMENSION y = 0; y < comp.height_in_blocks; ++y) {
          JBLOCKARRAY row = cinfo.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&cinfo), arrays[c], y, 1,
                                                          FALSE);
          for (JDIMENSION x = 0; x < comp.width_in_blocks; ++x)
            std::copy(row[0][x], row[0][x] + 64, blocks.begin() + long((size_t(y) * comp.width_in_blocks + x) * 64));
        }
      });
      out.blocks.push_back(std::move(blocks));
    }
  }
  jpeg_destroy_decompress(&cinfo);
  return ok;
}

// A file that cannot be opened gives an empty result, the same as an empty file.
Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream closes on return, so the data is flushed before a tool is started on the file.
void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Accepts only what still fits and returns that count, imitating a full disk. With room_ at 10 and
// 8 bytes held, a write of 5 stores 2; once full, or for a negative Count, it stores 0.
int64_t ShortStream::Write(const void* Buffer, int64_t Count) {
  const int64_t n = std::max<int64_t>(0, std::min(Count, room_ - int64_t(data.size())));
  const auto* b = static_cast<const uint8_t*>(Buffer);
  data.insert(data.end(), b, b + n);
  return n;
}

// ---------------------------------------------------------------------------

bool readJpeg(const Bytes& file, TIEBitmap* bitmap, TIOParamsVals& params, bool paramsOnly, int64_t position) {
  TIEMemStream in(file.data(), int64_t(file.size()));
  // Positions count from the start of the whole buffer, so a JPEG that follows other bytes can be
  // read in place.
  in.SetPosition(position);
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  IEReadJPEG(in, nullptr, bitmap, params, progress, paramsOnly, false, true, false, true, true, -1,
             params.NativePixelFormat);
  return !aborted;
}

bool writeJpeg(TIEBitmap& bitmap, TIOParamsVals& params, Bytes& out) {
  TMemoryStream s;
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  IEWriteJPEG(s, &bitmap, params, progress);
  out = s.Bytes();
  return !aborted;
}

// Collects the APPn and comment segments that directly follow the two-byte start marker, in file
// order. It stops at the first other marker, or at a segment that runs past the end.
std::vector<jpeg::Marker> segments(const Bytes& file) {
  std::vector<jpeg::Marker> out;
  size_t i = 2;
  auto appOrComment = [](uint8_t m) { return (m >= 0xE0 && m <= 0xEF) || m == 0xFE; };
  while (i + 4 <= file.size() && file[i] == 0xFF && appOrComment(file[i + 1])) {
    // The length is big-endian and counts its own two bytes but not the marker. A length of 8
    // means 6 payload bytes, from i + 4 up to i + 10, where the next marker starts.
    const size_t length = size_t(file[i + 2]) << 8 | file[i + 3];
    if (length < 2 || i + 2 + length > file.size()) break;
    out.push_back({file[i + 1], Bytes(file.begin() + long(i + 4), file.begin() + long(i + 2 + length))});
    i += 2 + length;
  }
  return out;
}

// Removes a leading APP0 segment, judged by its marker alone; other files come back unchanged. A
// length of 16 gives end = 20, so bytes 2 to 19 go.
Bytes withoutJfif(const Bytes& file) {
  if (file.size() < 6 || file[2] != 0xFF || file[3] != 0xE0) return file;
  const size_t end = 4 + (size_t(file[4]) << 8 | file[5]);
  Bytes out(file.begin(), file.begin() + 2);
  out.insert(out.end(), file.begin() + long(end), file.end());
  return out;
}

size_t firstTableOrFrame(const Bytes& file) {
  size_t i = 2;
  while (i + 4 <= file.size() && file[i] == 0xFF && (file[i + 1] >= 0xE0 || file[i + 1] == 0xFE))
    i += 2 + (size_t(file[i + 2]) << 8 | file[i + 3]);
  return i;
}

namespace {

// Little-endian byte writer: u32 of 0x01020304 appends 04 03 02 01. at32 overwrites bytes already
// written and does not grow the buffer.
class TiffBytes {
 public:
  void u16(uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
  void u32(uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); }
  void at32(size_t pos, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[pos + size_t(k)] = uint8_t(v >> (8 * k));
  }
  Bytes b;
};

struct Entry {
  uint16_t tag, type;
  uint32_t value;  // a SHORT or LONG value, or the rational's numerator (denominator 1000)
};

// Writes one IFD at the end of T, its rationals after it; returns the
// position of its next-IFD field.
size_t writeIfd(TiffBytes& t, const std::vector<Entry>& entries) {
  const size_t start = t.b.size();
  // An IFD is a 2-byte count, 12 bytes per entry and a 4-byte link. At start 8 with 4 entries, the
  // link sits at 58 and the first rational at 62. Offsets count from the start of T, so the TIFF
  // header must be at its position 0.
  const size_t dataAt = start + 2 + entries.size() * 12 + 4;
  size_t data = dataAt;
  t.u16(uint32_t(entries.size()));
  for (const Entry& e : entries) {
    t.u16(e.tag), t.u16(e.type), t.u32(1);
    if (e.type == 5) {
      // Eight bytes do not fit in an entry, so it holds an offset instead. The last loop must
      // write the rationals in this same order for the offsets to match.
      t.u32(uint32_t(data));
      data += 8;
    } else {
      // A SHORT may be written as 32 bits because little-endian order puts its value in the first
      // two bytes of the field.
      t.u32(e.value);
    }
  }
  const size_t next = t.b.size();
  t.u32(0);
  for (const Entry& e : entries)
    if (e.type == 5) t.u32(e.value), t.u32(1000);
  return next;
}

}  // namespace

// Zero orientation, resolution or unit leaves that tag out, and an empty thumbnail leaves out the
// second IFD. Entries are added in ascending tag order, as TIFF requires.
Bytes exifPayload(int orientation, double xResolution, double yResolution, int unit, const Bytes& thumbnail,
                  int thumbnailOrientation) {
  TiffBytes t;
  t.b = {'I', 'I', 42, 0};
  t.u32(8);
  std::vector<Entry> ifd0;
  if (orientation) ifd0.push_back({274, 3, uint32_t(orientation)});
  // Adding 0.5 rounds to the nearest thousandth: 72 becomes 72000 over 1000.
  if (xResolution > 0) ifd0.push_back({282, 5, uint32_t(xResolution * 1000 + 0.5)});
  if (yResolution > 0) ifd0.push_back({283, 5, uint32_t(yResolution * 1000 + 0.5)});
  if (unit) ifd0.push_back({296, 3, uint32_t(unit)});
  const size_t next = writeIfd(t, ifd0);
  if (!thumbnail.empty()) {
    // Turns the first IFD's zero link, which would end the chain, into the offset of the thumbnail
    // IFD about to be appended.
    t.at32(next, uint32_t(t.b.size()));
    const size_t ifd1 = t.b.size();
    std::vector<Entry> entries = {{259, 3, 6}};
    if (thumbnailOrientation) entries.push_back({274, 3, uint32_t(thumbnailOrientation)});
    // The + 2 counts the offset and length entries still to be added. This IFD has no rationals,
    // so the thumbnail follows its link directly: with an orientation there are 4 entries, and
    // jpegAt is ifd1 + 54.
    const size_t jpegAt = ifd1 + 2 + (entries.size() + 2) * 12 + 4;
    entries.push_back({513, 4, uint32_t(jpegAt)});
    entries.push_back({514, 4, uint32_t(thumbnail.size())});
    writeIfd(t, entries);
    t.b.insert(t.b.end(), thumbnail.begin(), thumbnail.end());
  }
  // The Exif prefix is added last because TIFF offsets count from the byte after it.
  Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
  payload.reserve(payload.size() + t.b.size());
  payload.insert(payload.end(), t.b.begin(), t.b.end());
  return payload;
}

// A failed ASSERT leaves only this helper, before the tables are indexed; the calling test
// continues. The table values round as (16 * 40 + 50) / 100 = 6 and (11 * 40 + 50) / 100 = 4 in
// integer division.
void expectDefaultSamplingAndTables(const Bytes& file) {
  Coefficients k;
  ASSERT_TRUE(readCoefficients(file, k));
  EXPECT_EQ(k.h, (std::vector<int>{2, 1, 1}));
  EXPECT_EQ(k.v, (std::vector<int>{2, 1, 1}));
  // T.81 table K.1 at quality 80 (scaled to 40 %): 16 -> 6, 11 -> 4.
  EXPECT_EQ(k.quant[0][0], 6);
  EXPECT_EQ(k.quant[0][1], 4);
}

}  // namespace jpegtest
