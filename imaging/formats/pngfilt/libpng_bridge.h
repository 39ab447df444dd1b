#pragma once
// The one seam between the imaging library and libpng 1.6: the error and
// warning handlers, the stream read and write functions, and the guard that
// every library call goes through.
//
// libpng reports an error by calling the error handler, which must not return.
// A C++ exception must never unwind through the library's C frames, so the
// handler records the message and longjmps back to the setjmp of the guarded
// call that is running (png_jmpbuf). Every library call is made through
// `guarded`, whose own frame and the lambda it calls hold nothing with a
// destructor; the caller sees `false` and reports the failure on the C++ side
// (the reader through its abort flag, the writer as EInvalidGraphic).
#include <csetjmp>
#include <cstddef>

#include <png.h>

#include "platform/streams.h"

// The record handed to libpng as its error pointer.
struct TIEPNGErrorRecord {
  char message[200] = {};  // the library's text of the error that ended the call
};

// Handed to the write function as libpng's I/O pointer: the stream and the
// caller's abort flag, set on a short write (nil: nothing to set).
struct TIEPNGWriteTarget {
  TStream* Stream = nullptr;
  bool* AbortFlag = nullptr;
  bool shortWrite = false;
};

// Read function over the TStream given as I/O pointer; a short read or a
// failing stream is a library error ("the file is cut short").
void IEPNGReadData(png_structp png, png_bytep data, size_t length);
// Error handler of the reader and writer: records the text and jumps back.
void IEPNGError(png_structp png, png_const_charp message);
void IEPNGWriteError(png_structp png, png_const_charp message);
// Warnings are not errors: they are ignored.
void IEPNGWarning(png_structp png, png_const_charp message);
void IEPNGWriteWarning(png_structp png, png_const_charp message);
// Write function over a TIEPNGWriteTarget: a short write sets the abort flag
// and is not a library error; the writer stops at its next check.
void IEPNGWriteData(png_structp png, png_bytep data, size_t length);
void IEPNGFlush(png_structp png);

namespace ie::detail::png {

// Runs one library call with the error jump armed. False when the library
// raised an error (the record holds its text).
template <class Call>
[[nodiscard]] bool guarded(png_structp png, Call&& call) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  call();
  return true;
}

}  // namespace ie::detail::png
