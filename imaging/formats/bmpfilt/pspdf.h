#pragma once
// Shared by the PostScript and PDF writers and their tests: the fit of an
// image to the paper, the RunLength and ASCII85 encoders, the page rows, the
// image encodings both formats embed, and the failure record.
#include <cstdint>
#include <exception>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/failure_slot.h"

class TIOParamsVals;

// The open PostScript document: where the "%%Pages: " line starts and where
// the next page (or the trailer) goes.
class TIEPSDocument {
 public:
  int64_t PagesPosition = 0;
  int64_t EndPosition = 0;
};

// Fits Width x Height into MaxWidth x MaxHeight keeping the aspect ratio:
// the scale is the smaller of the two ratios, and each side is its product
// rounded half to even (computed exactly in integers), at least 1. False,
// and the results untouched, when any size is below 1. Rounded, not cut: a
// 1000 x 500 picture on A4 (595 x 842 points) fills 595 x 298 (297.5 to
// even), and cutting a floating-point product such as 500 x 0.595 gives 297
// or 298 by the last bit of the scale.
bool IEPSFitSize(int32_t Width, int32_t Height, int32_t MaxWidth, int32_t MaxHeight, int32_t& FitWidth,
                 int32_t& FitHeight);
// Value left-justified and padded with blanks to Width characters.
std::string IEPSIntToText(int64_t Value, int32_t Width);

// The 1 to 4 bytes at Source as one ASCII85 group (missing bytes 0): "z" for
// a full group of zeros, else Count + 1 characters. Returns the characters.
int32_t IEASCII85EncodeGroup(const uint8_t* Source, int32_t Count, char* Dest);
// Appends Source as ASCII85 text to Dest: CR LF after a group that takes the
// line above 74 characters, and the end marker "~>" with CR LF. CharCount
// grows by the group characters only; the result counts every character.
int64_t IEASCII85Encode(std::span<const uint8_t> Source, std::vector<uint8_t>& Dest, int64_t& CharCount);
// Appends Source in the RunLengthDecode format (PostScript Language
// Reference 3.13.3, PDF 1.4 3.3.4) to Dest: runs of 2 to 128 equal bytes as
// 257 - length and the byte, other bytes as literals of up to 128 behind
// length - 1, then the end-of-data byte 128. Returns the bytes appended.
int64_t IEPackBitsEncode(std::span<const uint8_t> Source, std::vector<uint8_t>& Dest);

namespace ie::detail::pspdf {

// The thread's failure slot (imaging/formats/failure_slot.h) under the
// writers' names: the reason with its context, a start afresh, a reason
// recorded (false). The entry point (guarded) sets the abort flag.
const std::string& lastFailure();
void clearFailure();
FailureSlot& failures();
[[gnu::format(printf, 1, 2)]] bool fail(const char* fmt, ...);

// Gives Progress an abort flag of its own while the writer runs when the
// caller passed none, so that the writers and the codecs they call can
// always set and test one.
class EnsureAbortFlag {
 public:
  explicit EnsureAbortFlag(TIEProgressContext& Progress) : progress_(Progress), saved_(Progress.AbortFlag) {
    if (!saved_) progress_.AbortFlag = &own_;
  }
  ~EnsureAbortFlag() { progress_.AbortFlag = saved_; }
  EnsureAbortFlag(const EnsureAbortFlag&) = delete;
  EnsureAbortFlag& operator=(const EnsureAbortFlag&) = delete;

 private:
  TIEProgressContext& progress_;
  bool* saved_;
  bool own_ = false;
};

// Runs one entry point: a fresh failure record, an abort flag, and every
// exception (memory, a stream that raises) turned into a failure.
// A step that records a reason has failed: the abort flag is set here, once.
template <typename Step>
void guarded(const char* formatName, TIEProgressContext& progress, Step step) {
  const FailureScope operation;
  const FailureSlot::Mark start = failures().mark();
  EnsureAbortFlag flag(progress);
  try {
    step();
  } catch (const std::bad_alloc&) {
    fail("%s: out of memory", formatName);
  } catch (const std::exception& e) {
    fail("%s: %s", formatName, e.what());
  }
  const FailureSlot::Mark end = failures().mark();
  if (end.hadReason != start.hadReason || end.context != start.context) setAborted(progress);
}

// Sets the bitmap's access mode to read-only until the end of the scope.
class ReadOnlyAccess {
 public:
  explicit ReadOnlyAccess(TIEBitmap& Bitmap) : bitmap_(Bitmap), saved_(Bitmap.AccessMode) {
    Bitmap.AccessMode = iemRead;
  }
  ~ReadOnlyAccess() { bitmap_.AccessMode = saved_; }
  ReadOnlyAccess(const ReadOnlyAccess&) = delete;
  ReadOnlyAccess& operator=(const ReadOnlyAccess&) = delete;

 private:
  TIEBitmap& bitmap_;
  TIEAccessMode saved_;
};

// The rows of a page as the writers need them: ie1g rows as they are stored
// ((width + 7) / 8 bytes), every other format as B,G,R bytes (ie24RGB rows
// as they are, others converted pixel by pixel).
class PageRows {
 public:
  explicit PageRows(TIEBitmap& Bitmap);
  PageRows(const PageRows&) = delete;
  PageRows& operator=(const PageRows&) = delete;
  bool oneBit() const { return oneBit_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  size_t rowBytes() const { return rowBytes_; }
  const uint8_t* row(int32_t Y);
  TIEBitmap& bitmap() { return bitmap_; }

 private:
  TIEBitmap& bitmap_;
  bool oneBit_, direct_;
  int32_t width_, height_;
  size_t rowBytes_;
  std::vector<uint8_t> converted_;
};

// Fires the progress event with Row * 100 / Height when it changed; false
// when the abort flag is set (the caller stops). The writers' helpers below
// expect the flag that EnsureAbortFlag guarantees.
bool rowDone(TIEProgressContext& Progress, int32_t Row, int32_t Height, int& LastPercent);

// The one-bit rows coded by the fax coder into Out (Group 4, or Group 3
// two-dimensional), padded with zero bytes to a multiple of 4. The rows go as
// they are: declared BlackIs1, the coder's white runs are the image's 0 bits.
bool encodeFax(PageRows& Rows, bool Group4, TIEProgressContext& Progress, std::vector<uint8_t>& Out);
// The bitmap as a JPEG stream with the record's JPEG settings and no
// metadata segments. Colour spaces 3 and 4 (CMYK, YCCK) are coded as YCbCr:
// the page declares grey or RGB. A codec error fails with its text.
bool encodeJpeg(TIEBitmap& Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress, std::vector<uint8_t>& Out,
                bool& Grey);

// Local date and time for the PDF's /CreationDate.
struct LocalDateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
using LocalClock = LocalDateTime (*)();
// Replaces the system clock (nullptr: back to the system clock); for tests.
void setLocalClock(LocalClock Clock);
LocalDateTime localNow();

}  // namespace ie::detail::pspdf
