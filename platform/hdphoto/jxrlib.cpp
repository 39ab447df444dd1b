// The HD Photo codec service over jxrlib: the only place that includes its
// headers. jxrlib reports failures through its return codes; no exception of
// ours passes through it (the stream callbacks catch everything).
#ifdef VEP_HAVE_JXRLIB

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/hdphoto.h"
#include "platform/hdphoto/internal.h"

// Last: jxrlib's headers define annotation macros that standard headers
// included after them would trip over.
#include <JXRGlue.h>
#undef min
#undef max

namespace vep::hdphoto {
namespace {

// ---------------------------------------------------------------------------
// WMPStream callbacks over a TStream; offsets count from the position the
// stream had when the decoder or encoder was made.

struct StreamContext {
  // The codec is handed the address of this member and passes it back to each callback, so a
  // StreamContext must stay where it is while a decoder or encoder uses it.
  WMPStream ws{};  // first, so that a WMPStream* is a StreamContext*
  TStream* stream = nullptr;
  int64_t base = 0;
  // Set by wsWrite and not cleared again, so a short write still counts as a failure when a later
  // library call reports success. JxrFrameEncode and JxrEncoder both look at it.
  bool failed = false;
};

// Valid only for a WMPStream that is the ws member of a StreamContext, as openStream sets it up.
StreamContext& contextOf(WMPStream* me) { return *reinterpret_cast<StreamContext*>(me); }

ERR wsClose(WMPStream** pme) {
  if (pme) *pme = nullptr;  // the context is ours; nothing of jxrlib's to free
  return WMP_errSuccess;
}
// An exception counts as the end of the stream, so that library code looping until the end stops
// instead of going on over a stream that cannot answer.
Bool wsEOS(WMPStream* me) {
  try {
    StreamContext& c = contextOf(me);
    return c.stream->Position() >= c.stream->Size();
  } catch (...) {
    return TRUE;
  }
}
// All or nothing: a read that gets fewer bytes than asked for is a failure, also at the end of the
// stream. A request for 0 bytes succeeds without touching the stream.
ERR wsRead(WMPStream* me, void* pv, size_t cb) {
  StreamContext& c = contextOf(me);
  try {
    if (cb == 0 || c.stream->Read(pv, int64_t(cb)) == int64_t(cb)) return WMP_errSuccess;
  } catch (...) {
  }
  return WMP_errFileIO;
}
// Like wsRead, a partial transfer is a failure, but it is also noted in the context because the
// encoder checks for it after the library calls return.
ERR wsWrite(WMPStream* me, const void* pv, size_t cb) {
  StreamContext& c = contextOf(me);
  try {
    if (cb == 0 || c.stream->Write(pv, int64_t(cb)) == int64_t(cb)) return WMP_errSuccess;
  } catch (...) {
  }
  c.failed = true;
  return WMP_errFileIO;
}
// The library counts from the start of its file, which may lie inside a larger stream: with base
// 100, offset 32 becomes stream position 132.
ERR wsSetPos(WMPStream* me, size_t offPos) {
  StreamContext& c = contextOf(me);
  try {
    c.stream->SetPosition(c.base + int64_t(offPos));
    return WMP_errSuccess;
  } catch (...) {
    return WMP_errFileIO;
  }
}
// The inverse of wsSetPos: stream position 132 with base 100 is reported as 32.
ERR wsGetPos(WMPStream* me, size_t* poffPos) {
  StreamContext& c = contextOf(me);
  try {
    *poffPos = size_t(c.stream->Position() - c.base);
    return WMP_errSuccess;
  } catch (...) {
    return WMP_errFileIO;
  }
}

// Must run before ws is handed to jxrlib, and with the stream already placed at the file's start,
// since the present position becomes offset 0. The stream is borrowed and must outlive the
// context.
void openStream(StreamContext& c, TStream& s) {
  c.stream = &s;
  c.base = s.Position();
  c.ws.Close = wsClose;
  c.ws.EOS = wsEOS;
  c.ws.Read = wsRead;
  c.ws.Write = wsWrite;
  c.ws.SetPos = wsSetPos;
  c.ws.GetPos = wsGetPos;
}

// The pixel-format family {6FDDC324-4E03-4BFE-B185-3D77768DC9xx}.
bool inFamily(const GUID& g) {
  // Only seven bytes are compared; the eighth byte of Data4 is the format number that
  // GetPixelFormat gives out.
  static const uint8_t kHead[8] = {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9};
  return g.Data1 == 0x6fddc324 && g.Data2 == 0x4e03 && g.Data3 == 0x4bfe && std::memcmp(g.Data4, kHead, 7) == 0;
}
// Takes a known member of the family and replaces its last byte, so the result always passes
// inFamily.
GUID familyGuid(uint8_t xx) {
  GUID g = GUID_PKPixelFormatDontCare;
  g.Data4[7] = xx;
  return g;
}

// Formats a frame cannot be shown from at all: n channels, YCC, CMYK with alpha.
bool refused(const GUID& g) {
  // A format outside the family is not refused here; JxrConverter::Initialize still lets jxrlib
  // try to convert it.
  if (!inFamily(g)) return false;
  const uint8_t xx = g.Data4[7];
  return (xx >= 0x1F && xx <= 0x39) || (xx >= 0x43 && xx <= 0x56);
}

// ---------------------------------------------------------------------------
// Decoding

class JxrDecoder;

// A view on the decoder's selected frame. Size, resolution and format are asked of jxrlib at each
// call, while the pixels are decoded once as a whole and kept in a mapping that copyRows serves
// from. The mapping goes when the frame is destroyed or when another converter or row stride is
// asked for.
class JxrFrame : public FrameDecode {
 public:
  explicit JxrFrame(JxrDecoder& decoder) : decoder_(decoder) {}
  ~JxrFrame() override { unmap(); }
  HResult GetSize(uint32_t& Width, uint32_t& Height) override;
  HResult GetResolution(double& DpiX, double& DpiY) override;
  HResult GetPixelFormat(uint8_t& Format) override;
  HResult CopyPixels(int32_t X, int32_t Y, int32_t Width, int32_t Height, uint32_t Stride, uint32_t Size,
                     uint8_t* Buffer) override;
  HResult GetThumbnail(std::unique_ptr<BitmapSource>&) override {
    return failWith(kUnsupportedFormat, "HD Photo: the file has no thumbnail of its own");
  }
  // Succeeds with an empty reader, so a caller that asks for metadata gets a valid object that has
  // nothing to tell.
  HResult GetMetadataQueryReader(std::unique_ptr<MetadataQueryReader>& Reader) override {
    Reader = std::make_unique<MetadataQueryReader>();
    return kOk;
  }
  PKImageDecode* decoder();
  GUID guid();
  // Rows Y..Y+Height-1 through Copy, by 16-row bands, converted by Converter
  // (or natively when nil) into Buffer.
  HResult copyRows(PKFormatConverter* Converter, int32_t Y, int32_t Height, uint32_t Stride, uint32_t Size,
                   uint8_t* Buffer, int bitsPerPixelOut);

 private:
  HResult decodeApart(PKFormatConverter* Converter, uint32_t Width, uint32_t Height, uint64_t Stride);
  void unmap();

  JxrDecoder& decoder_;
  // The whole frame as the child process decoded it (shared memory), rows
  // Stride apart; nil until the first rows are asked for.
  uint8_t* frame_ = nullptr;
  // The length of the mapping, which munmap needs again.
  size_t frameBytes_ = 0;
  uint64_t frameStride_ = 0;
  // The converter the kept rows were made with, nil for native rows. It is only compared, never
  // called through, to tell whether the kept rows fit a request.
  PKFormatConverter* frameConverter_ = nullptr;
};

// Owns the jxrlib decoder and the stream context it reads through. open() must succeed before any
// other call, and the frames made here hold a reference to this object.
class JxrDecoder : public BitmapDecoder {
 public:
  ~JxrDecoder() override {
    if (!decoder_) return;
    // (The pixels are decoded in a child process only: no coding context of
    // a decode that stopped half-way is left here.)
    // The texts read from the container's directory are not freed by the release either.
    DESCRIPTIVEMETADATA& d = decoder_->WMP.sDescMetadata;
    for (DPKPROPVARIANT* v : {&d.pvarImageDescription, &d.pvarCameraMake, &d.pvarCameraModel, &d.pvarSoftware,
                              &d.pvarDateTime, &d.pvarArtist, &d.pvarCopyright, &d.pvarRatingStars,
                              &d.pvarRatingValue, &d.pvarCaption, &d.pvarDocumentName, &d.pvarPageName,
                              &d.pvarPageNumber, &d.pvarHostComputer}) {
      // The string and byte variants all keep their pointer in the same union, so pbVal reads the
      // address whichever of the three types it is. Variants of other types hold no memory to free
      // here.
      if (v->vt == DPKVT_LPSTR || v->vt == DPKVT_LPWSTR || v->vt == (DPKVT_BYREF | DPKVT_UI1)) {
        void* p = v->VT.pbVal;
        PKFree(&p);
      }
      // Emptied after freeing, so that nothing reading the metadata during the release finds a
      // dangling pointer.
      v->vt = DPKVT_EMPTY;
      v->VT.pbVal = nullptr;
    }
    PKImageDecode_Release(&decoder_);
  }
  // When a step fails after the decoder was created, decoder_ stays set and the destructor
  // releases it.
  HResult open(TStream& s) {
    openStream(stream_, s);
    if (Failed(PKImageDecode_Create_WMP(&decoder_)))
      return failWith(kFail, "HD Photo: the decoder cannot be created");
    if (Failed(decoder_->Initialize(decoder_, &stream_.ws)))
      return failWith(kUnsupportedFormat, "HD Photo: the file's header cannot be read");
    // The stream context is a member of this object, so jxrlib must not treat the stream as its
    // own to close.
    decoder_->fStreamOwner = FALSE;
    return kOk;
  }
  HResult GetFrameCount(uint32_t& Count) override {
    U32 n = 0;
    if (Failed(decoder_->GetFrameCount(decoder_, &n))) return failWith(kFail, "HD Photo: no frame count");
    Count = n;
    return kOk;
  }
  // The selection is made in the shared decoder and JxrFrame keeps no index, so finish with one
  // frame before getting another. With a count of 1, only index 0 is accepted.
  HResult GetFrame(uint32_t Index, std::unique_ptr<FrameDecode>& Frame) override {
    uint32_t count = 0;
    if (GetFrameCount(count) != kOk || Index >= count || Failed(decoder_->SelectFrame(decoder_, Index)))
      return failWith(kInvalidArgument, "HD Photo: frame %u cannot be selected", Index);
    Frame = std::make_unique<JxrFrame>(*this);
    return kOk;
  }
  // Public because JxrFrame and, through it, the converter call jxrlib on it directly. It is nil
  // until open() and is released in the destructor.
  PKImageDecode* decoder_ = nullptr;

 private:
  StreamContext stream_;
};

PKImageDecode* JxrFrame::decoder() { return decoder_.decoder_; }
// The identifier starts as all zeros, which is outside the family, so a query that writes nothing
// ends up as kFormatDontCare in GetPixelFormat.
GUID JxrFrame::guid() {
  GUID g{};
  decoder()->GetPixelFormat(decoder(), &g);
  return g;
}

HResult JxrFrame::GetSize(uint32_t& Width, uint32_t& Height) {
  I32 w = 0, h = 0;
  // jxrlib's sizes are signed. Zero and negative ones are turned away here, so code that got kOk
  // can take both sides as at least 1.
  if (Failed(decoder()->GetSize(decoder(), &w, &h)) || w <= 0 || h <= 0) return failWith(kFail, "HD Photo: no size");
  Width = uint32_t(w);
  Height = uint32_t(h);
  return kOk;
}

HResult JxrFrame::GetResolution(double& DpiX, double& DpiY) {
  Float x = 0, y = 0;
  if (Failed(decoder()->GetResolution(decoder(), &x, &y))) return failWith(kFail, "HD Photo: no resolution");
  DpiX = x;
  DpiY = y;
  return kOk;
}

HResult JxrFrame::GetPixelFormat(uint8_t& Format) {
  const GUID g = guid();
  // Formats outside the family all share kFormatDontCare, so that value does not identify one
  // format.
  Format = inFamily(g) ? g.Data4[7] : uint8_t(kFormatDontCare);
  return kOk;
}

// Ends the sanitizer's report hooks in the child (weak: absent from plain builds).
extern "C" void __sanitizer_set_death_callback(void (*)(void)) __attribute__((weak));

// Safe to call with nothing mapped. frameStride_ may keep its old value, since a nil frame_ alone
// makes copyRows decode again.
void JxrFrame::unmap() {
  if (frame_) munmap(frame_, frameBytes_);
  frame_ = nullptr;
  frameBytes_ = 0;
  frameConverter_ = nullptr;
}

// jxrlib's entropy decoder reads and writes out of bounds on some damaged
// coded images (the container checks cannot see them). The frame is therefore
// decoded in a child process, in 16-row bands, into memory shared with it: a
// decoder that crashes ends the child and fails the read, not the program.
HResult JxrFrame::decodeApart(PKFormatConverter* Converter, uint32_t Width, uint32_t Height, uint64_t Stride) {
  // The old rows go first, so a decode that fails leaves no frame behind and the next request
  // tries again.
  unmap();
  // Rounded up to whole bands, so the last band has room for 16 rows even when fewer are asked
  // for: 100 rows take the space of 112.
  const uint64_t rows = (uint64_t(Height) + 15) / 16 * 16;
  const uint64_t bytes = rows * Stride;
  if (bytes > uint64_t(SIZE_MAX) / 2) return failWith(kFail, "HD Photo: a frame of %ux%u is too large", Width, Height);
  // MAP_SHARED is what lets the parent see the rows the child writes; with a private mapping they
  // would be lost when the child ends. MAP_NORESERVE keeps a large frame from claiming swap space
  // before its pages are used.
  void* m = mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (m == MAP_FAILED) return failWith(kFail, "HD Photo: no memory for a frame of %ux%u", Width, Height);
  auto* shared = static_cast<uint8_t*>(m);
  // The child works on its own copy of the decoder's memory, so whatever a broken decode does to
  // the codec's state ends with it. Only the shared mapping carries results back.
  const pid_t child = fork();
  if (child < 0) {
    munmap(m, size_t(bytes));
    return failWith(kFail, "HD Photo: the decoder cannot be started (%s)", std::strerror(errno));
  }
  if (child == 0) {
    // A fault ends this process quietly: no core file, no sanitizer report.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // Handlers the program installed are inherited over fork. Back at the default action, a fault
    // kills the child and the parent can read the signal from its status.
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(sig, SIG_DFL);
    // A weak symbol that is not linked in has a null address, so it must be tested before the
    // call.
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(nullptr);
    for (uint32_t bandY = 0; bandY < Height; bandY += 16) {
      // The last band takes what is left: for a height of 100 it starts at row 96 and has 4 rows.
      const PKRect rect{0, I32(bandY), I32(Width), I32(std::min<uint32_t>(16, Height - bandY))};
      uint8_t* band = shared + size_t(bandY) * size_t(Stride);
      const ERR err = Converter ? Converter->Copy(Converter, &rect, band, U32(Stride))
                                : decoder()->Copy(decoder(), &rect, band, U32(Stride));
      // The code lies between 100 and 199, so it fits an exit status and cannot be taken for
      // success. A failure at row 2000 is band 125 and gives 125; band 25 gives the same number.
      if (Failed(err)) _exit(100 + int(bandY / 16 % 100));
    }
    // _exit rather than a return or exit(): the child must not run the parent's destructors and
    // exit handlers or flush its buffered output a second time.
    _exit(0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Only a normal exit with status 0 hands the mapping over to the frame. In the other cases it is
  // unmapped below, so partly decoded rows are never shown.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    frame_ = shared;
    frameBytes_ = size_t(bytes);
    frameStride_ = Stride;
    frameConverter_ = Converter;
    return kOk;
  }
  munmap(m, size_t(bytes));
  if (WIFSIGNALED(status))
    return failWith(kFail, "HD Photo: the coded image is damaged (the decoder stopped on signal %d)", WTERMSIG(status));
  return failWith(kFail, "HD Photo: the coded image cannot be decoded (exit status %d)", WEXITSTATUS(status));
}

// The one way to pixels for both native and library-converted rows. It checks the request, decodes
// the whole frame if the kept one does not fit, then copies the rows asked for.
HResult JxrFrame::copyRows(PKFormatConverter* Converter, int32_t Y, int32_t Height, uint32_t Stride, uint32_t Size,
                           uint8_t* Buffer, int bitsPerPixelOut) {
  uint32_t w = 0, h = 0;
  if (GetSize(w, h) != kOk) return kFail;
  if (Y < 0 || Height < 0 || uint32_t(Y) + uint32_t(Height) > h) return failWith(kInvalidArgument, "HD Photo: rows outside the frame");
  // Rounded up to whole bytes: 10 pixels of 1 bit take 2 bytes.
  const uint64_t rowOut = (uint64_t(w) * uint64_t(bitsPerPixelOut) + 7) / 8;
  // The last row needs only its pixels, not a full Stride. For 101 pixels of 24 bits a row is 303
  // bytes, so 10 rows at stride 304 need 9 x 304 + 303 = 3039 bytes.
  if (Stride < rowOut || uint64_t(Stride) * uint64_t(Height > 0 ? Height - 1 : 0) + rowOut > Size)
    return failWith(kInvalidArgument, "HD Photo: the buffer is too small");
  PKPixelInfo info{};
  GUID g = guid();
  info.pGUIDPixFmt = &g;
  PixelFormatLookup(&info, LOOKUP_FORWARD);
  // A format the lookup does not know leaves the size at 0; 128 bits per pixel is then assumed to
  // leave ample room.
  const uint32_t sourceBits = info.cbitUnit ? info.cbitUnit : 128;
  // Room for the source format and the converted one, by whole macroblocks.
  const uint64_t paddedWidth = (uint64_t(w) + 15) / 16 * 16;
  // The wider of the two formats sets the room, as the band buffer has to hold both the source and
  // the converted pixels. A width of 100 is padded to 112; with 32 bits in and 24 out that is 112
  // x 4 + 128 = 576 bytes per row.
  const uint64_t stride = paddedWidth * std::max<uint64_t>((sourceBits + 7) / 8, (uint64_t(bitsPerPixelOut) + 7) / 8) + 128;
  // Later calls with the same converter and stride are plain copies, so reading a frame row by row
  // costs one decode, not one for each row.
  if (!frame_ || frameStride_ != stride || frameConverter_ != Converter) {
    const HResult r = decodeApart(Converter, w, h, stride);
    if (r != kOk) return r;
  }
  // Only rowOut bytes are written in each row; padding up to the caller's Stride is left as it
  // was.
  for (int32_t row = Y; row < Y + Height; ++row)
    std::memcpy(Buffer + size_t(row - Y) * Stride, frame_ + size_t(row) * size_t(frameStride_), size_t(rowOut));
  return kOk;
}

HResult JxrFrame::CopyPixels(int32_t X, int32_t Y, int32_t Width, int32_t Height, uint32_t Stride, uint32_t Size,
                             uint8_t* Buffer) {
  uint32_t w = 0, h = 0;
  if (GetSize(w, h) != kOk) return kFail;
  // copyRows takes no horizontal range, so anything but the full width has to be turned away here.
  if (X != 0 || uint32_t(Width) != w) return failWith(kInvalidArgument, "HD Photo: only whole rows are copied");
  PKPixelInfo info{};
  GUID g = guid();
  info.pGUIDPixFmt = &g;
  if (Failed(PixelFormatLookup(&info, LOOKUP_FORWARD)) || info.cbitUnit == 0)
    return failWith(kUnsupportedFormat, "HD Photo: an unknown pixel format");
  // Pixels must be whole bytes, or single bits as in black and white; a size such as 12 bits is
  // refused.
  if (info.cbitUnit % 8 != 0 && info.cbitUnit != 1) return failWith(kUnsupportedFormat, "HD Photo: a packed pixel format");
  // Other codes become kFail, but the reason copyRows recorded stays in LastError().
  return copyRows(nullptr, Y, Height, Stride, Size, Buffer, int(info.cbitUnit)) == kOk
             ? kOk
             : kFail;
}

// ---------------------------------------------------------------------------
// Format conversion

class JxrConverter : public FormatConverter {
 public:
  ~JxrConverter() override {
    if (converter_) PKFormatConverter_Release(&converter_);
  }
  HResult Initialize(BitmapSource& Source, uint8_t DestinationFormat) override;
  HResult GetSize(uint32_t& Width, uint32_t& Height) override { return source_->GetSize(Width, Height); }
  HResult GetResolution(double& DpiX, double& DpiY) override { return source_->GetResolution(DpiX, DpiY); }
  HResult GetPixelFormat(uint8_t& Format) override {
    Format = target_;
    return kOk;
  }
  HResult CopyPixels(int32_t X, int32_t Y, int32_t Width, int32_t Height, uint32_t Stride, uint32_t Size,
                     uint8_t* Buffer) override;

 private:
  // How CopyPixels gets its rows: native passes the call to the source, library has jxrlib convert
  // while the child process decodes, and ownRows reads source rows one at a time and converts them
  // here.
  enum class Road { native, library, ownRows };
  BitmapSource* source_ = nullptr;
  // The source when it is one of this file's frames, else nil. The library road needs it, since
  // jxrlib converts from its own decoder and not from a BitmapSource.
  JxrFrame* frame_ = nullptr;
  PKFormatConverter* converter_ = nullptr;
  uint8_t target_ = 0, sourceFormat_ = 0;
  Road road_ = Road::native;
  // One source row for the ownRows road, kept between calls to save allocations.
  std::vector<uint8_t> rows_;
};

// Picks the road once, and CopyPixels follows it. It must succeed before the other methods are
// used, since they go through source_.
HResult JxrConverter::Initialize(BitmapSource& Source, uint8_t DestinationFormat) {
  source_ = &Source;
  frame_ = dynamic_cast<JxrFrame*>(&Source);
  target_ = DestinationFormat;
  if (Source.GetPixelFormat(sourceFormat_) != kOk) return kFail;
  // Checked before the roads are chosen, so these formats are refused even when no conversion is
  // asked for.
  if (frame_ && refused(frame_->guid()))
    return failWith(kUnsupportedFormat, "HD Photo: pixel format %02X (n channels, YCC or CMYK with alpha) is not shown",
                    frame_->guid().Data4[7]);
  // kFormatDontCare stands for any format outside the family, so two of them being equal does not
  // mean the pixels match.
  if (sourceFormat_ == DestinationFormat && sourceFormat_ != kFormatDontCare) {
    road_ = Road::native;
    return kOk;
  }
  if (DestinationFormat != kFormat24bppBGR) return failWith(kUnsupportedFormat, "HD Photo: no conversion to %02X", DestinationFormat);
  // CMYK by the library's plain formula; the rest through jxrlib where it has a path.
  if (sourceFormat_ == kFormat32bppCMYK) {
    road_ = Road::ownRows;
    return kOk;
  }
  if (frame_) {
    if (Failed(PKCodecFactory_CreateFormatConverter(&converter_)))
      return failWith(kFail, "HD Photo: no format converter");
    // A refusal by jxrlib is not yet a failure: its converter is released and the formats listed
    // below are converted here instead.
    if (!Failed(converter_->Initialize(converter_, frame_->decoder(), nullptr, GUID_PKPixelFormat24bppBGR))) {
      road_ = Road::library;
      return kOk;
    }
    PKFormatConverter_Release(&converter_);
  }
  switch (sourceFormat_) {
    case kFormatBlackWhite:
    case kFormat8bppGray:
    case kFormat16bppGray:
    case kFormat24bppRGB:
    case kFormat32bppBGR:
    case kFormat32bppBGRA:
    case kFormat48bppRGB:
      road_ = Road::ownRows;
      return kOk;
    default:
      return failWith(kUnsupportedFormat, "HD Photo: no conversion from pixel format %02X", sourceFormat_);
  }
}

HResult JxrConverter::CopyPixels(int32_t X, int32_t Y, int32_t Width, int32_t Height, uint32_t Stride, uint32_t Size,
                                 uint8_t* Buffer) {
  if (road_ == Road::native) return source_->CopyPixels(X, Y, Width, Height, Stride, Size, Buffer);
  uint32_t w = 0, h = 0;
  if (source_->GetSize(w, h) != kOk) return kFail;
  // 24 is the size of kFormat24bppBGR, the one destination Initialize accepts when a conversion is
  // needed. X and Width play no part from here on: full rows are copied, as BitmapSource asks of
  // its callers.
  if (road_ == Road::library) return frame_->copyRows(converter_, Y, Height, Stride, Size, Buffer, 24);
  const int bits = BitsPerPixel(sourceFormat_);
  const uint32_t rowIn = (w * uint32_t(bits) + 7) / 8;
  if (Stride < w * 3 || uint64_t(Stride) * uint64_t(std::max(0, Height - 1)) + w * 3 > Size)
    return failWith(kInvalidArgument, "HD Photo: the buffer is too small");
  rows_.resize(rowIn);
  for (int32_t r = 0; r < Height; ++r) {
    // With a JxrFrame as the source, the first of these calls decodes the whole frame and the
    // others copy from it.
    if (source_->CopyPixels(0, Y + r, int32_t(w), 1, rowIn, rowIn, rows_.data()) != kOk) return kFail;
    uint8_t* d = Buffer + size_t(r) * Stride;
    const uint8_t* s = rows_.data();
    for (uint32_t x = 0; x < w; ++x, d += 3) {
      switch (sourceFormat_) {
        // The leftmost pixel is the top bit, and a set bit is white. Pixel 10 is in byte 1 under
        // the mask 0x80 >> 2 = 0x20.
        case kFormatBlackWhite: d[0] = d[1] = d[2] = (s[x / 8] & (0x80 >> (x % 8))) ? 255 : 0; break;
        case kFormat8bppGray: d[0] = d[1] = d[2] = s[x]; break;
        // Samples are little-endian, so the odd byte is the high one: 0xABCD becomes 0xAB and the
        // low byte is dropped.
        case kFormat16bppGray: d[0] = d[1] = d[2] = s[2 * x + 1]; break;
        case kFormat24bppRGB: d[0] = s[3 * x + 2], d[1] = s[3 * x + 1], d[2] = s[3 * x]; break;
        case kFormat32bppBGR:
        // The alpha byte is left out, not blended with a background.
        case kFormat32bppBGRA: d[0] = s[4 * x], d[1] = s[4 * x + 1], d[2] = s[4 * x + 2]; break;
        // The high bytes of red, green and blue are at 1, 3 and 5; they are written in reverse for
        // BGR.
        case kFormat48bppRGB: d[0] = s[6 * x + 5], d[1] = s[6 * x + 3], d[2] = s[6 * x + 1]; break;
        case kFormat32bppCMYK: {
          // Ink values: 255 - ink is the library's CMYK, then R = C x K / 255.
          const int k = 255 - s[4 * x + 3];
          // With cyan ink 128 and black ink 51, k is 204 and red is 127 x 204 / 255 = 101, rounded
          // down. No ink at all gives 255, white.
          d[2] = uint8_t((255 - s[4 * x]) * k / 255);
          d[1] = uint8_t((255 - s[4 * x + 1]) * k / 255);
          d[0] = uint8_t((255 - s[4 * x + 2]) * k / 255);
          break;
        }
        // Not reached by a format that Initialize put on the ownRows road; each of those has its
        // case above.
        default: d[0] = d[1] = d[2] = 0; break;
      }
    }
  }
  return kOk;
}

// ---------------------------------------------------------------------------
// Encoding

class JxrPropertyBag : public PropertyBag {
 public:
  // Takes any name and value without checking. They are read when the frame's Initialize is
  // called, so options must be written before that.
  HResult Write(const std::string& Name, double Value) override {
    options.push_back({Name, Value});
    return kOk;
  }
  std::vector<std::pair<std::string, double>> options;
};

class JxrEncoder;

// Gathers rows into bands of 16 and passes them to jxrlib. The codec object is made at the first
// WritePixels, so options, size, resolution and format must be set before it; Commit sends the
// last band and finishes the file.
class JxrFrameEncode : public FrameEncode {
 public:
  explicit JxrFrameEncode(JxrEncoder& encoder) : encoder_(encoder) {}
  ~JxrFrameEncode() override {
    if (pIE_) PKImageEncode_Release(&pIE_);
  }
  HResult Initialize(PropertyBag* Options) override {
    // A nil bag, or one of another class, makes the cast give nil and leaves the default settings
    // in place.
    if (auto* bag = dynamic_cast<JxrPropertyBag*>(Options)) settings_ = settingsFrom(bag->options);
    return kOk;
  }
  HResult SetSize(uint32_t Width, uint32_t Height) override {
    // The upper limit is the largest signed 32-bit value, because start() passes the size on as
    // signed numbers.
    if (Width == 0 || Height == 0 || Width > 0x7FFFFFFF || Height > 0x7FFFFFFF) return failWith(kInvalidArgument, "HD Photo: a size of 0");
    width_ = Width;
    height_ = Height;
    return kOk;
  }
  HResult SetResolution(double DpiX, double DpiY) override {
    dpiX_ = DpiX;
    dpiY_ = DpiY;
    return kOk;
  }
  // Returns kOk even when it changes Format, so the caller must look at the value and convert its
  // pixels if needed: kFormat24bppRGB comes back as kFormat24bppBGR.
  HResult SetPixelFormat(uint8_t& Format) override {
    switch (Format) {
      case kFormatBlackWhite:
      case kFormat8bppGray:
      case kFormat16bppGray:
      case kFormat24bppBGR:
      case kFormat48bppRGB:
      case kFormat32bppCMYK:
        break;
      default:
        Format = kFormat24bppBGR;
        break;
    }
    format_ = Format;
    return kOk;
  }
  HResult WritePixels(uint32_t LineCount, uint32_t Stride, uint32_t Size, const uint8_t* Pixels) override;
  HResult Commit() override;

 private:
  HResult start();
  HResult flush(bool last);

  JxrEncoder& encoder_;
  EncoderSettings settings_ = settingsFrom({});
  PKImageEncode* pIE_ = nullptr;
  // A width_ of 0 means that no size was set. rowBytes_ is known once start() has run, and
  // written_ counts all rows taken so far, including those still waiting in band_.
  uint32_t width_ = 0, height_ = 0, rowBytes_ = 0, written_ = 0;
  double dpiX_ = 96, dpiY_ = 96;
  uint8_t format_ = kFormat24bppBGR;
  std::vector<uint8_t> band_;
  // Rows waiting in band_, from 0 to 16.
  uint32_t bandRows_ = 0;
  bool committed_ = false;
};

class JxrEncoder : public BitmapEncoder {
 public:
  HResult Initialize(TStream& Stream) override {
    openStream(stream, Stream);
    initialized_ = true;
    return kOk;
  }
  HResult CreateNewFrame(std::unique_ptr<FrameEncode>& Frame, std::unique_ptr<PropertyBag>& Options) override {
    if (!initialized_) return failWith(kFail, "HD Photo: the encoder has no stream");
    // The count rises at the first call and a second one is refused, whatever became of the first
    // frame.
    if (frames_++ > 0) return failWith(kFail, "HD Photo: a file holds one frame");
    Frame = std::make_unique<JxrFrameEncode>(*this);
    Options = std::make_unique<JxrPropertyBag>();
    return kOk;
  }
  // Writes nothing itself: the frame's own Commit finishes the file and has to come first. This
  // only reports whether a frame was made and whether the stream took all the bytes.
  HResult Commit() override {
    if (frames_ == 0) return failWith(kFail, "HD Photo: no frame was written");
    return stream.failed ? failWith(kFail, "HD Photo: the stream took fewer bytes than written") : kOk;
  }
  // Public because the frame gives its address to jxrlib and checks its failed flag after each
  // band.
  StreamContext stream;

 private:
  bool initialized_ = false;
  int frames_ = 0;
};

// Runs from the first WritePixels, when all settings are known. It turns them into jxrlib's
// parameters and opens the banded write.
HResult JxrFrameEncode::start() {
  if (width_ == 0) return failWith(kFail, "HD Photo: no size was set");
  const int bits = BitsPerPixel(format_);
  rowBytes_ = (width_ * uint32_t(bits) + 7) / 8;
  if (Failed(PKImageEncode_Create_WMP(&pIE_))) return failWith(kFail, "HD Photo: the encoder cannot be created");
  CWMIStrCodecParam scp{};
  scp.bVerbose = FALSE;
  scp.uiDefaultQPIndex = uint8_t(settings_.qp);
  scp.uiDefaultQPIndexAlpha = 1;
  scp.bdBitDepth = BD_LONG;
  scp.bfBitstreamFormat = settings_.frequencyOrder ? FREQUENCY : SPATIAL;
  scp.bProgressiveMode = TRUE;
  scp.olOverlap = OVERLAP(std::clamp(settings_.overlap, 0, 2));
  scp.sbSubband = SB_ALL;
  scp.uAlphaMode = 0;
  // In the order of EncoderSettings::subsampling, 0 to 3. Gray, black and white, and CMYK images
  // do not use it, as their format fixes the colour layout.
  static const COLORFORMAT kSubsampling[] = {Y_ONLY, YUV_420, YUV_422, YUV_444};
  if (format_ == kFormatBlackWhite || format_ == kFormat8bppGray || format_ == kFormat16bppGray)
    scp.cfColorFormat = Y_ONLY;
  else if (format_ == kFormat32bppCMYK)
    scp.cfColorFormat = CMYK;
  else
    scp.cfColorFormat = kSubsampling[std::clamp(settings_.subsampling, 0, 3)];
  scp.bBlackWhite = format_ == kFormatBlackWhite;
  // Tiles of equal size, in macroblocks.
  const uint32_t mbW = (width_ + 15) / 16, mbH = (height_ + 15) / 16;
  // There cannot be more tiles than macroblocks: a width of 40 pixels is 3 macroblocks, so at most
  // 2 is kept here, which means 3 tiles. A negative setting counts as 0, a single tile.
  const uint32_t v = std::min<uint32_t>({uint32_t(std::max(0, settings_.verticalSlices)), mbW - 1, MAX_TILES - 1});
  const uint32_t hz = std::min<uint32_t>({uint32_t(std::max(0, settings_.horizontalSlices)), mbH - 1, MAX_TILES - 1});
  scp.cNumOfSliceMinus1V = v;
  scp.cNumOfSliceMinus1H = hz;
  // The remainder goes to the first tiles, one macroblock each, so the sizes add up to the whole:
  // 10 macroblocks in 3 tiles give 4, 3 and 3.
  for (uint32_t i = 0; i <= v; ++i) scp.uiTileX[i] = mbW / (v + 1) + (i < mbW % (v + 1) ? 1 : 0);
  for (uint32_t i = 0; i <= hz; ++i) scp.uiTileY[i] = mbH / (hz + 1) + (i < mbH % (hz + 1) ? 1 : 0);
  const GUID guid = familyGuid(format_);
  // The order matters: the encoder gets its stream and parameters first, and the banded write
  // begins only after format, size and resolution are set. The first failure stops the chain.
  if (Failed(pIE_->Initialize(pIE_, &encoder_.stream.ws, &scp, sizeof scp)) || Failed(pIE_->SetPixelFormat(pIE_, guid)) ||
      Failed(pIE_->SetSize(pIE_, I32(width_), I32(height_))) ||
      Failed(pIE_->SetResolution(pIE_, Float(dpiX_), Float(dpiY_))) || Failed(pIE_->WritePixelsBandedBegin(pIE_, nullptr)))
    return failWith(kFail, "HD Photo: the encoder refuses %ux%u pixels of format %02X", width_, height_, format_);
  band_.assign(size_t(rowBytes_) * 16, 0);
  return kOk;
}

// Hands the waiting rows to jxrlib and empties the band. The stream's own flag is checked too, so
// a short write is reported even if the library call succeeds.
HResult JxrFrameEncode::flush(bool last) {
  const ERR err = pIE_->WritePixelsBanded(pIE_, bandRows_, band_.data(), rowBytes_, last ? TRUE : FALSE);
  bandRows_ = 0;
  if (Failed(err) || encoder_.stream.failed)
    return failWith(kFail, "HD Photo: %s (error %ld)", encoder_.stream.failed ? "a short write" : "the encoder stopped", long(err));
  return kOk;
}

// May be called many times with any number of rows; the calls need not match the bands.
HResult JxrFrameEncode::WritePixels(uint32_t LineCount, uint32_t Stride, uint32_t Size, const uint8_t* Pixels) {
  if (committed_) return failWith(kFail, "HD Photo: the frame is committed");
  if (!pIE_ && start() != kOk) return kFail;
  if (Stride < rowBytes_ || (LineCount > 0 && uint64_t(Stride) * (LineCount - 1) + rowBytes_ > Size))
    return failWith(kInvalidArgument, "HD Photo: the buffer is too small");
  if (written_ + LineCount > height_) return failWith(kInvalidArgument, "HD Photo: more rows than the frame holds");
  // With 20 rows, the first 16 fill the band, the 17th sends them off, and 4 wait for Commit. With
  // exactly 16, all of them wait.
  for (uint32_t r = 0; r < LineCount; ++r) {
    // A full band goes out only once more rows follow: the last call must carry the last rows.
    if (bandRows_ == 16 && flush(false) != kOk) return kFail;
    // Rows are packed at rowBytes_, the stride flush() gives to jxrlib, so padding in the caller's
    // rows is dropped.
    std::memcpy(band_.data() + size_t(bandRows_) * rowBytes_, Pixels + size_t(r) * Stride, rowBytes_);
    ++bandRows_;
    ++written_;
  }
  return kOk;
}

HResult JxrFrameEncode::Commit() {
  if (committed_) return kOk;
  // Rows may still be written after this failure, and Commit called again once the frame is full.
  if (!pIE_ || written_ != height_)
    return failWith(kFail, "HD Photo: %u of %u rows were written", written_, height_);
  committed_ = true;
  if (flush(true) != kOk) return kFail;
  if (Failed(pIE_->WritePixelsBandedEnd(pIE_)) || encoder_.stream.failed)
    return failWith(kFail, "HD Photo: the file cannot be finished");
  return kOk;
}

class JxrFactory : public ImagingFactory {
 public:
  HResult CreateDecoderFromStream(TStream& Stream, std::unique_ptr<BitmapDecoder>& Decoder) override {
    auto d = std::make_unique<JxrDecoder>();
    // The decoder is handed out only once its header was read; on failure the caller's pointer is
    // left alone and LastError() keeps the reason from open().
    if (d->open(Stream) != kOk) return kFail;
    Decoder = std::move(d);
    return kOk;
  }
  HResult CreateEncoder(std::unique_ptr<BitmapEncoder>& Encoder) override {
    Encoder = std::make_unique<JxrEncoder>();
    return kOk;
  }
  HResult CreateFormatConverter(std::unique_ptr<FormatConverter>& Converter) override {
    Converter = std::make_unique<JxrConverter>();
    return kOk;
  }
};

}  // namespace

HResult CreateImagingFactory(std::unique_ptr<ImagingFactory>& Factory) {
  Factory = std::make_unique<JxrFactory>();
  return kOk;
}

}  // namespace vep::hdphoto

#endif  // VEP_HAVE_JXRLIB
