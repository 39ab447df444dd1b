// The component's parameters dialog shown modally offscreen: the user is a
// script that runs once the dialog is active.
#include <functional>

#include "tests/imaging/io/iopreviews/fixtures.h"

namespace {

using namespace vep::test::previews;

class ComponentDialog : public ::testing::Test {
 protected:
  // Opens the dialog of the component over its picture; User plays the user.
  bool run(TIODialogPages pages, const std::function<void(TfIOPreviews&)>& user) {
    // DoPreviews hands the finished form to this handler before activation, which is the moment to
    // install the script. The inner lambda keeps a reference to user, which is valid only until
    // run returns, so io's dialog has to be opened through run.
    io.OnIOPreview = [&](TObject* sender, TObject* form) {
      EXPECT_EQ(sender, &io);
      auto* dialog = dynamic_cast<TfIOPreviews*>(form);
      ASSERT_NE(dialog, nullptr);
      dialog->OnActivate = [dialog, &user](TObject*) { user(*dialog); };
    };
    return io.DoPreviews(pages);
  }
  // Declared before io and therefore destroyed after it, because io is attached to this bitmap by
  // a raw pointer.
  std::unique_ptr<TIEBitmap> picture = makePicture();
  TVaradIvIO io{nullptr};
  void SetUp() override { io.AttachIEBitmap(picture.get()); }
};

TEST_F(ComponentDialog, OkWritesTheActivePageCancelNothingApplyKeepsItOpen) {
  // Type 3 makes the dialog start on the JPEG page, where Edit22 holds the quality.
  io.Params->FileType = 3;
  io.Params->JPEGQuality = 80;
  io.SimplifiedParamsDialogs = false;
  io.PreviewsParams = ioppApplyButton;
  const bool accepted = run(iodpAll, [](TfIOPreviews& d) {
    EXPECT_TRUE(d.Button4->Visible());
    EXPECT_FALSE(d.chkLockPreview->Checked());
    d.Edit22->SetText("42");
    d.Button4->Click();  // Apply
    EXPECT_EQ(d.ModalResult, mrNone);
    EXPECT_EQ(d.Params->JPEGQuality, 42);
    // Typed after Apply, so the 43 expected at the end can have come only through OK, and the 42
    // only through Apply.
    d.Edit22->SetText("43");
    d.Button1->Click();  // OK
  });
  EXPECT_TRUE(accepted);
  EXPECT_EQ(io.Params->JPEGQuality, 43);
  EXPECT_EQ(io.Params->FileType, 3);
  EXPECT_EQ(io.IEBitmap, picture.get()) << "the component's picture stays its own";

  io.PreviewsParams = 0;
  const bool cancelled = run(iodpJPEG, [](TfIOPreviews& d) {
    EXPECT_FALSE(d.Button4->Visible());
    d.Edit22->SetText("10");
    // Cancel: the 10 typed above must not reach the record, which keeps 43.
    d.Button2->Click();
  });
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(io.Params->JPEGQuality, 43);

  // Nothing to show: no dialog.
  io.Params->FileType = 9;
  // Type 9 has no parameter page, so iodpAuto finds nothing to offer and DoPreviews returns false
  // without running the script.
  bool shown = false;
  EXPECT_FALSE(run(iodpAuto, [&](TfIOPreviews&) { shown = true; }));
  EXPECT_FALSE(shown);
}

TEST_F(ComponentDialog, SimplifiedDialogIsSizedByTheScreensResolution) {
  io.Params->FileType = 1;
  io.PreviewsParams = ioppDefaultLockPreview;
  run(iodpAll, [](TfIOPreviews& d) {
    // The product is 121.9999968, so truncating gives 121 where rounding would give 122.
    EXPECT_EQ(d.PageControl1->Height(), 121) << "Trunc(96 x 1.2708333)";
    EXPECT_EQ(d.Height(), 360) << "Trunc(96 x 3.75)";
    EXPECT_EQ(d.chkLockPreview->Top(), 301);
    EXPECT_TRUE(d.chkLockPreview->Checked());
    EXPECT_FALSE(d.Button3->Enabled());
    EXPECT_EQ(d.ActivePageKind(), ioppgTIFFSimple);
    d.Button2->Click();
  });
}

TEST_F(ComponentDialog, AHandlerCanTakeTheDialogsPlace) {
  bool shown = false;
  // A handler that sets handled makes DoPreviews return true without building the dialog, so the
  // script does not run.
  io.OnDoPreviews = [](TObject*, bool& handled) { handled = true; };
  EXPECT_TRUE(run(iodpAll, [&](TfIOPreviews&) { shown = true; }));
  EXPECT_FALSE(shown);
  io.OnDoPreviews = nullptr;
  io.AttachIEBitmap(nullptr);
  TVaradIvIO bare(nullptr);
  bare.AttachIEBitmap(nullptr);
  EXPECT_FALSE(bare.DoPreviews(iodpAll)) << "no picture, no dialog";
}

}  // namespace
