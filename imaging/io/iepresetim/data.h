#pragma once
// The preset pictures' PNG files, generated at build time
// (tools/presetimages/make_preset_images.cpp).
#include <cstdint>

namespace ie::detail {
extern const uint8_t kPresetImage0[9376];
extern const uint8_t kPresetImage1[1055];
extern const uint8_t kPresetImage2[1252];
extern const uint8_t kPresetImage3[3329];
}  // namespace ie::detail
