// Which pages the dialog shows and opens on, its captions in two languages,
// and the TIFF compression list with and without the LZW encoder.
#include <set>
#include <string>
#include <vector>

#include "imaging/core/iewords.h"
#include "imaging/formats/tiflzw.h"
#include "tests/imaging/io/iopreviews/fixtures.h"

namespace {

using namespace vep::test::previews;

// Pages come out in ascending index order and are compared as ordered vectors, so an expected list
// has to be written in page order, with the simple pages ahead of BMP.
std::vector<int> visibleTabs(TfIOPreviews& d) {
  std::vector<int> out;
  for (int i = 0; i < IOPreviewsPageCount; ++i)
    if (d.Sheets[size_t(i)]->TabVisible()) out.push_back(i);
  return out;
}

TEST_F(Previews, PageSetsDecideTheTabsAndTheRecordsFormatTheActivePage) {
  {
    // A metafile record has no page of its own: with "automatic" alone there is nothing to show.
    TfIOPreviews bare(nullptr);
    TIOParamsVals metafile(nullptr);
    metafile.FileType = 9;
    bare.Params = &metafile;
    EXPECT_FALSE(bare.SetPages(iodpAuto));
    // The record still matches no page here; naming PNG outright is what gives the dialog
    // something to show.
    EXPECT_TRUE(bare.SetPages(iodpAuto | iodpPNG));
  }
  const std::vector<int> kFull = {ioppgJPEG, ioppgTIFF, ioppgGIF, ioppgBMP, ioppgPCX, ioppgPNG, ioppgTGA, ioppgJ2000};
  // JPEG, TIFF and GIF swap in a simple page of their own, while the other five use one page for
  // both modes.
  const std::vector<int> kSimple = {ioppgJPEGSimple, ioppgTIFFSimple, ioppgGIFSimple, ioppgBMP,
                                    ioppgPCX,        ioppgPNG,        ioppgTGA,       ioppgJ2000};
  // Each row gives the pages asked for, the record's format and the mode, then the tabs that must
  // be visible and the page that must be open. "Automatic" picks the page from the record's
  // format, so file types 13 and 14 both lead to the one JPEG 2000 page.
  const struct {
    const char* name;
    TIODialogPages pages;
    int32_t fileType;
    bool simplified;
    std::vector<int> tabs;
    int active;
  } kCases[] = {
      {"auto, JPEG record", iodpAuto, 3, false, {ioppgJPEG}, ioppgJPEG},
      {"JPEG page, JPEG record", iodpJPEG, 3, true, {ioppgJPEGSimple}, ioppgJPEGSimple},
      {"all, TIFF record", iodpAll, 1, false, kFull, ioppgTIFF},
      {"all simplified, GIF record", iodpAll, 2, true, kSimple, ioppgGIFSimple},
      {"all, J2K code stream record", iodpAll, 14, false, kFull, ioppgJ2000},
      {"auto, JP2 record", iodpAuto, 13, false, {ioppgJ2000}, ioppgJ2000},
      // The record's format is not among the pages: the first page shown opens.
      {"JPEG and PNG, metafile record", iodpJPEG | iodpPNG, 9, false, {ioppgJPEG, ioppgPNG}, ioppgJPEG},
      {"PCX page, TIFF record", iodpPCX, 1, false, {ioppgPCX}, ioppgPCX},
  };
  // The dialog is opened anew for each row, so tabs shown for one row must not linger into the
  // next.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    open(c.pages, c.fileType, c.simplified);
    EXPECT_EQ(visibleTabs(*d), c.tabs);
    EXPECT_EQ(d->ActivePageKind(), c.active);
    EXPECT_TRUE(d->PageControl1->Visible());
    EXPECT_TRUE(d->Active);
    EXPECT_TRUE(d->PreviewsEnabled);
    EXPECT_FALSE(d->Button4->Enabled()) << "nothing to apply yet";
    // The original size is the picture's rows: 64 pixels of 3 bytes, 48 rows.
    EXPECT_EQ(d->Sizes[size_t(c.active)].Original->Caption(), "9216 bytes");
  }
}

TEST_F(Previews, SimplifiedPagesHideTheirExtrasAndMoveTheirSizes) {
  open(iodpAll, 11, true);
  // The product is 301.9999968, so truncation gives 301 where rounding would give 302. The
  // expected number pins the truncation.
  EXPECT_EQ(d->chkLockPreview->Top(), 301) << "Trunc(96 x 3.1458333)";
  // The element type is spelled out because a braced list of pointers to different control classes
  // has no common type to deduce.
  for (TControl* hidden : std::initializer_list<TControl*>{d->Label54, d->Panel1, d->GroupBox3, d->Label63, d->Panel5,
                                                           d->Label64, d->Edit13, d->Label65, d->Edit14, d->Label71,
                                                           d->ComboBox15})
    EXPECT_FALSE(hidden->Visible()) << hidden->Name();
  // These pages have no simple twin to be swapped in, so the simplified mode rearranges the page
  // itself and moves its size labels.
  for (TIOPreviewsPage page : {ioppgBMP, ioppgPCX, ioppgPNG, ioppgTGA, ioppgJ2000}) {
    EXPECT_EQ(d->Sizes[page].Original->Top(), 61);
    EXPECT_EQ(d->Sizes[page].Compressed->Top(), 77);
  }
  // Going back to the full mode must undo the changes: the hidden edit field returns and the check
  // box goes from 301 down to 398.
  open(iodpAll, 11, false);
  EXPECT_TRUE(d->Edit13->Visible());
  EXPECT_EQ(d->chkLockPreview->Top(), 398);
}

TEST_F(Previews, CaptionsComeFromTheWordTable) {
  // Every language of the table, each from its own row.
  for (int row = msEnglish; row <= msKorean; ++row) {
    const auto language = TMsgLanguage(row);
    SCOPED_TRACE(row);
    TfIOPreviews form(nullptr);
    // The form carries an English cancel caption before a language is set, so it is usable without
    // SetLanguage.
    EXPECT_EQ(form.CancelCaption, "&Cancel");
    form.SetLanguage(language);
    // Looks a word up in the language under test, so the checks below state only which word a
    // control takes and what is put around it.
    auto word = [language](int i) { return IEGetWord(uint8_t(i), language); };
    EXPECT_EQ(form.Text(), word(37));
    // The punctuation is added by the form and is not part of the table: a colon after labels, a
    // space on both sides of a group box title, an ampersand for the shortcut key.
    EXPECT_EQ(form.Label1->Caption(), word(1) + ":");
    EXPECT_EQ(form.GroupBox5->Caption(), " " + word(45) + " ");
    EXPECT_EQ(form.CancelCaption, "&" + word(4));
    EXPECT_EQ(form.Button4->Caption(), word(120));
    EXPECT_EQ(form.Label66->Caption(), word(123) + ":");
    // Word 61 serves two check boxes, one with the colon and one without.
    EXPECT_EQ(form.CheckBox5->Caption(), word(61) + ":");
    EXPECT_EQ(form.CheckBox6->Caption(), word(61));
    for (const auto& sizes : form.Sizes) EXPECT_EQ(sizes.CompressedCaption->Caption(), word(44) + ":");
    // Literal texts stand in for the lookup here; otherwise the test would only compare the table
    // with itself.
    if (language == msEnglish) {
      EXPECT_EQ(form.Text(), "Parameters Preview");
      EXPECT_EQ(form.Label1->Caption(), "Original:");
      EXPECT_EQ(form.GroupBox5->Caption(), " Advanced ");
      EXPECT_EQ(form.CancelCaption, "&Cancel");
    } else {
      // This reads the table row directly, so a lookup that fell back to English would not match.
      // The next check shows that the word differs from the English one.
      EXPECT_EQ(form.Text(), IEWordTable[size_t(row)][37]) << "the language's own word";
      EXPECT_NE(form.Text(), IEGetWord(37, msEnglish));
      EXPECT_EQ(form.Label1->Caption(), IEWordTable[size_t(row)][1] + ":");
    }
  }
}

TEST_F(Previews, OriginalSizeBeyondTwoGigabytesIsCountedWhole) {
  // A file-backed picture: its storage is a sparse temporary file, not memory.
  TIEBitmap huge;
  // The storage kind is chosen before Allocate, the call that makes the storage.
  huge.Location = ieFile;
  ASSERT_TRUE(huge.Allocate(65536, 11000, ie24RGB));
  TfIOPreviews form(nullptr);
  TIOParamsVals bmp(nullptr);
  bmp.FileType = 5;
  form.Params = &bmp;
  form.VaradIv1->SetExternalBitmap(&huge);
  // Showing the page shows its values; without Lock Preview and before the
  // first activation nothing is encoded.
  form.PageControl1->SetActivePage(form.Sheets[ioppgBMP]);
  // A signed 32-bit count ends at 2147483647, and this size would wrap to -2132279296, so the
  // caption shows that the product is computed in a wider type.
  EXPECT_EQ(form.Sizes[ioppgBMP].Original->Caption(), "2162688000 bytes") << "196608-byte rows, 11000 of them";
  // The form is declared after the bitmap and is destroyed first; by then its view no longer
  // refers to the external bitmap.
  form.VaradIv1->SetExternalBitmap(nullptr);
}

TEST_F(Previews, TheBackgroundIsPaintedAsTheLibraryAsks) {
  // The setting is global to the process, so its value is kept and put back at the end of the
  // test.
  const uint8_t saved = IEDialogsBackground;
  for (uint8_t style : {0, 1, 2}) {
    SCOPED_TRACE(int(style));
    IEDialogsBackground = style;
    TfIOPreviews form(nullptr);
    // The form is not shown here, so the resize handler that paints the background is called by
    // hand.
    form.FormResize(&form);
    TBitmap* painted = form.Image1->Picture()->Bitmap();
    if (style == 0) {
      EXPECT_EQ(painted->Width(), 0) << "nothing painted";
      continue;
    }
    ASSERT_EQ(painted->Width(), form.Image1->Width());
    ASSERT_EQ(painted->Height(), form.Image1->Height());
    // Grey stripes or grey noise: never one flat colour, never coloured.
    std::set<COLORREF> seen;
    // Every seventh row and fifth column is enough of a sample. Equal red, green and blue prove
    // grey, and more than one value in the set proves that the area is not flat.
    for (int y = 0; y < painted->Height(); y += 7)
      for (int x = 0; x < painted->Width(); x += 5) {
        const COLORREF c = painted->GetPixelColor(x, y);
        EXPECT_EQ(GetRValue(c), GetGValue(c));
        EXPECT_EQ(GetGValue(c), GetBValue(c));
        seen.insert(c);
      }
    EXPECT_GT(seen.size(), 1u);
  }
  IEDialogsBackground = saved;
}

TEST_F(Previews, TIFFCompressionListFollowsTheLZWEncoder) {
  const auto saved = IETIFFLZWEncoderHook;
  // The destructor puts the encoder back on any way out, including the early return of a failed
  // ASSERT in the loop below.
  struct Restore {
    TTIFFLZWCompFunc hook;
    ~Restore() { IETIFFLZWEncoderHook = hook; }
  } restore{saved};
  // value -> entry shown, with and without the LZW entry
  const struct {
    // Values 6 and 11 have no entry of their own and show UNCOMPRESSED in both lists. Value 5
    // shows LZW while that entry exists and PACKBITS once it is gone.
    int32_t value;
    const char* withLZW;
    const char* withoutLZW;
  } kShown[] = {{0, "UNCOMPRESSED", "UNCOMPRESSED"}, {4, "G4FAX", "G4FAX"},   {5, "LZW", "PACKBITS"},
                {6, "UNCOMPRESSED", "UNCOMPRESSED"}, {7, "JPEG", "JPEG"},     {8, "PACKBITS", "PACKBITS"},
                {9, "ZIP", "ZIP"},                   {11, "UNCOMPRESSED", "UNCOMPRESSED"}};
  for (bool lzw : {true, false}) {
    SCOPED_TRACE(lzw ? "with LZW" : "without LZW");
    IETIFFLZWEncoderHook = lzw ? saved : nullptr;
    // If the library started without an encoder, the "with LZW" pass stops here and not in the
    // list checks.
    ASSERT_EQ(IETIFFLZWEncoderHook != nullptr, lzw);
    for (const auto& s : kShown) {
      // The record is filled before open, because the dialog takes its values from it.
      record.TIFFCompression = uint8_t(s.value);
      open(iodpTIFF, 1, false, false);
      EXPECT_EQ(d->ComboBox2->Items()->Count(), lzw ? 9 : 8);
      EXPECT_EQ(d->ComboBox2->Text(), lzw ? s.withLZW : s.withoutLZW) << s.value;
      EXPECT_EQ(d->ComboBox16->Items()->Count(), lzw ? 9 : 8);
    }
    // Each entry writes its own value back.
    for (int i = 0; i < d->ComboBox2->Items()->Count(); ++i)
      EXPECT_EQ(d->TIFFCompressionToIndex(d->IndexToTIFFCompression(i)), i);
    // Index 5 is the LZW entry in the list of nine. In the list of eight the next entry, JPEG with
    // value 7, moves up into its place, so an index means nothing without knowing whether the
    // encoder is there.
    EXPECT_EQ(d->IndexToTIFFCompression(5), lzw ? 5 : 7);
  }
}

}  // namespace
