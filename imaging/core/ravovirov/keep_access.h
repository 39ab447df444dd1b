#pragma once
// A bitmap's access mode for the life of a scope.
#include "imaging/core/ravovirov.h"

namespace ie::detail {

// Sets the access mode a pass needs; on the way out unmaps the rows the pass
// mapped and gives the bitmap back its own mode.
class KeepAccess {
 public:
  KeepAccess(TIEBitmap& b, TIEAccessMode mode) : b_(b), saved_(b.AccessMode) { b.AccessMode = mode; }
  ~KeepAccess() {
    b_.UnmapAllRows();
    b_.AccessMode = saved_;
  }
  KeepAccess(const KeepAccess&) = delete;
  KeepAccess& operator=(const KeepAccess&) = delete;

 private:
  TIEBitmap& b_;
  TIEAccessMode saved_;
};

}  // namespace ie::detail
