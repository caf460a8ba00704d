// The list boxes' row delegate: paints nothing (row containers are the visible rows) and tells
// the view each row's size from what its container reported when it was last laid out.
#pragma once

#include <QItemDelegate>
#include <QMap>
#include <QSize>

namespace kestro_native {

class YItemDelegate : public QItemDelegate {
  Q_OBJECT

 public:
  explicit YItemDelegate(QObject* parent = nullptr) : QItemDelegate(parent) {}

  void setDefaultSize(int width, int height) { defaultSize_ = QSize(width, height); }
  // Records the size of an item's row; a changed size announces a size-hint change of the row.
  void setRowSize(qint64 itemId, const QSize& size, const QModelIndex& index);
  void clearRowSizes() { rowSizes_.clear(); }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  QMap<qint64, QSize> rowSizes_;
  QSize defaultSize_{0, 0};
};

}  // namespace kestro_native
