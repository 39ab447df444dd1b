// The registry of file formats: the built-in rows, external entries, lookups
// by number and by extension, the release of plug-in records, and the unit's
// static set-up that builds and frees it all.
#include <dlfcn.h>

#include "imaging/core/ieinit.h"
#include "imaging/formats/giflzw.h"
#include "imaging/formats/iewic.h"
#include "imaging/formats/tiflzw.h"
#include "imaging/io/varadivio/file_types.h"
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

TIEFileFormatInfo* makeInfo(const ie::detail::FileTypeRow& row) {
  auto* info = new TIEFileFormatInfo();
  info->FileType = row.type;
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

using ie::detail::extensionAt;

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
  using ie::detail::Registration;
  for (const ie::detail::FileTypeRow& row : ie::detail::fileTypeRows())
    if (row.registration == Registration::always ||
        (row.registration == Registration::withSystemCodec && IEWICAvailable()))
      IEFileFormatAdd(makeInfo(row));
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
  IEInitFileFormats();
  IEAVIInitialized = false;
  IETWainLogFileName.clear();
  IEWinInetModule = nullptr;
  IELoadWinInet();
  IEConvertColorHook = IEDefaultConvertColor;
  IEApplyICC = false;
  if (!IEPlugins) IEPlugins = new TList();
  IEQuantizerMethod = -1;
  IENeuQuantSampleFactor = -1;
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
