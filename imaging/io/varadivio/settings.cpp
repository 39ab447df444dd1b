// The unit-wide settings of the I/O unit and its debug log.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "imaging/io/varadivio/internal.h"
#include "platform/files.h"

// clang 14 cannot evaluate libstdc++'s empty string as a constant: there the
// strings are made before every other static object instead (the fuzzing build).
#ifdef __clang__
#define IE_EARLY_STRING __attribute__((init_priority(101))) std::string
#else
#define IE_EARLY_STRING constinit std::string
#endif

// Constant-initialised, so that code running before the static set-up sees the defaults.
constinit bool IEUseSystemFileExists = false;
IE_EARLY_STRING IETempFolder;
constinit bool IEAVIInitialized = false;
IE_EARLY_STRING IETWainLogFileName;
constinit bool IEApplyICC = false;
constinit bool IEUseCMYKProfile = true;
constinit TIEICC* IECMYKProfile = nullptr;
constinit TIEICC* IESRGBProfile = nullptr;
constinit int32_t IEMetafileSizeLimit = 8000;
IE_EARLY_STRING IEDebugLogFileName;

void IEDebugLog(const std::string& Text) {
  if (IEDebugLogFileName.empty()) return;
  // Appended to a file that exists: the log is switched on by making it.
  const int fd = ::open(IEDebugLogFileName.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) throw EInOutError("Cannot open \"" + IEDebugLogFileName + "\": " + SysErrorMessage(errno));
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%d/%m/%Y %H:%M:%S", &local);
  const std::string line = std::string(stamp) + " : " + Text + "\n";
  // One unbuffered write per line: the line is with the system when the call
  // returns, and lines of several threads do not interleave.
  const ssize_t written = ::write(fd, line.data(), line.size());
  const int error = written < 0 ? errno : EIO;
  ::close(fd);
  if (written != ssize_t(line.size()))
    throw EInOutError("Cannot write \"" + IEDebugLogFileName + "\": " + SysErrorMessage(error));
}
