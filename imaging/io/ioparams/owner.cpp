// The record's view of its owning I/O component.
#include "imaging/io/ioparams/internal.h"
#include "imaging/io/varadivio.h"

namespace ie::detail {

TIEView* ownerView(TVaradIvIO* Owner) { return Owner ? Owner->AttachedVaradIv() : nullptr; }

TIEBitmap* ownerBitmap(TVaradIvIO* Owner) { return Owner ? Owner->IEBitmap : nullptr; }

TBitmap* ownerToolkitBitmap(TVaradIvIO* Owner) { return Owner ? Owner->GetTBitmap() : nullptr; }

}  // namespace ie::detail
