// Headerless pixel data read into a bitmap that the caller has sized: samples
// as bytes, as decimal text or as hexadecimal text, rows aligned to a given
// number of bits, channels interleaved or in separate planes.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/iecolour.h"
#include "imaging/formats/bmpfilt/dib.h"
#include "imaging/io/ioparams.h"
#include "imaging/proc/varadivproc.h"
#include "platform/sysutils.h"

namespace ie::detail::bmp {
namespace {

using namespace ie::detail::raster;

// Fixes how many bytes a sample takes in the bitmap: 1 for byte, 2 for word, 4 for real, which is
// stored as a float.
enum class SampleKind { byte, word, real };
// RawBitmapDataFormat is compared with these values directly, and read() refuses anything above
// kHex, so a new format has to extend that check too.
enum DataFormat : uint8_t { kBinary = 0, kDecimal = 1, kHex = 2 };

// Reads one picture per object. read() checks the parameters, skips the header, lets interleaved()
// or planar() fill the scanlines and then settles the channel order. The stream, bitmap,
// parameters and progress are held by reference and have to outlive the reader.
class RawReader {
 public:
  RawReader(TStream& s, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressContext& progress)
      : in_(s), bitmap_(bitmap), params_(params), progress_(progress) {}
  bool read();

 private:
  // Up to Count samples into Out; the number read (fewer once the stream ends).
  int64_t samples(uint8_t* out, int64_t count, SampleKind kind);
  bool textSample(uint8_t* out, SampleKind kind);
  bool interleaved();
  bool planar(int planes, bool words);
  void progressOnce(int percent) { ie::detail::reportChangedPercent(progress_, percent, lastPercent_); }

  TStream& in_;
  TIEBitmap& bitmap_;
  TIOParamsVals& params_;
  TIEProgressContext& progress_;
  uint8_t format_ = kBinary;
  // Starts below any percentage, so that a first report of 0 still counts as a change.
  int lastPercent_ = -1;
};

// Skips bytes until a digit turns up, so any run of other characters separates two samples.
// Returns false only when the stream ends before a first digit; a number cut off by the end of the
// stream still counts.
bool RawReader::textSample(uint8_t* out, SampleKind kind) {
  const bool hex = format_ == kHex;
  auto isDigit = [hex](uint8_t c) { return (c >= '0' && c <= '9') || (hex && c >= 'A' && c <= 'F'); };
  uint8_t c = 0;
  do {
    if (in_.Read(&c, 1) != 1) return false;
  } while (!isDigit(c));
  std::string digits(1, char(c));
  // Up to 34 digits; the byte that ends them is consumed with them.
  while (digits.size() < 34 && in_.Read(&c, 1) == 1 && isDigit(c)) digits.push_back(char(c));
  if (kind == SampleKind::real) {
    const float v = float(IEStrToFloatDefSep(digits, 0));
    std::memcpy(out, &v, 4);
    return true;
  }
  uint32_t v = 0;
  if (hex) {
    for (char d : digits) v = (v << 4) | uint32_t(d <= '9' ? d - '0' : d - 'A' + 10);
  } else {
    // A number beyond 32 bits counts as none, as in the toolkit's conversion.
    int64_t n = 0;
    for (char d : digits) {
      n = n * 10 + (d - '0');
      if (n > INT32_MAX) {
        n = 0;
        break;
      }
    }
    v = uint32_t(n);
  }
  // Only the low bits are kept: decimal 300 read as a byte becomes 44. A word is written low byte
  // first.
  if (kind == SampleKind::byte) {
    *out = uint8_t(v);
  } else {
    out[0] = uint8_t(v);
    out[1] = uint8_t(v >> 8);
  }
  return true;
}

int64_t RawReader::samples(uint8_t* out, int64_t count, SampleKind kind) {
  const int size = kind == SampleKind::byte ? 1 : kind == SampleKind::word ? 2 : 4;
  if (format_ == kBinary) return std::max<int64_t>(0, in_.Read(out, count * size)) / size;
  for (int64_t i = 0; i < count; ++i)
    if (!textSample(out + i * size, kind)) return i;
  return count;
}

// Chooses by the bitmap's format, not by anything in the file, since raw data doesn't describe
// itself.
SampleKind kindOf(TIEPixelFormat pf) {
  return pf == ie16g || pf == ieRGB48 ? SampleKind::word : pf == ie32f ? SampleKind::real : SampleKind::byte;
}

bool RawReader::interleaved() {
  const int w = bitmap_.GetWidth(), h = bitmap_.GetHeight();
  const TIEPixelFormat pf = bitmap_.GetPixelFormat();
  const int64_t bitmapRow = bitmap_.GetRowLen();
  const int64_t fileRow = IEBitmapRowLen(w, bitmap_.GetBitCount(), params_.RawBitmapRowAlign);
  // The file's row and the bitmap's row can be padded differently. Reading only the shorter length
  // keeps a wide file row from running past the scanline, and the seek below passes over the
  // excess so the next row starts in step.
  const int64_t used = std::min(bitmapRow, fileRow);
  // Text has no row padding: the samples simply follow each other, width times channels for each
  // row.
  const int64_t perRow = int64_t(w) * bitmap_.GetChannelCount();
  for (int y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(bitmap_.GetScanline(y));
    bool whole = false;
    if (format_ == kBinary) {
      whole = in_.Read(row, used) == used;
      if (whole && fileRow > used) in_.Seek(fileRow - used, soCurrent);
    } else {
      whole = samples(row, perRow, kindOf(pf)) == perRow;
    }
    progressOnce(int(progress_.PerUnit * y));
    if (!whole) return true;  // a short stream leaves the rest as it was
    if (aborted(progress_)) return false;
  }
  return true;
}

// Reads plane after plane, each holding one channel for the full height, and spreads its samples
// over the interleaved pixels. Cancelling is looked at between planes, not between rows.
bool RawReader::planar(int planes, bool words) {
  const int w = bitmap_.GetWidth(), h = bitmap_.GetHeight();
  const int sample = words ? 2 : 1;
  const int64_t planeRow = IEBitmapRowLen(w, words ? 16 : 8, params_.RawBitmapRowAlign);
  // Has to hold a padded binary row as well as a row of text samples, hence the larger of the two
  // lengths.
  std::vector<uint8_t> scratch(size_t(std::max<int64_t>(planeRow, int64_t(w) * sample)));
  const SampleKind kind = words ? SampleKind::word : SampleKind::byte;
  for (int p = 0; p < planes; ++p) {
    progressOnce(100 * p / planes);
    for (int y = 0; y < h; ++y) {
      int64_t got = 0;
      bool whole = false;
      if (format_ == kBinary) {
        const int64_t bytes = std::max<int64_t>(0, in_.Read(scratch.data(), planeRow));
        whole = bytes == planeRow;
        // Drops row padding and a trailing half sample: 7 bytes of 16-bit data give 3 samples.
        got = std::min<int64_t>(bytes / sample, w);
      } else {
        got = samples(scratch.data(), w, kind);
        whole = got == w;
      }
      // The samples that came are stored; a short stream leaves the rest as it was.
      auto* row = static_cast<uint8_t*>(bitmap_.GetScanline(y));
      // Sample x of plane p lands at (x * planes + p) * sample. With 3 planes, pixel 2 of plane 1
      // goes to byte 7, or to byte 14 when samples are words.
      for (int64_t x = 0; x < got; ++x)
        std::memcpy(row + (x * planes + p) * sample, scratch.data() + x * sample, size_t(sample));
      if (!whole) return true;
    }
    if (aborted(progress_)) return false;
  }
  progressOnce(100);
  return true;
}

bool RawReader::read() {
  if (bitmap_.IsEmpty()) return fail("Raw: the bitmap has no size");
  const int32_t align = params_.RawBitmapRowAlign;
  // Row lengths are computed in whole bytes of the alignment.
  if (align <= 0 || align % 8 != 0) return fail("Raw: a row alignment of %d bits is not a positive multiple of 8", align);
  format_ = params_.RawBitmapDataFormat;
  if (format_ > kHex) return fail("Raw: data format %u", unsigned(format_));
  const TIEPixelFormat pf = bitmap_.GetPixelFormat();
  if (format_ != kBinary && pf == ie1g) return fail("Raw: text samples cannot fill a 1-bit bitmap");
  // Thrown instead of recorded because IEReadRawBitmap passes this one message on to its caller.
  // The text is compared there, so the two have to stay identical.
  if (format_ == kHex && pf == ie32f) throw Exception("Format unsupported");
  // The formats whose samples have no layout in raw data files.
  if (pf == ieCIELab) return fail("Raw: samples are not read into CIELab bitmaps");
  if (pf == ie32RGB) return fail("Raw: samples are not read into 32-bit RGB bitmaps");
  if (pf == ieNoFormat) return fail("Raw: the bitmap has no pixel format");
  if (params_.RawBitmapHeaderSize < 0) return fail("Raw: a header size of %d", params_.RawBitmapHeaderSize);
  // Percent per row, which interleaved() multiplies by its row number. planar() counts planes
  // instead.
  progress_.PerUnit = 100.0 / bitmap_.GetHeight();
  // The header is skipped relative to where the stream stands, not from its beginning.
  in_.Seek(params_.RawBitmapHeaderSize, soCurrent);
  // Planes are honoured for the three formats below; other formats are read interleaved whatever
  // this flag says.
  const bool isPlanar = params_.RawBitmapPlanar == 1;
  bool ok = true;
  if (pf == ie24RGB && isPlanar) ok = planar(3, false);
  else if (pf == ieCMYK && isPlanar) ok = planar(4, false);
  else if (pf == ieRGB48 && isPlanar) ok = planar(3, true);
  else ok = interleaved();
  // Both readers store channels in file order, so exchanging the first and third is left to this
  // single pass.
  if (!params_.RawBitmapRGBOrder && (pf == ie24RGB || pf == ieRGB48)) {
    for (int y = 0; y < bitmap_.GetHeight(); ++y) {
      void* row = bitmap_.GetScanline(y);
      if (pf == ie24RGB)
        IESwapRedBlueRow(row, bitmap_.GetWidth());
      else
        IESwapRedBlueRow48(static_cast<uint16_t*>(row), bitmap_.GetWidth());
    }
  }
  return ok;
}

}  // namespace
}  // namespace ie::detail::bmp

// Reads from the stream's current position. Failures and cancelling both end with the abort flag
// set, while a stream that is merely too short counts as success.
void IEReadRawBitmap(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress) {
  using namespace ie::detail;
  const ie::detail::FailureScope operation;
  bool ok = false;
  const int64_t origin = Stream.Position();
  try {
    if (!Bitmap) {
      ok = raster::fail("Raw: no bitmap");
    } else {
      TIEBufferedReadStream in(Stream, 8192, true);
      bmp::RawReader reader(in, *Bitmap, Params, Progress);
      ok = reader.read();
      // The buffer reads ahead of what was used, so the caller's stream is put back to just after
      // the last byte consumed. An exception skips this step.
      Stream.SetPosition(origin + in.Position());
    }
  } catch (const Exception& e) {
    // This exception leaves at once, so neither a reason is recorded nor the abort flag set for
    // it.
    if (e.Message == "Format unsupported") throw;
    ok = raster::fail("Raw: %s", e.what());
  } catch (const std::exception& e) {
    ok = raster::fail("Raw: %s", e.what());
  }
  if (!ok) setAborted(Progress);
}
