// PostScript Level 2 documents (Document Structuring Conventions 3.0): one
// page per image, the image scaled to fit the paper at its top-left corner
// and its data embedded as ASCII85 text over RunLength, CCITT fax or DCT
// (JPEG) data.
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "imaging/formats/bmpfilt/pspdf.h"
#include "imaging/io/ioparams.h"

namespace ie::detail::pspdf {
namespace {

// Writes bitmaps to a stream as PostScript, either as a one-page document in a single call or as a
// document that is opened, extended page by page and closed. TIEPSDocument carries two stream
// offsets between calls, while the page count itself lives in the header text, so the stream must
// allow reading and seeking as well as writing. For each page the bitmap is first coded in memory
// into a PsImage, then the header count is raised, and then the program lines and data go to
// EndPosition. The public functions run under guarded, which turns exceptions and recorded
// failures into the abort flag.
constexpr int32_t kPagesField = 6;  // "%%Pages: " is followed by a field this wide
// The largest count that fits the six-character field; a seventh digit would lengthen a line that
// addPage rewrites in place.
constexpr int64_t kMaxPages = 999999;

// A page's image data as ASCII85 text and the program lines that read it.
struct PsImage {
  int32_t bits = 8;
  std::vector<std::string> source;  // the lines between the matrix and "%%BeginData:"
  const char* op = "colorimage";
  std::vector<uint8_t> data;
  int64_t chars = 0;  // ASCII85 characters without line breaks and end markers
};

// AbortFlag is dereferenced without a test, so callers must run beneath guarded, which supplies a
// flag when the caller passed none.
bool write(TStream& stream, TIEProgressContext& progress, const void* data, size_t size) {
  if (size > 0) IEStreamWriteOrAbort(stream, *progress.AbortFlag, data, int64_t(size));
  return *progress.AbortFlag ? fail("PS: the stream took fewer bytes than written") : true;
}

// Every line of the document ends with CR LF.
void IEPSWriteLine(std::string& out, const std::string& text) {
  out += text;
  out += "\r\n";
}

// A negative K selects Group 4, a positive one mixed one- and two-dimensional Group 3. With
// EndOfBlock false the decoder stops after Rows rows instead of at an end code, so height must be
// the number of rows coded.
std::string faxSource(int32_t k, int32_t width, int32_t height) {
  return "currentfile /ASCII85Decode filter << /K " + std::to_string(k) + " /BlackIs1 true /Columns " +
         std::to_string(width) + " /Rows " + std::to_string(height) +
         " /EndOfLine false /Uncompressed true /EncodedByteAlign false /EndOfBlock false >> /CCITTFaxDecode filter";
}

// One colour channel of one row as its own RunLength + ASCII85 chunk: each
// readstring procedure of the page opens fresh filters on currentfile.
void IEPSEncodeChannelRow(const uint8_t* bgr, int32_t width, int channel, std::vector<uint8_t>& plane,
                          std::vector<uint8_t>& packed, PsImage& image) {
  for (int32_t x = 0; x < width; ++x) plane[size_t(x)] = bgr[size_t(x) * 3 + size_t(channel)];
  packed.clear();
  // The end-of-data byte 128 closes the packed row and "~>" closes its text, so this chunk's
  // filters stop before the next channel's data.
  IEPackBitsEncode(plane, packed);
  IEASCII85Encode(packed, image.data, image.chars);
}

// The rows are joined into one block because the page opens a single filter pair for the whole
// image; a run may therefore cross from one row into the next.
bool IEPSEncode1BitRLE(PageRows& rows, TIEProgressContext& progress, PsImage& image) {
  std::vector<uint8_t> block(rows.rowBytes() * size_t(rows.height()));
  int last = -1;
  for (int32_t y = 0; y < rows.height(); ++y) {
    std::memcpy(block.data() + size_t(y) * rows.rowBytes(), rows.row(y), rows.rowBytes());
    if (!rowDone(progress, y + 1, rows.height(), last)) return fail("PS: aborted");
  }
  std::vector<uint8_t> packed;
  IEPackBitsEncode(block, packed);
  IEASCII85Encode(packed, image.data, image.chars);
  return true;
}

bool IEPSEncode1BitCCITT(PageRows& rows, bool group4, TIEProgressContext& progress, PsImage& image) {
  std::vector<uint8_t> fax;
  if (!encodeFax(rows, group4, progress, fax)) return false;
  IEASCII85Encode(fax, image.data, image.chars);
  return true;
}

// Besides filling image, this changes the caller's params: the sample layout, and on one-bit pages
// a PSCompression of 3.
bool IEPSEncodeImage(TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressContext& progress, PsImage& image) {
  ReadOnlyAccess access(bitmap);
  PageRows rows(bitmap);
  const int32_t w = rows.width(), h = rows.height();
  if (rows.oneBit()) {
    params.BitsPerSample = 1;
    params.SamplesPerPixel = 1;
    image.bits = 1;
    image.op = "image";
    // DCT has no one-bit form; such a page is coded as Group 3 two-dimensional.
    if (params.PSCompression == 3) params.PSCompression = 2;
    if (params.PSCompression == 0) {
      image.source = {"currentfile /ASCII85Decode filter /RunLengthDecode filter"};
      return IEPSEncode1BitRLE(rows, progress, image);
    }
    // Any value except 0 and 2 ends up as Group 4 here, not just 1.
    const bool group4 = params.PSCompression != 2;
    image.source = {faxSource(group4 ? -1 : 1, w, h)};
    return IEPSEncode1BitCCITT(rows, group4, progress, image);
  }

  params.BitsPerSample = 8;
  params.SamplesPerPixel = 3;
  image.bits = 8;
  image.op = "colorimage";
  // For colour pages only 3 selects JPEG; every other value falls through to the RunLength rows
  // below.
  if (params.PSCompression == 3) {
    std::vector<uint8_t> jpeg;
    bool grey = false;
    if (!encodeJpeg(bitmap, params, progress, jpeg, grey)) return false;
    // A grey JPEG delivers one sample per pixel.
    image.source = {"currentfile /ASCII85Decode filter << >> /DCTDecode filter", grey ? "false 1" : "false 3"};
    IEASCII85Encode(jpeg, image.data, image.chars);
    return true;
  }
  const std::string W = std::to_string(w);
  // Each string holds exactly one row of one channel, so one readstring call consumes one chunk;
  // pop drops the boolean that readstring leaves above the string.
  image.source = {"/rstr " + W + " string def",
                  "/gstr " + W + " string def",
                  "/bstr " + W + " string def",
                  "{currentfile /ASCII85Decode filter /RunLengthDecode filter rstr readstring pop}",
                  "{currentfile /ASCII85Decode filter /RunLengthDecode filter gstr readstring pop}",
                  "{currentfile /ASCII85Decode filter /RunLengthDecode filter bstr readstring pop}",
                  "true 3"};
  std::vector<uint8_t> plane(static_cast<size_t>(w)), packed;
  // A row of 300 bytes without runs needs 3 length bytes, the 300 bytes and the end byte, 304 in
  // all, which is 300 + 2 + 2.
  packed.reserve(size_t(w) + size_t(w) / 128 + 2);
  // About 1.3 characters per byte of incompressible rows.
  image.data.reserve(size_t(w) * size_t(h) * 4);
  int last = -1;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* bgr = rows.row(y);
    // Pixels are stored B,G,R, so offsets 2, 1, 0 give red, green, blue, the order in which
    // colorimage calls the three procedures for each row.
    for (int channel : {2, 1, 0}) IEPSEncodeChannelRow(bgr, w, channel, plane, packed, image);
    if (!rowDone(progress, y + 1, h, last)) return fail("PS: aborted");
  }
  return true;
}

bool checkPaper(const TIOParamsVals& params) {
  if (params.PSPaperWidth < 1 || params.PSPaperHeight < 1)
    return fail("PS: the paper of %dx%d points is empty", params.PSPaperWidth, params.PSPaperHeight);
  return true;
}

TIEPSDocument* beginDocument(TStream& stream, TIOParamsVals& params, TIEProgressContext& progress) {
  if (!checkPaper(params)) return nullptr;
  auto doc = std::make_unique<TIEPSDocument>();
  std::string title = params.PSTitle;
  // A CR or LF in the title would end the comment and let the rest run as program text. The cast
  // keeps bytes from 0x80 up from counting as negative where char is signed.
  for (char& c : title)
    if (uint8_t(c) < 0x20 || c == 0x7F) c = ' ';  // one comment line, whatever the title holds
  std::string head;
  IEPSWriteLine(head, "%!PS-Adobe-3.0");
  IEPSWriteLine(head, "%%Title: " + title);
  // Taken before the "%%Pages: " line is added, and relative to the stream's current position.
  // With the title "Plan" and a stream at 0 it is 16 + 15 = 31.
  doc->PagesPosition = stream.Position() + int64_t(head.size());
  IEPSWriteLine(head, "%%Pages: " + IEPSIntToText(0, kPagesField));
  IEPSWriteLine(head, "%%BoundingBox: 0 0 " + std::to_string(params.PSPaperWidth) + " " +
                          std::to_string(params.PSPaperHeight));
  IEPSWriteLine(head, "%%LanguageLevel: 2");
  IEPSWriteLine(head, "%%EndComments");
  if (!write(stream, progress, head.data(), head.size())) return nullptr;
  doc->EndPosition = stream.Position();
  return doc.release();
}

bool addPage(TIEPSDocument* doc, TStream& stream, TIEBitmap* bitmap, TIEProgressContext& progress,
             TIOParamsVals& params) {
  if (!doc) return fail("PS: no open document");
  if (!bitmap || bitmap->IsEmpty()) return fail("PS: nothing to write");
  if (!checkPaper(params)) return false;
  int32_t fitWidth = 0, fitHeight = 0;
  // The result can go untested because empty bitmaps and paper sides below 1 have been turned away
  // above.
  IEPSFitSize(bitmap->GetWidth(), bitmap->GetHeight(), params.PSPaperWidth, params.PSPaperHeight, fitWidth,
              fitHeight);

  // The data first: a page that cannot be coded leaves the document as it was.
  PsImage image;
  if (!IEPSEncodeImage(*bitmap, params, progress, image)) return false;

  // The page count lives in the header; it is read back and rewritten in place.
  char field[kPagesField + 9];
  stream.SetPosition(doc->PagesPosition);
  // Checking the prefix keeps the rewrite below from overwriting other bytes if the stream no
  // longer holds this header at that offset.
  if (stream.Read(field, sizeof field) != int64_t(sizeof field) || std::memcmp(field, "%%Pages: ", 9) != 0)
    return fail("PS: the page count at offset %lld cannot be read back", (long long)doc->PagesPosition);
  const int32_t pages = IEStrToIntDefA(IETrimA(std::string(field + 9, kPagesField)), 1);
  const int64_t number = int64_t(pages) + 1;
  if (number > kMaxPages) return fail("PS: a document holds at most %lld pages", (long long)kMaxPages);
  // Padding keeps the length at 15 bytes: a field of "9" and five blanks becomes "10" and four,
  // and the following lines stay put.
  const std::string count = "%%Pages: " + IEPSIntToText(number, kPagesField);
  stream.SetPosition(doc->PagesPosition);
  if (!write(stream, progress, count.data(), count.size())) return false;

  const int32_t w = bitmap->GetWidth(), h = bitmap->GetHeight();
  const std::string n = std::to_string(number);
  std::string text;
  IEPSWriteLine(text, "%%Page: " + n + " " + n);
  // The origin moves to the paper's top edge and the negative height flips the y axis, so the
  // first row lands on top. A 1000 x 500 image on 595 x 842 gets "0 842 translate" and "595 -298
  // scale", covering y from 842 down to 544.
  IEPSWriteLine(text, "0 " + std::to_string(params.PSPaperHeight) + " translate");
  IEPSWriteLine(text, std::to_string(fitWidth) + " -" + std::to_string(fitHeight) + " scale");
  IEPSWriteLine(text, std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(image.bits));
  IEPSWriteLine(text, "[ " + std::to_string(w) + " 0 0 " + std::to_string(h) + " 0 0 ]");
  for (const std::string& line : image.source) IEPSWriteLine(text, line);
  IEPSWriteLine(text, "%%BeginData:      " + std::to_string(image.chars) + " ASCII Bytes");
  // The operator has to be the last line before the data, since its filters read currentfile from
  // just behind it.
  IEPSWriteLine(text, image.op);
  stream.SetPosition(doc->EndPosition);
  if (!write(stream, progress, text.data(), text.size())) return false;
  if (!write(stream, progress, image.data.data(), image.data.size())) return false;
  text.clear();
  IEPSWriteLine(text, "%%EndData");
  IEPSWriteLine(text, "showpage");
  if (!write(stream, progress, text.data(), text.size())) return false;
  // Moved only after the whole page is written; if a write fails, the next page or the trailer
  // starts at the old end.
  doc->EndPosition = stream.Position();
  return true;
}

bool endDocument(TIEPSDocument* doc, TStream& stream, TIEProgressContext& progress) {
  std::string text;
  IEPSWriteLine(text, "%%Trailer");
  IEPSWriteLine(text, "%%EOF");
  stream.SetPosition(doc->EndPosition);
  return write(stream, progress, text.data(), text.size());
}

}  // namespace
}  // namespace ie::detail::pspdf

using namespace ie::detail::pspdf;

// Returns null on failure. Otherwise the caller owns the document and hands it to IEPSEndDocument,
// which frees it.
TIEPSDocument* IEPSBeginDocument(TStream& Stream, TIOParamsVals& Params, TIEProgressContext& Progress) {
  TIEPSDocument* doc = nullptr;
  guarded("PS", Progress, [&] { doc = beginDocument(Stream, Params, Progress); });
  return doc;
}

// The result of addPage is dropped; a failure, including a null Document, reaches the caller
// through the abort flag that guarded sets.
void IEPSAddPage(TIEPSDocument* Document, TStream& Stream, TIEBitmap* Bitmap, TIEProgressContext& Progress,
                 TIOParamsVals& Params) {
  guarded("PS", Progress, [&] { addPage(Document, Stream, Bitmap, Progress, Params); });
}

void IEPSEndDocument(TIEPSDocument* Document, TStream& Stream, TIEProgressContext& Progress) {
  if (!Document) return;
  // Takes ownership before anything is written, so the document is freed even when writing the
  // trailer fails.
  std::unique_ptr<TIEPSDocument> doc(Document);
  guarded("PS", Progress, [&] { endDocument(doc.get(), Stream, Progress); });
}

void IEWritePS(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress) {
  guarded("PS", Progress, [&] {
    // Bitmap and paper are tested before beginDocument, so a bad argument leaves no header in the
    // stream.
    if (!Bitmap || Bitmap->IsEmpty()) return (void)fail("PS: nothing to write");
    if (!checkPaper(Params)) return;
    std::unique_ptr<TIEPSDocument> doc(beginDocument(Stream, Params, Progress));
    if (doc && addPage(doc.get(), Stream, Bitmap, Progress, Params)) endDocument(doc.get(), Stream, Progress);
  });
}
