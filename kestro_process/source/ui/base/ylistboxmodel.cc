/*
 * Registers the row-list type for queued signals and reads item pointers back out of rows.
 */
#include "kestro_process/source/ui/base/ylistboxmodel.h"

namespace kestro_native {

AbstractItemModel::AbstractItemModel(QObject* parent) : QStandardItemModel(parent) {
  // Row lists also travel through queued connections.
  qRegisterMetaType<QList<qint64>>("QList<qint64>");
}

void* AbstractItemModel::itemPointer(const QModelIndex& index) {
  if (!index.isValid()) return nullptr;
  QVariant value = index.data(ItemPointerRole);
  if (value.userType() == QMetaType::VoidStar) return value.value<void*>();
  // A row without the role gives an invalid QVariant, which fails to convert and so ends as null.
  if (!value.convert(QMetaType::VoidStar)) return nullptr;
  return value.value<void*>();
}

BaseYListBoxDataItem* AbstractItemModel::dataItem(const QModelIndex& index) {
  // Relies on rows storing the base pointer, since void* keeps no type.
  return static_cast<BaseYListBoxDataItem*>(itemPointer(index));
}

}  // namespace kestro_native
