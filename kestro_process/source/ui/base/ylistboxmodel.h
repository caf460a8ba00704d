// The item model of the list boxes: one row per data item holding only the item's pointer under
// ItemPointerRole, an id registry in row order beside the rows, and change signals that let the
// list box keep its row widgets and scroll position in step. The model never owns its items.
// No list of the program moves a row, inserts a batch mid-list or removes a row by its number, so
// the model has none of these operations, nor their signals.
#pragma once

#include <QList>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QStandardItemModel>
#include <QVariant>
#include <QVector>

#include "kestro_process/source/ui/base/ylistboxdataitem.h"

namespace kestro_native {

constexpr int ItemPointerRole = 2758;

class AbstractItemModel : public QStandardItemModel {
  Q_OBJECT

 public:
  explicit AbstractItemModel(QObject* parent = nullptr);

  // The item pointer a row holds (null for a row without one).
  static void* itemPointer(const QModelIndex& index);
  static BaseYListBoxDataItem* dataItem(const QModelIndex& index);
  // The row's item as the element type T of the model that made it.
  template <class T>
  static T* itemAt(const QModelIndex& index) {
    return static_cast<T*>(dataItem(index));
  }

  // Registry look-ups the list box needs without knowing the item type.
  virtual BaseYListBoxDataItem* baseItemById(qint64 id) const = 0;
  virtual int rowOfId(qint64 id) const = 0;

 signals:
  void onToBeRemoveItem(QList<qint64> indexs, bool aIsMove = false);
  void onRemoveItem(QList<qint64> indexs);
  void onAddItem(int row, int count);
  void onItemModelChanged();
};

// Item id -> item, with the ids in row order. Every operation but indexOf holds the lock.
template <class T>
class OrderedItemMap {
 public:
  T* append(qint64 id, T* item) {
    QMutexLocker guard(&mapLock);
    T* prev = nullptr;
    if (map.contains(id)) {
      prev = map.value(id);
      const int j = order.lastIndexOf(id);
      if (j >= 0) {
        if (j == order.size() - 1 && prev == item) return prev;
        order.remove(j);
      }
      map.remove(id);
    }
    order.append(id);
    map.insert(id, item);
    return prev;
  }

  T* insert(int index, qint64 id, T* item) {
    QMutexLocker guard(&mapLock);
    if (index < 0 || index > order.size()) index = order.size();
    T* prev = nullptr;
    if (map.contains(id)) {
      prev = map.value(id);
      const int j = order.lastIndexOf(id);
      if (j >= 0) {
        if (j == index && prev == item) return prev;
        order.remove(j);
        if (j < index) --index;
      }
      map.remove(id);
    }
    order.insert(index, id);
    map.insert(id, item);
    return prev;
  }

  T* takeAt(int index) {
    QMutexLocker guard(&mapLock);
    if (index < 0 || index >= order.size()) return nullptr;
    const qint64 id = order.at(index);
    T* item = map.value(id, nullptr);
    order.remove(index);
    map.remove(id);
    return item;
  }

  void clear() {
    QMutexLocker guard(&mapLock);
    order.clear();
    map.clear();
  }

  T* value(qint64 id) const {
    QMutexLocker guard(&mapLock);
    return map.value(id, nullptr);
  }

  // Linear and unlocked: the registry is changed on the GUI thread only.
  int indexOf(qint64 id) const { return order.indexOf(id); }

  // Test seam: how many ids the registry holds (read by the model's tests).
  int count() const {
    QMutexLocker guard(&mapLock);
    return order.size();
  }

 private:
  mutable QRecursiveMutex mapLock;
  QMap<qint64, T*> map;
  QVector<qint64> order;
};

template <class T>
class YListBoxStandardItemModel : public AbstractItemModel {
 public:
  explicit YListBoxStandardItemModel(QObject* parent = nullptr) : AbstractItemModel(parent) {}

  virtual void insertItem(int row, T* item) {
    if (!item) return;
    int r;
    {
      QMutexLocker guard(&rowLock);
      r = insertionRow(row);
      addRowAt(r, item);
    }
    emit onAddItem(r, 1);
  }

  virtual void addItem(T* item) {
    if (!item) return;
    int r;
    {
      QMutexLocker guard(&rowLock);
      r = rowCount();
      appendRowFor(item);
    }
    emit onAddItem(r, 1);
  }

  // onAddItem carries the list's length, null entries included, rather than the number of rows
  // added; no program list passes nulls, so both counts are the same in use.
  virtual void addItems(const QList<T*>& items) {
    if (items.isEmpty()) return;
    int r;
    {
      QMutexLocker guard(&rowLock);
      r = rowCount();
      for (T* item : items) {
        if (item) appendRowFor(item);
      }
    }
    emit onAddItem(r, items.size());
  }

  virtual bool removeItem(T* item) {
    if (!item) return false;
    QList<qint64> rows;
    {
      QMutexLocker guard(&rowLock);
      const int r = rowOfPointer(item);
      if (r < 0) return false;
      rows << r;
      emit onToBeRemoveItem(rows, false);
      removeRow(r);
      itemMap.takeAt(r);
    }
    emit onRemoveItem(rows);
    return true;
  }

  virtual void removeItems(const QList<T*>& items) {
    QList<qint64> rows;
    {
      QMutexLocker guard(&rowLock);
      for (T* item : items) {
        if (!item) continue;
        const int r = rowOfPointer(item);
        if (r < 0) continue;
        removeRow(r);
        itemMap.takeAt(r);
        rows << r;
      }
    }
    emit onRemoveItem(rows);
  }

  virtual void clearItems() {
    {
      QMutexLocker guard(&rowLock);
      QStandardItemModel::clear();
      itemMap.clear();
    }
    emit onRemoveItem(QList<qint64>() << 0);
  }

  int insertionRow(int row) const {
    if (row < 0) return 0;
    return row > rowCount() ? rowCount() : row;
  }

  T* itemById(qint64 id) const { return itemMap.value(id); }
  BaseYListBoxDataItem* baseItemById(qint64 id) const override { return itemById(id); }
  int rowOfId(qint64 id) const override { return itemMap.indexOf(id); }

  QList<T*> items() {
    QList<T*> out;
    QMutexLocker guard(&rowLock);
    for (int r = 0; r < rowCount(); ++r) {
      if (BaseYListBoxDataItem* p = dataItem(index(r, 0))) out << static_cast<T*>(p);
    }
    return out;
  }

  // Test seam: the id registry beside the rows (the model's tests check that both agree).
  const OrderedItemMap<T>& registry() const { return itemMap; }

 private:
  static QStandardItem* rowFor(T* item) {
    auto* row = new QStandardItem;
    // Stored as the base pointer, so that readers that know only the base get the right address.
    row->setData(QVariant::fromValue(static_cast<void*>(static_cast<BaseYListBoxDataItem*>(item))), ItemPointerRole);
    return row;
  }
  void addRowAt(int r, T* item) {
    insertRow(r, rowFor(item));
    itemMap.insert(r, item->itemId(), item);
  }
  void appendRowFor(T* item) {
    appendRow(rowFor(item));
    itemMap.append(item->itemId(), item);
  }
  int rowOfPointer(T* item) const {
    for (int r = 0; r < rowCount(); ++r) {
      if (dataItem(index(r, 0)) == static_cast<BaseYListBoxDataItem*>(item)) return r;
    }
    return -1;
  }

  QMutex rowLock;
  OrderedItemMap<T> itemMap;
};

}  // namespace kestro_native
