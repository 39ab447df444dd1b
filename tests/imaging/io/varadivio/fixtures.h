#pragma once
// Small fixtures of the I/O unit's tests: a folder that cleans up after
// itself, byte files, and the question whether the JPEG codec is in the library.
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/io/varadivio.h"
#include "platform/streams.h"
#include "tests/support/testsupport.h"

namespace vep::test::io {

using Bytes = std::vector<uint8_t>;

inline Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }
inline Bytes operator+(Bytes a, const Bytes& b) {
  a.reserve(a.size() + b.size());
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
inline Bytes padded(Bytes b, size_t size, uint8_t fill = 0x20) {
  b.reserve(size);
  b.resize(size, fill);
  return b;
}

struct TempFolder {
  std::string path = vep::test::makeTempDir("varadivio");
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
  void write(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(file(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  Bytes read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path)) out.insert(e.path().filename().string());
    return out;
  }
};

// A memory stream holding Bytes, positioned at Position.
struct ByteStream : TMemoryStream {
  explicit ByteStream(const std::vector<uint8_t>& bytes, int64_t position = 0) {
    if (!bytes.empty()) Write(bytes.data(), int64_t(bytes.size()));
    SetPosition(position);
  }
};

// The beginning of a BMP file: enough for detection, too little for any reader.
inline Bytes bmpHead() { return padded(bytesOf("BM"), 15, 0); }
// A stream written with the component's TIFF stream header.
inline Bytes tiffStreamHeader() { return padded(bytesOf("TIFF") + Bytes{0}, 16, 0); }
inline Bytes pngSignature() { return Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13}; }

// A picture of W x H in 24 bits: a diagonal gradient, so that each pixel differs from its neighbours.
inline void paint(TIEBitmap& bitmap, int w, int h) {
  bitmap.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      bitmap.SetPixelRGB(x, y, IEMakeRGB(uint8_t(x * 255 / w), uint8_t(y * 255 / h), uint8_t((x + y) * 4)));
}

// A JPEG file of a W x H picture written by the codec, with Markers kept in it
// (type, payload) and the given resolution.
inline Bytes jpegFile(int w, int h, const std::vector<std::pair<uint8_t, Bytes>>& markers = {}, int dpi = 72) {
  TVaradIvIO io(nullptr);
  paint(*io.IEBitmap, w, h);
  for (const auto& [type, data] : markers) io.Params->JPEGMarkers.AddMarker(type, data.data(), uint16_t(data.size()));
  io.Params->IPTCInfo.Modified = false;  // the segments' IPTC data stand as given
  io.Params->SetDpiX(dpi);
  io.Params->SetDpiY(dpi);
  TMemoryStream out;
  io.SaveToStreamJPEG(out);
  return Bytes(out.Memory(), out.Memory() + out.Size());
}

// The APPn and COM segments of a JPEG file up to its first scan: type and payload.
inline std::vector<std::pair<uint8_t, Bytes>> jpegSegments(const Bytes& file) {
  std::vector<std::pair<uint8_t, Bytes>> out;
  size_t pos = 2;
  while (pos + 4 <= file.size() && file[pos] == 0xFF) {
    const uint8_t type = file[pos + 1];
    const size_t length = size_t(file[pos + 2]) << 8 | file[pos + 3];
    if (type == 0xDA || length < 2 || pos + 2 + length > file.size()) break;
    if ((type >= 0xE0 && type <= 0xEF) || type == 0xFE)
      out.emplace_back(type, Bytes(file.begin() + long(pos) + 4, file.begin() + long(pos + 2 + length)));
    pos += 2 + length;
  }
  return out;
}

inline Bytes streamBytes(TMemoryStream& s) { return Bytes(s.Memory(), s.Memory() + s.Size()); }

// An external format registered for the lifetime of a test.
struct ExternalFormat {
  explicit ExternalFormat(TIEFileFormatInfo* info) : type(info->FileType) { IEFileFormatAdd(info); }
  ~ExternalFormat() { IEFileFormatRemove(type); }
  int32_t type;
};

}  // namespace vep::test::io
