// The video-capture object: its graph interfaces, state and video window.
#include "imaging/io/ieds.h"

namespace {
// Nulling the pointer makes a repeated Disconnect harmless.
template <class I>
void release(I*& Interface) {
  if (Interface) Interface->Release();
  Interface = nullptr;
}
}  // namespace

// S_FALSE, returned when OLE was already initialized on this thread, also counts as success and
// needs its own OleUninitialize.
TIEDirectShow::TIEDirectShow() { OleInitialized = SUCCEEDED(OleInitialize(nullptr)); }

TIEDirectShow::~TIEDirectShow() {
  // Interfaces and filters must go before OleUninitialize shuts COM down.
  Disconnect();
  ClearFilterList();
  if (OleInitialized) OleUninitialize();
}

void TIEDirectShow::ClearFilterList() {
  for (void* filter : FilterList.Items()) delete static_cast<TObject*>(filter);
  FilterList.Clear();
}

void TIEDirectShow::Disconnect() {
  // Must precede the releases, since both GetState and Stop go through mediaControl_. From the
  // destructor, the call to GetState reaches this class's version, not an override.
  if (mediaControl_ && GetState() != State_Stopped) mediaControl_->Stop();
  release(windowlessControl_);
  release(capturePin_);
  release(rendererFilter_);
  release(grabberFilter_);
  release(sourceFilter_);
  release(captureGraphBuilder_);
  release(mediaEvent_);
  release(mediaControl_);
  release(graphBuilder_);
}

int32_t TIEDirectShow::GetState() {
  if (!mediaControl_) return State_Stopped;
  OAFilterState state = State_Stopped;
  // A graph still changing state after 100 ms returns a success code, so the state it reported is
  // passed on.
  if (FAILED(mediaControl_->GetState(100, &state))) return State_Stopped;
  return state;
}

void TIEDirectShow::SetNotifyWindow(HWND Window, int32_t ANewFrameMessage, int32_t AEventMessage) {
  NotifyWindow = Window;
  NewFrameMessage = ANewFrameMessage;
  EventMessage = AEventMessage;
  // The object's own address goes along as the instance data that accompanies each event message.
  if (Connected() && mediaEvent_)
    mediaEvent_->SetNotifyWindow(OAHWND(Window), AEventMessage, LONG_PTR(this));
}

void TIEDirectShow::SetVideoPosition(const TRect& Source, const TRect& Dest) {
  if (windowlessControl_) windowlessControl_->SetVideoPosition(&Source, &Dest);
}

void TIEDirectShow::GetNativeVideoSize(int32_t& Width, int32_t& Height) {
  if (!windowlessControl_) return;
  // Locals keep the caller's values intact if the call fails.
  LONG w = 0, h = 0;
  if (SUCCEEDED(windowlessControl_->GetNativeVideoSize(&w, &h, nullptr, nullptr))) {
    Width = w;
    Height = h;
  }
}

void TIEDirectShow::RepaintVideo(HWND Window, HDC DC) {
  if (windowlessControl_) windowlessControl_->RepaintVideo(Window, DC);
}
