#include "kestro_process/source/ui/control/participant/contactlist.h"

#include <QResizeEvent>

#include "kestro_process/source/ui/kit/uiwidgetregistry.h"

namespace kestro_native {

ContactUIContainer::ContactUIContainer(ContactList* owner, QWidget* parent) : YListBoxUIContainer(parent), list(owner) {}

YListBoxUIContainer* ContactUIContainer::createRow() { return new ContactUIContainer(list); }

QSize ContactUIContainer::bindRow(const QModelIndex& index) {
  auto* item = AbstractItemModel::itemAt<ContactDataItem>(index);
  if (!item || !item->isRowVisible()) {
    return collapseRow(rowWidget);
  }
  if (!rowWidget) {
    QWidget* taken = UiWidgetRegistry::instance()->takeInviteMember(listId());
    rowWidget = qobject_cast<ContactRowView*>(taken);
    if (!rowWidget) {
      // No contact row kind is registered: nothing to show.
      delete taken;
      return collapseRow(nullptr);
    }
    rowWidget->setParent(this);
  }
  rowWidget->setUserId(item->userId());
  rowWidget->setName(item->displayName());
  rowWidget->setAvatarUrl(item->avatarUrl(), false);
  if (list) rowWidget->installEventFilter(list);
  rowWidget->setSelected(item->isSelected());
  if (rowWidth() > 0) rowWidget->setFixedWidth(rowWidth());
  rowWidget->show();
  const QSize size = rowWidget->size();
  setFixedSize(size);
  return size;
}

void ContactUIContainer::onScrollStopped() {
  if (!list || !rowWidget) return;
  rowWidget->loadAvatar();
  disconnect(rowWidget, &ContactRowView::onSelect, nullptr, nullptr);
  connect(rowWidget, &ContactRowView::onSelect, list, &ContactList::onClickItem);
}

void ContactUIContainer::showSelected() {
  if (rowWidget) rowWidget->setSelected(true);
}

void ContactUIContainer::hideSelected() {
  if (rowWidget) rowWidget->setSelected(false);
}

void ContactUIContainer::releaseContent() {
  if (!rowWidget) return;
  disconnect(rowWidget, &ContactRowView::onSelect, nullptr, nullptr);
  rowWidget->clearAvatar();
  rowWidget->setParent(nullptr);
  UiWidgetRegistry::instance()->recycleInviteMember(rowWidget, listId());
  rowWidget = nullptr;
}

QWidget* ContactUIContainer::contentWidget() const { return rowWidget; }

void ContactUIContainer::setRowWidth(int width) {
  YListBoxUIContainer::setRowWidth(width);
  if (!rowWidget) return;
  rowWidget->setFixedSize(width, rowWidget->height());
  setFixedSize(width, rowWidget->height());
}

ContactList::ContactList(QWidget* parent) : QFrame(parent) {
  setStyleSheet("QFrame {border:none;}");
  box = new YListBox<ContactDataItem>(this, QSize(200, 56), true);
  box->setAutoScroll(false);
  box->move(0, 0);
  auto* prototype = new ContactUIContainer(this, this);
  prototype->hide();
  box->setPrototype(prototype);
  box->resize(width(), height() - kBottomStrip);
  box->setDeferHitWhileBarHeld(true);  // connects the overlay bar's press and release
}

void ContactList::setItemModel(YListBoxStandardItemModel<ContactDataItem>* model) {
  if (!model || model == itemModel) return;
  itemModel = model;
  box->setItemModel(model);
}

void ContactList::resetScroll() { box->resetScroll(); }

void ContactList::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  box->resize(event->size().width(), event->size().height() - kBottomStrip);
}

void ContactList::onRejectLayoutViewport(bool reject) { box->setLayoutFrozen(reject); }

}  // namespace kestro_native
