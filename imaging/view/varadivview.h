#pragma once
// Display unit: the shared settings and geometry helpers the rest of the
// library reads, and the unit's static set-up.
#include <cstdint>

class TStream;
class TComponent;
class QWidget;

// Messages a view handles, posted to it by I/O workers.
constexpr uint32_t IEM_UPDATE = 0x1F58;
constexpr uint32_t IEM_PROGRESS = 0x1F5B;  // first parameter: percent
constexpr uint32_t IEM_FINISHWORK = 0x1F5C;

extern int32_t IEDefaultDpiX, IEDefaultDpiY;  // 300 after the static set-up
extern int32_t ScreenDpiX, ScreenDpiY;        // the screen's logical resolution

void IEViewStaticInit();
void IEViewStaticFinal();

// Direction from (X1, Y1) to (X2, Y2) in radians, 0 <= a < 2π, counter-clockwise
// as seen on the screen (y grows downwards): 0 right, π/2 up.
double IELineAngle(int X1, int Y1, int X2, int Y2);
// Angle at (X2, Y2) between the rays to (X1, Y1) and (X3, Y3), 0..2π (see the .cpp).
double IEThreePointAngle(int X1, int Y1, int X2, int Y2, int X3, int Y3);

// The window of the first windowed control met walking from Component up its
// owner chain, when that window exists already; nil otherwise (also for a
// chain without a windowed control).
QWidget* IEFindWindowHandle(TComponent* Component);

// Probes of the layer file and of the combined layer-and-object file; position kept.
bool IEIsLayersStream(TStream& Stream) noexcept;
bool IEIsObjectsAndLayersStream(TStream& Stream) noexcept;
