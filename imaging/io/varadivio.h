#pragma once
// Unit varadivio: the I/O component TVaradIvIO, the registry of file formats,
// content detection, the reading of parameters without pixels, the JPEG file
// operations (EXIF replacement and the lossless transform on files), and the
// unit's static set-up.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>

#include "imaging/core/hyiedefs.h"
#include "imaging/core/ravovirov.h"
#include "imaging/formats/ieformats.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/io/ioparams.h"
#include "platform/classes.h"
#include "platform/graphics.h"
#include "platform/streams.h"
#include "platform/types.h"
#include "platform/vfw.h"

class TBitmap;
class TImage;
class TMetafile;
class TIEPSDocument;
class TIEPDFDocument;
class TIEView;
class TIEIOThread;
class TVaradIvView;
class TVaradIvIO;
class TIEWia;
class TIEDirectShow;
class TIETWainParams;
namespace ie::detail {
struct ViewFiles;
}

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

// Unit-wide settings, given their values by the static set-up; a host
// program changes them only while no load or save runs.
// IEFileExists and IEFileExistsW ask the class library's FileExists instead
// of taking anything that is not a folder: it takes only a regular file, so
// "/dev/null" exists for them with the switch off and not with it on.
extern bool IEUseSystemFileExists;
// Folder of the library's temporary files; empty: $TMPDIR, else /tmp.
extern std::string IETempFolder;
// The video-file library was started by a component (ended by the finalisation).
extern bool IEAVIInitialized;
// Log of scanner acquisition; empty: none.
extern std::string IETWainLogFileName;
// Set once loading from a URL is started (libcurl itself is loaded on the first transfer).
extern void* IEWinInetModule;
// Readers and the colour conversion apply embedded ICC profiles.
extern bool IEApplyICC;
// CMYK conversions go through the embedded CMYK profile when it opens; the
// profile and its sRGB partner are made on first use.
extern bool IEUseCMYKProfile;
extern TIEICC* IECMYKProfile;
extern TIEICC* IESRGBProfile;
// Converts Count pixels of a row from SourceFormat to DestFormat (row codes:
// 0 RGB, 1 BGR, 2 CMYK with inverted inks, 4 CIELab, 5 grey, 6 and 7 48-bit
// RGB little- and big-endian, 8 YCbCr). The default goes through Params' ICC
// profiles when IEApplyICC is set and they open, by formulas otherwise; a pair
// without a formula leaves DestRow as it is. A BGR source row converted by
// profile is left with its red and blue bytes exchanged.
using TIEConvertColorFunction = void (*)(void* SourceRow, uint8_t SourceFormat, void* DestRow, uint8_t DestFormat,
                                         int32_t Count, TIOParamsVals* Params);
extern TIEConvertColorFunction IEConvertColorHook;
void IEDefaultConvertColor(void* SourceRow, uint8_t SourceFormat, void* DestRow, uint8_t DestFormat, int32_t Count,
                           TIOParamsVals* Params);
// Makes the CMYK profile and its sRGB partner on the first call (once per
// process, whatever the threads); True when the CMYK helpers (IECMYK2RGB,
// IERGB2CMYK in imaging/core/ieinit.h) can go through them. False for good
// when the build embeds no CMYK profile or it does not open.
bool IEInitCMYKProfiles();
// Colour quantizer of TIEQuantizer: -1 automatic (variance split below 128
// colours, NeuQuant from 128), 0 NeuQuant, 1 variance split.
extern int32_t IEQuantizerMethod;
// NeuQuant sampling factor (1..30, 1 reads every pixel); -1 chooses by image size.
extern int32_t IENeuQuantSampleFactor;
// The largest width or height a metafile import renders to.
extern int32_t IEMetafileSizeLimit;
// The Relative argument of the buffered read streams of the component and the probes.
extern bool IEBufferedReadRelative;

// File of the debug log; empty: no log. Nothing in the system sets it.
extern std::string IEDebugLogFileName;
// Appends "dd/mm/yyyy hh:mm:ss : Text" to the existing log file and flushes
// it; nothing without a file name. A file that cannot be opened or written
// raises EInOutError.
void IEDebugLog(const std::string& Text);
// Appends "dd/mm/yyyy hh:mm:ss : Text" to an existing file in one write;
// EInOutError when the file cannot be opened or the line is not written whole.
void IEAppendLogLine(const std::string& FileName, const std::string& Text);

// ---------------------------------------------------------------------------
// Loading from a URL

void IELoadWinInet();
void IEFreeWinInet();
// Appends the resource's bytes to Dest; true only when the whole resource
// arrived with a success status. False for an address it cannot take (no
// path, a user name without password), a refused certificate, a failed
// connection, a status other than 2xx, a stall, a resource larger than the
// cap, or Aborting set during the transfer. FileExt receives the type the
// server named (jpeg, png, ...), or an FTP file's extension. The URL's user
// name and password go to the origin, ProxyUser and ProxyPassword only to
// the proxy at ProxyAddress (host:port; empty: no proxy at all).
bool IEDownloadURL(const std::string& URL, TStream& Dest, const std::string& ProxyAddress,
                   const std::string& ProxyUser, const std::string& ProxyPassword, const TIEProgressEvent& Progress,
                   TObject* Sender, bool* Aborting, std::string& FileExt);

namespace ie {
// Limits of loading from a URL; a host program changes them only while no download runs.
struct URLSettings {
  int32_t connectTimeoutSeconds = 30;
  int32_t stallSeconds = 60;               // no byte for this long ends the transfer
  int64_t maxBytes = int64_t(1) << 30;     // counted as the bytes arrive
  std::string caFile;                      // certificates to trust instead of the system's; empty: the system's
};
extern URLSettings urlSettings;
}  // namespace ie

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

namespace ie {
// Why the last JPEG file operation on this thread (the three transforms above, ReplaceJpegEXIF,
// ReplaceJpegEXIFStream) failed; empty after a success.
const std::string& jpegFileFailure();
}  // namespace ie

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
  // An image control whose picture's bitmap the component loads into and saves from; nil detaches.
  TImage* AttachedTImage() const { return attachedImage_; }
  void SetAttachedTImage(TImage* Image);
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
  // Waits until no worker of the component runs; SetAborting first asks them
  // to stop through Aborting.
  void WaitThreads(bool SetAborting);
  // Workers start running as they are made, so none is ever left suspended.
  void ResumeSuspendedThreads() {}

  // -- acquisition
  virtual void DoAcquireBitmap(TIEBitmap* ABitmap, TIOParamsVals*& AParams);
  virtual void ResetAcquireState() {}
  virtual void DoAcquireBitmapEvent(TIEBitmap* ABitmap, bool& Handled);
  // The device manager object (imaging/io/iewia.h), made on first use; its
  // progress goes to ProgressHook and it goes on while Aborting is False.
  virtual TIEWia* GetWIA();
  // The video-capture object (imaging/io/ieds.h), made on first use; an
  // attached view becomes its notify window for IEM_NEWFRAME and IEM_DSHOWEVENT.
  virtual TIEDirectShow* GetDirectShow();
  // Registers the attached view's window again when it is not the notify window.
  void UpdateDirectShowWindow();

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
  // Loads what the URL names (http, https, ftp), detecting its type by content.
  void LoadFromURL(const std::string& URL);

  // -- one format each. A file load opens the file for reading (an exception
  //    of the open passes on, with Aborting set and the finish fired); a stream
  //    load reads from the stream's position. The GIF and TIFF loads give the
  //    number of images in the file, -1 when the load went to a worker.
  int32_t LoadFromFileTIFF(const std::string& FileName);
  int32_t LoadFromStreamTIFF(TStream& Stream);
  int32_t LoadFromFileGIF(const std::string& FileName);
  int32_t LoadFromStreamGIF(TStream& Stream);
  void LoadFromFileJPEG(const std::string& FileName);
  void LoadFromStreamJPEG(TStream& Stream);
  void LoadFromFilePCX(const std::string& FileName);
  void LoadFromStreamPCX(TStream& Stream);
  void LoadFromFileBMP(const std::string& FileName);
  void LoadFromStreamBMP(TStream& Stream);
  void LoadFromFileICO(const std::string& FileName);
  void LoadFromStreamICO(TStream& Stream);
  void LoadFromFileCUR(const std::string& FileName);
  void LoadFromStreamCUR(TStream& Stream);
  void LoadFromFilePNG(const std::string& FileName);
  void LoadFromStreamPNG(TStream& Stream);
  void LoadFromFileTGA(const std::string& FileName);
  void LoadFromStreamTGA(TStream& Stream);
  void LoadFromFilePXM(const std::string& FileName);
  void LoadFromStreamPXM(TStream& Stream);
  void LoadFromFileJP2(const std::string& FileName);
  void LoadFromStreamJP2(TStream& Stream);
  void LoadFromFileJ2K(const std::string& FileName);
  void LoadFromStreamJ2K(TStream& Stream);
  void LoadFromFileWBMP(const std::string& FileName);
  void LoadFromStreamWBMP(TStream& Stream);
  void LoadFromFileDCX(const std::string& FileName);
  void LoadFromStreamDCX(TStream& Stream);
  void LoadFromFileRAW(const std::string& FileName);
  void LoadFromStreamRAW(TStream& Stream);
  // Raw samples laid out as the record's raw-bitmap fields say, into a bitmap
  // the caller has already sized and given its pixel format.
  void LoadFromFileRawBitmap(const std::string& FileName);
  void LoadFromStreamRawBitmap(TStream& Stream);
  void LoadFromFileDICOM(const std::string& FileName);
  void LoadFromStreamDICOM(TStream& Stream);
  void LoadFromFileHDP(const std::string& FileName);
  void LoadFromStreamHDP(TStream& Stream);

  // -- one format each. A file save writes a new file beside the old one and
  //    puts it in place only when the writer succeeded: a failed save leaves
  //    the old file as it was.
  void SaveToFileTIFF(const std::string& FileName);
  void SaveToStreamTIFF(TStream& Stream);
  void SaveToFileGIF(const std::string& FileName);
  void SaveToStreamGIF(TStream& Stream);
  void SaveToFileJPEG(const std::string& FileName);
  void SaveToStreamJPEG(TStream& Stream);
  void SaveToFilePCX(const std::string& FileName);
  void SaveToStreamPCX(TStream& Stream);
  void SaveToFileBMP(const std::string& FileName);
  void SaveToStreamBMP(TStream& Stream);
  void SaveToFilePNG(const std::string& FileName);
  void SaveToStreamPNG(TStream& Stream);
  void SaveToFileTGA(const std::string& FileName);
  void SaveToStreamTGA(TStream& Stream);
  void SaveToFilePXM(const std::string& FileName);
  void SaveToStreamPXM(TStream& Stream);
  void SaveToFileJP2(const std::string& FileName);
  void SaveToStreamJP2(TStream& Stream);
  void SaveToFileJ2K(const std::string& FileName);
  void SaveToStreamJ2K(TStream& Stream);
  void SaveToFileWBMP(const std::string& FileName);
  void SaveToStreamWBMP(TStream& Stream);
  // A new one-page container: a stream's earlier content is replaced.
  void SaveToFileDCX(const std::string& FileName);
  void SaveToStreamDCX(TStream& Stream);
  void SaveToFileHDP(const std::string& FileName);
  void SaveToStreamHDP(TStream& Stream);

  // -- multi-page, layered and special formats
  // Draws a WMF or EMF file into the bitmap: at its own size (Width and
  // Height -1), at a given size, or at one side with the other in proportion
  // (the other -1); neither side larger than IEMetafileSizeLimit. WithAlpha
  // makes what the picture leaves unpainted transparent. A file that is no
  // metafile raises EInvalidGraphic after the finish event, with Aborting set.
  void ImportMetafile(const std::string& FileName, int32_t Width, int32_t Height, bool WithAlpha);
  void DoImportMetafile(TMetafile& Metafile, int32_t Width, int32_t Height, bool WithAlpha);
  // A metafile's type and own size into Params, without drawing; false when
  // the stream holds no metafile with a size.
  bool ReadMetafileParams(TStream& Stream);
  // The number of frames; 0, with Aborting set, when the file cannot be
  // opened as a video or its codec cannot be decoded.
  int32_t OpenAVIFile(const std::string& FileName);
  // Frame Index (from 0) of the open video; a frame that cannot be read sets Aborting.
  void LoadFromAVIFrame(int32_t Index);
  void CloseAVIFile();
  void LoadFromFileVector(const std::string& FileName, TIOFileType FileType);
  void LoadFromStreamVector(TStream& Stream, TIOFileType FileType);
  void LoadFromFilePSD(const std::string& FileName);
  void LoadFromStreamPSD(TStream& Stream);
  void SaveToFileICO(const std::string& FileName);
  void SaveToStreamICO(TStream& Stream);
  void SaveToFilePS(const std::string& FileName);
  void SaveToStreamPS(TStream& Stream);
  void SaveToFilePDF(const std::string& FileName);
  void SaveToStreamPDF(TStream& Stream);
  void SaveToFilePSD(const std::string& FileName);
  void SaveToStreamPSD(TStream& Stream);
  void ClosePSFile();
  void ClosePDFFile();

  // -- JPEG files
  // Writes the EXIF block that Params describes into a JPEG file in place of
  // its old one, without re-encoding. Only parameters read from a JPEG with
  // EXIF are written; True when the file was rewritten.
  bool ReplaceJpegEXIF(const std::string& FileName);
  // The same from a JPEG in memory (from its position) into Dest; no events.
  bool ReplaceJpegEXIFStream(TMemoryStream& Source, TStream& Dest);

  // -- the open video file (all nil when none) and the open multi-page documents
  PAVIFILE AVIFile = nullptr;
  PAVISTREAM AVIStream = nullptr;
  PGETFRAME AVIGetFrame = nullptr;
  AVISTREAMINFOW AVIStreamInfo;
  TIEPSDocument* PSDocument = nullptr;
  TStream* PSStream = nullptr;  // owned
  TIEPDFDocument* PDFDocument = nullptr;
  TStream* PDFStream = nullptr;  // owned

  // -- state
  TIEBitmap* IEBitmap = nullptr;  // nil only after AttachIEBitmap(nil) or a lost view
  bool OwnsBitmap = true;
  TBitmap* AttachedGraphic = nullptr;  // the toolkit bitmap IEBitmap encapsulates, or nil
  TIOParamsVals* Params = nullptr;    // owned
  TIOPrintPreviewParams PrintPreviewParams;
  TIETWainParams* TWainParams = nullptr;  // owned, made with the component
  TIEWia* WIA = nullptr;                  // owned, nil until GetWIA
  TIEDirectShow* DirectShow = nullptr;    // owned, nil until GetDirectShow
  bool Aborting = false;  // failure of the last operation
  // Why the last load or save failed, beside Aborting: the first reason recorded where the fault was
  // found, then what followed from it; empty after a success, or when nothing said why. Set when the
  // operation finishes (on its worker in asynchronous mode): read it after the finish event.
  const std::string& LastFailure() const { return failure_; }
  TIEProgressEvent ProgressHook;  // handed to every reader and writer: DoProgress
  bool AsyncMode = false;
  std::string ProxyAddress, ProxyUser, ProxyPassword;
  uint8_t BWConversion = 1;
  TColor StoredBackground = 0;
  // Running workers (TIEIOThread*), guarded by ThreadLock.
  TList IOThreads;
  std::mutex ThreadLock;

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

  // -- workers
  friend class TIEIOThread;
  friend struct ie::detail::ViewFiles;  // the view half's loads (view/iofiles.cpp)
  // The asynchronous start applies: a caller's bitmap, AsyncMode, and not
  // already on a worker of the component.
  bool startsWorker() const;
  // The component's own file-type operations, for the dispatch.
  bool loadFileByType(const std::string& FileName, TIOFileType FileType);
  bool loadStreamByType(TStream& Stream, TIOFileType FileType);
  void genericLoadFile(const std::string& FileName, const TIEFileFormatInfo& Entry, bool AsType);

  // -- the steps every per-format load and save shares
  struct LoadSteps;
  using FormatReader = std::function<void(TStream&, TIEProgressContext&, TIEMask*&)>;
  using FormatWriter = std::function<void(TStream&, TIEProgressContext&)>;
  TIEProgressContext progressContext();
  // The file of a file load, or nil when there is no bitmap to load into;
  // Aborting is set until the reader runs.
  std::unique_ptr<TIEWideFileStream> openForLoad(const std::string& FileName);
  void loadStream(TStream& Stream, const std::string& FileName, TIOFileType FileType, const LoadSteps& Steps,
                  const FormatReader& Read);
  void finishLoad(const std::string& FileName, TIOFileType FileType, const LoadSteps& Steps, TIEMask* Mask);
  // The cores that file and stream loads of a format share.
  int32_t loadTIFF(TStream& Stream, bool WithHeader, const std::string& FileName);
  int32_t loadGIF(TStream& Stream, const std::string& FileName);
  void loadJPEG(TStream& Stream, const std::string& FileName, bool Buffered);
  void loadPCX(TStream& Stream, bool WithHeader, const std::string& FileName);
  void loadBMP(TStream& Stream, const std::string& FileName);
  void loadIcon(TStream& Stream, const std::string& FileName, TIOFileType FileType, bool SyncView);
  void loadPNG(TStream& Stream, const std::string& FileName);
  void loadTGA(TStream& Stream, const std::string& FileName, bool SyncView);
  void loadPXM(TStream& Stream, const std::string& FileName);
  void loadJ2000(TStream& Stream, const std::string& FileName, TIOFileType FileType);
  void loadWBMP(TStream& Stream, const std::string& FileName);
  void loadDCX(TStream& Stream, const std::string& FileName);
  void loadRAW(TStream& Stream, const std::string& FileName);
  void loadRawBitmap(TStream& Stream, const std::string& FileName);
  void loadDICOM(TStream& Stream, const std::string& FileName);
  void loadHDP(TStream& Stream, const std::string& FileName);
  // Converted to 24 bits unless it is ie24RGB or ie1g (or one of Keep).
  void to24Bit(TIEPixelFormatSet Keep = 0);
  void saveFile(const std::string& FileName, TIOFileType FileType, TIEPixelFormatSet Keep,
                const FormatWriter& Write);
  void saveStream(TStream& Stream, TIEPixelFormatSet Keep, const char* HeaderMagic, const FormatWriter& Write);
  void loadPSD(TStream& Stream);
  void savePSD(TStream& Stream);
  // Loads a vector, layer or combined file into a view of its own and takes its picture.
  void loadVectorIntoTemporaryView(const std::string& FileName, TIOFileType FileType);
  // The view half's bodies of the vector-object, layer and metafile loads (view/iofiles.cpp).
  void viewLoadVectorFile(const std::string& FileName, TIOFileType FileType);
  void viewLoadVectorStream(TStream& Stream, TIOFileType FileType);
  void viewImportMetafile(const std::string& FileName, int32_t Width, int32_t Height, bool WithAlpha);
  bool viewDoPreviews(TIODialogPages Pages);  // the dialog itself (io/iopreviews)

  // Records Reason as why the running operation failed, sets Aborting and keeps the reason for
  // LastFailure: for the failures that fire no finish event.
  void refuse(const std::string& Reason);
  // Keeps the thread's failure reason for LastFailure when Failed, else forgets it.
  void noteOutcome(bool Failed);

  std::string failure_;
  TIEView* attachedView_ = nullptr;
  TIEBitmapChangeCallback* bitmapChangeHandle_ = nullptr;
  TImage* attachedImage_ = nullptr;
  TFont previewFont_;
  std::condition_variable threadsDone_;
};

// The thread that runs one load or save of a component in asynchronous mode:
// it calls the same operation again with the same arguments, which finds
// itself on a worker and does the work. A worker is listed in its owner's
// IOThreads from its start until its operation has returned, and frees itself.
class TIEIOThread {
 public:
  using FileProc = void (TVaradIvIO::*)(const std::string&);
  using StreamProc = void (TVaradIvIO::*)(TStream&);
  using FileFunc = int32_t (TVaradIvIO::*)(const std::string&);
  using StreamFunc = int32_t (TVaradIvIO::*)(TStream&);
  using FileIntProc = void (TVaradIvIO::*)(const std::string&, TIOFileType);
  using StreamIntProc = void (TVaradIvIO::*)(TStream&, TIOFileType);
  using IntProc = void (TVaradIvIO::*)(int32_t);
  using FileArgs3Proc = void (TVaradIvIO::*)(const std::string&, int32_t, int32_t, bool);

  // One per call shape; each starts the worker at once.
  static void CreateFile(TVaradIvIO* Owner, FileProc Method, const std::string& FileName);
  static void CreateStream(TVaradIvIO* Owner, StreamProc Method, TStream& Stream);
  static void CreateFileFunc(TVaradIvIO* Owner, FileFunc Method, const std::string& FileName);
  static void CreateStreamFunc(TVaradIvIO* Owner, StreamFunc Method, TStream& Stream);
  static void CreateFileInt(TVaradIvIO* Owner, FileIntProc Method, const std::string& FileName, int32_t IntArg);
  static void CreateStreamInt(TVaradIvIO* Owner, StreamIntProc Method, TStream& Stream, int32_t IntArg);
  static void CreateInt(TVaradIvIO* Owner, IntProc Method, int32_t IndexArg);
  static void CreateFileArgs3(TVaradIvIO* Owner, FileArgs3Proc Method, const std::string& FileName, int32_t Arg1,
                              int32_t Arg2, bool FlagArg);
  static void CreateUnicode(TVaradIvIO* Owner, FileProc Method, const std::string& Text);

  TVaradIvIO* const Owner;
  TList* const ThreadList;
  const uint8_t Shape;
  std::string FileName;
  TStream* Stream = nullptr;  // not owned
  int32_t IntArg = 0, IndexArg = 0, Arg1 = 0, Arg2 = 0;
  bool FlagArg = false;
  std::string Text;
  std::thread::id ThreadId;

 private:
  using Method = std::variant<FileProc, StreamProc, FileFunc, StreamFunc, FileIntProc, StreamIntProc, IntProc,
                              FileArgs3Proc>;
  TIEIOThread(TVaradIvIO* Owner, uint8_t Shape, Method M);
  void start();
  void Execute();
  Method method_;
};

namespace ie::detail {
// How a view makes, frees and keeps in step its own I/O component.
TVaradIvIO* createViewIO(TVaradIvView* View);
void destroyViewIO(TVaradIvIO* IO);
void copyViewIOEvents(TVaradIvIO* IO, TVaradIvView* View);
}  // namespace ie::detail
