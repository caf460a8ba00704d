/*
 * Lists the participants of a meeting in a side panel, with the host first and the user's own row
 * next. Each participant has a record and a row widget at the same index of two parallel lists,
 * and insertRecord and removeRow change both together. Row widgets are taken from a shared
 * registry and given back to it under the panel's own list id, so a row may have served someone
 * else before and is bound afresh each time. Hub signals then update single records and rows,
 * while a row's menu and the panel's buttons send requests out through the callback, the hub or
 * the window.
 */
#include "kestro_process/source/ui/control/yparticipantsetting.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QMutexLocker>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <atomic>

#include "kestro_process/source/kestro_common/cache_manager/meetingusercache.h"
#include "kestro_process/source/kestro_common/data/clientmsginfo.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/kestro_process/yuieventcallback.h"
#include "kestro_process/source/ui/kit/clickablewidget.h"
#include "kestro_process/source/ui/kit/kittimer.h"
#include "kestro_process/source/ui/kit/yavatar.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "kestro_process/source/ui/kit/ymodal.h"
#include "kestro_process/source/ui/main/participantui.h"

namespace kestro_native {

namespace {

QString settingText(int id) { return LanguageManager::instance().getText(id); }

// A button used as a plain picture: the transparent hover colour and arrow cursor keep it from
// looking clickable. The more button, which is clickable, sets its own cursor afterwards.
YSvgButton* indicator(QWidget* parent, int w, int h, int iconW, int iconH) {
  auto* b = new YSvgButton(parent);
  b->setButtonSize(w, h);
  b->setIconSize(iconW, iconH);
  b->setCursor(Qt::ArrowCursor);
  b->setBackgroundColor(Qt::transparent);
  b->setHoverBackgroundColor(Qt::transparent);
  return b;
}

// Gives every panel its own id, starting with 0x5001, to tell its rows apart in the shared
// registry.
int nextListId() {
  static std::atomic<int> counter{0x5000};
  return ++counter;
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
  // A child of the avatar placed by hand, outside the layout, so it overlaps the picture near its
  // lower right corner and moves along with it.
  hostBadge = indicator(avatar, 15, 15, 15, 15);
  hostBadge->move(16, 18);
  hostBadge->setIcon(":/meeting/resources/svg/icon-host.svg");
  layout->addSpacing(8);
  nameLabel = new YTextLabel(this);
  // The label's own eliding is off because setName and setHostLabelVisible shorten the text to 190
  // pixels themselves.
  nameLabel->setElideEnabled(false);
  QFont font = nameLabel->font();
  font.setPixelSize(14);
  font.setWeight(50);
  nameLabel->setFont(font);
  nameLabel->setStyleSheet("QLabel {color: #050a19;}");
  layout->addWidget(nameLabel, 1, Qt::AlignLeft);
  raiseHandIcon = indicator(this, 20, 20, 11, 15);
  raiseHandIcon->setTintedIcon(":/meeting/resources/svg/raisehand-no-padding.svg", QColor("#050a19"));
  raiseHandIcon->hide();
  layout->addWidget(raiseHandIcon);
  micIcon = indicator(this, 20, 20, 20, 20);
  micIcon->setIcon(":/meeting/resources/svg/mic-black.svg");
  // The active picture stands for the off state here and for the camera, so muting activates the
  // icon.
  micIcon->setActiveIcon(":/meeting/resources/svg/mic-black-off.svg");
  layout->addWidget(micIcon);
  layout->addSpacing(8);
  cameraIcon = indicator(this, 20, 20, 20, 20);
  cameraIcon->setIcon(":/meeting/resources/svg/camera-black.svg");
  cameraIcon->setActiveIcon(":/meeting/resources/svg/camera-black-off.svg");
  layout->addWidget(cameraIcon);
  layout->addSpacing(8);
  moreButton = indicator(this, 20, 20, 20, 20);
  moreButton->setIcon(":/meeting/resources/svg/more-black.svg");
  moreButton->setTintedHoverIcon(":/meeting/resources/svg/more-black.svg", QColor("#0068ff"));
  moreButton->setCursor(Qt::PointingHandCursor);
  layout->addWidget(moreButton, 0, Qt::AlignRight);
  connect(moreButton, SIGNAL(mouseClicked()), this, SLOT(onButtonMore()));
  layout->addSpacing(8);
  // Stays 0 wide while the more button is shown; setMoreVisible widens it when the button goes.
  trailingSpacer = new QSpacerItem(0, 20, QSizePolicy::Minimum, QSizePolicy::Minimum);
  layout->addSpacerItem(trailingSpacer);
  // setHostLabelVisible returns early when nothing changes, so the badge must agree with isHostRow
  // from the start.
  hostBadge->setVisible(isHostRow);
}

// The avatar's initials are set with an id looked up from participantId, so setUserId has to run
// before this and before setAvatar. The full name is kept, since a change of host elides it anew.
void ItemParticipantSetting::setName(const QString& fullName) {
  if (!nameLabel) return;
  name = fullName;
  nameLabel->setText(elideText(fullName, nameLabel->font(), 190, Qt::ElideRight));
  nameLabel->setToolTip(fullName.toHtmlEscaped());
  if (avatar)
    avatar->setInitials(name, QString::fromStdString(MeetingUserCache::instance().findIdOf(participantId)));
}

void ItemParticipantSetting::setAvatar(const QString& url) {
  if (!avatar) return;
  avatar->setInitials(name, QString::fromStdString(MeetingUserCache::instance().findIdOf(participantId)));
  avatar->setAvatarUrl(url, false);
}

void ItemParticipantSetting::setMicMuted(bool muted) {
  // Skips repeated updates by comparing with the last value, so micMuted must only ever change
  // together with the icon.
  if (muted == micMuted) return;
  micMuted = muted;
  if (muted)
    micIcon->setActive();
  else
    micIcon->setInactive();
}

// The sense is reversed against the icon: camera on means the inactive picture.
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
  // Bold text is wider, so the full name is elided again with the new font. In Qt 5 weights 75 is
  // bold and 50 is normal.
  QFont font = nameLabel->font();
  font.setWeight(host ? 75 : 50);
  nameLabel->setFont(font);
  nameLabel->setText(elideText(name, font, 190, Qt::ElideRight));
}

void ItemParticipantSetting::setRaiseHandVisible(bool raised) { raiseHandIcon->setVisible(raised); }

// With the button hidden, the spacer takes over its 20 pixels, so the microphone and camera icons
// stay in line with those of other rows.
void ItemParticipantSetting::setMoreVisible(bool visible) {
  moreButton->setVisible(visible);
  trailingSpacer->changeSize(visible ? 0 : 20, 20, QSizePolicy::Minimum, QSizePolicy::Minimum);
  // Qt requires the layout to be invalidated after changeSize, or the new spacer width may not be
  // applied.
  layout->invalidate();
}

void ItemParticipantSetting::clearAvatar() { avatar->clearAvatar(); }
void ItemParticipantSetting::loadAvatar() { avatar->loadAvatar(); }

void ItemParticipantSetting::onButtonMore() {
  // The lower left corner of the button in the row's coordinates, turned into a screen position so
  // that the menu opens right beneath it.
  const QPoint corner(moreButton->x(), moreButton->y() + moreButton->height());
  emit signalActionMore(static_cast<uint32_t>(participantId), mapToGlobal(corner));
}

YParticipantSetting::YParticipantSetting(QWidget* parent, YUiEventCallback* uiCallback, bool isHost)
    : YSettingWidget(parent), uiCallback(uiCallback), parentWindow(parent), isHost(isHost), listId(nextListId()) {
  initKitResources();
  setFixedSize(panelSize);
  auto* content = new QWidget();
  content->setFixedSize(panelSize.width(), panelSize.height() - 120);
  body = new YModalBody(this);
  body->setButtonSizeMode(1);
  body->setTitle(settingText(29).replace("%1", "0"));
  connect(body, &YModalBody::onClose, this, &YSettingWidget::closePopup);
  listContainer = new QWidget(content);
  // Moved in by 20 and made 40 narrower than the content, which leaves the same margin on both
  // sides.
  listContainer->move(20, 0);
  listContainer->setFixedSize(content->width() - 40, content->height());
  listContainer->setStyleSheet("QWidget {background-color : transparent; border: none;}");
  listContainer->setContentsMargins(20, 5, 20, 5);
  body->setBodyWidget(content);
  body->setFixedWidth(panelSize.width());
  connect(body, SIGNAL(onPrimaryClick()), this, SLOT(onHandleMuteAll()));
  connect(body, SIGNAL(onExtraClick()), this, SLOT(onHandleOpenInviteMeeting()));
  setButtons();
  // Connected by name, so the parent window must have a slot showInviteMeetingPopup().
  if (parentWindow) connect(this, SIGNAL(OnShowInviteMeeting()), parentWindow, SLOT(showInviteMeetingPopup()));
  SignalSender* hub = SignalSender::instance();
  connect(hub, SIGNAL(actionUpdateMuteParticipant(int32_t, bool)), this,
          SLOT(onActionUpdateMuteParticipant(int32_t, bool)));
  connect(hub, SIGNAL(actionUpdateCameraParticipant(int32_t, bool)), this,
          SLOT(onActionUpdateCameraParticipant(int32_t, bool)));
  connect(hub, SIGNAL(actionParterLeave(int32_t)), this, SLOT(OnActionParterLeave(int32_t)));
  connect(hub, SIGNAL(actionChangeLanguage()), this, SLOT(onActionChangeLanguage()));
  lock = new QMutex();
  // The function captures nothing, so it stays valid in the registry after this panel is gone.
  UiWidgetRegistry::instance()->setFactory(UiWidgetRegistry::RowKind::participant,
                                           [] { return new ItemParticipantSetting(); });
}

YParticipantSetting::~YParticipantSetting() {
  {
    // The inner block makes the locker release the mutex before it is deleted below. The rows go
    // back to the registry first, and only then is the registry told to remove those of this list
    // id.
    QMutexLocker hold(lock);
    clearRowsLocked();
  }
  UiWidgetRegistry::instance()->removeRowsFrom(listId);
  delete lock;
}

// Text 102 belongs to the primary button, whose click runs onHandleMuteAll, so only a host passes
// it. Text 68 labels the invite button for everyone.
void YParticipantSetting::setButtons() {
  body->setButtonTexts(isHost ? settingText(102) : QString(), 1, QString(), 0, settingText(68), 2);
  body->setButtonSizeMode(1);
}

// Rows already listed keep their badge, as host flags are worked out in setParticipants. The
// context menu reads isHost when it opens and so follows at once.
void YParticipantSetting::setHost(bool host) {
  isHost = host;
  setButtons();
}

void YParticipantSetting::setAllMuted(bool muted) {
  allMuted = muted;
  if (muted) body->setButtonEnabled(false, 1);
}

void YParticipantSetting::setInviteDisabled(bool disabled) { body->setButtonEnabled(!disabled, 3); }

// Returns -1 for an id that is not listed. Callers then change nothing, so late signals about
// someone who has left do no harm.
int YParticipantSetting::indexOf(int participantId) const {
  for (int i = 0; i < records.size(); ++i)
    if (records.at(i).participantId == participantId) return i;
  return -1;
}

// Sets every property, because a reused row still shows its former participant. The host flag goes
// first so that the name is measured in the right weight, and the id precedes name and avatar,
// which look it up. The record stores micOn while the row wants muted, hence the negation.
void YParticipantSetting::bindRow(int index) {
  ItemParticipantSetting* row = rows.at(index);
  const MemberRecord& r = records.at(index);
  row->setHostLabelVisible(r.host);
  row->setUserId(r.participantId);
  row->setName(r.name);
  row->setAvatar(r.avatarUrl);
  row->setCameraOn(r.cameraOn);
  row->setMicMuted(!r.micOn);
  row->setMoreVisible(r.hasMenu());
  row->setRaiseHandVisible(r.raisedHand);
}

void YParticipantSetting::insertRecord(int index, const MemberRecord& record) {
  QWidget* taken = UiWidgetRegistry::instance()->takeItemParticipantSetting(listId);
  auto* row = qobject_cast<ItemParticipantSetting*>(taken);
  // Whatever the registry returned that is not a row of this type is deleted, null included, and a
  // new row is made instead.
  if (!row) {
    delete taken;
    row = new ItemParticipantSetting();
    row->setFixedSize(334, 40);
  }
  // A reused row may still carry a connection from earlier use. Left in place, one click would
  // open more than one menu.
  disconnect(row, &ItemParticipantSetting::signalActionMore, nullptr, nullptr);
  connect(row, &ItemParticipantSetting::signalActionMore, this, [this, row](uint32_t id, QPoint pos) {
    // The index is looked up at the click, since inserting and removing move rows around. The menu
    // thus gets the microphone and camera state of that moment, and a row no longer listed is
    // ignored.
    const int i = rows.indexOf(row);
    if (i < 0) return;
    showContextMenu(id, pos, records.at(i).micOn, records.at(i).cameraOn);
  });
  // Records, rows and layout must all take the same index, and bindRow comes last because it reads
  // both lists at that index.
  records.insert(index, record);
  rows.insert(index, row);
  rowLayout->insertWidget(index, row);
  row->show();
  bindRow(index);
}

// The widget is not deleted but returned under the list id with which insertRecord asks for rows.
// This panel's connection is cut first, so a row in the registry cannot call back into it.
void YParticipantSetting::removeRow(int index) {
  ItemParticipantSetting* row = rows.takeAt(index);
  records.removeAt(index);
  rowLayout->removeWidget(row);
  disconnect(row, &ItemParticipantSetting::signalActionMore, this, nullptr);
  row->clearAvatar();
  UiWidgetRegistry::instance()->recycleItemParticipantSetting(row, listId);
}

// The caller must hold the lock; QMutex is not recursive by default, so taking it again here would
// block forever. Removing from the end keeps the remaining indices unchanged.
void YParticipantSetting::clearRowsLocked() {
  while (!rows.isEmpty()) removeRow(rows.size() - 1);
}

// Replaces the whole list. The scroll area and rowLayout are created on the first call; clearing
// before that is fine, as there are no rows yet that would need the layout.
void YParticipantSetting::setParticipants(const ParticipantMap& participants, const QList<int>& order) {
  if (!memberList) {
    memberList = new QScrollArea(listContainer);
    memberList->setFixedSize(listContainer->size());
    memberList->setFrameShape(QFrame::NoFrame);
    memberList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memberList->setWidgetResizable(true);
    auto* inner = new QWidget();
    inner->setStyleSheet("QWidget {background-color: transparent;}");
    rowLayout = new QVBoxLayout(inner);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    rowLayout->setAlignment(Qt::AlignTop);
    memberList->setWidget(inner);
  }
  // Painting is held back while the rows are exchanged, so the half-filled list never shows. It
  // must be switched on again at the end.
  memberList->setUpdatesEnabled(false);
  {
    QMutexLocker hold(lock);
    clearRowsLocked();
  }
  // Leaves ok false for an id that is missing from the map or has no user data, and the callers
  // then skip it. Id 2 is the user's own; it counts as host through isHost, any other id through
  // the room owner's peer id.
  auto makeRecord = [&](int id, bool* ok) {
    MemberRecord r;
    *ok = false;
    auto it = participants.find(id);
    if (it == participants.end() || !it->second || !it->second->user()) return r;
    const auto& user = it->second->user();
    r.participantId = id;
    r.avatarUrl = QString::fromStdString(user->avatarUrl);
    r.name = QString::fromStdString(user->name);
    r.host = (id == 2 && isHost) ||
             (roomInfo && roomInfo->owner && static_cast<int>(roomInfo->owner->peerId) == id);
    r.ownerHost = isHost;
    r.cameraOn = user->videoOn;
    r.micOn = user->audioOn;
    // Taken from the user cache, so a raised hand survives a rebuild of the list.
    r.raisedHand = MeetingUserCache::instance().isHandRaisedByPeer(id);
    *ok = true;
    return r;
  };
  bool hostPlaced = false;
  bool selfPlaced = false;
  // The host goes to the front, the own row right behind, the others to the end. With order 5, 7,
  // 2, 9 and 7 as host the list grows as 5, then 7 5, then 7 2 5, then 7 2 5 9. If 2 comes before
  // the host, inserting the host at 0 pushes it to second place.
  for (int id : order) {
    bool ok = false;
    const MemberRecord r = makeRecord(id, &ok);
    if (!ok) continue;
    if (r.host) {
      insertRecord(0, r);
      hostPlaced = true;
      if (id == 2) selfPlaced = true;
    } else if (id == 2) {
      insertRecord(hostPlaced ? 1 : 0, r);
      selfPlaced = true;
    } else {
      insertRecord(records.size(), r);
    }
  }
  // The order may leave out the user's own id; the row is added all the same if the map has data
  // for it.
  if (!selfPlaced) {
    bool ok = false;
    const MemberRecord r = makeRecord(2, &ok);
    if (ok) insertRecord(hostPlaced ? 1 : 0, r);
  }
  memberList->verticalScrollBar()->setValue(0);
  memberList->setUpdatesEnabled(true);
  updateTitle();
}

void YParticipantSetting::clearList() {
  QMutexLocker hold(lock);
  clearRowsLocked();
  updateTitle();
}

void YParticipantSetting::updateTitle() {
  memberCount = records.size();
  // Counts the rows actually listed, so skipped ids are not included. A text without %1 is shown
  // unchanged.
  body->setTitle(settingText(29).replace("%1", QString("%1").arg(memberCount, 0, 10, QChar(' '))));
}

// Record and row are changed together, here and in the two slots below, so that a later bindRow or
// menu agrees with what is shown.
void YParticipantSetting::setRaiseHand(int participantId, bool raised) {
  const int i = indexOf(participantId);
  if (i < 0) return;
  records[i].raisedHand = raised;
  rows.at(i)->setRaiseHandVisible(raised);
}

void YParticipantSetting::onActionUpdateMuteParticipant(int32_t parterId, bool isMute) {
  const int i = indexOf(parterId);
  if (i < 0) return;
  // The record holds the opposite sense of the signal. Once muted, another participant's menu no
  // longer offers the microphone entry.
  records[i].micOn = !isMute;
  rows.at(i)->setMicMuted(isMute);
}

void YParticipantSetting::onActionUpdateCameraParticipant(int32_t parterId, bool isOnCam) {
  const int i = indexOf(parterId);
  if (i < 0) return;
  records[i].cameraOn = isOnCam;
  rows.at(i)->setCameraOn(isOnCam);
}

void YParticipantSetting::OnActionParterLeave(int32_t parterId) {
  QMutexLocker hold(lock);
  const int i = indexOf(parterId);
  if (i >= 0) removeRow(i);
  updateTitle();
}

void YParticipantSetting::onActionChangeLanguage() {
  if (body->primary()) body->setPrimaryText(settingText(102));
  if (body->extra()) body->setExtraText(settingText(68));
  updateTitle();
}

// Returns null for the shared-screen stream. Others can only be switched off, while the user's own
// id 2 can also be switched on: for user 5 with microphone off and camera on, a non-host gets just
// the camera entry. All actions belong to the menu, so those not added are freed with it.
QMenu* YParticipantSetting::buildContextMenu(uint32_t userId, bool audioOn, bool videoOn) {
  if (static_cast<int>(userId) == shareStreamId) return nullptr;
  auto* menu = new QMenu(parentWindow);
  auto* mic = new QAction(settingText(audioOn ? 40 : 39), menu);
  auto* camera = new QAction(settingText(videoOn ? 42 : 41), menu);
  auto* kick = new QAction(settingText(101), menu);
  if (audioOn || userId == 2) {
    menu->addAction(mic);
    // The state is captured as it was when the menu was built, so the entry does what its text
    // says even if the state changes while the menu is open. The first call passes true to mute,
    // the camera call below true to enable.
    connect(mic, &QAction::triggered, this, [this, userId, audioOn] {
      if (uiCallback) uiCallback->OnUiMutePartner(userId, audioOn);
    });
  }
  if (videoOn || userId == 2) {
    menu->addAction(camera);
    connect(camera, &QAction::triggered, this, [this, userId, videoOn] {
      if (uiCallback) uiCallback->OnUiEnableVideoPartner(userId, !videoOn);
    });
  }
  if (isHost && userId != 2) {
    menu->addAction(kick);
    connect(kick, &QAction::triggered, this, [userId] { emit SignalSender::instance()->actionHostKickout(userId); });
  }
  return menu;
}

void YParticipantSetting::showContextMenu(uint32_t userId, QPoint pos, bool audioOn, bool videoOn) {
  QMenu* menu = buildContextMenu(userId, audioOn, videoOn);
  if (!menu) return;
  // Runs its own event loop until the menu closes, and hub signals may change or remove rows
  // meanwhile. Id and states were passed by value, so the row is not needed any more.
  menu->exec(pos);
  menu->deleteLater();
}

// Flips first, so the signal carries the new state. Clearing gives all rows back to the registry,
// so setParticipants has to fill the list before the panel is shown again.
void YParticipantSetting::onHandleMuteAll() {
  allMuted = !allMuted;
  emit SignalSender::instance()->actionMuteAllPartner(allMuted);
  body->setButtonEnabled(false, 1);
  hide();
  clearList();
}

void YParticipantSetting::onHandleOpenInviteMeeting() {
  emit OnShowInviteMeeting();
  hide();
  clearList();
}

}  // namespace kestro_native
