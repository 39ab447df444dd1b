#pragma once
// The one seam between the imaging library and libjpeg (libjpeg-turbo's v62
// API): the error manager, the stream source and destination managers, and
// the guard that every library call goes through.
//
// libjpeg reports a fatal error by calling error_exit, which must not return.
// A C++ exception must never unwind through the library's C frames, so
// error_exit records the message and longjmps back to the setjmp of the
// guarded call that is running. Every library call is made through
// `guarded`, whose own frame and the lambda it calls hold nothing with a
// destructor; the caller sees `false` and reports the failure on the C++
// side (the reader through its abort flag, the writer as EIEJpegException).
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <string>

#include <jpeglib.h>
#include <jerror.h>

#include "platform/streams.h"

// libjpeg's error record followed by our own fields. One record may serve a
// decompressor and a compressor at once (the lossless transform).
struct TIEJPEGErrorManager {
  jpeg_error_mgr pub;  // first, so that the library's pointer is ours
  bool* AbortFlag = nullptr;  // set on every fatal error when not nil
  std::jmp_buf jump;          // armed by `guarded` before each library call
  // The design's text of the last fatal error ("Corrupted" for unknown codes).
  char message[JMSG_LENGTH_MAX] = {};
  // The library's own text of that error with its parameters written in ("Bogus DQT index 7"),
  // made when the error is raised, for the reasons that name the values.
  char messageWithValues[JMSG_LENGTH_MAX] = {};
  int lastWarningCode = 0;  // message code of the last warning (level -1)
  // Warnings that the data ran out and the library made up what followed: the end of the file
  // (JWRN_JPEG_EOF), or the end of a data segment, the source's own end among them (JWRN_HIT_MARKER).
  int dataEndWarnings = 0;
  // The library's own text of that warning with its parameters written in ("Corrupt JPEG data: found
  // marker 0xd9 instead of RST3"), for the reasons a caller gives of damaged data. Made when the
  // warning is raised: the next message overwrites the parameters.
  char lastWarning[JMSG_LENGTH_MAX] = {};
};

// Fills Err with the library's defaults, then our five routines.
void IEJPEGInitErrorManager(TIEJPEGErrorManager& Err, bool* AbortFlag);

// The routines installed in the error record; the library calls them.
void IEJPEGErrorExit(j_common_ptr cinfo);
void IEJPEGEmitMessage(j_common_ptr cinfo, int msg_level);
void IEJPEGOutputMessage(j_common_ptr cinfo);
void IEJPEGFormatMessage(j_common_ptr cinfo, char* buffer);
void IEJPEGResetErrorMgr(j_common_ptr cinfo);

// The message text for a library message code: the library's own text with
// every printf placeholder written as "?", empty for the two notice texts
// (73, 74), "Corrupted" for codes outside 0..123.
void IEJPEGMessageText(int Code, char* Buffer, size_t Size);

// Source manager: reads a TStream through a 64 KB buffer. A stream that runs
// dry is continued with a fake end-of-image marker, so a truncated file
// decodes as a short image; one that gives no byte at all sets the abort flag.
struct TIEJPEGSourceManager {
  jpeg_source_mgr pub;
  TStream* Stream = nullptr;
  bool StartOfFile = false;
  bool* AbortFlag = nullptr;
  JOCTET Buffer[65536];
};

// Attaches a source manager to the decompressor (allocating it on first use)
// and points it at Stream; a second call switches to another stream.
void IEJPEGSetSourceStream(j_decompress_ptr cinfo, TStream& Stream, bool* AbortFlag);
void IEJPEGFreeSource(j_decompress_ptr cinfo);

// Destination manager: collects the library's output in a 64 KB buffer and
// writes it to a TStream. A short write sets the abort flag; the library goes
// on and the caller tests the flag.
struct TIEJPEGDestManager {
  jpeg_destination_mgr pub;
  TStream* Stream = nullptr;
  bool* AbortFlag = nullptr;
  JOCTET* Buffer = nullptr;  // allocated by init_destination
};

void IEJPEGSetDestStream(j_compress_ptr cinfo, TStream& Stream, bool* AbortFlag);
void IEJPEGFreeDest(j_compress_ptr cinfo);

namespace ie::detail::jpeg {

// Runs one library call with the error jump armed. False when the library
// raised a fatal error (Err.message holds its text, the abort flag is set).
// The lambda must hold nothing with a destructor: a longjmp skips its frame.
template <class Call>
[[nodiscard]] bool guarded(TIEJPEGErrorManager& Err, Call&& call) {
  if (setjmp(Err.jump) != 0) return false;
  call();
  return true;
}

// Memory the library may take for one image (coefficient arrays of
// progressive files and of the lossless transform). Beyond it the library
// fails cleanly instead of letting a forged header exhaust the machine.
constexpr long kMaxLibraryMemory = 3L << 30;

// The text of the last fatal error with its placeholders as "?", followed by
// the library's own text with the values when that says more ("Bogus DQT
// index ? (Bogus DQT index 7)"); "" when there was none.
std::string errorText(const TIEJPEGErrorManager& Err);
// A failure reason from that text, named as JPEG's ("JPEG: Bogus DQT index ?
// (Bogus DQT index 7)"); Otherwise when there was none.
std::string libraryReason(const TIEJPEGErrorManager& Err, const char* Otherwise);

// Keeps every COM and APP0..APP15 segment, each whole (up to 65,535 bytes).
void saveAllMarkers(j_decompress_ptr cinfo, bool comments, bool appSegments);

}  // namespace ie::detail::jpeg
