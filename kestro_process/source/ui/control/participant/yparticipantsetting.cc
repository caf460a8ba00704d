/*
 * Shows who is in the meeting and turns clicks on rows and panel buttons into callbacks,
 * application signals and a context menu. setParticipants creates one item per participant, puts
 * host and local user first and fills the model. Later notices about microphone, camera, raised
 * hand or leaving look up the item by participant id and change or remove it; this code does not
 * touch the row for that. Mute-all and the invite button hide the panel and empty the list, so
 * setParticipants must run again before the next showing.
 */
#include "kestro_process/source/ui/control/participant/yparticipantsetting.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QMutexLocker>
#include <QSpacerItem>

#include "kestro_process/source/kestro_common/cache_manager/meetingusercache.h"
#include "kestro_process/source/kestro_common/data/clientmsginfo.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/kestro_process/yuieventcallback.h"
#include "kestro_process/source/ui/control/participant/memlist.h"
#include "kestro_process/source/ui/kit/clickablewidget.h"
#include "kestro_process/source/ui/kit/kittimer.h"
#include "kestro_process/source/ui/kit/yavatar.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "kestro_process/source/ui/kit/ymodal.h"
#include "kestro_process/source/ui/main/participantui.h"

namespace kestro_native {

namespace {

QString settingText(int id) { return LanguageManager::instance().getText(id); }

// Makes a button that serves as a mere picture, with arrow cursor and no hover colour; the more
// button alone is given a hand cursor and a click handler afterwards.
YSvgButton* indicator(QWidget* parent, int w, int h, int iconW, int iconH) {
  auto* b = new YSvgButton(parent);
  b->setButtonSize(w, h);
  b->setIconSize(iconW, iconH);
  b->setCursor(Qt::ArrowCursor);
  b->setBackgroundColor(Qt::transparent);
  b->setHoverBackgroundColor(Qt::transparent);
  return b;
}

}  // namespace

ItemParticipantSetting::ItemParticipantSetting(QWidget* parent) : QWidget(parent) {
  initKitResources();
  setFixedHeight(40);
  layout = new QHBoxLayout(this);
  layout->setSpacing(0);
  layout->setContentsMargins(0, 0, 0, 0);
  avatar = new YAvatar(this);
  avatar->setFixedSize(32, 32);
  avatar->setAvatarSize(32);
  layout->addWidget(avatar, 0, Qt::AlignLeft);
  // A child of the avatar and outside the layout, so it lies over the avatar's lower right part
  // and moves with it.
  hostBadge = indicator(avatar, 15, 15, 15, 15);
  hostBadge->move(16, 18);
  hostBadge->setIcon(":/icon/resources/svg/icon-host.svg");
  layout->addSpacing(8);
  nameLabel = new YTextLabel(this);
  nameLabel->setElideEnabled(false);
  QFont font = nameLabel->font();
  font.setPixelSize(14);
  // On QFont's scale of 0 to 99, 50 is normal and 75 is bold; setHostLabelVisible switches between
  // them.
  font.setWeight(50);
  nameLabel->setFont(font);
  nameLabel->setStyleSheet("QLabel {color: #050a19;}");
  layout->addWidget(nameLabel, 1, Qt::AlignLeft);
  raiseHandIcon = indicator(this, 20, 20, 11, 15);
  raiseHandIcon->setTintedIcon(":/icon/resources/svg/raisehand-no-padding.svg", QColor("#050a19"));
  raiseHandIcon->hide();
  layout->addWidget(raiseHandIcon);
  micIcon = indicator(this, 20, 20, 20, 20);
  micIcon->setIcon(":/icon/resources/svg/mic-black.svg");
  // The active state stands for off, here and for the camera, so muting calls setActive.
  micIcon->setActiveIcon(":/icon/resources/svg/mic-black-off.svg");
  layout->addWidget(micIcon);
  layout->addSpacing(8);
  cameraIcon = indicator(this, 20, 20, 20, 20);
  cameraIcon->setIcon(":/icon/resources/svg/camera-black.svg");
  cameraIcon->setActiveIcon(":/icon/resources/svg/camera-black-off.svg");
  layout->addWidget(cameraIcon);
  layout->addSpacing(8);
  moreButton = indicator(this, 20, 20, 20, 20);
  moreButton->setIcon(":/icon/resources/svg/more-black.svg");
  moreButton->setTintedHoverIcon(":/icon/resources/svg/more-black.svg", QColor("#0068ff"));
  moreButton->setCursor(Qt::PointingHandCursor);
  layout->addWidget(moreButton, 0, Qt::AlignRight);
  connect(moreButton, SIGNAL(mouseClicked()), this, SLOT(onButtonMore()));
  layout->addSpacing(8);
  trailingSpacer = new QSpacerItem(0, 20, QSizePolicy::Minimum, QSizePolicy::Minimum);
  layout->addSpacerItem(trailingSpacer);
  // Taken from the flag, because setHostLabelVisible returns early on an unchanged value and would
  // not correct a badge that started out wrong.
  hostBadge->setVisible(isHostRow);
}

void ItemParticipantSetting::setName(const QString& fullName) {
  if (!nameLabel) return;
  // Kept whole, since setHostLabelVisible has to shorten it anew for another font. The initials
  // also use participantId, which must already be that of the participant shown.
  name = fullName;
  nameLabel->setText(elideText(fullName, nameLabel->font(), 190, Qt::ElideRight));
  nameLabel->setToolTip(plainToolTip(fullName));
  if (avatar)
    avatar->setInitials(name, QString::fromStdString(MeetingUserCache::instance().findIdOf(participantId)));
}

void ItemParticipantSetting::setAvatar(const QString& url) {
  if (!avatar) return;
  avatar->setInitials(name, QString::fromStdString(MeetingUserCache::instance().findIdOf(participantId)));
  // Passes false for loading, so only the address is set here and the picture is left to
  // loadAvatar.
  avatar->setAvatarUrl(url, false);
}

void ItemParticipantSetting::setMicMuted(bool muted) {
  if (muted == micMuted) return;
  micMuted = muted;
  if (muted)
    micIcon->setActive();
  else
    micIcon->setInactive();
}

// The argument means on while the active icon means off, so the branches are the reverse of those
// in setMicMuted.
void ItemParticipantSetting::setCameraOn(bool on) {
  if (on == cameraOn) return;
  cameraOn = on;
  if (on)
    cameraIcon->setInactive();
  else
    cameraIcon->setActive();
}

void ItemParticipantSetting::setHostLabelVisible(bool host) {
  if (host == isHostRow) return;
  isHostRow = host;
  hostBadge->setVisible(host);
  QFont font = nameLabel->font();
  font.setWeight(host ? 75 : 50);
  nameLabel->setFont(font);
  // Bold text is wider, so a name that just fitted into 190 may need shortening now. It starts
  // from the whole name, as the label's text may already be cut.
  nameLabel->setText(elideText(name, font, 190, Qt::ElideRight));
}

void ItemParticipantSetting::setRaiseHandVisible(bool raised) { raiseHandIcon->setVisible(raised); }

void ItemParticipantSetting::setMoreVisible(bool visible) {
  moreButton->setVisible(visible);
  // The spacer takes over the width of the hidden button: 20 + 0 with it, 0 + 20 without, so the
  // microphone and camera icons stay in line from row to row.
  trailingSpacer->changeSize(visible ? 0 : 20, 20, QSizePolicy::Minimum, QSizePolicy::Minimum);
  // A size changed on a spacer item takes effect only once the layout is invalidated.
  layout->invalidate();
}

void ItemParticipantSetting::clearAvatar() { avatar->clearAvatar(); }
void ItemParticipantSetting::loadAvatar() { avatar->loadAvatar(); }

void ItemParticipantSetting::onButtonMore() {
  // The lower left corner of the button, turned into screen coordinates because the menu is opened
  // by the panel and not by this row.
  const QPoint corner(moreButton->x(), moreButton->y() + moreButton->height());
  emit signalActionMore(static_cast<uint32_t>(participantId), mapToGlobal(corner));
}

YParticipantSetting::YParticipantSetting(QWidget* parent, YUiEventCallback* uiCallback, bool isHost)
    : YSettingWidget(parent), uiCallback(uiCallback), parentWindow(parent), isHost(isHost) {
  initKitResources();
  setFixedSize(panelSize);
  auto* content = new QWidget();
  content->setFixedSize(panelSize.width(), panelSize.height() - 120);
  body = new YModalBody(this);
  body->setButtonSizeMode(1);
  body->setTitle(settingText(29).replace("%1", "0"));
  connect(body, &YModalBody::onClose, this, &YSettingWidget::closePopup);
  // Only the container is made here; the list and its model are created by the first
  // setParticipants, and until then both are null.
  listContainer = new QWidget(content);
  listContainer->move(20, 0);
  listContainer->setFixedSize(content->width() - 40, content->height());
  listContainer->setStyleSheet("QWidget {background-color : transparent; border: none;}");
  listContainer->setContentsMargins(20, 5, 20, 5);
  body->setBodyWidget(content);
  body->setFixedWidth(panelSize.width());
  connect(body, SIGNAL(onPrimaryClick()), this, SLOT(onHandleMuteAll()));
  connect(body, SIGNAL(onExtraClick()), this, SLOT(onHandleOpenInviteMeeting()));
  setButtons();
  // The parent is known only as a QWidget, so the slot is looked up by name at run time. A parent
  // without it causes a warning, and the invite button then opens nothing.
  if (parentWindow) connect(this, SIGNAL(OnShowInviteMeeting()), parentWindow, SLOT(showInviteMeetingPopup()));
  SignalSender* hub = SignalSender::instance();
  connect(hub, SIGNAL(actionUpdateMuteParticipant(int32_t, bool)), this,
          SLOT(onActionUpdateMuteParticipant(int32_t, bool)));
  connect(hub, SIGNAL(actionUpdateCameraParticipant(int32_t, bool)), this,
          SLOT(onActionUpdateCameraParticipant(int32_t, bool)));
  connect(hub, SIGNAL(actionParterLeave(int32_t)), this, SLOT(OnActionParterLeave(int32_t)));
  connect(hub, SIGNAL(actionChangeLanguage()), this, SLOT(onActionChangeLanguage()));
  // QMutex is not recursive: a method that holds this lock must not call another that takes it,
  // such as clearList.
  lock = new QMutex();
}

YParticipantSetting::~YParticipantSetting() {
  // The list goes before the items its rows may still be bound to.
  delete memberList;
  memberList = nullptr;
  if (model) {
    // Copied while the model still exists. The items are also children of the panel, but deleting
    // them here first takes them off its child list, so none is deleted twice.
    const QList<MemDataItem*> items = model->items();
    delete model;
    qDeleteAll(items);
  }
  delete lock;
}

void YParticipantSetting::setButtons() {
  body->setButtonTexts(isHost ? settingText(102) : QString(), 1, QString(), 0, settingText(68), 2);
  body->setButtonSizeMode(1);
}

// Affects the buttons only; rows already listed keep their viewer role until setParticipants
// builds new items.
void YParticipantSetting::setHost(bool host) {
  isHost = host;
  setButtons();
}

void YParticipantSetting::setAllMuted(bool muted) {
  allMuted = muted;
  if (muted) body->setButtonEnabled(false, 1);
}

void YParticipantSetting::setInviteDisabled(bool disabled) { body->setButtonEnabled(!disabled, 3); }

// Signals can arrive before the first setParticipants; the empty list lets the lookups below run
// without a check of the model.
QList<MemDataItem*> YParticipantSetting::members() const { return model ? model->items() : QList<MemDataItem*>(); }

ItemParticipantSetting* YParticipantSetting::rowWidget(int index) const {
  // The index counts items in model order. The result is null when it is out of range or when the
  // item has no row at the moment.
  const QList<MemDataItem*> items = members();
  if (!memberList || index < 0 || index >= items.size()) return nullptr;
  auto* row = qobject_cast<MemUIContainer*>(memberList->listBox()->rowOf(items.at(index)->itemId()));
  return row ? row->row() : nullptr;
}

MemDataItem* YParticipantSetting::itemOf(int participantId) const {
  for (MemDataItem* item : members())
    if (item->userId() == participantId) return item;
  // Notices about participants who are not listed end here, as the callers ignore a null.
  return nullptr;
}

MemDataItem* YParticipantSetting::makeItem(const ParticipantMap& participants, int id) const {
  auto it = participants.find(id);
  // A participant who is missing or has no user yields no item, and setParticipants leaves the row
  // out.
  if (it == participants.end() || !it->second || !it->second->user()) return nullptr;
  const auto& user = it->second->user();
  auto* item = new MemDataItem();
  item->setParent(const_cast<YParticipantSetting*>(this));  // released with deleteLater, or with the panel
  item->setUserId(id);
  item->setAvatarUrl(QString::fromStdString(user->avatarUrl));
  item->setName(QString::fromStdString(user->name));
  const auto host = roomInfo ? roomInfo->host() : nullptr;
  // The local user is listed under the fixed id 2, so the panel's own flag can make that row the
  // host; otherwise the id is compared with the host's peer id. With a host of peer id 7, row 7
  // gets the badge.
  item->setHost((id == MemDataItem::kLocalUser && isHost) || (host && static_cast<int>(host->peerId) == id));
  // This is the viewer's role, not that of the row; MemDataItem::canManage depends on it.
  item->setOwnerHost(isHost);
  item->setCameraOn(user->videoOn);
  item->setMicOn(user->audioOn);
  item->setRaiseHand(MeetingUserCache::instance().isHandRaisedByPeer(id));
  return item;
}

// The caller must hold the lock; taking it here as well would deadlock.
void YParticipantSetting::clearItemsLocked() {
  if (!model || model->rowCount() == 0) return;
  const QList<MemDataItem*> items = model->items();
  model->clearItems();
  for (MemDataItem* item : items) item->deleteLater();
}

void YParticipantSetting::setParticipants(const ParticipantMap& participants, const QList<int>& order) {
  if (!memberList) {
    memberList = new MemList(this, listContainer);
    memberList->setFixedSize(listContainer->size());
    // A hidden frame hears of its size only when shown; the rows are laid out before that.
    memberList->listBox()->resize(listContainer->size());
    // Cleared and refilled while the panel is hidden: the rows must follow then too, so that none
    // stays bound to a released item.
    memberList->listBox()->setLayoutWhenHidden(true);
    model = new YListBoxStandardItemModel<MemDataItem>(this);
  }
  // The layout stays frozen until the new rows are in the model and the scroll position is reset,
  // so the emptied list is not laid out in between.
  memberList->onRejectLayoutViewport(true);
  {
    // Held only for the clearing and released before the new items are built.
    QMutexLocker hold(lock);
    clearItemsLocked();
  }
  QList<MemDataItem*> rows;
  bool hostPlaced = false;
  bool selfPlaced = false;
  // Host first, then the local user, then the others in the given order. For 5, 2, 7 with 7 as
  // host the rows grow as [5], [2, 5], [7, 2, 5]; for 7, 2, 5 the local user goes in at index 1,
  // behind the host.
  for (int id : order) {
    MemDataItem* item = makeItem(participants, id);
    if (!item) continue;
    if (item->isHost()) {
      rows.insert(0, item);
      hostPlaced = true;
      // When the viewer is the host, one row fills both places, and this keeps the block after the
      // loop from adding a second.
      if (id == MemDataItem::kLocalUser) selfPlaced = true;
    } else if (id == MemDataItem::kLocalUser) {
      rows.insert(hostPlaced ? 1 : 0, item);
      selfPlaced = true;
    } else {
      rows.append(item);
    }
  }
  // The order may lack the local user, who then still gets a row right after the host, or at the
  // top when no host was placed.
  if (!selfPlaced) {
    if (MemDataItem* self = makeItem(participants, MemDataItem::kLocalUser)) rows.insert(hostPlaced ? 1 : 0, self);
  }
  model->addItems(rows);
  memberList->setItemModel(model);
  memberList->resetScroll();
  memberList->onRejectLayoutViewport(false);
  updateTitle();
}

// Empties the model but keeps list and model for the next setParticipants; the title then shows 0.
void YParticipantSetting::clearList() {
  QMutexLocker hold(lock);
  clearItemsLocked();
  updateTitle();
}

void YParticipantSetting::updateTitle() {
  // Counts rows, not the participants handed in, so those skipped by makeItem are not included. It
  // takes no lock, as callers may already hold it.
  memberCount = model ? model->rowCount() : 0;
  body->setTitle(settingText(29).replace("%1", QString("%1").arg(memberCount, 0, 10, QChar(' '))));
}

void YParticipantSetting::setRaiseHand(int participantId, bool raised) {
  if (MemDataItem* item = itemOf(participantId)) item->setRaiseHand(raised);
}

void YParticipantSetting::onActionUpdateMuteParticipant(int32_t parterId, bool isMute) {
  // The signal tells whether the participant is muted, the item whether the microphone is on,
  // hence the negation.
  if (MemDataItem* item = itemOf(parterId)) item->setMicOn(!isMute);
}

void YParticipantSetting::onActionUpdateCameraParticipant(int32_t parterId, bool isOnCam) {
  if (MemDataItem* item = itemOf(parterId)) item->setCameraOn(isOnCam);
}

void YParticipantSetting::OnActionParterLeave(int32_t parterId) {
  QMutexLocker hold(lock);
  if (MemDataItem* item = itemOf(parterId)) {
    // The item leaves the model before its release, so the list does not keep pointing at it. The
    // model cannot be null here, because the item was found in it.
    model->removeItem(item);
    item->deleteLater();
  }
  updateTitle();
}

void YParticipantSetting::onActionChangeLanguage() {
  if (body->primary()) body->setPrimaryText(settingText(102));
  if (body->extra()) body->setExtraText(settingText(68));
  updateTitle();
}

QMenu* YParticipantSetting::buildContextMenu(uint32_t userId, bool audioOn, bool videoOn) {
  // The share stream has no menu, and showContextMenu accepts the null.
  if (static_cast<int>(userId) == shareStreamId) return nullptr;
  auto* menu = new QMenu(parentWindow);
  // The menu owns the three actions from the start, so one that is not added below is still freed
  // with it.
  auto* mic = new QAction(settingText(audioOn ? 40 : 39), menu);
  auto* camera = new QAction(settingText(videoOn ? 42 : 41), menu);
  auto* kick = new QAction(settingText(101), menu);
  // Others can only be switched off, while the local user, id 2, can be switched both ways. For
  // user 7 with microphone off and camera on, the menu has no microphone entry but offers the
  // camera one.
  if (audioOn || userId == 2) {
    menu->addAction(mic);
    connect(mic, &QAction::triggered, this, [this, userId, audioOn] {
      // The two callbacks differ in sense: this one gets true to mute, the camera one gets the
      // state wanted afterwards, so a running camera sends false.
      if (uiCallback) uiCallback->OnUiMutePartner(userId, audioOn);
    });
  }
  if (videoOn || userId == 2) {
    menu->addAction(camera);
    connect(camera, &QAction::triggered, this, [this, userId, videoOn] {
      if (uiCallback) uiCallback->OnUiEnableVideoPartner(userId, !videoOn);
    });
  }
  // Only the host can remove someone, and not the local user.
  if (isHost && userId != 2) {
    menu->addAction(kick);
    connect(kick, &QAction::triggered, this, [userId] { emit SignalSender::instance()->actionHostKickout(userId); });
  }
  return menu;
}

void YParticipantSetting::showContextMenu(uint32_t userId, QPoint pos, bool audioOn, bool videoOn) {
  QMenu* menu = buildContextMenu(userId, audioOn, videoOn);
  if (!menu) return;
  // exec runs an event loop of its own, so the list can change while the menu is open. The
  // handlers hold id and flags by value and do not depend on the row.
  menu->exec(pos);
  menu->deleteLater();
}

void YParticipantSetting::onHandleMuteAll() {
  // Flipped before sending, so the signal carries the new state: from false, a click sends true.
  allMuted = !allMuted;
  emit SignalSender::instance()->actionMuteAllPartner(allMuted);
  body->setButtonEnabled(false, 1);
  hide();
  // Cleared after hiding, so the list is not seen running empty.
  clearList();
}

void YParticipantSetting::onHandleOpenInviteMeeting() {
  emit OnShowInviteMeeting();
  hide();
  clearList();
}

}  // namespace kestro_native
