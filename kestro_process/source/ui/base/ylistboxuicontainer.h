// The base of every list row widget. The list box binds a container to the item of one row,
// places it over the row's place in the viewport and releases it when the row leaves the view.
#pragma once

#include <QModelIndex>
#include <QSize>
#include <QWidget>

#include <limits>

namespace kestro_native {

class BaseYListBoxDataItem;

class YListBoxUIContainer : public QWidget {
  Q_OBJECT

 public:
  static constexpr qint64 kUnbound = std::numeric_limits<qint64>::max();

  explicit YListBoxUIContainer(QWidget* parent = nullptr);

  void setItemId(qint64 id) { itemId_ = id; }
  qint64 itemId() const { return itemId_; }
  void setListId(int id) { listId_ = id; }
  int listId() const { return listId_; }
  int rowWidth() const { return rowWidth_; }

  // After every layout pass that placed the row.
  virtual void onLayoutRow() {}
  // The row is released: it forgets its item.
  virtual void resetRow() { itemId_ = kUnbound; }
  // 200 ms after the last layout: scrolling has stopped.
  virtual void onScrollStopped() {}
  // A new, parentless row of the same kind, configured like this one.
  virtual YListBoxUIContainer* createRow() = 0;
  // Shows the item of `index` (its pointer under ItemPointerRole), sizes the row and returns the
  // size; an item that is not shown gives rowWidth x 1 with the content hidden.
  virtual QSize bindRow(const QModelIndex& index) = 0;
  virtual void onItemPropertyChanged(BaseYListBoxDataItem* item, const QString& property) {
    (void)item;
    (void)property;
  }
  // Gives the content widgets back to their pool and detaches them.
  virtual void releaseContent() = 0;
  // The content widget shown now, or null.
  virtual QWidget* contentWidget() const { return nullptr; }
  virtual void setRowWidth(int width) { rowWidth_ = width; }
  virtual void showFocus() {}
  virtual void hideFocus() {}
  virtual void setDisabledState(bool disabled) { QWidget::setDisabled(disabled); }
  virtual void setEnabledState(bool enabled) { QWidget::setEnabled(enabled); }
  virtual void showSelected() {}
  virtual void hideSelected() {}

 signals:
  void onClicked(qlonglong itemId);

 protected:
  // The size of a row whose item is not shown: rowWidth x 1, with `content` (may be null) hidden.
  QSize collapseRow(QWidget* content);
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int rowWidth_ = -1;
  qint64 itemId_ = kUnbound;
  int listId_ = 0;
};

}  // namespace kestro_native
