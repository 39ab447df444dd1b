// The registry of file formats: the built-in rows, external entries, lookups
// by number and by extension, the release of plug-in records, and the unit's
// static set-up that builds and frees it all.
#include <dlfcn.h>

#include "imaging/core/ieinit.h"
#include "imaging/formats/giflzw.h"
#include "imaging/formats/iewic.h"
#include "imaging/formats/tiflzw.h"
#include "imaging/io/varadivio/internal.h"

constinit TList* IEFileFormats = nullptr;
constinit TList* IEPlugins = nullptr;
constinit bool IEBufferedReadRelative = false;

namespace {

// The component reads and writes its built-in formats itself; these stand in
// the entries only so that a generic path meeting one does nothing.
void readPlaceholder(TStream&, TIEBitmap*, TIOParamsVals&, TIEProgressContext&, bool) {}
void writePlaceholder(TStream&, TIEBitmap*, TIOParamsVals&, TIEProgressContext&) {}
bool tryPlaceholder(TStream&, TIOFileType) { return false; }

struct BuiltInFormat {
  int32_t fileType;
  const char* fullName;
  const char* extensions;
  TIODialogPages dialogPage;
  bool readable;
  bool writable;
};

// Registration order decides every lookup: the first entry of a number or of
// an extension wins.
constexpr BuiltInFormat kBuiltInFormats[] = {
    {1, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F;XIF", iodpTIFF, true, true},
    {2, "CompuServe Bitmap", "GIF", iodpGIF, true, true},
    {3, "JPEG Bitmap", "JPG;JPEG;JPE;JIF", iodpJPEG, true, true},
    {4, "PaintBrush", "PCX", iodpPCX, true, true},
    {5, "Windows Bitmap", "BMP;DIB;RLE", iodpBMP, true, true},
    {21, "Raw Bitmap", "", 0, true, true},
    {6, "Windows Icon", "ICO", 0, true, true},
    {7, "Windows Cursor", "CUR", 0, true, false},
    {8, "Portable Network Graphics", "PNG", iodpPNG, true, true},
    {28, "DICOM Bitmap", "DCM;DIC;DICOM", 0, true, false},
    {9, "Windows Metafile", "WMF", 0, true, false},
    {10, "Enhanced Windows Metafile", "EMF", 0, true, false},
    {11, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", iodpTGA, true, true},
    {12, "Portable Pixmap, GrayMap, BitMap", "PXM;PPM;PGM;PBM", 0, true, true},
    {16, "Wireless Bitmap", "WBMP", 0, true, true},
    {13, "JPEG2000", "JP2", iodpJ2000, true, true},
    {14, "JPEG2000 Code Stream", "J2K;JPC;J2C", iodpJ2000, true, true},
    {17, "PostScript Level 2", "PS;EPS", 0, false, true},
    {18, "Adobe PDF", "PDF", 0, false, true},
    {19, "Multipage PCX", "DCX", 0, true, true},
    {20, "Camera RAW", "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;SR2", 0, true, false},
    {24, "Photoshop PSD", "PSD", 0, true, true},
    {25, "Vectorial objects", "IEV", 0, true, true},
    {26, "Layers", "LYR", 0, true, true},
    {27, "Layers and objects", "ALL", 0, true, true},
};
// Registered only where the system's imaging component exists.
constexpr BuiltInFormat kHDPhoto = {29, "Microsoft HD Photo", "WDP;HDP", 0, true, true};

TIEFileFormatInfo* makeInfo(const BuiltInFormat& row) {
  auto* info = new TIEFileFormatInfo();
  info->FileType = row.fileType;
  info->FullName = row.fullName;
  info->Extensions = row.extensions;
  info->InternalFormat = true;
  info->DialogPage = row.dialogPage;
  info->ReadFunction = row.readable ? readPlaceholder : nullptr;
  info->WriteFunction = row.writable ? writePlaceholder : nullptr;
  info->TryFunction = tryPlaceholder;
  return info;
}

TIEFileFormatInfo* entryAt(int index) { return static_cast<TIEFileFormatInfo*>(IEFileFormats->Get(index)); }

// The extension number Index of a list: an empty extension ends the list, so
// "A;;B" holds one.
std::string extensionAt(const std::string& list, int32_t index) {
  std::string rest = list, result;
  for (int32_t i = 0; i <= index; ++i) {
    if (rest.empty()) return {};
    const size_t semi = rest.find(';');
    result = rest.substr(0, semi);
    rest = semi == std::string::npos ? std::string() : rest.substr(semi + 1);
  }
  return result;
}

int32_t extensionCount(const std::string& list) {
  int32_t n = 0;
  while (!extensionAt(list, n).empty()) ++n;
  return n;
}

}  // namespace

void IEInitFileFormats() {
  // A set-up that failed half-way and runs again starts from a fresh list.
  IEFreeFileFormats();
  IEFileFormats = new TList();
  for (const BuiltInFormat& row : kBuiltInFormats) IEFileFormatAdd(makeInfo(row));
  if (IEWICAvailable()) IEFileFormatAdd(makeInfo(kHDPhoto));
}

void IEFreeFileFormats() {
  if (!IEFileFormats) return;
  for (void* p : IEFileFormats->Items()) delete static_cast<TIEFileFormatInfo*>(p);
  delete IEFileFormats;
  IEFileFormats = nullptr;
}

void IEFileFormatAdd(TIEFileFormatInfo* Info) {
  if (!Info) return;
  if (!IEFileFormats) IEFileFormats = new TList();
  IEFileFormats->Add(Info);
}

void IEFileFormatRemove(int32_t FileType) {
  TIEFileFormatInfo* info = IEFileFormatGetInfo(FileType);
  if (!info) return;
  IEFileFormats->Remove(info);
  delete info;
}

TIEFileFormatInfo* IEFileFormatGetInfo(int32_t FileType) {
  if (!IEFileFormats) return nullptr;
  for (int i = 0; i < IEFileFormats->Count(); ++i)
    if (entryAt(i)->FileType == FileType) return entryAt(i);
  return nullptr;
}

int32_t IEFileFormatGetExtCount(int32_t FileType) {
  const TIEFileFormatInfo* info = IEFileFormatGetInfo(FileType);
  return info ? extensionCount(info->Extensions) : 0;
}

std::string IEFileFormatGetExt(int32_t FileType, int32_t Index) {
  const TIEFileFormatInfo* info = IEFileFormatGetInfo(FileType);
  return info && Index >= 0 ? extensionAt(info->Extensions, Index) : std::string();
}

TIEFileFormatInfo* IEFileFormatGetInfoByExt(const std::string& Ext) {
  if (!IEFileFormats) return nullptr;
  // An extension, not a file name: only one leading dot is dropped.
  std::string wanted = IELowerCaseA(Ext);
  if (!wanted.empty() && wanted[0] == '.') wanted.erase(0, 1);
  for (int i = 0; i < IEFileFormats->Count(); ++i) {
    // Through the entry's number, as every lookup does: an entry whose number
    // an earlier one already has is never found by its extensions.
    const int32_t type = entryAt(i)->FileType;
    const int32_t count = IEFileFormatGetExtCount(type);
    for (int32_t e = 0; e < count; ++e)
      if (IELowerCaseA(IEFileFormatGetExt(type, e)) == wanted) return entryAt(i);
  }
  return nullptr;
}

TIOFileType IEExtToFileType(const std::string& Ext) {
  const TIEFileFormatInfo* info = IEFileFormatGetInfoByExt(IELowerCaseA(Ext));
  return info ? info->FileType : 0;
}

void IEFreePlugins() {
  if (!IEPlugins) return;
  for (void* p : IEPlugins->Items()) {
    auto* plugin = static_cast<TIEIOPlugin*>(p);
    if (!plugin) continue;
    IEFileFormatRemove(plugin->FileType);
    if (!(plugin->Flags & 1)) delete plugin->Lock;
    if (plugin->LibHandle) ::dlclose(plugin->LibHandle);
    delete plugin;
  }
  IEPlugins->Clear();
}

// ---------------------------------------------------------------------------
// Static set-up of the unit

void IEVaradIvIOStaticInit() {
  IEUseSystemFileExists = false;
  IEGIFLZWDecoderHook = IEGIFLZWDecompress;
  IEGIFLZWEncoderHook = IEGIFLZWCompress;
  IETIFFLZWDecoderHook = IETIFFLZWDecompress;
  IETIFFLZWEncoderHook = IETIFFLZWCompress;
  IETempFolder.clear();
  IEQuantizerMethod = -1;
  IENeuQuantSampleFactor = -1;
  IEInitFileFormats();
  IEAVIInitialized = false;
  IETWainLogFileName.clear();
  IEWinInetModule = nullptr;
  IELoadWinInet();
  IEConvertColorHook = IEDefaultConvertColor;
  IEApplyICC = false;
  if (!IEPlugins) IEPlugins = new TList();
  IEBufferedReadRelative = false;
  IEUseCMYKProfile = true;
  ie::detail::resetCMYKProfiles();
  IEMetafileSizeLimit = 8000;
  ie::detail::installVideoDecoders();
}

void IEVaradIvIOStaticFinal() {
  ie::detail::removeVideoDecoders();
  ie::detail::resetCMYKProfiles();
  IEFreePlugins();
  IEFreeFileFormats();
  if (IEAVIInitialized) AVIFileExit();
  IEAVIInitialized = false;
  IEFreeWinInet();
  delete IEPlugins;
  IEPlugins = nullptr;
}
