// Operations of the component whose work is not part of the library yet:
// the special formats (metafiles, video, vector and layer files, PSD, icons
// of several sizes, PostScript and PDF) and loading from a URL. Until they
// are, each reports failure the way the component reports any failure:
// Aborting set and the finish event fired, with the bitmap and the files
// untouched.
#include "imaging/io/varadivio/internal.h"

void TVaradIvIO::notAvailable() {
  Aborting = true;
  DoFinishWork();
}

void TVaradIvIO::ImportMetafile(const std::string&, int32_t, int32_t, bool) { notAvailable(); }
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
