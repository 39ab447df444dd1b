// The I/O unit's static set-up: the settings and hooks it establishes, the
// registry and plug-in list it builds and frees, and the debug log.
#include <gtest/gtest.h>

#include <filesystem>
#include <cctype>
#include <sstream>

#include "imaging/formats/giflzw.h"
#include "imaging/formats/iewic.h"
#include "imaging/formats/tiflzw.h"
#include "imaging/core/ravovirov/helpers.h"
#include "imaging/proc/varadivproc.h"
#include "tests/imaging/io/varadivio/fixtures.h"

namespace {

using namespace vep::test::io;

// AfterSetUp: right after the unit's set-up, before any video file was opened.
void expectDefaults(bool AfterSetUp) {
  EXPECT_FALSE(IEUseSystemFileExists);
  EXPECT_EQ(IEGIFLZWDecoderHook, IEGIFLZWDecompress);
  EXPECT_EQ(IEGIFLZWEncoderHook, IEGIFLZWCompress);
  EXPECT_EQ(IETIFFLZWDecoderHook, IETIFFLZWDecompress);
  EXPECT_EQ(IETIFFLZWEncoderHook, IETIFFLZWCompress);
  EXPECT_EQ(IETempFolder, "");
  ASSERT_NE(IEFileFormats, nullptr);
  EXPECT_EQ(IEFileFormats->Count(), IEWICAvailable() ? 26 : 25);
  if (AfterSetUp) {
    EXPECT_FALSE(IEAVIInitialized);
  }
  EXPECT_EQ(IETWainLogFileName, "");
  EXPECT_NE(IEWinInetModule, nullptr) << "the download library is started";
  EXPECT_EQ(IEConvertColorHook, &IEDefaultConvertColor);
  EXPECT_FALSE(IEApplyICC);
  ASSERT_NE(IEPlugins, nullptr);
  EXPECT_EQ(IEPlugins->Count(), 0);
  EXPECT_FALSE(IEBufferedReadRelative);
  EXPECT_TRUE(IEUseCMYKProfile);
  EXPECT_EQ(IECMYKProfile, nullptr);
  EXPECT_EQ(IEMetafileSizeLimit, 8000);
}

TEST(IOStaticInit, SetsTheUnitsSettingsAndHooks) {
  expectDefaults(false);
  // A host changes them; a new set-up of the unit gives the defaults back.
  IETempFolder = "/somewhere/";
  IEBufferedReadRelative = true;
  IEMetafileSizeLimit = 10;
  IETIFFLZWDecoderHook = nullptr;
  IEConvertColorHook = nullptr;
  IEVaradIvIOStaticFinal();
  EXPECT_EQ(IEWinInetModule, nullptr);
  EXPECT_EQ(IEFileFormats, nullptr);
  EXPECT_EQ(IEPlugins, nullptr);
  IEVaradIvIOStaticInit();
  expectDefaults(true);
}

TEST(IOStaticInit, ANewRecordHoldsTheFourCoders) {
  TIOParamsVals p(nullptr);
  EXPECT_EQ(p.GIFLZWDecoder, IEGIFLZWDecompress);
  EXPECT_EQ(p.GIFLZWEncoder, IEGIFLZWCompress);
  EXPECT_EQ(p.TIFFLZWDecoder, IETIFFLZWDecompress);
  EXPECT_EQ(p.TIFFLZWEncoder, IETIFFLZWCompress);
}

TEST(IODebugLog, AppendsTimeStampedLinesToAnExistingFile) {
  TempFolder folder;
  const std::string saved = IEDebugLogFileName;
  IEDebugLogFileName.clear();
  EXPECT_NO_THROW(IEDebugLog("nowhere")) << "no file name: nothing";

  IEDebugLogFileName = folder.file("missing.log");
  EXPECT_THROW(IEDebugLog("text"), EInOutError);
  EXPECT_FALSE(folder.names().contains("missing.log")) << "the log is not made by writing to it";

  folder.write("debug.log", {});
  IEDebugLogFileName = folder.file("debug.log");
  IEDebugLog("first entry");
  IEDebugLog("second entry");
  IEDebugLogFileName = saved;
  const Bytes text = folder.read("debug.log");
  std::istringstream in(std::string(text.begin(), text.end()));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u);
  // "dd/mm/yyyy hh:mm:ss : " and the text.
  auto stamped = [](const std::string& line, const std::string& text) {
    const std::string pattern = "00/00/0000 00:00:00 : ";
    if (line.size() != pattern.size() + text.size() || line.substr(pattern.size()) != text) return false;
    for (size_t i = 0; i < pattern.size(); ++i)
      if (pattern[i] == '0' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != pattern[i]) return false;
    return true;
  };
  EXPECT_TRUE(stamped(lines[0], "first entry")) << lines[0];
  EXPECT_TRUE(stamped(lines[1], "second entry")) << lines[1];
}

TEST(IODebugLog, TheDibExportLogsEachStep) {
  TempFolder folder;
  folder.write("dib.log", {});
  struct KeepLogName {
    std::string saved = IEDebugLogFileName;
    ~KeepLogName() { IEDebugLogFileName = saved; }
  } keep;
  IEDebugLogFileName = folder.file("dib.log");
  const struct {
    TIEPixelFormat format;
    std::vector<std::string> steps;
  } kCases[] = {
      {ie1g, {"begin", "allocate 60 bytes", "ie1g"}},  // 44 + 8 + 2 rows of 4
      {ie8p, {"begin", "allocate 1076 bytes", "ie8g or ie8p"}},
      {ie8g, {"begin", "allocate 1076 bytes", "ie8g or ie8p"}},
      {ie24RGB, {"begin", "allocate 60 bytes", "ie24RGB"}},
      {ieRGB48,
       {"begin", "not supported pixel format, converting to 24bit and recurse", "begin", "allocate 60 bytes",
        "ie24RGB"}},
  };
  size_t seen = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(int(c.format));
    TIEBitmap bitmap(2, 2, c.format);
    void* dib = _CopyBitmaptoDIBEx(&bitmap, 0, 0, 0, 0, 72, 72);
    EXPECT_NE(dib, nullptr);
    IEGlobalFreeNil(dib);
    const Bytes bytes = folder.read("dib.log");
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::vector<std::string> texts;
    for (std::string line; std::getline(in, line);) texts.push_back(line.substr(line.find(" : ") + 3));
    ASSERT_EQ(texts.size(), seen + c.steps.size());
    for (size_t i = 0; i < c.steps.size(); ++i) EXPECT_EQ(texts[seen + i], "_CopyBitmaptoDIBEx: " + c.steps[i]);
    seen = texts.size();
  }
}

}  // namespace
