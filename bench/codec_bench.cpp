// Command-line checks of the image codecs, so that any file can be compared
// with an independent decoder or encoder:
//
// vep-bench decode FILE OUT [--scale 1|2|4|8] [--apply-icc]: loads FILE
// (format found by its content) and writes its pixels as a PAM file
// (GRAYSCALE, RGB or RGB_ALPHA, 8 or 16 bits as the bitmap holds them), or as
// a PNM file (P5 grey, P6 colour) when OUT ends in .pnm, .ppm or .pgm, as
// djpeg -pnm, bmptopnm and ImageMagick write; prints the detected format, the
// size and the pixel format. JPEG, BMP and PNM files are decoded from the file
// into the bitmap's rows, and every output is written from those rows, so that
// the command is a whole-process peer of those programs. --apply-icc converts the
// colours through the file's embedded ICC profile to sRGB (the library's
// IEApplyICC), as lcms2's jpgicc and tificc or ImageMagick's -profile do.
// vep-bench encode IN OUT [--quality N]: saves the pixels of a PAM or PNM file
// through the writer chosen by OUT's extension (a JPEG straight to the file,
// as cjpeg writes it).
// Photoshop, DICOM and HD Photo files (psd, wdp, hdp, jxr for encode; --quality
// is HD Photo's QP there) are timed beside their peers (special_bench.cpp).
// vep-bench encode IN OUT.ps|.eps|.pdf [COMPRESSION]: writes a one-page
// PostScript or PDF document (COMPRESSION as the record's PSCompression or
// PDFCompression number, or none, rle, g4, g3, dct, lzw) and prints the
// page's milliseconds (best of three, one thread) beside the bare codec of
// that mode on the same rows; for PostScript RunLength also netpbm's pnmtops
// on the same file when it is installed. A BLACKANDWHITE PAM gives a one-bit
// page, any other a colour page.
//
// Both commands fail with the codec's error text and exit code 1. The codecs
// are called directly, not through the I/O component, so that each is measured
// bare: PNG, GIF, JPEG 2000 and TIFF are recognised by their probes (GIF
// by its signature), a JPEG by its start-of-image marker, then BMP ("BM"),
// icons and cursors, DCX, PCX (0x0A and a version up to 5), PNM and TGA by
// their probes and WBMP by the extension; the writer follows the extension
// (png, gif, jp2, j2k/j2c/jpc, tif/tiff (LZW), a JPEG one, bmp, ico, pcx,
// dcx, pbm/pgm/ppm/pnm, wbmp, tga).
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/netpbm_files.h"
#include "bench/special_bench.h"
#include "imaging/core/ravovirov.h"
#include "imaging/core/ravovirov/streams.h"
#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/bmpfilt/pspdf.h"
#include "imaging/formats/giffilter.h"
#include "imaging/formats/giffilter/internal.h"
#include "imaging/formats/iej2000.h"
#include "imaging/formats/iej2000/internal.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/ietgafil.h"
#include "imaging/formats/jpegfilt/internal.h"
#include "imaging/formats/pcxfilter.h"
#include "imaging/formats/pngfilt.h"
#include "imaging/formats/pngfilt/internal.h"
#include "imaging/formats/raster_support.h"
#include "imaging/formats/tifccitt.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/formats/tiffilt/internal.h"
#include "imaging/formats/tiflzw.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/varadivio.h"
#include "imaging/io/varadivio/file_types.h"

namespace {

namespace jpeg = ie::detail::jpeg;

// Enough of a file's start for the signatures the decode command tells apart.
constexpr int kHeadBytes = 16;

int failWith(const char* command, const std::string& what, const std::string& reason) {
  std::fprintf(stderr, "vep-bench %s: %s: %s\n", command, what.c_str(), reason.empty() ? "failed" : reason.c_str());
  return 1;
}

const char* pixelFormatName(TIEPixelFormat pf) {
  static const char* const kNames[] = {"ieNoFormat", "ie1g",    "ie8p",     "ie8g",    "ie16g",  "ie24RGB",
                                       "ie32f",      "ieCMYK", "ieRGB48", "ieCIELab", "ie32RGB"};
  return size_t(pf) < std::size(kNames) ? kNames[pf] : "?";
}

std::string lowerExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// The pictures the commands write: PNM for the extensions pnm, ppm and pgm, PAM for any other.
bool pnmExtension(const std::string& path) {
  const std::string ext = lowerExtension(path);
  return ext == "pnm" || ext == "ppm" || ext == "pgm";
}

void writePicture(TIEBitmap& bmp, const std::string& path) { vep::bench::writeNetpbm(bmp, path, pnmExtension(path)); }

// ---------------------------------------------------------------------------

// A mask a reader handed back becomes the bitmap's alpha channel, so that
// the written picture carries it; the mask is freed.
void maskToAlpha(TIEBitmap& bmp, TIEMask*& mask) {
  if (mask && !bmp.IsEmpty() && mask->Width == bmp.GetWidth() && mask->Height == bmp.GetHeight()) {
    TIEBitmap* alpha = bmp.GetAlphaChannel();
    for (int y = 0; y < bmp.GetHeight(); ++y)
      std::memcpy(alpha->GetScanline(y), mask->GetScanline(y), size_t(bmp.GetWidth()));
    alpha->Full = false;
  }
  delete mask;
  mask = nullptr;
}

// The small raster formats; the name of the one found, or nil. A mask the
// readers hand back becomes the bitmap's alpha channel.
const char* readRasterFormat(TStream& in, const uint8_t* head, const std::string& file, TIEBitmap& bmp,
                             TIOParamsVals& params, TIEProgressContext& progress) {
  const int64_t size = in.Size();
  TIEMask* mask = nullptr;
  const char* name = nullptr;
  if (size >= 2 && head[0] == 'B' && head[1] == 'M') {
    name = "BMP";
    IEReadBMP(in, &bmp, int32_t(std::min<int64_t>(size, INT32_MAX)), params, progress, false, false, mask, false);
  } else if (IEIsICO(in)) {
    name = "ICO";
    IEReadICO(in, &bmp, params, false, progress, mask, false);
  } else if (IEIsCUR(in)) {
    name = "CUR";
    IEReadCUR(in, &bmp, params, false, progress, mask, false);
  } else if (IEIsDCX(in)) {
    name = "DCX";
    IEReadDCX(in, &bmp, params, progress, false);
  } else if (size > 128 && head[0] == 0x0A && head[1] <= 5) {
    name = "PCX";
    IEReadPCX(in, &bmp, params, int32_t(std::min<int64_t>(size, INT32_MAX)), progress, false);
  } else if (IEIsPXM(in)) {
    name = "PNM";
    params.NativePixelFormat = true;
    IEReadPXM(in, &bmp, params, progress, false);
  } else if (lowerExtension(file) == "wbmp") {
    name = "WBMP";
    IEReadWBMP(in, &bmp, params, progress, false);
  } else if (IEIsTGA(in)) {
    name = "TGA";
    IEReadTGA(in, &bmp, params, progress, false, mask, false);
  }
  maskToAlpha(bmp, mask);
  return name;
}

// PNG, GIF, JPEG 2000, TIFF and the small raster formats, found by their
// probes. True when one of them recognised the file; Result is then the
// command's exit code.
bool decodeOtherFormat(TStream& in, const uint8_t* head, const std::string& file, const std::string& outPath,
                       int& Result, bool ApplyICC) {
  TIOParamsVals params(nullptr);
  TIEBitmap bmp;
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  const char* name = nullptr;
  std::string reason;
  if (IEIsPNG(in)) {
    name = "PNG";
    IEReadPNG(in, &bmp, params, progress, false);
    reason = ie::detail::png::lastFailure();
  } else if (std::memcmp(head, "GIF", 3) == 0) {
    name = "GIF";
    int32_t frames = 0;
    TIEMask* mask = nullptr;
    // The transparent colour's pixels come out with alpha 0.
    IEReadGIF(in, &bmp, frames, params, progress, false, mask, false);
    reason = ie::detail::gif::lastFailure();
    maskToAlpha(bmp, mask);
  } else if (IEIsJP2(in) || IEIsJ2K(in)) {
    name = IEIsJP2(in) ? "JPEG 2000 (JP2)" : "JPEG 2000 (code stream)";
    IEReadJPEG2000(in, &bmp, params, progress, false);
    reason = ie::detail::j2k::lastFailure();
  } else if (IEIsTIFF(in)) {
    name = "TIFF";
    // Colours that a profile converts become 24-bit; otherwise the samples as stored.
    params.NativePixelFormat = !ApplyICC;
    int32_t pages = 0;
    TIEMask* mask = nullptr;
    IEReadTIFF(&bmp, in, pages, params, &progress, false, mask, false, false, false);
    reason = ie::detail::tiff::lastFailure();
    maskToAlpha(bmp, mask);  // the alpha samples, as the PAM's fourth channel
  } else if ((name = readRasterFormat(in, head, file, bmp, params, progress)) != nullptr) {
    reason = ie::detail::raster::lastFailure();
  } else {
    return false;
  }
  if (aborted || bmp.IsEmpty()) {
    Result = failWith("decode", file, reason);
    return true;
  }
  std::printf("format: %s\nsize: %dx%d\npixel format: %s\n", name, bmp.GetWidth(), bmp.GetHeight(),
              pixelFormatName(bmp.GetPixelFormat()));
  writePicture(bmp, outPath);
  Result = 0;
  return true;
}

// A JPEG from In's position (a start of image within its first bytes); the command's exit code.
int decodeJpeg(TStream& in, const std::string& file, const std::string& outPath, uint8_t scaleCode, bool applyICC) {
  TIOParamsVals params(nullptr);
  params.JPEGScale = scaleCode;
  TIEBitmap bmp;
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  // The rows go to the file in bands as the decoder reports them done, while they are still in the
  // processor's cache, as djpeg writes each row as it comes. Not when the picture is turned after
  // the decode.
  std::unique_ptr<vep::bench::NetpbmWriter> out;
  std::string writeFailure;
  if (!params.JPEGApplyOrientation) {
    out = std::make_unique<vep::bench::NetpbmWriter>(outPath, pnmExtension(outPath));
    progress.Progress = [&](TObject*, int) {
      try {
        if (!aborted && !bmp.IsEmpty()) out->writeRows(bmp, progress.Counter);
      } catch (const std::exception& e) {
        writeFailure = e.what();
        aborted = true;
      }
    };
  }
  IEReadJPEG(in, nullptr, &bmp, params, progress, false, false, true, false, true, applyICC, -1,
             params.NativePixelFormat);
  const auto failed = [&](const std::string& reason) {
    out.reset();
    std::remove(outPath.c_str());
    return failWith("decode", file, reason);
  };
  if (!writeFailure.empty()) return failed(writeFailure);
  if (aborted || bmp.IsEmpty()) return failed(jpeg::lastFailure());
  std::printf("format: JPEG\nsize: %dx%d\npixel format: %s\n", bmp.GetWidth(), bmp.GetHeight(),
              pixelFormatName(bmp.GetPixelFormat()));
  if (!out) {
    writePicture(bmp, outPath);
    return 0;
  }
  try {
    out->writeRows(bmp, bmp.GetHeight());
    out->close();
  } catch (const std::exception& e) {
    return failed(e.what());
  }
  return 0;
}

int decodeCommand(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  uint8_t scaleCode = 1;  // the record's JPEGScale: 1, 2, 3, 4 for 1/1 .. 1/8
  bool applyICC = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--scale" && i + 1 < args.size()) {
      const std::string& s = args[++i];
      scaleCode = s == "1" ? 1 : s == "2" ? 2 : s == "4" ? 3 : s == "8" ? 4 : 0;
      if (scaleCode == 0) return failWith("decode", s, "the scale is 1, 2, 4 or 8");
    } else if (args[i] == "--apply-icc") {
      applyICC = true;
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.size() != 2) {
    std::fprintf(stderr, "usage: vep-bench decode FILE OUT.pam|OUT.pnm [--scale 1|2|4|8] [--apply-icc]\n");
    return 2;
  }
  // The file's embedded profile converts its colours to sRGB for this load.
  IEApplyICC = applyICC;
  const std::string& file = files[0];
  const std::string& outPath = files[1];
  int decodeResult = 0;
  try {
    // JPEG, BMP and PNM files are read from the file as they decode, their rows going straight
    // into the bitmap; the other formats from a copy of the file in memory.
    TFileStream direct(file, fmOpenRead);
    uint8_t head[kHeadBytes] = {};
    direct.Read(head, kHeadBytes);
    direct.SetPosition(0);
    const bool isJpeg = head[0] == 0xFF && head[1] == 0xD8;
    if (!isJpeg) {
      if ((head[0] == 'B' && head[1] == 'M') || (head[0] == 'P' && IEIsPXM(direct)))
        if (decodeOtherFormat(direct, head, file, outPath, decodeResult, applyICC)) return decodeResult;
      TMemoryStream in;
      in.LoadFromStream(direct);
      // HD Photo files begin like TIFF files: the special formats are asked first.
      if (vep::bench::decodeSpecialFormat(in, file, outPath, writePicture, decodeResult, applyICC)) return decodeResult;
      if (decodeOtherFormat(in, head, file, outPath, decodeResult, applyICC)) return decodeResult;
      if (IEJPEGFindSOI(in, true) < 0) {
        const std::string why = ie::detail::whyUnrecognised(in);
        return failWith("decode", file, why.empty() ? "no reader recognises this file" : why);
      }
      return decodeJpeg(in, file, outPath, scaleCode, applyICC);
    }
    return decodeJpeg(direct, file, outPath, scaleCode, applyICC);
  } catch (const std::exception& e) {
    return failWith("decode", file, e.what());
  }
}

// The small raster formats by extension: grey pictures at 8 bits and one
// sample, colour at 24 bits (32 with alpha for BMP, ICO and TGA).
void writeRasterFormat(const std::string& ext, TIEBitmap& bmp, TIOParamsVals& params, TIEProgressContext& progress,
                       TStream& data) {
  const TIEPixelFormat pf = bmp.GetPixelFormat();
  const bool grey = pf == ie8g || pf == ie16g;
  const bool alpha = bmp.HasAlphaChannel();
  params.BitsPerSample = pf == ie16g || pf == ieRGB48 ? 16 : 8;
  params.SamplesPerPixel = grey ? 1 : 3;
  if (ext == "bmp") {
    IEWriteBMP(data, &bmp, params, progress, alpha);
  } else if (ext == "ico") {
    IEWriteICO(data, &bmp, params, progress, {TSize{std::min(bmp.GetWidth(), 256), std::min(bmp.GetHeight(), 256)}},
               {alpha ? 32 : 24});
  } else if (ext == "pcx" || ext == "dcx") {
    params.BitsPerSample = 8;
    if (ext == "pcx")
      IEWritePCX(data, &bmp, params, progress);
    else
      IEWriteDCX(data, &bmp, params, progress);
  } else if (ext == "wbmp") {
    IEWriteWBMP(data, &bmp, params, progress);
  } else if (ext == "tga") {
    params.BitsPerSample = 8;
    params.TGAGrayLevel = grey;
    TIEMask mask;
    if (alpha) bmp.GetAlphaChannel()->CopyToTIEMask(&mask);
    IEWriteTGA(data, &bmp, params, progress, alpha ? &mask : nullptr);
  } else {
    if (ext == "pbm") params.BitsPerSample = 1, params.SamplesPerPixel = 1;
    if (ext == "pgm") params.BitsPerSample = 8, params.SamplesPerPixel = 1;
    IEWritePXM(data, &bmp, params, progress);
  }
}

// ---------------------------------------------------------------------------
// PostScript and PDF pages beside their bare codec

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The best of three runs of Step, in milliseconds.
template <typename Step>
double bestOfThree(Step step) {
  double best = std::numeric_limits<double>::max();
  for (int pass = 0; pass < 3; ++pass) {
    const auto start = std::chrono::steady_clock::now();
    step();
    best = std::min(best, millisecondsSince(start));
  }
  return best;
}

// COMPRESSION as a number, or by name for the format's numbering; -1 when unknown.
int compressionCode(const std::string& text, bool pdf) {
  if (!text.empty() && std::all_of(text.begin(), text.end(), ::isdigit)) return std::atoi(text.c_str());
  static const struct {
    const char* name;
    int ps, pdf;
  } kNames[] = {{"none", -1, 0}, {"rle", 0, 1}, {"g4", 1, 2}, {"g3", 2, 3}, {"dct", 3, 4}, {"lzw", -1, 5}};
  for (const auto& n : kNames)
    if (text == n.name) return pdf ? n.pdf : n.ps;
  return -1;
}

int encodeDocument(TIEBitmap& bmp, const std::string& in, const std::string& out, bool pdf,
                   const std::string& compression) {
  namespace pspdf = ie::detail::pspdf;
  TIOParamsVals params(nullptr);
  if (!compression.empty()) {
    const int code = compressionCode(compression, pdf);
    if (code < 0 || code > 255) return failWith("encode", compression, "unknown compression for this format");
    (pdf ? params.PDFCompression : params.PSCompression) = uint8_t(code);
  }
  const uint8_t asked = pdf ? params.PDFCompression : params.PSCompression;
  TMemoryStream data;
  bool aborted = false;
  const double page = bestOfThree([&] {
    TIOParamsVals p(nullptr);
    p.PSCompression = p.PDFCompression = asked;
    data.Clear();
    TIEProgressContext progress;
    progress.AbortFlag = &aborted;
    if (pdf)
      IEWritePDF(data, &bmp, p, progress);
    else
      IEWritePS(data, &bmp, p, progress);
    params.PSCompression = p.PSCompression;
    params.PDFCompression = p.PDFCompression;
  });
  if (aborted) return failWith("encode", out, pspdf::lastFailure());

  // The bare codec of the mode the page used, on rows prepared beforehand.
  const bool oneBit = bmp.GetPixelFormat() == ie1g;
  const int mode = pdf ? params.PDFCompression : params.PSCompression;
  pspdf::PageRows rows(bmp);
  std::vector<uint8_t> block(rows.rowBytes() * size_t(rows.height()));  // one-bit rows, or R,G,B
  for (int32_t y = 0; y < rows.height(); ++y) {
    const uint8_t* r = rows.row(y);
    uint8_t* d = block.data() + size_t(y) * rows.rowBytes();
    for (size_t x = 0; x < rows.rowBytes(); x += oneBit ? 1 : 3) {
      if (oneBit) {
        d[x] = r[x];
      } else {
        d[x] = r[x + 2], d[x + 1] = r[x + 1], d[x + 2] = r[x];
      }
    }
  }
  const auto rowOf = [&](int32_t y) { return block.data() + size_t(y) * rows.rowBytes(); };
  const bool dct = !oneBit && mode == (pdf ? 4 : 3);
  const bool fax = oneBit && (pdf ? mode == 2 || mode == 3 : mode != 0);
  const bool group4 = pdf ? mode == 2 : mode == 1;
  const bool lzw = pdf && mode == 5 && params.TIFFLZWEncoder;
  const bool rle = pdf ? oneBit && mode == 1 : !dct && !fax;
  std::string bareName;
  TMemoryStream bareOut;
  const double bare = bestOfThree([&] {
    bareOut.Clear();
    if (dct) {
      bareName = "bare_jpeg";
      TIEProgressContext progress;
      ie::detail::jpeg::encode(bareOut, bmp, {}, progress);
    } else if (fax) {
      bareName = group4 ? "bare_ccitt_g4" : "bare_ccitt_g3_2d";
      std::vector<uint8_t> reference;
      int32_t carryBits = 0;
      uint8_t carryByte = 0;
      bool shortWrite = false;
      auto code = group4 ? IECCITTEncodeRowG4 : IECCITTEncodeRowG3_2D;
      for (int32_t y = 0; y < rows.height(); ++y)
        code(rowOf(y), rows.width(), bareOut, 1, shortWrite, reference, carryBits, carryByte);
      code(nullptr, 0, bareOut, 1, shortWrite, reference, carryBits, carryByte);
    } else if (lzw) {
      bareName = "bare_tiff_lzw";
      void* state = nullptr;
      for (int32_t y = 0; y < rows.height(); ++y)
        IETIFFLZWCompress(rowOf(y), int32_t(rows.rowBytes()), bareOut, state);
      IETIFFLZWCompress(nullptr, 0, bareOut, state);
    } else if (rle && !pdf && !oneBit) {
      // What the page codes: each colour plane of each row as its own chunk.
      bareName = "bare_runlength_ascii85";
      std::vector<uint8_t> plane(size_t(rows.width())), packed, text;
      int64_t chars = 0;
      for (int32_t y = 0; y < rows.height(); ++y)
        for (int c = 0; c < 3; ++c) {
          for (int32_t x = 0; x < rows.width(); ++x) plane[size_t(x)] = rowOf(y)[3 * size_t(x) + size_t(c)];
          packed.clear();
          IEPackBitsEncode(plane, packed);
          IEASCII85Encode(packed, text, chars);
        }
    } else if (rle) {
      bareName = pdf ? "bare_runlength" : "bare_runlength_ascii85";
      std::vector<uint8_t> packed, text;
      IEPackBitsEncode(block, packed);
      int64_t chars = 0;
      if (!pdf) IEASCII85Encode(packed, text, chars);
    } else {
      bareName = "bare_row_copy";
      bareOut.WriteBuffer(block.data(), int64_t(block.size()));
    }
  });
  vep::bench::figure(std::string(pdf ? "pdf" : "ps") + "_page", page, "ms");
  vep::bench::figure(bareName, bare, "ms");
  vep::bench::figure("document_overhead", (page / bare - 1) * 100, "%");

  if (!pdf && rle && !oneBit && std::system("command -v pnmtops >/dev/null 2>&1") == 0) {
    const std::string cmd = "pnmtops -level=2 -psfilter -rle -ascii85 '" + in + "' >/dev/null 2>&1";
    int status = 0;
    const double peer = bestOfThree([&] { status = std::system(cmd.c_str()); });
    if (status == 0) {
      vep::bench::figure("pnmtops_page", peer, "ms");
      vep::bench::figure("ps_page_time_vs_pnmtops", page / peer, "x");
    }
  }
  data.SaveToFile(out);
  return 0;
}

// The picture of a PAM file, of a binary 8-bit PPM one read straight into the rows, or of any other PNM
// file through the library's reader (16-bit samples kept).
bool readPicture(const std::string& path, TIEBitmap& bmp, std::string& reason) {
  TFileStream in(path, fmOpenRead);
  uint8_t magic[2] = {};
  in.Read(magic, 2);
  in.SetPosition(0);
  if (magic[0] == 'P' && magic[1] == '7') return vep::bench::readPam(path, bmp, reason);
  if (magic[0] == 'P' && magic[1] == '6') {
    bool handled = false;
    if (vep::bench::readPpm(path, bmp, handled, reason)) return true;
    if (handled) return false;
  }
  if (!IEIsPXM(in)) return reason = "not a PAM or PNM file", false;
  TIOParamsVals params(nullptr);
  params.NativePixelFormat = true;
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  IEReadPXM(in, &bmp, params, progress, false);
  if (aborted || bmp.IsEmpty()) return reason = ie::detail::raster::lastFailure(), false;
  return true;
}

int encodeCommand(const std::vector<std::string>& args) {
  const std::string ext = args.size() >= 2 ? lowerExtension(args[1]) : std::string();
  const bool document = ext == "ps" || ext == "eps" || ext == "pdf";
  if (args.size() != 2 && !(args.size() == 4 && args[2] == "--quality") && !(document && args.size() == 3)) {
    std::fprintf(stderr, "usage: vep-bench encode IN.pam|IN.pnm OUT [--quality N]\n"
                         "       vep-bench encode IN.pam|IN.pnm OUT.ps|.eps|.pdf [COMPRESSION]\n");
    return 2;
  }
  const std::string& out = args[1];
  static const char* const kJpegExtensions[] = {"jpg", "jpeg", "jpe", "jif", "jfif"};
  const bool isJpeg = std::find(std::begin(kJpegExtensions), std::end(kJpegExtensions), ext) != std::end(kJpegExtensions);
  static const char* const kRasterExtensions[] = {"bmp", "ico", "pcx", "dcx", "pbm", "pgm", "ppm", "pnm", "wbmp", "tga"};
  const bool isRaster =
      std::find(std::begin(kRasterExtensions), std::end(kRasterExtensions), ext) != std::end(kRasterExtensions);
  const bool isTiff = ext == "tif" || ext == "tiff";
  const bool isOther = isRaster || isTiff || ext == "png" || ext == "gif" || ext == "jp2" || ext == "j2k" ||
                       ext == "j2c" || ext == "jpc";
  const bool special = ext == "psd" || ext == "wdp" || ext == "hdp" || ext == "jxr";
  if (!isJpeg && !isOther && !document && !special) return failWith("encode", out, "no writer for the extension \"" + ext + "\"");
  try {
    TIEBitmap bmp;
    std::string pamReason;
    // A PPM file bound for JPEG is read as the encoder goes, each band of rows just before the encoder
    // takes it, so that the rows are still in the processor's cache when they are coded.
    std::unique_ptr<vep::bench::PpmReader> ppm;
    if (isJpeg) {
      ppm = std::make_unique<vep::bench::PpmReader>(args[0]);
      if (!ppm->start(bmp, pamReason)) {
        if (ppm->handled()) return failWith("encode", args[0], pamReason);
        ppm.reset();
      }
    }
    if (!ppm && !readPicture(args[0], bmp, pamReason)) return failWith("encode", args[0], pamReason);
    if (document) {
      // The I/O component hands these writers one-bit or 24-bit colour pages.
      if (bmp.GetPixelFormat() != ie1g && bmp.GetPixelFormat() != ie24RGB) {
        TIEBitmap colour(bmp.GetWidth(), bmp.GetHeight(), ie24RGB);
        for (int y = 0; y < bmp.GetHeight(); ++y)
          for (int x = 0; x < bmp.GetWidth(); ++x) colour.SetPixelRGB(x, y, bmp.GetPixelAsRGB(x, y));
        bmp.Assign(&colour);
      }
      return encodeDocument(bmp, args[0], out, ext == "pdf", args.size() == 3 ? args[2] : std::string());
    }
    int specialResult = 0;
    if (special && vep::bench::encodeSpecialFormat(bmp, args[0], out, ext, args.size() == 4 ? std::atoi(args[3].c_str()) : 0,
                                                   specialResult))
      return specialResult;
    TIOParamsVals params(nullptr);
    if (args.size() == 4) {
      const int q = std::atoi(args[3].c_str());
      if (q < 1 || q > 100) return failWith("encode", args[3], "the quality is 1 to 100");
      params.JPEGQuality = q;
    }
    bool aborted = false;
    TIEProgressContext progress;
    progress.AbortFlag = &aborted;
    std::string readFailure;
    if (ppm) {
      // The encoder reports each percent of its rows done, its row count in the counter; the rows it
      // takes before the next report are read ahead of it, twice that many and more.
      const int ahead = 2 * ((bmp.GetHeight() + 99) / 100) + 16;
      const auto readAhead = [&, ahead](int done) {
        if (readFailure.empty() && !ppm->readRows(bmp, done + ahead)) {
          readFailure = "the file ended early";
          aborted = true;
        }
      };
      readAhead(0);
      if (!readFailure.empty()) return failWith("encode", args[0], readFailure);
      progress.Progress = [readAhead, &progress](TObject*, int) { readAhead(progress.Counter); };
    }
    if (isJpeg || isRaster) {
      // Written to the file as the rows are coded, through a buffer of a quarter megabyte (64 KiB for a
      // JPEG: a few dozen writes for a camera picture, and fewer fresh pages). A write that fails leaves
      // no partial file.
      bool written = false;
      std::string reason;
      try {
        TFileStream file(out, fmCreate);
        TIEBufferedWriteStream buffered(file, isJpeg ? 1 << 16 : 1 << 18);
        if (isJpeg) {
          IEWriteJPEG(buffered, &bmp, params, progress);
          reason = readFailure.empty() ? jpeg::lastFailure() : readFailure;
          // The bitmap holds the whole picture at the end, as one read before the encode would.
          if (ppm && !aborted && !ppm->readRows(bmp, bmp.GetHeight())) reason = "the file ended early", aborted = true;
        } else {
          writeRasterFormat(ext, bmp, params, progress, buffered);
          reason = ie::detail::raster::lastFailure();
        }
        written = buffered.Flush() && !aborted;
        if (!written && reason.empty()) reason = "the file could not be written whole";
      } catch (const std::exception& e) {
        reason = e.what();
      }
      if (written) return 0;
      std::remove(out.c_str());
      return failWith("encode", out, reason);
    }
    TMemoryStream data;
    std::string reason;
    if (ext == "png") {
      params.SamplesPerPixel = bmp.GetPixelFormat() == ie8g || bmp.GetPixelFormat() == ie16g ? 1 : 3;
      params.BitsPerSample = bmp.GetPixelFormat() == ie16g ? 16 : 8;
      TIEMask mask;
      const bool alpha = bmp.HasAlphaChannel();
      if (alpha) bmp.GetAlphaChannel()->CopyToTIEMask(&mask);
      IEWritePNG(data, &bmp, params, progress, alpha ? &mask : nullptr);
      reason = ie::detail::png::lastFailure();
    } else if (ext == "gif") {
      IEWriteGIF(data, &bmp, params, progress);
      reason = ie::detail::gif::lastFailure();
    } else if (isTiff) {
      const TIEPixelFormat pf = bmp.GetPixelFormat();
      params.SamplesPerPixel = pf == ie8g || pf == ie16g ? 1 : 3;
      params.BitsPerSample = pf == ie16g || pf == ieRGB48 ? 16 : 8;
      params.TIFFCompression = 5;  // LZW: lossless, and read by every TIFF reader
      IEWriteTIFF(data, false, &bmp, params, &progress);
      reason = ie::detail::tiff::lastFailure();
    } else {
      IEWriteJPEG2000(data, &bmp, params, progress, ext == "jp2" ? 0 : 1);
      reason = ie::detail::j2k::lastFailure();
    }
    if (aborted) return failWith("encode", out, reason);
    data.SaveToFile(out);
  } catch (const std::exception& e) {
    return failWith("encode", out, e.what());
  }
  return 0;
}

VEP_BENCH("decode", "FILE OUT.pam|OUT.pnm [--scale 1|2|4|8] [--apply-icc]", decodeCommand);
VEP_BENCH("encode", "IN.pam|IN.pnm OUT [--quality N] | IN OUT.ps|.eps|.pdf [COMPRESSION]", encodeCommand);

}  // namespace
