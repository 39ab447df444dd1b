// PDF 1.4 documents: one page per image, each image an XObject drawn by its
// page's content stream scaled to fit the paper at its top-left corner. The
// document is a tree of PDF objects held in memory until it is closed; then
// the objects are written in number order with their cross-reference table.
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "imaging/formats/bmpfilt/pspdf.h"
#include "imaging/io/ioparams.h"

// Declaration order matters: the pages hold the shared resources dictionary,
// so they must go before it.
class TIEPDFDocument {
 public:
  // Added first, so it is object 1; its /Pages entry is missing until the document is ended.
  std::unique_ptr<TIEPDFDictionaryObject> Catalog;
  std::unique_ptr<TIEPDFDictionaryObject> Resources;  // shared by every page
  // A shortcut into a dictionary that Resources holds, valid only as long as Resources is.
  TIEPDFDictionaryObject* XObjects = nullptr;         // inside Resources
  // Ending the document adds pointers to objects local to that call, so the list must not be used
  // afterwards.
  std::vector<TIEPDFObject*> Objects;                 // every indirect object, numbered from 1; not owned
  // Images, Contents and Pages grow together: the same index in each belongs to the same page.
  std::vector<std::unique_ptr<TIEPDFStreamObject>> Images;
  std::vector<std::unique_ptr<TIEPDFStreamObject>> Contents;
  std::vector<std::unique_ptr<TIEPDFDictionaryObject>> Pages;
};

namespace ie::detail::pspdf {
namespace {

using namespace ie::detail::pdf;

constexpr int64_t kMaxXRefOffset = 9999999999;  // the table's offsets have 10 digits

// Nothing here deletes the new object; it is meant to be handed straight to a dictionary or an
// array.
TIEPDFNameObject* name(const char* text) { return new TIEPDFNameObject(text); }
TIEPDFNumericObject* number(double value) { return new TIEPDFNumericObject(value); }

// The number is the object's place in the list plus one. The cross-reference table relies on this,
// as it lists offsets in list order without naming the objects.
void IEPDFAddObject(std::vector<TIEPDFObject*>& objects, TIEPDFObject* object) {
  objects.push_back(object);
  object->Number = int32_t(objects.size());
}

// Collects small writes and passes large ones straight on, counting every
// byte so that object offsets need no seek. After the first short write it
// takes nothing more.
class DocumentSink : public TStream {
 public:
  explicit DocumentSink(TStream& dest) : dest_(dest) { buffer_.reserve(kBuffer); }
  int64_t Read(void*, int64_t) override { return 0; }
  // Moves nothing: whatever is asked for, the answer is the count of bytes taken so far.
  int64_t Seek(int64_t, TSeekOrigin) override { return written_; }
  // Takes a block whole or answers 0, never a part of it.
  int64_t Write(const void* Buffer, int64_t Count) override {
    if (failed_ || Count <= 0) return 0;
    const auto* p = static_cast<const uint8_t*>(Buffer);
    // The buffer is emptied before a block that would overflow it, which keeps the bytes in order:
    // with 65000 held, a write of 1000 flushes first and is then buffered alone.
    if (buffer_.size() + size_t(Count) > kBuffer && !flush()) return 0;
    // Nothing is pending at this point, since a block this large has forced out anything held, so
    // it can go directly to the destination.
    if (Count >= int64_t(kBuffer)) {
      if (dest_.Write(p, Count) != Count) return failed_ = true, 0;
    } else {
      buffer_.insert(buffer_.end(), p, p + Count);
    }
    // Buffered bytes count as well, so an offset is right before its bytes have reached the
    // destination.
    written_ += Count;
    return Count;
  }
  // Must be called after the last write, as nothing else sends out the remainder. Once a write has
  // failed, the held bytes are dropped.
  bool flush() {
    if (!failed_ && !buffer_.empty() && dest_.Write(buffer_.data(), int64_t(buffer_.size())) != int64_t(buffer_.size()))
      failed_ = true;
    buffer_.clear();
    return !failed_;
  }
  int64_t written() const { return written_; }

 private:
  static constexpr size_t kBuffer = 1 << 16;
  TStream& dest_;
  std::vector<uint8_t> buffer_;
  int64_t written_ = 0;
  bool failed_ = false;
};

// Longer text comes back uncut; "417" padded with zeros to 10 becomes "0000000417".
std::string IEPDFPadLeft(const std::string& text, size_t width, char fill) {
  return text.size() >= width ? text : std::string(width - text.size(), fill) + text;
}

TIEPDFDictionaryObject* IEPDFNewCatalog() {
  auto* catalog = new TIEPDFDictionaryObject;
  catalog->Add("Type", name("Catalog"));
  return catalog;
}

// The contents stream must have its number already, because only the number is stored. The /Parent
// entry is added when the document is ended.
TIEPDFDictionaryObject* IEPDFNewPage(TIEPDFDictionaryObject* resources, int32_t contentsNumber,
                                     TIEPDFArrayObject* mediaBox) {
  auto* page = new TIEPDFDictionaryObject;
  page->Add("Type", name("Page"));
  page->Add("Resources", resources);  // shared: written as its reference
  page->Add("MediaBox", mediaBox);
  page->Add("Contents", new TIEPDFRefObject(contentsNumber));
  return page;
}

TIEPDFDictionaryObject* IEPDFBeginCCITT(int32_t k, int32_t width, int32_t height) {
  auto* parms = new TIEPDFDictionaryObject;
  parms->Add("K", number(k));
  parms->Add("BlackIs1", new TIEPDFBooleanObject(true));
  parms->Add("Columns", number(width));
  parms->Add("Rows", number(height));
  parms->Add("EndOfLine", new TIEPDFBooleanObject(false));
  parms->Add("Uncompressed", new TIEPDFBooleanObject(true));
  parms->Add("EncodedByteAlign", new TIEPDFBooleanObject(false));
  // With no end-of-block code to look for, a decoder stops after the number of rows given in
  // /Rows.
  parms->Add("EndOfBlock", new TIEPDFBooleanObject(false));
  return parms;
}

// The rows one after the other: one-bit rows as stored, colour rows as R,G,B.
bool concatenatedRows(PageRows& rows, TIEProgressContext& progress, std::vector<uint8_t>& out) {
  const size_t rowBytes = rows.rowBytes();
  out.resize(rowBytes * size_t(rows.height()));
  int last = -1;
  for (int32_t y = 0; y < rows.height(); ++y) {
    const uint8_t* row = rows.row(y);
    uint8_t* dest = out.data() + size_t(y) * rowBytes;
    if (rows.oneBit()) {
      std::memcpy(dest, row, rowBytes);
    } else {
      // Rows are held as B,G,R, so the outer bytes of each triple change places: 10, 20, 30
      // becomes 30, 20, 10.
      for (size_t x = 0; x < rowBytes; x += 3) {
        dest[x] = row[x + 2];
        dest[x + 1] = row[x + 1];
        dest[x + 2] = row[x];
      }
    }
    if (!rowDone(progress, y + 1, rows.height(), last)) return fail("PDF: aborted");
  }
  return true;
}

// The rows coded by the record's LZW procedure as one code stream (the
// TIFF coder's early code-width change is LZWDecode's EarlyChange 1).
bool lzwRows(PageRows& rows, TTIFFLZWCompFunc encoder, TIEProgressContext& progress, std::vector<uint8_t>& out) {
  TMemoryStream data;
  // Room for data that does not compress, so that the buffer is not copied as it grows.
  data.Bytes().reserve(rows.rowBytes() * size_t(rows.height()) + 4096);
  std::vector<uint8_t> rgb(rows.oneBit() ? 0 : rows.rowBytes());
  // The coder keeps its state here between calls, so one code stream runs across all rows. It
  // starts as null, and a call with a null row and no bytes ends the stream.
  void* state = nullptr;
  int last = -1;
  try {
    for (int32_t y = 0; y < rows.height(); ++y) {
      const uint8_t* row = rows.row(y);
      if (!rows.oneBit()) {
        for (size_t x = 0; x < rgb.size(); x += 3) {
          rgb[x] = row[x + 2];
          rgb[x + 1] = row[x + 1];
          rgb[x + 2] = row[x];
        }
        // The coder gets the swapped copy, so the bitmap's own row stays as it is.
        row = rgb.data();
      }
      encoder(row, int32_t(rows.rowBytes()), data, state);
      if (!rowDone(progress, y + 1, rows.height(), last)) {
        // A cancelled page also gives the coder its closing call before leaving.
        encoder(nullptr, 0, data, state);
        return fail("PDF: aborted");
      }
    }
    encoder(nullptr, 0, data, state);
  } catch (const std::exception& e) {
    return fail("PDF: LZW: %s", e.what());
  }
  out = std::move(data.Bytes());
  return true;
}

// Codes the page's image into Image: its data and the dictionary entries
// between /Length and /Width.
bool IEPDFImageStream(TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressContext& progress,
                      TIEPDFStreamObject& image) {
  ReadOnlyAccess access(bitmap);
  PageRows rows(bitmap);
  TIEPDFDictionaryObject& d = image.Dictionary;
  const TTIFFLZWCompFunc lzw = params.TIFFLZWEncoder;
  if (rows.oneBit()) {
    // The depth actually stored is put back into the caller's parameters, here and for colour
    // below.
    params.BitsPerSample = 1;
    params.SamplesPerPixel = 1;
    // DCT has no one-bit form; such a page is coded as Group 3 two-dimensional.
    if (params.PDFCompression == 4) params.PDFCompression = 3;
    switch (params.PDFCompression) {
      case 1: {
        std::vector<uint8_t> block;
        // The rows are joined first, so runs are coded over the whole image rather than row by
        // row.
        if (!concatenatedRows(rows, progress, block)) return false;
        IEPackBitsEncode(block, image.Data);
        auto* filters = new TIEPDFArrayObject;
        filters->Add(name("RunLengthDecode"));
        d.Add("Filter", filters);
        break;
      }
      case 2:
      case 3: {
        // Compression 2 is Group 4, marked by K = -1; 3 is Group 3 two-dimensional, marked by K =
        // 1.
        const bool group4 = params.PDFCompression == 2;
        if (!encodeFax(rows, group4, progress, image.Data)) return false;
        d.Add("Filter", name("CCITTFaxDecode"));
        d.Add("DecodeParms", IEPDFBeginCCITT(group4 ? -1 : 1, rows.width(), rows.height()));
        break;
      }
      default:
        // Without an LZW coder, and for values without a one-bit meaning, the rows go plain.
        if (params.PDFCompression == 5 && lzw) {
          if (!lzwRows(rows, lzw, progress, image.Data)) return false;
          d.Add("Filter", name("LZWDecode"));
        } else if (!concatenatedRows(rows, progress, image.Data)) {
          return false;
        }
    }
    d.Add("ColorSpace", name("DeviceGray"));
    d.Add("BitsPerComponent", number(1));
    return true;
  }

  params.BitsPerSample = 8;
  params.SamplesPerPixel = 3;
  // Only the JPEG coder can turn this on; it then decides the colour space, which must agree with
  // the coded data.
  bool grey = false;
  if (params.PDFCompression == 5 && lzw) {
    if (!lzwRows(rows, lzw, progress, image.Data)) return false;
    d.Add("Filter", name("LZWDecode"));
  } else if (params.PDFCompression == 4) {
    if (!encodeJpeg(bitmap, params, progress, image.Data, grey)) return false;
    // Colour pages with other values, the fax and run-length ones included, and LZW without a
    // coder, fall through to plain rows with no /Filter.
    d.Add("Filter", name("DCTDecode"));
  } else if (!concatenatedRows(rows, progress, image.Data)) {
    return false;
  }
  d.Add("ColorSpace", name(grey ? "DeviceGray" : "DeviceRGB"));
  d.Add("BitsPerComponent", number(8));
  return true;
}

bool checkPaper(const TIOParamsVals& params) {
  if (params.PDFPaperWidth < 1 || params.PDFPaperHeight < 1)
    return fail("PDF: the paper of %dx%d points is empty", params.PDFPaperWidth, params.PDFPaperHeight);
  return true;
}

// A new document holds the catalog as object 1 and the resources as object 2. The caller owns the
// result.
TIEPDFDocument* beginDocument() {
  auto doc = std::make_unique<TIEPDFDocument>();
  doc->Catalog.reset(IEPDFNewCatalog());
  IEPDFAddObject(doc->Objects, doc->Catalog.get());
  doc->Resources = std::make_unique<TIEPDFDictionaryObject>();
  // Every page stores this same dictionary, so it must be marked shared to be written as a
  // reference.
  doc->Resources->Shared = true;
  auto* procSet = new TIEPDFArrayObject;
  procSet->Add(name("PDF"));
  procSet->Add(name("ImageB"));
  doc->Resources->Add("ProcSet", procSet);
  doc->XObjects = new TIEPDFDictionaryObject;
  doc->Resources->Add("XObject", doc->XObjects);
  IEPDFAddObject(doc->Objects, doc->Resources.get());
  return doc.release();
}

// Codes the image, writes the drawing commands and only then links the page in. Parameters may
// still change when a page fails, as the coder records its choices there.
bool addPage(TIEPDFDocument* doc, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressContext& progress) {
  if (!doc) return fail("PDF: no open document");
  if (!bitmap || bitmap->IsEmpty()) return fail("PDF: nothing to write");
  if (!checkPaper(params)) return false;
  int32_t fitWidth = 0, fitHeight = 0;
  IEPSFitSize(bitmap->GetWidth(), bitmap->GetHeight(), params.PDFPaperWidth, params.PDFPaperHeight, fitWidth,
              fitHeight);

  // Everything is built before the document changes: a page that cannot be
  // coded leaves the document as it was.
  auto image = std::make_unique<TIEPDFStreamObject>();
  if (!IEPDFImageStream(*bitmap, params, progress, *image)) return false;
  // The coder has already added its own entries, so these two are put in front of them by
  // position.
  image->Dictionary.Insert(0, "Type", name("XObject"));
  image->Dictionary.Insert(1, "Subtype", name("Image"));
  image->Dictionary.Add("Width", number(bitmap->GetWidth()));
  image->Dictionary.Add("Height", number(bitmap->GetHeight()));

  const std::string imageName = "lm" + std::to_string(doc->Images.size() + 1);
  // PDF measures from the bottom-left corner, so the image is lifted to touch the top: fitted to
  // 595 x 298 on paper of 595 x 842, it is moved up by 544.
  const std::string draw = "q\n" + std::to_string(fitWidth) + " 0 0 " + std::to_string(fitHeight) + " 0 " +
                           std::to_string(params.PDFPaperHeight - fitHeight) + " cm\n/" + imageName + " Do\nQ";
  auto contents = std::make_unique<TIEPDFStreamObject>();
  contents->Data.assign(draw.begin(), draw.end());
  auto* mediaBox = new TIEPDFArrayObject;
  for (int32_t v : {0, 0, params.PDFPaperWidth, params.PDFPaperHeight}) mediaBox->Add(number(v));

  // Numbers are given in the order image, contents, page: 3, 4 and 5 for the first page. The
  // contents must come before the page, which refers to them by number.
  IEPDFAddObject(doc->Objects, image.get());
  IEPDFAddObject(doc->Objects, contents.get());
  std::unique_ptr<TIEPDFDictionaryObject> page(IEPDFNewPage(doc->Resources.get(), contents->Number, mediaBox));
  IEPDFAddObject(doc->Objects, page.get());
  // The dictionary is shared, so names have to be unique in the whole document; counting the
  // images in the name sees to that.
  doc->XObjects->Add(imageName, new TIEPDFRefObject(image->Number));
  doc->Images.push_back(std::move(image));
  doc->Contents.push_back(std::move(contents));
  doc->Pages.push_back(std::move(page));
  return true;
}

std::string twoDigits(int v) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", v);
  return text;
}

// Texts left empty get no entry, while the creation date is always there: "D:" and 14 digits of
// local time, from the year down to the second.
TIEPDFDictionaryObject* newInfo(const TIOParamsVals& params) {
  auto* info = new TIEPDFDictionaryObject;
  const std::pair<const char*, const std::string*> texts[] = {
      {"Title", &params.PDFTitle},       {"Author", &params.PDFAuthor},   {"Subject", &params.PDFSubject},
      {"Keywords", &params.PDFKeywords}, {"Creator", &params.PDFCreator}, {"Producer", &params.PDFProducer}};
  for (const auto& [key, text] : texts)
    if (!text->empty()) info->Add(key, new TIEPDFStringObject(*text));
  const LocalDateTime t = localNow();
  char year[16];
  std::snprintf(year, sizeof year, "%04d", t.year);
  info->Add("CreationDate", new TIEPDFStringObject("D:" + std::string(year) + twoDigits(t.month) + twoDigits(t.day) +
                                                   twoDigits(t.hour) + twoDigits(t.minute) + twoDigits(t.second)));
  return info;
}

// Can run only once per document: it adds entries to the pages and the catalog, and lists two
// objects that end with this call. With one page the numbers are catalog 1, resources 2, image 3,
// contents 4, page 5, page tree 6 and information 7.
bool endDocument(TIEPDFDocument* doc, TStream& stream, TIOParamsVals& params, TIEProgressContext& progress) {
  // IEPDFNewPages: the pages tree, and every page's way back to it.
  TIEPDFDictionaryObject pages;
  pages.Add("Type", name("Pages"));
  auto* kids = new TIEPDFArrayObject;
  pages.Add("Kids", kids);
  IEPDFAddObject(doc->Objects, &pages);
  for (const auto& page : doc->Pages) {
    kids->Add(new TIEPDFRefObject(page->Number));
    // The tree had to be numbered before this loop, as each page stores its number.
    page->Add("Parent", new TIEPDFRefObject(pages.Number));
  }
  pages.Add("Count", number(double(doc->Pages.size())));
  doc->Catalog->Add("Pages", new TIEPDFRefObject(pages.Number));
  std::unique_ptr<TIEPDFDictionaryObject> info(newInfo(params));
  IEPDFAddObject(doc->Objects, info.get());

  // Counting starts at 0 here, so offsets are relative to the start of the document even if the
  // stream already holds other data.
  DocumentSink sink(stream);
  // A reference to the caller's flag, so a cancel and a failed write are seen through the same
  // variable.
  bool& aborting = *progress.AbortFlag;
  const auto shortWrite = [&] { return fail("PDF: the stream took fewer bytes than written"); };
  writeText(sink, aborting, "%PDF-1.4\n%\xC8\xD2\xF0\xFE\n");  // IEPDFWriteHeader
  // IEPDFWriteObjects
  for (TIEPDFObject* object : doc->Objects) {
    if (aborting) return shortWrite();
    // Must be taken right before the object's number is written, since the table has to point at
    // that number.
    object->Offset = sink.written();
    writeText(sink, aborting, std::to_string(object->Number) + " 0 obj\n");
    object->Write(sink, aborting);
    writeText(sink, aborting, "\nendobj\n");
  }
  // IEPDFWriteXRef
  const int64_t xref = sink.written();
  if (xref > kMaxXRefOffset) return fail("PDF: offset %lld is beyond the cross-reference table's 10 digits",
                                         (long long)xref);
  // Entry 0 is the head of the free list, hence one entry more than there are objects. Each entry
  // has to be exactly 20 bytes: 10 digits of offset and 10 characters after them.
  std::string table = "xref\n0 " + std::to_string(doc->Objects.size() + 1) + "\n0000000000 65535 f \n";
  for (TIEPDFObject* object : doc->Objects) table += IEPDFPadLeft(std::to_string(object->Offset), 10, '0') + " 00000 n \n";
  table += "trailer\n<< /Size " + std::to_string(doc->Objects.size() + 1) + "\n/Root " +
           std::to_string(doc->Catalog->Number) + " 0 R\n/Info " + std::to_string(info->Number) + " 0 R\n>>\n";
  table += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
  writeText(sink, aborting, table);
  // The end of the document may still be in the buffer, so success is known only after this flush.
  if (aborting || !sink.flush()) return shortWrite();
  return true;
}

}  // namespace
}  // namespace ie::detail::pspdf

using namespace ie::detail::pspdf;

TIEPDFDocument* IEPDFBeginDocument() { return beginDocument(); }

// If the page fails, the document stays open and unchanged, and further pages can be added.
void IEPDFAddPage(TIEPDFDocument* Document, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress) {
  guarded("PDF", Progress, [&] { addPage(Document, Bitmap, Params, Progress); });
}

// Takes the document over: it is deleted whether or not writing succeeds, so the pointer must not
// be used again. Null is ignored.
void IEPDFEndDocument(TIEPDFDocument* Document, TStream& Stream, TIOParamsVals& Params,
                      TIEProgressContext& Progress) {
  if (!Document) return;
  std::unique_ptr<TIEPDFDocument> doc(Document);
  guarded("PDF", Progress, [&] { endDocument(doc.get(), Stream, Params, Progress); });
}

// The stream is touched only after the page has been coded, so a picture that is refused leaves
// nothing written.
void IEWritePDF(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress) {
  guarded("PDF", Progress, [&] {
    std::unique_ptr<TIEPDFDocument> doc(beginDocument());
    if (addPage(doc.get(), Bitmap, Params, Progress)) endDocument(doc.get(), Stream, Params, Progress);
  });
}
