/*
 * Drives YListBox through a real model and a small row widget, and checks which rows get a
 * container, where they stand and when containers are reused. Tests built on ListFixture start
 * from a list 200 pixels high that is already shown and laid out, then scroll, change the model or
 * send input. TestRow containers are made from a prototype and report to one shared RowLog, so
 * creation, release and destruction can be counted from outside. Items belong to the tests, while
 * the model and the list refer to them by pointer and by item id.
 */
#include "kestro_process/source/ui/base/ylistbox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

#include "kestro_process/source/ui/kit/uiwidgetregistry.h"
#include "orlix_call_process/source/ui/control/verticalscrollbar.h"

namespace kestro_native {
namespace {

// The height lives in the item, so a test can change it and have the bound row measured again
// through TestRow::bindRow.
class RowItem : public BaseYListBoxDataItem {
 public:
  explicit RowItem(int height) : height(height) {}
  int height;
};

// Counters shared by a prototype and all the rows created from it. The rows hold a plain pointer
// to the log, so it has to outlive them.
struct RowLog {
  int created = 0;
  int released = 0;
  int stopped = 0;
  int destroyed = 0;
};

class TestRow : public YListBoxUIContainer {
 public:
  explicit TestRow(RowLog* log) : log_(log) {}
  ~TestRow() override { ++log_->destroyed; }
  // Called on the prototype to get a fresh container. Handing on the same log keeps the counts of
  // all rows in one place.
  YListBoxUIContainer* createRow() override {
    ++log_->created;
    return new TestRow(log_);
  }
  QSize bindRow(const QModelIndex& index) override {
    bound = AbstractItemModel::itemAt<RowItem>(index);
    // A hidden item, or an index without an item, still gets a row one pixel high. The returned
    // size is what the list lays the row out with, so the fixed size has to be set before size()
    // is read.
    const int h = bound && bound->isRowVisible() ? bound->height : 1;
    setFixedSize(rowWidth(), h);
    return size();
  }
  void releaseContent() override {
    // A released row may wait in the pool after its item is gone, so it must not keep the pointer.
    bound = nullptr;
    ++log_->released;
  }
  void onScrollStopped() override { ++log_->stopped; }
  void showFocus() override { focusShown = true; }
  void hideFocus() override { focusShown = false; }
  void showSelected() override { selectedShown = true; }
  void hideSelected() override { selectedShown = false; }

  RowItem* bound = nullptr;
  bool focusShown = false;
  bool selectedShown = false;

 private:
  RowLog* log_;
};

// A second item type, needed only to get a list id that differs from the one of RowItem lists.
class OtherItem : public BaseYListBoxDataItem {};

struct ListFixture {
  // The defaults give 20 rows of 50 pixels, 1000 pixels of content in a view of 200, so scroll
  // values run from 0 to 800.
  explicit ListFixture(bool reuse = true, int count = 20, int rowHeight = 50)
      : prototype(&log), list(nullptr, QSize(100, rowHeight), reuse) {
    list.resize(100, 200);
    list.setPrototype(&prototype);
    for (int i = 0; i < count; ++i) items.push_back(std::make_unique<RowItem>(rowHeight));
    QList<RowItem*> batch;
    for (auto& item : items) batch << item.get();
    model.addItems(batch);
    list.setItemModel(&model);
    list.show();
    QApplication::processEvents();
  }
  RowItem* item(int row) { return model.items().at(row); }
  // Rows that have a container, in row order.
  QList<int> placedRows() {
    // The keys are item ids in no useful order, so they are turned into row numbers and sorted
    // before a comparison.
    QList<int> out;
    for (qint64 id : list.visibleRows().keys()) out << model.rowOfId(id);
    std::sort(out.begin(), out.end());
    return out;
  }
  TestRow* rowWidget(int row) { return static_cast<TestRow*>(list.rowOf(item(row)->itemId())); }
  void scrollTo(int value) {
    list.verticalScrollBar()->setValue(value);
    QApplication::processEvents();
  }

  // Declaration order matters: members are destroyed in reverse, so the list goes first, then the
  // model, the items, the prototype and last the log that the row destructors write to.
  RowLog log;
  TestRow prototype;
  std::vector<std::unique_ptr<RowItem>> items;
  YListBoxStandardItemModel<RowItem> model;
  YListBox<RowItem> list;
};

TEST(ListBoxTest, EmptyModelHasNoRowsAndHiddenBar) {
  RowLog log;
  TestRow prototype(&log);
  YListBox<RowItem> list(nullptr, QSize(100, 50), true);
  list.resize(100, 200);
  list.setPrototype(&prototype);
  YListBoxStandardItemModel<RowItem> model;
  list.setItemModel(&model);
  list.show();
  QApplication::processEvents();
  EXPECT_TRUE(list.visibleRows().isEmpty());
  EXPECT_EQ(list.anchorRow(), -1);
  EXPECT_FALSE(list.overlayScrollBar()->isVisible());
  RowItem first(50);
  model.addItem(&first);
  // No events are processed between the insertion and this check, so the list has to lay the new
  // row out within addItem.
  ASSERT_EQ(list.visibleRows().size(), 1);
  EXPECT_EQ(list.rowOf(first.itemId())->geometry(), QRect(0, 0, 100, 50));
  model.removeItem(&first);
  EXPECT_TRUE(list.visibleRows().isEmpty());
  // With reuse on, the container of the removed row goes to the pool instead of being deleted.
  EXPECT_EQ(list.freeRowCount(), 1);
}

TEST(ListBoxTest, OnlyRowsInViewHaveContainersAndScrollingReusesThem) {
  ListFixture f;
  EXPECT_EQ(f.placedRows(), (QList<int>{0, 1, 2, 3}));
  // Four rows of 50 fill the 200 pixels exactly. Row 4 would begin at 200, just outside, and gets
  // no container.
  for (int r = 0; r < 4; ++r) EXPECT_EQ(f.rowWidget(r)->geometry(), QRect(0, r * 50, 100, 50)) << r;
  const int createdBefore = f.log.created;
  TestRow* rowTwo = f.rowWidget(2);
  f.scrollTo(120);  // rows 2..6 in view, row 2 from y -20
  EXPECT_EQ(f.placedRows(), (QList<int>{2, 3, 4, 5, 6}));
  EXPECT_EQ(f.rowWidget(2), rowTwo);  // moved, not rebound
  EXPECT_EQ(f.rowWidget(2)->y(), -20);
  // The view covers content 120 to 320. Row 6 begins at 6 * 50 = 300, so it stands at 300 - 120 =
  // 180 and is cut off at the bottom.
  EXPECT_EQ(f.rowWidget(6)->y(), 180);
  EXPECT_LE(f.log.created - createdBefore, 3);  // rows 0 and 1 were recycled for 4..6
  f.scrollTo(40);  // scrolling up: bottom-up from the last row in view
  EXPECT_EQ(f.placedRows(), (QList<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(f.rowWidget(1)->y(), 10);
  EXPECT_EQ(f.rowWidget(0)->y(), -40);
  // Every bound row shows the item of its own row.
  for (int r : f.placedRows()) EXPECT_EQ(f.rowWidget(r)->bound, f.item(r));
}

TEST(ListBoxTest, InsertingAboveTheViewKeepsTheRowsInPlace) {
  ListFixture f;
  f.scrollTo(100);
  ASSERT_EQ(f.rowWidget(2)->y(), 0);
  // The item is kept by pointer because its row number becomes 3 after the insertion, when item(2)
  // would be another item.
  RowItem* shown = f.item(2);
  RowItem above(50);
  f.model.insertItem(0, &above);
  QApplication::processEvents();
  EXPECT_EQ(f.list.rowOf(shown->itemId())->y(), 0);
  // The 50 pixels added above are added to the scroll value, 100 + 50, which leaves the rows on
  // screen where they were.
  EXPECT_EQ(f.list.verticalScrollBar()->value(), 150);
  // Inserting at the end does not move the rows in view.
  RowItem below(50);
  f.model.addItem(&below);
  QApplication::processEvents();
  EXPECT_EQ(f.list.rowOf(shown->itemId())->y(), 0);
}

TEST(ListBoxTest, RemovingOneRowAboveTheViewKeepsItSteady) {
  ListFixture f;
  f.scrollTo(150);
  RowItem* shown = f.item(3);
  ASSERT_EQ(f.list.rowOf(shown->itemId())->y(), 0);
  f.model.removeItem(f.item(0));
  QApplication::processEvents();
  EXPECT_EQ(f.list.rowOf(shown->itemId())->y(), 0);
  // The reverse of an insertion: 50 pixels vanish above the view, so the value drops from 150 to
  // 100.
  EXPECT_EQ(f.list.verticalScrollBar()->value(), 100);
}

TEST(ListBoxTest, PropertyTokensChangeTheLookAndEmptyTokenRemeasures) {
  ListFixture f;
  RowItem* item = f.item(1);
  item->setFocusState(true, true);
  EXPECT_TRUE(f.rowWidget(1)->focusShown);
  // Focused but not highlighted: the item keeps the focus while the row takes its focus look away.
  item->setFocusState(true, false);
  EXPECT_FALSE(f.rowWidget(1)->focusShown);
  item->setSelected(true, false);
  EXPECT_TRUE(f.rowWidget(1)->selectedShown);
  item->setDisabled(true);
  EXPECT_FALSE(f.rowWidget(1)->isEnabled());
  item->setDisabled(false);
  EXPECT_TRUE(f.rowWidget(1)->isEnabled());

  item->height = 80;
  // An empty token names no single property, so the row is bound and measured again. Row 2 then
  // moves from 100 to 50 + 80 = 130.
  item->notifyChanged(QString());
  EXPECT_EQ(f.rowWidget(1)->height(), 80);
  EXPECT_EQ(f.rowWidget(2)->y(), 130);
  EXPECT_EQ(f.list.rowDelegate()->sizeHint(QStyleOptionViewItem(), f.model.index(1, 0)), QSize(100, 80));
  // A hidden item shrinks to one pixel.
  item->setRowVisible(false, true);
  EXPECT_EQ(f.rowWidget(1)->height(), 1);
  EXPECT_EQ(f.rowWidget(2)->y(), 51);
}

TEST(ListBoxTest, ClickMakesTheRowCurrentAndFocusedWithoutFrame) {
  ListFixture f;
  // Item 0 gets the focus first, so the test can see the click on row 2 take it away.
  f.item(0)->setFocusState(true, true);
  QTest::mouseClick(f.rowWidget(2), Qt::LeftButton);
  EXPECT_EQ(f.list.currentIndex().row(), 2);
  EXPECT_TRUE(f.item(2)->isFocused());
  EXPECT_FALSE(f.item(2)->isFocusHighlighted());
  EXPECT_FALSE(f.item(0)->isFocused());
  QSignalSpy clicks(f.rowWidget(3), &YListBoxUIContainer::onClicked);
  QTest::mouseClick(f.rowWidget(3), Qt::RightButton);
  EXPECT_TRUE(clicks.isEmpty());
  EXPECT_FALSE(f.item(3)->isFocused());
}

TEST(ListBoxTest, KeyboardSkipsHiddenRowsAndReportsTheEnds) {
  ListFixture f(true, 4);
  f.list.activateWindow();
  QApplication::setActiveWindow(&f.list);
  f.list.setFocus();
  QApplication::processEvents();
  // Key events are handled by the list only when it has the focus, which some platforms do not
  // grant to a test window.
  if (QApplication::focusWidget() != &f.list) GTEST_SKIP() << "no keyboard focus on this platform";
  f.item(2)->setRowVisible(false, true);
  f.list.setCurrentIndex(f.model.index(1, 0));
  EXPECT_TRUE(f.item(1)->isFocused());
  QTest::keyClick(&f.list, Qt::Key_Down);
  EXPECT_EQ(f.list.currentIndex().row(), 3);  // row 2 is hidden
  EXPECT_TRUE(f.item(3)->isFocused());
  // Focus moved by a key is highlighted, unlike focus moved by a click.
  EXPECT_TRUE(f.item(3)->isFocusHighlighted());
  EXPECT_FALSE(f.item(1)->isFocused());
  QSignalSpy top(&f.list, &AbstractYListBox::onOverTopFocus);
  f.list.setCurrentIndex(f.model.index(0, 0));
  QTest::keyClick(&f.list, Qt::Key_Up);
  EXPECT_EQ(top.size(), 1);
  QTest::keyClick(&f.list, Qt::Key_End);
  EXPECT_EQ(f.list.currentIndex().row(), 3);
  EXPECT_TRUE(f.list.atBottom());
  QTest::keyClick(&f.list, Qt::Key_Home);
  EXPECT_EQ(f.list.currentIndex().row(), 0);
}

TEST(ListBoxTest, FrozenLayoutDoesNothingAndUnfreezingLaysOutOnce) {
  ListFixture f;
  f.list.setEmitViewportRange(true);
  QSignalSpy ranges(&f.list, &AbstractYListBox::sigViewportRangeChanged);
  f.list.setLayoutFrozen(true);
  RowItem extra(50);
  f.model.insertItem(0, &extra);
  f.list.onItemModelChanged();
  EXPECT_TRUE(ranges.isEmpty());
  // Freezing twice and unfreezing once is enough to get a layout: the freeze is a flag, not a
  // count.
  f.list.setLayoutFrozen(true);
  f.list.setLayoutFrozen(false);
  ASSERT_EQ(ranges.size(), 1);
  // The row inserted above kept the rows in view in place: they are now rows 1 to 5.
  EXPECT_EQ(ranges[0].at(0).toInt(), 1);
  EXPECT_EQ(ranges[0].at(1).toInt(), 5);
}

TEST(ListBoxTest, WithoutReuseRowsLeavingTheViewAreDestroyed) {
  ListFixture f(false);
  const int created = f.log.created;
  f.scrollTo(400);
  // Rows are deleted through deferred deletion, which processEvents does not deliver here, so it
  // is flushed by hand before the destructor count is read.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(f.list.freeRowCount(), 0);
  // Scroll 400 shows rows from 8 on, so none of the first four rows stays and each needs a
  // replacement.
  EXPECT_GE(f.log.destroyed, 4);
  EXPECT_GE(f.log.created - created, 4);
}

TEST(ListBoxTest, EdgeRowsAndStopScroll) {
  RowLog log;
  TestRow prototype(&log);
  YListBox<RowItem> list(nullptr, QSize(100, 50), true);
  list.resize(100, 200);
  list.setPrototype(&prototype);
  YListBoxStandardItemModel<RowItem> model;
  RowItem head(50), body(50), tail(50);
  head.setRowKind(BaseYListBoxDataItem::kHeadRow);
  tail.setRowKind(BaseYListBoxDataItem::kTailRow);
  model.addItems({&head, &body, &tail});
  // The spies are attached before the model, because the first layout may already report both
  // ends: 150 pixels of content fit into 200.
  QSignalSpy top(&list, &AbstractYListBox::sigYListBoxHitTop);
  QSignalSpy bottom(&list, &AbstractYListBox::sigYListBoxHitBottom);
  QSignalSpy stopped(&list, &AbstractYListBox::sigStopScroll);
  list.setItemModel(&model);
  list.show();
  QApplication::processEvents();
  EXPECT_GE(top.size(), 1);
  EXPECT_GE(bottom.size(), 1);
  EXPECT_TRUE(list.stopScrollPending());
  ASSERT_TRUE(stopped.wait(2000));
  // Each of the three rows in view has been told once that scrolling stopped.
  EXPECT_EQ(log.stopped, 3);
  EXPECT_FALSE(list.stopScrollPending());
}

TEST(ListBoxTest, ListIdsPerItemTypeAndPoolsFreedWithTheList) {
  YListBox<RowItem> a(nullptr, QSize(10, 10), true);
  YListBox<RowItem> b(nullptr, QSize(10, 10), true);
  YListBox<OtherItem> c(nullptr, QSize(10, 10), true);
  EXPECT_EQ(a.listId(), b.listId());
  EXPECT_NE(a.listId(), c.listId());
  auto* registry = UiWidgetRegistry::instance();
  registry->recycle(UiWidgetRegistry::RowKind::label, new QWidget, a.listId());
  ASSERT_EQ(registry->idleCount(UiWidgetRegistry::RowKind::label, a.listId()), 1);
  {
    YListBox<RowItem> gone(nullptr, QSize(10, 10), true);
  }
  // The inner list shares its id with a and b. Its destruction empties the pool of that id even
  // though those two lists still exist.
  EXPECT_EQ(registry->idleCount(UiWidgetRegistry::RowKind::label, a.listId()), 0);
}

}  // namespace
}  // namespace kestro_native
