// The I/O component's device manager object.
#include "imaging/io/iewia.h"
#include "imaging/io/varadivio.h"

TIEWia* TVaradIvIO::GetWIA() {
  if (!WIA) {
    WIA = new TIEWia(this);
    WIA->ProgressCallback = [this](int Percent) {
      ProgressHook(this, Percent);
      return !Aborting;
    };
  }
  return WIA;
}
