/*
 * Answers the view's size questions from a map of item id to last measured size, falling back to
 * the default size for an invalid index, a missing item or a row not yet measured.
 */
#include "kestro_process/source/ui/base/yitemdelegate.h"

#include "kestro_process/source/ui/base/ylistboxmodel.h"

namespace kestro_native {

void YItemDelegate::setRowSize(qint64 itemId, const QSize& size, const QModelIndex& index) {
  auto it = rowSizes_.constFind(itemId);
  // An unchanged size stays silent, or every placing of a row would announce a change.
  if (it != rowSizes_.constEnd() && it.value() == size) return;
  if (index.row() >= 0) emit sizeHintChanged(index);
  rowSizes_.insert(itemId, size);
}

QSize YItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  if (!index.isValid()) return defaultSize_;
  BaseYListBoxDataItem* item = AbstractItemModel::dataItem(index);
  if (!item) return defaultSize_;
  return rowSizes_.value(item->itemId(), defaultSize_);
}

void YItemDelegate::paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const {}

}  // namespace kestro_native
