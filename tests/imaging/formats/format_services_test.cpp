// Until a format's codec exists its operations fail visibly: readers and
// writers set the abort flag, probes recognise nothing.
#include <gtest/gtest.h>

#include "imaging/formats/bmpfilt.h"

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

  const struct {
    const char* name;
    std::function<void()> call;
  } kCalls[] = {
      {"IEReadBMP", [&] { IEReadBMP(stream, &bmp, 0, *params, progress, false, false, mask, false); }},
  };
  for (const auto& c : kCalls) {
    SCOPED_TRACE(c.name);
    aborting = false;
    c.call();
    EXPECT_TRUE(aborting);
  }
}

}  // namespace
