#pragma once
// Popup menus.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/classes.h"
#include "platform/controls.h"

class TCustomImageList;
class TPopupMenu;

// A menu item; a caption of "-" makes a separator. Items own their sub-items.
class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* AOwner);
  ~TMenuItem() override;
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& v) { caption_ = v; }
  std::string Hint;
  int ImageIndex = -1;
  bool Enabled = true;
  bool Visible = true;
  bool Checked = false;
  bool IsLine() const { return caption_ == "-"; }
  TNotifyEvent OnClick;
  // Runs OnClick when the item is enabled.
  virtual void Click();

  int Count() const { return int(items_.size()); }
  TMenuItem* Items(int Index) const { return items_.at(size_t(Index)); }
  TMenuItem* operator[](int Index) const { return Items(Index); }
  void Add(TMenuItem* Item);
  void Insert(int Index, TMenuItem* Item);
  // Takes the item out without freeing it.
  void Remove(TMenuItem* Item);
  // Frees the item at Index.
  void Delete(int Index);
  void Clear();
  int IndexOf(const TMenuItem* Item) const;
  TMenuItem* Parent() const { return parent_; }

 private:
  std::string caption_;
  std::vector<TMenuItem*> items_;
  TMenuItem* parent_ = nullptr;
};

// Which side of the menu lies at the pop-up point's x.
enum TPopupAlignment { paLeft, paRight, paCenter };

class TPopupMenu : public TComponent {
 public:
  explicit TPopupMenu(TComponent* AOwner);
  ~TPopupMenu() override;
  TMenuItem* Items() const { return items_.get(); }
  TCustomImageList* Images = nullptr;
  bool AutoPopup = true;
  // The control the menu was last shown for.
  TComponent* PopupComponent = nullptr;
  TNotifyEvent OnPopup;
  TPopupAlignment Alignment = paLeft;
  // Runs OnPopup, then shows the menu at a screen point (its top edge at Y, the
  // side that Alignment names at X) and runs the chosen item's Click.
  virtual void Popup(int X, int Y);

 private:
  std::unique_ptr<TMenuItem> items_;
};

namespace vep::testing {
// When set, TPopupMenu::Popup calls it (after OnPopup) instead of showing the menu.
extern std::function<void(TPopupMenu* Menu, TPoint At)> PopupHook;
}  // namespace vep::testing
