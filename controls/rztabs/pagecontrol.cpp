// The page control: a row of tabs over the active sheet.
#include <algorithm>

#include "controls/RzTabs.h"
#include "platform/graphics.h"

TRzTabSheet::TRzTabSheet(TComponent* AOwner) : TCustomControl(AOwner) {
  SetAlign(alClient);
  SetColor(clBtnFace);
}

TRzTabSheet::~TRzTabSheet() {
  BeginDestroy();
  if (pageControl_) pageControl_->removePage(this);
}

void TRzTabSheet::SetPageControl(TRzPageControl* Value) {
  if (pageControl_ == Value) return;
  if (pageControl_) pageControl_->removePage(this);
  pageControl_ = Value;
  if (Value) Value->insertPage(this);
  SetParent(Value);
}

int TRzTabSheet::PageIndex() const {
  if (!pageControl_) return -1;
  const auto& p = pageControl_->pages_;
  return int(std::find(p.begin(), p.end(), this) - p.begin());
}

void TRzTabSheet::SetText(const std::string& v) {
  TCustomControl::SetText(v);
  if (pageControl_) pageControl_->Invalidate();
}

TRzPageControl::TRzPageControl(TComponent* AOwner) : TCustomControl(AOwner) { SetColor(clBtnFace); }

TRzPageControl::~TRzPageControl() {
  BeginDestroy();
  for (TRzTabSheet* page : pages_) page->pageControl_ = nullptr;
}

void TRzPageControl::insertPage(TRzTabSheet* Page) {
  pages_.push_back(Page);
  Page->SetVisible(int(pages_.size()) - 1 == activeIndex_);
  if (activeIndex_ < 0) SetActivePageIndex(0);
  Invalidate();
}

void TRzPageControl::removePage(TRzTabSheet* Page) {
  auto it = std::find(pages_.begin(), pages_.end(), Page);
  if (it == pages_.end()) return;
  const int index = int(it - pages_.begin());
  pages_.erase(it);
  if (Destroying()) return;
  if (index == activeIndex_)
    SetActivePageIndex(std::min(index, PageCount() - 1));
  else if (index < activeIndex_)
    --activeIndex_;
  Invalidate();
}

void TRzPageControl::SetActivePageIndex(int Index) {
  if (Index < 0 || Index >= PageCount()) Index = -1;
  activeIndex_ = Index;
  for (int i = 0; i < PageCount(); ++i) pages_[size_t(i)]->SetVisible(i == Index);
  Invalidate();
  if (OnChange) OnChange(this);
}

TRzTabSheet* TRzPageControl::ActivePage() const {
  // While the control is being destroyed its sheets leave without moving the index.
  return activeIndex_ >= 0 && activeIndex_ < PageCount() ? pages_[size_t(activeIndex_)] : nullptr;
}

void TRzPageControl::AdjustClientRect(TRect& Rect) {
  Rect.Top += kTabHeight;
  Rect.Left += 2;
  Rect.Right -= 2;
  Rect.Bottom -= 2;
}

std::vector<TRect> TRzPageControl::tabRects() {
  std::vector<TRect> rects;
  int x = 2;
  for (TRzTabSheet* page : pages_) {
    const int w = Canvas()->TextWidth(page->GetText()) + 16 + (Images && page->ImageIndex >= 0 ? Images->Width() + 4 : 0);
    rects.push_back({x, 0, x + w, kTabHeight});
    x += w;
  }
  return rects;
}

int TRzPageControl::TabAt(int X, int Y) {
  const std::vector<TRect> rects = tabRects();
  for (size_t i = 0; i < rects.size(); ++i)
    if (X >= rects[i].Left && X < rects[i].Right && Y >= rects[i].Top && Y < rects[i].Bottom) return int(i);
  return -1;
}

void TRzPageControl::Paint() {
  TCanvas* c = Canvas();
  c->Brush()->SetColor(Color());
  c->FillRect(ClientRect());
  c->Pen()->SetColor(clBtnShadow);
  c->Rectangle(0, kTabHeight - 1, Width(), Height());
  const std::vector<TRect> rects = tabRects();
  for (size_t i = 0; i < rects.size(); ++i) {
    TRect r = rects[i];
    if (int(i) != activeIndex_) r.Top += 2;
    c->Brush()->SetColor(int(i) == activeIndex_ ? clBtnFace : clBtnShadow);
    c->Rectangle(r);
    int x = r.Left + 8;
    if (Images && pages_[i]->ImageIndex >= 0) {
      Images->Draw(c, x, r.Top + 2, pages_[i]->ImageIndex);
      x += Images->Width() + 4;
    }
    c->Brush()->SetStyle(bsClear);
    c->TextOut(x, r.Top + 3, pages_[i]->GetText());
  }
}

void TRzPageControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  const int tab = TabAt(X, Y);
  if (tab >= 0 && tab != activeIndex_) SetActivePageIndex(tab);
}
