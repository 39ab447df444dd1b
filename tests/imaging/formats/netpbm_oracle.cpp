/*
 * Gives the tests a second opinion on pixels by running outside decoders and bringing their output
 * and our bitmaps into one Image form. An encoded file goes to a temporary folder, a shell command
 * turns it into a netpbm file, and that is parsed into 8-bit samples. Bitmaps are converted to the
 * same layout, optionally with their colours replaced by palette entries, and grey images can be
 * widened before the comparison. A failed command gives an empty image, so callers should check
 * for one before they trust a comparison.
 */
#include "tests/imaging/formats/netpbm_oracle.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/testsupport.h"

namespace oracle {

bool have(const std::string& program) {
  const std::string cmd = "command -v " + program + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

std::string tempDir() { return vep::test::makeTempDir("formats-oracle"); }

namespace {

// The search goes on behind the inserted text, so a replacement that contains the pattern isn't
// expanded again. The pattern must not be empty.
void replaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

// Next header token of a netpbm file, comments skipped.
std::string token(std::istream& in) {
  std::string t;
  int c = in.get();
  while (c != EOF) {
    if (c == '#') {
      while (c != EOF && c != '\n') c = in.get();
    } else if (!std::isspace(c)) {
      break;
    }
    c = in.get();
  }
  // The loop also consumes the one whitespace character that ends the token. Binary formats depend
  // on this: after the last header token the stream stands on the first raster byte, and skipping
  // more could swallow pixel data that looks like a space.
  while (c != EOF && !std::isspace(c) && c != '#') {
    t.push_back(char(c));
    c = in.get();
  }
  return t;
}

}  // namespace

Image readNetpbm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Image img;
  const std::string magic = token(in);
  if (magic.size() != 2 || magic[0] != 'P') return img;
  const char kind = magic[1];
  // The bitmap kinds P1 and P4 have no maximum in their header, so 1 stays in force for them.
  int maxval = 1;
  if (kind == '7') {
    // PAM fields are named and may come in any order. An empty token means the file ended before
    // ENDHDR and stops the loop. The tuple type is read just to step over its value, as DEPTH
    // gives the channel count.
    for (std::string t = token(in); !t.empty() && t != "ENDHDR"; t = token(in)) {
      if (t == "WIDTH") img.width = std::stoi(token(in));
      else if (t == "HEIGHT") img.height = std::stoi(token(in));
      else if (t == "DEPTH") img.channels = std::stoi(token(in));
      else if (t == "MAXVAL") maxval = std::stoi(token(in));
      else if (t == "TUPLTYPE") token(in);
    }
  } else {
    img.width = std::stoi(token(in));
    img.height = std::stoi(token(in));
    if (kind != '1' && kind != '4') maxval = std::stoi(token(in));
    img.channels = (kind == '3' || kind == '6') ? 3 : 1;
  }
  // Done before the sizes are converted to size_t, where a negative number would turn into a huge
  // allocation.
  if (img.width <= 0 || img.height <= 0 || img.channels <= 0) return Image{};
  const size_t n = size_t(img.width) * size_t(img.height) * size_t(img.channels);
  img.samples.resize(n);
  // Two-byte samples keep their high byte, so 0xABCD becomes 0xAB. Smaller ranges are stretched
  // with integer division: 7 of 15 becomes 7 * 255 / 15 = 119.
  auto scale = [&](uint32_t v) -> uint8_t {
    if (maxval > 255) return uint8_t(v >> 8);
    return uint8_t(v * 255 / uint32_t(maxval));
  };
  if (kind == '4') {
    // Packed rows are padded to whole bytes, so a width of 33 takes 5 bytes. The leftmost pixel is
    // the highest bit, and a set bit is black: pixel 9 is mask 0x40 of byte 1.
    const size_t rowBytes = size_t(img.width + 7) / 8;
    std::vector<uint8_t> row(rowBytes);
    for (int y = 0; y < img.height; ++y) {
      in.read(reinterpret_cast<char*>(row.data()), std::streamsize(rowBytes));
      for (int x = 0; x < img.width; ++x)
        img.samples[size_t(y) * size_t(img.width) + size_t(x)] = (row[size_t(x) / 8] & (0x80 >> (x % 8))) ? 0 : 255;
    }
  } else if (kind >= '4') {
    const size_t bytes = maxval > 255 ? 2 : 1;
    std::vector<uint8_t> raw(n * bytes);
    in.read(reinterpret_cast<char*>(raw.data()), std::streamsize(raw.size()));
    // Two-byte samples are stored with the high byte first.
    for (size_t i = 0; i < n; ++i) img.samples[i] = scale(bytes == 2 ? uint32_t(raw[2 * i] << 8 | raw[2 * i + 1]) : raw[i]);
  } else {
    for (size_t i = 0; i < n; ++i) {
      const uint32_t v = uint32_t(std::stoul(token(in)));
      img.samples[i] = kind == '1' ? (v ? 0 : 255) : scale(v);
    }
  }
  // A binary raster that is too short leaves the stream in a failed state, so a partly filled
  // image isn't returned.
  if (!in) return Image{};
  return img;
}

bool writePam(const std::string& path, const Image& image) {
  std::ofstream out(path, std::ios::binary);
  // Indexed by the channel count, which must be 1 to 4; the empty first entry keeps the index
  // direct.
  static const char* kTypes[] = {"", "GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
  out << "P7\nWIDTH " << image.width << "\nHEIGHT " << image.height << "\nDEPTH " << image.channels
      << "\nMAXVAL 255\nTUPLTYPE " << kTypes[image.channels] << "\nENDHDR\n";
  out.write(reinterpret_cast<const char*>(image.samples.data()), std::streamsize(image.samples.size()));
  return bool(out);
}

Image run(const std::string& command, const Bytes& input, const std::string& inExt, const std::string& outExt) {
  const std::string dir = tempDir();
  const std::string in = dir + "/in" + inExt, out = dir + "/out" + outExt;
  {
    // The inner scope closes the file, which flushes it to disk before the command opens it.
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(input.data()), std::streamsize(input.size()));
  }
  std::string cmd = command;
  replaceAll(cmd, "{in}", in);
  replaceAll(cmd, "{out}", out);
  cmd += " 2>/dev/null";
  Image img;
  // A non-zero exit status leaves the image empty. The output has to be read before the folder is
  // removed.
  if (std::system(cmd.c_str()) == 0) img = readNetpbm(out);
  std::filesystem::remove_all(dir);
  return img;
}

Image fromBitmap(TIEBitmap& bitmap, bool withAlpha) {
  Image img;
  img.width = bitmap.GetWidth();
  img.height = bitmap.GetHeight();
  const bool alpha = withAlpha && bitmap.HasAlphaChannel();
  img.channels = alpha ? 4 : 3;
  img.samples.reserve(size_t(img.width) * size_t(img.height) * size_t(img.channels));
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const TIERGB c = bitmap.GetPixelAsRGB(x, y);
      img.samples.insert(img.samples.end(), {c.r, c.g, c.b});
      if (alpha) img.samples.push_back(bitmap.GetAlpha(x, y));
    }
  return img;
}

Image quantized(TIEBitmap& bitmap, int colours) {
  std::vector<TIERGB> palette(256);
  TIEQuantizer quantizer(&bitmap, palette, colours);
  Image img = fromBitmap(bitmap, false);
  for (size_t i = 0; i < img.samples.size(); i += 3) {
    // TIERGB is initialized in blue, green, red order while the samples are red first, hence the
    // reversed indices. The alpha channel was left out above, which keeps the step at 3.
    const TIERGB c{img.samples[i + 2], img.samples[i + 1], img.samples[i]};
    const TIERGB e = palette[size_t(quantizer.RGBIndex(c))];
    img.samples[i] = e.r, img.samples[i + 1] = e.g, img.samples[i + 2] = e.b;
  }
  return img;
}

Image toRgb(const Image& image) {
  if (image.channels >= 3) return image;
  // Replacing one grey sample by three adds two channels: 1 becomes 3, and 2 becomes 4 with the
  // alpha last.
  Image out{image.width, image.height, image.channels + 2, {}};
  for (size_t i = 0; i < image.samples.size(); i += size_t(image.channels)) {
    const uint8_t g = image.samples[i];
    out.samples.insert(out.samples.end(), {g, g, g});
    if (image.channels == 2) out.samples.push_back(image.samples[i + 1]);
  }
  return out;
}

int maxDifference(const Image& a, const Image& b) {
  if (a.width != b.width || a.height != b.height || a.channels != b.channels || a.samples.size() != b.samples.size())
    return -1;
  int d = 0;
  // The samples are widened to int first, so 10 against 13 gives 3 whichever image is the
  // brighter. Two empty images of equal size give 0.
  for (size_t i = 0; i < a.samples.size(); ++i) d = std::max(d, std::abs(int(a.samples[i]) - int(b.samples[i])));
  return d;
}

}  // namespace oracle
