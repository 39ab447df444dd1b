#pragma once
// Window functions on window handles: a window handle (HWND) is a windowed control, so code
// outside the layer never sees the toolkit's widget type. Scroll bars of a window (and the
// flat ones of the common controls, which look and behave the same here), drawing on a
// window outside its paint handler, scrolling its pixels, invalidation, mouse capture, the
// wheel, and running work on the main thread for worker threads.
#include <functional>

#include "platform/controls.h"
#include "platform/gdi.h"
#include "platform/stdctrls.h"

// Messages beyond platform/messages.h.
constexpr UINT WM_MOUSEHWHEEL = 0x020E;
// One notch of the wheel; WM_MOUSEWHEEL carries multiples of it (positive: away from the
// user / to the right) in the high word of WParam, the mouse keys (MK_*) in the low word and
// the screen position in LParam.
constexpr int WHEEL_DELTA = 120;
constexpr short GetWheelDeltaWParam(WPARAM w) { return short(HiWord(uintptr_t(w))); }
constexpr Word GetKeyStateWParam(WPARAM w) { return LoWord(uintptr_t(w)); }

// --- scroll bars ---------------------------------------------------------------------------
constexpr int SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2, SB_BOTH = 3;
// Scroll requests (low word of WParam of WM_HSCROLL / WM_VSCROLL); the high word holds the
// thumb position for SB_THUMBPOSITION and SB_THUMBTRACK.
// (SB_LINEUP, SB_LINEDOWN, SB_PAGEUP and SB_PAGEDOWN are in platform/stdctrls.h.)
constexpr WPARAM SB_LINELEFT = 0, SB_LINERIGHT = 1, SB_PAGELEFT = 2, SB_PAGERIGHT = 3, SB_THUMBPOSITION = 4,
                 SB_THUMBTRACK = 5, SB_TOP = 6, SB_LEFT = 6, SB_BOTTOM = 7, SB_RIGHT = 7, SB_ENDSCROLL = 8;
constexpr UINT SIF_RANGE = 0x1, SIF_PAGE = 0x2, SIF_POS = 0x4, SIF_DISABLENOSCROLL = 0x8, SIF_TRACKPOS = 0x10,
               SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
constexpr UINT ESB_ENABLE_BOTH = 0, ESB_DISABLE_LTUP = 1, ESB_DISABLE_LEFT = 1, ESB_DISABLE_UP = 1,
               ESB_DISABLE_RTDN = 2, ESB_DISABLE_RIGHT = 2, ESB_DISABLE_DOWN = 2, ESB_DISABLE_BOTH = 3;
// Width of a vertical bar and height of a horizontal one (SM_CXVSCROLL, SM_CYHSCROLL).
constexpr int kScrollBarSize = 17;

struct SCROLLINFO {
  UINT cbSize = 28;
  UINT fMask = 0;
  int nMin = 0;
  int nMax = 0;
  UINT nPage = 0;
  int nPos = 0;
  int nTrackPos = 0;
};

// The maximum includes the page: the position runs from nMin to nMax - nPage + 1. A bar
// shows while its range is larger than its page and hides otherwise (with
// SIF_DISABLENOSCROLL it stays and is disabled). Visible bars take their room from the
// client area. Returns the new position.
int SetScrollInfo(HWND Wnd, int Bar, const SCROLLINFO& Info, bool Redraw);
// Fills the fields fMask asks for; SIF_TRACKPOS is the thumb's position while dragged.
bool GetScrollInfo(HWND Wnd, int Bar, SCROLLINFO& Info);
int SetScrollPos(HWND Wnd, int Bar, int Pos, bool Redraw);
int GetScrollPos(HWND Wnd, int Bar);
bool SetScrollRange(HWND Wnd, int Bar, int Min, int Max, bool Redraw);
bool ShowScrollBar(HWND Wnd, int Bar, bool Show);
bool EnableScrollBar(HWND Wnd, int Bar, UINT Arrows);
// True while the bar shows (its room is taken from the client area).
bool ScrollBarVisible(HWND Wnd, int Bar);
// Flat scroll bars: the same bars, for code written against the common controls.
bool InitializeFlatSB(HWND Wnd);
void UninitializeFlatSB(HWND Wnd);
int FlatSB_SetScrollInfo(HWND Wnd, int Bar, const SCROLLINFO& Info, bool Redraw);
bool FlatSB_GetScrollInfo(HWND Wnd, int Bar, SCROLLINFO& Info);
int FlatSB_SetScrollPos(HWND Wnd, int Bar, int Pos, bool Redraw);
bool FlatSB_ShowScrollBar(HWND Wnd, int Bar, bool Show);
bool FlatSB_EnableScrollBar(HWND Wnd, int Bar, UINT Arrows);

// --- drawing outside the paint handler ------------------------------------------------------
// A context drawing straight onto the window's visible surface (its client area): what is
// drawn shows at once, without a paint message, and stays until the window repaints that
// part. Release it with ReleaseDC, which puts the drawing on screen. nullptr for nullptr.
HDC GetDC(HWND Wnd);
int ReleaseDC(HWND Wnd, HDC DC);
// Adds a client rectangle (nullptr: all of it) to the window's update region.
bool InvalidateRect(HWND Wnd, const TRect* Rect, bool Erase);
bool InvalidateRgn(HWND Wnd, HRGN Rgn, bool Erase);
bool ValidateRect(HWND Wnd, const TRect* Rect);
// Paints the update region now.
bool UpdateWindow(HWND Wnd);
// The update region's box; false when nothing waits to be painted.
bool GetUpdateRect(HWND Wnd, TRect* Rect, bool Erase);
// Moves the pixels of the client area (or of Scroll, clipped to Clip) by (dx, dy) on the
// window's surface and invalidates the area uncovered; windowed children move along.
bool ScrollWindow(HWND Wnd, int DX, int DY, const TRect* Scroll, const TRect* Clip);
// Moves the pixels of Scroll (clipped to Clip) by (dx, dy) within a context; Update, when
// given, receives the uncovered area's box.
bool ScrollDC(HDC DC, int DX, int DY, const TRect* Scroll, const TRect* Clip, HRGN UpdateRgn, TRect* Update);

// --- capture -------------------------------------------------------------------------------
// Capture changes send WM_CAPTURECHANGED (LParam: the window taking it, or nullptr) to the
// control losing it. While a window holds the capture it receives the mouse even outside.
HWND SetCapture(HWND Wnd);
bool ReleaseCapture();
HWND GetCapture();

// --- main thread ---------------------------------------------------------------------------
// Runs Method on the main thread and waits for it (the class library's Synchronize). On the
// main thread it runs at once. An exception it raises is raised again in the caller.
void Synchronize(const std::function<void()>& Method);
// Runs the methods worker threads queued; the event loop does this by itself. True when
// one ran.
bool CheckSynchronize();

// --- system settings -----------------------------------------------------------------------
constexpr UINT SPI_GETMOUSEHOVERWIDTH = 0x0062, SPI_GETMOUSEHOVERHEIGHT = 0x0064, SPI_GETMOUSEHOVERTIME = 0x0066;
// Reads one system setting into *PVParam (a UINT for the three above) and answers true; false
// for a setting not listed or a null PVParam. Linux desktops keep no mouse-hover settings, so
// the answers are the Windows defaults (400 ms within a 4 x 4 pixel rectangle), fixed like the
// system colours so that behaviour is repeatable.
bool SystemParametersInfo(UINT Action, UINT Param, void* PVParam, UINT WinIni);

namespace vep::testing {
// Wheel input through the layer, as the toolkit delivers it: the control under the point
// (client coordinates of Target) gets WM_MOUSEWHEEL (WM_MOUSEHWHEEL when Horizontal) with
// Delta in WHEEL_DELTA units.
void mouseWheel(TControl* Target, int X, int Y, int Delta, TShiftState Shift = {}, bool Horizontal = false);
}  // namespace vep::testing
