// The DICOM reader: files built byte by byte, then re-encoded by dcmtk into
// every byte order and compression the reader takes, with dcmtk's own
// renderers and dcmdump as oracles; the window and rescale rules; damaged
// and hostile files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "imaging/formats/iedicom/internal.h"
#include "imaging/io/ioparams.h"
#include "tests/imaging/formats/netpbm_oracle.h"
#include "tests/support/failures.h"

namespace {

namespace dicom = ie::detail::dicom;
using Bytes = std::vector<uint8_t>;

using Outcome = vep::test::EntryOutcome;

// Wraps the bytes in a stream and runs the reader through runEntry, so that an abort comes back as
// an Outcome with its failure text instead of ending the test. Parameters and bitmap are filled in
// place and can be checked afterwards.
Outcome readDicom(const Bytes& file, TIEBitmap& bmp, TIOParamsVals& params, bool paramsOnly = false) {
  TBytesStream s(file.data(), int64_t(file.size()));
  return vep::test::runEntry([&](TIEProgressContext& progress) { IEReadDICOM(s, params, &bmp, progress, paramsOnly); });
}

// Explicit VR little endian (or implicit, without a VR) elements.
class DicomBytes {
 public:
  // The preamble is 128 zero bytes followed by the mark DICM. Without it the first element starts
  // at offset 0.
  explicit DicomBytes(bool preamble = true, bool implicitVR = false) : implicit_(implicitVR) {
    if (preamble) {
      b_.assign(128, 0);
      b_.insert(b_.end(), {'D', 'I', 'C', 'M'});
    }
  }
  DicomBytes& element(uint16_t g, uint16_t e, const char* vr, const Bytes& value) {
    put16(g);
    put16(e);
    // In explicit form these VRs carry two reserved bytes and a 32-bit length; the others written
    // here have a 16-bit length right after the VR. A wrong choice would shift every element that
    // follows.
    const bool longLength = std::strcmp(vr, "OB") == 0 || std::strcmp(vr, "OW") == 0 || std::strcmp(vr, "SQ") == 0 ||
                            std::strcmp(vr, "UN") == 0 || std::strcmp(vr, "UT") == 0;
    // Group 2, the meta header, stays explicit even when the rest of the file is implicit, so
    // implicit_ does not apply to it.
    if (implicit_ && g != 2) {
      put32(uint32_t(value.size()));
    } else if (longLength) {
      b_.insert(b_.end(), {uint8_t(vr[0]), uint8_t(vr[1]), 0, 0});
      put32(uint32_t(value.size()));
    } else {
      b_.insert(b_.end(), {uint8_t(vr[0]), uint8_t(vr[1])});
      // The short form holds lengths up to 65535, so a longer value needs one of the long-form VRs
      // above.
      put16(uint16_t(value.size()));
    }
    b_.insert(b_.end(), value.begin(), value.end());
    return *this;
  }
  DicomBytes& text(uint16_t g, uint16_t e, const char* vr, std::string s) {
    // DICOM values have an even length. UIDs are padded with a null byte, other text with a blank:
    // "1.2.3" takes 6 bytes and ends in a null.
    if (s.size() % 2) s.push_back(std::strcmp(vr, "UI") == 0 ? '\0' : ' ');
    return element(g, e, vr, Bytes(s.begin(), s.end()));
  }
  DicomBytes& us(uint16_t g, uint16_t e, uint16_t v) { return element(g, e, "US", {uint8_t(v), uint8_t(v >> 8)}); }
  // The comma operator drops the iterator that insert returns and hands back the builder, which
  // keeps calls chainable.
  DicomBytes& raw(const Bytes& v) { return b_.insert(b_.end(), v.begin(), v.end()), *this; }
  DicomBytes& put16(uint16_t v) { return raw({uint8_t(v), uint8_t(v >> 8)}); }
  // Low half first, and put16 in turn writes its low byte first, so 0xFFFFFFFF or a length comes
  // out little endian.
  DicomBytes& put32(uint32_t v) { return put16(uint16_t(v)).put16(uint16_t(v >> 16)); }
  // Meta header and the pixel module of a grey or RGB image.
  DicomBytes& image(const char* syntax, int w, int h, int bits, int samples = 1, int frames = 1, int pixelRep = 0,
                    const char* photometric = nullptr) {
    // Elements are written in ascending tag order, as DICOM requires. The pixel data is left to
    // the caller, who appends it last and can slip in further elements of group 0x28 before it.
    text(2, 0x10, "UI", syntax);
    text(8, 0x16, "UI", "1.2.840.10008.5.1.4.1.1.7");
    text(8, 0x18, "UI", "1.2.3.4.5.6.7");
    text(8, 0x60, "CS", "OT");
    text(0x10, 0x10, "PN", "Doe^Jane");
    us(0x28, 2, uint16_t(samples));
    // An explicit photometric text wins; otherwise three samples mean RGB and one means
    // MONOCHROME2.
    text(0x28, 4, "CS", photometric ? photometric : samples == 3 ? "RGB" : "MONOCHROME2");
    // Planar configuration 0 stores the colours pixel by pixel, which is the order samples()
    // produces.
    if (samples == 3) us(0x28, 6, 0);
    if (frames > 1) text(0x28, 8, "IS", std::to_string(frames));
    us(0x28, 0x10, uint16_t(h));
    us(0x28, 0x11, uint16_t(w));
    // Bits allocated, bits stored and high bit have to agree. For 12 bits they come out as 16, 12
    // and 11; for 8 bits as 8, 8 and 7.
    us(0x28, 0x100, uint16_t(bits > 8 ? 16 : 8));
    us(0x28, 0x101, uint16_t(bits));
    us(0x28, 0x102, uint16_t(bits - 1));
    return us(0x28, 0x103, uint16_t(pixelRep));
  }
  // Returns a copy, so the result outlives a builder that was only a temporary in a chain of
  // calls.
  Bytes bytes() const { return b_; }

 private:
  bool implicit_;
  Bytes b_;
};

constexpr const char* kExplicitLE = "1.2.840.10008.1.2.1";
constexpr const char* kImplicitLE = "1.2.840.10008.1.2";

// Samples with a full range and no symmetry; 16-bit ones use 12 bits.
Bytes samples(int w, int h, int bits, int channels, int frames = 1) {
  Bytes out;
  for (int f = 0; f < frames; ++f)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < channels; ++c) {
          // Steps of different size for column, row, channel and frame make swapped axes, channels
          // or frames show up as differences. At x = 1 with the rest 0 the value is 997 for 12
          // bits, and 997 % 256 = 229 for 8 bits.
          const int v = (x * 997 + y * 331 + c * 71 + f * 53) % (bits > 8 ? 4096 : 256);
          out.push_back(uint8_t(v));
          if (bits > 8) out.push_back(uint8_t(v >> 8));
        }
  // Both ends of the range present.
  out[0] = 0;
  // The first 16-bit sample needs both of its bytes cleared to be 0.
  if (bits > 8) out[1] = 0;
  out[out.size() - 1] = bits > 8 ? 0x0F : 255;
  // Low byte 0xFF below the high byte 0x0F makes the last sample 4095, the 12-bit maximum. With 0
  // and the maximum present, a stretch from minimum to maximum covers the same range in every
  // picture.
  if (bits > 8) out[out.size() - 2] = 0xFF;
  return out;
}

Bytes rawFile(int w, int h, int bits, int channels, int frames = 1) {
  const Bytes px = samples(w, h, bits, channels, frames);
  // Uncompressed explicit little-endian file, the common starting point for the dcmtk conversions.
  // 16-bit samples go out as OW, 8-bit ones as OB.
  return DicomBytes().image(kExplicitLE, w, h, bits, channels, frames).element(0x7FE0, 0x10, bits > 8 ? "OW" : "OB", px).bytes();
}

Bytes readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // A file that cannot be opened yields no bytes, which callers see as an empty result.
  return Bytes(std::istreambuf_iterator<char>(f), {});
}
void writeFile(const std::string& path, const Bytes& b) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Runs a dcmtk converter on Input; empty when it fails.
Bytes dcmtk(const std::string& options, const Bytes& input) {
  // Options holds the program name and its flags, since the command line begins with it. The
  // output is read into memory before the directory is removed.
  const std::string dir = oracle::tempDir();
  writeFile(dir + "/in.dcm", input);
  const std::string cmd = options + " '" + dir + "/in.dcm' '" + dir + "/out.dcm' >/dev/null 2>&1";
  Bytes out;
  if (std::system(cmd.c_str()) == 0) out = readFile(dir + "/out.dcm");
  std::filesystem::remove_all(dir);
  return out;
}

// Our pixels at 8 bits, as dcm2pnm writes them.
oracle::Image ours8(TIEBitmap& bmp) {
  // 24-bit RGB bitmaps give three channels, other pixel formats one.
  oracle::Image img{bmp.GetWidth(), bmp.GetHeight(), bmp.GetPixelFormat() == ie24RGB ? 3 : 1, {}};
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      if (img.channels == 3) {
        const TIERGB c = bmp.GetPixelRGB(x, y);
        img.samples.insert(img.samples.end(), {c.r, c.g, c.b});
      } else {
        // 16-bit grey is reduced to its high byte without rounding: 0x80FF becomes 0x80. The grey
        // comparisons therefore allow a difference of at least 1.
        img.samples.push_back(bmp.GetPixelFormat() == ie16g ? uint8_t(bmp.GetPixel16(x, y) >> 8) : bmp.GetPixel8(x, y));
      }
    }
  return img;
}

// The other converters used below belong to the same toolkit, so these two stand for the whole
// installation.
bool haveDcmtk() { return oracle::have("dcmconv") && oracle::have("dcmj2pnm"); }

TEST(DicomOracle, EveryTransferSyntaxMatchesDcmtksRendering) {
  if (!haveDcmtk()) GTEST_SKIP() << "dcmtk is not installed";
  // Tolerance is the largest difference allowed in an 8-bit sample: 0 for losslessly stored RGB, 1
  // for grey that passes through scaling, and 2 or 3 for lossy baseline JPEG. The rows called
  // 16-bit store 12 bits in 16.
  const struct {
    const char* name;
    int bits, channels;
    const char* convert;  // dcmtk command making the file from the explicit little-endian one
    int tolerance;
  } kCases[] = {
      {"16-bit explicit LE", 12, 1, "", 1},
      {"16-bit implicit LE", 12, 1, "dcmconv +ti", 1},
      {"16-bit explicit BE", 12, 1, "dcmconv +tb", 1},
      {"8-bit explicit BE", 8, 1, "dcmconv +tb", 1},
      {"RGB implicit", 8, 3, "dcmconv +ti", 0},
      {"16-bit RLE", 12, 1, "dcmcrle", 1},
      {"8-bit RLE", 8, 1, "dcmcrle", 1},
      {"RGB RLE", 8, 3, "dcmcrle", 0},
      {"16-bit lossless SV1", 12, 1, "dcmcjpeg +e1", 1},
      {"16-bit lossless SV7", 12, 1, "dcmcjpeg +el +sv 7", 1},
      {"16-bit lossless SV4 point transform 2", 12, 1, "dcmcjpeg +el +sv 4 +pt 2", 1},
      {"8-bit lossless SV5", 8, 1, "dcmcjpeg +el +sv 5", 1},
      {"RGB lossless SV6", 8, 3, "dcmcjpeg +el +sv 6", 0},
      {"8-bit baseline JPEG", 8, 1, "dcmcjpeg +eb", 2},
      {"RGB baseline JPEG", 8, 3, "dcmcjpeg +eb", 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes base = rawFile(37, 23, c.bits, c.channels);
    // An empty command means the uncompressed file itself is the case, with no conversion.
    const Bytes file = *c.convert ? dcmtk(c.convert, base) : base;
    // An empty file here means that the converter failed, not the reader.
    ASSERT_FALSE(file.empty());
    TIEBitmap bmp;
    TIOParamsVals p(nullptr);
    const Outcome o = readDicom(file, bmp, p);
    ASSERT_FALSE(o.aborted) << o.failure;
    EXPECT_EQ(p.Width, 37);
    // The reader reports the bits stored, 12 for the rows called 16-bit, and not the 16 bits
    // allocated.
    EXPECT_EQ(p.BitsPerSample, c.bits);
    // The option +Wm makes dcmtk compute its window from the smallest and largest sample, and +op
    // writes a binary 8-bit picture. The extension has to follow the channel count: PPM for
    // colour, PGM for grey.
    const oracle::Image theirs =
        oracle::run("dcmj2pnm +Wm +op '{in}' '{out}'", file, ".dcm", c.channels == 3 ? ".ppm" : ".pgm");
    ASSERT_FALSE(theirs.empty());
    // Both sides are brought to RGB first, so the channel counts match.
    const int diff = oracle::maxDifference(oracle::toRgb(ours8(bmp)), oracle::toRgb(theirs));
    // A negative result would slip through the tolerance check below, so it is ruled out first.
    EXPECT_GE(diff, 0);
    EXPECT_LE(diff, c.tolerance);
  }
}

TEST(DicomOracle, FramesOfMultiFrameFilesWithAndWithoutOffsetTable) {
  if (!haveDcmtk()) GTEST_SKIP() << "dcmtk is not installed";
  const Bytes base = rawFile(19, 11, 12, 1, 3);
  // The option -ot leaves the offset table empty, so the reader has to find the frames from the
  // fragments alone.
  for (const char* convert : {"", "dcmcrle", "dcmcrle -ot", "dcmcjpeg +e1", "dcmcjpeg +e1 -ot"}) {
    SCOPED_TRACE(convert);
    const Bytes file = *convert ? dcmtk(convert, base) : base;
    ASSERT_FALSE(file.empty());
    // Index 7 lies past the last of three frames and has to come back as 2, the last one.
    for (int frame : {1, 2, 7}) {
      SCOPED_TRACE(frame);
      TIEBitmap bmp;
      TIOParamsVals p(nullptr);
      p.ImageIndex = frame;
      const Outcome o = readDicom(file, bmp, p);
      ASSERT_FALSE(o.aborted) << o.failure;
      EXPECT_EQ(p.ImageCount, 3);
      EXPECT_EQ(p.ImageIndex, std::min(frame, 2));
      // dcmj2pnm counts frames from 1 while ImageIndex counts from 0. Asking for 7 gives index 2
      // here and +F 3 there.
      const oracle::Image theirs = oracle::run("dcmj2pnm +Wm +op +F " + std::to_string(std::min(frame, 2) + 1) + " '{in}' '{out}'",
                                               file, ".dcm", ".pgm");
      EXPECT_LE(oracle::maxDifference(ours8(bmp), theirs), 1);
    }
  }
}

TEST(DicomOracle, JpegTwoThousandFromOpenJpeg) {
  if (!oracle::have("opj_compress")) GTEST_SKIP() << "OpenJPEG's tools are not installed";
  const std::string dir = oracle::tempDir();
  oracle::Image pgm{29, 13, 1, {}};
  // The value wraps at 256: sample 37 is 259 % 256 = 3, which gives sharp edges among the ramps.
  for (int i = 0; i < 29 * 13; ++i) pgm.samples.push_back(uint8_t(i * 7 % 256));
  // With 0 and 255 both present, a stretch from minimum to maximum leaves 8-bit samples as they
  // are. The exact comparison at the end relies on that.
  pgm.samples[0] = 0;
  pgm.samples[1] = 255;
  {
    // The inner block closes the stream, and so flushes the file, before opj_compress opens it.
    std::ofstream f(dir + "/g.pgm", std::ios::binary);
    f << "P5\n29 13\n255\n";
    f.write(reinterpret_cast<const char*>(pgm.samples.data()), std::streamsize(pgm.samples.size()));
  }
  // Without a rate option opj_compress works losslessly, so the decoded picture can be held to a
  // difference of 0.
  ASSERT_EQ(std::system(("opj_compress -n 3 -i '" + dir + "/g.pgm' -o '" + dir + "/g.j2k' >/dev/null 2>&1").c_str()), 0);
  Bytes codestream = readFile(dir + "/g.j2k");
  std::filesystem::remove_all(dir);
  // A fragment needs an even length; the padding byte follows the end of the codestream.
  if (codestream.size() % 2) codestream.push_back(0);
  DicomBytes d;
  d.image("1.2.840.10008.1.2.4.91", 29, 13, 8);
  // Pixel data of undefined length marks encapsulated data: a run of items instead of plain
  // samples.
  d.put16(0x7FE0).put16(0x10).raw({'O', 'B', 0, 0}).put32(0xFFFFFFFF);
  // The first item is the offset table, left empty here. The second holds the whole codestream as
  // one fragment, and the sequence delimiter closes the list.
  d.put16(0xFFFE).put16(0xE000).put32(0);
  d.put16(0xFFFE).put16(0xE000).put32(uint32_t(codestream.size())).raw(codestream);
  d.put16(0xFFFE).put16(0xE0DD).put32(0);
  TIEBitmap bmp;
  TIOParamsVals p(nullptr);
  const Outcome o = readDicom(d.bytes(), bmp, p);
  ASSERT_FALSE(o.aborted) << o.failure;
  EXPECT_EQ(oracle::maxDifference(oracle::toRgb(ours8(bmp)), oracle::toRgb(pgm)), 0);
}

TEST(DicomOracle, DcmdumpListsOurElements) {
  if (!oracle::have("dcmdump")) GTEST_SKIP() << "dcmtk is not installed";
  // A file with a sequence of two items, one of undefined length.
  DicomBytes d;
  d.image(kExplicitLE, 4, 2, 8);
  d.put16(0x0008).put16(0x1140).raw({'S', 'Q', 0, 0}).put32(0xFFFFFFFF);
  // This item has an undefined length and ends only at its own delimiter, FFFE,E00D; the next one
  // states its length and has no delimiter.
  d.put16(0xFFFE).put16(0xE000).put32(0xFFFFFFFF);
  d.text(0x0008, 0x1150, "UI", "1.2.3");
  d.put16(0xFFFE).put16(0xE00D).put32(0);
  d.put16(0xFFFE).put16(0xE000).put32(16);
  d.text(0x0008, 0x1155, "UI", "1.2.4.5");
  d.put16(0xFFFE).put16(0xE0DD).put32(0);
  d.element(0x7FE0, 0x10, "OB", samples(4, 2, 8, 1));
  const Bytes file = d.bytes();
  TIEBitmap bmp;
  TIOParamsVals p(nullptr);
  ASSERT_FALSE(readDicom(file, bmp, p).aborted);
  std::set<std::string> ours;
  for (int i = 0; i < p.DICOMTags.Count(); ++i) {
    const auto& t = p.DICOMTags.GetTag(i);
    char tag[16];
    // Lower-case hex with four digits on each side matches the way dcmdump prints tags, so both
    // sets compare as text.
    std::snprintf(tag, sizeof tag, "%04x,%04x", t.Group, t.Element);
    // Items and delimiters carry structure and no values, so they are left out here and in the
    // dcmdump set alike.
    if (t.Group != 0xFFFE) ours.insert(tag);
  }
  const std::string dir = oracle::tempDir();
  writeFile(dir + "/f.dcm", file);
  ASSERT_EQ(std::system(("dcmdump '" + dir + "/f.dcm' > '" + dir + "/dump.txt' 2>/dev/null").c_str()), 0);
  const Bytes dump = readFile(dir + "/dump.txt");
  std::filesystem::remove_all(dir);
  std::set<std::string> theirs;
  const std::string text(dump.begin(), dump.end());
  // Lines "(gggg,eeee) VR ..." (some start with blanks inside sequences).
  for (size_t at = text.find('('); at != std::string::npos; at = text.find('(', at + 1)) {
    // In "(gggg,eeee) " the comma sits at offset 5 and the closing bracket at 10. Other brackets
    // in the dump, such as those in remarks about empty values, fail this test.
    if (at + 12 > text.size() || text[at + 5] != ',' || text[at + 10] != ')') continue;
    const std::string tag = text.substr(at + 1, 9);
    // A tag counts only at the start of the text or after a blank or line break, which passes over
    // brackets inside a word.
    if (tag.rfind("fffe", 0) != 0 && (at == 0 || text[at - 1] == ' ' || text[at - 1] == '\n')) theirs.insert(tag);
  }
  // Sets compare which tags occur, not their order or how often they do.
  EXPECT_EQ(ours, theirs);
  EXPECT_TRUE(ours.count("0008,1155"));
  EXPECT_EQ(p.Width, 4) << "elements inside the sequence do not describe the image";
}

TEST(DicomReader, LayoutsAndValues) {
  // Without preamble, implicit VR: the elements start at byte 0.
  {
    const Bytes px = samples(5, 3, 8, 1);
    // Even here the transfer syntax element in group 2 is written with its VR, so the reader has
    // to switch to implicit after it.
    const Bytes file = DicomBytes(false, true).image(kImplicitLE, 5, 3, 8).element(0x7FE0, 0x10, "OB", px).bytes();
    TIEBitmap bmp;
    TIOParamsVals p(nullptr);
    const Outcome o = readDicom(file, bmp, p);
    ASSERT_FALSE(o.aborted) << o.failure;
    EXPECT_EQ(bmp.GetPixel8(1, 0), px[1]);
    EXPECT_GT(p.DICOMTags.Count(), 10);
    TBytesStream probe(file.data(), int64_t(file.size()));
    // The probe turns this file down although the reader has just read it; the file with a
    // preamble is recognised.
    EXPECT_FALSE(IEIsDICOM(probe));
    const Bytes withPreamble = rawFile(5, 3, 8, 1);
    TBytesStream probe2(withPreamble.data(), int64_t(withPreamble.size()));
    EXPECT_TRUE(IEIsDICOM(probe2));
    // Probing leaves the stream at the start, so a reader can follow on the same stream.
    EXPECT_EQ(probe2.Position(), 0);
  }
  // Parameters only: the elements up to the pixel data, no pixels.
  {
    TIEBitmap bmp;
    TIOParamsVals p(nullptr);
    ASSERT_FALSE(readDicom(rawFile(6, 4, 12, 1, 2), bmp, p, true).aborted);
    EXPECT_TRUE(bmp.IsEmpty());
    EXPECT_EQ(p.Height, 4);
    EXPECT_EQ(p.ImageCount, 2);
    bool found = false;
    for (int i = 0; i < p.DICOMTags.Count(); ++i) {
      const auto& t = p.DICOMTags.GetTag(i);
      if (t.Group == 0x10 && t.Element == 0x10) {
        found = true;
        // "Doe^Jane" has eight characters, already even, so no padding blank shows up in the
        // value.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.Data()), size_t(t.DataLength)), "Doe^Jane");
        EXPECT_EQ(std::string(t.VR, 2), "PN");
      }
    }
    EXPECT_TRUE(found);
  }
  // Number of frames "0" counts as one; a value running past the end is listed empty.
  {
    DicomBytes d;
    d.image(kExplicitLE, 2, 1, 8).text(0x28, 8, "IS", "0").element(0x7FE0, 0x10, "OB", {10, 20});
    TIEBitmap bmp;
    TIOParamsVals p(nullptr);
    ASSERT_FALSE(readDicom(d.bytes(), bmp, p).aborted) << dicom::lastFailure();
    EXPECT_EQ(p.ImageCount, 1);
    DicomBytes cut;
    // The element claims 400 bytes and only two follow.
    cut.image(kExplicitLE, 2, 1, 8).put16(0x0010).put16(0x4000).raw({'L', 'T'}).put16(400).raw({'a', 'b'});
    TIOParamsVals p2(nullptr);
    // The outcome is not checked, as this file has no pixel data either. What counts is that the
    // tags read so far are listed.
    readDicom(cut.bytes(), bmp, p2);
    const auto& last = p2.DICOMTags.GetTag(p2.DICOMTags.Count() - 1);
    EXPECT_EQ(last.Element, 0x4000);
    EXPECT_EQ(last.Data(), nullptr);
  }
}

// 16-bit samples of one row, through the reader with the given pixel module extras.
std::vector<uint16_t> windowed(const std::vector<int16_t>& values, int pixelRep, const std::vector<std::pair<uint16_t, std::string>>& decimals,
                               const char* photometric = "MONOCHROME2") {
  Bytes px;
  // Two's complement, low byte first: -1000 is 0xFC18 and is written as 18 FC.
  for (int16_t v : values) px.insert(px.end(), {uint8_t(v), uint8_t(uint16_t(v) >> 8)});
  DicomBytes d;
  // One row, one column for each value, and all 16 bits declared as stored. With pixelRep 1 the
  // samples are signed, with 0 unsigned.
  d.image(kExplicitLE, int(values.size()), 1, 16, 1, 1, pixelRep, photometric);
  // The keys are element numbers in group 0x28: 0x1050 window centre, 0x1051 window width, 0x1052
  // rescale intercept, 0x1053 rescale slope.
  for (const auto& [element, text] : decimals) d.text(0x28, element, "DS", text);
  d.element(0x7FE0, 0x10, "OW", px);
  TIEBitmap bmp;
  TIOParamsVals p(nullptr);
  const Outcome o = readDicom(d.bytes(), bmp, p);
  EXPECT_FALSE(o.aborted) << o.failure;
  std::vector<uint16_t> out;
  for (int x = 0; x < bmp.GetWidth(); ++x) out.push_back(bmp.GetPixel16(x, 0));
  return out;
}

TEST(DicomReader, RescaleWindowAndInversion) {
  // CT: centre 40, width 400 on Hounsfield units.
  const std::vector<uint16_t> ct = windowed({-1000, -160, 40, 240, 1000}, 1, {{0x1050, "40"}, {0x1051, "400\\350"}});
  // The window runs from 40 - 200 = -160 to 40 + 200 = 240. Values at or below its lower end turn
  // black, those at or above its upper end white.
  EXPECT_EQ(ct[0], 0);
  EXPECT_EQ(ct[1], 0);
  // The margin leaves room for the half-unit shifts in DICOM's window formula: (40 - 39.5) / 399 +
  // 0.5 gives about 32850 of 65535, 82 above the plain middle.
  EXPECT_NEAR(ct[2], 32768, 200);
  EXPECT_EQ(ct[3], 65535);
  EXPECT_EQ(ct[4], 65535);
  // Rescaled to negatives: lifted by the image minimum, then stretched.
  EXPECT_EQ(windowed({0, 100, 200}, 0, {{0x1052, "-100"}}), (std::vector<uint16_t>{0, 32767, 65535}));
  // Centre 0 switches windowing off.
  EXPECT_EQ(windowed({10, 20, 30}, 0, {{0x1050, "0"}, {0x1051, "10"}}), (std::vector<uint16_t>{0, 32767, 65535}));
  // A slope that would overflow any integer: clamped, still ordered.
  const std::vector<uint16_t> huge = windowed({1, 2, 3}, 0, {{0x1053, "1e300"}});
  // Only the two ends are pinned down; the middle value is left open.
  EXPECT_EQ(huge.front(), 0);
  EXPECT_EQ(huge.back(), 65535);
  // A slope element that is empty or no number scales nothing: the picture is not turned negative.
  EXPECT_EQ(windowed({0, 100, 200}, 0, {{0x1053, ""}}), (std::vector<uint16_t>{0, 32767, 65535}));
  EXPECT_EQ(windowed({0, 100, 200}, 0, {{0x1053, "n/a"}}), (std::vector<uint16_t>{0, 32767, 65535}));
  // One value throughout keeps it.
  EXPECT_EQ(windowed({7, 7}, 0, {}), (std::vector<uint16_t>{7, 7}));
  // MONOCHROME1, with a trailing blank, shows inverted.
  EXPECT_EQ(windowed({0, 4095}, 0, {}, "MONOCHROME1 "), (std::vector<uint16_t>{65535, 0}));
  // Twelve bits stored, signed: the bits above the twelfth are not part of the value.
  EXPECT_EQ(windowed({int16_t(0x7FFF), int16_t(0xF000)}, 1, {}), (std::vector<uint16_t>{65535, 0}));
  // Only the text before the backslash counts, since it separates multiple values. The second
  // argument is the fallback, returned below for a value of blanks alone.
  EXPECT_EQ(dicom::IEDICOMParseDecimal("12.5\\3", -1), 12.5);
  EXPECT_EQ(dicom::IEDICOMParseDecimal(" ", -1), -1);
}

TEST(DicomReader, DamagedFilesAbortWithTheirReason) {
  // Builds a compressed file around one fragment. The pieces of table are joined into the offset
  // table item, so {} gives an empty table and four zero bytes give one entry with offset 0.
  auto encapsulated = [](const char* syntax, const std::vector<Bytes>& table, const Bytes& fragment, int w = 4, int h = 2,
                         int bits = 8, int frames = 1) {
    DicomBytes d;
    d.image(syntax, w, h, bits, 1, frames);
    d.put16(0x7FE0).put16(0x10).raw({'O', 'B', 0, 0}).put32(0xFFFFFFFF);
    Bytes t;
    for (const Bytes& e : table) t.insert(t.end(), e.begin(), e.end());
    d.put16(0xFFFE).put16(0xE000).put32(uint32_t(t.size())).raw(t);
    d.put16(0xFFFE).put16(0xE000).put32(uint32_t(fragment.size())).raw(fragment);
    return d.put16(0xFFFE).put16(0xE0DD).put32(0).bytes();
  };
  // An RLE header has 64 bytes of little-endian 32-bit numbers: the segment count, then the
  // segment offsets. This one announces one segment starting at 64, right behind the header.
  Bytes rleHeader(64, 0);
  rleHeader[0] = 1;
  rleHeader[4] = 64;
  Bytes rlePastEnd = rleHeader;
  // Offset 200 points beyond the fragment, which is only the 64-byte header.
  rlePastEnd[4] = 200;
  // A lossless JPEG whose frame says 9 x 9 where the module says 4 x 2.
  const Bytes sof = {0xFF, 0xD8, 0xFF, 0xC3, 0, 11, 8, 0, 9, 0, 9, 1, 1, 0x11, 0, 0xFF, 0xD9,
                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // 8 x 8 samples of two bytes make 128 bytes of pixel data. The first case cuts 20 off the end,
  // and the limit check at the bottom uses the file whole.
  const Bytes raw16 = rawFile(8, 8, 12, 1);
  // Reason is a part of the expected failure text, and index the frame asked for. Only the offset
  // table case needs index 1: its table has one entry for two frames. The 16-bit RLE case fails
  // because such samples need two segments, one for each byte.
  const struct {
    const char* name;
    Bytes file;
    const char* reason;
    int index = 0;
  } kBad[] = {
      {"uncompressed data cut short", Bytes(raw16.begin(), raw16.end() - 20), "does not fit"},
      {"a frame beyond the offset table", encapsulated("1.2.840.10008.1.2.5", {{0, 0, 0, 0}}, rleHeader, 4, 2, 8, 2),
       "beyond the 1 entries", 1},
      {"16-bit RLE with one segment", encapsulated("1.2.840.10008.1.2.5", {}, rleHeader, 4, 2, 16), "1 RLE segments where 2"},
      {"RLE segment past its fragment", encapsulated("1.2.840.10008.1.2.5", {}, rlePastEnd), "outside its"},
      {"JPEG-LS", encapsulated("1.2.840.10008.1.2.4.80", {}, Bytes(40, 0)), "are not read"},
      {"12-bit extended JPEG", encapsulated("1.2.840.10008.1.2.4.51", {}, Bytes(40, 0)), "are not read"},
      {"lossless frame of another size", encapsulated("1.2.840.10008.1.2.4.70", {}, sof), "where 4x2"},
      {"bits allocated 1", DicomBytes().image(kExplicitLE, 8, 1, 8).us(0x28, 0x100, 1).element(0x7FE0, 0x10, "OB", {0, 0}).bytes(), "bits allocated"},
      {"no pixel data", DicomBytes().image(kExplicitLE, 8, 1, 8).bytes(), "no pixel data"},
  };
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.name);
    TIEBitmap bmp;
    TIOParamsVals p(nullptr);
    p.ImageIndex = c.index;
    const Outcome o = readDicom(c.file, bmp, p);
    EXPECT_TRUE(o.aborted);
    // Matching the reason shows that the file failed at the intended check and not at an earlier
    // one.
    EXPECT_NE(o.failure.find(c.reason), std::string::npos) << o.failure;
  }
  const int64_t saved = ie::maxDecodePixels;
  // The limit is a global. 63 is one less than the 8 x 8 = 64 pixels of the file, so the intact
  // picture is just too large.
  ie::maxDecodePixels = 63;
  TIEBitmap bmp;
  TIOParamsVals p(nullptr);
  const Outcome o = readDicom(raw16, bmp, p);
  // Restored before anything is checked, so that later tests in the same process see the usual
  // limit.
  ie::maxDecodePixels = saved;
  EXPECT_TRUE(o.aborted);
  EXPECT_NE(o.failure.find("limit"), std::string::npos) << o.failure;
}

}  // namespace
