// Portable bitmaps, greymaps and pixmaps: the six variants read (plain text
// "P1" to "P3", binary "P4" to "P6" with 8- or 16-bit samples), and written
// as "P4", "P5" or "P6" with the comments of the parameters.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/core/iedpi.h"
#include "imaging/formats/bmpfilt/dib.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/varadivio.h"
#include "imaging/proc/varadivproc.h"

namespace {

bool isAlnum(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string trimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && uint8_t(s[a]) <= ' ') ++a;
  while (b > a && uint8_t(s[b - 1]) <= ' ') --b;
  return s.substr(a, b - a);
}

// The next token, as IEPXMReadToken gives it; Before receives the byte read
// just before its first character (0 at the start of the stream), which
// tells a sign in front of a number from a separator. With Number, a run of
// leading zeros is kept as one "0": netpbm reads "00000000002" as 2 however
// many zeros there are, and MaxLength must not cut such a number short.
std::string readToken(TStream& Stream, size_t MaxLength, uint8_t& Before, bool Number = false) {
  uint8_t c = 0;
  Before = 0;
  for (;;) {
    const uint8_t previous = c;
    if (Stream.Read(&c, 1) != 1) return {};
    if (c == '#' || isAlnum(c)) {
      Before = previous;
      break;
    }
  }
  std::string token;
  if (c == '#') {
    std::string text;
    while (Stream.Read(&c, 1) == 1 && c != '\r' && c != '\n')
      if (text.size() < MaxLength) text.push_back(char(c));
    return "#" + trimmed(text);
  }
  token.push_back(char(c));
  while (Stream.Read(&c, 1) == 1 && isAlnum(c)) {
    if (Number && c == '0' && token == "0") continue;
    if (token.size() < MaxLength) token.push_back(char(c));
  }
  return token;
}

}  // namespace

std::string IEPXMReadToken(TStream& Stream, size_t MaxLength) {
  uint8_t before = 0;
  return readToken(Stream, MaxLength, before);
}

namespace ie::detail::bmp {
namespace {

using namespace ie::detail::raster;

// A decimal number; -1 when the token is not one or does not fit 32 bits.
// Leading zeros count for nothing, however many there are.
int32_t decimal(const std::string& token) {
  if (token.empty()) return -1;
  int64_t v = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
    if (v > INT32_MAX) return -1;
  }
  return int32_t(v);
}

// The next number-like token: comments skipped, leading zeros kept as one.
std::string readNumberToken(TStream& Stream, size_t MaxLength) {
  uint8_t before = 0;
  std::string t;
  do {
    t = readToken(Stream, MaxLength, before, true);
  } while (!t.empty() && t[0] == '#');
  return t;
}

bool isMagic(const std::string& t) { return t.size() == 2 && t[0] == 'P' && t[1] >= '1' && t[1] <= '6'; }

struct Header {
  char kind = 0;  // '1'..'6'
  int32_t width = -1, height = -1, maxval = -2;
};

class PnmReader {
 public:
  PnmReader(TStream& s, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressContext& progress, bool paramsOnly)
      : in_(s), bitmap_(bitmap), params_(params), progress_(progress), paramsOnly_(paramsOnly) {}
  bool read();

 private:
  bool readHeader();
  void rowDone() {
    ++rows_;
    reportProgress(progress_, int(rows_ * progress_.PerUnit));
  }
  bool readPlainBits();
  bool readPlainSamples(int channels);
  bool readBinary(int channels);
  // Trunc(v / maxval * 255) in integers, so that no rounding of the quotient
  // takes a sample one step down; samples above maxval count as maxval.
  uint8_t scale8(int64_t v) const { return uint8_t(std::min<int64_t>(v, h_.maxval) * 255 / h_.maxval); }

  TStream& in_;
  TIEBitmap* bitmap_;
  TIOParamsVals& params_;
  TIEProgressContext& progress_;
  bool paramsOnly_;
  Header h_;
  int rows_ = 0;
};

// A header field: an unsigned decimal number that fits 32 bits; "" when the
// token is one, else why not. A sign in front of it is refused rather than
// taken for a separator: "-5" would otherwise read as 5.
std::string headerNumber(const std::string& token, uint8_t before, const char* field, int32_t& value) {
  using vep::detail::formatText;
  if (before == '-' || before == '+')
    return formatText("PNM: the %s %c%.20s has a sign; header numbers are unsigned", field, char(before),
                      token.c_str());
  if (!std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return formatText("PNM: the %s \"%.20s\" is not a decimal number", field, token.c_str());
  value = decimal(token);
  if (value < 0) {
    const size_t digits = std::min(token.find_first_not_of('0'), token.size());
    return formatText("PNM: the %s %.20s is beyond %d", field, token.c_str() + digits, INT32_MAX);
  }
  return {};
}

// Reads the header's tokens into H, the comments into Comments when given;
// "" when they describe a picture, else why not.
std::string readHeaderFields(TStream& in, Header& h, TStringList* comments) {
  using vep::detail::formatText;
  static const char* const kFields[] = {"magic number", "width", "height", "maxval"};
  int field = 0;  // 0 magic, 1 width, 2 height, 3 maxval
  int fields = 4;  // P1 and P4 have no maxval
  while (field < fields && in.Position() < in.Size()) {
    uint8_t before = 0;
    const std::string t = readToken(in, 4096, before, true);
    if (t.empty()) break;
    if (t[0] == '#') {
      if (comments) comments->Add(t.substr(1));
      continue;
    }
    if (field == 0) {
      if (!isMagic(t)) return formatText("PNM: \"%.8s\" is not a magic number P1 to P6", t.c_str());
      h.kind = t[1];
      if (h.kind == '1' || h.kind == '4') {
        h.maxval = 1;
        fields = 3;
      }
    } else if (std::string why = headerNumber(t, before, kFields[field],
                                              field == 1 ? h.width : field == 2 ? h.height : h.maxval);
               !why.empty()) {
      return why;
    }
    ++field;
  }
  if (field == 0) return "PNM: no magic number";
  if (field < fields) return formatText("PNM: the header ends before its %s", kFields[field]);
  if (h.width == 0 || h.height == 0)
    return formatText("PNM: width %d, height %d: the picture has no pixels", h.width, h.height);
  // A maxval of 0 would divide by zero when samples are scaled.
  if (h.maxval < 1) return formatText("PNM: maxval %d is not a positive number", h.maxval);
  if (h.maxval > 65535) return formatText("PNM: maxval %d is above 65535", h.maxval);
  return {};
}

bool PnmReader::readHeader() {
  params_.PXMComments.Clear();
  const std::string why = readHeaderFields(in_, h_, &params_.PXMComments);
  return why.empty() || fail("%s", why.c_str());
}

bool PnmReader::readPlainBits() {
  const int w = h_.width;
  int x = 0, y = 0;
  uint8_t* row = static_cast<uint8_t*>(bitmap_->GetScanline(0));
  uint8_t c = 0;
  while (y < h_.height && in_.Read(&c, 1) == 1) {
    if (c != '0' && c != '1') continue;
    if (c == '0')
      row[x / 8] |= uint8_t(0x80 >> (x % 8));
    else
      row[x / 8] &= uint8_t(~(0x80 >> (x % 8)));
    if (++x == w) {
      x = 0;
      if (++y < h_.height) {
        rowDone();
        row = static_cast<uint8_t*>(bitmap_->GetScanline(y));
      }
    }
  }
  return true;
}

bool PnmReader::readPlainSamples(int channels) {
  const int w = h_.width;
  for (int y = 0; y < h_.height; ++y) {
    auto* row = static_cast<uint8_t*>(bitmap_->GetScanline(y));
    for (int x = 0; x < w; ++x) {
      uint8_t s[3] = {0, 0, 0};
      for (int c = 0; c < channels; ++c) {
        const std::string t = readNumberToken(in_, 32);
        if (t.empty()) return true;  // the end of the stream: the rest stays black
        const int32_t v = decimal(t);
        s[c] = scale8(v < 0 ? 0 : v);
      }
      row[3 * x] = channels == 3 ? s[2] : s[0];
      row[3 * x + 1] = channels == 3 ? s[1] : s[0];
      row[3 * x + 2] = s[0];
    }
    rowDone();
  }
  return true;
}

bool PnmReader::readBinary(int channels) {
  const int w = h_.width;
  const bool wide = h_.maxval > 255;
  const TIEPixelFormat pf = bitmap_->GetPixelFormat();
  const size_t fileRow = size_t(w) * size_t(channels) * (wide ? 2 : 1);
  std::vector<uint8_t> line(fileRow);
  // Samples scaled through tables: maxval to 255, or to 65535 for the 16-bit formats.
  std::vector<uint8_t> to8;
  std::vector<uint16_t> to16;
  const int entries = h_.maxval + 1;
  if (pf == ie16g || pf == ieRGB48) {
    to16.resize(65536);
    for (int v = 0; v < 65536; ++v)
      to16[size_t(v)] = uint16_t(int64_t(std::min(v, h_.maxval)) * 65535 / h_.maxval);
  } else {
    to8.resize(wide ? 65536 : 256);
    for (int v = 0; v < int(to8.size()); ++v) to8[size_t(v)] = v < entries ? scale8(v) : 255;
  }
  for (int y = 0; y < h_.height; ++y) {
    auto* row = static_cast<uint8_t*>(bitmap_->GetScanline(y));
    readUpTo(in_, line.data(), int64_t(fileRow));
    const uint8_t* s = line.data();
    if (pf == ie16g || pf == ieRGB48) {
      auto* out = reinterpret_cast<uint16_t*>(row);
      for (size_t i = 0; i < size_t(w) * size_t(channels); ++i) out[i] = to16[size_t(s[2 * i] << 8 | s[2 * i + 1])];
    } else if (!wide && channels == 3 && h_.maxval == 255) {
      IECopyRowSwapRedBlue(row, s, w);
    } else {
      for (int x = 0; x < w; ++x) {
        uint8_t v[3];
        for (int c = 0; c < channels; ++c) {
          const size_t i = size_t(x) * size_t(channels) + size_t(c);
          v[c] = to8[wide ? size_t(s[2 * i] << 8 | s[2 * i + 1]) : s[i]];
        }
        row[3 * x] = channels == 3 ? v[2] : v[0];
        row[3 * x + 1] = channels == 3 ? v[1] : v[0];
        row[3 * x + 2] = v[0];
      }
    }
    rowDone();
  }
  return true;
}

bool PnmReader::read() {
  if (!readHeader()) return false;
  params_.FreeColorMap();
  params_.Width = params_.OriginalWidth = h_.width;
  params_.Height = params_.OriginalHeight = h_.height;
  params_.SetDpiX(IEDefaultDpiX);
  params_.SetDpiY(IEDefaultDpiY);
  progress_.PerUnit = 100.0 / h_.height;
  const bool wide = h_.maxval > 255;
  const bool colour = h_.kind == '3' || h_.kind == '6';
  switch (h_.kind) {
    case '1':
    case '4': params_.BitsPerSample = 1, params_.SamplesPerPixel = 1; break;
    case '2':
    case '3': params_.BitsPerSample = 8, params_.SamplesPerPixel = colour ? 3 : 1; break;
    default: params_.BitsPerSample = wide ? 16 : 8, params_.SamplesPerPixel = colour ? 3 : 1; break;
  }
  if (paramsOnly_) return true;

  const bool bits = h_.kind == '1' || h_.kind == '4';
  const bool binary = h_.kind >= '4';
  const uint64_t perByte = 16 * uint64_t(h_.kind == '4' ? 8 : 1);
  if (!plausibleSize(h_.width, h_.height, uint64_t(bytesLeft(in_)), perByte))
    return fail("PNM: %d x %d pixels cannot come from the %lld bytes there", h_.width, h_.height,
                (long long)bytesLeft(in_));
  TIEPixelFormat pf = bits ? ie1g : ie24RGB;
  if (binary && wide && params_.NativePixelFormat) pf = colour ? ieRGB48 : ie16g;
  if (!allocate(bitmap_, h_.width, h_.height, pf, "PNM")) return false;
  switch (h_.kind) {
    case '1': return readPlainBits();
    case '2': return readPlainSamples(1);
    case '3': return readPlainSamples(3);
    case '4': {
      const int64_t n = (int64_t(h_.width) + 7) / 8;
      for (int y = 0; y < h_.height; ++y) {
        readUpTo(in_, bitmap_->GetScanline(y), n);
        rowDone();
      }
      IEInvertBitmap(bitmap_);
      return true;
    }
    default: return readBinary(colour ? 3 : 1);
  }
}

class PnmWriter {
 public:
  PnmWriter(TStream& s, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressContext& progress)
      : out_(s, progress), bitmap_(bitmap), params_(params), progress_(progress) {}
  bool write();

 private:
  Output out_;
  TIEBitmap& bitmap_;
  TIOParamsVals& params_;
  TIEProgressContext& progress_;
};

bool PnmWriter::write() {
  if (bitmap_.IsEmpty()) return fail("PNM: nothing to write");
  const int w = bitmap_.GetWidth(), h = bitmap_.GetHeight();
  const TIEPixelFormat pf = bitmap_.GetPixelFormat();
  const int bps = params_.BitsPerSample, spp = params_.SamplesPerPixel;
  enum { bitsP4, greyP5, wideFromBytes, wideP6, bytesP6 } kind;
  if ((bps == 1 && spp == 1) || pf == ie1g) kind = bitsP4;
  else if (bps == 8 && spp == 1) kind = greyP5;
  else if (bps == 16 && spp == 3 && pf == ie24RGB) kind = wideFromBytes;
  else if (pf == ieRGB48) kind = wideP6;
  else if ((bps == 8 && spp == 3) || pf == ie24RGB) kind = bytesP6;
  // Writing nothing would pass an empty file off as the picture saved: refused with the reason.
  else return fail("PNM: %d bits and %d samples of a pixel-format %d picture fit none of P4, P5 and P6", bps, spp, int(pf));

  Converted source;
  if (kind == bitsP4 && !source.make(bitmap_, ie1g, "PNM")) return false;
  if ((kind == greyP5 || kind == bytesP6) && !source.make(bitmap_, ie24RGB, "PNM")) return false;
  if (kind == wideFromBytes || kind == wideP6) (void)source.make(bitmap_, pf, "PNM");

  std::string header = kind == bitsP4 ? "P4 " : kind == greyP5 ? "P5 " : "P6 ";
  for (int i = 0; i < params_.PXMComments.Count(); ++i) header += "\n# " + params_.PXMComments.Get(i) + "\n";
  header += std::to_string(w) + " " + std::to_string(h);
  if (kind != bitsP4) header += kind == greyP5 || kind == bytesP6 ? " 255" : " 65535";
  header += "\n";
  if (!out_.write(header.data(), int64_t(header.size()))) return false;

  progress_.PerUnit = 100.0 / h;
  const size_t samples = kind == bitsP4 ? size_t(w + 7) / 8 : kind == greyP5 ? size_t(w) : size_t(w) * 3;
  std::vector<uint8_t> line(samples * (kind == wideFromBytes || kind == wideP6 ? 2 : 1));
  // The library's row converter makes the grey: through the picture's ICC
  // profile when one is in force, else by the grey weights. A profile may
  // leave its source row changed, so it converts a copy of each row.
  std::vector<uint8_t> bgr(kind == greyP5 ? size_t(w) * 3 : 0);
  for (int y = 0; y < h; ++y) {
    const auto* src = static_cast<const uint8_t*>(source.get().GetScanline(y));
    switch (kind) {
      case bitsP4:
        for (size_t i = 0; i < samples; ++i) line[i] = uint8_t(~src[i]);
        break;
      case greyP5:
        std::memcpy(bgr.data(), src, bgr.size());
        IEDefaultConvertColor(bgr.data(), 1, line.data(), 5, w, &params_);
        break;
      case wideFromBytes:
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < 3; ++c) {
            // Each byte v as the word v * 257: both bytes are v.
            line[size_t(6 * x + 2 * c)] = line[size_t(6 * x + 2 * c + 1)] = src[3 * x + 2 - c];
          }
        break;
      case wideP6: {
        for (size_t i = 0; i < samples; ++i) {
          const uint16_t v = uint16_t(src[2 * i] | (src[2 * i + 1] << 8));
          line[2 * i] = uint8_t(v >> 8);
          line[2 * i + 1] = uint8_t(v);
        }
        break;
      }
      case bytesP6:
        for (int x = 0; x < w; ++x) {
          line[size_t(3 * x)] = src[3 * x + 2];
          line[size_t(3 * x + 1)] = src[3 * x + 1];
          line[size_t(3 * x + 2)] = src[3 * x];
        }
        break;
    }
    if (!out_.write(line.data(), int64_t(line.size()))) return false;
    reportProgress(progress_, int((y + 1) * progress_.PerUnit));
  }
  return true;
}

bool isPnm(TStream& Stream) noexcept {
  KeepStreamPosition keep(Stream);
  if (keep.start() < 0) return false;
  try {
    // The header is looked for within a bounded prefix, so that a large file
    // of another kind is not read through token by token.
    const int64_t limit = std::min<int64_t>(bytesLeft(Stream), 65536);
    std::vector<uint8_t> prefix(static_cast<size_t>(limit));
    if (!readFully(Stream, prefix.data(), limit)) return false;
    TBytesStream s(prefix.data(), limit);
    std::string magic;
    int32_t width = -1, height = -1;
    int field = 0;
    for (int n = 0; n < 501; ++n) {
      uint8_t before = 0;
      const std::string t = readToken(s, 64, before, true);
      if (t.empty()) break;
      if (t[0] == '#') continue;
      if (field == 0) {
        if (!isMagic(t)) return false;
        magic = t;
      } else if (field == 1) {
        width = decimal(t);
      } else if (field == 2) {
        height = decimal(t);
        if (magic == "P1" || magic == "P4") break;
      } else {
        break;
      }
      ++field;
    }
    return !magic.empty() && width > 0 && height > 0;
  } catch (...) {
    return false;
  }
}

}  // namespace

std::string whyNotPnm(TStream& Stream) noexcept {
  KeepStreamPosition keep(Stream);
  if (keep.start() < 0) return {};
  try {
    // Within the bounded prefix the probe reads.
    const int64_t limit = std::min<int64_t>(bytesLeft(Stream), 65536);
    std::vector<uint8_t> prefix(static_cast<size_t>(limit));
    if (limit < 3 || !readFully(Stream, prefix.data(), limit)) return {};
    const uint8_t after = prefix[2];
    if (prefix[0] != 'P' || prefix[1] < '1' || prefix[1] > '6' ||
        !(after == ' ' || after == '\t' || after == '\r' || after == '\n' || after == '#'))
      return {};
    TBytesStream s(prefix.data(), limit);
    Header h;
    return readHeaderFields(s, h, nullptr);
  } catch (...) {
    return {};
  }
}

}  // namespace ie::detail::bmp

bool IEIsPXM(TStream& Stream) noexcept { return ie::detail::bmp::isPnm(Stream); }

void IEReadPXM(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress,
               bool ParamsOnly) {
  using namespace ie::detail;
  ie::detail::runEntryPoint(Progress, "PNM", nullptr, [&] {
    // Header tokens and plain samples are read a byte at a time: through a read-ahead buffer.
    TIEBufferedReadStream in(Stream, 65536, false);
    bmp::PnmReader reader(in, Bitmap, Params, Progress, ParamsOnly);
    const bool ok = reader.read();
    Stream.SetPosition(in.Position());
    return ok;
  });
}

void IEWritePXM(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress) {
  using namespace ie::detail;
  ie::detail::runEntryPoint(Progress, "PNM", nullptr, [&] {
    if (!Bitmap) return raster::fail("PNM: nothing to write");
    bmp::PnmWriter writer(Stream, *Bitmap, Params, Progress);
    return writer.write();
  });
}
