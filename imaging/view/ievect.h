#pragma once
// Vector-object layer: static set-up (clipboard format, shortcuts, class list).
#include <cstdint>
#include <string>

#include "imaging/view/varadivview.h"

void IEVectStaticInit();
void IEVectStaticFinal();
namespace ie {
// Clipboard format "VARADIV VECT" of vector objects, registered by IEVectStaticInit.
extern uint32_t vectClipboardFormat;
}  // namespace ie

class TStream;
// True when the stream at its position holds a vector-object stream; the position is kept.
bool IEIsVectStream(TStream& Stream) noexcept;

// The vector-object layer. Until it is part of the library it holds no
// objects: its files are refused (False) and its extent is empty.
class TVaradIvVect : public TVaradIvView {
 public:
  explicit TVaradIvVect(TComponent* AOwner);
  // Draws every object into the image (there are none yet) and refreshes.
  void CopyObjectsToBack(bool Antialias);
  // 0, 0 to one past the largest right and bottom of all objects.
  void GetObjectsExtent(TRect& Rect);
  bool LoadObjectsFromFile(const std::string& FileName);
  bool LoadObjectsFromStream(TStream& Stream);
  bool LoadObjectsAndLayersFromFile(const std::string& FileName);
  bool LoadObjectsAndLayersFromStream(TStream& Stream);
};
