#pragma once
// A reader fills a bitmap that wraps a toolkit bitmap through a plain one in
// memory, so that nothing half-read reaches the caller's; what it read goes
// over once the read has succeeded.
#include <memory>

#include "imaging/core/ravovirov.h"

namespace ie::detail {

class PlainBitmap {
 public:
  explicit PlainBitmap(TIEBitmap* bitmap) : bitmap_(bitmap) {
    if (bitmap && bitmap->Location == ieTBitmap) {
      temporary_ = std::make_unique<TIEBitmap>();
      temporary_->Location = ieMemory;
    }
  }
  // The bitmap the reader fills.
  TIEBitmap* target() const { return temporary_ ? temporary_.get() : bitmap_; }
  // The plain one in between; null when the reader fills the caller's own.
  TIEBitmap* temporary() const { return temporary_.get(); }

 private:
  TIEBitmap* bitmap_;
  std::unique_ptr<TIEBitmap> temporary_;
};

}  // namespace ie::detail
