// The unit-wide settings of the I/O unit and its debug log.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "imaging/io/varadivio/internal.h"
#include "platform/files.h"

// Constant-initialised, so that code running before the static set-up sees the defaults.
// The texts are built ahead of every ordinary static object instead: clang cannot
// constant-initialise a std::string of libstdc++, and the static set-up, run by such
// an object of another unit, must find them built.
constinit bool IEUseSystemFileExists = false;
[[gnu::init_priority(101)]] std::string IETempFolder;
constinit bool IEAVIInitialized = false;
[[gnu::init_priority(101)]] std::string IETWainLogFileName;
constinit bool IEApplyICC = false;
constinit bool IEUseCMYKProfile = true;
constinit TIEICC* IECMYKProfile = nullptr;
constinit TIEICC* IESRGBProfile = nullptr;
constinit int32_t IEQuantizerMethod = -1;
constinit int32_t IENeuQuantSampleFactor = -1;
constinit int32_t IEMetafileSizeLimit = 8000;
[[gnu::init_priority(101)]] std::string IEDebugLogFileName;

void IEAppendLogLine(const std::string& FileName, const std::string& Text) {
  // Appended to a file that exists: a log is switched on by making it.
  const int fd = ::open(FileName.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) throw EInOutError("Cannot open \"" + FileName + "\": " + SysErrorMessage(errno));
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%d/%m/%Y %H:%M:%S", &local);
  const std::string line = std::string(stamp) + " : " + Text + "\n";
  // One unbuffered write per line: the line is with the system when the call
  // returns, nothing is left to flush or close at the end, and lines of
  // several threads do not interleave.
  const ssize_t written = ::write(fd, line.data(), line.size());
  const int error = written < 0 ? errno : EIO;
  ::close(fd);
  if (written != ssize_t(line.size()))
    throw EInOutError("Cannot write \"" + FileName + "\": " + SysErrorMessage(error));
}

void IEDebugLog(const std::string& Text) {
  if (!IEDebugLogFileName.empty()) IEAppendLogLine(IEDebugLogFileName, Text);
}
