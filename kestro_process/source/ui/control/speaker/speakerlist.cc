#include "kestro_process/source/ui/control/speaker/speakerlist.h"

#include <QResizeEvent>

#include "kestro_process/source/kestro_common/klog.h"
#include "kestro_process/source/ui/kit/uiwidgetregistry.h"
#include "kestro_process/source/ui/main/participantui.h"
#include "orlix_call_process/source/ui/control/verticalscrollbar.h"

namespace kestro_native {

SpeakerUIContainer::SpeakerUIContainer(SpeakerList* owner, QWidget* parent)
    : YListBoxUIContainer(parent), owner_(owner) {}

YListBoxUIContainer* SpeakerUIContainer::createRow() { return new SpeakerUIContainer(owner_); }

QSize SpeakerUIContainer::bindRow(const QModelIndex& index) {
  auto* item = AbstractItemModel::itemAt<SpeakerDataItem>(index);
  const int w = qMax(rowWidth(), 0);
  if (!owner_ || !item) {
    setFixedSize(w, 1);
    return size();
  }
  if (item->rowKind() != BaseYListBoxDataItem::kRegularRow) return size();
  if (!item->isShown()) {
    if (tile_ && tile_->thumbContainer()) {
      if (auto view = tile_->thumbView()) view->setFixedSize(kRowWidth, 1);
    }
    setFixedSize(w, 1);
    return size();
  }
  if (!tile_) {
    tile_ = UiWidgetRegistry::instance()->participantTile(item->userId());
    if (!tile_) {
      setFixedSize(w, 1);
      return size();
    }
    if (auto view = tile_->thumbView()) view->setFixedSize(kRowWidth, kVideoHeight);
  }
  KLOG(kLogFlow, "create container: %d", item->userId());
  if (QWidget* bar = tile_->thumbContainer()) {
    bar->setParent(this);
    tile_->setThumbState(0);
    bar->move(0, 0);
    bar->show();
  }
  setFixedSize(kRowWidth, kRowHeight);
  return size();
}

void SpeakerUIContainer::releaseContent() {
  if (tile_ && tile_->thumbContainer()) {
    tile_->thumbContainer()->setParent(nullptr);
    tile_->setThumbState(3);
  }
  tile_.reset();
}

QWidget* SpeakerUIContainer::contentWidget() const { return tile_ ? tile_->thumbContainer() : nullptr; }

void SpeakerUIContainer::setRowWidth(int width) {
  YListBoxUIContainer::setRowWidth(width);
  if (tile_ && tile_->thumbView()) {
    tile_->thumbView()->setFixedSize(kRowWidth, kVideoHeight);
    setFixedSize(width, kRowHeight);
  }
}

void SpeakerUIContainer::onScrollStopped() {
  if (!owner_ || !tile_ || !tile_->thumbContainer()) return;
  tile_->thumbContainer()->setParent(this);
  tile_->setThumbState(0);
  tile_->thumbContainer()->show();
}

SpeakerList::SpeakerList(QWidget* parent, QObject* receiver) : QFrame(parent) {
  list_ = new YListBox<SpeakerDataItem>(this, QSize(SpeakerUIContainer::kRowWidth, SpeakerUIContainer::kRowHeight),
                                        false);
  list_->move(0, 0);
  prototype_ = new SpeakerUIContainer(this, this);
  prototype_->hide();
  list_->setPrototype(prototype_);
  list_->resize(width(), qMax(0, height() - 33));
  if (VerticalScrollbar* bar = list_->overlayScrollBar()) {
    connect(bar, &VerticalScrollbar::onMousePress, list_, &YListBoxBase::onScrollMousePressed);
    connect(bar, &VerticalScrollbar::onMouseRelease, list_, &YListBoxBase::onScrollMouseRelease);
  }
  if (receiver) connect(list_, SIGNAL(sigStopScroll()), receiver, SLOT(onStopScroll()));
}

void SpeakerList::setItemModel(YListBoxStandardItemModel<SpeakerDataItem>* model) {
  if (!model || model == model_) return;
  model_ = model;
  list_->setItemModel(model);
}

void SpeakerList::resetScroll() {
  list_->resetScroll();
  if (model_ && model_->rowCount() > 0) list_->setCurrentIndex(model_->index(0, 0));
}

void SpeakerList::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  list_->resize(event->size().width(), qMax(0, event->size().height() - 33));
}

}  // namespace kestro_native
