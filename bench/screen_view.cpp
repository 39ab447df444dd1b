// The benchmarks' full-HD view on a form (the toolkit program's only).
#include "bench/pictures.h"
#include "imaging/view/varadivview.h"
#include "platform/forms.h"

namespace vep::bench {

TVaradIvView* screenView(TForm& form) {
  form.SetBounds(0, 0, 1920, 1080);
  auto* view = new TVaradIvView(&form);
  view->SetParent(&form);
  view->SetBorderStyle(bsNone);
  view->SetScrollBars(ssNone);
  view->SetBounds(0, 0, 1920, 1080);
  view->HandleNeeded();
  view->SetLegacyBitmap(false);
  return view;
}

}  // namespace vep::bench
