// The libjpeg error manager and the TStream source and destination managers.
#include <cstring>
#include <new>

#include "imaging/core/ravovirov.h"
#include "imaging/formats/jpegfilt/libjpeg_bridge.h"

namespace {

TIEJPEGErrorManager& errorOf(j_common_ptr cinfo) { return *reinterpret_cast<TIEJPEGErrorManager*>(cinfo->err); }

// The two notice texts of the table (copyright and version) are no messages.
constexpr int kCopyrightCode = 73, kVersionCode = 74;
// Codes beyond the classic table are reported as plain corruption.
constexpr int kLastClassicCode = 123;

// The library's own format_message (the record's is ours, which writes nothing): the message of the
// record's code from the record's table, with the record's parameters written in.
using Formatter = void (*)(j_common_ptr, char*);
Formatter libraryFormatter() {
  static const Formatter formatter = [] {
    jpeg_error_mgr table;
    jpeg_std_error(&table);
    return table.format_message;
  }();
  return formatter;
}

}  // namespace

void IEJPEGMessageText(int Code, char* Buffer, size_t Size) {
  if (Size == 0) return;
  Buffer[0] = 0;
  if (Code == kCopyrightCode || Code == kVersionCode) return;
  jpeg_error_mgr table;
  jpeg_std_error(&table);
  const char* text = nullptr;
  if (Code >= 0 && Code <= kLastClassicCode && Code <= table.last_jpeg_message) text = table.jpeg_message_table[Code];
  if (!text) text = "Corrupted";
  // Each printf conversion ("%d", "%02x", "%s", ...) becomes one "?".
  size_t out = 0;
  for (const char* p = text; *p && out + 1 < Size; ++p) {
    if (*p == '%' && p[1]) {
      ++p;
      while (*p && std::strchr("-+ #0123456789.lh", *p)) ++p;
      if (!*p) break;
      Buffer[out++] = '?';
      continue;
    }
    Buffer[out++] = *p;
  }
  Buffer[out] = 0;
}

std::string ie::detail::jpeg::errorText(const TIEJPEGErrorManager& Err) {
  std::string text = Err.message;
  if (!text.empty() && Err.messageWithValues[0] && text != Err.messageWithValues)
    text += std::string(" (") + Err.messageWithValues + ")";
  return text;
}

std::string ie::detail::jpeg::libraryReason(const TIEJPEGErrorManager& Err, const char* Otherwise) {
  return Err.message[0] ? "JPEG: " + errorText(Err) : std::string(Otherwise);
}

void IEJPEGErrorExit(j_common_ptr cinfo) {
  TIEJPEGErrorManager& err = errorOf(cinfo);
  if (err.AbortFlag) *err.AbortFlag = true;
  IEJPEGMessageText(err.pub.msg_code, err.message, sizeof err.message);
  // The parameters are the error's only now: the next message overwrites them.
  if (err.message[0])
    libraryFormatter()(cinfo, err.messageWithValues);
  else
    err.messageWithValues[0] = 0;
  // "Application transferred too few scanlines": a reader that wanted fewer
  // rows than the image has may still finish the decompression.
  if (err.pub.msg_code == JERR_TOO_LITTLE_DATA) return;
  std::longjmp(err.jump, 1);
}

void IEJPEGEmitMessage(j_common_ptr cinfo, int msg_level) {
  if (msg_level != -1) return;  // trace messages are not counted
  TIEJPEGErrorManager& err = errorOf(cinfo);
  ++err.pub.num_warnings;
  err.lastWarningCode = err.pub.msg_code;
  if (err.pub.msg_code == JWRN_JPEG_EOF || err.pub.msg_code == JWRN_HIT_MARKER) ++err.dataEndWarnings;
  libraryFormatter()(cinfo, err.lastWarning);
}

void IEJPEGOutputMessage(j_common_ptr) {}

void IEJPEGFormatMessage(j_common_ptr, char* buffer) {
  if (buffer) buffer[0] = 0;
}

void IEJPEGResetErrorMgr(j_common_ptr cinfo) {
  cinfo->err->msg_code = 0;
  cinfo->err->num_warnings = 0;
  errorOf(cinfo).dataEndWarnings = 0;
}

void IEJPEGInitErrorManager(TIEJPEGErrorManager& Err, bool* AbortFlag) {
  jpeg_std_error(&Err.pub);
  Err.pub.error_exit = IEJPEGErrorExit;
  Err.pub.emit_message = IEJPEGEmitMessage;
  Err.pub.output_message = IEJPEGOutputMessage;
  Err.pub.format_message = IEJPEGFormatMessage;
  Err.pub.reset_error_mgr = IEJPEGResetErrorMgr;
  Err.AbortFlag = AbortFlag;
  Err.message[0] = 0;
  Err.messageWithValues[0] = 0;
  Err.lastWarningCode = 0;
  Err.dataEndWarnings = 0;
  Err.lastWarning[0] = 0;
}

// ---------------------------------------------------------------------------
// Source manager

namespace {

TIEJPEGSourceManager& sourceOf(j_decompress_ptr cinfo) {
  return *reinterpret_cast<TIEJPEGSourceManager*>(cinfo->src);
}

void IEJPEGSrcInit(j_decompress_ptr cinfo) { sourceOf(cinfo).StartOfFile = true; }

boolean IEJPEGSrcFill(j_decompress_ptr cinfo) {
  TIEJPEGSourceManager& src = sourceOf(cinfo);
  int64_t got = 0;
  // An exception must not cross the library; a failing stream reads as its end.
  try {
    got = src.Stream->Read(src.Buffer, int64_t(sizeof src.Buffer));
  } catch (...) {
    got = -1;
    if (src.AbortFlag) *src.AbortFlag = true;
  }
  if (got <= 0) {
    if (src.StartOfFile && src.AbortFlag) *src.AbortFlag = true;
    // A fake end of image: a truncated file becomes a short image (the
    // library warns and fills the missing rows) instead of an error.
    src.Buffer[0] = 0xFF;
    src.Buffer[1] = JPEG_EOI;
    got = 2;
  }
  src.pub.next_input_byte = src.Buffer;
  src.pub.bytes_in_buffer = size_t(got);
  src.StartOfFile = false;
  return TRUE;
}

void IEJPEGSrcSkip(j_decompress_ptr cinfo, long num_bytes) {
  if (num_bytes <= 0) return;
  TIEJPEGSourceManager& src = sourceOf(cinfo);
  while (size_t(num_bytes) > src.pub.bytes_in_buffer) {
    num_bytes -= long(src.pub.bytes_in_buffer);
    IEJPEGSrcFill(cinfo);
  }
  src.pub.next_input_byte += num_bytes;
  src.pub.bytes_in_buffer -= size_t(num_bytes);
}

void IEJPEGSrcTerm(j_decompress_ptr) {}

}  // namespace

void IEJPEGSetSourceStream(j_decompress_ptr cinfo, TStream& Stream, bool* AbortFlag) {
  if (!cinfo->src) cinfo->src = &(new TIEJPEGSourceManager)->pub;
  TIEJPEGSourceManager& src = sourceOf(cinfo);
  src.pub.init_source = IEJPEGSrcInit;
  src.pub.fill_input_buffer = IEJPEGSrcFill;
  src.pub.skip_input_data = IEJPEGSrcSkip;
  src.pub.resync_to_restart = jpeg_resync_to_restart;
  src.pub.term_source = IEJPEGSrcTerm;
  src.Stream = &Stream;
  src.AbortFlag = AbortFlag;
  src.pub.next_input_byte = nullptr;
  src.pub.bytes_in_buffer = 0;
}

void IEJPEGFreeSource(j_decompress_ptr cinfo) {
  if (!cinfo->src) return;
  delete &sourceOf(cinfo);
  cinfo->src = nullptr;
}

// ---------------------------------------------------------------------------
// Destination manager

namespace {

constexpr size_t kDestBufferSize = 65536;

TIEJPEGDestManager& destOf(j_compress_ptr cinfo) { return *reinterpret_cast<TIEJPEGDestManager*>(cinfo->dest); }

// Writes Count bytes; a short write (or a stream that raises) sets the flag.
void writeOut(TIEJPEGDestManager& dest, size_t count) {
  bool shortWrite = false;
  try {
    IEStreamWriteOrAbort(*dest.Stream, shortWrite, dest.Buffer, int64_t(count));
  } catch (...) {
    shortWrite = true;
  }
  if (shortWrite && dest.AbortFlag) *dest.AbortFlag = true;
}

void IEJPEGDestInit(j_compress_ptr cinfo) {
  TIEJPEGDestManager& dest = destOf(cinfo);
  if (!dest.Buffer) dest.Buffer = new JOCTET[kDestBufferSize];
  dest.pub.next_output_byte = dest.Buffer;
  dest.pub.free_in_buffer = kDestBufferSize;
}

boolean IEJPEGDestEmpty(j_compress_ptr cinfo) {
  TIEJPEGDestManager& dest = destOf(cinfo);
  writeOut(dest, kDestBufferSize);
  dest.pub.next_output_byte = dest.Buffer;
  dest.pub.free_in_buffer = kDestBufferSize;
  return TRUE;
}

void IEJPEGDestTerm(j_compress_ptr cinfo) {
  TIEJPEGDestManager& dest = destOf(cinfo);
  const size_t used = kDestBufferSize - dest.pub.free_in_buffer;
  if (used > 0) writeOut(dest, used);
  dest.pub.next_output_byte = dest.Buffer;
  dest.pub.free_in_buffer = kDestBufferSize;
}

}  // namespace

void IEJPEGSetDestStream(j_compress_ptr cinfo, TStream& Stream, bool* AbortFlag) {
  if (!cinfo->dest) cinfo->dest = &(new TIEJPEGDestManager)->pub;
  TIEJPEGDestManager& dest = destOf(cinfo);
  dest.pub.init_destination = IEJPEGDestInit;
  dest.pub.empty_output_buffer = IEJPEGDestEmpty;
  dest.pub.term_destination = IEJPEGDestTerm;
  dest.Stream = &Stream;
  dest.AbortFlag = AbortFlag;
}

void IEJPEGFreeDest(j_compress_ptr cinfo) {
  if (!cinfo->dest) return;
  TIEJPEGDestManager& dest = destOf(cinfo);
  delete[] dest.Buffer;
  delete &dest;
  cinfo->dest = nullptr;
}

// ---------------------------------------------------------------------------

namespace ie::detail::jpeg {

void saveAllMarkers(j_decompress_ptr cinfo, bool comments, bool appSegments) {
  // Called inside a guarded call: jpeg_save_markers may raise on a bad state.
  if (comments) jpeg_save_markers(cinfo, JPEG_COM, 0xFFFF);
  if (appSegments)
    for (int m = 0; m < 16; ++m) jpeg_save_markers(cinfo, JPEG_APP0 + m, 0xFFFF);
}

}  // namespace ie::detail::jpeg
