// Static set-up of the vector-object layer and the layer itself until it is
// written; the unit replaces this file.
#include "imaging/view/ievect.h"
#include "platform/dialogs.h"

namespace ie {
uint32_t vectClipboardFormat = 0;
}

void IEVectStaticInit() { ie::vectClipboardFormat = RegisterClipboardFormat("VARADIV VECT"); }
void IEVectStaticFinal() {}

// Without the vector layer no stream is recognised as one of its files.
bool IEIsVectStream(TStream&) noexcept { return false; }

TVaradIvVect::TVaradIvVect(TComponent* AOwner) : TVaradIvView(AOwner) {}
void TVaradIvVect::CopyObjectsToBack(bool) { Update(); }
void TVaradIvVect::GetObjectsExtent(TRect& Rect) { Rect = TRect(); }
bool TVaradIvVect::LoadObjectsFromFile(const std::string&) { return false; }
bool TVaradIvVect::LoadObjectsFromStream(TStream&) { return false; }
bool TVaradIvVect::LoadObjectsAndLayersFromFile(const std::string&) { return false; }
bool TVaradIvVect::LoadObjectsAndLayersFromStream(TStream&) { return false; }
