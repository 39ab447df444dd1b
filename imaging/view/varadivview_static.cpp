// The display unit's shared settings, its static set-up, and geometry helpers.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "imaging/proc/varadivproc.h"
#include "imaging/view/varadivview.h"
#include "platform/controls.h"
#include "platform/gdi.h"
#include "platform/graphics.h"

int32_t IEDefaultDpiX = 300, IEDefaultDpiY = 300;
int32_t ScreenDpiX = kScreenPixelsPerInch, ScreenDpiY = kScreenPixelsPerInch;
int32_t IEScreenBitsPerPixel = 32;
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
  IEDefaultDpiX = 300;
  IEDefaultDpiY = 300;
  IEPixelGridZoomThreshold = 400;
  // The soft shadow behind pictures blurs with the processing unit's Gaussian.
  ie::detail::softShadowBlur = IEGaussianBlurGray;
}

void IEViewStaticFinal() {}

double IELineAngle(int X1, int Y1, int X2, int Y2) {
  double a = std::atan2(-double(Y2 - Y1), double(X2 - X1));
  if (a < 0) a += 2 * std::numbers::pi;
  return a;
}

double IEThreePointAngle(int X1, int Y1, int X2, int Y2, int X3, int Y3) {
  auto len = [](double dx, double dy) {
    double l = std::hypot(dx, dy);
    return l == 0 ? 1.0 : l;  // a degenerate side counts as 1
  };
  double a = len(X3 - X2, Y3 - Y2), b = len(X1 - X2, Y1 - Y2), c = len(X3 - X1, Y3 - Y1);
  double cosv = std::clamp((a * a + b * b - c * c) / (2 * a * b), -1.0, 1.0);
  double angle = std::acos(cosv);
  double cross = double(X2 - X1) * double(Y3 - Y1) - double(Y2 - Y1) * double(X3 - X1);
  bool firstBetween = cross == 0 && std::min(X2, X3) <= X1 && X1 <= std::max(X2, X3) &&
                      std::min(Y2, Y3) <= Y1 && Y1 <= std::max(Y2, Y3);
  if (cross < 0 || firstBetween) angle = 2 * std::numbers::pi - angle;
  return angle;
}

HWND IEFindWindowHandle(TComponent* Component) {
  for (TComponent* c = Component; c; c = c->Owner())
    if (auto* control = dynamic_cast<TWinControl*>(c)) return control->HandleAllocated() ? control : nullptr;
  return nullptr;
}

// Without the vector layer no stream is recognised as its combined file.
bool IEIsObjectsAndLayersStream(TStream&) noexcept { return false; }
