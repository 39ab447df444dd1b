// The registry of file formats: built-in rows, lookups by number and by
// extension, external entries and the release of plug-in records.
#include <gtest/gtest.h>

#include <mutex>

#include "imaging/formats/iewic.h"
#include "tests/imaging/io/varadivio/fixtures.h"

namespace {

using vep::test::io::ExternalFormat;

// Checks the one registry list that the whole test program shares, through its lookups by number
// and by extension. The first test pins every built-in row and the exact row count, so a test that
// adds entries has to take them out again. Added entries leave in four ways: at the end of a
// scope, by hand, with the plug-in records, or with the whole registry. The last test takes down
// the static set-up and rebuilds it, and must restore its count for whatever runs later.
TEST(FormatRegistry, BuiltInRowsInRegistrationOrder) {
  const struct {
    int32_t type;
    const char* name;
    const char* extensions;
    TIODialogPages page;
    bool read, write;
  } kRows[] = {
      {1, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F;XIF", iodpTIFF, true, true},
      {2, "CompuServe Bitmap", "GIF", iodpGIF, true, true},
      {3, "JPEG Bitmap", "JPG;JPEG;JPE;JIF", iodpJPEG, true, true},
      {4, "PaintBrush", "PCX", iodpPCX, true, true},
      {5, "Windows Bitmap", "BMP;DIB;RLE", iodpBMP, true, true},
      {21, "Raw Bitmap", "", 0, true, true},
      {6, "Windows Icon", "ICO", 0, true, true},
      {7, "Windows Cursor", "CUR", 0, true, false},
      {8, "Portable Network Graphics", "PNG", iodpPNG, true, true},
      {28, "DICOM Bitmap", "DCM;DIC;DICOM", 0, true, false},
      {9, "Windows Metafile", "WMF", 0, true, false},
      {10, "Enhanced Windows Metafile", "EMF", 0, true, false},
      {11, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", iodpTGA, true, true},
      {12, "Portable Pixmap, GrayMap, BitMap", "PXM;PPM;PGM;PBM", 0, true, true},
      {16, "Wireless Bitmap", "WBMP", 0, true, true},
      {13, "JPEG2000", "JP2", iodpJ2000, true, true},
      {14, "JPEG2000 Code Stream", "J2K;JPC;J2C", iodpJ2000, true, true},
      {17, "PostScript Level 2", "PS;EPS", 0, false, true},
      {18, "Adobe PDF", "PDF", 0, false, true},
      {19, "Multipage PCX", "DCX", 0, true, true},
      {20, "Camera RAW", "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;SR2", 0, true, false},
      {24, "Photoshop PSD", "PSD", 0, true, true},
      {25, "Vectorial objects", "IEV", 0, true, true},
      {26, "Layers", "LYR", 0, true, true},
      {27, "Layers and objects", "ALL", 0, true, true},
  };
  ASSERT_NE(IEFileFormats, nullptr) << "built by the library's static set-up";
  const bool wic = IEWICAvailable();
  // The table has 25 rows; the one possible extra is type 29, which exists only with the imaging
  // component and has to come after them.
  ASSERT_EQ(IEFileFormats->Count(), wic ? 26 : 25);
  for (int i = 0; i < int(std::size(kRows)); ++i) {
    const auto& row = kRows[i];
    SCOPED_TRACE(row.name);
    // Row i is compared with entry i, so the order is checked too. It matters because the first
    // match wins in lookups.
    const auto* info = static_cast<const TIEFileFormatInfo*>(IEFileFormats->Get(i));
    EXPECT_EQ(info->FileType, row.type);
    EXPECT_EQ(info->FullName, row.name);
    EXPECT_EQ(info->Extensions, row.extensions);
    EXPECT_EQ(info->DialogPage, row.page);
    EXPECT_EQ(info->ReadFunction != nullptr, row.read);
    EXPECT_EQ(info->WriteFunction != nullptr, row.write);
    EXPECT_TRUE(info->InternalFormat);
    ASSERT_NE(info->TryFunction, nullptr);
    vep::test::io::ByteStream anything(vep::test::io::bytesOf("whatever"));
    EXPECT_FALSE(info->TryFunction(anything, info->FileType)) << "built-in content tests say no";
  }
  // Without the system's imaging component the HD Photo type is unknown.
  EXPECT_EQ(IEFileFormatGetInfo(29) != nullptr, wic);
  // An unknown extension gives 0, while an unknown number gives a null pointer.
  EXPECT_EQ(IEExtToFileType("hdp"), wic ? 29 : 0);
  // 0 is also the answer for "not found", so no row may use it; 15, 22 and 23 are gaps in the
  // table's numbering.
  for (int32_t absent : {0, 15, 22, 23}) EXPECT_EQ(IEFileFormatGetInfo(absent), nullptr) << absent;
}

// Case is ignored and one leading dot is allowed, but the rest must equal a whole extension: "jp"
// is only a prefix, "jpgx" is too long, "bmp;" carries the separator and "tif " a space. The empty
// string finds nothing, although the raw bitmap's list is empty.
TEST(FormatRegistry, ExtensionLookups) {
  const struct {
    const char* ext;
    TIOFileType type;
  } kCases[] = {
      {".TIF", 1}, {"tif", 1},  {"xif", 1},   {"Tiff", 1},  {"", 0},     {"..tif", 0}, {".", 0},
      {"jpg", 3},  {".JPG", 3}, {"jPeG", 3},  {"jp", 0},    {"jpgx", 0}, {"PIX", 11},  {"NEF", 20},
      {"RAW", 20}, {"sr2", 20}, {"ps", 17},   {".all", 27}, {"bmp;", 0}, {"tif ", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ext);
    EXPECT_EQ(IEExtToFileType(c.ext), c.type);
    const TIEFileFormatInfo* info = IEFileFormatGetInfoByExt(c.ext);
    // Null is mapped to 0 so that both lookups can be held against the same column.
    EXPECT_EQ(info ? info->FileType : 0, c.type);
  }
  // With 13 extensions the valid indexes run from 0 to 12; 13 and -1 give an empty string.
  EXPECT_EQ(IEFileFormatGetExtCount(20), 13);
  EXPECT_EQ(IEFileFormatGetExt(20, 0), "CRW");
  EXPECT_EQ(IEFileFormatGetExt(20, 12), "SR2");
  EXPECT_EQ(IEFileFormatGetExt(20, 13), "");
  EXPECT_EQ(IEFileFormatGetExt(20, -1), "");
  EXPECT_EQ(IEFileFormatGetExtCount(21), 0) << "no file name leads to the raw bitmap";
  EXPECT_EQ(IEFileFormatGetExt(21, 0), "");
  EXPECT_EQ(IEFileFormatGetExtCount(99), 0);
}

// Makes a heap entry with just enough set for the lookups. The tests hand it on and do not free
// it, except for the one that pulls its entry out of the list by pointer.
TIEFileFormatInfo* external(int32_t type, const char* extensions) {
  auto* info = new TIEFileFormatInfo();
  info->FileType = type;
  info->FullName = "Test format";
  info->Extensions = extensions;
  return info;
}

TEST(FormatRegistry, ExternalEntriesAndTheFirstMatchRule) {
  {
    // The braces matter: the entry must be gone once this object leaves its scope, which the
    // lookup after them checks.
    ExternalFormat added(external(90, "VEPA;;VEPB"));
    EXPECT_EQ(IEFileFormatGetExtCount(90), 1) << "an empty extension ends the list";
    EXPECT_EQ(IEExtToFileType(".vepa"), 90);
    EXPECT_EQ(IEExtToFileType("vepb"), 0);
    EXPECT_FALSE(IEFileFormatGetInfo(90)->InternalFormat);
  }
  EXPECT_EQ(IEFileFormatGetInfo(90), nullptr) << "removed";
  IEFileFormatRemove(90);  // nothing left to remove: nothing happens

  // A number that an earlier entry already has hides the later entry from
  // both lookups, its own extensions included.
  TIEFileFormatInfo* shadowed = external(3, "VEPC;RAW");
  IEFileFormatAdd(shadowed);
  EXPECT_EQ(IEFileFormatGetInfo(3)->FullName, "JPEG Bitmap");
  // VEPC stands only in the hidden entry; the JPEG row, which answers for number 3, does not list
  // it.
  EXPECT_EQ(IEFileFormatGetInfoByExt("vepc"), nullptr);
  EXPECT_EQ(IEExtToFileType("RAW"), 20) << "the earlier camera raw entry keeps the extension";
  // Taken out by pointer, since number 3 also belongs to the built-in JPEG row. This leaves the
  // entry with the test, hence the delete.
  IEFileFormats->Remove(shadowed);
  delete shadowed;
}

TEST(FormatRegistry, PluginRecordsAreReleasedWithTheirEntries) {
  ASSERT_NE(IEPlugins, nullptr);
  IEFileFormatAdd(external(91, "VEPD"));
  IEFileFormatAdd(external(92, "VEPE"));
  std::mutex sharedLock;  // not the record's own: flag bit 0 says so
  // This record owns its heap mutex (flags 0). The next one points at a mutex on the stack, which
  // must not be deleted.
  IEPlugins->Add(new TIEIOPlugin{nullptr, 91, new std::mutex, 0});
  IEPlugins->Add(new TIEIOPlugin{nullptr, 92, &sharedLock, 1});
  // Counted after both additions, so exactly two entries have to go.
  const int formats = IEFileFormats->Count();
  IEFreePlugins();
  EXPECT_EQ(IEPlugins->Count(), 0);
  EXPECT_EQ(IEFileFormats->Count(), formats - 2);
  EXPECT_EQ(IEFileFormatGetInfo(91), nullptr);
  EXPECT_EQ(IEFileFormatGetInfo(92), nullptr);
  EXPECT_NE(IEFileFormatGetInfo(3), nullptr);
}

TEST(FormatRegistry, ANewStaticCycleBuildsTheRegistryAgain) {
  // Copied first because the calls below change the count. As many inits as finals bring it back
  // to where it was.
  const int held = IEStaticInitCount;
  IEFileFormatAdd(external(93, "VEPF"));
  for (int i = 0; i < held; ++i) IEStaticFinalAll();
  EXPECT_EQ(IEFileFormats, nullptr);
  EXPECT_EQ(IEFileFormatGetInfoByExt("jpg"), nullptr) << "lookups without a registry find nothing";
  vep::test::io::ByteStream bmp(vep::test::io::bmpHead());
  EXPECT_EQ(IEFindStreamType(bmp), 5) << "detection needs no registry for the built-in signatures";
  for (int i = 0; i < held; ++i) IEStaticInitAll();
  ASSERT_NE(IEFileFormats, nullptr);
  EXPECT_EQ(IEFileFormatGetInfo(93), nullptr) << "external entries went with the old registry";
  EXPECT_EQ(IEExtToFileType("JPG"), 3);
}

}  // namespace
