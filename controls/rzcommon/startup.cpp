// Start-up and shut-down of the library's units, in the order the library has them.
#include <iterator>

#include "controls/RzButton.h"
#include "controls/RzCommon.h"
#include "platform/comobj.h"
#include "platform/dialogs.h"
#include "platform/windows.h"

// Set when the library starts, as the screen and the theme settings say.
bool FullColorDisplay = false;
Byte XPColorScheme = 0;

namespace {

rz::detail::ShellSettings gShell;
int gStartCount = 0;
// Each start of the object libraries that succeeded is ended by one shut-down, and only those.
bool gComStarted = false;
bool gOleStarted = false;

void startCommon() {
  FullColorDisplay = DisplayIsFullColor();
  XPColorScheme = DetectXPColorScheme();
}

void startCom() { gComStarted = SUCCEEDED(CoInitialize(nullptr)); }

void finishCom() {
  if (gComStarted) CoUninitialize();
  gComStarted = false;
}

uint64_t fileVersion(const char* name) {
  uint64_t version = 0;
  return GetFileVersion(name, version) ? version : 0;
}

// The shell units decide from these versions which features of the common controls and of the
// shell they may use. No Linux file carries a version resource, so both read 0 (unavailable),
// which keeps those units on their oldest paths, as visual styles being off does for drawing.
// The system's own version is the one the version tests answer (RunningOnWindows), and there is
// no shell allocator to obtain: nothing here hands memory to or takes it from a shell.
void startShellUtilities() {
  gShell.commonControlsVersion = fileVersion("comctl32.dll");
  gShell.shellVersion = fileVersion("shell32.dll");
}

// A setting the system does not answer keeps what it held.
void readSetting(UINT action, UINT& into) {
  UINT value = 0;
  if (SystemParametersInfo(action, 0, &value, 0)) into = value;
}

// The shell controls' unit also made a memory stream at start-up for controls of its own; none
// of them is part of this library, so it is not made.
void startShellControls() {
  gShell.idListClipboardFormat = RegisterClipboardFormat("Shell IDList Array");
  gOleStarted = SUCCEEDED(OleInitialize(nullptr));
  readSetting(SPI_GETMOUSEHOVERTIME, gShell.mouseHoverTime);
  readSetting(SPI_GETMOUSEHOVERWIDTH, gShell.mouseHoverWidth);
  readSetting(SPI_GETMOUSEHOVERHEIGHT, gShell.mouseHoverHeight);
}

void finishShellControls() {
  if (gOleStarted) OleUninitialize();
  gOleStarted = false;
}

struct LibraryUnit {
  void (*start)();
  void (*finish)();
};
// The colour globals; the object library; the library versions; the shell controls' clipboard
// format, object library and hover settings; the bit buttons' shared kind glyphs.
constexpr LibraryUnit kUnits[] = {
    {startCommon, nullptr},
    {startCom, finishCom},
    {startShellUtilities, nullptr},
    {startShellControls, finishShellControls},
    {nullptr, FreeBitBtnKindGlyphs},
};

}  // namespace

namespace rz::detail {

void startLibraryUnits() {
  if (gStartCount++ > 0) return;
  for (const LibraryUnit& unit : kUnits)
    if (unit.start) unit.start();
}

void finishLibraryUnits() {
  if (gStartCount <= 0 || --gStartCount > 0) return;
  for (auto it = std::rbegin(kUnits); it != std::rend(kUnits); ++it)
    if (it->finish) it->finish();
}

int libraryStartCount() { return gStartCount; }

const ShellSettings& shellSettings() { return gShell; }

}  // namespace rz::detail

namespace {
// The library starts with the program and shuts down at its exit. Defined after everything it
// uses, so it is built after them and destroyed before them. The library's drawing reads the
// colour globals, so a program that draws links this file and with it this object.
struct LibraryLifetime {
  LibraryLifetime() { rz::detail::startLibraryUnits(); }
  ~LibraryLifetime() { rz::detail::finishLibraryUnits(); }
} gLibraryLifetime;
}  // namespace
