// vep-bench jpeg FILE [--runs N]: JPEG decode, 1/8 decode and encode, each a whole process against
// libjpeg-turbo's programs doing the same work on the same files, in interleaved runs (default 11):
//   decode          vep-bench decode FILE A.pnm               djpeg -pnm -outfile B.pnm FILE
//   decode_eighth   vep-bench decode FILE A.pnm --scale 8     djpeg -scale 1/8 -pnm -outfile B.pnm FILE
//   encode          vep-bench encode IN.pnm A.jpg --quality 80   cjpeg -quality 80 -outfile B.jpg IN.pnm
//   startup         the decode of an 8 x 8 JPEG: what each process pays besides the pixels
// IN.pnm is djpeg's decode of FILE. The outputs are checked equal afterwards: the PNM files byte for
// byte, the JPEG files through djpeg (their JFIF headers differ in the resolution only). Each side's
// time runs from its process start to its exit and its peak memory is that of its process alone; the
// files are in memory-backed scratch storage where there is some.
//
// vep-bench jpeg --make OUT [--width W --height H]: writes a camera-like JPEG
// (default 6000 x 4000, 24 megapixels; quality 92, 2x1 sampling as many cameras
// use) for runs where no real picture that large is at hand. Its EXIF block of
// 24,000 bytes is a camera's: Make, Model, Orientation 1 and DateTime, an EXIF
// directory with the shooting date and settings and a maker note, and a 160-pixel
// JPEG thumbnail, so that the write-back and the rotation take it as they take
// camera files.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/peers.h"
#include "bench/pictures.h"
#include "imaging/core/ravovirov.h"
#include "imaging/formats/jpegfilt/internal.h"
#include "imaging/io/ioparams.h"
#include "tests/metadata/exifdata_builders.h"

namespace {

namespace jpeg = ie::detail::jpeg;
namespace meta = vep::test::meta;

// The size of the EXIF segment's data, as camera files of that size carry: mostly thumbnail and maker note.
constexpr size_t kExifBytes = 24000;

// A maker note in Fujifilm's layout, which holds its own offsets (from the note's start), so that it
// stays whole wherever a program moves the EXIF block: its signature and the offset of its directory,
// the directory (version, quality, sharpness, white balance), then zeros up to Size bytes.
std::string makerNote(size_t size) {
  std::string note("FUJIFILM\x0c\0\0\0", 12);
  auto put16 = [&](uint32_t v) { note += char(v & 0xFF), note += char(v >> 8 & 0xFF); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  const uint32_t values = 12 + 2 + 4 * 12 + 4;
  put16(4);
  put16(0x0000), put16(7), put32(4), note += "0130";           // version
  put16(0x1000), put16(2), put32(8), put32(values);           // quality, "NORMAL "
  put16(0x1001), put16(3), put32(1), put16(3), put16(0);      // sharpness: normal
  put16(0x1002), put16(3), put32(1), put16(0), put16(0);      // white balance: auto
  put32(0);
  note.append("NORMAL \0", 8);
  note.resize(std::max(size, note.size()), '\0');
  return note;
}

// The EXIF segment's data of a camera picture of Width x Height, with Thumbnail (a JPEG file) in the
// second directory and the maker note taking the room left up to kExifBytes.
std::string exifBlock(int width, int height, const std::string& thumbnail) {
  using E = meta::Entry;
  const std::string date = "2024:05:17 10:20:30";
  // Texts padded with zeros to an even size, as cameras write them, so that every value starts on a word.
  auto text = [](uint16_t tag, std::string value) {
    if (value.size() % 2 == 0) value += '\0';
    return E::ascii(tag, value);
  };
  auto layout = [&](size_t noteSize, uint32_t thumbnailAt) {
    meta::TiffBlock tiff(false);
    meta::Ifd image, exif, first;
    image.entries = {text(0x010F, "FUJIFILM"), text(0x0110, "VEP BENCH 24MP"), E::shorts(0x0112, {1}),
                     E::rationals(0x011A, {{72, 1}}), E::rationals(0x011B, {{72, 1}}), E::shorts(0x0128, {2}),
                     text(0x0131, "vep-bench"), text(0x0132, date), E::shorts(0x0213, {2}), E::pointer(0x8769, 1)};
    image.next = 2;
    exif.entries = {E::rationals(0x829A, {{1, 125}}), E::rationals(0x829D, {{56, 10}}), E::shorts(0x8822, {2}),
                    E::shorts(0x8827, {200}), E::undefined(0x9000, "0232"), text(0x9003, date), text(0x9004, date),
                    E::undefined(0x9101, std::string("\1\2\3\0", 4)), E::shorts(0x9209, {16}),
                    E::rationals(0x920A, {{50, 1}}), E::undefined(0x927C, makerNote(noteSize)),
                    E::undefined(0xA000, "0100"), E::shorts(0xA001, {1}), E::longs(0xA002, {uint32_t(width)}),
                    E::longs(0xA003, {uint32_t(height)})};
    first.entries = {E::shorts(0x0103, {6}), E::rationals(0x011A, {{72, 1}}), E::rationals(0x011B, {{72, 1}}),
                     E::shorts(0x0128, {2}), E::longs(0x0201, {thumbnailAt}),
                     E::longs(0x0202, {uint32_t(thumbnail.size())})};
    tiff.add(image);
    tiff.add(exif);
    tiff.add(first);
    return tiff.bytes();
  };
  // The directories' size does not hang on the values of the offsets: laid out once with the smallest
  // maker note to learn the room left, then with the note filling it (an even size, so that the
  // thumbnail starts on a word) and the thumbnail's offset, right after them.
  const size_t fixed = layout(0, 0).size() - makerNote(0).size();
  const size_t room = kExifBytes - 6 - std::min(thumbnail.size(), kExifBytes - 6);
  const size_t note = std::max(room > fixed ? (room - fixed) & ~size_t(1) : 0, makerNote(0).size());
  const std::string directories = layout(note, uint32_t(fixed + note));
  return std::string("Exif\0\0", 6) + directories + thumbnail;
}

// A photograph-like test picture: smooth light, a few textures of different
// scales and fine sensor-like noise, so that it compresses as camera files do.
int makePicture(const std::string& out, int width, int height, bool quiet = false) {
  TIEBitmap bmp(width, height, ie24RGB);
  uint32_t noise = 12345;
  for (int y = 0; y < height; ++y) {
    auto* row = static_cast<uint8_t*>(bmp.GetScanline(y));
    const double fy = double(y) / height;
    for (int x = 0; x < width; ++x) {
      const double fx = double(x) / width;
      noise = noise * 1664525u + 1013904223u;
      const int grain = int(noise >> 28) - 8;
      const double light = 150 * std::exp(-4 * ((fx - 0.4) * (fx - 0.4) + (fy - 0.3) * (fy - 0.3)));
      const double leaves = 30 * std::sin(x * 0.11 + 3 * std::sin(y * 0.013)) * std::sin(y * 0.07 + x * 0.002);
      const double bark = 18 * std::sin(x * 0.9 + y * 0.05) * (fx > 0.6 ? 1 : 0.2);
      row[3 * x] = IEClampByte(int(40 + light * 0.6 + leaves * 0.3 + bark + grain));
      row[3 * x + 1] = IEClampByte(int(60 + light * 0.9 + leaves + bark * 0.5 + grain));
      row[3 * x + 2] = IEClampByte(int(50 + light + leaves * 0.5 + bark * 0.7 + grain));
    }
  }
  // The thumbnail a camera stores: 160 pixels wide, of the picture's shape.
  TIEBitmap thumb;
  ie::detail::makeExifThumbnail(bmp, thumb, ie::detail::exifThumbnailSizes(width, height).front());
  TMemoryStream thumbnail;
  {
    jpeg::EncodeOptions o;
    o.quality = 90;
    TIEProgressContext progress;
    jpeg::encode(thumbnail, thumb, o, progress);
  }
  const std::string block = exifBlock(width, height, std::string(thumbnail.Bytes().begin(), thumbnail.Bytes().end()));
  std::vector<jpeg::Marker> markers(1);
  markers[0].type = 0xE1;
  markers[0].data.assign(block.begin(), block.end());
  jpeg::EncodeOptions o;
  o.quality = 92;
  o.chromaSubsampling = 0;
  o.markers = markers;
  TFileStream f(out, fmCreate);
  TIEProgressContext progress;
  bool aborted = false;
  progress.AbortFlag = &aborted;
  jpeg::encode(f, bmp, o, progress);
  if (aborted) {
    std::fprintf(stderr, "jpeg: could not write %s\n", out.c_str());
    return 1;
  }
  if (!quiet) std::printf("wrote %s: %dx%d, %lld bytes\n", out.c_str(), width, height, (long long)f.Size());
  return 0;
}

// One comparison: the interleaved runs, their figures, then the check that both wrote the same.
bool compare(const std::string& name, const std::vector<std::string>& ours, const std::vector<std::string>& theirs,
             int runs, const std::function<bool()>& same, vep::bench::PairedRuns& r) {
  vep::bench::InterleavedOptions options;
  options.theirs.warningsExitTwo = true;
  if (!vep::bench::runInterleaved(ours, theirs, runs, r, options)) return false;
  vep::bench::reportPaired(name, theirs.front(), vep::bench::kWholeProcess, r);
  if (same()) return true;
  std::fprintf(stderr, "jpeg: %s: the outputs differ\n", name.c_str());
  return false;
}

int run(const std::vector<std::string>& args) {
  vep::bench::FileOptions options;
  options.passes = 11;
  vep::bench::parseFileOptions(args, options);
  const std::string& file = options.file;
  const std::string& make = options.make;
  if (!make.empty()) return options.width > 0 && options.height > 0 ? makePicture(make, options.width, options.height) : 2;
  if (file.empty()) {
    std::fprintf(stderr, "usage: vep-bench jpeg FILE [--runs N] | --make OUT [--width W --height H]\n");
    return 2;
  }
  jpeg::DecodeResult r;
  {
    TFileStream in(file, fmOpenRead);
    TIEProgressContext progress;
    jpeg::DecodeOptions o;
    o.paramsOnly = true;
    if (!jpeg::decode(in, nullptr, o, progress, r)) {
      std::fprintf(stderr, "jpeg: %s: %s\n", file.c_str(), r.failure.c_str());
      return 1;
    }
  }
  std::printf("# %s: %dx%d (%.1f MP); %s\n", file.c_str(), r.fileWidth, r.fileHeight,
              double(r.fileWidth) * r.fileHeight / 1e6, vep::bench::kWholeProcess);
  vep::bench::figure("decoded_picture_mb", double(r.fileWidth) * r.fileHeight * r.samplesPerPixel / 1048576.0, "MB");

  const std::string ours = vep::bench::benchProgram();
  const std::string a = vep::bench::scratchName("jpeg-ours"), b = vep::bench::scratchName("jpeg-peer");
  const std::string tiny = vep::bench::scratchName("jpeg-tiny") + ".jpg";
  const std::string source = b + ".source.pnm";
  auto sameFiles = [&](const std::string& x, const std::string& y) {
    return [x, y] { return vep::bench::sameContents(x, y); };
  };
  // The JPEG files through djpeg, since their headers may differ where the pixels do not.
  auto samePixels = [&](const std::string& x, const std::string& y) {
    return [x, y] {
      const vep::bench::PeerRun dx = vep::bench::runPeerProcess({"djpeg", "-pnm", "-outfile", x + ".pnm", x});
      const vep::bench::PeerRun dy = vep::bench::runPeerProcess({"djpeg", "-pnm", "-outfile", y + ".pnm", y});
      const bool same = dx.ok && dy.ok && vep::bench::sameContents(x + ".pnm", y + ".pnm");
      std::remove((x + ".pnm").c_str());
      std::remove((y + ".pnm").c_str());
      return same;
    };
  };
  const int runs = options.passes;
  vep::bench::PairedRuns start, full, eighth, encode;
  bool ok = makePicture(tiny, 8, 8, true) == 0;
  ok = ok && compare("startup", {ours, "decode", tiny, a + ".pnm"}, {"djpeg", "-pnm", "-outfile", b + ".pnm", tiny},
                     runs, sameFiles(a + ".pnm", b + ".pnm"), start);
  ok = ok && compare("decode", {ours, "decode", file, a + ".pnm"}, {"djpeg", "-pnm", "-outfile", b + ".pnm", file},
                     runs, sameFiles(a + ".pnm", b + ".pnm"), full);
  ok = ok && vep::bench::runPeerProcess({"djpeg", "-pnm", "-outfile", source, file}).ok;
  ok = ok && compare("decode_eighth", {ours, "decode", file, a + ".pnm", "--scale", "8"},
                     {"djpeg", "-scale", "1/8", "-pnm", "-outfile", b + ".pnm", file}, runs,
                     sameFiles(a + ".pnm", b + ".pnm"), eighth);
  ok = ok && compare("encode", {ours, "encode", source, a + ".jpg", "--quality", "80"},
                     {"cjpeg", "-quality", "80", "-outfile", b + ".jpg", source}, runs, samePixels(a + ".jpg", b + ".jpg"),
                     encode);
  for (const std::string& f : {a + ".pnm", b + ".pnm", a + ".jpg", b + ".jpg", source, tiny}) std::remove(f.c_str());
  return ok ? 0 : 1;
}

}  // namespace

VEP_BENCH("jpeg", "FILE [--runs N] | --make OUT [--width W --height H]", run);
