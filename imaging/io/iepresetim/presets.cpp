// The list of preset pictures, built and freed by the library's static set-up.
#include <iterator>

#include "imaging/io/iepresetim.h"
#include "imaging/io/iepresetim/data.h"

// Turns a constant table into a heap-allocated global list and tears it down again. The list and
// its entries are owned here, while each entry's Data only points into the constant arrays.
constinit TList* IEPresetImages = nullptr;

namespace {
struct Preset {
  const uint8_t* data;
  int32_t size;
  TRect rect;
};
const Preset kPresets[] = {
    {ie::detail::kPresetImage0, int32_t(sizeof ie::detail::kPresetImage0), {18, 29, 140, 119}},
    {ie::detail::kPresetImage1, int32_t(sizeof ie::detail::kPresetImage1), {13, 1, 95, 98}},
    {ie::detail::kPresetImage2, int32_t(sizeof ie::detail::kPresetImage2), {30, 14, 147, 92}},
    {ie::detail::kPresetImage3, int32_t(sizeof ie::detail::kPresetImage3), {17, 17, 131, 131}},
};
}  // namespace

void IEPresetImagesStaticInit() {
  // Clears any earlier list first, so a repeated call rebuilds it instead of leaking it.
  IEPresetImagesStaticFinal();
  IEPresetImages = new TList();
  for (const Preset& p : kPresets) {
    auto* entry = new TIEPresetImage();
    entry->DataSize = p.size;
    entry->Data = p.data;
    entry->FileType = 8;
    entry->Rect = p.rect;
    IEPresetImages->Add(entry);
  }
}

void IEPresetImagesStaticFinal() {
  if (!IEPresetImages) return;
  // Items are untyped pointers, so each needs its real type back for its destructor to run.
  for (void* p : IEPresetImages->Items()) delete static_cast<TIEPresetImage*>(p);
  delete IEPresetImages;
  IEPresetImages = nullptr;
}
