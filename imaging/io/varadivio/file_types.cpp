// The table of built-in file types, and the content tests, loads, saves and
// parameter reads its rows name.
#include "imaging/io/varadivio/file_types.h"

#include <array>
#include <cstring>
#include <vector>

#include "imaging/core/ieviewlink.h"
#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/giffilter.h"
#include "imaging/formats/iedicom.h"
#include "imaging/formats/iej2000.h"
#include "imaging/formats/iepsd.h"
#include "imaging/formats/ieraw.h"
#include "imaging/formats/ietgafil.h"
#include "imaging/formats/iewic.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/pcxfilter.h"
#include "imaging/formats/pngfilt.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/io/varadivio/internal.h"

namespace ie::detail {
namespace {

namespace ft = ie::fileType;

// ---------------------------------------------------------------------------
// Content tests

bool gifSignature(TStream& s, int64_t size) noexcept {
  std::array<uint8_t, 13> h{};
  return size > 13 && readPrefix(s, h) && std::memcmp(h.data(), "GIF", 3) == 0;
}
bool bmpSignature(TStream& s, int64_t size) noexcept {
  std::array<uint8_t, 14> h{};
  return size > 14 && readPrefix(s, h) && h[0] == 'B' && h[1] == 'M';
}
bool pcxFileHeader(TStream& s, int64_t size) noexcept {
  std::array<uint8_t, 128> h{};
  return size > 128 && readPrefix(s, h) && h[0] == 0x0A && h[1] <= 5;
}
bool hdPhoto(TStream& s, int64_t) noexcept { return IEIsHDPhoto(s); }
// A TIFF-structured camera raw file is left to the camera raw test at the end.
bool tiff(TStream& s, int64_t) noexcept { return IEIsTIFF(s) && !IEIsTIFFCameraRAW(s); }
bool png(TStream& s, int64_t size) noexcept { return size > 8 && IEIsPNG(s); }
bool dicom(TStream& s, int64_t) noexcept { return IEIsDICOM(s); }
bool ico(TStream& s, int64_t) noexcept { return IEIsICO(s); }
bool cur(TStream& s, int64_t) noexcept { return IEIsCUR(s); }
bool tga(TStream& s, int64_t) noexcept { return IEIsTGA(s); }
bool pxm(TStream& s, int64_t) noexcept { return IEIsPXM(s); }
bool jp2(TStream& s, int64_t) noexcept { return IEIsJP2(s); }
bool j2k(TStream& s, int64_t) noexcept { return IEIsJ2K(s); }
bool avi(TStream& s, int64_t) noexcept { return IEIsAVI(s); }
bool dcx(TStream& s, int64_t) noexcept { return IEIsDCX(s); }
bool wmf(TStream& s, int64_t) noexcept { return IEIsWMF(s); }
bool emf(TStream& s, int64_t) noexcept { return IEIsEMF(s); }
bool psd(TStream& s, int64_t) noexcept { return IEIsPSD(s); }
// Vector-object and layer files are the view half's: without it they are not recognised.
bool vect(TStream& s, int64_t) noexcept {
  const auto probe = ie::viewLink().isVectStream;
  return probe && probe(s);
}
bool layers(TStream& s, int64_t) noexcept {
  const auto probe = ie::viewLink().isLayersStream;
  return probe && probe(s);
}
bool objectsAndLayers(TStream& s, int64_t) noexcept {
  const auto probe = ie::viewLink().isObjectsAndLayersStream;
  return probe && probe(s);
}
bool cameraRaw(TStream& s, int64_t) noexcept { return IEIsCameraRAW(s); }
// FF D8 FF near the start: a JPEG, possibly behind a few bytes of something else.
bool jpegStart(TStream& s, int64_t) noexcept { return IEJPEGFindSOI(s, true) >= 0; }

// ---------------------------------------------------------------------------
// Loads that are not one member of the component each

void loadMetafile(TVaradIvIO& io, const std::string& f) { io.ImportMetafile(f, -1, -1, true); }
void loadAVI(TVaradIvIO& io, const std::string& f) {
  io.OpenAVIFile(f);
  if (io.Aborting) {
    io.DoFinishWork();  // the open fires none; a failed load still finishes
  } else {
    io.LoadFromAVIFrame(io.Params->ImageIndex);
    io.CloseAVIFile();
  }
  io.Params->FileName = f;
  io.Params->FileType = ft::AVI;
}
template <TIOFileType Type>
void loadVectorFile(TVaradIvIO& io, const std::string& f) {
  io.LoadFromFileVector(f, Type);
}
template <TIOFileType Type>
void loadVectorStream(TVaradIvIO& io, TStream& s) {
  io.LoadFromStreamVector(s, Type);
}

// ---------------------------------------------------------------------------
// Parameter reads: the type's reader with ParamsOnly set. Some readers hand
// back a mask; in this mode it is not used.

struct UnusedMask {
  TIEMask* mask = nullptr;
  ~UnusedMask() { delete mask; }
};

int32_t clampedSize(TStream& stream) {
  const int64_t size = stream.Size();
  return size > INT32_MAX ? INT32_MAX : int32_t(size);
}

void paramsTIFF(TVaradIvIO& io, TStream& s, TIEProgressContext& p) {
  UnusedMask m;
  int32_t count = 0;
  IEReadTIFF(io.IEBitmap, s, count, *io.Params, &p, true, m.mask, true, true, false);
}
void paramsGIF(TVaradIvIO& io, TStream& s, TIEProgressContext& p) {
  UnusedMask m;
  int32_t count = 0;
  IEReadGIF(s, io.IEBitmap, count, *io.Params, p, true, m.mask, true);
}
void paramsJPEG(TVaradIvIO& io, TStream& s, TIEProgressContext& p) {
  IEReadJPEG(s, nullptr, io.IEBitmap, *io.Params, p, true, false, true, false, true, true, -1,
             io.Params->NativePixelFormat);
}
void paramsPCX(TVaradIvIO& io, TStream& s, TIEProgressContext& p) {
  IEReadPCX(s, io.IEBitmap, *io.Params, clampedSize(s), p, true);
}
void paramsBMP(TVaradIvIO& io, TStream& s, TIEProgressContext& p) {
  UnusedMask m;
  IEReadBMP(s, io.IEBitmap, clampedSize(s), *io.Params, p, true, false, m.mask, true);
}
void paramsICO(TVaradIvIO& io, TStream& s, TIEProgressContext& p) {
  UnusedMask m;
  IEReadICO(s, io.IEBitmap, *io.Params, true, p, m.mask, true);
}
void paramsCUR(TVaradIvIO& io, TStream& s, TIEProgressContext& p) {
  UnusedMask m;
  IEReadCUR(s, io.IEBitmap, *io.Params, true, p, m.mask, true);
}
void paramsPNG(TVaradIvIO& io, TStream& s, TIEProgressContext& p) { IEReadPNG(s, io.IEBitmap, *io.Params, p, true); }
void paramsMetafile(TVaradIvIO& io, TStream& s, TIEProgressContext& p) {
  if (!io.ReadMetafileParams(s)) setAborted(p);
}
void paramsTGA(TVaradIvIO& io, TStream& s, TIEProgressContext& p) {
  UnusedMask m;
  IEReadTGA(s, io.IEBitmap, *io.Params, p, true, m.mask, true);
}
void paramsPXM(TVaradIvIO& io, TStream& s, TIEProgressContext& p) { IEReadPXM(s, io.IEBitmap, *io.Params, p, true); }
void paramsJ2000(TVaradIvIO& io, TStream& s, TIEProgressContext& p) {
  IEReadJPEG2000(s, io.IEBitmap, *io.Params, p, true);
}
void paramsWBMP(TVaradIvIO& io, TStream& s, TIEProgressContext& p) { IEReadWBMP(s, io.IEBitmap, *io.Params, p, true); }
void paramsDCX(TVaradIvIO& io, TStream& s, TIEProgressContext& p) { IEReadDCX(s, io.IEBitmap, *io.Params, p, true); }
void paramsRAW(TVaradIvIO& io, TStream& s, TIEProgressContext& p) {
  IEReadCameraRAW(s, io.IEBitmap, *io.Params, p, true);
}
void paramsPSD(TVaradIvIO& io, TStream& s, TIEProgressContext& p) { IEReadPSD(s, nullptr, *io.Params, p, false, nullptr); }
void paramsDICOM(TVaradIvIO& io, TStream& s, TIEProgressContext& p) {
  IEReadDICOM(s, *io.Params, io.IEBitmap, p, true);
}
void paramsHDP(TVaradIvIO& io, TStream& s, TIEProgressContext& p) {
  // This reader decodes even for the parameters: into a bitmap of its own, so ours stays.
  TIEBitmap scratch;
  IEReadHDPhoto(s, &scratch, *io.Params, p, true);
}

// ---------------------------------------------------------------------------
// The table

#define VEP_LOADS(Name) \
  [](TVaradIvIO& io, const std::string& f) { io.LoadFromFile##Name(f); }, \
  [](TVaradIvIO& io, TStream& s) { io.LoadFromStream##Name(s); }
#define VEP_SAVES(Name) &TVaradIvIO::SaveToFile##Name, &TVaradIvIO::SaveToStream##Name
#define VEP_NO_LOADS nullptr, nullptr
#define VEP_NO_SAVES nullptr, nullptr

using R = Registration;

// In registration order. The vector and layer files (25 to 27) are written
// by the view that holds their objects and layers, not by the component.
constexpr FileTypeRow kRows[] = {
    {ft::TIFF, "TIFF Bitmap", "TIFF", "TIF;TIFF;FAX;G3N;G3F;XIF", "", iodpTIFF, R::always, true, true, tiff,
     VEP_LOADS(TIFF), VEP_SAVES(TIFF), paramsTIFF},
    {ft::GIF, "CompuServe Bitmap", "GIF", "GIF", "", iodpGIF, R::always, true, true, gifSignature,
     VEP_LOADS(GIF), VEP_SAVES(GIF), paramsGIF},
    {ft::JPEG, "JPEG Bitmap", "JPEG", "JPG;JPEG;JPE;JIF", "", iodpJPEG, R::always, true, true, jpegStart,
     VEP_LOADS(JPEG), VEP_SAVES(JPEG), paramsJPEG},
    {ft::PCX, "PaintBrush", "PCX", "PCX", "", iodpPCX, R::always, true, true, pcxFileHeader,
     VEP_LOADS(PCX), VEP_SAVES(PCX), paramsPCX},
    {ft::BMP, "Windows Bitmap", "BMP", "BMP;DIB;RLE", "", iodpBMP, R::always, true, true, bmpSignature,
     VEP_LOADS(BMP), VEP_SAVES(BMP), paramsBMP},
    // Its layout is not in the file: loaded only by type, never detected.
    {ft::RawBitmap, "Raw Bitmap", "Raw", "", "", 0, R::always, true, true, nullptr,
     VEP_LOADS(RawBitmap), VEP_NO_SAVES, nullptr},
    {ft::ICO, "Windows Icon", "ICO", "ICO", "", 0, R::always, true, true, ico,
     VEP_LOADS(ICO), VEP_SAVES(ICO), paramsICO},
    {ft::CUR, "Windows Cursor", "CUR", "CUR", "", 0, R::always, true, false, cur,
     VEP_LOADS(CUR), VEP_NO_SAVES, paramsCUR},
    {ft::PNG, "Portable Network Graphics", "PNG", "PNG", "", iodpPNG, R::always, true, true, png,
     VEP_LOADS(PNG), VEP_SAVES(PNG), paramsPNG},
    {ft::DICOM, "DICOM Bitmap", "DICOM", "DCM;DIC;DICOM", "", 0, R::always, true, false, dicom,
     VEP_LOADS(DICOM), VEP_NO_SAVES, paramsDICOM},
    {ft::WMF, "Windows Metafile", "WMF", "WMF", "", 0, R::always, true, false, wmf,
     loadMetafile, nullptr, VEP_NO_SAVES, paramsMetafile},
    {ft::EMF, "Enhanced Windows Metafile", "EMF", "EMF", "", 0, R::always, true, false, emf,
     loadMetafile, nullptr, VEP_NO_SAVES, paramsMetafile},
    // WIN is a Targa name that the registry has never listed.
    {ft::TGA, "Targa Bitmap", "TGA", "TGA;TARGA;VDA;ICB;VST;PIX", "WIN", iodpTGA, R::always, true, true, tga,
     VEP_LOADS(TGA), VEP_SAVES(TGA), paramsTGA},
    {ft::PXM, "Portable Pixmap, GrayMap, BitMap", "PNM", "PXM;PPM;PGM;PBM", "", 0, R::always, true, true, pxm,
     VEP_LOADS(PXM), VEP_SAVES(PXM), paramsPXM},
    // No signature to test: found by its name or given by type only.
    {ft::WBMP, "Wireless Bitmap", "WBMP", "WBMP", "", 0, R::always, true, true, nullptr,
     VEP_LOADS(WBMP), VEP_SAVES(WBMP), paramsWBMP},
    {ft::JP2, "JPEG2000", "JPEG 2000", "JP2", "", iodpJ2000, R::always, true, true, jp2,
     VEP_LOADS(JP2), VEP_SAVES(JP2), paramsJ2000},
    {ft::J2K, "JPEG2000 Code Stream", "JPEG 2000", "J2K;JPC;J2C", "", iodpJ2000, R::always, true, true, j2k,
     VEP_LOADS(J2K), VEP_SAVES(J2K), paramsJ2000},
    {ft::PS, "PostScript Level 2", nullptr, "PS;EPS", "", 0, R::always, false, true, nullptr,
     VEP_NO_LOADS, VEP_SAVES(PS), nullptr},
    {ft::PDF, "Adobe PDF", nullptr, "PDF", "", 0, R::always, false, true, nullptr,
     VEP_NO_LOADS, VEP_SAVES(PDF), nullptr},
    {ft::DCX, "Multipage PCX", "DCX", "DCX", "", 0, R::always, true, true, dcx,
     VEP_LOADS(DCX), VEP_SAVES(DCX), paramsDCX},
    {ft::CameraRAW, "Camera RAW", "camera RAW", "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;SR2", "", 0,
     R::always, true, false, cameraRaw, VEP_LOADS(RAW), VEP_NO_SAVES, paramsRAW},
    {ft::PSD, "Photoshop PSD", "PSD", "PSD", "", 0, R::always, true, true, psd,
     VEP_LOADS(PSD), VEP_SAVES(PSD), paramsPSD},
    {ft::Vector, "Vectorial objects", nullptr, "IEV", "", 0, R::always, true, true, vect,
     loadVectorFile<ft::Vector>, loadVectorStream<ft::Vector>, VEP_NO_SAVES, nullptr},
    {ft::Layers, "Layers", nullptr, "LYR", "", 0, R::always, true, true, layers,
     loadVectorFile<ft::Layers>, loadVectorStream<ft::Layers>, VEP_NO_SAVES, nullptr},
    {ft::LayersAndObjects, "Layers and objects", nullptr, "ALL", "", 0, R::always, true, true, objectsAndLayers,
     loadVectorFile<ft::LayersAndObjects>, loadVectorStream<ft::LayersAndObjects>, VEP_NO_SAVES, nullptr},
    {ft::HDPhoto, "Microsoft HD Photo", "HD Photo", "WDP;HDP", "", 0, R::withSystemCodec, true, true, hdPhoto,
     VEP_LOADS(HDP), VEP_SAVES(HDP), paramsHDP},
    // A video: the component reads one frame of it, named by the record's image index.
    {ft::AVI, "Video", "AVI", "", "AVI", 0, R::never, true, false, avi,
     loadAVI, nullptr, VEP_NO_SAVES, nullptr},
};

#undef VEP_LOADS
#undef VEP_SAVES
#undef VEP_NO_LOADS
#undef VEP_NO_SAVES

constexpr const FileTypeRow* rowOf(TIOFileType type) {
  for (const FileTypeRow& row : kRows)
    if (row.type == type) return &row;
  return nullptr;
}

// The order settles overlapping signatures: the stream headers the component
// writes before saved data come before everything, since the data behind
// them may look like anything; HD Photo before TIFF, whose header it shares;
// the JPEG search last, since it accepts a start of image a few bytes in,
// behind what another format begins with. Camera raw files are tested after
// the external formats (in IEFindStreamType).
bool jfifHeader(TStream& s, int64_t size) noexcept;
bool pcx2Header(TStream& s, int64_t size) noexcept;
bool legacyPcxHeader(TStream& s, int64_t size) noexcept;
bool tiffHeader(TStream& s, int64_t size) noexcept;

constexpr DetectionStep kDetectionOrder[] = {
    {ft::JPEG, jfifHeader}, {ft::GIF, nullptr},  {ft::PCX, pcx2Header}, {ft::PCX, legacyPcxHeader},
    {ft::BMP, nullptr},     {ft::PCX, nullptr},  {ft::TIFF, tiffHeader}, {ft::HDPhoto, nullptr},
    {ft::TIFF, nullptr},    {ft::PNG, nullptr},  {ft::DICOM, nullptr},  {ft::ICO, nullptr},
    {ft::CUR, nullptr},     {ft::TGA, nullptr},  {ft::PXM, nullptr},    {ft::JP2, nullptr},
    {ft::J2K, nullptr},     {ft::AVI, nullptr},  {ft::DCX, nullptr},    {ft::WMF, nullptr},
    {ft::EMF, nullptr},     {ft::PSD, nullptr},  {ft::Vector, nullptr}, {ft::Layers, nullptr},
    {ft::LayersAndObjects, nullptr},             {ft::JPEG, nullptr},
};

// The bytes read as text up to the first zero byte, at most n of them.
template <size_t N>
bool textIs(const std::array<uint8_t, N>& head, size_t n, const char* text) {
  size_t len = 0;
  while (len < n && len < N && head[len] != 0) ++len;
  return len == std::strlen(text) && std::memcmp(head.data(), text, len) == 0;
}

// The stream headers of the component's stream saves; each reads only when
// the stream is long enough for it.
bool jfifHeader(TStream& s, int64_t size) noexcept {
  std::array<uint8_t, 12> h{};
  return size > 12 && readPrefix(s, h) && textIs(h, 5, "JFIF");
}
bool pcx2Header(TStream& s, int64_t size) noexcept {
  std::array<uint8_t, 12> h{};
  return size > 12 && readPrefix(s, h) && textIs(h, 5, "PCX2");
}
bool legacyPcxHeader(TStream& s, int64_t size) noexcept {
  std::array<uint8_t, 4> h{};
  return size > 4 && readPrefix(s, h) && textIs(h, 4, "PCX");
}
bool tiffHeader(TStream& s, int64_t size) noexcept {
  std::array<uint8_t, 12> h{};
  return size > 12 && readPrefix(s, h) && textIs(h, 5, "TIFF");
}

// The table's own faults, found by the compiler.
constexpr bool wellFormed() {
  for (const FileTypeRow& row : kRows)
    if (rowOf(row.type) != &row) return false;  // one row a number
  for (const DetectionStep& step : kDetectionOrder) {
    const FileTypeRow* row = rowOf(step.type);
    if (!row || !(step.test || row->probe)) return false;
  }
  return true;
}
static_assert(wellFormed(), "a file type row is inconsistent");

// Lower case, with the dot, as the saves compare extensions.
std::string comparable(const std::string& ext) {
  std::string e = IELowerCaseA(ext);
  if (!e.empty() && e[0] != '.') e.insert(0, 1, '.');
  return e;
}

bool listHolds(const char* list, const std::string& wanted) {
  for (int32_t i = 0;; ++i) {
    const std::string ext = extensionAt(list, i);
    if (ext.empty()) return false;
    if (comparable(ext) == wanted) return true;
  }
}

}  // namespace

std::span<const FileTypeRow> fileTypeRows() { return kRows; }

const FileTypeRow* fileTypeRow(TIOFileType Type) { return rowOf(Type); }

std::span<const DetectionStep> detectionOrder() { return kDetectionOrder; }

const FileTypeRow* rowSavedAs(const std::string& Ext) {
  const std::string wanted = comparable(Ext);
  if (wanted.size() < 2) return nullptr;
  for (const FileTypeRow& row : kRows)
    if (row.saveFile && (listHolds(row.extensions, wanted) || listHolds(row.unlistedExtensions, wanted))) return &row;
  return nullptr;
}

const FileTypeRow* rowLoadedAs(const std::string& Ext) {
  const std::string wanted = comparable(Ext);
  if (wanted.size() < 2) return nullptr;
  for (const FileTypeRow& row : kRows)
    if (row.loadFile && listHolds(row.unlistedExtensions, wanted)) return &row;
  return nullptr;
}

namespace {
// The reader that Reason names by its "Name: " start, or null.
const char* readerNaming(const std::string& Reason) {
  for (const FileTypeRow& row : kRows) {
    if (!row.readerName) continue;
    const size_t n = std::strlen(row.readerName);
    if (Reason.size() > n + 1 && Reason.compare(0, n, row.readerName) == 0 && Reason[n] == ':' && Reason[n + 1] == ' ')
      return row.readerName;
  }
  return nullptr;
}
}  // namespace

bool refusedAsUnread(TStream& Stream, TIOFileType Type) {
  // Only a type with a signature of its own can be told apart: the bytes of a
  // headerless raw bitmap may begin like anything.
  const FileTypeRow* row = rowOf(Type);
  if (!row || !row->probe) return false;
  {
    KeepStreamPosition keep(Stream);
    if (row->probe(Stream, Stream.Size())) return false;
  }
  std::string why = unreadFormat(Stream);
  if (why.empty()) return false;
  failureSlot().keep(std::move(why));
  return true;
}

void keepOwnReasons(TIOFileType Type) {
  const FileTypeRow* row = rowOf(Type);
  FailureSlot& slot = failureSlot();
  if (!row || !row->readerName || slot.empty()) return;
  const auto ownNamed = [&](const std::string& text) {
    const char* named = readerNaming(text);
    return named && std::strcmp(named, row->readerName) == 0;
  };
  std::string reason = slot.reason();
  if (!ownNamed(reason)) {
    // Another reader's step that quotes our reader's ("TIFF: JPEG: ..." from
    // an EXIF thumbnail that failed as the picture did): ours is the reason.
    const char* other = readerNaming(reason);
    if (!other || !ownNamed(reason.substr(std::strlen(other) + 2))) return;
    reason.erase(0, std::strlen(other) + 2);
  }
  std::vector<std::string> kept;
  for (const std::string& step : slot.context())
    if (!readerNaming(step) || ownNamed(step)) kept.push_back(step);
  if (reason == slot.reason() && kept.size() == slot.context().size()) return;
  slot.clear();
  slot.keep(std::move(reason));
  for (std::string& step : kept) slot.keep(std::move(step));
}

std::string extensionAt(const std::string& List, int32_t Index) {
  std::string rest = List, result;
  for (int32_t i = 0; i <= Index; ++i) {
    if (rest.empty()) return {};
    const size_t semi = rest.find(';');
    result = rest.substr(0, semi);
    rest = semi == std::string::npos ? std::string() : rest.substr(semi + 1);
  }
  return result;
}

}  // namespace ie::detail
