// The I/O component's video-capture object and its notify window.
#include "imaging/core/ieviewlink.h"
#include "imaging/io/ieds.h"
#include "imaging/io/varadivio.h"

// Created on the first call. With no view attached it starts without a window, and
// UpdateDirectShowWindow can supply one later.
TIEDirectShow* TVaradIvIO::GetDirectShow() {
  if (!DirectShow) {
    DirectShow = new TIEDirectShow();
    if (TIEView* view = AttachedVaradIv())
      DirectShow->SetNotifyWindow(ie::viewLink().window(view), IEM_NEWFRAME, IEM_DSHOWEVENT);
  }
  return DirectShow;
}

void TVaradIvIO::UpdateDirectShowWindow() {
  TIEView* view = AttachedVaradIv();
  HWND window = view ? ie::viewLink().window(view) : nullptr;
  // A null window is skipped, so the object keeps its previous handle.
  if (DirectShow && window && DirectShow->NotifyWindow != window)
    DirectShow->SetNotifyWindow(window, IEM_NEWFRAME, IEM_DSHOWEVENT);
}
