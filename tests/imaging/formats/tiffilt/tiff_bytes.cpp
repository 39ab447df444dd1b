/*
 * Builds TIFF files in memory, runs the reader and writer under test on byte vectors, and parses
 * directories without going through that reader. A builder fixes its byte order at construction
 * and its entry makers encode in that order, so an entry belongs in a builder of the same order.
 * Appending a blob or directory returns its offset, which later entries, first() or link() refer
 * to; until first() is called the header's directory offset stays 0. Reads and writes come back as
 * plain structs, so a test can check a refusal as data.
 */
#include <gtest/gtest.h>

#include "tests/imaging/formats/tiffilt/tiff_bytes.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "imaging/core/ravovirov/streams.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/formats/tiffilt/internal.h"
#include "tests/support/testsupport.h"
#include "tests/support/failures.h"

namespace tifftest {

TiffBytes::TiffBytes(bool bigEndian) : big_(bigEndian) {
  b_ = big_ ? Bytes{'M', 'M', 0, 42, 0, 0, 0, 0} : Bytes{'I', 'I', 42, 0, 0, 0, 0, 0};
}

// Only the low 16 bits are kept: 0x12345 is stored as 0x2345 in either byte order.
void TiffBytes::put16(Bytes& o, uint32_t v) const {
  if (big_)
    o.insert(o.end(), {uint8_t(v >> 8), uint8_t(v)});
  else
    o.insert(o.end(), {uint8_t(v), uint8_t(v >> 8)});
}

// The order of the halves is chosen here and the order inside each half by put16: 0x01020304
// becomes 01 02 03 04 in a big-endian file and 04 03 02 01 in a little-endian one.
void TiffBytes::put32(Bytes& o, uint32_t v) const {
  if (big_) {
    put16(o, v >> 16);
    put16(o, v & 0xFFFF);
  } else {
    put16(o, v & 0xFFFF);
    put16(o, v >> 16);
  }
}

uint32_t TiffBytes::blob(const Bytes& data) {
  // TIFF wants offsets on word boundaries, so the padding must come before the offset is taken.
  if (b_.size() & 1) b_.push_back(0);
  const auto at = uint32_t(b_.size());
  b_.insert(b_.end(), data.begin(), data.end());
  return at;
}

uint32_t TiffBytes::ifd(const std::vector<Entry>& entries, uint32_t next) {
  if (b_.size() & 1) b_.push_back(0);
  const auto at = uint32_t(b_.size());
  Bytes dir, data;
  // Long values start after the 2-byte entry count, 12 bytes per entry and the 4-byte next field:
  // two entries at offset 8 put them at 8 + 2 + 24 + 4 = 38. This has to match what is appended to
  // dir below.
  const uint32_t dataAt = at + 2 + 12 * uint32_t(entries.size()) + 4;
  put16(dir, uint32_t(entries.size()));
  for (const Entry& e : entries) {
    put16(dir, e.tag);
    put16(dir, e.type);
    const int size = ie::detail::tiff::typeSize(e.type);
    // An explicit count wins even when it disagrees with the value's size. Otherwise six bytes of
    // SHORTs give 3, and a type of size 0 is counted in bytes instead of dividing by zero.
    put32(dir, e.count ? e.count : uint32_t(e.value.size() / size_t(size ? size : 1)));
    // Up to four bytes sit in the entry itself, left-justified: a little-endian SHORT of 1 becomes
    // 01 00 00 00.
    if (e.value.size() <= 4) {
      Bytes field = e.value;
      field.resize(4, 0);
      dir.insert(dir.end(), field.begin(), field.end());
    } else {
      // dataAt is even because the directory starts and ends on even offsets, so an even length
      // here keeps every stored offset even.
      if (data.size() & 1) data.push_back(0);
      put32(dir, dataAt + uint32_t(data.size()));
      data.insert(data.end(), e.value.begin(), e.value.end());
    }
  }
  // Keyed by the directory's offset for link(): one entry at offset 8 has its next field at 8 + 2
  // + 12 = 22.
  nextField_[at] = at + 2 + 12 * uint32_t(entries.size());
  put32(dir, next);
  b_.insert(b_.end(), dir.begin(), dir.end());
  b_.insert(b_.end(), data.begin(), data.end());
  return at;
}

void TiffBytes::first(uint32_t offset) {
  Bytes v;
  put32(v, offset);
  std::copy(v.begin(), v.end(), b_.begin() + 4);
}

void TiffBytes::link(uint32_t from, uint32_t to) {
  Bytes v;
  put32(v, to);
  // Patching in place lets a directory point to an earlier one, which a loop needs. at() throws
  // for an offset that ifd() did not return.
  std::copy(v.begin(), v.end(), b_.begin() + nextField_.at(from));
}

// The count stays 0 so that ifd() derives it from the bytes; put16 drops anything above 16 bits.
Entry TiffBytes::shorts(uint16_t tag, std::vector<uint32_t> v) const {
  Entry e{tag, 3, {}, 0};
  for (uint32_t x : v) put16(e.value, x);
  return e;
}

Entry TiffBytes::longs(uint16_t tag, std::vector<uint32_t> v) const {
  Entry e{tag, 4, {}, 0};
  for (uint32_t x : v) put32(e.value, x);
  return e;
}

Entry TiffBytes::rationals(uint16_t tag, std::vector<std::pair<uint32_t, uint32_t>> v) const {
  Entry e{tag, 5, {}, 0};
  // Each pair takes eight bytes, so even one rational is too long for the entry and ifd() places
  // it after the directory.
  for (auto [n, d] : v) put32(e.value, n), put32(e.value, d);
  return e;
}

Entry TiffBytes::ascii(uint16_t tag, const std::string& text) const {
  Entry e{tag, 2, Bytes(text.begin(), text.end()), 0};
  // The NUL is counted too: "abc" has count 4 and still fits in the entry.
  e.value.push_back(0);
  return e;
}

Entry TiffBytes::raw(uint16_t tag, uint16_t type, const Bytes& bytes, uint32_t count) const {
  return Entry{tag, type, bytes, count};
}

std::unique_ptr<TIEBitmap> makeImage(int w, int h, TIEPixelFormat format) {
  auto bmp = std::make_unique<TIEBitmap>();
  bmp->Location = ieMemory;
  bmp->Allocate(w, h, format);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The values depend on x and y alone, so two calls give equal images. The casts wrap: r is
      // 255 at (51, 0) and 0 at (51, 1).
      const auto r = uint8_t(x * 5 + y), g = uint8_t(y * 7 + 3), b = uint8_t((x ^ y) * 11);
      switch (format) {
        case ie1g: {
          auto* row = static_cast<uint8_t*>(bmp->GetScanline(y));
          // The leftmost pixel is the highest bit, so x = 9 is bit 0x40 of byte 1. Both branches
          // write, so the bitmap's earlier content does not matter.
          if ((x * 3 + y) % 5 < 2) row[x / 8] |= uint8_t(0x80 >> (x % 8));
          else row[x / 8] &= uint8_t(~(0x80 >> (x % 8)));
          break;
        }
        case ie8g: bmp->SetPixel8(x, y, r); break;
        case ie8p: bmp->SetPixel8(x, y, uint8_t((x + y) % 7)); break;
        case ie16g: bmp->SetPixel16(x, y, uint16_t(x * 1000 + y * 17)); break;
        case ieRGB48: bmp->SetPixelRGB48(x, y, TIERGB48{uint16_t(r * 257 + 1), uint16_t(g * 251), uint16_t(b * 3)}); break;
        case ieCMYK: bmp->SetPixelCMYK(x, y, TIECMYK{r, g, b, uint8_t(x * y)}); break;
        default: bmp->SetPixelRGB(x, y, IEMakeRGB(r, g, b)); break;
      }
    }
  // The pixels use indices 0 to 6, which these seven entries cover.
  if (format == ie8p)
    for (int i = 0; i < 7; ++i) bmp->SetPaletteColor(i, IEMakeRGB(uint8_t(i * 30), uint8_t(200 - i * 20), uint8_t(i * i)));
  if (format == ie8p) bmp->PaletteColorCount = 7;
  return bmp;
}

::testing::AssertionResult samePixels(TIEBitmap& a, TIEBitmap& b, int tolerance) {
  // Sizes come first because the loops below use the coordinates of a on b as well.
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
    return ::testing::AssertionFailure() << a.GetWidth() << "x" << a.GetHeight() << " against " << b.GetWidth() << "x"
                                         << b.GetHeight();
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x) {
      const TIERGB p = a.GetPixelAsRGB(x, y), q = b.GetPixelAsRGB(x, y);
      if (std::abs(p.r - q.r) > tolerance || std::abs(p.g - q.g) > tolerance || std::abs(p.b - q.b) > tolerance)
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << ": " << int(p.r) << " " << int(p.g) << " "
                                             << int(p.b) << " against " << int(q.r) << " " << int(q.g) << " "
                                             << int(q.b);
    }
  return ::testing::AssertionSuccess();
}

Read readTiff(const Bytes& file, int32_t page, bool paramsOnly, bool native, bool fromCurrentPosition,
              bool smallImageOnly) {
  Read r;
  r.params->SetImageIndex(page);
  r.params->NativePixelFormat = native;
  TBytesStream stream(file.data(), int64_t(file.size()));
  TIEMask* mask = nullptr;
  const vep::test::EntryOutcome outcome = vep::test::runEntry([&](TIEProgressContext& progress) {
    IEReadTIFF(r.bitmap.get(), stream, r.pages, *r.params, &progress, paramsOnly, mask, fromCurrentPosition, false,
               smallImageOnly);
  });
  // The raw pointer is adopted whether or not the read succeeded, so a mask set before a refusal
  // is still freed.
  r.mask.reset(mask);
  r.ok = !outcome.aborted;
  r.reason = outcome.failure;
  return r;
}

bool refusedAsExpected(const Read& r, const char* reason) {
  if (!reason) {
    EXPECT_TRUE(r.ok) << r.reason;
    // A read that failed unexpectedly also counts as done, which keeps the caller from checking
    // pixels that were never read.
    return !r.ok;
  }
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.reason.find(reason), 0u) << r.reason;
  return true;
}

Written writeTiff(TIEBitmap* bitmap, TIOParamsVals& params, const Bytes* existing) {
  Written w;
  TMemoryStream stream;
  if (existing) {
    stream.WriteBuffer(existing->data(), int64_t(existing->size()));
    // The writer starts at the beginning of a stream holding a copy of the file; existing itself
    // is not changed.
    stream.SetPosition(0);
  }
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  w.pages = IEWriteTIFF(stream, existing != nullptr, bitmap, params, &progress);
  w.ok = !aborted;
  // The bytes are taken even after an abort, so a test can check what a refused write left behind.
  w.file = stream.Bytes();
  return w;
}

std::map<uint16_t, Field> fieldsOf(const Bytes& file, int page, uint32_t subIfdTag) {
  std::map<uint16_t, Field> out;
  if (file.size() < 8) return out;
  const bool le = file[0] == 'I';
  auto u16 = [&](size_t at) -> uint32_t {
    // Reads past the end give 0, so a truncated next field ends the chain.
    if (at + 2 > file.size()) return 0;
    return le ? uint32_t(file[at] | file[at + 1] << 8) : uint32_t(file[at] << 8 | file[at + 1]);
  };
  auto u32 = [&](size_t at) -> uint32_t {
    return le ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
  };
  uint32_t at = u32(4);
  // Each step reads the field after the entries. A page beyond the chain stops at 0 and yields an
  // empty map.
  for (int i = 0; i < page && at; ++i) at = u32(at + 2 + 12 * u16(at));
  auto parse = [&](uint32_t dir) {
    std::map<uint16_t, Field> fields;
    const uint32_t n = u16(dir);
    for (uint32_t i = 0; i < n; ++i) {
      const size_t e = dir + 2 + 12 * i;
      Field f;
      f.type = uint16_t(u16(e + 2));
      f.count = u32(e + 4);
      const int size = ie::detail::tiff::typeSize(f.type);
      const size_t total = size_t(f.count) * size_t(size);
      // Two SHORTs (4 bytes) are read from the entry itself; three (6 bytes) are read through the
      // offset stored there.
      const size_t base = total <= 4 ? e + 8 : u32(e + 8);
      // A value reaching past the end of the file leaves values empty, while type and count are
      // still reported.
      for (uint32_t k = 0; k < f.count && k < 100000 && base + total <= file.size(); ++k) {
        switch (f.type) {
          case 3: f.values.push_back(u16(base + 2 * k)); break;
          case 4: f.values.push_back(u32(base + 4 * k)); break;
          case 5:
            f.values.push_back(int32_t(u32(base + 8 * k)));
            f.values.push_back(int32_t(u32(base + 8 * k + 4)));
            break;
          default: f.values.push_back(file[base + k]); break;
        }
      }
      // When a tag occurs twice, the last entry wins.
      fields[uint16_t(u16(e))] = f;
    }
    return fields;
  };
  if (!at) return out;
  out = parse(at);
  if (subIfdTag) {
    // The tag's first value is the sub-directory's offset. A missing tag gives an empty map, not
    // the page's own fields.
    auto it = out.find(uint16_t(subIfdTag));
    return it == out.end() || it->second.values.empty() ? std::map<uint16_t, Field>{}
                                                         : parse(uint32_t(it->second.values[0]));
  }
  return out;
}

bool haveTiffTools() { return std::system("command -v tiffinfo >/dev/null 2>&1") == 0; }

bool runTool(const std::string& tool, const std::string& args, const Bytes& file, std::string& complaints,
             Bytes* output) {
  const std::string dir = vep::test::makeTempDir("tifftool");
  const std::string in = dir + "/in.tif", out = dir + "/out.tif", err = dir + "/err.txt";
  {
    // The inner scope closes the stream, so the bytes are on disk before the tool opens the file.
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  }
  // args is left unquoted so that it can hold several words, such as "-c none".
  std::string cmd = tool + " " + args + " '" + in + "'";
  if (output) cmd += " '" + out + "'";
  cmd += " >/dev/null 2>'" + err + "'";
  const int rc = std::system(cmd.c_str());
  auto slurp = [](const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
  };
  const Bytes text = slurp(err);
  complaints.assign(text.begin(), text.end());
  // A failed tool yields empty output even if it left a partial file. Both reads must precede the
  // removal of the directory.
  if (output) *output = rc == 0 ? slurp(out) : Bytes{};
  std::filesystem::remove_all(dir);
  return rc == 0;
}

}  // namespace tifftest
