#pragma once
// Netpbm files (PAM, and PNM where it can hold the pixels) out of and into a bitmap, as the decode and
// encode commands write and read them. Rows go between the file and the bitmap's own rows through a
// buffer of a few hundred kilobytes: no copy of the whole picture is made on the way.
#include <memory>
#include <string>

class TIEBitmap;

namespace vep::bench {

// Writes Bitmap to Path: a PAM file (P7: GRAYSCALE, RGB or RGB_ALPHA, 8 or 16 bits as the bitmap holds
// them) or, with Pnm set, a PNM file (P5 for grey pictures, P6 for colour ones), the samples in the
// same order and depth. A picture with an alpha channel has no PNM form. Throws std::runtime_error with
// the reason when the file cannot be written whole.
void writeNetpbm(TIEBitmap& Bitmap, const std::string& Path, bool Pnm);

// The same file written a band of rows at a time, so that a decoder's rows can go out while it works on
// the next ones, still in the processor's cache. Creating it creates the file; each call writes the
// header first (the bitmap's size and format must be final by then) and afterwards the rows below
// Rows not yet written. Throws std::runtime_error with the reason when the file cannot be written.
class NetpbmWriter {
 public:
  NetpbmWriter(const std::string& Path, bool Pnm);
  ~NetpbmWriter();
  NetpbmWriter(const NetpbmWriter&) = delete;
  NetpbmWriter& operator=(const NetpbmWriter&) = delete;
  void writeRows(TIEBitmap& Bitmap, int Rows);
  // Writes what is buffered and closes the file.
  void close();

 private:
  struct Output;
  std::unique_ptr<Output> out_;
  bool pnm_;
  bool headerWritten_ = false;
  int rowsWritten_ = 0;
};

// Reads a binary PPM file of 8-bit samples (P6, maxval 255) into an ie24RGB Bitmap, the rows going from
// the file straight into the bitmap's own. False with the reason when it cannot; Handled is false when
// the file is no such file (another reader may take it) and true when it is but is bad or short.
bool readPpm(const std::string& Path, TIEBitmap& Bitmap, bool& Handled, std::string& Reason);

// The same a band of rows at a time, so that a writer can take each band while it is still in the
// processor's cache. Start reads the header and allocates the bitmap (false with the reason when it
// cannot; Handled as above); ReadRows then reads the rows below Rows not read yet, false when the file
// ends first.
class PpmReader {
 public:
  explicit PpmReader(const std::string& Path);
  ~PpmReader();
  PpmReader(const PpmReader&) = delete;
  PpmReader& operator=(const PpmReader&) = delete;
  bool start(TIEBitmap& Bitmap, std::string& Reason);
  bool handled() const { return handled_; }
  bool readRows(TIEBitmap& Bitmap, int Rows);

 private:
  struct Input;
  std::unique_ptr<Input> in_;
  bool handled_ = false;
};

// Reads a PAM file into Bitmap: GRAYSCALE as ie8g or ie16g, RGB as ie24RGB or ieRGB48, the _ALPHA
// kinds with an alpha channel (8 bits), BLACKANDWHITE as ie1g. False, with the reason, for anything
// else or a file shorter than its header says.
bool readPam(const std::string& Path, TIEBitmap& Bitmap, std::string& Reason);

}  // namespace vep::bench
