// The list view on screen: it paints when something changed and then waits, and a list filled row by
// row is laid out at its paints rather than at each row.
#include <gtest/gtest.h>

#include <QEvent>
#include <QEventLoop>
#include <QHeaderView>
#include <QObject>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>

#include <string>

#include "platform/forms.h"
#include "platform/stdctrls.h"

namespace {

// Counts the paints of the list's rows and of its header.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QTreeWidget* tree) {
    tree->viewport()->installEventFilter(this);
    tree->header()->viewport()->installEventFilter(this);
  }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Waits in the event loop as the program does between the user's actions.
void idle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

class ListViewOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    form.SetBounds(0, 0, 600, 400);
    list = new TListView(&form);
    list->SetBoundsRect({0, 0, 500, 300});
    list->SetParent(&form);
    list->SetCheckboxes(true);
    for (const char* caption : {"Name", "Dir", "Size"}) list->Columns()->Add()->SetCaption(caption);
    tree = static_cast<QTreeWidget*>(list->Widget());
  }
  void addRows(int n) {
    for (int i = 0; i < n; ++i) {
      TListItem* item = list->Items()->Add();
      item->SetCaption("picture_" + std::to_string(i) + ".jpg");
      item->SubItems()->Add("/photos");
      item->SubItems()->Add("1.5 Ko");
    }
  }
  // The paints of an idle list over a short wait, once the list has shown what it holds.
  int idlePaints() {
    idle(200);
    PaintCounter counter(tree);
    idle(200);
    return counter.paints;
  }
  TForm form{nullptr};
  TListView* list = nullptr;
  QTreeWidget* tree = nullptr;
};

// Empty (as the window starts, and after a scan that found nothing), one row or thousands: once shown,
// the list paints no more until something changes; a change paints it again, and it settles again.
TEST_F(ListViewOnScreen, AnIdleListPaintsOnlyAfterAChange) {
  form.Show();
  for (const int rows : {0, 1, 3000, 0}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    list->Items()->Clear();
    addRows(rows);
    ASSERT_EQ(tree->topLevelItemCount(), rows);
    EXPECT_EQ(idlePaints(), 0);
    PaintCounter counter(tree);
    list->Items()->Add()->SetCaption("one more.jpg");
    idle(200);
    EXPECT_GT(counter.paints, 0) << "a change is shown";
    EXPECT_EQ(idlePaints(), 0) << "after a change";
  }
}

// Filled row by row with messages pumped after each row, the list lays its rows out once per paint,
// not once per row (each layout walks every row: once per row, a long list took quadratic time). Each
// layout of a list that grows past its height moves the scroll bar's range.
TEST_F(ListViewOnScreen, AListFilledRowByRowIsLaidOutAtItsPaints) {
  form.Show();
  idle(100);
  constexpr int kRows = 3000;
  int layouts = 0;
  QObject::connect(tree->verticalScrollBar(), &QScrollBar::rangeChanged, [&] { ++layouts; });
  PaintCounter counter(tree);
  for (int i = 0; i < kRows; ++i) {
    addRows(1);
    Application->ProcessMessages();
  }
  // Whatever asks where a row stands meanwhile gets the rows laid out first.
  const QRect last = tree->visualItemRect(tree->topLevelItem(kRows - 1));
  EXPECT_EQ(last.top() - tree->visualItemRect(tree->topLevelItem(0)).top(), (kRows - 1) * last.height());
  EXPECT_GT(layouts, 0);
  EXPECT_LE(layouts, counter.paints + 2);
  EXPECT_LT(layouts, kRows / 10);
}

}  // namespace
