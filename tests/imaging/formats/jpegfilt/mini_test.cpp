// The mini decoder driven the way the camera RAW reader drives it: its own
// fill routine hands the library the compressed bytes.
#include <gtest/gtest.h>

#include "imaging/formats/jpegfilt/mini.h"
#include "tests/imaging/formats/jpegfilt/fixtures.h"

namespace {

using namespace jpegtest;

// The fill routine receives nothing but the library's own record, so its input travels through
// these two globals. gFeed does not own the bytes; the file must outlive the decode.
const Bytes* gFeed = nullptr;
bool gFed = false;

boolean feedAll(j_decompress_ptr cinfo) {
  // Static because the library reads from this buffer after the routine has returned. Once the
  // file is used up, an end marker lets a decoder that still wants data finish instead of waiting.
  static const JOCTET kEoi[2] = {0xFF, JPEG_EOI};
  if (gFed) {
    IEJPEGMiniSetInput(cinfo->src, kEoi, 2);
  } else {
    IEJPEGMiniSetInput(cinfo->src, gFeed->data(), gFeed->size());
    gFed = true;
  }
  return TRUE;
}

// Decodes Rows rows (all when -1) through the mini decoder.
Image miniDecode(const Bytes& file, int rows = -1) {
  gFeed = &file;
  gFed = false;
  TMemoryStream unused;
  j_decompress_ptr d = IEJPEGMiniAlloc();
  TIEJPEGErrorManager* err = IEJPEGMiniCreateErrorMgr(d);
  Image img;
  try {
    IEJPEGMiniCreate(d);
    IEJPEGMiniSetSource(d, unused);
    // Must be in place before the header is read, since that is the first time the library asks
    // for bytes.
    IEJPEGMiniSetFillProc(d, feedAll);
    EXPECT_EQ(IEJPEGMiniReadHeader(d, true), JPEG_HEADER_OK);
    // Reading the header sets the default output colour space and starting the decoder uses it, so
    // the choice has to fall between the two.
    d->out_color_space = JCS_RGB;
    IEJPEGMiniStart(d);
    img.width = IEJPEGMiniOutputWidth(d);
    img.height = rows < 0 ? IEJPEGMiniOutputHeight(d) : rows;
    img.channels = IEJPEGMiniOutputComponents(d);
    JSAMPARRAY buffer = IEJPEGMiniAllocSamples(d, JPOOL_IMAGE, img.width * img.channels, 1);
    while (IEJPEGMiniOutputScanline(d) < img.height) {
      EXPECT_EQ(IEJPEGMiniReadScanlines(d, buffer, 1), 1);
      img.samples.insert(img.samples.end(), buffer[0], buffer[0] + img.width * img.channels);
    }
    IEJPEGMiniFinish(d);  // too few rows read: no error
  } catch (...) {
    // The error manager goes last on both paths, because the decoder refers to it until it is
    // gone.
    IEJPEGMiniDestroy(d);
    IEJPEGMiniFree(d);
    IEJPEGMiniFreeErrorMgr(err);
    throw;
  }
  IEJPEGMiniDestroy(d);
  IEJPEGMiniFree(d);
  IEJPEGMiniFreeErrorMgr(err);
  return img;
}

TEST(JpegMini, DecodesWithTheCallersFillRoutine) {
  const Bytes file = makeJpeg(29, 19, 2, 2);
  const Image ours = miniDecode(file);
  EXPECT_EQ(compare(ours, libjpegDecode(file, 1, JCS_RGB)).max, 0);
  const Image first = miniDecode(file, 5);
  EXPECT_EQ(first.height, 5);
}

TEST(JpegMini, LibraryErrorsLeaveAsExceptions) {
  const Bytes notJpeg = {'B', 'M', 0, 0};
  try {
    miniDecode(notJpeg);
    FAIL() << "no exception";
  } catch (const EIEJpegException& e) {
    EXPECT_STREQ(e.what(), "Not a JPEG file: starts with 0x? 0x?");
  }
}

}  // namespace
