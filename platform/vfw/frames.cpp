// The AVI file library's functions: files and streams, stream information and formats, the
// stored bytes of a frame, and frames as packed DIBs (uncompressed ones here, compressed ones
// through the installed decoders).
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/failures.h"
#include "platform/vfw/internal.h"

using namespace vep::media::detail;

namespace vep::media::detail {

namespace {
// A static inside a function is built on first use, so a decoder can be installed during the
// start-up of another source file, whatever the initialisation order.
std::mutex& decoderLock() {
  static std::mutex m;
  return m;
}
// Use only while holding decoderLock. Keys are upper-cased codes, so every lookup has to pass its
// code through upperFourcc first.
std::map<DWORD, AVIFrameDecoder>& decoders() {
  static std::map<DWORD, AVIFrameDecoder> d;
  return d;
}

// Maps one byte at a time, leaving digits and blanks alone: "mjpg" (0x67706A6D) becomes "MJPG"
// (0x47504A4D). The mask keeps each value within 0..255, the range toupper accepts.
DWORD upperFourcc(DWORD c) {
  DWORD r = 0;
  for (int i = 0; i < 4; ++i) r |= DWORD(std::toupper(int((c >> (8 * i)) & 0xFF))) << (8 * i);
  return r;
}
}  // namespace

void setLastError(std::string reason) { vep::detail::FailureSlot::current().keep(std::move(reason)); }

}  // namespace vep::media::detail

namespace {

// Compared exactly, including case and the trailing blank. kMjpg is upper case because it is
// compared with a code that upperFourcc has already mapped.
constexpr DWORD kDib = mmioFOURCC('D', 'I', 'B', ' '), kRgb = mmioFOURCC('R', 'G', 'B', ' '),
                kRaw = mmioFOURCC('R', 'A', 'W', ' '), kMjpg = mmioFOURCC('M', 'J', 'P', 'G');

// Lets a function record its reason and return its code in one statement, so the two stay
// together.
HRESULT failed(HRESULT code, std::string reason) {
  setLastError(std::move(reason));
  return code;
}

// Decides between packUncompressed and an installed decoder. Run-length compressed bitmaps are not
// in the list, so they need a decoder.
bool uncompressed(const BITMAPINFOHEADER& h) {
  return h.biCompression == BI_RGB || h.biCompression == BI_BITFIELDS || h.biCompression == kDib ||
         h.biCompression == kRgb || h.biCompression == kRaw;
}

std::atomic<int> initCount{0};

// The largest frame read into memory: a decoded frame (width x height x 4 at most) or the
// stored bytes of a compressed one.
constexpr uint64_t kMaxFrameBytes = uint64_t(1) << 30;

// A stored frame of the stream: the last non-empty one at or before pos (an empty chunk
// repeats the frame before it).
bool storedFrame(AVISTREAM* s, LONG pos, std::vector<uint8_t>& bytes) {
  // Walks back over empty chunks: with stored sizes 500, 0, 0, asking for frame 2 reads frame 0.
  // Error texts still name the frame that was asked for.
  const VideoStream& v = s->video();
  if (pos < 0 || size_t(pos) >= v.frames.size()) {
    setLastError(formatText("AVI: frame %d of %zu", pos, v.frames.size()));
    return false;
  }
  size_t i = size_t(pos);
  while (i > 0 && v.frames[i].size == 0) --i;
  const FrameRef& f = v.frames[i];
  // Still empty here means the walk reached frame 0, so there is no earlier picture to repeat.
  if (f.size == 0) {
    setLastError(formatText("AVI: frame %d is empty", pos));
    return false;
  }
  // Tested before the read, so a huge size in the index is refused before any memory is taken for
  // it.
  if (f.size > kMaxFrameBytes) {
    setLastError(formatText("AVI: frame %d of %u bytes is larger than any frame read here", pos, f.size));
    return false;
  }
  if (!readAt(*s->file->stream, f.offset, f.size, bytes)) {
    setLastError(formatText("AVI: frame %d cannot be read", pos));
    return false;
  }
  return true;
}

// An uncompressed frame as a packed DIB with bottom-up rows: its own bit count, 16-bit bit
// fields other than 5-5-5 as 24 bits.
bool packUncompressed(const VideoStream& v, std::span<const uint8_t> data, std::vector<uint8_t>& dib) {
  const BITMAPINFOHEADER& f = v.header;
  // A negative height marks rows stored top-down; the row count is its absolute value.
  const int w = f.biWidth, h = std::abs(f.biHeight);
  const int bits = f.biBitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    setLastError(formatText("AVI: uncompressed frames of %d bits per pixel", bits));
    return false;
  }
  // DIB rows are padded to multiples of 4 bytes: 3 pixels at 24 bits take 9 bytes and occupy 12.
  const int stride = DibRowBytes(w, bits);
  uint64_t need = 0;
  // The comparison with data.size() is what keeps the row loop below inside the chunk. Extra bytes
  // after the last row are accepted.
  if (stride <= 0 || !checkedMul(uint64_t(stride), uint64_t(h), need) || need > kMaxFrameBytes || need > data.size()) {
    setLastError(formatText("AVI: a %d x %d frame at %d bits needs %llu bytes, the chunk holds %zu", w, h, bits,
                            (unsigned long long)need, data.size()));
    return false;
  }
  // Red, green and blue of 5-5-5, the layout of 16-bit frames that bring no masks of their own.
  uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
  if (f.biCompression == BI_BITFIELDS && bits == 16) {
    // The masks follow the header directly, so reading starts at biSize.
    ByteReader m(v.format);
    if (!m.seek(f.biSize) || !m.u32(masks[0]) || !m.u32(masks[1]) || !m.u32(masks[2])) {
      setLastError("AVI: bit-field masks missing from the format");
      return false;
    }
  }
  // A 5-6-5 frame (0xF800, 0x07E0, 0x001F) is converted; masks that spell out 5-5-5 are copied as
  // they are.
  const bool convert = bits == 16 && !(masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F);
  const int outBits = convert ? 24 : bits;
  const int outStride = DibRowBytes(w, outBits);
  BITMAPINFOHEADER out;
  out.biWidth = w;
  out.biHeight = h;
  out.biBitCount = uint16_t(outBits);
  out.biCompression = BI_RGB;
  std::vector<uint8_t> table;
  if (bits <= 8) {
    // The stream's colour table, or grey levels when it has none.
    const uint32_t full = 1u << bits;
    table.resize(size_t(full) * 4);
    // Counts the colour entries really present instead of relying on biClrUsed: a 104-byte format
    // with a 40-byte header holds 16. A format with nothing after its header gives 0.
    const size_t have = v.format.size() > f.biSize ? (v.format.size() - f.biSize) / 4 : 0;
    for (uint32_t i = 0; i < full; ++i) {
      if (i < have) {
        std::memcpy(&table[i * 4], &v.format[f.biSize + i * 4], 4);
        table[i * 4 + 3] = 0;
      } else {
        // Spreads the grey levels evenly from 0 to 255: at 4 bits, index 5 gives 5 * 255 / 15 =
        // 85. They are used only when there is no table at all; a short table is filled up with
        // black.
        const uint8_t g = uint8_t(i * 255 / (full - 1));
        table[i * 4] = table[i * 4 + 1] = table[i * 4 + 2] = have ? 0 : g;
      }
    }
    // The table is written at full length, so the pixels start at a fixed place for each bit
    // count.
    out.biClrUsed = full;
  }
  // Fits 32 bits: the source is at most 2^30 bytes, and a converted row is at most twice as long
  // (2 pixels: 4 bytes become 8).
  out.biSizeImage = DWORD(outStride) * DWORD(h);
  // Filling with zeros also settles the padding at the end of converted rows, which the pixel loop
  // does not write.
  dib.assign(40 + table.size() + size_t(outStride) * size_t(h), 0);
  std::memcpy(dib.data(), &out, 40);
  if (!table.empty()) std::memcpy(dib.data() + 40, table.data(), table.size());
  uint8_t* rows = dib.data() + 40 + table.size();
  for (int y = 0; y < h; ++y) {
    // Output row y counts from the bottom; a top-down source holds the bottom row last.
    const int src = f.biHeight > 0 ? y : h - 1 - y;
    // With a height of -3, output rows 0, 1, 2 read source rows 2, 1, 0.
    const uint8_t* in = data.data() + size_t(src) * size_t(stride);
    uint8_t* o = rows + size_t(y) * size_t(outStride);
    if (!convert) {
      // Without conversion both strides are equal, so the row is copied whole, padding included.
      std::memcpy(o, in, size_t(stride));
      continue;
    }
    for (int x = 0; x < w; ++x) {
      const uint32_t p = uint32_t(in[x * 2] | (in[x * 2 + 1] << 8));
      // Moves the field down to bit 0 and scales it so that its largest value becomes 255. With
      // mask 0x07E0 the field runs to 63, and 32 gives 32 * 255 / 63 = 129.
      auto channel = [p](uint32_t mask) -> uint8_t {
        // __builtin_ctz is undefined for 0, and a zero mask would also lead to a division by zero.
        if (!mask) return 0;
        const int shift = __builtin_ctz(mask);
        return uint8_t(((p & mask) >> shift) * 255u / (mask >> shift));
      };
      // 24-bit DIB pixels are stored blue, green, red, the reverse of the mask order.
      o[x * 3] = channel(masks[2]);
      o[x * 3 + 1] = channel(masks[1]);
      o[x * 3 + 2] = channel(masks[0]);
    }
  }
  return true;
}

// What a decoder gave back must be a packed DIB of the stream's size.
bool checkDecoded(const VideoStream& v, const std::vector<uint8_t>& dib) {
  BITMAPINFOHEADER h;
  // The header copy below needs 40 bytes.
  if (dib.size() < 40) return false;
  std::memcpy(&h, dib.data(), 40);
  const int bits = h.biBitCount;
  // Comparing with the absolute height also refuses a top-down result, since callers are promised
  // bottom-up rows.
  if (h.biSize < 40 || h.biWidth != v.header.biWidth || h.biHeight != std::abs(v.header.biHeight) ||
      h.biCompression != BI_RGB || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
    return false;
  // A count of 0 stands for the full table, 256 entries at 8 bits. Above 8 bits the count is
  // ignored.
  const uint64_t colours = bits <= 8 ? (h.biClrUsed ? h.biClrUsed : 1u << bits) : 0;
  // A 320 x 240 frame at 24 bits needs 40 + 0 + 960 * 240 = 230440 bytes. A longer buffer passes.
  const uint64_t need = uint64_t(h.biSize) + colours * 4 + uint64_t(DibRowBytes(h.biWidth, bits)) * uint64_t(h.biHeight);
  return colours <= 256 && dib.size() >= need;
}

}  // namespace

// Meaningful right after a call has reported failure, and only on the thread that made that call.
std::string AVILastError() { return vep::detail::FailureSlot::current().text(); }

void AVIFileInit() { ++initCount; }
void AVIFileExit() {
  if (initCount > 0) --initCount;
}

// Frame readers hold their own copy of the decoder, so replacing or removing one affects only
// readers opened later.
void AVIInstallDecoder(DWORD Codec, AVIFrameDecoder Decoder) {
  std::lock_guard guard(decoderLock());
  if (Decoder)
    decoders()[upperFourcc(Codec)] = std::move(Decoder);
  else
    decoders().erase(upperFourcc(Codec));
}

// The stream belongs to this call from the start: on failure it is destroyed, and *File stays null
// once File itself is valid.
HRESULT AVIFileOpenStream(PAVIFILE* File, std::unique_ptr<TStream> Stream) {
  if (!File) return failed(AVIERR_BADPARAM, "AVI: no place for the file");
  *File = nullptr;
  if (!Stream) return failed(AVIERR_BADPARAM, "AVI: no stream");
  // Owned by a unique_ptr until release, so a refused header or an exception frees the file and
  // its stream.
  auto file = std::make_unique<AVIFILE>();
  file->stream = std::move(Stream);
  std::string reason;
  try {
    if (!parseAvi(*file->stream, file->contents, reason)) return failed(AVIERR_BADFORMAT, reason);
  } catch (const std::bad_alloc&) {
    return failed(AVIERR_MEMORY, "AVI: out of memory reading the headers");
  }
  *File = file.release();
  return AVIERR_OK;
}

HRESULT AVIFileOpen(PAVIFILE* File, const std::string& FileName, UINT Mode, const void* Handler) {
  if (!File) return failed(AVIERR_BADPARAM, "AVI: no place for the file");
  *File = nullptr;
  // Refused before the file system is touched.
  if (Mode != OF_READ || Handler) return failed(AVIERR_UNSUPPORTED, "AVI: files are opened for reading only");
  std::unique_ptr<TStream> stream;
  // Turns the stream's exception into a result code, keeping its message as the reason.
  try {
    stream = std::make_unique<TFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
  } catch (const Exception& e) {
    return failed(AVIERR_FILEOPEN, e.what());
  }
  return AVIFileOpenStream(File, std::move(stream));
}

// Returns the references left. Streams hold references too, so the file may outlive the caller's
// release.
ULONG AVIFileRelease(PAVIFILE File) {
  if (!File) return 0;
  const int left = --File->references;
  if (left <= 0) delete File;
  return ULONG(std::max(left, 0));
}

HRESULT AVIFileGetStream(PAVIFILE File, PAVISTREAM* Stream, DWORD Type, LONG Param) {
  if (!Stream) return failed(AVIERR_BADPARAM, "AVI: no place for the stream");
  *Stream = nullptr;
  if (!File) return failed(AVIERR_BADHANDLE, "AVI: no file");
  if (Type != streamtypeVIDEO) return failed(AVIERR_NODATA, "AVI: only video streams are read");
  if (Param < 0 || size_t(Param) >= File->contents.video.size())
    return failed(AVIERR_NODATA, formatText("AVI: no video stream %d (the file has %zu)", Param, File->contents.video.size()));
  auto* s = new AVISTREAM;
  s->file = File;
  s->index = size_t(Param);
  // The stream keeps its file alive; the caller may release the file first and go on reading.
  ++File->references;
  *Stream = s;
  return AVIERR_OK;
}

ULONG AVIStreamRelease(PAVISTREAM Stream) {
  if (!Stream) return 0;
  const int left = --Stream->references;
  if (left <= 0) {
    // Must come before the delete, because the file pointer is read from the stream. This may be
    // the file's last reference.
    AVIFileRelease(Stream->file);
    delete Stream;
  }
  return ULONG(std::max(left, 0));
}

HRESULT AVIStreamInfo(PAVISTREAM Stream, AVISTREAMINFOW* Info, LONG Size) {
  if (!Stream || !Info || Size < 0) return failed(AVIERR_BADPARAM, "AVI: no stream or record");
  const AVISTREAMINFOW& i = Stream->video().info;
  // A smaller Size gets just the leading fields, and a larger one leaves the rest of the caller's
  // memory untouched.
  std::memcpy(Info, &i, std::min<size_t>(size_t(Size), sizeof i));
  return AVIERR_OK;
}

LONG AVIStreamLength(PAVISTREAM Stream) { return Stream ? LONG(Stream->video().frames.size()) : -1; }

HRESULT AVIStreamReadFormat(PAVISTREAM Stream, LONG, void* Format, LONG* Size) {
  if (!Stream || !Size) return failed(AVIERR_BADPARAM, "AVI: no stream or size");
  const std::vector<uint8_t>& f = Stream->video().format;
  if (!Format) {
    *Size = LONG(f.size());
    return AVIERR_OK;
  }
  // A short buffer is no error: with a 1064-byte format and *Size 40, only the header is copied
  // and *Size stays 40. Ask with a null Format first to learn the full size.
  const size_t n = std::min<size_t>(f.size(), size_t(std::max<LONG>(*Size, 0)));
  std::memcpy(Format, f.data(), n);
  *Size = LONG(n);
  return AVIERR_OK;
}

HRESULT AVIStreamRead(PAVISTREAM Stream, LONG Start, LONG Samples, void* Buffer, LONG BufferSize, LONG* Bytes,
                      LONG* SamplesRead) {
  // Cleared before any check, so a failed call reports zero bytes and samples.
  if (Bytes) *Bytes = 0;
  if (SamplesRead) *SamplesRead = 0;
  if (!Stream || Samples < 0) return failed(AVIERR_BADPARAM, "AVI: no stream");
  if (Samples == 0) return AVIERR_OK;
  const VideoStream& v = Stream->video();
  if (Start < 0 || size_t(Start) >= v.frames.size())
    return failed(AVIERR_NODATA, formatText("AVI: frame %d of %zu", Start, v.frames.size()));
  // Takes exactly this entry; unlike storedFrame it does not go back over empty chunks.
  const FrameRef& f = v.frames[size_t(Start)];
  if (!Buffer) {
    if (Bytes) *Bytes = LONG(f.size);
    return AVIERR_OK;
  }
  // A frame is handed over whole or not at all. The sign is tested first, as a negative size would
  // turn huge in the cast.
  if (BufferSize < 0 || uint64_t(BufferSize) < f.size)
    return failed(AVIERR_BADSIZE, formatText("AVI: frame %d of %u bytes does not fit %d", Start, f.size, BufferSize));
  // Read into a buffer of its own, so a failed read leaves the caller's memory unchanged.
  std::vector<uint8_t> bytes;
  if (!readAt(*Stream->file->stream, f.offset, f.size, bytes))
    return failed(AVIERR_FILEREAD, formatText("AVI: frame %d cannot be read", Start));
  std::memcpy(Buffer, bytes.data(), bytes.size());
  if (Bytes) *Bytes = LONG(bytes.size());
  // One frame per call, even when Samples asks for more.
  if (SamplesRead) *SamplesRead = 1;
  return AVIERR_OK;
}

PGETFRAME AVIStreamGetFrameOpen(PAVISTREAM Stream, const BITMAPINFOHEADER* Wanted) {
  if (!Stream) {
    setLastError("AVI: no stream");
    return nullptr;
  }
  if (Wanted) {
    setLastError("AVI: frames come in the stream's own format only");
    return nullptr;
  }
  const VideoStream& v = Stream->video();
  auto g = std::make_unique<GETFRAME>();
  if (!uncompressed(v.header)) {
    const DWORD codec = upperFourcc(v.header.biCompression);
    {
      // Held just for the lookup, so decoders later run without the lock and may take long.
      std::lock_guard guard(decoderLock());
      auto it = decoders().find(codec);
      // The format's code is tried first, then the handler code of the stream's information
      // record.
      if (it == decoders().end()) it = decoders().find(upperFourcc(v.info.fccHandler));
      if (it != decoders().end()) g->decoder = it->second;
    }
    if (!g->decoder) {
      setLastError("AVI: no decoder for the codec '" + fourccText(v.header.biCompression) + "'");
      return nullptr;
    }
    g->motionJpeg = codec == kMjpg;
  }
  g->stream = Stream;
  // The reader's own reference: the caller may release the stream while the reader is open.
  ++Stream->references;
  return g.release();
}

const void* AVIStreamGetFrame(PGETFRAME GetFrame, LONG Pos) {
  if (!GetFrame) return nullptr;
  // One operation: a decoder's own reason comes first, the frame's number after it.
  const vep::detail::FailureScope operation;
  // Ends the life of the bitmap returned by the previous call, even if this call fails.
  GetFrame->dib.clear();
  std::vector<uint8_t> bytes;
  if (!storedFrame(GetFrame->stream, Pos, bytes)) return nullptr;
  const VideoStream& v = GetFrame->stream->video();
  // Decoders are foreign code and large frames can exhaust memory; what they throw as
  // std::exception becomes a null result with a reason.
  try {
    if (!GetFrame->decoder) {
      if (!packUncompressed(v, bytes, GetFrame->dib)) return nullptr;
      return GetFrame->dib.data();
    }
    if (GetFrame->motionJpeg) bytes = completeMotionJpeg(bytes);
    std::string reason;
    if (!GetFrame->decoder(bytes, v.header, GetFrame->dib, reason)) {
      setLastError(formatText("AVI: frame %d: %s", Pos, reason.c_str()));
      // Drops whatever the decoder wrote before it gave up.
      GetFrame->dib.clear();
      return nullptr;
    }
  } catch (const std::exception& e) {
    setLastError(formatText("AVI: frame %d: %s", Pos, e.what()));
    GetFrame->dib.clear();
    return nullptr;
  }
  // Only decoder output gets here. Callers compute pixel positions from the header, so it has to
  // agree with the stream and with the buffer's length.
  if (!checkDecoded(v, GetFrame->dib)) {
    setLastError(formatText("AVI: frame %d was decoded to no %d x %d bitmap", Pos, v.header.biWidth,
                            std::abs(v.header.biHeight)));
    GetFrame->dib.clear();
    return nullptr;
  }
  // Points into the reader's own buffer; the caller must not free it.
  return GetFrame->dib.data();
}

HRESULT AVIStreamGetFrameClose(PGETFRAME GetFrame) {
  if (!GetFrame) return AVIERR_BADHANDLE;
  // May free the stream, and with it the file, if the reader held the last reference.
  AVIStreamRelease(GetFrame->stream);
  delete GetFrame;
  return AVIERR_OK;
}
