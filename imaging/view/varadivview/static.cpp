// The display unit's shared settings, its static set-up, and geometry helpers.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "imaging/proc/varadivproc.h"
#include "imaging/view/varadivview.h"
#include "platform/controls.h"
#include "platform/gdi.h"
#include "platform/graphics.h"

int32_t IEScreenBitsPerPixel = 32;
bool IERemoteSession = false;
int32_t IEPixelGridZoomThreshold = 400;

void IEViewStaticInit() {
  HDC screen = ScreenDC();
  ScreenDpiX = GetDeviceCaps(screen, LOGPIXELSX);
  ScreenDpiY = GetDeviceCaps(screen, LOGPIXELSY);
  IEScreenBitsPerPixel = GetDeviceCaps(screen, BITSPIXEL);
  // A platform that cannot tell keeps the values of a screen nobody described.
  if (ScreenDpiX <= 0) ScreenDpiX = kScreenPixelsPerInch;
  if (ScreenDpiY <= 0) ScreenDpiY = kScreenPixelsPerInch;
  if (IEScreenBitsPerPixel <= 0) IEScreenBitsPerPixel = 32;
  // The toolkit draws on the display it was given, near or far, the same way.
  IERemoteSession = false;
  // New views and readers of files without a resolution take 300 x 300 dpi.
  IEDefaultDpiX = IEDefaultDpiY = 300;
  IEPixelGridZoomThreshold = 400;
  // The soft shadow behind pictures blurs with the processing unit's Gaussian.
  ie::detail::softShadowBlur = IEGaussianBlurGray;
}

void IEViewStaticFinal() {}

HWND IEFindWindowHandle(TComponent* Component) {
  for (TComponent* c = Component; c; c = c->Owner())
    if (auto* control = dynamic_cast<TWinControl*>(c)) return control->HandleAllocated() ? control : nullptr;
  return nullptr;
}
