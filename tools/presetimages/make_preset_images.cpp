// Builds the four preset pictures of the imaging library as PNG files and
// writes them as C++ byte arrays: each drawn here, compressed with zlib, and
// padded by a text chunk to the size the library publishes for it.
//   vep-make-presets OUTPUT.cpp
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Rect {
  int left, top, right, bottom;  // right and bottom excluded
  bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// Colour types of the PNG header.
constexpr uint8_t kPalette = 3, kRGB = 2, kRGBA = 6;

struct Picture {
  const char* name;
  int width, height;
  uint8_t colorType;
  size_t dataSize;  // the whole file, signature to IEND
  Rect rect;
  std::vector<std::array<uint8_t, 3>> palette;
  int transparentIndex;  // -1: no tRNS chunk
  // The samples of one pixel: an index, RGB or RGBA.
  std::function<void(int x, int y, uint8_t* out)> pixel;
};

void putU32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

void chunk(Bytes& file, const char* type, const Bytes& data) {
  putU32(file, uint32_t(data.size()));
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  file.insert(file.end(), typed.begin(), typed.end());
  putU32(file, uint32_t(crc32(0, typed.data(), uInt(typed.size()))));
}

int channels(uint8_t colorType) { return colorType == kRGBA ? 4 : colorType == kRGB ? 3 : 1; }

Bytes compressRows(const Picture& p) {
  const int n = channels(p.colorType);
  const size_t rowLen = size_t(p.width) * size_t(n);
  Bytes raw, previous(rowLen, 0), row(rowLen);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) p.pixel(x, y, &row[size_t(x) * size_t(n)]);
    // Filter "Up": rows that repeat the one above become zeros.
    raw.push_back(2);
    for (size_t i = 0; i < rowLen; ++i) raw.push_back(uint8_t(row[i] - previous[i]));
    previous = row;
  }
  uLongf size = compressBound(uLong(raw.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, raw.data(), uLong(raw.size()), 9) != Z_OK) return {};
  out.resize(size);
  return out;
}

bool build(const Picture& p, Bytes& file) {
  file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  putU32(ihdr, uint32_t(p.width));
  putU32(ihdr, uint32_t(p.height));
  ihdr.insert(ihdr.end(), {8, p.colorType, 0, 0, 0});
  chunk(file, "IHDR", ihdr);
  if (p.colorType == kPalette) {
    Bytes plte;
    for (const auto& c : p.palette) plte.insert(plte.end(), c.begin(), c.end());
    chunk(file, "PLTE", plte);
    if (p.transparentIndex >= 0) {
      Bytes trns(size_t(p.transparentIndex) + 1, 255);
      trns.back() = 0;
      chunk(file, "tRNS", trns);
    }
  }
  const Bytes idat = compressRows(p);
  if (idat.empty()) return false;
  chunk(file, "IDAT", idat);
  // The text chunk that brings the file to its published size: 12 bytes of
  // chunk frame, the keyword and its zero byte, then the text.
  const std::string keyword = "Comment";
  const size_t frame = 12 + keyword.size() + 1, iend = 12;
  if (file.size() + frame + iend > p.dataSize) {
    std::fprintf(stderr, "%s: %zu bytes do not fit in %zu\n", p.name, file.size() + frame + iend, p.dataSize);
    return false;
  }
  const std::string phrase = "Preset picture of the VEP imaging library. ";
  Bytes text(keyword.begin(), keyword.end());
  text.push_back(0);
  for (size_t i = 0, n = p.dataSize - file.size() - frame - iend; i < n; ++i) text.push_back(uint8_t(phrase[i % phrase.size()]));
  chunk(file, "tEXt", text);
  chunk(file, "IEND", {});
  return file.size() == p.dataSize;
}

uint8_t ramp(int v, int range, int from, int to) { return uint8_t(from + (to - from) * v / (range > 1 ? range - 1 : 1)); }

// A frame around Rect: a shaded band, a dark rim at its outer edge and a
// light bevel along the opening.
void frameColour(const Rect& r, int x, int y, int w, int h, uint8_t* rgb) {
  const bool rim = x < 2 || y < 2 || x >= w - 2 || y >= h - 2;
  const bool bevel = x >= r.left - 2 && x < r.right + 2 && y >= r.top - 2 && y < r.bottom + 2;
  if (rim) {
    rgb[0] = 60, rgb[1] = 36, rgb[2] = 20;
  } else if (bevel) {
    rgb[0] = 236, rgb[1] = 214, rgb[2] = 170;
  } else {
    rgb[0] = ramp(y, h, 176, 120), rgb[1] = ramp(y, h, 124, 80), rgb[2] = ramp(y, h, 72, 44);
  }
}

std::vector<Picture> pictures() {
  std::vector<Picture> list;
  // A picture frame whose opening is transparent.
  Picture frame{"kPresetImage0", 162, 159, kRGBA, 9376, {18, 29, 140, 119}, {}, -1, nullptr};
  frame.pixel = [r = frame.rect](int x, int y, uint8_t* px) {
    frameColour(r, x, y, 162, 159, px);
    px[3] = r.contains(x, y) ? 0 : 255;
  };
  list.push_back(frame);
  // A strip of film: sprocket holes left and right of a light frame area.
  Picture film{"kPresetImage1", 112, 100, kRGB, 1055, {13, 1, 95, 98}, {}, -1, nullptr};
  film.pixel = [r = film.rect](int x, int y, uint8_t* px) {
    const bool hole = (x >= 4 && x < 9) || (x >= 103 && x < 108);
    const bool sprocket = hole && (y % 10) >= 3 && (y % 10) < 8;
    const uint8_t v = r.contains(x, y) ? 228 : sprocket ? 250 : 24;
    px[0] = px[1] = px[2] = v;
  };
  list.push_back(film);
  // A mat with a transparent opening, in a few colours.
  Picture mat{"kPresetImage2", 163, 108, kPalette, 1252, {30, 14, 147, 92}, {}, 0, nullptr};
  mat.palette = {{0, 0, 0}, {40, 56, 88}, {86, 108, 150}, {196, 206, 226}, {250, 250, 250}};
  mat.pixel = [r = mat.rect](int x, int y, uint8_t* px) {
    if (r.contains(x, y)) {
      *px = 0;
    } else if (x >= r.left - 3 && x < r.right + 3 && y >= r.top - 3 && y < r.bottom + 3) {
      *px = 4;
    } else if (x < 2 || y < 2 || x >= 161 || y >= 106) {
      *px = 1;
    } else {
      *px = uint8_t(2 + ((x + y) / 6) % 2);
    }
  };
  list.push_back(mat);
  // A square frame of diagonal stripes around a white opening.
  Picture square{"kPresetImage3", 150, 150, kPalette, 3329, {17, 17, 131, 131}, {}, -1, nullptr};
  square.palette = {{255, 255, 255}, {32, 32, 32}, {160, 40, 40}, {220, 180, 60}};
  square.pixel = [r = square.rect](int x, int y, uint8_t* px) {
    if (r.contains(x, y)) {
      *px = 0;
    } else if (x < 3 || y < 3 || x >= 147 || y >= 147 || (x >= r.left - 2 && x < r.right + 2 && y >= r.top - 2 && y < r.bottom + 2)) {
      *px = 1;
    } else {
      *px = uint8_t(2 + ((x + y) / 7) % 2);
    }
  };
  list.push_back(square);
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
    return 2;
  }
  std::string out =
      "// Generated at build time by tools/presetimages/make_preset_images.cpp.\n"
      "#include \"imaging/io/iepresetim/data.h\"\n\nnamespace ie::detail {\n";
  for (const Picture& p : pictures()) {
    Bytes file;
    if (!build(p, file)) return 1;
    out += "\nconst uint8_t " + std::string(p.name) + "[" + std::to_string(file.size()) + "] = {";
    for (size_t i = 0; i < file.size(); ++i) {
      if (i % 16 == 0) out += "\n   ";
      char hex[8];
      std::snprintf(hex, sizeof hex, " 0x%02X,", file[i]);
      out += hex;
    }
    out += "\n};\n";
  }
  out += "\n}  // namespace ie::detail\n";
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << out;
  return file.good() ? 0 : 1;
}
