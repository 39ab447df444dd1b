#pragma once
// Unit varadivio: the I/O component TVaradIvIO, the registry of file formats,
// content detection, the reading of parameters without pixels, the JPEG file
// operations (EXIF replacement and the lossless transform on files), and the
// unit's static set-up.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "imaging/core/hyiedefs.h"
#include "imaging/core/ravovirov.h"
#include "imaging/formats/ieformats.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/io/ioparams.h"
#include "platform/classes.h"
#include "platform/graphics.h"
#include "platform/streams.h"
#include "platform/types.h"

class TBitmap;
class TIEView;
class TVaradIvView;
class TVaradIvIO;

// File type number: 1 TIFF, 2 GIF, 3 JPEG, 4 PCX, 5 BMP, 6 ICO, 7 CUR, 8 PNG,
// 9 WMF, 10 EMF, 11 TGA, 12 PXM, 13 JP2, 14 J2K, 15 AVI, 16 WBMP, 17 PS,
// 18 PDF, 19 DCX, 20 camera RAW, 21 raw bitmap, 24 PSD, 25 vector objects,
// 26 layers, 27 layers and objects, 28 DICOM, 29 HD Photo; 0 none.
using TIOFileType = int32_t;

// Pages of the parameters dialog, as a 16-bit set.
using TIODialogPages = uint16_t;
constexpr TIODialogPages iodpAll = 1, iodpAuto = 2, iodpJPEG = 4, iodpTIFF = 8, iodpGIF = 16, iodpBMP = 32,
                         iodpPCX = 64, iodpPNG = 128, iodpTGA = 256, iodpJ2000 = 512;

// Pixel formats as a set: bit n for the format of ordinal n.
using TIEPixelFormatSet = uint16_t;

// ---------------------------------------------------------------------------
// File-format registry

// Reads the stream from its position into Bitmap and Params (Params only with
// ParamsOnly); a failure sets the context's abort flag.
using TIEFileFormatReadProc = void (*)(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params,
                                       TIEProgressContext& Progress, bool ParamsOnly);
// Writes Bitmap at the stream's position.
using TIEFileFormatWriteProc = void (*)(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params,
                                        TIEProgressContext& Progress);
// True when the stream, at the position where detection started, holds FileType.
using TIEFileFormatTryFunc = bool (*)(TStream& Stream, TIOFileType FileType);

// One registered file type. A nil procedure means the type cannot be read,
// written or recognised by that route.
class TIEFileFormatInfo : public TObject {
 public:
  int32_t FileType = 0;
  std::string FullName;
  std::string Extensions;  // upper case, no dots, separated by ";" (may be empty)
  bool InternalFormat = false;
  TIODialogPages DialogPage = 0;
  TIEFileFormatReadProc ReadFunction = nullptr;
  TIEFileFormatWriteProc WriteFunction = nullptr;
  TIEFileFormatTryFunc TryFunction = nullptr;
};

// The registered types in registration order (TIEFileFormatInfo*, owned);
// lookups return the first match. Nil outside the unit's static set-up.
extern TList* IEFileFormats;

void IEInitFileFormats();
void IEFreeFileFormats();
// The registry owns Info from then on.
void IEFileFormatAdd(TIEFileFormatInfo* Info);
// Removes and frees the first entry of that type.
void IEFileFormatRemove(int32_t FileType);
TIEFileFormatInfo* IEFileFormatGetInfo(int32_t FileType);
int32_t IEFileFormatGetExtCount(int32_t FileType);
// Extension Index (from 0) of the first entry of the type, as stored; "" beyond the list.
std::string IEFileFormatGetExt(int32_t FileType, int32_t Index);
// By extension, with or without one leading dot, in any letter case.
TIEFileFormatInfo* IEFileFormatGetInfoByExt(const std::string& Ext);
TIOFileType IEExtToFileType(const std::string& Ext);

// An external format that came from a plug-in library. No loader exists; the
// records are only released, in IEFreePlugins.
struct TIEIOPlugin {
  void* LibHandle = nullptr;  // released with dlclose when set
  int32_t FileType = 0;
  std::mutex* Lock = nullptr;
  uint8_t Flags = 0;  // bit 0: the record has no lock to delete
};
extern TList* IEPlugins;  // of TIEIOPlugin*, owned
void IEFreePlugins();

// The unit's static set-up, run by IEStaticInitAll / IEStaticFinalAll.
void IEVaradIvIOStaticInit();
void IEVaradIvIOStaticFinal();

// The Relative argument of the buffered read streams of the component and the probes.
extern bool IEBufferedReadRelative;

// ---------------------------------------------------------------------------
// Content detection

// The type of the content at the stream's position, 0 when nothing matches.
// The position is the same afterwards, whatever happened.
TIOFileType IEFindStreamType(TStream& Stream);
// The type of a file's content, reconciled with its extension; 0 when the file
// is missing or unreadable, unrecognised, or (Verify) named for another type.
TIOFileType IEFindFileType(const std::string& FileName, bool Verify);
bool IEIsAVI(TStream& Stream) noexcept;

// ---------------------------------------------------------------------------
// JPEG files transformed in place without decoding

// Rotates, mirrors or crops a JPEG file in place: the file is moved aside
// under a free name (its name followed by a number), the result is written
// under the file's name, and the moved file is deleted; after any failure the
// untouched file is back under its name. True on success.
bool IEJpegLosslessTransformFile(const std::string& FileName, TIEJpegTransformOp Transform, bool ForceGrayscale,
                                 TIEJpegMarkerCopy MarkerCopy, TRect CropRect, bool UpdateEXIF);
// Reads SourceName and puts the result under DestName, replacing that file
// only once the result is complete.
bool IEJpegLosslessTransformFiles(const std::string& SourceName, const std::string& DestName,
                                  TIEJpegTransformOp Transform, bool ForceGrayscale, TIEJpegMarkerCopy MarkerCopy,
                                  TRect CropRect, bool UpdateEXIF);
bool IEJpegLosslessTransformStreams(TStream& Source, TStream& Dest, TIEJpegTransformOp Transform,
                                    bool ForceGrayscale, TIEJpegMarkerCopy MarkerCopy, TRect CropRect,
                                    bool UpdateEXIF);

// ---------------------------------------------------------------------------
// The component

enum TIEDialogsMeasureUnit : uint8_t { ieduInches, ieduCm, ieduSelectableDefInches, ieduSelectableDefCm };
// Options of the parameters dialog, as a set: bit 0 lock the preview by default, bit 1 an Apply button.
using TIOPreviewsParams = uint8_t;
constexpr TIOPreviewsParams ioppDefaultLockPreview = 1, ioppApplyButton = 2;

using TIEIOPreviewEvent = std::function<void(TObject* Sender, TObject* PreviewForm)>;
using TIEAcquireBitmapEvent = std::function<void(TObject* Sender, TIEBitmap* ABitmap, bool& Handled)>;
using TIEDoPreviewsEvent = std::function<void(TObject* Sender, bool& Handled)>;

struct TIEBitmapChangeCallback;

// Moves images between files or streams and one bitmap: its own, the current
// bitmap of an attached view, the picture of an attached image control, or a
// caller's. Failures are not raised: after every operation Aborting tells,
// and the finish event fires at the end of every load and save.
class TVaradIvIO : public TComponent {
 public:
  explicit TVaradIvIO(TComponent* AOwner);
  // A component without owner over the caller's bitmap (not freed by it).
  static TVaradIvIO* CreateFromBitmap(TIEBitmap* Bitmap);
  ~TVaradIvIO() override;

  // -- what the component works on
  TIEView* AttachedVaradIv() const { return attachedView_; }
  void SetAttachedVaradIv(TIEView* View);
  // The picture-holder control and the toolkit bitmap of its picture; nil detaches.
  TComponent* AttachedTImage() const { return attachedImage_; }
  void SetAttachedTImage(TComponent* Image, TBitmap* Picture);
  // The caller keeps Bitmap. Nil with a view or an image control attached changes nothing.
  void AttachIEBitmap(TIEBitmap* Bitmap);
  // The toolkit bitmap behind IEBitmap, or nil.
  virtual TBitmap* GetTBitmap();

  TColor GetBackground() const;
  void SetBackground(TColor Value);
  bool GetNativePixelFormat() const { return Params ? Params->NativePixelFormat : false; }
  void SetNativePixelFormat(bool Value) {
    if (Params) Params->NativePixelFormat = Value;
  }
  void SetBWConversion(uint8_t Value);
  TFont* PreviewFont() { return &previewFont_; }
  void SetPreviewFont(const TFont* Font);

  // -- helpers of every load and save
  // False without a bitmap; with a non-empty set, False unless the bitmap's format is in it.
  bool CheckBitmap(TIEPixelFormatSet AllowedFormats);
  // Refresh after a load: the view, or the image control's picture.
  void Update();
  void ApplyDefaultDPI();
  // Equalises unequal horizontal and vertical resolutions by resampling the image.
  void AdjustDPI();
  virtual void SyncViewDPI();
  virtual void DoProgress(TObject* Sender, int Percent);
  virtual void DoFinishWork();
  // True on one of the component's worker threads.
  bool InIOThread() const;

  // -- acquisition
  virtual void DoAcquireBitmap(TIEBitmap* ABitmap, TIOParamsVals*& AParams);
  virtual void ResetAcquireState() {}
  virtual void DoAcquireBitmapEvent(TIEBitmap* ABitmap, bool& Handled);

  // -- the parameters dialog
  virtual bool DoPreviews(TIODialogPages Pages);

  // -- loads and saves
  virtual void LoadFromFile(const std::string& FileName);
  virtual void LoadFromFileByContent(const std::string& FileName);
  virtual void SaveToFile(const std::string& FileName);
  virtual void SaveToSourceText(const std::string& FileName, TIOFileType FileType, uint8_t Kind);
  virtual void LoadFromFileAsType(const std::string& FileName, TIOFileType FileType);
  virtual void LoadFromBuffer(const void* Buffer, int32_t BufferSize, TIOFileType FileType);
  // The parameters (size, resolution, format fields, metadata) without the pixels.
  virtual void LoadParamsFromFile(const std::string& FileName);
  virtual void LoadParamsFromFileAsType(const std::string& FileName, TIOFileType FileType);
  virtual void LoadParamsFromStream(TStream& Stream);
  virtual void LoadParamsFromStreamAsType(TStream& Stream, TIOFileType FileType);
  virtual void LoadFromStream(TStream& Stream);
  virtual void LoadFromStreamAsType(TStream& Stream, TIOFileType FileType);
  virtual void SaveToStream(TStream& Stream, TIOFileType FileType);

  // -- JPEG files
  // Writes the EXIF block that Params describes into a JPEG file in place of
  // its old one, without re-encoding. Only parameters read from a JPEG with
  // EXIF are written; True when the file was rewritten.
  bool ReplaceJpegEXIF(const std::string& FileName);
  // The same from a JPEG in memory (from its position) into Dest; no events.
  bool ReplaceJpegEXIFStream(TMemoryStream& Source, TStream& Dest);

  // -- state
  TIEBitmap* IEBitmap = nullptr;  // nil only after AttachIEBitmap(nil) or a lost view
  bool OwnsBitmap = true;
  TBitmap* AttachedGraphic = nullptr;  // the toolkit bitmap IEBitmap encapsulates, or nil
  TIOParamsVals* Params = nullptr;    // owned
  TIOPrintPreviewParams PrintPreviewParams;
  bool Aborting = false;  // failure of the last operation
  TIEProgressEvent ProgressHook;  // handed to every reader and writer: DoProgress
  bool AsyncMode = false;
  std::string ProxyAddress, ProxyUser, ProxyPassword;
  uint8_t BWConversion = 1;
  TColor StoredBackground = 0;

  // -- published settings and events
  TIEProgressEvent OnProgress;
  TMsgLanguage MsgLanguage = msSystem;
  TIOPreviewsParams PreviewsParams = 0;
  bool StreamHeaders = false;
  TIEIOPreviewEvent OnIOPreview;
  TIEDialogsMeasureUnit DialogsMeasureUnit = ieduInches;
  bool AutoAdjustDPI = false;
  bool FilteredAdjustDPI = false;
  TNotifyEvent OnFinishWork;
  TIEAcquireBitmapEvent OnAcquireBitmap;
  bool SimplifiedParamsDialogs = true;
  TIEDoPreviewsEvent OnDoPreviews;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  static void ViewBitmapChanged(TObject* Owner, TIEView* View, bool Destroying);

 private:
  void detachView();
  void detachImage();
  void freeOwnBitmap();
  void useOwnBitmap();
  void viewGone();
  // A view with a parent window, when the caller is a worker: events go there as posted messages.
  bool postsToView() const;
  void readParams(TStream& Stream, TIEProgressContext& Progress);

  TIEView* attachedView_ = nullptr;
  TIEBitmapChangeCallback* bitmapChangeHandle_ = nullptr;
  TComponent* attachedImage_ = nullptr;
  TFont previewFont_;
};

namespace ie::detail {
// How a view makes, frees and keeps in step its own I/O component.
TVaradIvIO* createViewIO(TVaradIvView* View);
void destroyViewIO(TVaradIvIO* IO);
void copyViewIOEvents(TVaradIvIO* IO, TVaradIvView* View);
}  // namespace ie::detail
