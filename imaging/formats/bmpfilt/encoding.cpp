// What the PostScript and PDF writers share: paper fit, RunLength, ASCII85,
// page rows, fax and JPEG data, the failure record and the clock.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "imaging/formats/bmpfilt/pspdf.h"
#include "imaging/formats/failure_slot.h"
#include "imaging/formats/jpegfilt/internal.h"
#include "imaging/formats/tifccitt.h"
#include "imaging/io/ioparams.h"

// ---------------------------------------------------------------------------
// Paper fit and number text

namespace {

// Num / Den rounded half to even; both positive.
int64_t divideRoundHalfEven(int64_t num, int64_t den) {
  const int64_t q = num / den, r = num % den;
  // An exact half goes to the even neighbour: 5 / 2 stays 2, while 7 / 2 becomes 4.
  if (2 * r > den || (2 * r == den && (q & 1) != 0)) return q + 1;
  return q;
}

}  // namespace

bool IEPSFitSize(int32_t Width, int32_t Height, int32_t MaxWidth, int32_t MaxHeight, int32_t& FitWidth,
                 int32_t& FitHeight) {
  if (Width < 1 || Height < 1 || MaxWidth < 1 || MaxHeight < 1) return false;
  // scale = min(MaxWidth / Width, MaxHeight / Height), compared and applied
  // as fractions so that an exact half is seen as one.
  int64_t num = MaxWidth, den = Width;
  // Cross-multiplying in 64 bits compares the two ratios without division. For 200 x 100 in a 100
  // x 100 box the width limits, so the scale stays 100 / 200 and the result is 100 x 50. Small
  // pictures are enlarged the same way.
  if (int64_t(MaxHeight) * Width < int64_t(MaxWidth) * Height) num = MaxHeight, den = Height;
  // A very thin picture keeps at least one pixel: 1000 x 1 in 100 x 100 would otherwise get height
  // 0.
  FitWidth = int32_t(std::max<int64_t>(1, divideRoundHalfEven(int64_t(Width) * num, den)));
  FitHeight = int32_t(std::max<int64_t>(1, divideRoundHalfEven(int64_t(Height) * num, den)));
  return true;
}

std::string IEPSIntToText(int64_t Value, int32_t Width) {
  std::string text = std::to_string(Value);
  // Pads on the right with spaces; text already longer than Width is kept whole, never cut.
  if (int32_t(text.size()) < Width) text.append(size_t(Width) - text.size(), ' ');
  return text;
}

// ---------------------------------------------------------------------------
// ASCII85 (PostScript Language Reference 3.13.3)

int32_t IEASCII85EncodeGroup(const uint8_t* Source, int32_t Count, char* Dest) {
  // Missing bytes count as zeros at the low end, so Count bytes are told by the first Count + 1
  // digits. Count must be 1 to 4.
  uint32_t value = 0;
  for (int32_t i = 0; i < 4; ++i) value = value << 8 | (i < Count ? Source[i] : 0u);
  // Only a full group may shorten to "z"; a single zero byte becomes "!!", which keeps its length
  // readable.
  if (Count == 4 && value == 0) {
    Dest[0] = 'z';
    return 1;
  }
  char digits[5];
  for (int i = 4; i >= 0; --i) {
    digits[i] = char(value % 85 + 33);
    value /= 85;
  }
  std::memcpy(Dest, digits, size_t(Count) + 1);
  return Count + 1;
}

int64_t IEASCII85Encode(std::span<const uint8_t> Source, std::vector<uint8_t>& Dest, int64_t& CharCount) {
  const size_t n = Source.size();
  // At most 5 characters per group, a line break per 15 groups, the end marker.
  const size_t start = Dest.size();
  Dest.resize(start + (n / 4 + 1) * 5 + (n / 60 + 1) * 2 + 4);
  char* out = reinterpret_cast<char*>(Dest.data() + start);
  char* const begin = out;
  int64_t groupChars = 0;
  int line = 0;
  const uint8_t* src = Source.data();
  // Steps past characters already written at out. Lines break only between groups, so one can
  // reach 79 characters: 74 plus a group of 5.
  auto endGroup = [&](int32_t chars) {
    out += chars;
    groupChars += chars;
    line += chars;
    if (line > 74) {
      *out++ = '\r';
      *out++ = '\n';
      line = 0;
    }
  };
  size_t at = 0;
  for (; at + 4 <= n; at += 4) {
    uint32_t v = uint32_t(src[at]) << 24 | uint32_t(src[at + 1]) << 16 | uint32_t(src[at + 2]) << 8 | src[at + 3];
    if (v == 0) {
      *out = 'z';
      endGroup(1);
      continue;
    }
    for (int i = 4; i >= 0; --i) {
      out[i] = char(v % 85 + 33);
      v /= 85;
    }
    endGroup(5);
  }
  // The tail of 1 to 3 bytes is written at out first, as the argument, and only then does endGroup
  // advance over it.
  if (at < n) endGroup(IEASCII85EncodeGroup(src + at, int32_t(n - at), out));
  std::memcpy(out, "~>\r\n", 4);
  out += 4;
  Dest.resize(start + size_t(out - begin));
  // CharCount is added to, not set, and leaves out line breaks and the end marker, which the
  // result includes. Four zero bytes add 1 here but return 5.
  CharCount += groupChars;
  return int64_t(out - begin);
}

// ---------------------------------------------------------------------------
// RunLength

int64_t IEPackBitsEncode(std::span<const uint8_t> Source, std::vector<uint8_t>& Dest) {
  const size_t n = Source.size();
  const uint8_t* s = Source.data();
  const size_t start = Dest.size();
  // Worst case: a lone literal byte between runs of two, 4 bytes for 3; then the end byte.
  Dest.resize(start + n + (n + 2) / 3 + 2);
  uint8_t* out = Dest.data() + start;
  uint8_t* const begin = out;
  size_t i = 0;
  while (i < n) {
    if (i + 1 < n && s[i] == s[i + 1]) {
      // A run of 2 to 128 is stored as 255 down to 129 and a literal's length as 0 to 127, which
      // leaves 128 free as the end byte. For example, 5 5 5 7 becomes 254 5 0 7 128.
      size_t run = 2;
      while (run < 128 && i + run < n && s[i + run] == s[i]) ++run;
      *out++ = uint8_t(257 - run);
      *out++ = s[i];
      i += run;
    } else {
      // A literal grows while neighbouring bytes differ; two equal bytes start a run.
      size_t length = 1;
      while (length < 128 && i + length < n && !(i + length + 1 < n && s[i + length] == s[i + length + 1])) ++length;
      *out++ = uint8_t(length - 1);
      std::memcpy(out, s + i, length);
      out += length;
      i += length;
    }
  }
  *out++ = 128;
  Dest.resize(start + size_t(out - begin));
  return int64_t(out - begin);
}

namespace ie::detail::pspdf {

// ---------------------------------------------------------------------------
// Failure record

namespace {
// While this is null, localNow reads the system clock.
LocalClock gClock = nullptr;
}  // namespace

VEP_FORMAT_FAILURE_SLOT()

// ---------------------------------------------------------------------------
// Page rows

PageRows::PageRows(TIEBitmap& Bitmap)
    : bitmap_(Bitmap),
      oneBit_(Bitmap.GetPixelFormat() == ie1g),
      direct_(oneBit_ || Bitmap.GetPixelFormat() == ie24RGB),
      width_(Bitmap.GetWidth()),
      height_(Bitmap.GetHeight()),
      rowBytes_(oneBit_ ? (size_t(width_) + 7) / 8 : size_t(width_) * 3) {
  // Only formats that need conversion pay for a row buffer; the other two hand out their own
  // scanlines.
  if (!direct_) converted_.resize(rowBytes_);
}

// A converted row lives in the one shared buffer, so the next call overwrites it; use each row
// before asking for another.
const uint8_t* PageRows::row(int32_t Y) {
  if (direct_) return static_cast<const uint8_t*>(bitmap_.GetScanline(Y));
  for (int32_t x = 0; x < width_; ++x) {
    const TIERGB c = bitmap_.GetPixelAsRGB(x, Y);
    uint8_t* p = converted_.data() + size_t(x) * 3;
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
  }
  return converted_.data();
}

bool rowDone(TIEProgressContext& Progress, int32_t Row, int32_t Height, int& LastPercent) {
  if (Progress.Progress) {
    // Height is raised to 1 at least to avoid dividing by zero. With 1000 rows, rows 10 to 19 all
    // give 1, so the callback runs once for them.
    const int percent = int(int64_t(Row) * 100 / std::max(1, Height));
    if (percent != LastPercent) {
      LastPercent = percent;
      Progress.Progress(Progress.Sender, percent);
    }
  }
  // Read after the callback, so a stop flagged there ends the work at this same row. AbortFlag
  // must not be null.
  return !*Progress.AbortFlag;
}

// ---------------------------------------------------------------------------
// Fax and JPEG data

bool encodeFax(PageRows& Rows, bool Group4, TIEProgressContext& Progress, std::vector<uint8_t>& Out) {
  TMemoryStream data;
  data.Bytes().reserve(Rows.rowBytes() * size_t(Rows.height()) / 4 + 4096);
  bool shortWrite = false;
  // These three pass from one coder call to the next, so they must outlive the loop and start
  // afresh for each picture.
  std::vector<uint8_t> reference;
  int32_t carryBits = 0;
  uint8_t carryByte = 0;
  auto code = Group4 ? IECCITTEncodeRowG4 : IECCITTEncodeRowG3_2D;
  int last = -1;
  for (int32_t y = 0; y < Rows.height(); ++y) {
    code(Rows.row(y), Rows.width(), data, 1, shortWrite, reference, carryBits, carryByte);
    if (!rowDone(Progress, y + 1, Rows.height(), last)) return fail("PS/PDF: aborted");
  }
  // The closing call, with no row, takes the same carried state and must come before the data is
  // moved out.
  code(nullptr, 0, data, 1, shortWrite, reference, carryBits, carryByte);
  if (shortWrite) return fail("PS/PDF: no memory for the fax data");
  Out = std::move(data.Bytes());
  // Zero bytes pad the data to a multiple of 4: 5 bytes become 8, and 8 stay 8.
  Out.resize((Out.size() + 3) / 4 * 4, 0);
  return true;
}

bool encodeJpeg(TIEBitmap& Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress, std::vector<uint8_t>& Out,
                bool& Grey) {
  namespace jpeg = ie::detail::jpeg;
  jpeg::EncodeOptions o = jpeg::encodeOptionsOf(Params);
  // A page embeds a CMYK or YCCK request as YCbCr.
  if (o.colorSpace == 3 || o.colorSpace == 4) o.colorSpace = 2;
  // Taken from the options after the change above, and set even when the encoding then fails.
  Grey = o.colorSpace == 1;
  TMemoryStream data;
  try {
    jpeg::encode(data, Bitmap, o, Progress);
  } catch (const std::exception& e) {
    return fail("PS/PDF: JPEG: %s", e.what());
  }
  // An encoder that returns normally may still have been stopped, so its data is dropped and Out
  // keeps its old contents.
  if (*Progress.AbortFlag) return fail("PS/PDF: the JPEG data could not be made");
  Out = std::move(data.Bytes());
  return true;
}

// ---------------------------------------------------------------------------
// Clock

void setLocalClock(LocalClock Clock) { gClock = Clock; }

LocalDateTime localNow() {
  if (gClock) return gClock();
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  // The C library counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  return LocalDateTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

}  // namespace ie::detail::pspdf
