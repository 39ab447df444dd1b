// Operations of the component whose work is not part of the library yet:
// the special formats (metafiles, video, vector and layer files, PSD, icons
// of several sizes, PostScript and PDF), loading from a URL and the
// parameters dialog. Until they are, each reports failure the way the
// component reports any failure: Aborting set and the finish event fired,
// with the bitmap and the files untouched.
#include "imaging/io/varadivio/internal.h"
#include "platform/graphics.h"

void TVaradIvIO::notAvailable() {
  Aborting = true;
  DoFinishWork();
}

// Metafiles are recognised and their parameters read, but not drawn yet: an
// import fails as one of a file the toolkit cannot draw does, raising after
// the finish event, so that no blank picture is ever taken for the file.
void TVaradIvIO::ImportMetafile(const std::string& FileName, int32_t, int32_t, bool) {
  notAvailable();
  throw EInvalidGraphic("Metafile import is not available: " + FileName);
}
int32_t TVaradIvIO::OpenAVIFile(const std::string&) {
  notAvailable();
  return 0;
}
void TVaradIvIO::LoadFromAVIFrame(int32_t) { notAvailable(); }
void TVaradIvIO::CloseAVIFile() {}
void TVaradIvIO::LoadFromFileVector(const std::string&, TIOFileType) { notAvailable(); }
void TVaradIvIO::LoadFromStreamVector(TStream&, TIOFileType) { notAvailable(); }
void TVaradIvIO::LoadFromFilePSD(const std::string&) { notAvailable(); }
void TVaradIvIO::LoadFromStreamPSD(TStream&) { notAvailable(); }
void TVaradIvIO::SaveToFileICO(const std::string&) { notAvailable(); }
void TVaradIvIO::SaveToStreamICO(TStream&) { notAvailable(); }
void TVaradIvIO::SaveToFilePS(const std::string&) { notAvailable(); }
void TVaradIvIO::SaveToStreamPS(TStream&) { notAvailable(); }
void TVaradIvIO::SaveToFilePDF(const std::string&) { notAvailable(); }
void TVaradIvIO::SaveToStreamPDF(TStream&) { notAvailable(); }
void TVaradIvIO::SaveToFilePSD(const std::string&) { notAvailable(); }
void TVaradIvIO::SaveToStreamPSD(TStream&) { notAvailable(); }
void TVaradIvIO::ClosePSFile() {}
void TVaradIvIO::ClosePDFFile() {}

// No download library yet: every URL fails as it would without one.
constinit void* IEWinInetModule = nullptr;
void IELoadWinInet() {}
void IEFreeWinInet() { IEWinInetModule = nullptr; }
bool IEDownloadURL(const std::string&, TStream&, const std::string&, const std::string&, const std::string&,
                   const TIEProgressEvent&, TObject*, bool*, std::string& FileExt) {
  FileExt.clear();
  return false;
}

bool TVaradIvIO::DoPreviews(TIODialogPages) {
  bool handled = false;
  if (OnDoPreviews) OnDoPreviews(this, handled);
  if (handled) return true;
  // Without the dialog nothing is shown, and nothing counts as accepted.
  return false;
}
