// A page of the page control and the source of its tab.
#include <algorithm>

#include "controls/RzTabs.h"
#include "controls/rzcommon/property_setter.h"
#include "platform/forms.h"

// Implements a page that fills its page control and supplies the values of its tab. The order of
// pages lives in the control's pages_ list, which the sheet searches and rearranges directly.
// Changes that affect the tab end in PageChanged, which asks the control for a new layout and does
// nothing while the sheet has no control. Joining and leaving a control go through AttachPage and
// DetachPage.
TRzTabSheet::TRzTabSheet(TComponent* AOwner) : TCustomControl(AOwner) {
  showPage(false);
  ControlStyle.Include(csAcceptsControls).Include(csOpaque).Include(csNoDesignVisible);
  SetAlign(alClient);
  TCustomControl::SetColor(clBtnFace);
}

TRzTabSheet::~TRzTabSheet() {
  BeginDestroy();
  // The page control stops showing the page and lays its tabs out again.
  if (pageControl_) pageControl_->DetachPage(this);
}

void TRzTabSheet::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  // With these styles Windows would redraw the whole window whenever its width or height changed.
  Params.WindowClassStyle &= ~(CS_HREDRAW | CS_VREDRAW);
}

void TRzTabSheet::SetPageControl(TRzPageControl* Value) {
  if (Value == pageControl_) return;
  if (pageControl_) pageControl_->DetachPage(this);
  SetParent(Value);
  if (Value) Value->AttachPage(this);
}

// Counts pages with hidden tabs too, unlike VisibleTabIndex; -1 means the page is in no control.
int TRzTabSheet::GetPageIndex() const {
  if (!pageControl_) return -1;
  const auto& pages = pageControl_->pages_;
  const auto it = std::find(pages.begin(), pages.end(), this);
  return it == pages.end() ? -1 : int(it - pages.begin());
}

void TRzTabSheet::SetPageIndex(int Value) {
  if (!pageControl_) return;
  auto& pages = pageControl_->pages_;
  const int last = int(pages.size()) - 1;
  if (Value < 0 || Value > last) throw ERzTabControlError(Format(sRzPageIndexOutOfRange, Value, last));
  const int old = GetPageIndex();
  // Value is the final position, counted after the removal: moving A to 2 in A, B, C, D leaves B,
  // C, D and then gives B, C, A, D.
  pages.erase(pages.begin() + old);
  pages.insert(pages.begin() + Value, this);
  PageChanged();
  pageControl_->DoTabOrderChange(old, Value);
}

int TRzTabSheet::VisibleTabIndex() const {
  if (!tabVisible_) return -1;
  if (!pageControl_) return 0;
  // Only visible tabs before this one count: if the second of three pages has a hidden tab, the
  // third gets 1, though its page index is 2.
  int index = 0;
  for (const TRzTabSheet* page : pageControl_->pages_) {
    if (page == this) break;
    if (page->tabVisible_) ++index;
  }
  return index;
}

void TRzTabSheet::PageChanged() {
  if (pageControl_) pageControl_->RequestLayout();
}

#define RZ_SHEET_SETTER(Setter, Type, field) RZ_PROPERTY_SETTER(TRzTabSheet, Setter, Type, field, PageChanged())
RZ_SHEET_SETTER(SetDisabledIndex, TImageIndex, disabledIndex_)
RZ_SHEET_SETTER(SetImageIndex, TImageIndex, imageIndex_)
RZ_SHEET_SETTER(SetTabEnabled, bool, tabEnabled_)
RZ_SHEET_SETTER(SetTabVisible, bool, tabVisible_)
#undef RZ_SHEET_SETTER

void TRzTabSheet::SetColor(TColor v) {
  // Setting the present colour again returns here, so it never switches coloured tabs on.
  if (v == Color()) return;
  // A page coloured apart from its control is what coloured tabs are for.
  if (pageControl_ && !pageControl_->UseColoredTabs() && v != pageControl_->Color())
    pageControl_->SetUseColoredTabs(true);
  TCustomControl::SetColor(v);
  PageChanged();
}

void TRzTabSheet::SetVisible(bool) { throw ERzTabControlError(sRzHidePageError); }

// Fills the same fields that TRzTabData::Assign copies between records; a field added to one
// belongs in the other.
void TRzTabSheet::AssignTo(TRzTabData& Dest) const {
  Dest.Caption = const_cast<TRzTabSheet*>(this)->GetText();
  Dest.Color = Color();
  Dest.Enabled = tabEnabled_;
  Dest.Visible = tabVisible_;
  Dest.Hint = Hint();
  Dest.ImageIndex = imageIndex_;
  Dest.DisabledIndex = disabledIndex_;
}

void TRzTabSheet::CMTextChanged(TMessage& Message) {
  TCustomControl::CMTextChanged(Message);
  PageChanged();
}

void TRzTabSheet::CMShowingChanged(TMessage& Message) {
  TCustomControl::CMShowingChanged(Message);
  // A failing handler must not stop the page switch that showed or hid the page.
  try {
    if (Showing()) {
      if (OnShow) OnShow(this);
    } else if (OnHide) {
      OnHide(this);
    }
  } catch (const std::exception& e) {
    Application->HandleException(this, e);
  } catch (...) {
    Application->HandleException(this, Exception("Unknown exception"));
  }
}

// A result of 1 tells Windows the background is erased. Paint covers the whole area itself, so
// erasing first would only add flicker.
void TRzTabSheet::WMEraseBkgnd(TMessage& Message) { Message.Result = 1; }

void TRzTabSheet::Paint() {
  const TRect r(0, 0, Width(), Height());
  // A handler must set this to true to keep its drawing; otherwise the fill below paints over it.
  bool handled = false;
  if (OnPaintBackground) OnPaintBackground(this, Canvas(), r, handled);
  if (handled) return;
  Canvas()->Brush()->SetStyle(bsSolid);
  Canvas()->Brush()->SetColor(Color());
  Canvas()->FillRect(r);
}
