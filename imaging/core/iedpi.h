#pragma once
// Resolutions the whole library shares. Readers, writers and the I/O component
// read them; the view's start-up reads the screen's from the platform.
#include <cstdint>

// Library-wide default resolution (300 x 300 after the static set-up): the
// resolution of new views and the one readers report for files stating none.
extern int32_t IEDefaultDpiX, IEDefaultDpiY;
// The screen's logical resolution (96 until the view's start-up reads the screen's).
extern int32_t ScreenDpiX, ScreenDpiY;
