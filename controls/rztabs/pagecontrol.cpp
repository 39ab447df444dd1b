// The page control: its pages, the binding of tab index and page, page switching with the
// focus hand-over, keyboard page cycling and the page-coloured front card.
#include <algorithm>
#include <mutex>

#include "controls/RzTabs.h"
#include "platform/forms.h"

TRzPageControl::TRzPageControl(TComponent* AOwner) : TRzCustomTabControl(AOwner) {
  // Form streams name their pages' class; the first page control makes it known.
  static std::once_flag sheetRegistered;
  std::call_once(sheetRegistered, [] { RegisterClass<TRzTabSheet>("TRzTabSheet"); });
  ControlStyle.Exclude(csAcceptsControls).Include(csOpaque);
  SetHeight(150);
}

TRzPageControl::~TRzPageControl() {
  BeginDestroy();
  // The pages belong to the form; they only stop pointing here.
  for (TRzTabSheet* page : pages_) page->pageControl_ = nullptr;
  pages_.clear();
  // The default page can outlive this control, so it must not go on notifying it.
  if (activePageDefault_) activePageDefault_->RemoveFreeNotification(this);
}

void TRzPageControl::CreateParams(TCreateParams& Params) {
  TRzCustomTabControl::CreateParams(Params);
  // Keeps the control's own painting out of its child windows, such as the pages.
  Params.Style |= WS_CLIPCHILDREN;
}

// ---------------------------------------------------------------------------------------------
// Pages.

TRzTabSheet* TRzPageControl::Pages(int Index) const {
  // Raises an error for a bad index, whereas SetActivePageIndex takes one to mean no selection.
  if (Index < 0 || Index >= PageCount()) throw EListError(Format("List index out of bounds (%d)", Index));
  return pages_[size_t(Index)];
}

int TRzPageControl::GetActivePageIndex() const { return activePage_ ? activePage_->PageIndex() : -1; }

void TRzPageControl::SetActivePageIndex(int Index) {
  if (Index < 0 || Index >= PageCount())
    SetTabIndex(-1);
  else
    SetActivePage(pages_[size_t(Index)]);
}

void TRzPageControl::SetActivePageDefault(TRzTabSheet* Page) {
  if (Page == activePageDefault_) return;
  // The notification lets Notification clear the pointer when the page is freed; the old page's
  // request is withdrawn so that just the current default is watched.
  if (activePageDefault_) activePageDefault_->RemoveFreeNotification(this);
  activePageDefault_ = Page;
  if (Page) Page->FreeNotification(this);
}

void TRzPageControl::Notification(TComponent* AComponent, TOperation Operation) {
  TRzCustomTabControl::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == activePageDefault_) activePageDefault_ = nullptr;
}

TRzTabSheet* TRzPageControl::PageOfTab(int TabIndex) const {
  // Tab and page indexes differ as soon as a page's tab is hidden: with pages A, B and C and B
  // hidden, tab 1 belongs to C.
  if (TabIndex < 0) return nullptr;
  for (TRzTabSheet* page : pages_)
    if (page->VisibleTabIndex() == TabIndex) return page;
  return nullptr;
}

TRzTabSheet* TRzPageControl::NextPage(TRzTabSheet* FromPage, bool GoForward, bool VisibleTabsOnly) const {
  const int n = PageCount();
  if (n == 0) return nullptr;
  const auto it = std::find(pages_.begin(), pages_.end(), FromPage);
  // For a page not in the list the start is chosen so that the first step lands on page 0 going
  // forward and on the last page going backward.
  const int start = it != pages_.end() ? int(it - pages_.begin()) : (GoForward ? n - 1 : 0);
  int i = start;
  do {
    i = GoForward ? (i + 1) % n : (i + n - 1) % n;
    // The starting page itself is tried last, so a sole page with a visible tab is returned as its
    // own successor. The result is null when no page qualifies.
    if (!VisibleTabsOnly || pages_[size_t(i)]->TabVisible()) return pages_[size_t(i)];
  } while (i != start);
  return nullptr;
}

void TRzPageControl::CyclePage(bool GoForward) {
  if (TRzTabSheet* page = NextPage(activePage_, GoForward, true)) SetActivePage(page);
}

void TRzPageControl::AttachPage(TRzTabSheet* Page) {
  HandleNeeded();
  pages_.push_back(Page);
  // Set before the layout, which asks the page for its tab data as part of this control.
  Page->pageControl_ = this;
  RequestLayout();
}

void TRzPageControl::DetachPage(TRzTabSheet* Page) {
  // The page is deactivated while it is still in the list and still points here. Its tab goes with
  // the layout after the removal, and the back pointer is cleared last.
  if (Page == activePage_) SetActivePage(nullptr);
  std::erase(pages_, Page);
  RequestLayout();
  Page->pageControl_ = nullptr;
}

void TRzPageControl::HideAllTabs() {
  // Works on a copy of the list, so the loop stays valid if a call changes pages_.
  for (TRzTabSheet* page : std::vector<TRzTabSheet*>(pages_)) page->SetTabVisible(false);
}

void TRzPageControl::ShowAllTabs() {
  for (TRzTabSheet* page : std::vector<TRzTabSheet*>(pages_)) page->SetTabVisible(true);
}

// ---------------------------------------------------------------------------------------------
// Switching pages.

void TRzPageControl::switchToPage(TRzTabSheet* Page) {
  // The focus travels in stages: from a control on the old page to that page, then to the new
  // page, and finally to the new page's first control. The new page is shown before the old one is
  // hidden, and activePage_ keeps naming the old page until both are done.
  if (Page == activePage_) return;
  TCustomForm* form = GetParentForm(this);
  // The focus leaves the controls that are about to disappear.
  if (form && activePage_ && form->ActiveControl() && activePage_->ContainsControl(form->ActiveControl()))
    form->SetActiveControl(activePage_);
  if (Page) {
    Page->BringToFront();
    Page->showPage(true);
    if (HandleAllocated() && !Page->HandleAllocated()) Page->HandleNeeded();
    if (form && activePage_ && form->ActiveControl() == activePage_)
      form->SetActiveControl(Page->CanFocus() ? static_cast<TWinControl*>(Page) : this);
  }
  if (TRzTabSheet* old = activePage_) {
    old->showPage(false);
    // Gives back the old page's window; the HandleNeeded call above creates it again when the page
    // is next shown.
    if (saveResources_ && !designing()) old->DestroyHandle();
  }
  activePage_ = Page;
  if (form && Page && form->ActiveControl() == Page) Page->SelectFirst();
}

void TRzPageControl::SetActivePage(TRzTabSheet* Page) {
  // Only a page of this control can be shown here; one of another control, or of none, is
  // ignored (a page of none would otherwise select this control's first tab).
  if (Page && Page->pageControl_ != this) return;
  // The page is shown only by the switch itself, so a switch that OnChanging refuses
  // leaves the active page the only one showing.
  if (loadingOrReading()) {
    activePage_ = Page;
    return;
  }
  // A page with a hidden tab has no tab index and gives -1. DoChanging finds pages by tab index
  // alone, so such a page is switched to directly here.
  const int t = Page ? Page->VisibleTabIndex() : -1;
  if (t < 0) {
    switchToPage(Page);
    DoPageChange();
  }
  SetTabIndex(t);
}

void TRzPageControl::DoChanging(int NewIndex, bool& AllowChange) {
  if (!loadingGuard_) TRzCustomTabControl::DoChanging(NewIndex, AllowChange);
  // The page follows the tab only after the change has been allowed. During loading the inherited
  // call is skipped, so the flag passed in decides.
  if (AllowChange) switchToPage(PageOfTab(NewIndex));
}

void TRzPageControl::DoChange() {
  if (!loadingGuard_) TRzCustomTabControl::DoChange();
}

void TRzPageControl::DoPageChange() {
  if (!loadingGuard_) TRzCustomTabControl::DoPageChange();
}

void TRzPageControl::CloseActiveTab() {
  if (!activePage_) return;
  // Read before the page is deleted, as its tab goes with it. Closing tab 2 selects tab 1; closing
  // tab 0 selects the tab that moves up to 0.
  const int t = TabIndex();
  delete activePage_;  // the page takes itself out of the control
  SetTabIndex(t > 0 ? t - 1 : t);
}

void TRzPageControl::MoveActiveTab(int NewIndex) {
  if (!activePage_) return;
  // Pages with hidden tabs have no tab, so the drop tab's own page gives the new position.
  if (TRzTabSheet* target = PageOfTab(NewIndex)) activePage_->SetPageIndex(target->PageIndex());
}

void TRzPageControl::RequestLayout() {
  TRzTabDataList* tabs = Tabs();
  // Tabs are rebuilt from the pages in page order, leaving out pages with hidden tabs. Indexes can
  // shift by this, so the selection is matched to the active page again: if it had tab 2 and an
  // earlier tab was hidden, tab 1 is selected, and switchToPage returns at once because the page
  // is the same.
  tabs->Clear();
  for (TRzTabSheet* page : pages_) {
    if (!page->TabVisible()) continue;
    auto* tab = new TRzTabData;
    tab->Assign(page);
    tabs->Add(tab);
  }
  if (activePage_) {
    const int t = activePage_->VisibleTabIndex();
    if (t >= 0 && t != TabIndex())
      SetTabIndex(t);
    else if (t < 0)
      SetTabIndex(-1);
  }
  TRzCustomTabControl::RequestLayout();
}

void TRzPageControl::Loaded() {
  TRzCustomTabControl::Loaded();
  // While this is up, the inherited change handling is skipped, so restoring the page after
  // loading is not reported as a change. The guard lowers it on an exception too.
  loadingGuard_ = true;
  struct Guard {
    bool& flag;
    ~Guard() { flag = false; }
  } guard{loadingGuard_};
  measureAndPlaceTabs();
  SetTabIndex(-1);
  TRzTabSheet* page = activePage_;
  // The default page takes precedence over the page that was active on loading, which is hidden
  // first.
  if (activePageDefault_ && activePageDefault_ != page) {
    if (page) page->showPage(false);
    page = activePageDefault_;
  }
  // switchToPage returns early for the page that is already active, so the pointer is cleared to
  // make the final SetActivePage really show the page.
  activePage_ = nullptr;
  RequestLayout();
  SetActivePage(page);
}

void TRzPageControl::SetSaveResources(bool Value) {
  if (Value == saveResources_) return;
  saveResources_ = Value;
  // Inactive pages give up their windows at once. Switching the option off needs no work, since
  // switchToPage creates a missing window when it shows a page.
  if (Value && !designing())
    for (TRzTabSheet* page : pages_)
      if (page != activePage_) page->DestroyHandle();
}

// ---------------------------------------------------------------------------------------------
// Keys, colours, focus.

void TRzPageControl::CMDialogKey(TMessage& Message) {
  TRzCustomTabControl::CMDialogKey(Message);
  // GetKeyState is negative while a key is down, so this goes on only for Ctrl+Tab that the
  // inherited handler left alone. Shift reverses the direction, and the focus must lie inside this
  // control.
  if (Message.Result != 0 || Message.WParam != VK_TAB || GetKeyState(VK_CONTROL) >= 0) return;
  TCustomForm* form = GetParentForm(this);
  if (!form || !form->ActiveControl() || !ContainsControl(form->ActiveControl())) return;
  CyclePage(GetKeyState(VK_SHIFT) >= 0);
  Message.Result = 1;
}

void TRzPageControl::CMColorChanged(TMessage& Message) {
  if (!UseColoredTabs())
    for (TRzTabSheet* page : pages_) page->SetColor(Color());
  TRzCustomTabControl::CMColorChanged(Message);
}

void TRzPageControl::SetUseColoredTabs(bool v) {
  TRzCustomTabControl::SetUseColoredTabs(v);
  // Pages may still have colours of their own, so the colour message is sent to make them take the
  // control's colour again.
  if (Parent() && !UseColoredTabs()) Perform(CM_COLORCHANGED, 0, 0);
}

void TRzPageControl::DoPaintCardBackground(TCanvas* Canvas, int Row, const TRect& Rect, bool& Handled) {
  TRzCustomTabControl::DoPaintCardBackground(Canvas, Row, Rect, Handled);
  // Only the front card shows the active page, so the cards of rows behind it are left to the
  // normal painting.
  if (Handled || Row != 0 || TabIndex() < 0 || !activePage_) return;
  Canvas->Brush()->SetStyle(bsSolid);
  Canvas->Brush()->SetColor(activePage_->Color());
  Canvas->FillRect(Rect);
  Handled = true;
}

void TRzPageControl::WMSetFocus(TMessage& Message) {
  TRzCustomTabControl::WMSetFocus(Message);
  // Without a tab to show the focus, the page's first control takes it.
  if (!activePage_ || activePage_->TabVisible()) return;
  for (int i = 0; i < activePage_->ControlCount(); ++i) {
    auto* child = dynamic_cast<TWinControl*>(activePage_->Controls(i));
    if (child && child->CanFocus()) {
      child->SetFocus();
      return;
    }
  }
}
