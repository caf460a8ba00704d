// The scrolling list of the meeting interface: a QListView over a YListBoxStandardItemModel whose
// rows are real widgets (row containers) placed over the rows in view only. Containers of rows
// that leave the view are released and reused; row heights come from the containers and are
// cached in the delegate. The list box also carries the items' focus, selection and enabled state
// to their rows, keeps the rows in view steady when rows come or go above them, and reports when
// the list reaches its ends. GUI thread only.
#pragma once

#include <QItemSelection>
#include <QList>
#include <QListView>
#include <QMap>
#include <QSize>
#include <QTimer>

#include <atomic>

#include "kestro_process/source/ui/base/yitemdelegate.h"
#include "kestro_process/source/ui/base/ylistboxdataitem.h"
#include "kestro_process/source/ui/base/ylistboxmodel.h"
#include "kestro_process/source/ui/base/ylistboxuicontainer.h"

class VerticalScrollbar;

namespace kestro_native {

class AbstractYListBox : public QListView {
  Q_OBJECT

 public:
  explicit AbstractYListBox(QWidget* parent = nullptr);

 signals:
  void onOverTopFocus();
  void onOverBottomFocus();
  void sigYListBoxHitTop();
  void sigYListBoxHitBottom();
  void sigViewportRangeChanged(int aNewStartIndex, int aNewEndIndex);
  void sigStopScroll();

 public slots:
  virtual void onScrollValueChange(int value) = 0;
  virtual void onAddItem(int row, int count) = 0;
  virtual void onRemoveItem(QList<qint64> indexsRemoved) = 0;
  virtual void onNotifyChanged(NotifyBaseModel* sender, QString propertyChanged) = 0;
  virtual void onStopScroll() = 0;
  virtual void onClickedItem(qlonglong identify) = 0;
  virtual void onItemModelChanged() = 0;
  virtual void onScrollMousePressed() = 0;
  virtual void onScrollMouseRelease() = 0;
  virtual void onToBeRemoveItem(QList<qint64> indexsRemoved, bool aIsMove) = 0;

 protected slots:
  // Called by Qt's item view on a selection change.
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

 protected:
  virtual void onSelectionChanged(const QItemSelection& selected) = 0;
};

// Every list box of one item type shares one list id; different types differ.
int nextListBoxId();
template <class T>
int listIdFor() {
  static const int id = nextListBoxId();
  return id;
}

// The list box's code for every item type; YListBox<T> only types the model.
class YListBoxBase : public AbstractYListBox {
 public:
  static constexpr int kStopScrollMs = 200;

  YListBoxBase(QWidget* parent, const QSize& defaultRowSize, bool reuseRows, int listId);
  ~YListBoxBase() override;

  void setPrototype(YListBoxUIContainer* prototype);
  void setLayoutFrozen(bool frozen);
  void setEmitViewportRange(bool on) { emitViewportRange_ = on; }
  // Test seam: whether the list reports its viewport range (read by the panels' tests).
  bool emitsViewportRange() const { return emitViewportRange_; }
  void setLayoutWhenHidden(bool on) { layoutWhenHidden_ = on; }
  void setDeferHitWhileBarHeld(bool on);
  void scrollToBottom();
  void resetScroll();
  bool atBottom() const { return atBottom_; }

  // Read by the owners.
  VerticalScrollbar* overlayScrollBar() const { return overlay_; }
  const QMap<qint64, YListBoxUIContainer*>& visibleRows() const { return visibleRows_; }
  YListBoxUIContainer* rowOf(qint64 itemId) const { return visibleRows_.value(itemId, nullptr); }
  // Test seam: the list's id, its delegate, its spare containers, the row its layout keeps steady
  // and whether the scroll-stopped report is still to come (read by the list kit's tests and the
  // tests that wait for a list to settle).
  int listId() const { return listId_; }
  YItemDelegate* rowDelegate() const { return delegate_; }
  int freeRowCount() const { return freeRows_.size(); }
  int anchorRow() const { return anchorRow_; }
  bool stopScrollPending() const { return stopScrollTimer_.isActive(); }

  void onScrollValueChange(int value) override;
  void onAddItem(int row, int count) override;
  void onRemoveItem(QList<qint64> indexsRemoved) override;
  void onNotifyChanged(NotifyBaseModel* sender, QString propertyChanged) override;
  void onStopScroll() override;
  void onClickedItem(qlonglong identify) override;
  void onItemModelChanged() override;
  void onScrollMousePressed() override { barHeld_ = true; }
  void onScrollMouseRelease() override;
  void onToBeRemoveItem(QList<qint64> indexsRemoved, bool aIsMove) override;

 protected:
  void setModelBase(AbstractItemModel* model);
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void onSelectionChanged(const QItemSelection&) override {}
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void updateGeometries() override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  BaseYListBoxDataItem* itemOfRow(int row) const;
  YListBoxUIContainer* takeRow();
  void releaseRow(YListBoxUIContainer* row);
  void releaseRowsExcept(const QList<qint64>& keep);
  void setVisibleRow(qint64 id, YListBoxUIContainer* row);
  // Takes, binds and shows a container for the row; the caller places it.
  YListBoxUIContainer* bindNewRow(const QModelIndex& index, BaseYListBoxDataItem* item, QSize* size);
  // The row already showing `item` (its size in `size`), or a newly bound one; null when none can be had.
  YListBoxUIContainer* rowFor(const QModelIndex& index, BaseYListBoxDataItem* item, QSize* size);
  void placeRow(YListBoxUIContainer* row, const QRect& rect, qint64 id, const QModelIndex& index);
  void clearFocusExcept(IUIStateProperty* keep);
  int sumRowHeights(int count) const;
  void announceLayoutChange();
  void restartStopScrollTimer();

  YListBoxUIContainer* prototype_ = nullptr;
  YItemDelegate* delegate_ = nullptr;
  AbstractItemModel* model_ = nullptr;
  QMap<qint64, YListBoxUIContainer*> visibleRows_;
  QList<YListBoxUIContainer*> freeRows_;
  QTimer stopScrollTimer_;
  QList<qint64> pendingRemovals_;
  qint64 pendingRemovedRow_ = -1;
  VerticalScrollbar* overlay_ = nullptr;
  qint64 lastClickedId_ = -1;
  int anchorY_ = 0;
  int currentRow_ = -1;
  int lastScrollValue_ = 0;
  int anchorRow_ = -1;
  const int listId_;
  int scrollStep_ = 50;
  bool emitViewportRange_ = false;
  bool scrollingUp_ = false;
  bool layoutFromTop_ = false;
  bool contentEndsAbove_ = false;
  bool repositionExisting_ = false;
  bool inScrollToBottom_ = false;
  bool rightButtonPress_ = false;
  bool programmaticScroll_ = false;
  bool layoutFrozen_ = false;
  bool atBottom_ = false;
  bool pendingHitTop_ = false;
  bool pendingHitBottom_ = false;
  bool deferHitWhileBarHeld_ = false;
  bool barHeld_ = false;
  bool keyNavigation_ = false;
  bool layoutWhenHidden_ = false;
  const bool reuseRows_;
  int layoutDepth_ = 0;
};

template <class T>
class YListBox : public YListBoxBase {
 public:
  YListBox(QWidget* parent, const QSize& defaultRowSize, bool reuseRows)
      : YListBoxBase(parent, defaultRowSize, reuseRows, listIdFor<T>()) {}

  // The list box shows the model; the owner keeps it.
  void setItemModel(YListBoxStandardItemModel<T>* model) {
    if (!model) return;
    setModelBase(model);
  }
};

}  // namespace kestro_native
