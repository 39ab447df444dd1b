// The I/O component's video-capture object and its notify window.
#include "imaging/io/ieds.h"
#include "imaging/io/varadivio.h"
#include "imaging/view/ieview.h"

TIEDirectShow* TVaradIvIO::GetDirectShow() {
  if (!DirectShow) {
    DirectShow = new TIEDirectShow();
    if (TIEView* view = AttachedVaradIv()) DirectShow->SetNotifyWindow(view, IEM_NEWFRAME, IEM_DSHOWEVENT);
  }
  return DirectShow;
}

void TVaradIvIO::UpdateDirectShowWindow() {
  TIEView* view = AttachedVaradIv();
  if (DirectShow && view && DirectShow->NotifyWindow != view)
    DirectShow->SetNotifyWindow(view, IEM_NEWFRAME, IEM_DSHOWEVENT);
}
