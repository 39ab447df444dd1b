// The scanner session's release and its log lines, and the scanner log itself.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/io/ietwain.h"
#include "imaging/io/varadivio.h"
#include "platform/sysutils.h"
#include "platform/windowhandles.h"
#include "tests/support/testsupport.h"

namespace {

// A scratch folder whose scanner log is switched on for the test and off after it.
class ScannerLog : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = vep::test::makeTempDir("twainlog");
    // The log's name is a global of the library. It is saved here, before a test changes it, and
    // put back in TearDown so that no later test logs into a removed folder.
    saved_ = IETWainLogFileName;
  }
  void TearDown() override {
    IETWainLogFileName = saved_;
    std::filesystem::remove_all(folder_);
  }
  // Makes the log file (empty) and switches the log to it.
  void openLog() {
    IETWainLogFileName = folder_ + "/scanner.log";
    // The file has to be made here because the log only appends to a file that exists.
    std::ofstream(IETWainLogFileName).flush();
  }
  std::string missing() const { return folder_ + "/missing.log"; }
  // The log's lines without their time stamps; a line without a proper stamp stays whole.
  std::vector<std::string> lines() const {
    std::ifstream in(folder_ + "/scanner.log");
    std::vector<std::string> out;
    // Each '0' stands for a digit and every other character for itself, 22 characters in all.
    const std::string pattern = "00/00/0000 00:00:00 : ";
    for (std::string line; std::getline(in, line);) {
      bool stamped = line.size() >= pattern.size();
      // The length was compared first, so line[i] is always within the line, and the loop ends at
      // the first character that does not fit.
      for (size_t i = 0; stamped && i < pattern.size(); ++i)
        stamped = pattern[i] == '0' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0 : line[i] == pattern[i];
      out.push_back(stamped ? line.substr(pattern.size()) : line);
    }
    return out;
  }

 private:
  std::string folder_, saved_;
};

TEST_F(ScannerLog, WritesStampedLinesOnlyToAnExistingFile) {
  // An empty name means the log is off: the call does nothing. A name without a file behind it
  // raises instead, as the next lines show.
  IETWainLogFileName.clear();
  EXPECT_NO_THROW(IETWDebugLog("nowhere"));
  IETWainLogFileName = missing();
  EXPECT_THROW(IETWDebugLog("text"), EInOutError);
  EXPECT_FALSE(std::filesystem::exists(missing())) << "the log is not made by writing to it";
  openLog();
  IETWDebugLog("first");
  IETWDebugLog("second");
  EXPECT_EQ(lines(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(ScannerLog, AComponentsSettingsReleaseNothingAndLogNothing) {
  openLog();
  {
    // The component lives only in this block, so its settings have been released by the time the
    // log is looked at.
    TVaradIvIO io(nullptr);
    ASSERT_NE(io.TWainParams, nullptr);
    EXPECT_EQ(io.TWainParams->Owner, &io);
    EXPECT_EQ(io.TWainParams->TWainShared.hDSMLib, nullptr);
    EXPECT_EQ(io.TWainParams->TWainShared.hProxy, nullptr);
  }
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(LoadLibrary(IETWSourceManagerLibrary), nullptr) << "no source manager on this platform";
}

TEST_F(ScannerLog, ReleaseDestroysTheProxyWindowAndUnloadsTheLibrary) {
  openLog();
  TIETWSharedHandle shared;
  shared.hProxy = new TWinControl(nullptr);
  // Any library that can be loaded will do, since the release only unloads it. The C library is in
  // use by the process anyway, so giving back this handle does not take it away.
  shared.hDSMLib = LoadLibrary("libc.so.6");
  ASSERT_NE(shared.hDSMLib, nullptr);
  // Kept apart because the release sets shared.hProxy to null, and the window's end has to be
  // checked afterwards.
  HWND proxy = shared.hProxy;
  IETWReleaseSession(shared, nullptr);
  EXPECT_FALSE(IsWindow(proxy));
  EXPECT_EQ(shared.hProxy, nullptr);
  EXPECT_EQ(shared.hDSMLib, nullptr);
  // The order is part of the check: the proxy window goes first, then the source manager's
  // library. The indented lines are the outcome of each step.
  EXPECT_EQ(lines(), (std::vector<std::string>{"DestroyProxyWindow", "  DestroyProxyWindow : destroyed",
                                               "IETW_UnloadSourceManager",
                                               "  IETW_UnloadSourceManager : Unload OK"}));
}

TEST_F(ScannerLog, ReleaseStepsWithoutUnloadKeepWhatTheSharedStateHolds) {
  openLog();
  TIETWSharedHandle shared;
  // The test owns this window; the session and the shared state both refer to it.
  TWinControl* window = new TWinControl(nullptr);
  shared.hProxy = window;
  TIETWSession session;
  IETWInitSession(session);
  EXPECT_EQ(session.State, 1);
  session.Shared = &shared;
  session.hProxy = window;
  session.hDSMLib = reinterpret_cast<HMODULE>(&shared);  // never released on this road
  session.State = 2;
  // The false asks for no unloading: the step is logged but the window stays for the next session.
  DestroyProxyWindow(session, false);
  EXPECT_TRUE(IsWindow(window));
  EXPECT_TRUE(IETW_UnloadSourceManager(session, false));
  // The session goes from state 2 back to 1 and forgets the library even though nothing was
  // unloaded. The shared state is what keeps the handles for later.
  EXPECT_EQ(session.State, 1);
  EXPECT_EQ(session.hDSMLib, nullptr);
  EXPECT_EQ(shared.hProxy, window);
  EXPECT_EQ(lines(), (std::vector<std::string>{"DestroyProxyWindow",
                                               "  DestroyProxyWindow : not destroyed, for future uses",
                                               "IETW_UnloadSourceManager",
                                               "  IETW_UnloadSourceManager not Unloaded, for future uses"}));
  // The steps above left the window alive, so it is freed here.
  delete window;
}

TEST_F(ScannerLog, ALogThatCannotBeWrittenDoesNotStopTheSettingsRelease) {
  // The release logs as it goes; the log file is gone, so the first line
  // raises inside the settings' destructor.
  IETWainLogFileName = missing();
  // Declared outside the block so that the handle can still be asked about once the settings are
  // gone.
  HWND proxy = nullptr;
  {
    TIETWainParams params(nullptr);
    // One assignment sets both, so the handle compared later is the very window the settings
    // release.
    params.TWainShared.hProxy = proxy = new TWinControl(nullptr);
    params.TWainShared.hDSMLib = LoadLibrary("libc.so.6");
  }
  EXPECT_FALSE(IsWindow(proxy)) << "the window is released all the same";
  EXPECT_FALSE(std::filesystem::exists(missing()));
}

}  // namespace
