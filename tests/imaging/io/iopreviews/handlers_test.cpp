// The parameter handlers: typed numbers, the TIFF coupling rules, Lock
// Preview, page switches, what OK and Apply write back, and the colour panels.
#include <string>

#include "imaging/core/ravovirov/helpers.h"
#include "tests/imaging/io/iopreviews/fixtures.h"

namespace {

using namespace vep::test::previews;

TEST_F(Previews, TypedNumbersThatAreNoNumbersCountAsTheirDefaults) {
  open(iodpJPEG, 3);
  // Text that is no number counts as 50, and the edit itself is rewritten to match the track bar.
  d->Edit22->SetText("abc");
  EXPECT_EQ(d->TrackBar13->Position(), 50);
  EXPECT_EQ(d->Edit22->Text(), "50");
  d->Edit22->SetText("150");  // beyond the track: its end
  EXPECT_EQ(d->TrackBar13->Position(), 100);
  d->Edit23->SetText("x");
  // The unreadable text counts as 0, and one step up gives 1.
  d->UpDown11->Click(btNext);
  EXPECT_EQ(d->Edit23->Text(), "1");
  d->Button1Click(nullptr);
  // The 150 typed above was cut to the track's end, and that 100 is what OK stores.
  EXPECT_EQ(record.JPEGQuality, 100);
  EXPECT_EQ(record.JPEGSmoothing, 1);
  EXPECT_EQ(record.FileType, 3);

  // Opening again builds a new dialog over the same record, so the values stored above are still
  // there.
  open(iodpJ2000, 14);
  EXPECT_EQ(d->Edit15->Text(), "1000");
  d->Edit15->SetText("250");
  EXPECT_EQ(d->TrackBar1->Position(), 250);
  d->Edit15->SetText("rate");  // no number: the whole rate
  EXPECT_EQ(d->TrackBar1->Position(), 1000);
  d->TrackBar1->SetPosition(125);
  EXPECT_EQ(d->Edit15->Text(), "125");
  d->Button1Click(nullptr);
  // The track counts thousandths: position 125 is stored as 125 / 1000 = 0.125, and 1000 stands
  // for the full rate.
  EXPECT_DOUBLE_EQ(record.J2000Rate, 0.125);
}

TEST_F(Previews, FullTIFFPageCouplesColoursAndPhotometric) {
  record.BitsPerSample = 8;
  record.SamplesPerPixel = 3;
  record.TIFFPhotometric = 2;  // RGB
  open(iodpTIFF, 1);
  EXPECT_EQ(d->ComboBox4->Text(), "16M");
  // The steps form one sequence: each starts from the lists as the step before left them, so their
  // order matters. Picking 16 or 256 colours can move the photometric to a palette, and picking
  // RGB or CMYK moves the colours to 16M. Grey already fits 256 colours, so the second step leaves
  // it alone, while the fifth, coming from RGB, ends in RGBPALETTE.
  const struct {
    const char* step;
    TComboBox* TfIOPreviews::*list;
    int choose;
    const char* colours;
    const char* photometric;
  } kSteps[] = {
      {"B/W under RGB", &TfIOPreviews::ComboBox4, 0, "B/W", "BLACKISZERO/Gray"},
      {"256 under grey", &TfIOPreviews::ComboBox4, 2, "256", "BLACKISZERO/Gray"},
      {"16 colours", &TfIOPreviews::ComboBox4, 1, "16", "RGBPALETTE"},
      {"RGB photometric", &TfIOPreviews::ComboBox3, 2, "16M", "RGB"},
      {"256 under RGB", &TfIOPreviews::ComboBox4, 2, "256", "RGBPALETTE"},
      {"white-is-zero", &TfIOPreviews::ComboBox3, 0, "256", "WHITEISZERO/Gray"},
      {"CMYK", &TfIOPreviews::ComboBox3, 5, "16M", "CMYK"},
  };
  for (const auto& s : kSteps) {
    SCOPED_TRACE(s.step);
    // The table holds pointers to members, resolved here against the current dialog. choose() sets
    // the index and then calls OnChange itself, which is what runs the coupling.
    choose((*d).*s.list, s.choose);
    EXPECT_EQ(d->ComboBox4->Text(), s.colours);
    EXPECT_EQ(d->ComboBox3->Text(), s.photometric);
  }
  d->Edit4->SetText("document");
  d->Edit7->SetText("2");
  d->Edit8->SetText("5");
  d->Edit1->SetText("3");
  d->Button1Click(nullptr);
  // The last step left CMYK at 16M, which is stored as four samples of 8 bits, not the three the
  // record began with.
  EXPECT_EQ(record.SamplesPerPixel, 4);
  EXPECT_EQ(record.BitsPerSample, 8);
  EXPECT_EQ(record.TIFFPhotometric, 5);
  EXPECT_EQ(record.TIFFDocumentName, "document");
  EXPECT_EQ(record.TIFFPageNumber, 2);
  EXPECT_EQ(record.TIFFPageCount, 5);
  EXPECT_EQ(record.GIFImageIndex, 3) << "the image index goes to every format";
  EXPECT_EQ(record.FileType, 1);
}

TEST_F(Previews, SimpleTIFFPageCouplesCompressionAndColours) {
  open(iodpTIFF, 1, true);
  ASSERT_EQ(d->ActivePageKind(), ioppgTIFFSimple);
  // The list position is looked up from the compression code, so the test does not depend on the
  // order of the list.
  choose(d->ComboBox16, d->TIFFCompressionToIndex(4));  // G4FAX
  // Group 4 fax coding is for two-level images, so choosing it pulls the colours down to 2. The
  // coupling also works the other way: a colour count that the compression cannot hold resets the
  // compression, not the colours.
  EXPECT_EQ(d->ComboBox17->Text(), "2");
  choose(d->ComboBox17, 2);  // 256 colours cannot be faxed
  EXPECT_EQ(d->ComboBox16->Text(), "UNCOMPRESSED");
  choose(d->ComboBox16, d->TIFFCompressionToIndex(7));  // JPEG
  EXPECT_EQ(d->ComboBox17->Text(), "16777216");
  choose(d->ComboBox17, 1);  // 16 colours: not for JPEG
  EXPECT_EQ(d->ComboBox16->Text(), "UNCOMPRESSED");
  d->Button1Click(nullptr);
  EXPECT_EQ(record.TIFFCompression, 0);
  // 16 colours need 4 bits in a single sample, as 2 to the power 4 is 16.
  EXPECT_EQ(record.BitsPerSample, 4);
  EXPECT_EQ(record.SamplesPerPixel, 1);
}

TEST_F(Previews, WithoutLockPreviewChangesWaitForThePreviewButton) {
  record.JPEGQuality = 80;
  open(iodpJPEG, 3, false, false);
  EXPECT_TRUE(d->Button3->Enabled());
  // A copy of the caption is kept, as the label is compared with it after each change below.
  const std::string first = d->Sizes[ioppgJPEG].Compressed->Caption();
  ASSERT_NE(first, "---") << "activation computes the first preview";
  d->TrackBar13->SetPosition(5);
  // The quality fell from 80 to 5, yet the shown size stays until Preview is pressed. Apply is
  // enabled all the same, because the parameters did change.
  EXPECT_EQ(d->Sizes[ioppgJPEG].Compressed->Caption(), first);
  EXPECT_TRUE(d->Button4->Enabled());
  d->Button3Click(nullptr);
  EXPECT_NE(d->Sizes[ioppgJPEG].Compressed->Caption(), first);
  // Locking recomputes at once and from then on with every change.
  const std::string low = d->Sizes[ioppgJPEG].Compressed->Caption();
  check(d->chkLockPreview, true);
  EXPECT_FALSE(d->Button3->Enabled());
  // No button is pressed here: with the lock on, moving the track is enough to compute a new size.
  d->TrackBar13->SetPosition(95);
  EXPECT_NE(d->Sizes[ioppgJPEG].Compressed->Caption(), low);
}

TEST_F(Previews, OkWritesOnlyTheActivePageAndApplyKeepsItOpen) {
  record.PNGFilter = 0;
  record.BMPCompression = 0;
  // Type 8 selects the PNG page among all the pages.
  open(iodpAll, 8);
  ASSERT_EQ(d->ActivePageKind(), ioppgPNG);
  choose(d->ComboBox11, 2);  // Paeth, never applied
  EXPECT_TRUE(d->Button4->Enabled());
  showPage(ioppgBMP);
  EXPECT_FALSE(d->Button4->Enabled()) << "a page switch drops what was not applied";
  choose(d->ComboBox6, 1);
  choose(d->ComboBox7, 1);
  // Apply writes the BMP page and its file type, 5, into the record but leaves ModalResult at
  // mrNone, so the dialog would stay open.
  d->Button4Click(nullptr);
  EXPECT_FALSE(d->Button4->Enabled());
  EXPECT_EQ(d->ModalResult, mrNone);
  EXPECT_EQ(record.FileType, 5);
  EXPECT_EQ(record.BMPCompression, 1);
  EXPECT_EQ(record.BitsPerSample, 4);
  EXPECT_EQ(record.SamplesPerPixel, 1);
  // The Paeth choice was dropped by the page switch, so Apply on the BMP page must not carry it
  // along.
  EXPECT_EQ(record.PNGFilter, 0);
  showPage(ioppgPNG);
  // Coming back, the page is filled from the record again and shows the stored filter, not the
  // abandoned choice.
  EXPECT_EQ(d->ComboBox11->Text(), "None");

  showPage(ioppgJ2000);
  choose(d->ComboBox15, 0);  // GrayScale
  d->Button1Click(nullptr);
  EXPECT_EQ(d->ModalResult, mrOk);
  // Greyscale is stored as one sample of 8 bits, replacing the 4 bits that the BMP page wrote.
  EXPECT_EQ(record.BitsPerSample, 8);
  EXPECT_EQ(record.SamplesPerPixel, 1);
  EXPECT_EQ(record.J2000ColorSpace, 0);
  EXPECT_EQ(record.FileType, 14);
}

TEST_F(Previews, OkGivesTheRecordTheFormatOfItsPage) {
  const struct {
    TIOPreviewsPage page;
    bool simplified;
    int32_t fileType;
  } kPages[] = {{ioppgJPEG, false, 3},      {ioppgJPEGSimple, true, 3}, {ioppgTIFF, false, 1},
                {ioppgTIFFSimple, true, 1}, {ioppgGIF, false, 2},       {ioppgGIFSimple, true, 2},
                {ioppgBMP, false, 5},       {ioppgPCX, true, 4},        {ioppgPNG, false, 8},
                {ioppgTGA, true, 11},       {ioppgJ2000, false, 14}};
  for (const auto& c : kPages) {
    SCOPED_TRACE(c.page);
    // The type is set back to 9 on each pass; otherwise the 3 stored by the first JPEG page could
    // satisfy the check for the second even if OK wrote nothing.
    open(iodpAll, 9, c.simplified);  // a metafile record: every page is another format
    showPage(c.page);
    d->Button1Click(nullptr);
    EXPECT_EQ(record.FileType, c.fileType);
    EXPECT_EQ(d->ModalResult, mrOk);
  }
}

TEST_F(Previews, TGANameAndDescriptionGoToTheirOwnFields) {
  record.TGAImageName = "name";
  record.TGADescription = "comment";
  open(iodpTGA, 11);
  // The captions are checked together with the texts, because a swap of the two fields would be
  // plain to see only where label and content disagree.
  EXPECT_EQ(d->Label64->Caption(), "Name:");
  EXPECT_EQ(d->Edit13->Text(), "name");
  EXPECT_EQ(d->Label65->Caption(), "Description:");
  EXPECT_EQ(d->Edit14->Text(), "comment");
  d->Edit13->SetText("new name");
  d->Edit14->SetText("new comment");
  check(d->CheckBox1, false);
  d->Button1Click(nullptr);
  EXPECT_EQ(record.TGAImageName, "new name");
  EXPECT_EQ(record.TGADescription, "new comment");
  EXPECT_FALSE(record.TGACompressed);
  EXPECT_EQ(record.FileType, 11);
}

TEST_F(Previews, ColourPanelsOfferTheResultsPaletteOrTheSystemDialog) {
  record.BitsPerSample = 4;
  open(iodpGIF, 2);
  d->answerColor = TColor(0x123456);
  d->Panel4Click(d->Panel4);
  // 4 bits per sample give 2 to the power 4 = 16 colours, the count handed to the palette picker.
  EXPECT_EQ(d->paletteAsks, (std::vector<int32_t>{16}));
  // Ticking transparency is what enables the panel for the transparent colour.
  check(d->CheckBox4, true);
  EXPECT_TRUE(d->Panel3->Enabled());
  d->answer = false;  // cancelled: the panel keeps its colour, which still becomes the value
  d->Panel3->SetColor(TColor(0x00FF00));
  d->Panel3Click(d->Panel3);
  d->Button1Click(nullptr);
  EXPECT_EQ(record.GIFBackground, IEColorToIERGB(TColor(0x123456)));
  EXPECT_TRUE(record.GIFTransparent);
  EXPECT_EQ(record.GIFTransparentColor, IEColorToIERGB(TColor(0x00FF00)));

  // A true-colour PNG result has no palette: the system's colour dialog.
  record.BitsPerSample = 8;
  // Three samples of 8 bits make the result true colour.
  record.SamplesPerPixel = 3;
  // open() makes a new scripted dialog, so its counters start at zero and its pickers answer yes
  // again, whatever the GIF part above left behind.
  open(iodpPNG, 8);
  d->Panel1Click(d->Panel1);
  EXPECT_EQ(d->systemAsks, 1);
  EXPECT_TRUE(d->paletteAsks.empty());
  d->Button1Click(nullptr);
  EXPECT_EQ(record.PNGBackground, IEColorToIERGB(d->answerColor));
}

}  // namespace
