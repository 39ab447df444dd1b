// libpng's call-backs over our streams.
#include <cstdio>
#include <cstring>
#include <exception>

#include "imaging/formats/pngfilt/libpng_bridge.h"

namespace {

void record(png_structp png, png_const_charp message) {
  if (auto* err = static_cast<TIEPNGErrorRecord*>(png_get_error_ptr(png)))
    std::snprintf(err->message, sizeof err->message, "%s", message ? message : "libpng error");
}

}  // namespace

void IEPNGReadData(png_structp png, png_bytep data, size_t length) {
  auto* stream = static_cast<TStream*>(png_get_io_ptr(png));
  // The stream is ours to read, but an exception from it must not cross
  // libpng: it becomes a library error like a short read.
  bool ok = false;
  try {
    size_t done = 0;
    while (done < length) {
      const int64_t n = stream->Read(data + done, int64_t(length - done));
      if (n <= 0) break;
      done += size_t(n);
    }
    ok = done == length;
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) png_error(png, "the file is cut short");
}

void IEPNGError(png_structp png, png_const_charp message) {
  record(png, message);
  png_longjmp(png, 1);
}

void IEPNGWriteError(png_structp png, png_const_charp message) {
  record(png, message);
  png_longjmp(png, 1);
}

void IEPNGWarning(png_structp, png_const_charp) {}
void IEPNGWriteWarning(png_structp, png_const_charp) {}

void IEPNGWriteData(png_structp png, png_bytep data, size_t length) {
  auto* target = static_cast<TIEPNGWriteTarget*>(png_get_io_ptr(png));
  if (target->shortWrite) return;  // nothing more reaches a stream that refused bytes
  int64_t written = -1;
  try {
    written = target->Stream->Write(data, int64_t(length));
  } catch (const std::exception&) {
    written = -1;
  }
  if (written != int64_t(length)) {
    target->shortWrite = true;
    if (target->AbortFlag) *target->AbortFlag = true;
  }
}

void IEPNGFlush(png_structp) {}
