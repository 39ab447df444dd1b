// The report-style list view on a QTreeWidget. The items keep their own state (caption,
// sub-items, check mark) and mirror it into the widget's rows; the user's check clicks come
// back through the widget's change signal.
#include <QHeaderView>
#include <QTreeWidget>
#include <algorithm>

#include "platform/controls/internal.h"
#include "platform/stdctrls.h"

namespace {
// The widget lays its rows out anew (every row, from the first) after each change of their number. A
// list filled row by row, with messages pumped after each row, would lay out the whole list once per
// row: quadratic in the rows. Here the layout waits for the next paint when the rows were laid out
// already since the last one, so that a list growing by thousands of rows is laid out once per frame
// the screen shows. Whatever asks where a row stands gets an up-to-date layout first.
class ListTree : public QTreeWidget {
 public:
  void doItemsLayout() override {
    // The widget asks for a layout from within its own layout too: a view without rows lays itself out
    // again as it sets its scroll bars. That one belongs to the layout under way; held back to the next
    // paint, it would make every paint of an empty list ask for another, without end.
    if (layingOut_) {
      QTreeWidget::doItemsLayout();
      return;
    }
    if (laidOut_ && !paintedSince_) {
      owed_ = true;
      viewport()->update();  // the paint that lays it out
      return;
    }
    layOut();
  }
  QRect visualRect(const QModelIndex& index) const override {
    // The view itself asks this for every changed row, to repaint it when it shows. A row the layout
    // has not reached is not shown yet (and the view would search all its rows for it): only the
    // callers from outside wait for the layout.
    if (owed_ && asking_ && !index.parent().isValid() && index.row() >= laidOutRows_) return QRect();
    if (owed_ && !asking_) const_cast<ListTree*>(this)->settle();
    return QTreeWidget::visualRect(index);
  }
  QModelIndex indexAt(const QPoint& p) const override {
    const_cast<ListTree*>(this)->settle();
    return QTreeWidget::indexAt(p);
  }
  void scrollTo(const QModelIndex& index, ScrollHint hint) override {
    settle();
    QTreeWidget::scrollTo(index, hint);
  }
  void settle() {
    if (owed_) layOut();
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    paintedSince_ = true;
    if (owed_) layOut();
    QTreeWidget::paintEvent(e);
  }
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override {
    asking_ = true;
    QTreeWidget::dataChanged(topLeft, bottomRight, roles);
    asking_ = false;
  }

 private:
  void layOut() {
    owed_ = false;
    laidOut_ = true;
    paintedSince_ = false;
    layingOut_ = true;
    QTreeWidget::doItemsLayout();
    layingOut_ = false;
    laidOutRows_ = topLevelItemCount();
  }
  bool laidOut_ = false, paintedSince_ = false, owed_ = false, asking_ = false, layingOut_ = false;
  int laidOutRows_ = 0;
};

QTreeWidget* treeOf(const TListView* v) { return static_cast<QTreeWidget*>(v->Widget()); }
QTreeWidgetItem* rowOf(void* row) { return static_cast<QTreeWidgetItem*>(row); }
constexpr Qt::Alignment kAlign[] = {Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignRight | Qt::AlignVCenter,
                                    Qt::AlignHCenter | Qt::AlignVCenter};  // by TAlignment
}  // namespace

// --- items ----------------------------------------------------------------------------------
TListItem::TListItem(TListItems* Owner) : owner_(Owner), subItems_(std::make_unique<TStringList>()) {
  subItems_->OnChange = [this](TObject*) { show(); };
}

TListItem::~TListItem() {
  subItems_->OnChange = nullptr;
  if (held_) {
    auto& held = owner_->held_;
    held.erase(std::find(held.begin(), held.end(), this));
  }
  delete rowOf(row_);
}

TListView* TListItem::ListView() const { return owner_->owner_; }

int TListItem::Index() const {
  const auto& v = owner_->items_;
  auto it = std::find(v.begin(), v.end(), this);
  return it == v.end() ? -1 : int(it - v.begin());
}

void TListItem::show() {
  QTreeWidgetItem* row = rowOf(row_);
  if (!row) return;
  if (owner_->updateCount_ > 0) {
    owner_->hold(this);
    return;
  }
  TListView* view = ListView();
  const bool was = view->updatingRow_;
  view->updatingRow_ = true;
  // Each change of a row in the widget reaches its model as a signal and makes the view lay itself out
  // anew; a row filled column by column would do that for every column of every step. Only what
  // differs from what the row shows goes to it.
  const int columns = std::max(1, view->Columns()->Count());
  static const std::string none;
  for (int c = 0; c < columns; ++c) {
    const std::string& text = c == 0 ? caption_ : c - 1 < subItems_->Count() ? subItems_->Get(c - 1) : none;
    QString q = QString::fromStdString(text);
    if (q != row->text(c)) row->setText(c, q);
  }
  if (!aligned_) {
    // Left is the view's own alignment: a row stores only the others, unless it held another before.
    for (int c = 0; c < view->Columns()->Count(); ++c) {
      const TAlignment a = view->Columns()->Items(c)->Alignment();
      if (a != taLeftJustify || row->data(c, Qt::TextAlignmentRole).isValid()) row->setTextAlignment(c, kAlign[a]);
    }
    aligned_ = true;
  }
  const int check = view->Checkboxes() ? (checked_ ? 2 : 1) : 0;
  if (check != shownCheck_) {
    if (check != 0) {
      row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
      row->setCheckState(0, checked_ ? Qt::Checked : Qt::Unchecked);
    } else {
      row->setFlags(row->flags() & ~Qt::ItemIsUserCheckable);
      row->setData(0, Qt::CheckStateRole, QVariant());
    }
    shownCheck_ = check;
  }
  view->updatingRow_ = was;
}

void TListItem::SetCaption(const std::string& v) {
  caption_ = v;
  show();
}

void TListItem::SetChecked(bool v) {
  if (v == checked_) return;
  checked_ = v;
  show();
  TListView* view = ListView();
  if (view->OnItemChecked) view->OnItemChecked(view, this);
}

bool TListItem::Selected() const { return row_ && rowOf(row_)->isSelected(); }

void TListItem::SetSelected(bool v) {
  if (!row_) return;
  QTreeWidget* tree = treeOf(ListView());
  if (v && !ListView()->MultiSelect()) {
    tree->setCurrentItem(rowOf(row_));
  }
  rowOf(row_)->setSelected(v);
}

void TListItem::SetImageIndex(int v) { imageIndex_ = v; }

void TListItem::Delete() {
  TListItems* items = owner_;
  items->Delete(Index());
}

// --- item list -----------------------------------------------------------------------------
TListItems::~TListItems() { Clear(); }

TListItem* TListItems::Item(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", Index));
  return items_[size_t(Index)];
}

TListItem* TListItems::Add() { return Insert(Count()); }

TListItem* TListItems::Insert(int Index) {
  Index = std::clamp(Index, 0, Count());
  auto* item = new TListItem(this);
  auto* row = new QTreeWidgetItem();
  item->row_ = row;
  items_.insert(items_.begin() + Index, item);
  if (updateCount_ > 0) {
    hold(item);
    return item;
  }
  // Filled before it joins the widget: the texts of a row outside a widget reach no view.
  item->show();
  const bool was = owner_->updatingRow_;
  owner_->updatingRow_ = true;
  treeOf(owner_)->insertTopLevelItem(Index, row);
  owner_->updatingRow_ = was;
  return item;
}

void TListItems::hold(TListItem* item) {
  if (item->held_) return;
  item->held_ = true;
  held_.push_back(item);
}

void TListItems::EndUpdate() {
  if (updateCount_ == 0 || --updateCount_ > 0) return;
  std::vector<TListItem*> held;
  held.swap(held_);
  size_t fresh = 0;  // items added meanwhile, whose rows are not in the widget yet
  for (TListItem* item : held) {
    item->held_ = false;
    item->show();
    if (!rowOf(item->row_)->treeWidget()) ++fresh;
  }
  if (fresh == 0) return;
  QTreeWidget* tree = treeOf(owner_);
  const bool was = owner_->updatingRow_;
  owner_->updatingRow_ = true;
  // Each insertion reaches the view as one change. New items usually end the list: then their rows
  // join it in one go; otherwise each goes to its place, in list order, so that every row before it
  // is in the widget already.
  const size_t n = items_.size();
  bool atEnd = fresh <= n;
  for (size_t i = n - fresh; atEnd && i < n; ++i) atEnd = !rowOf(items_[i]->row_)->treeWidget();
  if (atEnd) {
    QList<QTreeWidgetItem*> rows;
    rows.reserve(qsizetype(fresh));
    for (size_t i = n - fresh; i < n; ++i) rows.append(rowOf(items_[i]->row_));
    tree->insertTopLevelItems(int(n - fresh), rows);
  } else {
    for (size_t i = 0; i < n; ++i)
      if (!rowOf(items_[i]->row_)->treeWidget()) tree->insertTopLevelItem(int(i), rowOf(items_[i]->row_));
  }
  owner_->updatingRow_ = was;
}

void TListItems::Delete(int Index) {
  TListItem* item = Item(Index);
  items_.erase(items_.begin() + Index);
  const bool was = owner_->updatingRow_;
  owner_->updatingRow_ = true;
  delete item;  // removes its row from the widget
  owner_->updatingRow_ = was;
}

void TListItems::Clear() {
  const bool was = owner_->updatingRow_;
  owner_->updatingRow_ = true;
  for (TListItem* item : held_) item->held_ = false;
  held_.clear();
  // The widget lets go of all its rows at once (row by row, each removal would reach the view); the
  // rows of items added since BeginUpdate are not in it yet and go with their items.
  if (!items_.empty()) {
    for (TListItem* item : items_)
      if (item->row_ && rowOf(item->row_)->treeWidget()) item->row_ = nullptr;
    treeOf(owner_)->clear();
  }
  while (!items_.empty()) {
    TListItem* item = items_.back();
    items_.pop_back();
    delete item;
  }
  owner_->updatingRow_ = was;
}

// --- columns ---------------------------------------------------------------------------------
void TListColumn::SetCaption(const std::string& v) {
  caption_ = v;
  if (owner_) owner_->applyColumns();
}

void TListColumn::SetWidth(int v) {
  width_ = v;
  if (owner_) owner_->applyColumns();
}

void TListColumn::SetAlignment(TAlignment v) {
  alignment_ = v;
  if (owner_) owner_->applyColumns();
}

TListColumn* TListColumns::Items(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", Index));
  return columns_[size_t(Index)].get();
}

TListColumn* TListColumns::Add() {
  auto c = std::make_unique<TListColumn>();
  c->owner_ = owner_;
  c->index_ = Count();
  columns_.push_back(std::move(c));
  owner_->applyColumns();
  return columns_.back().get();
}

void TListColumns::Clear() {
  columns_.clear();
  owner_->applyColumns();
}

// --- view --------------------------------------------------------------------------------------
TListView::TListView(TComponent* AOwner)
    : WidgetControl(
          AOwner,
          [] {
            vep::detail::ensureQtApplication();
            return new ListTree();
          }(),
          DLGC_WANTARROWS | DLGC_WANTCHARS) {
  // The list view has OnClick and OnDblClick anywhere on it, rows or not.
  ControlStyle.Include(csClickEvents).Include(csDoubleClicks);
  SetBounds(0, 0, 250, 150);
  QTreeWidget* tree = treeOf(this);
  tree->setRootIsDecorated(false);
  tree->setItemsExpandable(false);
  tree->setUniformRowHeights(true);
  tree->setSelectionMode(QAbstractItemView::SingleSelection);
  tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree->header()->setStretchLastSection(false);
  applyColumns();
  QObject::connect(tree, &QTreeWidget::itemChanged, [this](QTreeWidgetItem* row, int column) {
    vep::detail::guarded([&] {
      if (!Alive() || updatingRow_ || column != 0 || !checkboxes_) return;
      TListItem* item = itemOfRow(row);
      if (!item) return;
      const bool now = row->checkState(0) == Qt::Checked;
      if (now == item->checked_) return;
      item->checked_ = now;
      item->shownCheck_ = now ? 2 : 1;
      if (OnItemChecked) OnItemChecked(this, item);
    });
  });
  QObject::connect(tree, &QTreeWidget::itemSelectionChanged, [this] {
    vep::detail::guarded([&] {
      if (Alive() && !updatingRow_ && OnChange) OnChange(this);
    });
  });
}

TListView::~TListView() {
  ComponentState.Include(csDestroying);
  items_.Clear();
}

void TListView::applyColumns() {
  QTreeWidget* tree = treeOf(this);
  const int n = std::max(1, columns_.Count());
  tree->setColumnCount(n);
  QStringList labels;
  for (int i = 0; i < columns_.Count(); ++i) labels << QString::fromStdString(columns_[i]->Caption());
  tree->setHeaderLabels(labels);
  for (int i = 0; i < columns_.Count(); ++i) {
    tree->setColumnWidth(i, columns_[i]->Width());
    if (QTreeWidgetItem* h = tree->headerItem()) h->setTextAlignment(i, kAlign[columns_[i]->Alignment()]);
  }
  for (TListItem* item : items_.items_) {
    item->aligned_ = false;
    item->show();
  }
}

TListItem* TListView::itemOfRow(void* row) const {
  for (TListItem* item : items_.items_)
    if (item->row_ == row) return item;
  return nullptr;
}

void TListView::SetCheckboxes(bool v) {
  if (v == checkboxes_) return;
  checkboxes_ = v;
  for (TListItem* item : items_.items_) item->show();
}

void TListView::SetMultiSelect(bool v) {
  multiSelect_ = v;
  treeOf(this)->setSelectionMode(v ? QAbstractItemView::ExtendedSelection
                                   : QAbstractItemView::SingleSelection);
}

TListItem* TListView::Selected() const {
  QTreeWidget* tree = treeOf(this);
  if (QTreeWidgetItem* cur = tree->currentItem(); cur && cur->isSelected())
    if (TListItem* item = itemOfRow(cur)) return item;
  for (TListItem* item : items_.items_)
    if (item->Selected()) return item;
  return nullptr;
}

void TListView::SetSelected(TListItem* Item) {
  QTreeWidget* tree = treeOf(this);
  tree->clearSelection();
  if (Item) Item->SetSelected(true);
}

int TListView::ItemIndex() const {
  TListItem* s = Selected();
  return s ? s->Index() : -1;
}

void TListView::SetItemIndex(int v) {
  if (v < 0 || v >= items_.Count())
    SetSelected(nullptr);
  else
    SetSelected(items_.Item(v));
}

int TListView::SelCount() const {
  int n = 0;
  for (TListItem* item : items_.items_) n += item->Selected() ? 1 : 0;
  return n;
}

THitTests TListView::GetHitTestInfoAt(int X, int Y) {
  QTreeWidget* tree = treeOf(this);
  if (!GetClientRect().Contains({X, Y})) {
    THitTests t;
    if (Y < 0) t.Include(htAbove);
    if (Y >= Height()) t.Include(htBelow);
    if (X < 0) t.Include(htToLeft);
    if (X >= Width()) t.Include(htToRight);
    return t;
  }
  const QPoint vp = tree->viewport()->mapFrom(tree, QPoint(X, Y));
  QTreeWidgetItem* row = tree->itemAt(vp);
  if (!row) return {htNowhere};
  const QRect r = tree->visualItemRect(row);
  // The check box sits at the start of the first column.
  if (checkboxes_ && vp.x() < r.left() + r.height() + 4) return {htOnItem, htOnStateIcon};
  return {htOnItem, htOnLabel};
}

TListItem* TListView::GetItemAt(int X, int Y) {
  QTreeWidget* tree = treeOf(this);
  return itemOfRow(tree->itemAt(tree->viewport()->mapFrom(tree, QPoint(X, Y))));
}
