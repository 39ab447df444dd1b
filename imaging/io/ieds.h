#pragma once
// Unit ieds: the video-capture object of the I/O component, which plays or
// captures video into the attached view through a filter graph, and the name
// tables of the graph's video formats and analog standards. No operation of
// the system builds a graph, and on this platform no graph object can be made
// (platform/comobj.h): the object stays unconnected, reports the stopped
// state, and its video-window operations do nothing.
#include <array>
#include <cstdint>

#include "platform/acquisition.h"
#include "platform/classes.h"

// Video sub-type names, by the capture graph's sub-type enumeration.
inline constexpr std::array<const char*, 36> IEVideoSubtypeNames = {
    "CLPL", "YUYV", "IYUV", "YVU9",   "Y411",   "Y41P",   "YUY2",     "YVYU",     "UYVY",
    "Y211", "YV12", "CLJR", "IF09",   "CPLA",   "MJPG",   "TVMJ",     "WAKE",     "CFCC",
    "IJPG", "Plum", "DVCS", "DVSD",   "MDVF",   "RGB1",   "RGB4",     "RGB8",     "RGB565",
    "RGB555", "RGB24", "RGB32", "ARGB1555", "ARGB4444", "ARGB32", "AYUV", "AI44", "IA44"};
// Analog video standard names, by the capture graph's standard enumeration.
inline constexpr std::array<const char*, 20> IEAnalogVideoStandardNames = {
    "None",    "NTSC_M",  "NTSC_M_J", "NTSC_433", "PAL_B",   "PAL_D",   "PAL_H",    "PAL_I",    "PAL_M",  "PAL_N",
    "PAL_60",  "SECAM_B", "SECAM_D",  "SECAM_G",  "SECAM_H", "SECAM_K", "SECAM_K1", "SECAM_L", "SECAM_L1",
    "PAL_N_COMBO"};

// A filter graph and the window that hears of its frames and events. Every
// operation checks for the interface it uses and does nothing without it.
class TIEDirectShow : public TObject {
 public:
  TIEDirectShow();
  ~TIEDirectShow() override;

  // Frees the objects of FilterList and empties it.
  void ClearFilterList();
  // Stops a running or paused graph, then releases every graph interface.
  void Disconnect();
  // The state and video-window operations are virtual: another video source
  // can stand in for the graph behind the same view code.
  // A graph builder exists.
  virtual bool Connected() const { return graphBuilder_ != nullptr; }
  // 0 stopped, 1 paused, 2 running (asked with a 100 ms timeout); 0 without a graph.
  virtual int32_t GetState();
  // Stores the three values; a connected graph is told to post its events
  // to Window as EventMessage.
  void SetNotifyWindow(HWND Window, int32_t NewFrameMessage, int32_t EventMessage);
  virtual void SetVideoPosition(const TRect& Source, const TRect& Dest);
  // Width and Height are left as they are without a video renderer.
  virtual void GetNativeVideoSize(int32_t& Width, int32_t& Height);
  virtual void RepaintVideo(HWND Window, HDC DC);

  bool OleInitialized = false;
  HWND NotifyWindow = nullptr;
  int32_t NewFrameMessage = 0;
  int32_t EventMessage = 0;
  // Cleared while the notify window runs its handler of a new frame.
  bool Notifying = true;
  TList FilterList;  // of owned TObject*; empty in this system

 private:
  IUnknown* graphBuilder_ = nullptr;
  IUnknown* captureGraphBuilder_ = nullptr;
  IMediaControl* mediaControl_ = nullptr;
  IMediaEventEx* mediaEvent_ = nullptr;
  IVMRWindowlessControl* windowlessControl_ = nullptr;
  // The filters and the pin of a capture graph.
  IUnknown* sourceFilter_ = nullptr;
  IUnknown* grabberFilter_ = nullptr;
  IUnknown* rendererFilter_ = nullptr;
  IUnknown* capturePin_ = nullptr;
};
