#pragma once
// Unit iepresetim: four preset pictures kept in the program as PNG files,
// each with a rectangle within the picture (the opening of a frame), for
// programs that use the library.
#include <cstdint>

#include "imaging/io/varadivio.h"
#include "platform/classes.h"
#include "platform/types.h"

class TIEPresetImage : public TObject {
 public:
  int32_t DataSize = 0;              // bytes of the PNG file
  const uint8_t* Data = nullptr;     // the PNG file, in the program's constant data (not owned)
  TIOFileType FileType = 8;
  TRect Rect{};
};

// The four entries (TIEPresetImage*, owned); nil outside the library's static set-up.
extern TList* IEPresetImages;

void IEPresetImagesStaticInit();
void IEPresetImagesStaticFinal();
