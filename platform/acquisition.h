#pragma once
// The object interfaces of the Windows services that bring pictures in from devices: the
// image-acquisition device manager (scanners and cameras) with its event registrations, and
// the video-capture filter graph with its renderer. No object of these services can be made
// on this platform (platform/comobj.h answers every request with "class not registered"):
// only their interfaces are here, so that code holding them is written and compiled as for
// Windows and finds them absent at run time.
#include "platform/comobj.h"
#include "platform/controls.h"
#include "platform/graphics.h"

// --- image acquisition ---------------------------------------------------------------------

// Called by the device manager for each event registered with it.
class IWiaEventCallback : public IUnknown {
 public:
  virtual HRESULT ImageEventCallback(const GUID* EventGUID, BSTR EventDescription, BSTR DeviceID,
                                     BSTR DeviceDescription, DWORD DeviceType, BSTR FullItemName,
                                     ULONG* EventType, ULONG Reserved) = 0;

 protected:
  ~IWiaEventCallback() = default;
};

class IWiaDevMgr : public IUnknown {
 public:
  // Registers Callback for EventGUID of device DeviceID (nullptr: every device); *EventObject
  // receives the registration, which ends when it is released.
  virtual HRESULT RegisterEventCallbackInterface(LONG Flags, BSTR DeviceID, const GUID* EventGUID,
                                                 IWiaEventCallback* Callback, IUnknown** EventObject) = 0;

 protected:
  ~IWiaDevMgr() = default;
};

// --- video capture and playback --------------------------------------------------------------

using OAFilterState = LONG;
constexpr OAFilterState State_Stopped = 0, State_Paused = 1, State_Running = 2;
// A window handle and a pointer-sized value as the graph's interfaces carry them.
using OAHWND = intptr_t;
using LONG_PTR = intptr_t;

class IMediaControl : public IUnknown {
 public:
  virtual HRESULT Run() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT GetState(LONG Timeout, OAFilterState* State) = 0;

 protected:
  ~IMediaControl() = default;
};

class IMediaEventEx : public IUnknown {
 public:
  // Graph events are posted to Window as message Msg with InstanceData in LParam.
  virtual HRESULT SetNotifyWindow(OAHWND Window, LONG Msg, LONG_PTR InstanceData) = 0;

 protected:
  ~IMediaEventEx() = default;
};

// The renderer that draws video into a window the program owns.
class IVMRWindowlessControl : public IUnknown {
 public:
  virtual HRESULT GetNativeVideoSize(LONG* Width, LONG* Height, LONG* AspectWidth, LONG* AspectHeight) = 0;
  virtual HRESULT SetVideoPosition(const TRect* Source, const TRect* Dest) = 0;
  virtual HRESULT RepaintVideo(HWND Window, HDC DC) = 0;

 protected:
  ~IVMRWindowlessControl() = default;
};
