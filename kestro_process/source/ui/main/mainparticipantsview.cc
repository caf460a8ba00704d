/*
 * Moves the window's tiles between the main picture and the strip, and derives from their state
 * the video quality to ask for. The window's relayout calls updateBarUi() and then setMainUser()
 * with the same participant map; the first syncs the list's rows with the map, the second swaps
 * the tile in the main picture and sends the quality request. Both work by changing each tile's
 * display mode and thumbnail state, which the request then reads, so the states have to be set
 * before it. The tiles stay the window's, while the strip owns its row items and their model.
 */
#include "kestro_process/source/ui/main/mainparticipantsview.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <set>

#include "kestro_process/source/kestro_common/klog.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/uifont.h"

namespace kestro_native {

// ---- main picture ----

MainParticipantsView::MainParticipantsView(YUiEventCallback* events, QWidget* window)
    : QWidget(window), events_(events), layout_(new QGridLayout(this)), window_(window) {
  layout_->setContentsMargins(0, 0, 0, 0);
  setContentsMargins(10, 0, 10, 0);
}

// Swaps the main picture only if the id changed or force is set, and only with apply. Without
// apply, or with an id not in the map, mainId_ stays as it was, so a later call still sees the
// change. The size is set on every call, because a relayout may alter it with the same person
// shown.
void MainParticipantsView::setMainUser(const ParticipantMap& map, int id, bool force, bool apply) {
  if (id != mainId_ || force) {
    if (apply) {
      auto it = map.find(id);
      if (it == map.end()) {
        KLOG(kLogError, "old data of leaved partner");
      } else {
        // The old tile leaves the layout before the new one enters, as both use cell 0,0. If the
        // old id is no longer in the map, as on the first call or after that person left, every
        // tile is taken out instead.
        auto current = map.find(mainId_);
        if (current != map.end()) {
          layout_->removeWidget(current->second->mainContainer());
          current->second->setDisplayMode(3);
        } else {
          KLOG(kLogError, "not found current speaker => remove all");
          for (const auto& [pid, tile] : map) {
            layout_->removeWidget(tile->mainContainer());
            tile->setDisplayMode(3);
          }
        }
        QWidget* container = it->second->mainContainer();
        container->setParent(this);
        layout_->addWidget(container, 0, 0, 1, 1, Qt::AlignCenter);
        it->second->setDisplayMode(2);
        mainId_ = id;
      }
    }
    // Comes after the swap because the request is worked out from the display modes just set.
    requestVideoQuality(map);
  }
  auto it = map.find(id);
  if (it != map.end()) {
    // The 20 held back matches the left and right margins of 10: a view 1058 wide gives a picture
    // of 1038.
    const QSize picture(std::max(0, width() - widthReserve_), height());
    if (auto view = it->second->mainView()) view->setFixedSize(picture.width(), picture.height());
  }
}

// Asks for 3 for a tile in the main picture, 1 for one with just its thumbnail shown and 0 for one
// with neither. With 5 in the main picture, 7 in a visible row and 8 scrolled away, the request is
// {5:3, 7:1, 8:0}. Id 2 is this user, whose picture is not received.
void MainParticipantsView::requestVideoQuality(const ParticipantMap& map) {
  std::map<int, int> qualities;
  for (const auto& [id, tile] : map) {
    if (id == 2) continue;
    // setDisplayMode() turns mode 2 into 1 while a tile is sharing, so the main picture can have
    // either; testing against 3 covers both.
    if (tile->displayMode() != 3)
      qualities[id] = 3;
    else
      qualities[id] = tile->thumbState() != 3 ? 1 : 0;
  }
  if (events_) events_->OnUiRequestVideoQuality(qualities);
}

void MainParticipantsView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), QColor("#222222"));
}

// ---- thumbnail strip ----

ParticipantsBar::ParticipantsBar(QWidget* window) : QWidget(window) {
  layout_ = new QVBoxLayout(this);
  layout_->setAlignment(Qt::AlignTop);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  countLabel_ = new QLabel(this);
  countLabel_->setContentsMargins(0, 0, 0, 10);
  countLabel_->setStyleSheet(QString("background-color: rgba(0, 0, 0, 0);color: #bfc6cc;font-size: 14px;"
                                     "font-family: %1;font-weight:600;")
                                 .arg(kUiFontFamily));
  layout_->addWidget(countLabel_);
  // Connected by name, so the window needs a slot updateSpeakerList(); a renamed slot would show
  // up at run time, not when compiling.
  if (window) connect(this, SIGNAL(signalBeginIndexChanged()), window, SLOT(updateSpeakerList()));
  connect(SignalSender::instance(), &SignalSender::actionChangeLanguage, this, &ParticipantsBar::updateLanguage);
  listHolder_ = new QWidget(this);
  listHolder_->setStyleSheet("QWidget {background-color: transparent;border: none;}");
  listHolder_->setFixedSize(kStripWidth, height());
  localSlot_ = new QWidget(this);
  localSlot_->setFixedSize(kStripWidth, SpeakerUIContainer::kRowHeight);
  layout_->addWidget(localSlot_);
  layout_->addWidget(listHolder_);
  setFocusPolicy(Qt::StrongFocus);
  updateLanguage();
}

ParticipantsBar::~ParticipantsBar() {
  // The rows go while their items still exist: items_ is a member and is destroyed after this
  // body.
  if (model_ && model_->rowCount() > 0) model_->clearItems();
  if (speakerList_) {
    speakerList_->setParent(nullptr);
    speakerList_->deleteLater();
  }
  delete model_;
}

void ParticipantsBar::updateLanguage() { countLabel_->setText(LanguageManager::instance().getText(29).arg(count_)); }

void ParticipantsBar::resetScroll() {
  if (speakerList_) speakerList_->resetScroll();
}

void ParticipantsBar::updateBarUi(const ParticipantMap& mapPartner, int currentSpeakerId, bool forceUpdate,
                                  int uidHost) {
  updateBarUi(mapPartner, currentSpeakerId, -1, forceUpdate, uidHost);
}

// Brings the rows in line with the map without rebuilding them. With rows 4 and 5 and a map of 2,
// 5 and 9, it adds 9, keeps 5 and removes 4; this user (2) has the fixed slot and gets no row. An
// excluded id loses its row too.
void ParticipantsBar::updateBarUi(const ParticipantMap& map, int, int excluded, bool, int hostId) {
  if (!speakerList_) {
    speakerList_ = new SpeakerList(listHolder_, this);
    speakerList_->setFixedSize(listHolder_->width(), std::max(0, listHolder_->height() - 115));
    speakerList_->show();
  }
  if (static_cast<int>(map.size()) != count_) {
    count_ = static_cast<int>(map.size());
    updateLanguage();
  }
  // Runs once, and again after resetLocalView(): this user's thumbnail moves into its slot and the
  // other tiles are hidden until something shows them.
  if (!localPlaced_) {
    auto local = map.find(2);
    if (local != map.end()) {
      if (auto view = local->second->thumbView()) view->setFixedSize(kStripWidth, SpeakerUIContainer::kPictureHeight);
      QWidget* thumb = local->second->thumbContainer();
      thumb->setParent(localSlot_);
      thumb->move(0, 0);
      thumb->setFixedSize(kStripWidth, SpeakerUIContainer::kRowHeight);
      // setParent() hides a widget, so the state that shows the thumbnail is set after the move.
      local->second->setThumbState(0);
    }
    for (const auto& [id, tile] : map) {
      if (id == 2 || id == excluded) continue;
      tile->setDisplayMode(3);
      tile->setThumbState(3);
    }
    localPlaced_ = true;
  }
  if (!model_) model_ = new YListBoxStandardItemModel<SpeakerDataItem>();
  const QList<int> existing = getListSpeakerCur();
  // The list stays in this state until the matching call with false below, so no return may be put
  // between the two.
  speakerList_->onRejectLayoutViewport(true);
  std::set<int> present;
  for (const auto& [id, tile] : map) {
    if (id == excluded) continue;
    present.insert(id);
    if (existing.contains(id) || id == 2) continue;
    items_.push_back(std::make_unique<SpeakerDataItem>());
    SpeakerDataItem* item = items_.back().get();
    item->setUserId(id);
    // A new row for the host goes to the top, others to the end; -1 stands for no known host.
    if (hostId == -1 || id != hostId)
      model_->addItem(item);
    else
      model_->insertItem(0, item);
  }
  QList<SpeakerDataItem*> gone;
  for (SpeakerDataItem* item : model_->items()) {
    if (!present.count(item->userId())) gone << item;
  }
  // Rows are removed before their items are destroyed further down, because the model holds plain
  // pointers into items_.
  if (!gone.isEmpty()) model_->removeItems(gone);
  speakerList_->setItemModel(model_);
  speakerList_->onRejectLayoutViewport(false);
  // Items without a row are no longer needed.
  items_.erase(std::remove_if(items_.begin(), items_.end(),
                              [this](const std::unique_ptr<SpeakerDataItem>& item) {
                                return model_->rowOfId(item->itemId()) < 0;
                              }),
               items_.end());
}

// Replaces the model by an empty one, so the next updateBarUi() finds no existing ids and builds
// all rows again. The list is given the new model before the old one is deleted, and the items go
// last, when no model points to them.
void ParticipantsBar::reset() {
  if (!model_ || model_->rowCount() == 0) return;
  auto* fresh = new YListBoxStandardItemModel<SpeakerDataItem>();
  model_->clearItems();
  if (speakerList_) speakerList_->setItemModel(fresh);
  delete model_;
  model_ = fresh;
  items_.clear();
}

// Gives the participant ids in row order, or an empty list before the first updateBarUi().
QList<int> ParticipantsBar::getListSpeakerCur() const {
  QList<int> ids;
  if (!model_) return ids;
  for (SpeakerDataItem* item : const_cast<YListBoxStandardItemModel<SpeakerDataItem>*>(model_)->items())
    ids << item->userId();
  return ids;
}

void ParticipantsBar::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), QColor("#222222"));
}

void ParticipantsBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  listHolder_->setFixedSize(kStripWidth, event->size().height());
  // Has to subtract the same 115 as the list's creation in updateBarUi(), or its height would jump
  // at the first resize.
  if (speakerList_) speakerList_->setFixedHeight(std::max(0, listHolder_->height() - 115));
}

}  // namespace kestro_native
