#pragma once
// Unit ietwain: the scanner settings of the I/O component with the scanner
// session they hold, the release of that session with its lines in the
// scanner log, and the unit's constants. No operation of the system opens a
// scanner source: the session stays as constructed, empty, and its release
// finds nothing to do. On this platform no source manager library exists
// either (LoadLibrary of its name answers nullptr).
#include <cstdint>
#include <string>

#include "platform/classes.h"
#include "platform/comobj.h"
#include "platform/controls.h"

class TVaradIvIO;

// The source manager's library and its entry point.
inline constexpr char IETWSourceManagerLibrary[] = "TWAIN_32.DLL";
inline constexpr char IETWSourceManagerEntry[] = "DSM_Entry";

// The state a settings object keeps between sessions: the loaded source
// manager, its entry point and the hidden window that receives the source's
// messages. All empty after construction.
struct TIETWSharedHandle {
  HMODULE hDSMLib = nullptr;
  void* DSMEntry = nullptr;
  HWND hProxy = nullptr;
};

// One session, made on the stack by the operation that needs it.
struct TIETWSession {
  // 1 nothing loaded, 2 source manager loaded; the higher states of an open
  // source are never reached here.
  int32_t State = 1;
  HWND ParentWindow = nullptr;
  HWND OwnerWindow = nullptr;
  HMODULE hDSMLib = nullptr;
  void* DSMEntry = nullptr;
  HWND hProxy = nullptr;
  TIETWSharedHandle* Shared = nullptr;
  // The application's identity as a source manager is told it.
  std::string Manufacturer, ProductFamily, ProductName;
};

// Defaults: state 1, the active window as parent, blank identity, nothing loaded.
void IETWInitSession(TIETWSession& Session);
// Writes "  DestroyProxyWindow : destroyed" after destroying the proxy window
// (when it still is one) and clearing its handle here and in the shared
// state; without Destroy it only logs that the window is kept. Both begin
// with the line "DestroyProxyWindow".
void DestroyProxyWindow(TIETWSession& Session, bool Destroy);
// With Unload: releases the library, clears the handles here and in the
// shared state and returns to state 1. Without: a session in state 2 only
// forgets its library handle and returns to state 1. True when the session
// ends in state 1.
bool IETW_UnloadSourceManager(TIETWSession& Session, bool Unload);
// Destroys the proxy window and unloads the source manager that Shared holds;
// nothing, and no log line, for an empty state. A log line that cannot be
// written raises (see IETWDebugLog).
void IETWReleaseSession(TIETWSharedHandle& Shared, HWND OwnerWindow);

// Appends "dd/mm/yyyy hh:mm:ss : Text" to the scanner log IETWainLogFileName
// (imaging/io/varadivio.h); nothing when that name is empty. The file must
// exist: one that cannot be opened or written raises EInOutError.
void IETWDebugLog(const std::string& Text);

// The scanner settings of an I/O component. Nothing in the system reads or
// changes them; destroying them releases the scanner session they hold.
// They keep no capability values (the lists of a source's resolutions, pixel
// types and the like, which would be TIEDoubleList and TIEIntegerList): no
// operation here opens a source, so nothing could fill such a list or read it.
class TIETWainParams : public TObject {
 public:
  explicit TIETWainParams(TVaradIvIO* Owner);
  // Releases the session; a scanner log that cannot take the release's lines
  // does not stop the release, and nothing escapes.
  ~TIETWainParams() override;
  void SetDefaultParams();

  TVaradIvIO* const Owner;
  TIETWSharedHandle TWainShared;
};
