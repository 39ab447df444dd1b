#pragma once
// RzTabs: the page control and its tab sheets.
// This is the least the renamer's window needs (pages, tab captions, the active page); the full tab
// control with its shapes, colours, scrolling and region cache replaces it under the same names.
#include <string>
#include <vector>

#include "platform/controls.h"
#include "platform/stdctrls.h"

class TRzPageControl;

class TRzTabSheet : public TCustomControl {
 public:
  explicit TRzTabSheet(TComponent* AOwner);
  ~TRzTabSheet() override;
  TRzPageControl* PageControl() const { return pageControl_; }
  // Moves the sheet into a page control (nullptr takes it out).
  void SetPageControl(TRzPageControl* Value);
  int PageIndex() const;
  int ImageIndex = -1;
  void SetText(const std::string& v) override;

 private:
  friend class TRzPageControl;
  TRzPageControl* pageControl_ = nullptr;
};

class TRzPageControl : public TCustomControl {
 public:
  static constexpr int kTabHeight = 20;

  explicit TRzPageControl(TComponent* AOwner);
  ~TRzPageControl() override;
  int PageCount() const { return int(pages_.size()); }
  TRzTabSheet* Pages(int Index) const { return pages_.at(size_t(Index)); }
  int ActivePageIndex() const { return activeIndex_; }
  // Shows page Index and hides the others; an index outside the pages shows none.
  void SetActivePageIndex(int Index);
  TRzTabSheet* ActivePage() const;
  // The tab under a client point, -1 when none.
  int TabAt(int X, int Y);
  TCustomImageList* Images = nullptr;
  TNotifyEvent OnChange;
  void AdjustClientRect(TRect& Rect) override;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;

 private:
  friend class TRzTabSheet;
  void insertPage(TRzTabSheet* Page);
  void removePage(TRzTabSheet* Page);
  std::vector<TRect> tabRects();
  std::vector<TRzTabSheet*> pages_;
  int activeIndex_ = -1;
};
