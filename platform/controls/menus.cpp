// Popup menus on Qt menus.
#include "platform/menus.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QPixmap>

#include <algorithm>

#include "platform/controls/internal.h"
#include "platform/stdctrls.h"

namespace vep::testing {
// When set, Popup calls this in place of building and showing a QMenu, after OnPopup has run; no
// item is clicked on its behalf.
std::function<void(TPopupMenu* Menu, TPoint At)> PopupHook;
}

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}

// Children are deleted before the item leaves its own parent, so neither list keeps a pointer to a
// dead item, whichever side is destroyed first.
TMenuItem::~TMenuItem() {
  BeginDestroy();
  Clear();
  if (parent_) parent_->Remove(this);
}

void TMenuItem::Click() {
  if (Enabled && OnClick) OnClick(this);
}

void TMenuItem::Add(TMenuItem* Item) { Insert(Count(), Item); }

void TMenuItem::Insert(int Index, TMenuItem* Item) {
  if (!Item) return;
  // Leaving the old parent comes before the clamp because that parent may be this one: moving the
  // first of 3 items to index 3 leaves 2, so the index becomes 2, the new end.
  if (Item->parent_) Item->parent_->Remove(Item);
  Index = std::clamp(Index, 0, Count());
  items_.insert(items_.begin() + Index, Item);
  Item->parent_ = this;
}

// Only detaches: the item stays alive without a parent. An item that is not in this list is left
// untouched.
void TMenuItem::Remove(TMenuItem* Item) {
  auto it = std::find(items_.begin(), items_.end(), Item);
  if (it == items_.end()) return;
  items_.erase(it);
  Item->parent_ = nullptr;
}

void TMenuItem::Delete(int Index) {
  if (Index < 0 || Index >= Count()) throw EListError(Format("Menu index out of bounds (%d)", Index));
  delete items_[size_t(Index)];  // its destructor takes it out of the list
}

// The loop ends because each deleted child removes itself from items_ through parent_.
void TMenuItem::Clear() {
  while (!items_.empty()) delete items_.back();
}

int TMenuItem::IndexOf(const TMenuItem* Item) const {
  auto it = std::find(items_.begin(), items_.end(), Item);
  return it == items_.end() ? -1 : int(it - items_.begin());
}

// The root item has no caption of its own to show; its children are the menu's top level.
TPopupMenu::TPopupMenu(TComponent* AOwner) : TComponent(AOwner), items_(std::make_unique<TMenuItem>(nullptr)) {}

TPopupMenu::~TPopupMenu() = default;

namespace {
// The menu shows the glyph over its own background: the pixels of the transparent colour are left out.
QImage iconImage(const TBitmap& glyph) {
  QImage img(glyph.Width(), glyph.Height(), QImage::Format_ARGB32);
  const COLORREF key = ColorToRGB(glyph.TransparentColor());
  for (int y = 0; y < glyph.Height(); ++y)
    for (int x = 0; x < glyph.Width(); ++x) {
      const COLORREF v = glyph.GetPixelColor(x, y) & 0xFFFFFF;
      img.setPixel(x, y, qRgba(GetRValue(v), GetGValue(v), GetBValue(v), glyph.Transparent() && v == key ? 0 : 255));
    }
  return img;
}

// Recurses into submenus; only leaf entries reach map, since separators and submenu titles cannot
// be chosen. A hidden item takes its whole subtree with it.
void fill(QMenu& menu, TMenuItem* parent, TCustomImageList* images, std::vector<std::pair<QAction*, TMenuItem*>>& map) {
  for (int i = 0; i < parent->Count(); ++i) {
    TMenuItem* item = parent->Items(i);
    if (!item->Visible) continue;
    if (item->IsLine()) {
      menu.addSeparator();
      continue;
    }
    QString caption = QString::fromStdString(item->Caption());
    if (item->Count() > 0) {
      QMenu* sub = menu.addMenu(caption);
      sub->setEnabled(item->Enabled);
      fill(*sub, item, images, map);
      continue;
    }
    QAction* a = menu.addAction(caption);
    a->setEnabled(item->Enabled);
    // Must precede setChecked, which has no effect on an action that is not checkable.
    a->setCheckable(item->Checked);
    a->setChecked(item->Checked);
    if (images && item->ImageIndex >= 0 && item->ImageIndex < images->Count()) {
      TBitmap glyph;
      if (images->GetBitmap(item->ImageIndex, &glyph)) a->setIcon(QIcon(QPixmap::fromImage(iconImage(glyph))));
    }
    map.emplace_back(a, item);
  }
}
}  // namespace

void TPopupMenu::Popup(int X, int Y) {
  // Runs before the items are read, so a handler can still change them for this showing.
  if (OnPopup) OnPopup(this);
  if (vep::testing::PopupHook) {
    vep::testing::PopupHook(this, {X, Y});
    return;
  }
  vep::detail::ensureQtApplication();
  QMenu menu;
  std::vector<std::pair<QAction*, TMenuItem*>> map;
  fill(menu, items_.get(), Images, map);
  QPoint at(X, Y);
  if (Alignment != paLeft) {
    const int width = menu.sizeHint().width();
    // With X = 300 and a width of 120, paRight starts the menu at 180, and the remaining alignment
    // at 240, centred on X.
    at.rx() -= Alignment == paRight ? width : width / 2;
  }
  // Blocks until the menu closes. A dismissed menu yields null, which matches no entry, so nothing
  // is clicked.
  QAction* chosen = menu.exec(at);
  for (const auto& [action, item] : map)
    if (action == chosen) item->Click();
}
