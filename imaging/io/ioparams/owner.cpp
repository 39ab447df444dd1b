// The record's view of its owning I/O component.
#include "imaging/io/ioparams/internal.h"
#include "imaging/io/varadivio.h"
#include "imaging/view/varadivview.h"

namespace ie::detail {

TVaradIvView* ownerView(TVaradIvIO* Owner) {
  return Owner ? dynamic_cast<TVaradIvView*>(Owner->AttachedVaradIv()) : nullptr;
}

TIEBitmap* ownerBitmap(TVaradIvIO* Owner) { return Owner ? Owner->IEBitmap : nullptr; }

TBitmap* ownerToolkitBitmap(TVaradIvIO* Owner) { return Owner ? Owner->GetTBitmap() : nullptr; }

}  // namespace ie::detail
