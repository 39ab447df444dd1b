#pragma once
// Helpers shared by the topic files of the I/O unit.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imaging/core/ravovirov/streams.h"
#include "imaging/formats/failure_slot.h"
#include "imaging/io/varadivio.h"
#include "platform/graphics.h"

namespace ie::detail {

// Puts the stream back where it was, on every way out of a scope.
using ie::KeepStreamPosition;

// Runs the body of an operation, then finishes its work (the finish event, the end of the
// progress). When the body raises, the operation is marked failed and finished before the
// exception goes on to the caller.
// The component has a bitmap to work on; without one its work is finished at once (the
// finish event fires) and the answer is false.
inline bool bitmapOrFinish(TVaradIvIO& io) {
  if (io.CheckBitmap(0)) return true;
  io.DoFinishWork();
  return false;
}

template <class Body>
void finishWork(TVaradIvIO& io, Body&& body) {
  const FailureScope operation;
  try {
    body();
  } catch (const std::exception& e) {
    failureSlot().keep(e.what());
    io.Aborting = true;
    io.DoFinishWork();
    throw;
  } catch (...) {
    io.Aborting = true;
    io.DoFinishWork();
    throw;
  }
  io.DoFinishWork();
}

// Marks the calling thread as a worker of Owner for its lifetime: the
// component then posts its events to an attached view's window instead of
// calling them on the worker.
class IOWorkerScope {
 public:
  explicit IOWorkerScope(const TVaradIvIO* Owner);
  ~IOWorkerScope();
  IOWorkerScope(const IOWorkerScope&) = delete;
  IOWorkerScope& operator=(const IOWorkerScope&) = delete;

 private:
  const TVaradIvIO* previous_;
};
bool isWorkerOf(const TVaradIvIO* Owner);

// Runs the operations of Owner called on this thread synchronously for its
// lifetime, also in asynchronous mode: for the calls whose stream would be
// gone before a worker read it.
class SynchronousScope {
 public:
  explicit SynchronousScope(const TVaradIvIO* Owner);
  ~SynchronousScope();
  SynchronousScope(const SynchronousScope&) = delete;
  SynchronousScope& operator=(const SynchronousScope&) = delete;

 private:
  const TVaradIvIO* previous_;
};
bool isSynchronousFor(const TVaradIvIO* Owner);

// The stream header the component writes before the data of its JPEG, TIFF
// and PCX stream saves with StreamHeaders: a magic text of up to 4
// characters, Int32 0, and the data's length as a little-endian Int32.
constexpr int32_t kStreamHeaderSize = 12;
struct StreamHeader {
  uint8_t bytes[kStreamHeaderSize] = {};
  int32_t length = 0;
  // The first bytes as text, up to the first zero byte, at most n of them.
  std::string text(size_t n) const;
};
// The 12 bytes at the stream's position; false when fewer are there.
bool readStreamHeader(TStream& Stream, StreamHeader& Header);
// The same for a load that expects a header whose first Compared bytes read
// as Magic (as StreamHeader::text gives them): false, with the reason named
// as Format's, when the stream has no such header.
bool readStreamHeaderOf(TStream& Stream, const char* Format, const char* Magic, size_t Compared,
                        StreamHeader& Header);
// Writes Magic, 0 and Length at the stream's position.
void writeStreamHeader(TStream& Stream, const char* Magic, int32_t Length);

// The frame reader the GIF load composes its frames from: IEReadGIF, unless
// a test has put a stand-in frame source here.
using GifFrameReader = void (*)(TStream& Stream, TIEBitmap* Bitmap, int32_t& FrameCount, TIOParamsVals& Params,
                                TIEProgressContext& Progress, bool ParamsOnly, TIEMask*& Mask,
                                bool NoTransparencyMask);
extern GifFrameReader gifFrameReader;

// A reader's transparency mask as the alpha channel of the bitmap it came
// with (255 opaque). A mask of another size than the image is not taken.
void maskToAlpha(TIEBitmap& Bitmap, TIEMask& Mask);

// A toolkit colour from a TIERGB.
inline TColor colorOf(TIERGB c) { return TColor(uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16); }

// The name a file is moved aside to while it is transformed in place: the
// name followed by the first number for which nothing exists yet.
std::string freeTransformName(const std::string& FileName);

// The file itself when FileName is a symbolic link, so that a rewrite
// replaces the picture and keeps the link; FileName otherwise.
std::string resolvedFileName(const std::string& FileName);

// A new file written beside FinalName and put in its place only once
// complete: flushed to the disk, with the permission bits of the file it
// replaces (or of ModeFrom, or those a new file gets, when there is none),
// then renamed. Removed when never committed. Raises EFCreateError when it
// cannot be made.
class ReplacementFile {
 public:
  ReplacementFile(const std::string& FinalName, const std::string& ModeFrom);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  TStream& stream() { return *stream_; }
  // The new file's descriptor, for writes that bypass the stream.
  int handle() const;
  const std::string& name() const { return tempName_; }
  // Replace: put it over an existing file; otherwise fail when the name is taken.
  // Raises EWriteError / EFCreateError with the system's reason.
  void commit(bool Replace);

 private:
  std::string finalName_, modeFrom_, tempName_;
  TStream* stream_ = nullptr;
  bool committed_ = false;
};

// Length bytes of the file From, from Offset on, written to To at its
// position; copied inside the kernel where the file systems allow it. False
// (errno says why) when From ends sooner or a write falls short.
bool copyFileRange(int From, int64_t Offset, int64_t Length, int To);

// The EXIF block of the JPEG file open as Source (FileName, a file and no
// link) replaced with the one built from Params, as IEJPEGReplaceEXIF does
// over streams: the new file takes the name only when complete. False, with
// the reason in the JPEG unit's lastFailure, when the file is left as it was.
// With ImageCut, a picture whose compressed data end before their
// end-of-image marker (a file cut short) is left as it was too, and
// *ImageCut says so: the walk that places the block finds the marker, so the
// file is read once.
bool rewriteJpegExif(int Source, const std::string& FileName, TIOParamsVals& Params, TIEProgressContext* Progress,
                     bool* ImageCut = nullptr);

// TVaradIvIO::ReplaceJpegEXIF, refusing as well a picture cut short: ImageCut
// is then true (see rewriteJpegExif). For callers that rewrite only whole
// pictures, as the lossless transform does.
bool replaceJpegExifOfWholeImage(TVaradIvIO& Io, const std::string& FileName, bool& ImageCut);

// Video frames: the JPEG reader as the platform's decoder of Motion-JPEG frames, installed
// by the unit's static set-up and removed by its finalisation.
void installVideoDecoders();
void removeVideoDecoders();

// The CMYK profile the build embeds, as a zlib stream, and its size once
// inflated (empty and 0 when the build embeds none).
std::span<const uint8_t> embeddedCMYKProfileDeflated();
size_t embeddedCMYKProfileSize();
// The embedded profile inflated; empty without one, or when its stream does
// not inflate to exactly its size.
std::vector<uint8_t> inflateEmbeddedCMYKProfile();
// Where IEInitCMYKProfiles takes the profile's bytes from: the embedded ones
// inflated, unless a test puts another source here (then resetCMYKProfiles).
using CMYKProfileSource = std::vector<uint8_t> (*)();
extern CMYKProfileSource cmykProfileSource;
// A URL taken apart the way the download reads it: kind 1 http, 2 https,
// 3 ftp; the port given (80 when it is not a number) or the scheme's own; the
// path with its leading "/".
struct ParsedURL {
  int32_t kind = 0;
  std::string host, user, password, path;
  int port = 0;
};
bool parseURL(const std::string& URL, ParsedURL& Out);
// Why the last download of this thread failed; never holds a password.
const std::string& urlFailure();

// Frees the CMYK profiles so that the next CMYK conversion makes them anew;
// run by the unit's finalisation, when no conversion runs.
void resetCMYKProfiles();

}  // namespace ie::detail

// What a per-format load leaves out of the steps every load shares.
struct TVaradIvIO::LoadSteps {
  bool applyDefaultDpi = true;
  bool adjustDpi = true;
  bool syncViewDpi = true;
  // Runs before the reader; false fails the load there (a stream header that is not there).
  std::function<bool(TStream&)> prepare;
  // Runs just before the refresh.
  std::function<void()> beforeUpdate;
};
