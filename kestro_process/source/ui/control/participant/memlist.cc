#include "kestro_process/source/ui/control/participant/memlist.h"

#include <QDebug>
#include <QResizeEvent>

#include "kestro_process/source/ui/control/participant/yparticipantsetting.h"
#include "kestro_process/source/ui/kit/uiwidgetregistry.h"

namespace kestro_native {

// ------------------------------------------------------------------ item

template <class V>
void MemDataItem::change(V& member, const V& value, const char* token) {
  if (member == value) return;
  member = value;
  notifyChanged(QString::fromLatin1(token));
}

void MemDataItem::setName(const QString& name) { change(name_, name, "isNameChanged"); }
void MemDataItem::setHost(bool host) { change(host_, host, "isHostChanged"); }
void MemDataItem::setOwnerHost(bool ownerHost) { change(ownerHost_, ownerHost, "ownerHostChanged"); }
void MemDataItem::setCameraOn(bool on) { change(cameraOn_, on, "isOnCamChanged"); }
void MemDataItem::setMicOn(bool on) { change(micOn_, on, "isMuteMicChanged"); }
void MemDataItem::setRaiseHand(bool raised) { change(raiseHand_, raised, "isRaiseHand"); }

// ------------------------------------------------------------------ row container

MemUIContainer::MemUIContainer(QObject* ownerObject, QWidget* parent) : YListBoxUIContainer(parent), owner(ownerObject) {}

YListBoxUIContainer* MemUIContainer::createRow() { return new MemUIContainer(owner); }

void MemUIContainer::showManage(const MemDataItem* item) { rowWidget->setMoreVisible(item->canManage()); }

QSize MemUIContainer::bindRow(const QModelIndex& index) {
  auto* item = AbstractItemModel::itemAt<MemDataItem>(index);
  if (!item || !item->isRowVisible()) {
    return collapseRow(rowWidget);
  }
  if (!rowWidget) {
    QWidget* taken = UiWidgetRegistry::instance()->takeItemParticipantSetting(listId());
    rowWidget = qobject_cast<ItemParticipantSetting*>(taken);
    if (!rowWidget) {
      delete taken;
      rowWidget = new ItemParticipantSetting();
    }
    rowWidget->setParent(this);
    if (owner) rowWidget->installEventFilter(owner);
  }
  rowWidget->setHostLabelVisible(item->isHost());
  rowWidget->setName(item->name());
  rowWidget->setUserId(item->userId());
  rowWidget->setAvatar(item->avatarUrl());
  rowWidget->setCameraOn(item->isCameraOn());
  rowWidget->setMicMuted(!item->isMicOn());
  showManage(item);
  rowWidget->setRaiseHandVisible(item->isRaiseHand());
  micOn = item->isMicOn();
  cameraOn = item->isCameraOn();
  if (rowWidth() > 0) rowWidget->setFixedWidth(rowWidth());
  rowWidget->show();
  const QSize size = rowWidget->size();
  setFixedSize(size);
  return size;
}

void MemUIContainer::onItemPropertyChanged(BaseYListBoxDataItem* base, const QString& token) {
  auto* item = qobject_cast<MemDataItem*>(base);
  if (!rowWidget || !item || item->itemState() == 0 || item->itemState() == 2) return;
  if (token == "isHostChanged") {
    rowWidget->setHostLabelVisible(item->isHost());
  } else if (token == "isOnCamChanged") {
    cameraOn = item->isCameraOn();
    rowWidget->setCameraOn(cameraOn);
  } else if (token == "isMuteMicChanged") {
    micOn = item->isMicOn();
    rowWidget->setMicMuted(!micOn);
  } else if (token == "isNameChanged") {
    rowWidget->setName(item->name());
    return;
  } else if (token == "isRaiseHand") {
    rowWidget->setRaiseHandVisible(item->isRaiseHand());
    return;
  } else if (token != "ownerHostChanged") {
    return;
  }
  showManage(item);
}

void MemUIContainer::onScrollStopped() {
  if (!owner || !rowWidget) return;
  rowWidget->loadAvatar();
  disconnect(rowWidget, &ItemParticipantSetting::signalActionMore, nullptr, nullptr);
  connect(rowWidget, &ItemParticipantSetting::signalActionMore, this, [this](uint32_t id, QPoint pos) {
    if (owner) {
      QMetaObject::invokeMethod(owner, "showContextMenu", Q_ARG(uint32_t, id), Q_ARG(QPoint, pos), Q_ARG(bool, micOn),
                                Q_ARG(bool, cameraOn));
    }
  });
}

void MemUIContainer::releaseContent() {
  if (!rowWidget) return;
  disconnect(rowWidget, &ItemParticipantSetting::signalActionMore, nullptr, nullptr);
  rowWidget->clearAvatar();
  rowWidget->setParent(nullptr);
  // Participant rows are not pooled.
  rowWidget->deleteLater();
  rowWidget = nullptr;
}

QWidget* MemUIContainer::contentWidget() const { return rowWidget; }

void MemUIContainer::setRowWidth(int width) {
  YListBoxUIContainer::setRowWidth(width);
  if (!rowWidget) return;
  rowWidget->setFixedSize(width, rowWidget->height());
  setFixedSize(width, rowWidget->height());
}

// ------------------------------------------------------------------ list

MemList::MemList(QObject* owner, QWidget* parent) : QFrame(parent) {
  UiWidgetRegistry::instance()->setFactory(UiWidgetRegistry::RowKind::participant,
                                           [] { return new ItemParticipantSetting(); });
  box = new YListBox<MemDataItem>(this, QSize(334, 40), true);
  box->setAutoScroll(false);
  box->move(0, 0);
  auto* prototype = new MemUIContainer(owner, this);
  prototype->hide();
  box->setPrototype(prototype);
  box->resize(size());
  box->setDeferHitWhileBarHeld(true);  // connects the overlay bar's press and release
}

void MemList::setItemModel(YListBoxStandardItemModel<MemDataItem>* model) {
  if (!model || model == itemModel) return;
  itemModel = model;
  box->setItemModel(model);
}

void MemList::resetScroll() { box->resetScroll(); }

void MemList::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  box->resize(event->size());
  qDebug() << "resize Event, qlist: " << event->size();
}

void MemList::onRejectLayoutViewport(bool reject) { box->setLayoutFrozen(reject); }

}  // namespace kestro_native
