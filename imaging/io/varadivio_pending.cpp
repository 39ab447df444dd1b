// The part of the I/O component that its parameter record needs; the
// component's unit replaces this file with its own.
#include "imaging/io/varadivio.h"

TVaradIvIO::TVaradIvIO(TComponent* AOwner) : TComponent(AOwner) {
  IEBitmap = new TIEBitmap();
  Params = new TIOParamsVals(this);
}

TVaradIvIO::~TVaradIvIO() {
  delete Params;
  if (OwnsBitmap) delete IEBitmap;
}
