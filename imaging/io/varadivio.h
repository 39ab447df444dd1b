#pragma once
// The I/O component. Until the component itself is part of the library this
// holds only what its parameter record reaches: the bitmap it works on, the
// attached view and its own record. Loads and saves are not here yet.
#include "imaging/core/ravovirov.h"
#include "imaging/io/ioparams.h"
#include "platform/classes.h"

class TBitmap;
class TIEView;

class TVaradIvIO : public TComponent {
 public:
  explicit TVaradIvIO(TComponent* AOwner);
  ~TVaradIvIO() override;
  TVaradIvIO(const TVaradIvIO&) = delete;
  TVaradIvIO& operator=(const TVaradIvIO&) = delete;

  // The toolkit bitmap behind IEBitmap, or nil.
  TBitmap* GetTBitmap() { return AttachedGraphic; }

  TIEBitmap* IEBitmap = nullptr;  // the bitmap loads fill and saves read
  bool OwnsBitmap = true;
  TBitmap* AttachedGraphic = nullptr;
  TIEView* AttachedVaradIv = nullptr;
  TIOParamsVals* Params = nullptr;  // owned
};
