/*
 * Pools idle row widgets by kind and list id: take() hands out a waiting row or builds one through
 * the kind's factory, recycle() puts a row back, and removeRowsFrom() deletes those kept for one
 * list. The lock covers only the creation of the instance, not the pools.
 */
#include "kestro_process/source/ui/kit/uiwidgetregistry.h"

#include <QMutex>

#include <atomic>

namespace kestro_native {

UiWidgetRegistry* UiWidgetRegistry::instance() {
  static std::atomic<UiWidgetRegistry*> registry{nullptr};
  static QMutex lock;
  // The acquire load pairs with the release store, so a thread that sees the pointer also sees the
  // finished object.
  UiWidgetRegistry* r = registry.load(std::memory_order_acquire);
  if (!r) {
    QMutexLocker guard(&lock);
    r = registry.load(std::memory_order_relaxed);
    if (!r) {
      r = new UiWidgetRegistry();
      registry.store(r, std::memory_order_release);
    }
  }
  return r;
}

void UiWidgetRegistry::setFactory(RowKind kind, Factory factory) { factories[kind] = std::move(factory); }

QSize UiWidgetRegistry::fixedSizeOf(RowKind kind) {
  switch (kind) {
    case RowKind::participant: return QSize(334, 40);
    case RowKind::inviteMember: return QSize(220, 56);
    case RowKind::itemSendTo: return QSize(250, 40);
    default: return QSize();
  }
}

QWidget* UiWidgetRegistry::take(RowKind kind, int listId) {
  auto& pool = pools[kind];
  auto it = pool.find(listId);
  if (it != pool.end() && !it->isEmpty()) return it->takeFirst();
  auto factory = factories.find(kind);
  QWidget* row = factory != factories.end() && factory->second ? factory->second() : new QWidget();
  const QSize size = fixedSizeOf(kind);
  // Only a new row is sized; an invalid QSize leaves the size the factory gave it.
  if (size.isValid()) row->setFixedSize(size);
  return row;
}

void UiWidgetRegistry::recycle(RowKind kind, QWidget* row, int listId) {
  if (!row) return;
  row->hide();
  // Without a parent the row outlives the list box it sat in.
  if (row->parentWidget()) row->setParent(nullptr);
  pools[kind][listId].append(row);
}

void UiWidgetRegistry::removeRowsFrom(int listId) {
  for (auto& entry : pools) {
    auto it = entry.second.find(listId);
    if (it == entry.second.end()) continue;
    // qDeleteAll() leaves dangling pointers in the list, so the entry must go right after.
    qDeleteAll(*it);
    entry.second.erase(it);
  }
}

int UiWidgetRegistry::idleCount(RowKind kind, int listId) const {
  auto pool = pools.find(kind);
  if (pool == pools.end()) return 0;
  auto it = pool->second.find(listId);
  return it == pool->second.end() ? 0 : it->size();
}

std::shared_ptr<ParticipantUI> UiWidgetRegistry::participantTile(int participantId) const {
  // Null for an unset map as well as for an unknown id.
  if (!participantMap) return nullptr;
  auto it = participantMap->find(participantId);
  return it == participantMap->end() ? nullptr : it->second;
}

}  // namespace kestro_native
