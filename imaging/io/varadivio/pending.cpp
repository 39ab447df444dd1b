// The loads and saves with pixels and the parameters dialog are not part of
// the component yet. Until they are, each reports failure the way the
// component reports any failure: Aborting set and the finish event fired,
// with the bitmap and the files untouched.
#include "imaging/io/varadivio/internal.h"

namespace {
void notAvailable(TVaradIvIO& io) {
  io.Aborting = true;
  io.DoFinishWork();
}
}  // namespace

void TVaradIvIO::LoadFromFile(const std::string&) { notAvailable(*this); }
void TVaradIvIO::LoadFromFileByContent(const std::string&) { notAvailable(*this); }
void TVaradIvIO::SaveToFile(const std::string&) { notAvailable(*this); }
void TVaradIvIO::SaveToSourceText(const std::string&, TIOFileType, uint8_t) { notAvailable(*this); }
void TVaradIvIO::LoadFromFileAsType(const std::string&, TIOFileType) { notAvailable(*this); }
void TVaradIvIO::LoadFromBuffer(const void*, int32_t, TIOFileType) { notAvailable(*this); }
void TVaradIvIO::LoadFromStream(TStream&) { notAvailable(*this); }
void TVaradIvIO::LoadFromStreamAsType(TStream&, TIOFileType) { notAvailable(*this); }
void TVaradIvIO::SaveToStream(TStream&, TIOFileType) { notAvailable(*this); }

bool TVaradIvIO::DoPreviews(TIODialogPages) {
  bool handled = false;
  if (OnDoPreviews) OnDoPreviews(this, handled);
  if (handled) return true;
  // Without the dialog nothing is shown, and nothing counts as accepted.
  return false;
}
