// Photoshop, DICOM and HD Photo in "vep-bench decode" and "encode": the best
// of three runs (one run for a Photoshop decode), one thread, beside the peer
// that reads or writes the same file: ImageMagick (MAGICK_THREAD_LIMIT=1) for
// PSD and for uncompressed or RLE DICOM (dcmtk's dcmj2pnm where ImageMagick
// refuses the file), dcmj2pnm for lossless JPEG DICOM, and jxrlib's own
// JxrDecApp and JxrEncApp (same QP) for HD Photo. A peer that is not
// installed is left out.
#include "bench/special_bench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "bench/bench.h"
#include "imaging/formats/iedicom.h"
#include "imaging/formats/iedicom/internal.h"
#include "imaging/formats/iepsd.h"
#include "imaging/formats/iepsd/internal.h"
#include "imaging/formats/iewic.h"
#include "imaging/formats/iewic/internal.h"
#include "imaging/io/ioparams.h"

namespace vep::bench {
namespace {

template <typename Step>
double bestOfMs(int runs, Step step) {
  double best = std::numeric_limits<double>::max();
  for (int pass = 0; pass < runs; ++pass) {
    const auto start = std::chrono::steady_clock::now();
    step();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

bool installed(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

template <typename Step>
double bestOfThreeMs(Step step) {
  return bestOfMs(3, step);
}

// Times a shell command (the best of Runs); false when it fails.
bool peer(const std::string& name, const std::string& command, double ours, const char* label, int runs = 3) {
  int status = 0;
  const double ms = bestOfMs(runs, [&] { status = std::system((command + " >/dev/null 2>&1").c_str()); });
  if (status != 0) {
    std::fprintf(stderr, "vep-bench: %s failed: %s\n", name.c_str(), command.c_str());
    return false;
  }
  figure(name, ms, "ms");
  figure(label, ours / ms, "x");
  return true;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

std::string transferSyntax(TIOParamsVals& p) {
  for (int i = 0; i < p.DICOMTags.Count(); ++i) {
    const auto& t = p.DICOMTags.GetTag(i);
    if (t.Group == 2 && t.Element == 0x10) {
      std::string s(reinterpret_cast<const char*>(t.Data()), size_t(t.DataLength));
      while (!s.empty() && (s.back() == '\0' || s.back() == ' ')) s.pop_back();
      return s;
    }
  }
  return {};
}

}  // namespace

bool decodeSpecialFormat(TMemoryStream& In, const std::string& File, const std::string& OutPath, PamWriter Write,
                         int& Result, bool ApplyICC) {
  enum { psd, dicom, hdp } kind;
  if (IEIsPSD(In)) kind = psd;
  else if (IEIsDICOM(In)) kind = dicom;
  else if (IEIsHDPhoto(In)) kind = hdp;
  else return false;
  TIEBitmap bmp;
  TIOParamsVals params(nullptr);
  bool aborted = false;
  const auto read = [&] {
    In.SetPosition(0);
    params.SetDefaultParams();
    params.NativePixelFormat = !ApplyICC;
    TIEProgressContext progress;
    progress.AbortFlag = &aborted;
    if (kind == psd) IEReadPSD(In, &bmp, params, progress, false, nullptr);
    else if (kind == dicom) IEReadDICOM(In, params, &bmp, progress, false);
    else IEReadHDPhoto(In, &bmp, params, progress, false);
  };
  // A Photoshop file is read once: large ones take seconds, and the command
  // is run over whole suites of files. Its peer is then timed once as well.
  const int runs = kind == psd ? 1 : 3;
  const double ms = bestOfMs(runs, read);
  if (aborted || bmp.IsEmpty()) {
    const std::string& why = kind == psd ? ie::detail::psd::lastFailure()
                             : kind == dicom ? ie::detail::dicom::lastFailure()
                                             : ie::detail::hdp::lastFailure();
    std::fprintf(stderr, "vep-bench decode: %s: %s\n", File.c_str(), why.c_str());
    Result = 1;
    return true;
  }
  static const char* const kNames[] = {"Photoshop PSD", "DICOM", "HD Photo"};
  std::printf("format: %s\nsize: %dx%d\n", kNames[kind], bmp.GetWidth(), bmp.GetHeight());
  figure("decode", ms, "ms");
  const std::string in = quoted(File);
  if (kind == psd && installed("convert")) {
    peer("imagemagick_decode", "MAGICK_THREAD_LIMIT=1 convert " + quoted(File + "[0]") + " ppm:/dev/null", ms,
         "decode_time_vs_imagemagick", runs);
  } else if (kind == dicom) {
    const std::string ts = transferSyntax(params);
    const bool lossless = ts == "1.2.840.10008.1.2.4.57" || ts == "1.2.840.10008.1.2.4.70";
    if (lossless && installed("dcmj2pnm"))
      peer("dcmj2pnm_decode", "dcmj2pnm +Wm " + in + " /dev/null", ms, "decode_time_vs_dcmj2pnm");
    else if (!(installed("convert") && peer("imagemagick_decode", "MAGICK_THREAD_LIMIT=1 convert " + in + " ppm:/dev/null",
                                            ms, "decode_time_vs_imagemagick")) &&
             installed("dcmj2pnm"))
      // ImageMagick refuses some files dcmtk reads (large 16-bit ones among them).
      peer("dcmj2pnm_decode", "dcmj2pnm +Wm " + in + " /dev/null", ms, "decode_time_vs_dcmj2pnm");
  } else if (kind == hdp && installed("JxrDecApp")) {
    const std::string tmp = OutPath + ".jxrdecapp.bmp";
    peer("jxrdecapp_decode", "JxrDecApp -i " + in + " -o " + quoted(tmp), ms, "decode_time_vs_jxrdecapp");
    std::remove(tmp.c_str());
  }
  Write(bmp, OutPath);
  Result = 0;
  return true;
}

bool encodeSpecialFormat(TIEBitmap& Bitmap, const std::string& In, const std::string& Out, const std::string& Ext,
                         int Quality, int& Result) {
  const bool psd = Ext == "psd";
  if (!psd && Ext != "wdp" && Ext != "hdp" && Ext != "jxr") return false;
  TMemoryStream data;
  bool failed = false;
  const double ms = bestOfThreeMs([&] {
    data.Clear();
    TIOParamsVals params(nullptr);
    if (psd) {
      bool aborted = false;
      TIEProgressContext progress;
      progress.AbortFlag = &aborted;
      TList none;
      IEWritePSD(data, params, progress, &Bitmap, &none);
      failed = aborted;
    } else {
      // The QP itself, as JxrEncApp's -q takes it.
      TIEWICWriter writer;
      failed = !writer.Open(data, 29);
      writer.Lossless = Quality == 0;
      writer.UseCodecOptions = Quality > 0;
      writer.Quality = uint8_t(std::max(1, Quality));
      writer.Subsampling = 3;
      writer.Overlap = 1;
      if (!failed) {
        writer.WriteFrame(&Bitmap, nullptr);
        writer.Close();
        failed = writer.Failed;
      }
    }
  });
  if (failed) {
    std::fprintf(stderr, "vep-bench encode: %s: %s\n", Out.c_str(),
                 (psd ? ie::detail::psd::lastFailure() : ie::detail::hdp::lastFailure()).c_str());
    Result = 1;
    return true;
  }
  figure("encode", ms, "ms");
  if (psd && installed("convert")) {
    peer("imagemagick_encode", "MAGICK_THREAD_LIMIT=1 convert " + quoted(In) + " -compress RLE psd:/dev/null", ms,
         "encode_time_vs_imagemagick");
  } else if (!psd && installed("JxrEncApp")) {
    // JxrEncApp reads binary PNM: the PAM input is given to it as PPM by ImageMagick first.
    const std::string ppm = Out + ".input.ppm", jxr = Out + ".jxrencapp.jxr";
    if (std::system(("convert " + quoted(In) + " " + quoted(ppm) + " >/dev/null 2>&1").c_str()) == 0)
      peer("jxrencapp_encode",
           "JxrEncApp -i " + quoted(ppm) + " -o " + quoted(jxr) + " -c 9 -d 3 -l 1 -q " + std::to_string(std::max(1, Quality)),
           ms, "encode_time_vs_jxrencapp");
    std::remove(ppm.c_str());
    std::remove(jxr.c_str());
  }
  data.SaveToFile(Out);
  Result = 0;
  return true;
}

}  // namespace vep::bench
