// The I/O component's parameters dialog: made, filled from the component,
// shown modally and released.
#include <cmath>
#include <memory>

#include "imaging/io/iopreviews.h"
#include "imaging/view/varadivview.h"

bool TVaradIvIO::viewDoPreviews(TIODialogPages Pages) {
  if (!CheckBitmap(0)) return false;
  const TIEPixelFormat format = IEBitmap->GetPixelFormat();
  if (format != ie24RGB && format != ie1g) IEBitmap->SetPixelFormat(ie24RGB);

  // The dialog shows the component's bitmap without owning it: it lets go of
  // it before it goes, however the dialog ends.
  struct Release {
    void operator()(TfIOPreviews* Form) const {
      Form->VaradIv1->SetExternalBitmap(nullptr);
      delete Form;
    }
  };
  std::unique_ptr<TfIOPreviews, Release> dialog(new TfIOPreviews(this));
  dialog->DefaultLockPreview = (PreviewsParams & ioppDefaultLockPreview) != 0;
  dialog->Button4->SetVisible((PreviewsParams & ioppApplyButton) != 0);
  dialog->Params = Params;
  dialog->BWConversion = BWConversion;
  dialog->Simplified = SimplifiedParamsDialogs;
  if (SimplifiedParamsDialogs) {
    const int ppi = Screen->PixelsPerInch();
    // 1.2708333, the factor the dialog has always been sized by (61/48 cut to
    // seven places): 121 pixels at 96 dots per inch, where 61/48 gives 122.
    dialog->PageControl1->SetHeight(int(std::trunc(ppi * 1.2708333)));
    dialog->SetHeight(int(std::trunc(ppi * 3.75)));
  }
  dialog->DialogsMeasureUnit = DialogsMeasureUnit;
  dialog->SetLanguage(MsgLanguage);
  dialog->SetFont(PreviewFont());
  dialog->VaradIv1->SetExternalBitmap(IEBitmap);

  bool accepted = false;
  if (dialog->SetPages(Pages)) {
    if (OnIOPreview) OnIOPreview(this, dialog.get());
    accepted = dialog->ShowModal() == mrOk;
  }
  dialog.reset();
  Update();
  return accepted;
}
