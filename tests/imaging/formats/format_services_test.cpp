// Until a format's codec exists its operations fail visibly: readers and
// writers set the abort flag, probes recognise nothing.
#include <gtest/gtest.h>

#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/formats/tiflzw.h"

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
      {"IEReadTIFF", [&] { IEReadTIFF(&bmp, stream, frames, *params, &progress, false, mask, false, false, false); }},
      {"IEReadBMP", [&] { IEReadBMP(stream, &bmp, 0, *params, progress, false, false, mask, false); }},
  };
  for (const auto& c : kCalls) {
    SCOPED_TRACE(c.name);
    aborting = false;
    c.call();
    EXPECT_TRUE(aborting);
  }
  EXPECT_FALSE(IEJPEGReplaceEXIF(stream, stream, *params, &progress));
  EXPECT_EQ(IEJPEGFindSOI(stream, true), -1);
  EXPECT_FALSE(IEIsTIFF(stream));
}

TEST(FormatServices, MissingLzwCodersRefuseTheData) {
  TMemoryStream stream;
  const uint8_t data[] = {8, 2, 0x4C, 0x01, 0};
  stream.Write(data, sizeof data);
  uint8_t pixels[4] = {7, 7, 7, 7};
  void* state = nullptr;
  stream.SetPosition(1);
  EXPECT_EQ(IETIFFLZWDecompress(&stream, 4, state, 1), nullptr);
  EXPECT_EQ(state, nullptr);
  EXPECT_THROW(IETIFFLZWCompress(pixels, 4, stream, state), EInvalidOperation);
  IETIFFLZWCompress(nullptr, 0, stream, state);  // finishing a strip that never started
  EXPECT_EQ(stream.Size(), int64_t(sizeof data)) << "nothing was written";
}

}  // namespace
