// Until a format's codec exists its operations fail visibly: readers and
// writers set the abort flag, probes recognise nothing.
#include <gtest/gtest.h>

#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/giffilter.h"
#include "imaging/formats/giflzw.h"
#include "imaging/formats/iej2000.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/pngfilt.h"

namespace {

TEST(FormatServices, MissingCodecsReportFailure) {
  TMemoryStream stream;
  TIEBitmap bmp(2, 2, ie24RGB);
  // A missing codec never looks at the parameter record: any storage will do.
  alignas(64) unsigned char storage[256] = {};
  TIOParamsVals* params = reinterpret_cast<TIOParamsVals*>(storage);
  bool aborting = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborting;
  TIEMask* mask = nullptr;
  int32_t frames = 0;

  const struct {
    const char* name;
    std::function<void()> call;
  } kCalls[] = {
      {"IEReadJPEG",
       [&] {
         IEReadJPEG(stream, nullptr, &bmp, *params, progress, false, false, true, false, false, false, -1, false);
       }},
      {"IEWriteJPEG", [&] { IEWriteJPEG(stream, &bmp, *params, progress); }},
      {"IEJPEGLosslessTransform",
       [&] { IEJPEGLosslessTransform(stream, stream, &progress, jtoRotate90, false, jmcAll, TRect(), true); }},
      {"IEReadGIF", [&] { IEReadGIF(stream, &bmp, frames, *params, progress, false, mask, false); }},
      {"IEWritePNG", [&] { IEWritePNG(stream, &bmp, *params, progress, nullptr); }},
      {"IEReadBMP", [&] { IEReadBMP(stream, &bmp, 0, *params, progress, false, false, mask, false); }},
      {"IEReadJPEG2000", [&] { IEReadJPEG2000(stream, &bmp, *params, progress, false); }},
  };
  for (const auto& c : kCalls) {
    SCOPED_TRACE(c.name);
    aborting = false;
    c.call();
    EXPECT_TRUE(aborting);
  }
  EXPECT_FALSE(IEJPEGReplaceEXIF(stream, stream, *params, &progress));
  EXPECT_EQ(IEJPEGFindSOI(stream, true), -1);
  EXPECT_FALSE(IEIsPNG(stream));
  EXPECT_FALSE(IEIsJP2(stream));
}

TEST(FormatServices, MissingGifLzwCoderRefusesTheData) {
  // The GIF decoder tells a refusal by leaving the stream where it was.
  TMemoryStream gif;
  const uint8_t data[] = {8, 2, 0x4C, 0x01, 0};
  gif.Write(data, sizeof data);
  gif.SetPosition(1);
  uint8_t pixels[4] = {7, 7, 7, 7};
  IEGIFLZWDecompress(gif, 2, 2, false, pixels);
  EXPECT_EQ(gif.Position(), 1);
  EXPECT_THROW(IEGIFLZWCompress(gif, 2, 2, 8, pixels, false), EInvalidOperation);
  EXPECT_EQ(gif.Size(), int64_t(sizeof data)) << "nothing was written";
}

}  // namespace
