#pragma once
// The video-file services of Windows (the AVI file library) for AVI files: a RIFF "AVI "
// file with its header list, stream lists, "movi" list and "idx1" index, and the OpenDML
// "indx" indexes of large files. The first video stream's frame count, rate and size, its
// frames by number as packed DIBs: uncompressed DIB streams here, compressed ones through a
// decoder installed for their four-character code (the imaging library installs its JPEG
// reader for Motion-JPEG). Any other codec is reported as such.
//
// Every size and offset read from the file is checked against the file before use: chunk
// sizes against their parent, index entries against the "movi" list and the file, frame
// sizes against the stream's format.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/streams.h"

using HRESULT = int32_t;
using ULONG = uint32_t;

constexpr HRESULT AVIERR_OK = 0;
constexpr HRESULT AVIERR_UNSUPPORTED = HRESULT(0x80044065), AVIERR_BADFORMAT = HRESULT(0x80044066),
                  AVIERR_MEMORY = HRESULT(0x80044067), AVIERR_BADPARAM = HRESULT(0x8004406A),
                  AVIERR_BADSIZE = HRESULT(0x8004406B),
                  AVIERR_BADHANDLE = HRESULT(0x8004406C), AVIERR_FILEREAD = HRESULT(0x8004406D),
                  AVIERR_FILEOPEN = HRESULT(0x8004406F), AVIERR_NOCOMPRESSOR = HRESULT(0x80044071),
                  AVIERR_NODATA = HRESULT(0x80044073);

constexpr DWORD mmioFOURCC(char a, char b, char c, char d) {
  return DWORD(uint8_t(a)) | (DWORD(uint8_t(b)) << 8) | (DWORD(uint8_t(c)) << 16) | (DWORD(uint8_t(d)) << 24);
}
constexpr DWORD streamtypeVIDEO = mmioFOURCC('v', 'i', 'd', 's'), streamtypeAUDIO = mmioFOURCC('a', 'u', 'd', 's');
constexpr UINT OF_READ = 0;

struct AVIFILE;
struct AVISTREAM;
struct GETFRAME;
using PAVIFILE = AVIFILE*;
using PAVISTREAM = AVISTREAM*;
using PGETFRAME = GETFRAME*;

// The stream-information record (204 bytes in its Windows layout).
struct AVISTREAMINFOW {
  DWORD fccType = 0;
  DWORD fccHandler = 0;
  DWORD dwFlags = 0;
  DWORD dwCaps = 0;
  uint16_t wPriority = 0;
  uint16_t wLanguage = 0;
  DWORD dwScale = 0;
  DWORD dwRate = 0;  // frames per second = dwRate / dwScale
  DWORD dwStart = 0;
  DWORD dwLength = 0;  // frames
  DWORD dwInitialFrames = 0;
  DWORD dwSuggestedBufferSize = 0;
  DWORD dwQuality = 0;
  DWORD dwSampleSize = 0;
  TRect rcFrame;
  DWORD dwEditCount = 0;
  DWORD dwFormatChangeCount = 0;
  char16_t szName[64] = {};
};
static_assert(sizeof(AVISTREAMINFOW) == 204, "the stream-information record keeps its Windows size");

// Reference-counted start and end of the library; the functions below work without them.
void AVIFileInit();
void AVIFileExit();

// Opens an AVI file for reading (Mode OF_READ, no handler). The file stays open until
// released. A file that is no AVI, or whose headers are malformed, is refused.
HRESULT AVIFileOpen(PAVIFILE* File, const std::string& FileName, UINT Mode, const void* Handler);
// The same over a stream (memory buffers), which the file takes over.
HRESULT AVIFileOpenStream(PAVIFILE* File, std::unique_ptr<TStream> Stream);
ULONG AVIFileRelease(PAVIFILE File);
// The Param-th stream of the type (streamtypeVIDEO: the video streams in file order).
HRESULT AVIFileGetStream(PAVIFILE File, PAVISTREAM* Stream, DWORD Type, LONG Param);
ULONG AVIStreamRelease(PAVISTREAM Stream);
// Copies up to Size bytes of the stream's information record.
HRESULT AVIStreamInfo(PAVISTREAM Stream, AVISTREAMINFOW* Info, LONG Size);
LONG AVIStreamLength(PAVISTREAM Stream);
// The stream's format (a BITMAPINFOHEADER and its colour table for video). With Format
// null, *Size receives the size needed.
HRESULT AVIStreamReadFormat(PAVISTREAM Stream, LONG Pos, void* Format, LONG* Size);
// The stored bytes of one frame (Samples 1) as the file holds them, compressed or not. With
// Buffer null, *Bytes receives the size needed.
HRESULT AVIStreamRead(PAVISTREAM Stream, LONG Start, LONG Samples, void* Buffer, LONG BufferSize, LONG* Bytes,
                      LONG* SamplesRead);

// A frame reader for the stream (Wanted: null, the stream's own format). nullptr when the
// stream's codec has no decoder; AVILastError says which codec.
PGETFRAME AVIStreamGetFrameOpen(PAVISTREAM Stream, const BITMAPINFOHEADER* Wanted);
// Frame Pos as a packed DIB (header, colour table, bottom-up rows), valid until the next
// call or the close; nullptr for a frame out of range or one that cannot be read or decoded.
// Uncompressed frames keep their bit count (8 with the stream's palette, 16 as 5-5-5, 24,
// 32); 16-bit frames of other bit fields become 24-bit.
const void* AVIStreamGetFrame(PGETFRAME GetFrame, LONG Pos);
HRESULT AVIStreamGetFrameClose(PGETFRAME GetFrame);

// Why the last call of this thread failed (a refused file, a missing decoder, a bad frame): the
// thread's failure slot (platform/failures.h), where a call inside an operation adds its reason.
std::string AVILastError();

// A decoder of compressed frames: the frame's stored bytes and the stream's format in, a
// packed DIB (BITMAPINFOHEADER with a positive height, colour table, bottom-up rows) out.
// False, with a reason, when the frame cannot be decoded. Motion-JPEG frames arrive as
// complete JPEG files (the Huffman tables that such frames may leave out are put in).
using AVIFrameDecoder =
    std::function<bool(std::span<const uint8_t> Frame, const BITMAPINFOHEADER& Format, std::vector<uint8_t>& PackedDib,
                       std::string& Reason)>;
// Installs (or with an empty decoder removes) the decoder for a codec's four-character code,
// compared without regard to case ("MJPG" also serves "mjpg"). Any thread.
void AVIInstallDecoder(DWORD Codec, AVIFrameDecoder Decoder);
