#include "kestro_process/source/ui/main/speakerlist.h"

#include <QResizeEvent>

#include "kestro_process/source/kestro_common/klog.h"
#include "kestro_process/source/ui/kit/uiwidgetregistry.h"

namespace kestro_native {

SpeakerUIContainer::SpeakerUIContainer(SpeakerList* list, QWidget* parent) : YListBoxUIContainer(parent), list_(list) {}

SpeakerUIContainer::~SpeakerUIContainer() { releaseContent(); }

QSize SpeakerUIContainer::bindRow(const QModelIndex& index) {
  auto* item = AbstractItemModel::itemAt<SpeakerDataItem>(index);
  QSize size(rowWidth(), 1);
  if (!list_ || !item) {
    setFixedSize(size);
    return size;
  }
  if (item->rowKind() != BaseYListBoxDataItem::kRegularRow) return this->size();
  if (!item->isRowVisible()) {
    if (tile_ && tile_->thumbView()) tile_->thumbView()->setFixedSize(kRowWidth, 1);
    setFixedSize(size);
    return size;
  }
  if (!tile_) {
    tile_ = list_->tileOf(item->userId());
    if (!tile_) {
      setFixedSize(size);
      return size;
    }
  }
  if (tile_->thumbView()) tile_->thumbView()->setFixedSize(kRowWidth, kPictureHeight);
  KLOG(kLogFlow, "create container: %d", item->userId());
  QWidget* content = tile_->thumbContainer();
  content->setParent(this);
  content->move(0, 0);
  content->setFixedSize(kRowWidth, kRowHeight);
  tile_->setThumbState(0);
  content->show();
  size = QSize(kRowWidth, kRowHeight);
  setFixedSize(size);
  return size;
}

void SpeakerUIContainer::releaseContent() {
  if (tile_ && tile_->thumbContainer()) {
    // Back under the window, hidden, instead of without a parent: a parentless widget is a
    // top-level window, so the tile's next state 0 (which shows the bar widget, as for the local
    // tile before it is bound again) would put it on the desktop as a window of its own, and it
    // would no longer be destroyed with the window that built it.
    tile_->setThumbState(3);
    tile_->thumbContainer()->setParent(tile_->hostWindow());
    tile_->thumbContainer()->hide();
  }
  tile_.reset();
}

void SpeakerUIContainer::onScrollStopped() {
  if (!list_ || !tile_ || !tile_->thumbContainer()) return;
  tile_->thumbContainer()->setParent(this);
  tile_->setThumbState(0);
  tile_->thumbContainer()->show();
}

QWidget* SpeakerUIContainer::contentWidget() const { return tile_ ? tile_->thumbContainer() : nullptr; }

void SpeakerUIContainer::setRowWidth(int width) {
  YListBoxUIContainer::setRowWidth(width);
  if (tile_ && tile_->thumbView()) {
    tile_->thumbView()->setFixedSize(kRowWidth, kPictureHeight);
    setFixedSize(width, kRowHeight);
  }
}

SpeakerList::SpeakerList(QWidget* parent, QObject* stopScrollReceiver) : QFrame(parent) {
  listBox_ = new YListBox<SpeakerDataItem>(this, QSize(SpeakerUIContainer::kRowWidth, SpeakerUIContainer::kRowHeight),
                                           false);
  listBox_->setAutoScroll(false);
  listBox_->move(0, 0);
  listBox_->setStyleSheet("QListView {background: transparent; border: none;}");
  prototype_ = new SpeakerUIContainer(this, this);
  prototype_->hide();
  listBox_->setPrototype(prototype_);
  listBox_->resize(width(), std::max(0, height() - 33));
  // Edge signals wait while the strip's scroll bar is held; the option connects the bar's press and release.
  listBox_->setDeferHitWhileBarHeld(true);
  if (stopScrollReceiver) connect(listBox_, SIGNAL(sigStopScroll()), stopScrollReceiver, SLOT(onStopScroll()));
}

void SpeakerList::setItemModel(YListBoxStandardItemModel<SpeakerDataItem>* model) {
  if (!model || model == model_) return;
  model_ = model;
  listBox_->setItemModel(model);
}

void SpeakerList::resetScroll() {
  listBox_->resetScroll();
  if (model_ && model_->rowCount() > 0) listBox_->setCurrentIndex(model_->index(0, 0));
}

ParticipantUI::Ptr SpeakerList::tileOf(int participantId) const {
  return UiWidgetRegistry::instance()->participantTile(participantId);
}

void SpeakerList::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  listBox_->resize(event->size().width(), std::max(0, event->size().height() - 33));
}

}  // namespace kestro_native
