// The scanner session: its defaults, its two release steps with their log
// lines, the scanner log, and the settings object that releases its session
// when it goes.
#include <exception>

#include "imaging/core/ieviewlink.h"
#include "imaging/io/ietwain.h"
#include "imaging/io/varadivio.h"
#include "platform/files.h"
#include "platform/sysutils.h"
#include "platform/windowhandles.h"

namespace {
// Set while a release runs again after its log failed: the second run
// writes nothing, so it cannot fail the same way.
thread_local bool tLogSuspended = false;

class SuspendLog {
 public:
  SuspendLog() : previous_(tLogSuspended) { tLogSuspended = true; }
  ~SuspendLog() { tLogSuspended = previous_; }
  SuspendLog(const SuspendLog&) = delete;
  SuspendLog& operator=(const SuspendLog&) = delete;

 private:
  bool previous_;
};
}  // namespace

void IETWDebugLog(const std::string& Text) {
  if (IETWainLogFileName.empty() || tLogSuspended) return;
  IEAppendLogLine(IETWainLogFileName, Text);
}

void IETWInitSession(TIETWSession& Session) {
  Session = TIETWSession();
  Session.State = 1;
  // Without the view half there are no windows to parent a session to.
  const ie::ViewLink& link = ie::viewLink();
  Session.ParentWindow = link.activeWindow ? link.activeWindow() : nullptr;
}

void DestroyProxyWindow(TIETWSession& Session, bool Destroy) {
  IETWDebugLog("DestroyProxyWindow");
  if (!Destroy) {
    IETWDebugLog("  DestroyProxyWindow : not destroyed, for future uses");
    return;
  }
  const ie::ViewLink& link = ie::viewLink();
  if (link.isWindow && link.isWindow(Session.hProxy)) link.destroyWindow(Session.hProxy);
  Session.hProxy = nullptr;
  if (Session.Shared) Session.Shared->hProxy = nullptr;
  IETWDebugLog("  DestroyProxyWindow : destroyed");
}

bool IETW_UnloadSourceManager(TIETWSession& Session, bool Unload) {
  IETWDebugLog("IETW_UnloadSourceManager");
  if (Unload) {
    if (Session.hDSMLib) FreeLibrary(Session.hDSMLib);
    Session.hDSMLib = nullptr;
    Session.DSMEntry = nullptr;
    if (Session.Shared) {
      Session.Shared->hDSMLib = nullptr;
      Session.Shared->DSMEntry = nullptr;
    }
    Session.State = 1;
    IETWDebugLog("  IETW_UnloadSourceManager : Unload OK");
  } else if (Session.State == 2) {
    // The shared state keeps the library for the next session.
    Session.hDSMLib = nullptr;
    Session.State = 1;
    IETWDebugLog("  IETW_UnloadSourceManager not Unloaded, for future uses");
  }
  return Session.State == 1;
}

void IETWReleaseSession(TIETWSharedHandle& Shared, HWND OwnerWindow) {
  TIETWSession session;
  IETWInitSession(session);
  session.Shared = &Shared;
  session.OwnerWindow = OwnerWindow;
  session.hDSMLib = Shared.hDSMLib;
  session.DSMEntry = Shared.DSMEntry;
  session.hProxy = Shared.hProxy;
  if (session.hDSMLib) session.State = 2;
  if (Shared.hProxy) DestroyProxyWindow(session, true);
  if (Shared.hDSMLib) IETW_UnloadSourceManager(session, true);
}

// ---------------------------------------------------------------------------

TIETWainParams::TIETWainParams(TVaradIvIO* AOwner) : Owner(AOwner) { SetDefaultParams(); }

void TIETWainParams::SetDefaultParams() {}

TIETWainParams::~TIETWainParams() {
  const bool holdsSomething = TWainShared.hDSMLib || TWainShared.hProxy;
  // The owner's window matters only to a session with something to release.
  const ie::ViewLink& link = ie::viewLink();
  HWND owner = holdsSomething && link.windowOf ? link.windowOf(Owner) : nullptr;
  try {
    IETWReleaseSession(TWainShared, owner);
  } catch (const std::exception&) {
    // The scanner log refused a line. A destructor cannot pass that on, and
    // the window and library must not outlive their owner: what the first run
    // left is released without the log.
    SuspendLog quiet;
    try {
      IETWReleaseSession(TWainShared, owner);
    } catch (const std::exception&) {
    }
  }
}
